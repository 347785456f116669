#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Paths {

void initApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(organisationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
}

QString programFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share/") + QString::fromLatin1(organisationName) +
                 QLatin1Char('/') + QString::fromLatin1(applicationName);
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

QString tempFolder()
{
    const QString env = qEnvironmentVariable("TEMP");
    if (!env.isEmpty() && QFileInfo(env).isDir())
        return QDir::cleanPath(env);
    return QDir::cleanPath(QDir::tempPath());
}

QString databasePath()
{
    return programFolder() + QStringLiteral("/VELMORA.FDB");
}

QString updateInfoPath()
{
    return programFolder() + QStringLiteral("/velmora.ini");
}

} // namespace Paths
