#include "support/TestEnvironment.h"

#include "platform/Paths.h"

#include <QDir>

TestEnvironment::TestEnvironment()
    : m_root(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"))
{
    QDir(m_root.path()).mkpath(QStringLiteral("data"));
    QDir(m_root.path()).mkpath(QStringLiteral("config"));
    QDir(m_root.path()).mkpath(QStringLiteral("temp"));
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("TEMP", temp().toUtf8());
}

TestEnvironment::~TestEnvironment() = default;

void TestEnvironment::applyIdentity()
{
    Paths::initApplicationIdentity();
}

QString TestEnvironment::dataHome() const
{
    return m_root.path() + QStringLiteral("/data");
}

QString TestEnvironment::configHome() const
{
    return m_root.path() + QStringLiteral("/config");
}

QString TestEnvironment::temp() const
{
    return m_root.path() + QStringLiteral("/temp");
}
