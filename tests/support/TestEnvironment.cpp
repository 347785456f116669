/*
 * Redirects the test's data, config and temp locations into a fresh temporary root by setting
 * environment variables in the constructor. It can also write a screen layout for the offscreen
 * platform. The variables must be set before anything reads them, which is why VELMORA_TEST_MAIN
 * builds this object before the application object.
 */
#include "support/TestEnvironment.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>

// QTemporaryDir replaces the XXXXXX pattern with a unique suffix.
TestEnvironment::TestEnvironment() : m_root(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"))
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

void TestEnvironment::useScreen(const QSize& size)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Any other explicitly chosen platform is left alone; only offscreen or an unset value gets
    // the layout.
    if (!platform.isEmpty() && platform != "offscreen")
        return;
    // The offscreen platform reads its screens from a file named after "configfile=".
    const QString path = m_root.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                              "\"width\": %1, \"height\": %2}]}")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    // Replaces the platform setting with offscreen plus configfile, which is read when the
    // application object is created.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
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
