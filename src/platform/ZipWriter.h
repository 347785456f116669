#pragma once

#include <QString>

#include <memory>
#include <vector>

class ByteSink;
class KitTask;

// Writes one new ZIP archive: entries are gathered from files on disk, one by one (a
// folder's files as the caller's walk finds them), optionally encrypted with WinZip AES-256
// (AE-2), and the archive is written by a background task. File contents stream from disk
// while the task writes, deflated in parallel on all cores; memory stays bounded whatever
// the size of the files. Operations that can fail return false (or no task) and leave a
// description in lastErrorText(); nothing throws.
class ZipWriter
{
public:
    enum class Encryption { None, WinZipAes256 };
    // Store keeps the bytes as they are: for content that is compressed already, such as
    // another ZIP archive.
    enum class Compression { Deflate, Store };

    ZipWriter();
    ~ZipWriter(); // an archive that was never written is discarded, leaving no file

    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a new, empty archive to be written at path, replacing any archive started
    // before. Fails when the path names no file in an existing, writable folder.
    // An existing file at path is replaced only when the write succeeds.
    bool newZip(const QString& path);

    // Applies to every entry when the archive is written.
    void setEncryption(Encryption encryption);
    void setEncryptPassword(const QString& password);

    // The folder under which the following entries are placed: "Raport" puts a.txt at
    // "Raport/a.txt". Empty places them at the top level.
    void setPathPrefix(const QString& prefix);

    // Adds the regular file at path as one entry named by the prefix and its file name,
    // or the prefix and entryName when that is given ("sub/name.txt"). Fails when the
    // file cannot be read now or an entry of that name is already in the archive.
    bool appendOneFile(const QString& path, const QString& entryName = QString(),
                       Compression compression = Compression::Deflate);

    int entryCount() const { return m_entryCount; }

    // Every byte of the archive the next task writes also goes to sink, in order, as it is
    // written. A sink that refuses bytes fails the write with its reason. Null: none.
    void setCopySink(std::shared_ptr<ByteSink> sink);

    // Hands the archive to a task that writes it and closes it; the task's percentage
    // follows the bytes read from the files, and its Boolean result says whether the archive was written (with
    // the reason in its result error text when not). The archive is written under a
    // temporary name ("paczka.zip.velmora-Ab12Cd") and renamed into place, so a failed
    // write leaves no partial file; what a killed write left in that folder is taken away
    // first. The archive is readable and writable by its owner alone (0600), whatever the
    // umask. A task that is canceled (KitTask::cancel, or the program being ended) stops
    // within a piece's time and leaves nothing behind; its result is false.
    // Returns no task (see lastErrorText) when no archive is started, it has no entries,
    // or encryption is asked for without a password. The writer holds no archive after.
    std::unique_ptr<KitTask> writeZipAndCloseAsync();

    // The SHA-1 (upper-case hex) and size in bytes of the archive the last task wrote,
    // taken from the bytes as they were written; read them once the task has succeeded.
    // Empty and -1 before that, after a failed write and after newZip().
    QString archiveSha1() const;
    qint64 archiveSize() const;

    QString lastErrorText() const { return m_lastError; }

private:
    struct Archive;
    struct PendingEntry;
    struct Written;

    bool fail(const QString& text);
    QString entryNameFor(const QString& name) const;
    bool addEntries(const std::vector<PendingEntry>& entries);

    std::unique_ptr<Archive> m_archive;
    std::shared_ptr<Written> m_written; // filled by the task
    QString m_path;
    QString m_prefix;
    QString m_password;
    std::shared_ptr<ByteSink> m_copy;
    Encryption m_encryption = Encryption::None;
    int m_entryCount = 0;
    QString m_lastError;
};
