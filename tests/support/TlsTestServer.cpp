/*
 * Shared base for script-driven TLS test servers. start() makes sure the work folder has a CA and
 * a server certificate, lets the subclass prepare() its files, then starts the script with the
 * subclass's arguments(). Certificates are made once per work folder, so restarts reuse them and
 * caFile() keeps its meaning. The destructor stops the server.
 */
#include "support/TlsTestServer.h"

#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TlsTestServer::TlsTestServer(const QString& name, const QString& script, const QStringList& hostNames)
    : m_script(script), m_hostNames(hostNames),
      m_dir(QDir::tempPath() + QStringLiteral("/velmora-%1-XXXXXX").arg(name.toLower())), m_server(name)
{
}

TlsTestServer::~TlsTestServer()
{
    stop();
}

bool TlsTestServer::start()
{
    // A server that is already running counts as success and is left as it is.
    if (isRunning())
        return true;
    m_error.clear();
    if (!m_dir.isValid())
        return m_error = QStringLiteral("No temporary folder: %1").arg(m_dir.errorString()), false;
    TestCertificates certificates(workFolder());
    // If server.crt exists, no certificates are made; otherwise the authority is made first, then
    // the server certificate.
    if (!QFileInfo::exists(certificates.path(QStringLiteral("server.crt"))) &&
        !(certificates.makeAuthority() && certificates.makeServer(m_hostNames)))
        return m_error = certificates.errorText(), false;
    if (!prepare())
        return false;
    if (!m_server.start(m_script, arguments(), workFolder()))
        return m_error = m_server.errorText(), false;
    return true;
}

void TlsTestServer::stop()
{
    m_server.stop();
}

bool TlsTestServer::isRunning() const
{
    return m_server.isRunning();
}

QString TlsTestServer::caFile() const
{
    return workFolder() + QStringLiteral("/ca.crt");
}

QString TlsTestServer::otherCaFile()
{
    // A second authority in its own subfolder, made on the first call and cached. On failure the
    // call returns an empty string and sets the error.
    if (m_otherCa.isEmpty()) {
        const QString other = workFolder() + QStringLiteral("/other");
        QDir().mkpath(other);
        TestCertificates certificates(other);
        if (!certificates.makeAuthority(QStringLiteral("Velmora Other CA"))) {
            m_error = certificates.errorText();
            return {};
        }
        m_otherCa = certificates.caFile();
    }
    return m_otherCa;
}

QString TlsTestServer::serverLog() const
{
    QFile log(workFolder() + QStringLiteral("/server.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}
