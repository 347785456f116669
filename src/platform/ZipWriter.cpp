#include "platform/ZipWriter.h"

#include "platform/KitTask.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// How far the write has read through the files, for the task's percentage. libzip's own
// progress callback compares compressed output with the input's size, so an archive of
// one well-compressing file would sit at 0 % until it is done.
struct WriteProgress
{
    KitTask* task = nullptr; // set by the task before the write starts
    zip_uint64_t total = 0;  // bytes of all entries
    zip_uint64_t done = 0;
    QString failedPath; // the file whose reading failed

    void advance(zip_uint64_t bytes)
    {
        done += bytes;
        if (task && total > 0)
            task->setPercentDone(static_cast<int>(std::min<zip_uint64_t>(done * 100 / total, 99)));
    }
};

} // namespace

struct ZipWriter::Archive
{
    WriteProgress progress;
    zip_t* zip = nullptr;
    std::vector<zip_uint64_t> indices; // the entries added, in order

    explicit Archive(zip_t* z) : zip(z) {}
    ~Archive()
    {
        // Never written (or the write failed): libzip has already removed its temporary
        // file, and the file at the archive path was never touched.
        if (zip)
            zip_discard(zip);
    }
};

struct ZipWriter::PendingEntry
{
    QString path;
    QString name;
};

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString zipErrorText(zip_t* zip)
{
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(zip)));
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Opening is what the write will do later; a file that cannot be opened now is refused
// now. O_NONBLOCK keeps a FIFO that slipped in from blocking the window thread.
bool checkReadableFile(const QString& path, zip_uint64_t& size, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = e == ENOENT ? QStringLiteral("The file \"%1\" does not exist.").arg(path)
                            : QStringLiteral("Cannot read the file \"%1\": %2").arg(path, systemError(e));
        return false;
    }
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        error = QStringLiteral("Cannot read the file \"%1\": %2").arg(path, systemError(e));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = QStringLiteral("\"%1\" is a folder, not a file.").arg(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("\"%1\" is not a regular file.").arg(path);
        return false;
    }
    size = static_cast<zip_uint64_t>(st.st_size);
    return true;
}

// A file source that counts the bytes read from it into the write's progress. A second
// pass over the same bytes (after a seek back) is not counted again.
struct CountingSource
{
    zip_source_t* file;
    WriteProgress* progress;
    QString path;
    zip_uint64_t position = 0;
    zip_uint64_t reached = 0;
    zip_error_t error;
};

zip_int64_t countingSourceCall(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<CountingSource*>(state);
    const auto failed = [source] {
        const zip_error_t* inner = zip_source_error(source->file);
        zip_error_set(&source->error, zip_error_code_zip(inner), zip_error_code_system(inner));
        source->progress->failedPath = source->path;
        return zip_int64_t(-1);
    };
    switch (command) {
    case ZIP_SOURCE_OPEN:
        if (zip_source_open(source->file) < 0)
            return failed();
        source->position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_int64_t n = zip_source_read(source->file, data, length);
        if (n < 0)
            return failed();
        source->position += static_cast<zip_uint64_t>(n);
        if (source->position > source->reached) {
            source->progress->advance(source->position - source->reached);
            source->reached = source->position;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return zip_source_close(source->file) < 0 ? failed() : 0;
    case ZIP_SOURCE_STAT:
        if (zip_source_stat(source->file, static_cast<zip_stat_t*>(data)) < 0)
            return failed();
        return sizeof(zip_stat_t);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        if (zip_source_get_file_attributes(source->file, static_cast<zip_file_attributes_t*>(data)) < 0)
            return failed();
        return sizeof(zip_file_attributes_t);
    case ZIP_SOURCE_SEEK: {
        const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &source->error);
        if (!args)
            return -1;
        if (zip_source_seek(source->file, args->offset, args->whence) < 0)
            return failed();
        const zip_int64_t position = zip_source_tell(source->file);
        if (position < 0)
            return failed();
        source->position = static_cast<zip_uint64_t>(position);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_source_free(source->file);
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Streams the file from disk while the archive is written.
zip_source_t* countingFileSource(zip_t* zip, const QString& path, WriteProgress& progress)
{
    zip_source_t* file = zip_source_file(zip, QFile::encodeName(path).constData(), 0, 0);
    if (!file)
        return nullptr;
    auto* state = new CountingSource{file, &progress, path};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(zip, countingSourceCall, state);
    if (!source) {
        zip_source_free(file);
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

struct FolderId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

// Gathers the regular files below dir, depth first and in name order. ancestors holds
// the folders on the way down, so a link back to one of them is not walked again.
bool collectFiles(const QByteArray& dir, const QString& relative, std::vector<FolderId>& ancestors,
                  std::vector<std::pair<QString, QString>>& out, QString& error)
{
    DIR* handle = ::opendir(dir.constData());
    if (!handle) {
        error = QStringLiteral("Cannot read the folder \"%1\": %2").arg(QFile::decodeName(dir), systemError(errno));
        return false;
    }
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(handle);
    if (readError) {
        error = QStringLiteral("Cannot read the folder \"%1\": %2").arg(QFile::decodeName(dir), systemError(readError));
        return false;
    }
    std::sort(names.begin(), names.end(),
              [](const QByteArray& a, const QByteArray& b) { return QFile::decodeName(a) < QFile::decodeName(b); });

    for (const QByteArray& name : names) {
        const QByteArray full = dir + '/' + name;
        const QString entryName = relative + QFile::decodeName(name);
        struct stat st;
        if (::stat(full.constData(), &st) != 0) {
            const int e = errno;
            struct stat link;
            if (::lstat(full.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                continue; // a dangling or looping link has no content to pack
            error = QStringLiteral("Cannot read \"%1\": %2").arg(QFile::decodeName(full), systemError(e));
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            const FolderId id{st.st_dev, st.st_ino};
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                continue;
            ancestors.push_back(id);
            const bool ok = collectFiles(full, entryName + QLatin1Char('/'), ancestors, out, error);
            ancestors.pop_back();
            if (!ok)
                return false;
        } else if (S_ISREG(st.st_mode)) {
            out.emplace_back(QFile::decodeName(full), entryName);
        }
        // FIFOs, sockets and devices are no files to pack; opening a FIFO would block the write.
    }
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

ZipWriter::ZipWriter() = default;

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

    if (path.isEmpty())
        return fail(QStringLiteral("No archive path was given."));
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return fail(QStringLiteral("The archive path \"%1\" names no file.").arg(path));
    const QString folder = info.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return fail(QStringLiteral("The folder \"%1\" does not exist.").arg(folder));
    // The archive is written beside its final name and renamed, so the folder itself must be writable.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return fail(QStringLiteral("The folder \"%1\" is not writable: %2").arg(folder, systemError(errno)));
    if (info.isDir())
        return fail(QStringLiteral("\"%1\" is a folder.").arg(path));

    const QString absolute = info.absoluteFilePath();
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(absolute).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return fail(QStringLiteral("Cannot start the archive \"%1\": %2").arg(absolute, zipErrorText(code)));
    m_archive = std::make_unique<Archive>(zip);
    m_path = absolute;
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

bool ZipWriter::appendOneFile(const QString& path, const QString& entryName)
{
    m_lastError.clear();
    if (!m_archive)
        return fail(QStringLiteral("No archive has been started."));
    const QString name = entryNameFor(entryName.isEmpty() ? QFileInfo(path).fileName() : entryName);
    return addEntries({PendingEntry{path, name}});
}

bool ZipWriter::appendFolderTree(const QString& folder)
{
    m_lastError.clear();
    if (!m_archive)
        return fail(QStringLiteral("No archive has been started."));
    const QFileInfo info(folder);
    if (!info.exists())
        return fail(QStringLiteral("The folder \"%1\" does not exist.").arg(folder));
    if (!info.isDir())
        return fail(QStringLiteral("\"%1\" is not a folder.").arg(folder));

    const QByteArray root = QFile::encodeName(info.absoluteFilePath());
    struct stat st;
    if (::stat(root.constData(), &st) != 0)
        return fail(QStringLiteral("Cannot read the folder \"%1\": %2").arg(folder, systemError(errno)));
    std::vector<FolderId> ancestors{FolderId{st.st_dev, st.st_ino}};
    std::vector<std::pair<QString, QString>> files;
    QString error;
    if (!collectFiles(root, QString(), ancestors, files, error))
        return fail(error);

    std::vector<PendingEntry> entries;
    entries.reserve(files.size());
    for (const auto& [path, relative] : files)
        entries.push_back(PendingEntry{path, entryNameFor(relative)});
    return addEntries(entries);
}

bool ZipWriter::addEntries(const std::vector<PendingEntry>& entries)
{
    zip_t* zip = m_archive->zip;
    WriteProgress& progress = m_archive->progress;
    std::vector<zip_uint64_t> added;
    zip_uint64_t addedBytes = 0;
    const auto rollBack = [&](const QString& text) {
        for (const zip_uint64_t index : added)
            zip_delete(zip, index);
        progress.total -= addedBytes;
        return fail(text);
    };

    for (const PendingEntry& entry : entries) {
        if (!validEntryName(entry.name))
            return rollBack(QStringLiteral("\"%1\" is not a valid entry name.").arg(entry.name));
        QString error;
        zip_uint64_t size = 0;
        if (!checkReadableFile(entry.path, size, error))
            return rollBack(error);
        zip_source_t* source = countingFileSource(zip, entry.path, progress);
        if (!source)
            return rollBack(QStringLiteral("Cannot read the file \"%1\": %2").arg(entry.path, zipErrorText(zip)));
        const zip_int64_t index = zip_file_add(zip, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            const int code = zip_error_code_zip(zip_get_error(zip));
            const QString reason = zipErrorText(zip);
            zip_source_free(source);
            if (code == ZIP_ER_EXISTS)
                return rollBack(QStringLiteral("An entry named \"%1\" is already in the archive (from \"%2\").")
                                    .arg(entry.name, entry.path));
            return rollBack(QStringLiteral("Cannot add \"%1\": %2").arg(entry.path, reason));
        }
        added.push_back(static_cast<zip_uint64_t>(index));
        addedBytes += size;
        progress.total += size;
    }
    m_archive->indices.insert(m_archive->indices.end(), added.begin(), added.end());
    m_entryCount += static_cast<int>(added.size());
    return true;
}

std::unique_ptr<KitTask> ZipWriter::writeZipAndCloseAsync()
{
    m_lastError.clear();
    if (!m_archive) {
        fail(QStringLiteral("No archive has been started."));
        return nullptr;
    }
    // libzip would quietly write nothing for an empty archive (and delete a file already there).
    if (m_entryCount == 0) {
        fail(QStringLiteral("The archive \"%1\" has no entries; nothing to write.").arg(m_path));
        return nullptr;
    }
    if (m_encryption == Encryption::WinZipAes256) {
        if (m_password.isEmpty()) {
            fail(QStringLiteral("No password is set for the encrypted archive."));
            return nullptr;
        }
        if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
            fail(QStringLiteral("WinZip AES-256 encryption is not available."));
            return nullptr;
        }
        // WinZip AES takes the password as UTF-8; libzip keeps its own copy.
        const QByteArray password = m_password.toUtf8();
        for (const zip_uint64_t index : m_archive->indices) {
            if (zip_file_set_encryption(m_archive->zip, index, ZIP_EM_AES_256, password.constData()) != 0) {
                fail(QStringLiteral("Cannot encrypt the archive: %1").arg(zipErrorText(m_archive->zip)));
                return nullptr;
            }
        }
    } else {
        for (const zip_uint64_t index : m_archive->indices)
            zip_file_set_encryption(m_archive->zip, index, ZIP_EM_NONE, nullptr);
    }

    // From here on the archive belongs to the task; it is discarded with the task when
    // the write never runs or fails.
    std::shared_ptr<Archive> archive(std::move(m_archive));
    const QString path = m_path;
    m_path.clear();
    m_entryCount = 0;

    return std::make_unique<KitTask>([archive, path](KitTask& task) {
        archive->progress.task = &task;
        if (zip_close(archive->zip) != 0) {
            QString reason = zipErrorText(archive->zip);
            if (!archive->progress.failedPath.isEmpty())
                reason += QStringLiteral(" (\"%1\")").arg(archive->progress.failedPath);
            task.setResultErrorText(QStringLiteral("Cannot write the archive \"%1\": %2").arg(path, reason));
            archive->progress.task = nullptr;
            return false;
        }
        archive->zip = nullptr; // freed by zip_close
        task.setPercentDone(100);
        return true;
    });
}
