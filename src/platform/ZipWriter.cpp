#include "platform/ZipWriter.h"

#include "platform/ErrorCauses.h"
#include "platform/ByteSink.h"
#include "platform/FileNames.h"
#include "platform/FolderWalk.h"
#include "platform/KitTask.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <libdeflate.h>
#include <malloc.h>
#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// How the write runs: a reader thread reads the files in entry order, in pieces of 512 KiB,
// and hands them to a pool that deflates them in parallel; a large file's pieces are each
// primed with the 32 KiB before them and end on a sync flush, so joined they make one
// deflate stream. The task's own thread takes the pieces back in order, encrypts them
// (AES-256 in WinZip's counter mode, HMAC-SHA1 over the ciphertext; an entry of one piece
// comes encrypted from the pool, with its keys, which the pool derives for every entry),
// hashes and writes them. A fixed set of piece buffers circulates between the three, which keeps memory
// flat however large the files are.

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
constexpr quint64 max32 = 0xFFFFFFFFull;

constexpr size_t saltSize = 16;    // AES-256
constexpr size_t keySize = 32;     // AES-256 key, and as long a key for the HMAC
constexpr size_t verifierSize = 2; // password verification value
constexpr size_t macSize = 10;     // the HMAC-SHA1 kept, truncated
constexpr int pbkdf2Rounds = 1000;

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

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A full disk or a folder without permission is named before the system's own text.
QString cannotWrite(const QString& path, int error)
{
    return ErrorCauses::explain(ErrorCauses::fromErrno(error),
                                QStringLiteral("Nie można zapisać archiwum \"%1\": %2").arg(path, systemError(error)));
}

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

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, quint64 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put64(std::vector<unsigned char>& out, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putBytes(std::vector<unsigned char>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The MS-DOS date and time of the ZIP headers, in local time as unpackers show them.
void dosDateTime(time_t when, unsigned& date, unsigned& time)
{
    tm local{};
    if (!localtime_r(&when, &local) || local.tm_year < 80) {
        date = (1 << 5) | 1; // 1980-01-01
        time = 0;
        return;
    }
    date =
        static_cast<unsigned>(((std::min(local.tm_year, 207) - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// WinZip AES: AES-256 in counter mode with a little-endian counter that starts at 1 (which
// OpenSSL's CTR, counting big-endian, does not do), so the key stream is ECB over a block
// of counters, many blocks per call; and HMAC-SHA1 over the ciphertext.
class WinZipAesEncryptor
{
public:
    // The algorithms are looked up once: a lookup per entry costs more than a small entry's
    // encryption.
    WinZipAesEncryptor() : m_cipher(EVP_CIPHER_CTX_new())
    {
        m_macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (m_macAlgorithm)
            m_mac = EVP_MAC_CTX_new(m_macAlgorithm);
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        m_ready = m_cipher && m_mac && EVP_MAC_CTX_set_params(m_mac, params) == 1 &&
                  EVP_EncryptInit_ex(m_cipher, EVP_aes_256_ecb(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(m_cipher, 0) == 1;
    }
    ~WinZipAesEncryptor()
    {
        EVP_MAC_CTX_free(m_mac);
        EVP_MAC_free(m_macAlgorithm);
        EVP_CIPHER_CTX_free(m_cipher);
    }
    WinZipAesEncryptor(const WinZipAesEncryptor&) = delete;
    WinZipAesEncryptor& operator=(const WinZipAesEncryptor&) = delete;

    // keys: the AES key, then the HMAC key, as PBKDF2 derived them.
    bool start(const unsigned char* keys)
    {
        if (!m_ready || EVP_EncryptInit_ex(m_cipher, nullptr, nullptr, keys, nullptr) != 1 ||
            EVP_MAC_init(m_mac, keys + keySize, keySize, nullptr) != 1)
            return false;
        m_counter = 0;
        m_streamUsed = m_streamSize = 0;
        return true;
    }

    bool encrypt(unsigned char* data, size_t size)
    {
        unsigned char* const begin = data;
        const size_t total = size;
        while (size > 0) {
            if (m_streamUsed == m_streamSize && !refill(size))
                return false;
            const size_t n = std::min(size, m_streamSize - m_streamUsed);
            const unsigned char* stream = m_stream + m_streamUsed;
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                quint64 a, b;
                std::memcpy(&a, data + i, 8);
                std::memcpy(&b, stream + i, 8);
                a ^= b;
                std::memcpy(data + i, &a, 8);
            }
            for (; i < n; ++i)
                data[i] ^= stream[i];
            m_streamUsed += n;
            data += n;
            size -= n;
        }
        return EVP_MAC_update(m_mac, begin, total) == 1;
    }

    bool finish(unsigned char* mac)
    {
        unsigned char full[EVP_MAX_MD_SIZE];
        size_t length = 0;
        if (EVP_MAC_final(m_mac, full, &length, sizeof full) != 1 || length < macSize)
            return false;
        std::memcpy(mac, full, macSize);
        return true;
    }

private:
    // Makes key stream for the next bytes, as much as wanted up to the buffer's size.
    bool refill(size_t wanted)
    {
        const size_t blocks = std::min((wanted + 15) / 16, sizeof m_counters / 16);
        std::memset(m_counters, 0, blocks * 16);
        for (size_t b = 0; b < blocks; ++b) {
            const quint64 counter = ++m_counter;
            for (int i = 0; i < 8; ++i)
                m_counters[b * 16 + i] = static_cast<unsigned char>(counter >> (8 * i));
        }
        int length = 0;
        if (EVP_EncryptUpdate(m_cipher, m_stream, &length, m_counters, static_cast<int>(blocks * 16)) != 1 ||
            length != static_cast<int>(blocks * 16))
            return false;
        m_streamSize = blocks * 16;
        m_streamUsed = 0;
        return true;
    }

    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC* m_macAlgorithm = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    bool m_ready = false;
    quint64 m_counter = 0;
    unsigned char m_counters[65536];
    unsigned char m_stream[65536];
    size_t m_streamSize = 0;
    size_t m_streamUsed = 0;
};

// The archive file: everything written passes through the SHA-1, so the package record
// needs no second read. Small writes gather in a buffer; large ones go straight out.
class ArchiveFile
{
public:
    ArchiveFile(int fd, ByteSink* copy) : m_fd(fd), m_copy(copy), m_sha1(EVP_MD_CTX_new())
    {
        m_buffer.reserve(bufferSize);
        if (!m_sha1 || EVP_DigestInit_ex(m_sha1, EVP_sha1(), nullptr) != 1)
            m_error = QStringLiteral("Skrót SHA-1 jest niedostępny.");
    }
    ~ArchiveFile() { EVP_MD_CTX_free(m_sha1); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    quint64 offset() const { return m_offset; }
    const QString& error() const { return m_error; }
    int errorNumber() const { return m_errorNumber; }

    bool put(const void* data, size_t size)
    {
        if (!m_error.isEmpty())
            return false;
        const bool direct = size >= bufferSize / 2;
        if ((direct || m_buffer.size() + size > bufferSize) && !flush())
            return false;
        if (direct) {
            if (!hashAndWrite(static_cast<const unsigned char*>(data), size))
                return false;
        } else {
            const auto* bytes = static_cast<const unsigned char*>(data);
            m_buffer.insert(m_buffer.end(), bytes, bytes + size);
        }
        m_offset += size;
        return true;
    }
    bool put(const std::vector<unsigned char>& bytes) { return put(bytes.data(), bytes.size()); }

    bool flush()
    {
        if (!m_error.isEmpty())
            return false;
        const bool ok = hashAndWrite(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return ok;
    }

    QString sha1Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (EVP_DigestFinal_ex(m_sha1, digest, &length) != 1)
            return QString();
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex().toUpper());
    }

private:
    static constexpr size_t bufferSize = 256 * 1024;

    bool hashAndWrite(const unsigned char* data, size_t size)
    {
        const unsigned char* const start = data;
        const size_t total = size;
        if (EVP_DigestUpdate(m_sha1, data, size) != 1) {
            m_error = QStringLiteral("Obliczenie skrótu SHA-1 nie powiodło się.");
            return false;
        }
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                m_errorNumber = errno;
                m_error = systemError(m_errorNumber);
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        if (m_copy && !m_copy->write(reinterpret_cast<const char*>(start), static_cast<qint64>(total))) {
            m_error = m_copy->errorText();
            return false;
        }
        return true;
    }

    int m_fd;
    ByteSink* m_copy;
    EVP_MD_CTX* m_sha1;
    std::vector<unsigned char> m_buffer;
    quint64 m_offset = 0;
    QString m_error;
    int m_errorNumber = 0;
};

// A file to be packed, and its entry.
struct SourceFile
{
    QString path;
    QString name;
    ZipWriter::Compression compression = ZipWriter::Compression::Deflate;
    quint64 size = 0; // when added, for the percentage
};

} // namespace

struct ZipWriter::PendingEntry : SourceFile
{
};

struct ZipWriter::Archive
{
    std::vector<SourceFile> entries;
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

// What the central directory says of one written entry.
struct CentralRecord
{
    QByteArray name;
    unsigned flags = 0;
    unsigned method = 0;
    unsigned date = 0;
    unsigned time = 0;
    uLong crc = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint64 offset = 0;
    mode_t mode = 0;
    bool zip64Local = false;
};

struct WriteSettings
{
    QString path; // the archive's final path
    bool encrypt = false;
    QByteArray password; // UTF-8, as WinZip AES takes it
    std::shared_ptr<ByteSink> copy;
};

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
    void readAll();
    bool readEntry(size_t index);
    Piece* takeFreePiece();
    void submit(Piece* piece, bool toPool);
    void compressAll();
    void deflatePiece(Piece& piece, z_stream& stream, libdeflate_compressor*& whole);
    void compress(Piece& piece, z_stream& stream, libdeflate_compressor*& whole, WinZipAesEncryptor* encryptor);
    bool writeAll(ArchiveFile& file);
    bool writeEntryStart(ArchiveFile& file, const Piece& piece, bool wholeEntry, CentralRecord& record);
    bool writeCentralDirectory(ArchiveFile& file, const std::vector<CentralRecord>& records);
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
    std::vector<unsigned char> m_header; // of the entry being written, kept for the next
    std::vector<unsigned char> m_tail;
};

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
            compress(*piece, stream, whole, encryptor.get());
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

void ArchiveWrite::compress(Piece& piece, z_stream& stream, libdeflate_compressor*& whole,
                            WinZipAesEncryptor* encryptor)
{
    const size_t size = piece.input.size();
    // AE-2 entries carry no CRC: the HMAC checks them.
    piece.crc = m_settings.encrypt ? 0 : crc32_z(0, piece.input.data(), size);
    piece.encrypted = false;
    if (piece.first && m_settings.encrypt) {
        // Each entry has a salt and keys of its own; deriving them is most of a small
        // entry's cost, so it is done here, on every core, rather than by the writer.
        if (RAND_bytes(piece.salt, saltSize) != 1) {
            piece.error = QStringLiteral("Nie można wyprowadzić klucza szyfrowania.");
            return;
        }
        pbkdf2_hmac_sha1(m_settings.password.size(), reinterpret_cast<const uint8_t*>(m_settings.password.constData()),
                         pbkdf2Rounds, saltSize, piece.salt, sizeof piece.keys, piece.keys);
    }
    piece.storedAsRead = piece.store;
    if (!piece.store)
        deflatePiece(piece, stream, whole);
    // An entry of one piece is encrypted here as well; the writer's order matters only
    // for an entry of several pieces, whose HMAC runs over all of them.
    if (piece.error.isEmpty() && piece.first && piece.last && m_settings.encrypt) {
        Bytes& data = piece.storedAsRead ? piece.input : piece.output;
        if (!encryptor || !encryptor->start(piece.keys) || !encryptor->encrypt(data.data(), data.size()) ||
            !encryptor->finish(piece.mac))
            piece.error = QStringLiteral("Szyfrowanie nie powiodło się.");
        else
            piece.encrypted = true;
    }
}

void ArchiveWrite::deflatePiece(Piece& piece, z_stream& stream, libdeflate_compressor*& whole)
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

    std::vector<unsigned char>& header = m_header;
    header.clear();
    put32(header, 0x04034b50);
    put16(header, m_settings.encrypt ? 51 : record.zip64Local ? 45 : 20);
    put16(header, record.flags);
    put16(header, m_settings.encrypt ? 99 : record.method);
    put16(header, record.time);
    put16(header, record.date);
    put32(header, record.crc);
    put32(header, record.zip64Local ? max32 : record.compressedSize);
    put32(header, record.zip64Local ? max32 : record.size);
    put16(header, static_cast<unsigned>(record.name.size()));
    put16(header, (record.zip64Local ? 20 : 0) + (m_settings.encrypt ? 11 : 0));
    putBytes(header, record.name.constData(), record.name.size());
    if (record.zip64Local) {
        put16(header, 0x0001);
        put16(header, 16);
        put64(header, 0); // the sizes follow in the data descriptor
        put64(header, 0);
    }
    if (m_settings.encrypt) {
        put16(header, 0x9901);
        put16(header, 7);
        put16(header, 2); // AE-2
        putBytes(header, "AE", 2);
        header.push_back(3); // AES-256
        put16(header, record.method);
        putBytes(header, piece.salt, saltSize);
        putBytes(header, piece.keys + 2 * keySize, verifierSize);
    }
    return file.put(header);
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
            std::vector<unsigned char>& tail = m_tail;
            tail.clear();
            if (m_settings.encrypt) {
                unsigned char mac[macSize];
                if (piece->encrypted) {
                    std::memcpy(mac, piece->mac, macSize);
                } else if (!encryptor.finish(mac)) {
                    m_error =
                        QStringLiteral("Nie można zapisać archiwum \"%1\": obliczenie HMAC-SHA1 nie powiodło się.")
                            .arg(m_settings.path);
                    return false;
                }
                putBytes(tail, mac, macSize);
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
                put32(tail, 0x08074b50);
                put32(tail, record.crc);
                if (record.zip64Local) {
                    put64(tail, record.compressedSize);
                    put64(tail, record.size);
                } else {
                    put32(tail, record.compressedSize);
                    put32(tail, record.size);
                }
            }
            if (!file.put(tail))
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
    return writeCentralDirectory(file, records);
}

bool ArchiveWrite::writeCentralDirectory(ArchiveFile& file, const std::vector<CentralRecord>& records)
{
    const quint64 start = file.offset();
    std::vector<unsigned char> out;
    for (const CentralRecord& record : records) {
        out.clear();
        const bool bigSize = record.zip64Local || record.size >= max32;
        const bool bigCompressed = record.zip64Local || record.compressedSize >= max32;
        const bool bigOffset = record.offset >= max32;
        const unsigned zip64Length = (bigSize ? 8 : 0) + (bigCompressed ? 8 : 0) + (bigOffset ? 8 : 0);
        const bool zip64 = zip64Length > 0;
        put32(out, 0x02014b50);
        put16(out, (3 << 8) | 63); // made on Unix, by the 6.3 format
        put16(out, m_settings.encrypt ? 51 : zip64 ? 45 : 20);
        put16(out, record.flags);
        put16(out, m_settings.encrypt ? 99 : record.method);
        put16(out, record.time);
        put16(out, record.date);
        put32(out, record.crc);
        put32(out, bigCompressed ? max32 : record.compressedSize);
        put32(out, bigSize ? max32 : record.size);
        put16(out, static_cast<unsigned>(record.name.size()));
        put16(out, (zip64 ? 4 + zip64Length : 0) + (m_settings.encrypt ? 11 : 0));
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, quint64(record.mode & 0xFFFF) << 16);
        put32(out, bigOffset ? max32 : record.offset);
        putBytes(out, record.name.constData(), record.name.size());
        if (zip64) {
            put16(out, 0x0001);
            put16(out, zip64Length);
            if (bigSize)
                put64(out, record.size);
            if (bigCompressed)
                put64(out, record.compressedSize);
            if (bigOffset)
                put64(out, record.offset);
        }
        if (m_settings.encrypt) {
            put16(out, 0x9901);
            put16(out, 7);
            put16(out, 2);
            putBytes(out, "AE", 2);
            out.push_back(3);
            put16(out, record.method);
        }
        if (!file.put(out))
            return false;
    }

    const quint64 end = file.offset();
    const quint64 count = records.size();
    const quint64 size = end - start;
    out.clear();
    if (count >= 0xFFFF || start >= max32 || size >= max32) {
        put32(out, 0x06064b50); // ZIP64 end of central directory
        put64(out, 44);
        put16(out, (3 << 8) | 63);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, size);
        put64(out, start);
        put32(out, 0x07064b50); // its locator
        put32(out, 0);
        put64(out, end);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::min<quint64>(count, 0xFFFF));
    put16(out, std::min<quint64>(count, 0xFFFF));
    put32(out, std::min(size, max32));
    put32(out, std::min(start, max32));
    put16(out, 0);
    return file.put(out);
}

// A new file of a free name beside path, with the permissions a new file gets.
int createTemporary(const QString& path, QByteArray& temporary)
{
    std::random_device random;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = QFile::encodeName(path) + '.';
        for (int i = 0; i < 6; ++i)
            temporary += letters[random() % (sizeof letters - 1)];
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

bool ZipWriter::appendFolderTree(const QString& folder)
{
    m_lastError.clear();
    if (!m_archive)
        return fail(QStringLiteral("Nie rozpoczęto tworzenia archiwum."));
    const QFileInfo info(folder);
    if (!info.exists())
        return fail(QStringLiteral("Folder \"%1\" nie istnieje.").arg(folder));
    if (!info.isDir())
        return fail(QStringLiteral("\"%1\" nie jest folderem.").arg(folder));

    std::vector<std::pair<QString, QString>> files;
    FolderWalk walk;
    walk.onFile = [&files](const QByteArray& path, const QByteArray&, const QString& relativeName) {
        files.emplace_back(FileNames::fromLocal(path), relativeName);
    };
    if (!walk.walk(QFile::encodeName(info.absoluteFilePath()), FolderWalk::Links::FollowAll))
        return fail(QStringLiteral("Nie można odczytać \"%1\": %2")
                        .arg(QFile::decodeName(walk.failedPath()), systemError(walk.failedError())));

    std::vector<PendingEntry> entries(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        entries[i].path = files[i].first;
        entries[i].name = entryNameFor(files[i].second);
    }
    return addEntries(entries);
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
    WriteSettings settings{m_path, encrypt, encrypt ? m_password.toUtf8() : QByteArray(), std::move(m_copy)};
    auto write = std::make_shared<ArchiveWrite>(std::move(m_archive->entries), m_archive->totalSize, settings);
    m_archive.reset();
    m_path.clear();
    m_entryCount = 0;
    m_written = std::make_shared<Written>();
    std::shared_ptr<Written> written = m_written;
    const QString path = settings.path;

    return std::make_unique<KitTask>([write, written, path](KitTask& task) {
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
