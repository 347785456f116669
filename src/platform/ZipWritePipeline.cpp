#include "platform/ZipWritePipeline.h"

#include "platform/FileNames.h"
#include "platform/KitTask.h"
#include "platform/ZipAesEncryptor.h"
#include "platform/ZipArchiveFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <libdeflate.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ZipWriting {

namespace {

// Half a MiB: pieces of 1 MiB make the archive less than 0.1% smaller but raise the peak
// memory of the package build with its record by about 10 MiB.
constexpr size_t pieceSize = size_t(512) << 10;
// libdeflate's level 7: the archives come within about 1.5% of 7z's deflate at -mx=5, in
// about 60% of zlib level 6's time on independent pieces; its level 6 is faster still but
// about 0.5% larger, too near 7z's size plus 2% (measured with bench/package_bench).
constexpr int deflateLevel = 7;
// An entry this large gets ZIP64 sizes from its local header on; the margin covers
// deflate's growth of incompressible data.
constexpr quint64 zip64EntrySize = 0xF0000000ull;
// Files below this size travel together, several to a piece: a piece of its own each
// would cost three thread hand-offs per file, which for files of a few KiB take longer
// than packing them. A batch ends at an eighth of a piece, which keeps the memory of
// pieces in flight below that of large files' pieces, or at this many files, so that one
// task's key derivations do not keep the other cores waiting at the end.
constexpr size_t batchFileLimit = pieceSize / 16;
constexpr size_t batchSize = pieceSize / 8;
constexpr size_t batchEntries = 32;

// Byte buffers that grow without zeroing what is about to be overwritten anyway.
template <typename T> struct UninitializedAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UninitializedAllocator<U>;
    };
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

} // namespace

// A small file packed whole inside a batch piece: its bytes are a slice of the piece's input,
// and what the pool makes of them a slice of its output.
struct BatchEntry
{
    size_t entry = 0;
    bool store = false;
    size_t inputOffset = 0;
    size_t inputSize = 0;
    size_t outputOffset = 0;
    size_t outputSize = 0;
    bool storedAsRead = false;
    uLong crc = 0;
    mode_t mode = 0;
    time_t modified = 0;
    unsigned char salt[saltSize];
    unsigned char keys[2 * keySize + verifierSize];
    unsigned char mac[macSize];
};

// One piece of a file on its way from the reader through the pool to the archive.
struct Piece
{
    size_t entry = 0;
    bool first = false;
    bool last = false;
    bool store = false; // the entry is stored, not deflated
    Bytes input;
    // What the pool made of it
    Bytes output;
    bool storedAsRead = false; // the output is the input (stored, or deflate did not help)
    uLong crc = 0;
    // The first piece of an entry: the file as the reader found it, and its encryption keys
    quint64 fileSize = 0;
    mode_t mode = 0;
    time_t modified = 0;
    unsigned char salt[saltSize];
    unsigned char keys[2 * keySize + verifierSize];
    // A whole entry is encrypted by the pool too; its HMAC is then here.
    bool encrypted = false;
    unsigned char mac[macSize];
    QString error; // set on a piece that stands for a failure: the write stops there
    bool done = false;
    // Not empty: the piece is a batch of small files, each a whole entry.
    std::vector<BatchEntry> batch;
};

namespace {

// Reads up to the piece size; fewer bytes only at the end of the file.
bool fillPiece(int fd, Bytes& buffer, int& error)
{
    buffer.resize(pieceSize);
    size_t filled = 0;
    while (filled < pieceSize) {
        const ssize_t n = ::read(fd, buffer.data() + filled, pieceSize - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    buffer.resize(filled);
    return true;
}

} // namespace

ArchiveWrite::ArchiveWrite(std::vector<SourceFile>&& entries, quint64 totalSize, WriteSettings settings)
    : m_entries(std::move(entries)), m_totalSize(totalSize), m_settings(std::move(settings))
{
}

ArchiveWrite::~ArchiveWrite() = default;

void ArchiveWrite::releaseBuffers()
{
    m_free.clear();
    m_pieces.clear();
    // The pool's threads freed into arenas of their own, which the allocator keeps.
    ::malloc_trim(0);
}

bool ArchiveWrite::run(KitTask& task, int fd)
{
    m_task = &task;
    // Memory is bounded by the pieces in flight, each up to about 1 MiB (read and deflated),
    // so neither their number nor the pool grows with the machine beyond these limits.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // A small archive gives fewer pieces and batches than there are cores; the threads that
    // would find nothing to do would only take their share of starting and ending, which for
    // a file of a few bytes is most of its wait.
    size_t smallFiles = 0;
    quint64 smallBytes = 0;
    size_t tasks = 0;
    for (const SourceFile& entry : m_entries) {
        if (entry.size < batchFileLimit) {
            ++smallFiles;
            smallBytes += entry.size;
        } else {
            tasks += static_cast<size_t>((entry.size + pieceSize - 1) / pieceSize);
        }
    }
    tasks += std::max<size_t>((smallFiles + batchEntries - 1) / batchEntries,
                              static_cast<size_t>((smallBytes + batchSize - 1) / batchSize));
    tasks = std::max<size_t>(tasks, 1);
    const unsigned workers = static_cast<unsigned>(std::min<size_t>({cores, 16u, tasks}));
    // One piece per worker and three more for the reader and the writer keep every core
    // busy; more only hold memory, which the program needs for the package record next.
    const size_t pieces = std::clamp<size_t>(workers + 3, 4, 20);
    for (size_t i = 0; i < pieces; ++i) {
        m_pieces.push_back(std::make_unique<Piece>());
        // Room for the largest piece or batch from the start: a buffer that grows as a batch
        // fills is copied and left behind in the arena of whichever thread grew it.
        static_assert(batchSize + batchFileLimit <= pieceSize);
        m_pieces.back()->input.reserve(pieceSize);
        m_pieces.back()->output.reserve(pieceSize + (size_t(64) << 10));
        m_free.push_back(m_pieces.back().get());
    }

    std::vector<std::thread> pool;
    for (unsigned i = 0; i < workers; ++i)
        pool.emplace_back([this] { compressAll(); });
    std::thread reader([this] { readAll(); });

    ArchiveFile file(fd, m_settings.copy.get());
    const bool written = writeAll(file) && file.flush();
    if (!written)
        stop();
    reader.join();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workChanged.notify_all();
    for (std::thread& thread : pool)
        thread.join();

    if (!written) {
        if (m_error.isEmpty())
            m_error = file.errorNumber()
                          ? cannotWrite(m_settings.path, file.errorNumber())
                          : QStringLiteral("Nie można zapisać archiwum \"%1\": %2").arg(m_settings.path, file.error());
        return false;
    }
    m_sha1 = file.sha1Hex();
    m_size = file.offset();
    return true;
}

void ArchiveWrite::stop()
{
    m_failed = true;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_freeChanged.notify_all();
    m_orderChanged.notify_all();
    m_workChanged.notify_all();
}

Piece* ArchiveWrite::takeFreePiece()
{
    std::unique_lock lock(m_mutex);
    m_freeChanged.wait(lock, [this] { return !m_free.empty() || m_failed; });
    if (m_failed)
        return nullptr;
    Piece* piece = m_free.back();
    m_free.pop_back();
    lock.unlock();
    piece->batch.clear();
    return piece;
}

void ArchiveWrite::submit(Piece* piece, bool toPool)
{
    {
        std::lock_guard lock(m_mutex);
        m_order.push_back(piece);
        if (toPool)
            m_work.push_back(piece);
    }
    if (toPool)
        m_workChanged.notify_one();
    else
        m_orderChanged.notify_all();
}

void ArchiveWrite::readAll()
{
    Piece* batch = nullptr;
    bool ok = true;
    for (size_t i = 0; ok && i < m_entries.size() && !m_failed; ++i)
        ok = readEntry(i, batch);
    if (ok)
        submitBatch(batch);
    {
        std::lock_guard lock(m_mutex);
        m_readingDone = true;
    }
    m_orderChanged.notify_all();
}

void ArchiveWrite::submitBatch(Piece*& batch)
{
    if (!batch)
        return;
    if (batch->batch.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(batch);
        }
        m_freeChanged.notify_one();
    } else {
        submit(batch, true);
    }
    batch = nullptr;
}

void ArchiveWrite::advance(quint64 bytes)
{
    m_read += bytes;
    if (m_totalSize > 0) {
        const int percent = static_cast<int>(std::min<quint64>(m_read * 100 / m_totalSize, 99));
        if (percent != m_percent) {
            m_percent = percent;
            m_task->setPercentDone(percent);
        }
    }
}

ArchiveWrite::BatchRead ArchiveWrite::readIntoBatch(size_t index, int fd, const struct stat& st, Piece*& batch,
                                                    int& error)
{
    if (batch &&
        (batch->input.size() + static_cast<size_t>(st.st_size) > batchSize || batch->batch.size() == batchEntries))
        submitBatch(batch);
    if (!batch) {
        batch = takeFreePiece();
        if (!batch)
            return BatchRead::Stopped;
        batch->input.clear();
        batch->first = false;
        batch->last = false;
        batch->store = false;
        batch->error.clear();
        batch->done = false;
    }
    const size_t offset = batch->input.size();
    batch->input.resize(offset + batchFileLimit);
    size_t filled = 0;
    while (filled < batchFileLimit) {
        const ssize_t n = ::read(fd, batch->input.data() + offset + filled, batchFileLimit - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            batch->input.resize(offset);
            return BatchRead::Failed;
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    if (filled == batchFileLimit) {
        // It grew past a batch's files since it was listed: it takes the way of large files.
        batch->input.resize(offset);
        return BatchRead::TooLarge;
    }
    batch->input.resize(offset + filled);
    BatchEntry& added = batch->batch.emplace_back();
    added.entry = index;
    added.store = m_entries[index].compression == ZipWriter::Compression::Store;
    added.inputOffset = offset;
    added.inputSize = filled;
    added.mode = st.st_mode;
    added.modified = st.st_mtime;
    advance(filled);
    return BatchRead::Added;
}

bool ArchiveWrite::readEntry(size_t index, Piece*& batch)
{
    const SourceFile& entry = m_entries[index];
    const auto failed = [&](int error) {
        // What was read before the failure still goes to the writer first, in order.
        submitBatch(batch);
        Piece* piece = takeFreePiece();
        if (piece) {
            piece->entry = index;
            piece->error =
                error == EINVAL
                    ? QStringLiteral("\"%1\" nie jest już zwykłym plikiem.").arg(entry.path)
                    : QStringLiteral("Nie można odczytać pliku \"%1\": %2").arg(entry.path, systemError(error));
            piece->done = true;
            submit(piece, false);
        }
        return false;
    };

    const int fd = ::open(FileNames::toLocal(entry.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(EINVAL);
    }
    if (static_cast<quint64>(st.st_size) < batchFileLimit) {
        int error = 0;
        const BatchRead result = readIntoBatch(index, fd, st, batch, error);
        if (result != BatchRead::TooLarge) {
            ::close(fd);
            if (result == BatchRead::Failed)
                return failed(error);
            return result == BatchRead::Added;
        }
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            const int e = errno;
            ::close(fd);
            return failed(e);
        }
    }
    // The small files read before this one go ahead of it.
    submitBatch(batch);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const bool store = entry.compression == ZipWriter::Compression::Store;
    Piece* current = takeFreePiece();
    int error = 0;
    bool ok = current && fillPiece(fd, current->input, error);
    if (current) {
        current->entry = index;
        current->first = true;
        current->fileSize = static_cast<quint64>(st.st_size);
        current->mode = st.st_mode;
        current->modified = st.st_mtime;
    }
    while (ok) {
        // A full piece may be the last one; only the next read can tell.
        Piece* next = nullptr;
        if (current->input.size() == pieceSize) {
            next = takeFreePiece();
            if (!next) {
                ok = false;
                break;
            }
            if (!fillPiece(fd, next->input, error)) {
                {
                    std::lock_guard lock(m_mutex);
                    m_free.push_back(next);
                }
                ok = false;
                break;
            }
            if (next->input.empty()) {
                std::lock_guard lock(m_mutex);
                m_free.push_back(next);
                next = nullptr;
            } else {
                next->entry = index;
                next->first = false;
            }
        }
        current->last = next == nullptr;
        current->store = store;
        current->error.clear();
        current->done = false;
        const quint64 bytes = current->input.size();
        submit(current, true);
        advance(bytes);
        if (!next)
            break;
        current = next;
    }
    ::close(fd);
    if (!ok) {
        if (current) {
            std::lock_guard lock(m_mutex);
            m_free.push_back(current);
        }
        return error ? failed(error) : false;
    }
    return true;
}

namespace {

// Where the last block of a raw deflate stream starts and where it ends, in bits from the
// stream's start. The stream is decoded block by block; its bytes are not kept.
bool findLastBlock(z_stream& inflater, const Bytes& stream, Bytes& scratch, size_t& start, size_t& end)
{
    if (inflateReset(&inflater) != Z_OK)
        return false;
    inflater.next_in = const_cast<unsigned char*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    size_t block = 0; // the block being decoded starts here
    for (;;) {
        inflater.next_out = scratch.data();
        inflater.avail_out = static_cast<uInt>(scratch.size());
        const int result = inflate(&inflater, Z_BLOCK);
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        // 128: stopped between two blocks; the low bits are those not used of the last byte read.
        if (inflater.data_type & 128) {
            const size_t at = (stream.size() - inflater.avail_in) * 8 - (inflater.data_type & 7);
            // 64: the block that just ended was marked the last.
            if (inflater.data_type & 64) {
                start = block;
                end = at;
                return true;
            }
            block = at;
        } else if (inflater.avail_out > 0 && inflater.avail_in == 0) {
            return false; // the stream ended inside a block
        }
    }
}

// Every piece is deflated on its own by libdeflate, at about half zlib's time. The pieces
// of a larger entry join into one deflate stream: each but the last has the final mark of
// its last block taken away and ends, like a sync flush, with an empty stored block, which
// leaves the next piece's blocks starting on a byte.
void deflatePiece(Piece& piece, libdeflate_compressor* compressor, z_stream& inflater, Bytes& scratch)
{
    const size_t size = piece.input.size();
    // With room for the up to five bytes that join it to the next piece.
    piece.output.resize(libdeflate_deflate_compress_bound(compressor, size) + 5);
    const size_t produced =
        libdeflate_deflate_compress(compressor, piece.input.data(), size, piece.output.data(), piece.output.size());
    piece.output.resize(produced);
    // A whole entry that deflate cannot shrink is better stored.
    if (piece.first && piece.last && (produced == 0 || produced >= size)) {
        piece.storedAsRead = true;
        return;
    }
    if (produced == 0) {
        piece.error = QStringLiteral("Kompresja (deflate) nie powiodła się.");
        return;
    }
    if (piece.last)
        return;

    size_t start = 0;
    size_t end = 0;
    if (!findLastBlock(inflater, piece.output, scratch, start, end) || (end + 7) / 8 != produced ||
        !(piece.output[start / 8] & (1u << (start % 8)))) {
        piece.error = QStringLiteral("Kompresja (deflate) nie powiodła się.");
        return;
    }
    piece.output[start / 8] &= static_cast<unsigned char>(~(1u << (start % 8)));
    // The stored block's three header bits, all zero, go into the padding of the last byte
    // when it has room for them, into a byte of their own when not.
    const size_t padding = (8 - end % 8) % 8;
    if (padding < 3)
        piece.output.push_back(0);
    for (const unsigned char byte : {0x00, 0x00, 0xFF, 0xFF})
        piece.output.push_back(byte);
}

// Each small file of a batch becomes a whole entry: deflated on its own, and with its own
// salt, keys and HMAC when encrypted.
void compressBatch(Piece& piece, const WriteSettings& settings, libdeflate_compressor* whole,
                   WinZipAesEncryptor* encryptor)
{
    size_t bound = 0;
    for (const BatchEntry& entry : piece.batch) {
        if (!entry.store)
            bound += libdeflate_deflate_compress_bound(whole, entry.inputSize);
    }
    piece.output.resize(bound);
    size_t used = 0;
    for (BatchEntry& entry : piece.batch) {
        unsigned char* input = piece.input.data() + entry.inputOffset;
        entry.crc = settings.encrypt ? 0 : crc32_z(0, input, entry.inputSize);
        entry.storedAsRead = true;
        entry.outputOffset = used;
        entry.outputSize = 0;
        if (!entry.store) {
            const size_t produced =
                libdeflate_deflate_compress(whole, input, entry.inputSize, piece.output.data() + used, bound - used);
            // What deflate cannot shrink is better stored.
            if (produced != 0 && produced < entry.inputSize) {
                entry.storedAsRead = false;
                entry.outputSize = produced;
                used += produced;
            }
        }
        if (!settings.encrypt)
            continue;
        if (!deriveKeys(settings.password, entry.salt, entry.keys)) {
            piece.error = QStringLiteral("Nie można wyprowadzić klucza szyfrowania.");
            return;
        }
        unsigned char* data = entry.storedAsRead ? input : piece.output.data() + entry.outputOffset;
        const size_t size = entry.storedAsRead ? entry.inputSize : entry.outputSize;
        if (!encryptor || !encryptor->start(entry.keys) || !encryptor->encrypt(data, size) ||
            !encryptor->finish(entry.mac)) {
            piece.error = QStringLiteral("Szyfrowanie nie powiodło się.");
            return;
        }
    }
    piece.output.resize(used);
}

// What a worker of the pool deflates with: libdeflate, and zlib's inflate, which finds where
// a piece's last block starts.
struct Deflater
{
    libdeflate_compressor* compressor = nullptr;
    z_stream inflater{};
    bool inflaterReady = false;
    Bytes scratch;

    Deflater()
        : compressor(libdeflate_alloc_compressor(deflateLevel)), inflaterReady(inflateInit2(&inflater, -15) == Z_OK)
    {
        scratch.resize(size_t(64) << 10);
    }
    ~Deflater()
    {
        if (inflaterReady)
            inflateEnd(&inflater);
        libdeflate_free_compressor(compressor);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ready() const { return compressor && inflaterReady; }
};

void compressPiece(Piece& piece, const WriteSettings& settings, Deflater& deflater, WinZipAesEncryptor* encryptor)
{
    if (!piece.batch.empty())
        return compressBatch(piece, settings, deflater.compressor, encryptor);

    const size_t size = piece.input.size();
    // AE-2 entries carry no CRC: the HMAC checks them.
    piece.crc = settings.encrypt ? 0 : crc32_z(0, piece.input.data(), size);
    piece.encrypted = false;
    if (piece.first && settings.encrypt) {
        // Each entry has a salt and keys of its own; deriving them is most of a small
        // entry's cost, so it is done here, on every core, rather than by the writer.
        if (!deriveKeys(settings.password, piece.salt, piece.keys)) {
            piece.error = QStringLiteral("Nie można wyprowadzić klucza szyfrowania.");
            return;
        }
    }
    piece.storedAsRead = piece.store;
    if (!piece.store)
        deflatePiece(piece, deflater.compressor, deflater.inflater, deflater.scratch);
    // An entry of one piece is encrypted here as well; the writer's order matters only
    // for an entry of several pieces, whose HMAC runs over all of them.
    if (piece.error.isEmpty() && piece.first && piece.last && settings.encrypt) {
        Bytes& data = piece.storedAsRead ? piece.input : piece.output;
        if (!encryptor || !encryptor->start(piece.keys) || !encryptor->encrypt(data.data(), data.size()) ||
            !encryptor->finish(piece.mac))
            piece.error = QStringLiteral("Szyfrowanie nie powiodło się.");
        else
            piece.encrypted = true;
    }
}

} // namespace

void ArchiveWrite::compressAll()
{
    Deflater deflater;
    std::unique_ptr<WinZipAesEncryptor> encryptor;
    if (m_settings.encrypt)
        encryptor = std::make_unique<WinZipAesEncryptor>();
    for (;;) {
        Piece* piece = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_workChanged.wait(lock, [this] { return !m_work.empty() || m_stopping; });
            if (m_work.empty())
                break;
            piece = m_work.front();
            m_work.pop_front();
        }
        if (deflater.ready())
            compressPiece(*piece, m_settings, deflater, encryptor.get());
        else
            piece->error = QStringLiteral("Kompresja (deflate) jest niedostępna.");
        {
            std::lock_guard lock(m_mutex);
            piece->done = true;
        }
        m_orderChanged.notify_all();
    }
}

// What an entry's local header is made of.
struct EntryStart
{
    size_t entry = 0;
    quint64 fileSize = 0;
    mode_t mode = 0;
    time_t modified = 0;
    bool storedAsRead = false;
    const unsigned char* salt = nullptr;
    const unsigned char* keys = nullptr;
    // A whole entry's sizes and CRC go into its header; a larger one's follow its data.
    bool whole = false;
    quint64 size = 0;
    quint64 dataSize = 0;
    uLong crc = 0;
};

bool ArchiveWrite::writeEntryStart(ArchiveFile& file, const EntryStart& start, CentralRecord& record)
{
    const SourceFile& entry = m_entries[start.entry];
    // With bit 3 set the local header's CRC and sizes are zero; a record reused from the
    // previous large entry must not lend it its values.
    record = CentralRecord{};
    record.name = entry.name.toUtf8();
    record.offset = file.offset();
    record.mode = start.mode;
    record.method = start.storedAsRead ? 0 : 8;
    record.zip64Local = !start.whole && start.fileSize >= zip64EntrySize;
    dosDateTime(start.modified, record.date, record.time);
    record.flags = (m_settings.encrypt ? 0x0001 : 0) | (start.whole ? 0 : 0x0008);
    if (record.name != entry.name.toLatin1())
        record.flags |= 0x0800; // the name is UTF-8
    if (start.whole) {
        record.size = start.size;
        record.compressedSize = start.dataSize + (m_settings.encrypt ? saltSize + verifierSize + macSize : 0);
        record.crc = m_settings.encrypt ? 0 : start.crc; // AE-2 leaves the check to the HMAC
    }

    return file.putLocalHeader(record, m_settings.encrypt, start.salt, start.keys + 2 * keySize);
}

bool ArchiveWrite::writeBatch(ArchiveFile& file, Piece& piece, std::vector<CentralRecord>& records)
{
    for (const BatchEntry& entry : piece.batch) {
        EntryStart start;
        start.entry = entry.entry;
        start.fileSize = entry.inputSize;
        start.mode = entry.mode;
        start.modified = entry.modified;
        start.storedAsRead = entry.storedAsRead;
        start.salt = entry.salt;
        start.keys = entry.keys;
        start.whole = true;
        start.size = entry.inputSize;
        start.dataSize = entry.storedAsRead ? entry.inputSize : entry.outputSize;
        start.crc = entry.crc;
        CentralRecord record;
        const unsigned char* data =
            entry.storedAsRead ? piece.input.data() + entry.inputOffset : piece.output.data() + entry.outputOffset;
        if (!writeEntryStart(file, start, record) || !file.put(data, start.dataSize) ||
            !file.putEntryEnd(record, m_settings.encrypt ? entry.mac : nullptr, false))
            return false;
        records.push_back(std::move(record));
    }
    return true;
}

bool ArchiveWrite::writeAll(ArchiveFile& file)
{
    std::vector<CentralRecord> records;
    records.reserve(m_entries.size());
    WinZipAesEncryptor encryptor;
    CentralRecord record;
    quint64 written = 0; // of the current entry, after the salt and verifier
    quint64 read = 0;
    uLong crc = 0;

    for (;;) {
        Piece* piece = nullptr;
        {
            std::unique_lock lock(m_mutex);
            const auto ready = [this] {
                return (!m_order.empty() && m_order.front()->done) || (m_order.empty() && m_readingDone) || m_failed;
            };
            // A stop asked of the task ends the write at the next piece, or within 50 ms while
            // none comes (a slow disk, a large piece being deflated).
            while (!m_orderChanged.wait_for(lock, std::chrono::milliseconds(50), ready) && !m_task->cancelRequested()) {
            }
            if (m_task->cancelRequested()) {
                m_error = QStringLiteral("Zapis archiwum \"%1\" został przerwany.").arg(m_settings.path);
                return false;
            }
            if (m_failed)
                return false;
            if (m_order.empty())
                break;
            piece = m_order.front();
            m_order.pop_front();
        }
        if (!piece->error.isEmpty()) {
            m_error = QStringLiteral("Nie można zapisać archiwum \"%1\": %2").arg(m_settings.path, piece->error);
            return false;
        }

        if (!piece->batch.empty()) {
            if (!writeBatch(file, *piece, records))
                return false;
            {
                std::lock_guard lock(m_mutex);
                m_free.push_back(piece);
            }
            m_freeChanged.notify_one();
            continue;
        }

        if (piece->first) {
            EntryStart start;
            start.entry = piece->entry;
            start.fileSize = piece->fileSize;
            start.mode = piece->mode;
            start.modified = piece->modified;
            start.storedAsRead = piece->storedAsRead;
            start.salt = piece->salt;
            start.keys = piece->keys;
            start.whole = piece->last;
            start.size = piece->input.size();
            start.dataSize = piece->storedAsRead ? piece->input.size() : piece->output.size();
            start.crc = piece->crc;
            if (!writeEntryStart(file, start, record))
                return false;
            if (m_settings.encrypt && !piece->encrypted && !encryptor.start(piece->keys)) {
                m_error = QStringLiteral("Nie można zapisać archiwum \"%1\": szyfrowanie AES-256 jest niedostępne.")
                              .arg(m_settings.path);
                return false;
            }
            written = 0;
            read = 0;
            crc = 0;
        }
        Bytes& data = piece->storedAsRead ? piece->input : piece->output;
        if (m_settings.encrypt && !piece->encrypted && !encryptor.encrypt(data.data(), data.size())) {
            m_error =
                QStringLiteral("Nie można zapisać archiwum \"%1\": szyfrowanie nie powiodło się.").arg(m_settings.path);
            return false;
        }
        if (!file.put(data.data(), data.size()))
            return false;
        written += data.size();
        crc = crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->input.size()));
        read += piece->input.size();

        if (piece->last) {
            unsigned char mac[macSize];
            if (m_settings.encrypt) {
                if (piece->encrypted) {
                    std::memcpy(mac, piece->mac, macSize);
                } else if (!encryptor.finish(mac)) {
                    m_error =
                        QStringLiteral("Nie można zapisać archiwum \"%1\": obliczenie HMAC-SHA1 nie powiodło się.")
                            .arg(m_settings.path);
                    return false;
                }
                written += saltSize + verifierSize + macSize;
            }
            if (!piece->first) {
                record.size = read;
                record.compressedSize = written;
                record.crc = m_settings.encrypt ? 0 : crc;
                if (!record.zip64Local && (read >= max32 || written >= max32)) {
                    m_error = QStringLiteral("Nie można zapisać archiwum \"%1\": plik \"%2\" urósł w trakcie "
                                             "zapisu.")
                                  .arg(m_settings.path, m_entries[piece->entry].path);
                    return false;
                }
            }
            if (!file.putEntryEnd(record, m_settings.encrypt ? mac : nullptr, !piece->first))
                return false;
            records.push_back(record);
        }

        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(piece);
        }
        m_freeChanged.notify_one();
    }
    if (records.size() != m_entries.size())
        return false;
    return file.putCentralDirectory(records, m_settings.encrypt);
}

} // namespace ZipWriting
