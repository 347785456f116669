/*
 * Adapts a PackageSession to the SendPackage interface. Readiness and the file's name, id and
 * content are read from the session's state at each call, while building is passed to the function
 * the page supplied.
 */
#include "delivery/SessionSendPackage.h"

#include "model/PackageState.h"
#include "package/PackageSession.h"

SessionSendPackage::SessionSendPackage(PackageSession& session, std::function<bool(bool)> build)
    : m_session(session), m_build(std::move(build))
{
}

bool SessionSendPackage::isReady() const
{
    return m_session.isReady();
}

bool SessionSendPackage::build(bool hideNames)
{
    return m_build(hideNames);
}

QString SessionSendPackage::fileName() const
{
    return m_session.state().g_file_name;
}

qint32 SessionSendPackage::fileId() const
{
    return m_session.state().g_file_id;
}

QStringList SessionSendPackage::fileContent() const
{
    return m_session.state().g_file_content;
}

void SessionSendPackage::markNotReady()
{
    // The session's shipped() is what clears readiness here.
    m_session.shipped();
}

void SessionSendPackage::renew()
{
    m_session.renewName();
    m_session.renewPassword();
}
