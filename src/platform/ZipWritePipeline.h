#pragma once

#include "platform/ZipWriter.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

class ByteSink;
class KitTask;

namespace ZipWriting {

class ArchiveFile;
struct CentralRecord;
struct EntryStart;
struct Piece;

// A file to be packed, and its entry.
struct SourceFile
{
    QString path;
    QString name;
    ZipWriter::Compression compression = ZipWriter::Compression::Deflate;
    quint64 size = 0; // when added, for the percentage
};

struct WriteSettings
{
    QString path; // the archive's final path
    bool encrypt = false;
    QByteArray password; // UTF-8, as WinZip AES takes it
    std::shared_ptr<ByteSink> copy;
};

// How the write runs: a reader thread reads the files in entry order, in pieces of 512 KiB,
// and hands them to a pool that deflates them in parallel; a large file's pieces are each
// deflated on their own and, but for the last, end as a sync flush ends, so joined they
// make one deflate stream. The task's own thread takes the pieces back in order, encrypts them
// (AES-256 in WinZip's counter mode, HMAC-SHA1 over the ciphertext; an entry of one piece
// comes encrypted from the pool, with its keys, which the pool derives for every entry),
// hashes and writes them. Small files travel in batches, several whole entries to a piece,
// so that a file of a few KiB does not pay three thread hand-offs of its own. A fixed set
// of piece buffers circulates between the three, which keeps memory flat however large
// the files are.
class ArchiveWrite
{
public:
    ArchiveWrite(std::vector<SourceFile>&& entries, quint64 totalSize, WriteSettings settings);
    ~ArchiveWrite();

    // Writes the archive to fd; false with error() when it fails.
    bool run(KitTask& task, int fd);
    const QString& error() const { return m_error; }
    // After run: gives the piece buffers back to the system, so that what the program does
    // next (the package record) does not stack its memory on the write's.
    void releaseBuffers();
    QString sha1() const { return m_sha1; }
    quint64 size() const { return m_size; }

private:
    enum class BatchRead { Added, TooLarge, Failed, Stopped };

    void readAll();
    bool readEntry(size_t index, Piece*& batch);
    BatchRead readIntoBatch(size_t index, int fd, const struct stat& st, Piece*& batch, int& error);
    void submitBatch(Piece*& batch);
    void advance(quint64 bytes);
    Piece* takeFreePiece();
    void submit(Piece* piece, bool toPool);
    void compressAll();
    bool writeAll(ArchiveFile& file);
    bool writeEntryStart(ArchiveFile& file, const EntryStart& start, CentralRecord& record);
    bool writeBatch(ArchiveFile& file, Piece& piece, std::vector<CentralRecord>& records);
    void stop();

    const std::vector<SourceFile> m_entries;
    const quint64 m_totalSize;
    const WriteSettings m_settings;
    KitTask* m_task = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_freeChanged;
    std::condition_variable m_workChanged;
    std::condition_variable m_orderChanged;
    std::vector<std::unique_ptr<Piece>> m_pieces;
    std::vector<Piece*> m_free;
    std::deque<Piece*> m_work;
    std::deque<Piece*> m_order;
    bool m_readingDone = false;
    bool m_stopping = false;
    std::atomic<bool> m_failed{false};

    quint64 m_read = 0;
    int m_percent = 0;
    QString m_error;
    QString m_sha1;
    quint64 m_size = 0;
};

} // namespace ZipWriting
