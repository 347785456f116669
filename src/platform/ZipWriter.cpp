#include "platform/ZipWriter.h"

#include "platform/ErrorCauses.h"
#include "platform/FileNames.h"
#include "platform/KitTask.h"
#include "platform/ZipArchiveFile.h"
#include "platform/ZipWritePipeline.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using ZipWriting::cannotWrite;
using ZipWriting::systemError;

namespace {

// Opening is what the write will do later; a file that cannot be opened now is refused
// now. O_NONBLOCK keeps a FIFO that slipped in from blocking the window thread.
bool checkReadableFile(const QString& path, quint64& size, QString& error)
{
    // A name that is not valid UTF-8 is opened by its own bytes.
    const QByteArray name = FileNames::toLocal(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = e == ENOENT ? QStringLiteral("Plik \"%1\" nie istnieje.").arg(path)
                            : QStringLiteral("Nie można odczytać pliku \"%1\": %2").arg(path, systemError(e));
        return false;
    }
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        error = QStringLiteral("Nie można odczytać pliku \"%1\": %2").arg(path, systemError(e));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = QStringLiteral("\"%1\" jest folderem, a nie plikiem.").arg(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("\"%1\" nie jest zwykłym plikiem.").arg(path);
        return false;
    }
    size = static_cast<quint64>(st.st_size);
    return true;
}

bool validEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

} // namespace

struct ZipWriter::PendingEntry : ZipWriting::SourceFile
{
};

struct ZipWriter::Archive
{
    std::vector<ZipWriting::SourceFile> entries;
    QSet<QString> names;
    quint64 totalSize = 0;
};

struct ZipWriter::Written
{
    QMutex mutex;
    QString sha1;
    qint64 size = -1;
};

namespace {

// The archive is written as its own name, this mark and six letters or digits
// ("paczka.zip.velmora-Ab12Cd"): the mark tells a leftover of a killed build from a file of
// the user's.
constexpr char temporaryMark[] = ".velmora-";
constexpr qsizetype temporaryMarkLength = sizeof temporaryMark - 1;
constexpr qsizetype temporaryRandomLength = 6;

bool isTemporaryName(const QByteArray& name)
{
    const qsizetype mark = name.lastIndexOf(temporaryMark);
    if (mark <= 0 || name.size() != mark + temporaryMarkLength + temporaryRandomLength)
        return false;
    const QByteArray random = name.right(temporaryRandomLength);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A new file of a free name beside path. It is the owner's alone whatever the umask: the
// names and sizes of an archive's entries can be read without its password. It is held
// (flock) while it is open, so that no other build takes it for a leftover.
int createTemporary(const QString& path, QByteArray& temporary)
{
    std::random_device random;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = QFile::encodeName(path) + temporaryMark;
        for (int i = 0; i < temporaryRandomLength; ++i)
            temporary += letters[random() % (sizeof letters - 1)];
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            errno = error;
            return -1;
        }
        // A file system without locks leaves it unheld; no build can take it away there either.
        if (fd >= 0)
            ::flock(fd, LOCK_EX | LOCK_NB);
        return fd;
    }
    return -1;
}

// Takes away what killed builds left in folder: files of the temporary name's form, this
// user's, that no build holds, and that begin as an archive does or are empty and older
// than a minute (an empty one just made may be a build that has not taken hold of it yet).
void removeLeftovers(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const uid_t user = ::geteuid();
    const time_t minuteAgo = ::time(nullptr) - 60;
    while (const dirent* item = ::readdir(dir)) {
        if (!isTemporaryName(QByteArray(item->d_name)))
            continue;
        const int fd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user && st.st_nlink == 1;
        if (leftover) {
            char start[4];
            const ssize_t n = ::pread(fd, start, sizeof start, 0);
            leftover = n == 4 ? std::memcmp(start, "PK\x03\x04", 4) == 0 : n == 0 && st.st_mtime < minuteAgo;
        }
        if (leftover && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), item->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

ZipWriter::ZipWriter() : m_written(std::make_shared<Written>()) {}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::fail(const QString& text)
{
    m_lastError = text;
    return false;
}

bool ZipWriter::newZip(const QString& path)
{
    m_lastError.clear();
    m_archive.reset();
    m_path.clear();
    m_entryCount = 0;
    m_written = std::make_shared<Written>();

    if (path.isEmpty())
        return fail(QStringLiteral("Nie podano ścieżki archiwum."));
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return fail(QStringLiteral("Ścieżka archiwum \"%1\" nie wskazuje pliku.").arg(path));
    const QString folder = info.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return fail(QStringLiteral("Folder \"%1\" nie istnieje.").arg(folder));
    // The archive is written beside its final name and renamed, so the folder itself must be writable.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        return fail(ErrorCauses::explain(
            ErrorCauses::fromErrno(error),
            QStringLiteral("Nie można zapisywać w folderze \"%1\": %2").arg(folder, systemError(error))));
    }
    if (info.isDir())
        return fail(QStringLiteral("\"%1\" jest folderem.").arg(path));

    m_archive = std::make_unique<Archive>();
    m_path = info.absoluteFilePath();
    return true;
}

void ZipWriter::setEncryption(Encryption encryption)
{
    m_encryption = encryption;
}

void ZipWriter::setEncryptPassword(const QString& password)
{
    m_password = password;
}

void ZipWriter::setCopySink(std::shared_ptr<ByteSink> sink)
{
    m_copy = std::move(sink);
}

void ZipWriter::setPathPrefix(const QString& prefix)
{
    m_prefix = prefix;
}

QString ZipWriter::entryNameFor(const QString& name) const
{
    QString folder = m_prefix;
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool ZipWriter::appendOneFile(const QString& path, const QString& entryName, Compression compression)
{
    m_lastError.clear();
    if (!m_archive)
        return fail(QStringLiteral("Nie rozpoczęto tworzenia archiwum."));
    PendingEntry entry;
    entry.path = path;
    entry.name = entryNameFor(entryName.isEmpty() ? FileNames::shown(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))
                                                  : entryName);
    entry.compression = compression;
    return addEntries({entry});
}

bool ZipWriter::addEntries(const std::vector<PendingEntry>& entries)
{
    Archive& archive = *m_archive;
    const size_t before = archive.entries.size();
    const auto rollBack = [&](const QString& text) {
        for (size_t i = before; i < archive.entries.size(); ++i) {
            archive.names.remove(archive.entries[i].name);
            archive.totalSize -= archive.entries[i].size;
        }
        archive.entries.resize(before);
        return fail(text);
    };

    for (PendingEntry entry : entries) {
        if (!validEntryName(entry.name))
            return rollBack(QStringLiteral("\"%1\" nie jest poprawną nazwą pozycji archiwum.").arg(entry.name));
        QString error;
        if (!checkReadableFile(entry.path, entry.size, error))
            return rollBack(error);
        if (archive.names.contains(entry.name))
            return rollBack(
                QStringLiteral("Pozycja o nazwie \"%1\" jest już w archiwum (z \"%2\").").arg(entry.name, entry.path));
        archive.names.insert(entry.name);
        archive.totalSize += entry.size;
        archive.entries.push_back(entry);
    }
    m_entryCount = static_cast<int>(archive.entries.size());
    return true;
}

std::unique_ptr<KitTask> ZipWriter::writeZipAndCloseAsync()
{
    m_lastError.clear();
    if (!m_archive) {
        fail(QStringLiteral("Nie rozpoczęto tworzenia archiwum."));
        return nullptr;
    }
    if (m_entryCount == 0) {
        fail(QStringLiteral("Archiwum \"%1\" nie ma żadnych pozycji; nie ma czego zapisać.").arg(m_path));
        return nullptr;
    }
    const bool encrypt = m_encryption == Encryption::WinZipAes256;
    if (encrypt && m_password.isEmpty()) {
        fail(QStringLiteral("Nie ustawiono hasła szyfrowanego archiwum."));
        return nullptr;
    }

    // From here on the entries belong to the task; nothing is on disk until it runs.
    ZipWriting::WriteSettings settings{m_path, encrypt, encrypt ? m_password.toUtf8() : QByteArray(),
                                       std::move(m_copy)};
    auto write =
        std::make_shared<ZipWriting::ArchiveWrite>(std::move(m_archive->entries), m_archive->totalSize, settings);
    m_archive.reset();
    m_path.clear();
    m_entryCount = 0;
    m_written = std::make_shared<Written>();
    std::shared_ptr<Written> written = m_written;
    const QString path = settings.path;

    return std::make_unique<KitTask>([write, written, path](KitTask& task) {
        if (task.cancelRequested()) {
            task.setResultErrorText(QStringLiteral("Zapis archiwum \"%1\" został przerwany.").arg(path));
            return false;
        }
        removeLeftovers(QFile::encodeName(QFileInfo(path).absolutePath()));
        QByteArray temporary;
        const int fd = createTemporary(path, temporary);
        if (fd < 0) {
            task.setResultErrorText(cannotWrite(path, errno));
            return false;
        }
        bool ok = write->run(task, fd);
        write->releaseBuffers();
        QString error = write->error();
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = cannotWrite(path, errno);
        }
        if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
            ok = false;
            error = cannotWrite(path, errno);
        }
        if (!ok) {
            ::unlink(temporary.constData());
            task.setResultErrorText(error);
            return false;
        }
        {
            QMutexLocker lock(&written->mutex);
            written->sha1 = write->sha1();
            written->size = static_cast<qint64>(write->size());
        }
        task.setPercentDone(100);
        return true;
    });
}

QString ZipWriter::archiveSha1() const
{
    QMutexLocker lock(&m_written->mutex);
    return m_written->sha1;
}

qint64 ZipWriter::archiveSize() const
{
    QMutexLocker lock(&m_written->mutex);
    return m_written->size;
}
