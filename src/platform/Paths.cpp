#include "platform/Paths.h"

#include "platform/ErrorCauses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Creates the folder and those missing above it, open to the user alone. 0 on success,
// otherwise the system's error of the first folder that could not be made, named in `failed`.
int makeFolder(const QString& folder, QString& failed)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString above = QFileInfo(at).path();
        if (above == at)
            break;
        at = above;
    }
    for (const QString& path : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            const int systemError = errno;
            failed = path;
            return systemError;
        }
    }
    return 0;
}

// What the user can do about a data folder that takes no file. The program has no other
// folder to offer, so only what mends this one is advised.
QString remedy(int systemError, const QString& where, const QString& otherwise)
{
    switch (ErrorCauses::fromErrno(systemError)) {
    case ErrorCauses::Cause::DiskFull:
        return QStringLiteral("zwolnij miejsce na dysku");
    case ErrorCauses::Cause::NoPermission:
        return QStringLiteral("nadaj swojemu kontu prawo zapisu ") + where;
    default:
        return otherwise;
    }
}

QString systemText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

} // namespace

bool checkDatabaseWritable(const QString& databasePath, QString& error)
{
    const QFileInfo database(databasePath);
    const QString folder = QDir::toNativeSeparators(database.absolutePath());
    // The folder is always named with what to do, then the call that failed with the system's
    // text as the detail: a later call on a folder that was never made would only say that
    // it does not exist.
    QString notMade;
    if (const int systemError = makeFolder(database.absolutePath(), notMade)) {
        error = QStringLiteral("Program nie może utworzyć swojego folderu danych %1, w którym trzyma bazę danych: %2, "
                               "a potem uruchom program ponownie. Szczegóły: nie udało się utworzyć folderu %3: %4")
                    .arg(folder,
                         remedy(systemError,
                                QStringLiteral("w folderze %1")
                                    .arg(QDir::toNativeSeparators(QFileInfo(notMade).absolutePath())),
                                QStringLiteral("sprawdź, czy w tej ścieżce nie ma pliku zamiast folderu")),
                         QDir::toNativeSeparators(notMade), systemText(systemError));
        return false;
    }

    // A file really made and removed again: permission bits alone say nothing about a
    // read-only file system, an ACL or a path that runs through a plain file.
    QByteArray probe = QFile::encodeName(database.absolutePath() + QStringLiteral("/.velmora-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        const int systemError = errno;
        error = QStringLiteral("Program nie może zapisywać w swoim folderze danych %1, w którym trzyma bazę danych: "
                               "%2, a potem uruchom program ponownie. Szczegóły: nie udało się utworzyć pliku w tym "
                               "folderze: %3")
                    .arg(folder,
                         remedy(systemError, QStringLiteral("w tym folderze"),
                                QStringLiteral("sprawdź, czy ten folder istnieje i czy masz w nim prawo zapisu")),
                         systemText(systemError));
        return false;
    }
    ::close(fd);
    ::unlink(probe.constData());

    if (database.exists()) {
        const int file = ::open(QFile::encodeName(database.absoluteFilePath()).constData(), O_RDWR | O_CLOEXEC);
        if (file < 0) {
            const int systemError = errno;
            error = QStringLiteral("Program nie może zapisywać do pliku bazy danych %1 w folderze danych %2: %3, a "
                                   "potem uruchom program ponownie. Szczegóły: nie udało się otworzyć pliku do "
                                   "zapisu: %4")
                        .arg(QDir::toNativeSeparators(database.absoluteFilePath()), folder,
                             remedy(systemError, QStringLiteral("do tego pliku"),
                                    QStringLiteral("sprawdź, czy masz prawo zapisu do tego pliku")),
                             systemText(systemError));
            return false;
        }
        ::close(file);
    }
    return true;
}

} // namespace Paths
