#include "platform/ZipWritePipeline.h"

#include "platform/FileNames.h"
#include "platform/KitTask.h"
#include "platform/ZipAesEncryptor.h"
#include "platform/ZipArchiveFile.h"

#include <algorithm>
#include <cerrno>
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

// Half a MiB costs no measurable size or time against 1 MiB, and leaves the memory to the
// package record written beside the archive.
constexpr size_t pieceSize = size_t(512) << 10;
constexpr size_t dictionarySize = 32768;
// zlib level 6: its archives come within about 1% of 7z's deflate at -mx=5, at several
// times the speed of level 9 (measured with bench/package_bench).
constexpr int deflateLevel = 6;
// An entry this large gets ZIP64 sizes from its local header on; the margin covers
// deflate's growth of incompressible data.
constexpr quint64 zip64EntrySize = 0xF0000000ull;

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

// One piece of a file on its way from the reader through the pool to the archive.
struct Piece
{
    size_t entry = 0;
    bool first = false;
    bool last = false;
    bool store = false; // the entry is stored, not deflated
    Bytes input;
    Bytes dictionary; // the 32 KiB of the entry before this piece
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
    const unsigned workers = std::min(cores, 16u);
    // One piece per worker and three more for the reader and the writer keep every core
    // busy; more only hold memory, which the program needs for the package record next.
    const size_t pieces = std::clamp<size_t>(workers + 3, 4, 20);
    for (size_t i = 0; i < pieces; ++i) {
        m_pieces.push_back(std::make_unique<Piece>());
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
    for (size_t i = 0; i < m_entries.size() && !m_failed; ++i) {
        if (!readEntry(i))
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_readingDone = true;
    }
    m_orderChanged.notify_all();
}

bool ArchiveWrite::readEntry(size_t index)
{
    const SourceFile& entry = m_entries[index];
    const auto failed = [&](int error) {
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
        current->dictionary.clear();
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
                next->dictionary.assign(current->input.end() - dictionarySize, current->input.end());
            }
        }
        current->last = next == nullptr;
        current->store = store;
        current->error.clear();
        current->done = false;
        const quint64 bytes = current->input.size();
        submit(current, true);

        m_read += bytes;
        if (m_totalSize > 0) {
            const int percent = static_cast<int>(std::min<quint64>(m_read * 100 / m_totalSize, 99));
            if (percent != m_percent) {
                m_percent = percent;
                m_task->setPercentDone(percent);
            }
        }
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

void deflatePiece(Piece& piece, z_stream& stream, libdeflate_compressor*& whole)
{
    const size_t size = piece.input.size();
    // An entry of one piece is a deflate stream of its own, which libdeflate makes in about
    // half zlib's time; the pieces of a larger entry must join into one stream, which only
    // zlib's sync flush gives.
    if (piece.first && piece.last) {
        if (!whole && !(whole = libdeflate_alloc_compressor(deflateLevel))) {
            piece.error = QStringLiteral("Kompresja (deflate) jest niedostępna.");
            return;
        }
        piece.output.resize(libdeflate_deflate_compress_bound(whole, size));
        const size_t produced =
            libdeflate_deflate_compress(whole, piece.input.data(), size, piece.output.data(), piece.output.size());
        piece.output.resize(produced);
        // What deflate cannot shrink is better stored.
        if (produced == 0 || produced >= size)
            piece.storedAsRead = true;
        return;
    }

    deflateReset(&stream);
    if (!piece.dictionary.empty())
        deflateSetDictionary(&stream, piece.dictionary.data(), static_cast<uInt>(piece.dictionary.size()));
    piece.output.resize(deflateBound(&stream, size) + 64);
    stream.next_in = piece.input.data();
    stream.avail_in = static_cast<uInt>(size);
    size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream.next_out = piece.output.data() + produced;
        stream.avail_out = static_cast<uInt>(piece.output.size() - produced);
        const int result = deflate(&stream, flush);
        produced = piece.output.size() - stream.avail_out;
        if (result == Z_STREAM_ERROR) {
            piece.error = QStringLiteral("Kompresja (deflate) nie powiodła się.");
            return;
        }
        if (stream.avail_out > 0 && (flush == Z_SYNC_FLUSH || result == Z_STREAM_END))
            break;
        piece.output.resize(piece.output.size() * 2);
    }
    piece.output.resize(produced);
    // A whole small entry that deflate cannot shrink is better stored.
    if (piece.first && piece.last && produced >= size)
        piece.storedAsRead = true;
}

void compressPiece(Piece& piece, const WriteSettings& settings, z_stream& stream, libdeflate_compressor*& whole,
                   WinZipAesEncryptor* encryptor)
{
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
        deflatePiece(piece, stream, whole);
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
    z_stream stream{};
    const bool ready = deflateInit2(&stream, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    libdeflate_compressor* whole = nullptr; // made at the first entry of one piece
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
        if (ready)
            compressPiece(*piece, m_settings, stream, whole, encryptor.get());
        else
            piece->error = QStringLiteral("Kompresja (deflate) jest niedostępna.");
        {
            std::lock_guard lock(m_mutex);
            piece->done = true;
        }
        m_orderChanged.notify_all();
    }
    if (ready)
        deflateEnd(&stream);
    libdeflate_free_compressor(whole);
}

bool ArchiveWrite::writeEntryStart(ArchiveFile& file, const Piece& piece, bool wholeEntry, CentralRecord& record)
{
    const SourceFile& entry = m_entries[piece.entry];
    record.name = entry.name.toUtf8();
    record.offset = file.offset();
    record.mode = piece.mode;
    record.method = piece.storedAsRead ? 0 : 8;
    record.zip64Local = !wholeEntry && piece.fileSize >= zip64EntrySize;
    dosDateTime(piece.modified, record.date, record.time);
    record.flags = (m_settings.encrypt ? 0x0001 : 0) | (wholeEntry ? 0 : 0x0008);
    if (record.name != entry.name.toLatin1())
        record.flags |= 0x0800; // the name is UTF-8
    if (wholeEntry) {
        record.size = piece.input.size();
        record.compressedSize = (piece.storedAsRead ? piece.input.size() : piece.output.size()) +
                                (m_settings.encrypt ? saltSize + verifierSize + macSize : 0);
        record.crc = m_settings.encrypt ? 0 : piece.crc; // AE-2 leaves the check to the HMAC
    }

    return file.putLocalHeader(record, m_settings.encrypt, piece.salt, piece.keys + 2 * keySize);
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
            m_orderChanged.wait(lock, [this] {
                return (!m_order.empty() && m_order.front()->done) || (m_order.empty() && m_readingDone) || m_failed;
            });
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

        if (piece->first) {
            if (!writeEntryStart(file, *piece, piece->last, record))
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
