#include "package/PackageBuilder.h"

#include "model/FileList.h"
#include "model/PackageState.h"
#include "model/Settings.h"
#include "package/ArchiveName.h"
#include "package/FileSize.h"
#include "package/PackTree.h"
#include "package/PackageSession.h"
#include "platform/ByteSink.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "platform/FirebirdFile.h"
#include "platform/KitTask.h"
#include "platform/ProgramEnd.h"
#include "platform/StatusReport.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"
#include "store/FilesTable.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"
#include "store/StreamedRowInsert.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString badFileName = QStringLiteral("Nazwa pliku nie jest poprawna!");
const QString emptyList =
    QStringLiteral("Lista plików do wysłania jest pusta. Dodaj pliki lub foldery, które chcesz wysłać.");
const QString addFailed = QStringLiteral("Wystąpił błąd dodawania plików: ");
const QString taskFailed = QStringLiteral("Zadanie tworzenia pliku zip nie powiodło się: ");
const QString writeFailed = QStringLiteral("Błąd: ");

// Asked of the name's own bytes: a folder whose name is not valid UTF-8 is still one.
bool isFolder(const QString& path)
{
    struct stat st;
    return ::stat(FileNames::toLocal(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The inner archive's folder beside the package: this mark and six letters or digits.
const QString innerFolderMark = QStringLiteral(".velmora-");

bool isInnerFolderName(const QByteArray& name)
{
    const QByteArray mark = innerFolderMark.toLatin1();
    if (name.size() != mark.size() + 6 || !name.startsWith(mark))
        return false;
    return std::all_of(name.begin() + mark.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Holds a folder of ours while a build uses it (flock, released when closed, also when the
// program is killed), so that no other build takes it for a leftover.
class FolderHold
{
public:
    explicit FolderHold(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX | LOCK_NB);
    }
    ~FolderHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

private:
    int m_fd;
};

// What an inner folder holds while a build uses it: the inner archive ("paczka-.zip") and
// the writer's temporary file beside it ("paczka-.zip.velmora-Ab12Cd").
bool isInnerArchiveName(const QByteArray& name)
{
    if (name.endsWith("-.zip") && name.size() > 5)
        return true;
    const qsizetype mark = name.lastIndexOf("-.zip.velmora-");
    return mark > 0 && name.size() == mark + qsizetype(sizeof "-.zip.velmora-") - 1 + 6;
}

// Takes away the inner folders that killed builds with hidden names left beside packages:
// they hold the plain inner archive, the packed files unencrypted. Only folders of the
// inner folder's name and mode, this user's, that no build holds and that hold nothing but
// what a build puts there.
void removeLeftoverInnerFolders(const QString& packageFolder)
{
    DIR* dir = ::opendir(QFile::encodeName(packageFolder).constData());
    if (!dir)
        return;
    const uid_t user = ::geteuid();
    while (const dirent* item = ::readdir(dir)) {
        if (!isInnerFolderName(QByteArray(item->d_name)))
            continue;
        const int fd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        QList<QByteArray> files;
        bool leftover = ::fstat(fd, &st) == 0 && st.st_uid == user && (st.st_mode & 07777) == 0700 &&
                        ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        DIR* inner = leftover ? ::fdopendir(::dup(fd)) : nullptr;
        leftover = leftover && inner;
        while (leftover) {
            const dirent* file = ::readdir(inner);
            if (!file)
                break;
            const QByteArray name(file->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat fileStat;
            leftover = ::fstatat(fd, file->d_name, &fileStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(fileStat.st_mode) &&
                       fileStat.st_uid == user && isInnerArchiveName(name);
            files << name;
        }
        if (inner)
            ::closedir(inner);
        if (leftover) {
            for (const QByteArray& file : std::as_const(files))
                ::unlinkat(fd, file.constData(), 0);
            ::unlinkat(::dirfd(dir), item->d_name, AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

// The FILE column of the package's record, from the archive's bytes as the writer hands them
// over. A small archive is kept in memory and goes in with the row on the connection that is
// open already: a connection of its own would cost more than the whole archive. Once the
// archive outgrows that, the bytes go to a BLOB on a connection of its own as they come, so
// that a large package's record adds little to its wait.
class PackageBuilder::FileColumn final : public ByteSink
{
public:
    // Up to this many bytes the archive stays in memory; the streamed BLOB's own queue is as long.
    static constexpr qint64 inMemoryLimit = 4 << 20;

    explicit FileColumn(FilesTable& files) : m_files(files) {}

    // On the writer's thread, one call at a time.
    bool write(const char* data, qint64 size) override
    {
        if (!m_stream) {
            if (m_bytes.size() + size <= inMemoryLimit) {
                m_bytes.append(data, size);
                return true;
            }
            // Only the database's path is read here, which nothing changes while the archive is written.
            m_stream = m_files.startFileColumn();
            const QByteArray held = std::exchange(m_bytes, QByteArray());
            if (!m_stream->write(held.constData(), held.size()))
                return false;
        }
        return m_stream->write(data, size);
    }

    QString errorText() const override { return m_stream ? m_stream->errorText() : QString(); }
    bool failed() const { return m_stream && m_stream->failed(); }

    // Null while the archive is held in memory.
    FirebirdFile::StreamedBlob* stream() const { return m_stream.get(); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    FilesTable& m_files;
    QByteArray m_bytes;
    std::shared_ptr<FirebirdFile::StreamedBlob> m_stream;
};

PackageBuilder::PackageBuilder(const Settings& settings, PackageSession& session, FilesTable& files, Dialogs& dialogs,
                               StatusReport& report)
    : m_settings(settings), m_session(session), m_files(files), m_dialogs(dialogs), m_report(report)
{
}

bool PackageBuilder::buildPackage(const PackageSource& source, bool hideNames)
{
    // An empty list has no names to hide; the package file's build refuses it on its own.
    if (!hideNames || source.files.rows.isEmpty())
        return generate_encrypted_file(source, QString());

    // The inner archive gets a folder of its own, so that a file of the user's that happens
    // to bear its name beside the package file is neither packed nor deleted. The folder
    // goes with everything in it on every way out. It lies beside the package rather than in
    // TEMP: the package's own disk is the one known to hold an archive of its size.
    // The inner archive holds the files unencrypted: it and its folder are the owner's alone.
    const QString packageFolder = QFileInfo(source.archivePath).absolutePath();
    removeLeftoverInnerFolders(packageFolder);
    QTemporaryDir folder(packageFolder + QLatin1Char('/') + innerFolderMark + QStringLiteral("XXXXXX"));
    if (!folder.isValid() || !QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner)) {
        startAttempt();
        m_dialogs.message(QStringLiteral("Nie udało się utworzyć folderu tymczasowego w %1: %2")
                              .arg(packageFolder, folder.errorString()));
        return false;
    }
    const FolderHold hold(folder.path());
    const QString inner = folder.filePath(innerArchiveName(source.archivePath));
    // When the inner archive fails, the package file's build reports its missing entry too.
    generate_unencrypted_file(source.files, inner);
    if (ProgramEnd::requested())
        return false;
    return generate_encrypted_file(source, inner);
}

bool PackageBuilder::generate_encrypted_file(const PackageSource& source, const QString& specified_file)
{
    startAttempt();
    const QString path = source.archivePath;
    if (!checkTarget(source.files, path))
        return false;

    ZipWriter zip;
    if (!zip.newZip(path)) {
        m_dialogs.message(zip.lastErrorText());
        return false;
    }
    zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
    zip.setEncryptPassword(m_session.state().g_current_password);

    QStringList sourcePaths;
    if (!appendRows(zip, source.files, specified_file.isEmpty(), &sourcePaths))
        return false;

    if (!specified_file.isEmpty()) {
        m_session.setFileContent(QStringList{namesHiddenLine()});
        zip.setPathPrefix(QString());
        // The inner archive is a ZIP already: deflating it again would gain nothing.
        if (!zip.appendOneFile(specified_file, QString(), ZipWriter::Compression::Store)) {
            m_dialogs.message(addFailed + zip.lastErrorText());
            return false;
        }
    }

    // A package kept in the database goes into its record's FILE column while the archive
    // is written. Until the row is committed below, dropping the column leaves nothing in
    // the database.
    std::shared_ptr<FileColumn> fileColumn;
    if (m_settings.g_file_save_to_db) {
        fileColumn = std::make_shared<FileColumn>(m_files);
        zip.setCopySink(fileColumn);
    }
    // The record's copies of the file list and its pictures are made on a worker while the
    // archive is written: for a long list with a picture on every row they take a while.
    ListStreams lists;
    KitTask listsTask([files = source.files, screenWidth = source.screenWidth, &lists](KitTask&) {
        lists.view = LVSaveToStream(files);
        lists.images = ImagelistSaveImages(files.images, screenWidth);
        return true;
    });
    const bool listsRun = listsTask.Run();
    if (!writeArchive(zip, fileColumn.get()))
        return false;
    // The program is being ended: a package that no one will send is not recorded either.
    if (ProgramEnd::requested()) {
        QFile::remove(path);
        return false;
    }
    if (!listsRun || !TaskPolling::wait(listsTask).succeeded()) {
        // A worker that could not run leaves them to be made here.
        lists.view = LVSaveToStream(source.files);
        lists.images = ImagelistSaveImages(source.files.images, source.screenWidth);
    }

    // The package is ready only once its record is kept: a record that cannot be written
    // leaves no package marked ready that the archive page would never know of.
    qint32 id = 0;
    try {
        id = writeRecord(source, sourcePaths, lists, zip.archiveSha1(), zip.archiveSize(), fileColumn.get());
    } catch (...) {
        // An archive that no record knows of must not stay behind.
        QFile::remove(path);
        throw;
    }
    m_session.packageRecorded(path, id);
    m_report.addStatusLine(QStringLiteral("Plik jest gotowy do wysłania (") +
                           formatuj_rozmiar_pliku(zip.archiveSize()) + QLatin1Char(')'));
    return true;
}

bool PackageBuilder::generate_unencrypted_file(const FileList& files, const QString& plik)
{
    startAttempt();
    if (!checkTarget(files, plik))
        return false;

    ZipWriter zip;
    if (!zip.newZip(plik)) {
        m_dialogs.message(zip.lastErrorText());
        return false;
    }
    return appendRows(zip, files, true, nullptr) && writeArchive(zip);
}

QString PackageBuilder::namesHiddenLine()
{
    return QStringLiteral("Nazwy plików zostały ukryte");
}

QString PackageBuilder::lastPathElement(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString PackageBuilder::innerArchiveName(const QString& archivePath)
{
    QString name = QFileInfo(archivePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral("-.zip");
}

void PackageBuilder::startAttempt()
{
    m_session.setFileContent(QStringList());
    m_report.setProgress(0);
}

bool PackageBuilder::checkTarget(const FileList& files, const QString& path)
{
    if (!TestFilename(QFileInfo(path).fileName())) {
        m_dialogs.message(badFileName);
        return false;
    }
    // An archive without entries would be no package to send.
    if (files.rows.isEmpty()) {
        m_dialogs.message(emptyList);
        return false;
    }
    return true;
}

bool PackageBuilder::appendRows(ZipWriter& zip, const FileList& files, bool addEntries, QStringList* sourcePaths)
{
    QStringList paths;
    for (const FileListRow& row : files.rows)
        paths << row.sourcePath();

    // Walking the folders and opening each file to be packed takes a while for thousands of
    // files; a worker does it, so that the window keeps painting. What it has to tell the
    // user is told here, in the order it was found.
    struct Added
    {
        qsizetype rowsTaken = 0; // up to the row that failed, that one included
        QStringList statusLines;
        QString failure;
    } added;
    const auto addAll = [&zip, &paths, &added] {
        for (const QString& path : std::as_const(paths)) {
            ++added.rowsTaken;
            if (isFolder(path)) {
                // The folder's tree is walked by the bytes of its names: no link leads out
                // of it, and a name that would read as a path on Windows stops the build.
                const PackTree tree = collectPackTree(path);
                if (!tree.errorText.isEmpty()) {
                    added.failure = addFailed + tree.errorText;
                    return true;
                }
                if (!tree.refusedNames.isEmpty()) {
                    added.failure = backslashRefusal(tree.refusedNames);
                    return true;
                }
                for (const QString& link : tree.skippedLinks)
                    added.statusLines << skippedLinkLine(link);
                zip.setPathPrefix(FileNames::shown(lastPathElement(path)));
                for (const PackTree::File& file : tree.files) {
                    if (!zip.appendOneFile(file.path, file.entryName)) {
                        added.failure = addFailed + zip.lastErrorText();
                        return true;
                    }
                }
            } else {
                const QString name = lastPathElement(path);
                if (!validEntryFileName(name)) {
                    added.failure = backslashRefusal({FileNames::shown(path)});
                    return true;
                }
                zip.setPathPrefix(QString());
                if (!zip.appendOneFile(path, FileNames::shown(name))) {
                    added.failure = addFailed + zip.lastErrorText();
                    return true;
                }
            }
        }
        return true;
    };
    // A few files are checked at once: for them a worker's start and the wait would cost more
    // than the checks.
    constexpr qsizetype fewRows = 64;
    if (addEntries && paths.size() <= fewRows && std::none_of(paths.cbegin(), paths.cend(), isFolder)) {
        addAll();
    } else if (addEntries) {
        const TaskPolling::Outcome outcome = TaskPolling::run([&addAll](KitTask&) { return addAll(); });
        if (!outcome.succeeded() && added.failure.isEmpty())
            added.failure = addFailed + outcome.errorText;
    } else {
        added.rowsTaken = paths.size();
    }

    for (qsizetype i = 0; i < added.rowsTaken; ++i) {
        if (sourcePaths)
            sourcePaths->append(paths.at(i));
        m_session.appendFileContent(lastPathElement(paths.at(i)));
    }
    for (const QString& line : std::as_const(added.statusLines))
        m_report.addStatusLine(line);
    if (!added.failure.isEmpty()) {
        m_dialogs.message(added.failure);
        return false;
    }
    return true;
}

bool PackageBuilder::writeArchive(ZipWriter& zip, const FileColumn* fileColumn)
{
    const std::unique_ptr<KitTask> task = zip.writeZipAndCloseAsync();
    if (!task) {
        m_dialogs.message(zip.lastErrorText());
        return false;
    }
    if (!task->Run()) {
        m_dialogs.message(task->lastErrorText());
        return false;
    }
    const TaskPolling::Outcome outcome =
        TaskPolling::wait(*task, [this](int percent) { m_report.setProgress(percent); });
    // Stopped because the program is being ended: the write has taken its file away, and
    // its record's column goes with the writer. There is no one to tell.
    if (ProgramEnd::requested() && !outcome.succeeded())
        return false;
    m_report.setProgress(100);
    // When the database stopped the write, its error is the reason, raised as any other.
    if (!outcome.succeeded() && fileColumn && fileColumn->failed())
        throw PlatformError(fileColumn->errorText());
    if (!outcome.completed) {
        m_dialogs.message(taskFailed + outcome.errorText);
        return false;
    }
    if (!outcome.result) {
        m_dialogs.message(writeFailed + outcome.errorText);
        return false;
    }
    return true;
}

qint32 PackageBuilder::writeRecord(const PackageSource& source, const QStringList& sourcePaths,
                                   const ListStreams& lists, const QString& sha1, qint64 size, FileColumn* fileColumn)
{
    const QString path = source.archivePath;

    QString content;
    for (const QString& sourcePath : sourcePaths)
        content += sourcePath + QStringLiteral("\r\n");

    FileRecord record;
    record.name = QFileInfo(path).fileName();
    record.sourceFile = path;
    // Both come from the bytes as they were written: the archive is not read again.
    record.size = size;
    record.sha1 = sha1;
    record.fileContent = content;
    record.password = m_session.state().g_current_password;
    record.listViewStream = lists.view;
    record.listViewImages = lists.images;
    if (!fileColumn || !fileColumn->stream()) {
        if (fileColumn)
            record.fileBytes = fileColumn->bytes();
        return m_files.insert(record);
    }
    FirebirdFile::StreamedBlob* const stream = fileColumn->stream();

    // The archive's bytes are in the column already, or nearly: the row goes in with them on
    // a worker task, so that the window does not wait on the engine's last page writes.
    const StreamedRowInsert insert = m_files.prepareStreamedInsert(record);
    qint64 id = 0;
    KitTask task([&insert, stream, &id](KitTask& self) {
        try {
            id = insert.run(*stream);
            return true;
        } catch (const PlatformError& error) {
            self.setResultErrorText(error.text());
            return false;
        }
    });
    if (!task.Run())
        throw PlatformError(task.lastErrorText());
    TaskPolling::Outcome outcome = TaskPolling::wait(task);
    // A wait cut short (the program is ending) must not judge a row that may still commit.
    while (!task.finished())
        QThread::msleep(20);
    if (!outcome.completed)
        outcome = TaskPolling::wait(task);
    if (!outcome.succeeded())
        throw PlatformError(outcome.errorText);
    return static_cast<qint32>(id);
}
