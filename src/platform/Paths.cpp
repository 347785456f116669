#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
    // The folder holds the database with every password: the user's alone, also when an
    // earlier version made it open to others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::permissions(folder) & others)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
