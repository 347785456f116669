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

bool checkDatabaseWritable(const QString& databasePath, QString& error)
{
    const QFileInfo database(databasePath);
    const QString folder = QDir::toNativeSeparators(database.absolutePath());
    // A cause the user can mend (permission, a full disk) is told in its own words; the folder
    // is always named, and the system's text follows as the detail.
    const auto fail = [&error, &folder](int systemError, const QString& text) {
        const QString cause = ErrorCauses::sentence(ErrorCauses::fromErrno(systemError));
        error = (cause.isEmpty() ? text : cause + QStringLiteral(" Folder danych programu: %1.").arg(folder)) +
                QStringLiteral(" Szczegóły: ") + QString::fromLocal8Bit(std::strerror(systemError));
        return false;
    };

    // A file really made and removed again: permission bits alone say nothing about a
    // read-only file system, an ACL or a path that runs through a plain file.
    QByteArray probe = QFile::encodeName(database.absolutePath() + QStringLiteral("/.velmora-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        const int systemError = errno;
        return fail(systemError,
                    QStringLiteral("Program nie może zapisywać w swoim folderze danych %1, w którym trzyma bazę "
                                   "danych: sprawdź, czy ten folder istnieje i czy masz w nim prawo zapisu, "
                                   "a potem uruchom program ponownie.")
                        .arg(folder));
    }
    ::close(fd);
    ::unlink(probe.constData());

    if (database.exists()) {
        const int file = ::open(QFile::encodeName(database.absoluteFilePath()).constData(), O_RDWR | O_CLOEXEC);
        if (file < 0) {
            const int systemError = errno;
            return fail(systemError,
                        QStringLiteral("Program nie może zapisywać do pliku bazy danych %1 w folderze danych %2: "
                                       "sprawdź, czy masz prawo zapisu do tego pliku, a potem uruchom program "
                                       "ponownie.")
                            .arg(QDir::toNativeSeparators(database.absoluteFilePath()), folder));
        }
        ::close(file);
    }
    return true;
}

} // namespace Paths
