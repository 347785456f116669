/*
 * Writes a ZIP archive to a file descriptor. Records are built in byte vectors with little-endian
 * helpers and passed to put, which buffers small writes and sends large ones straight out after
 * flushing. Every byte goes through hashAndWrite, which feeds SHA-1, writes to the descriptor and
 * copies to the optional ByteSink. Each entry is a local header, its data, then putEntryEnd;
 * putCentralDirectory comes last, with all records. The first error is kept and makes every later
 * put fail, and flush must come before sha1Hex so that buffered bytes are hashed.
 */
#include "platform/ZipArchiveFile.h"

#include "platform/ByteSink.h"
#include "platform/ErrorCauses.h"
#include "platform/ZipAesEncryptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/evp.h>
#include <unistd.h>

namespace ZipWriting {

namespace {

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// The value is quint64 so that max32 and 64-bit sizes can be passed; only the low four bytes are
// written.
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

} // namespace

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotWrite(const QString& path, int error)
{
    return ErrorCauses::explain(ErrorCauses::fromErrno(error),
                                QStringLiteral("Nie można zapisać archiwum \"%1\": %2").arg(path, systemError(error)));
}

void dosDateTime(time_t when, unsigned& date, unsigned& time)
{
    tm local{};
    // tm_year counts from 1900, and DOS dates cannot go before 1980. A failed conversion or an
    // earlier time gives 1980-01-01 00:00: month 1 in bits 5–8, day 1, year 0.
    if (!localtime_r(&when, &local) || local.tm_year < 80) {
        date = (1 << 5) | 1; // 1980-01-01
        time = 0;
        return;
    }
    // The year takes 7 bits counted from 1980, so it is capped at 207 (2107). For example,
    // 2024-03-05 gives (44 << 9) | (3 << 5) | 5.
    date =
        static_cast<unsigned>(((std::min(local.tm_year, 207) - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are halved, because the field holds them at two-second steps.
    time = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

ArchiveFile::ArchiveFile(int fd, ByteSink* copy) : m_fd(fd), m_copy(copy), m_sha1(EVP_MD_CTX_new())
{
    m_buffer.reserve(bufferSize);
    // Without SHA-1, m_error is set from the start, so every put fails.
    if (!m_sha1 || EVP_DigestInit_ex(m_sha1, EVP_sha1(), nullptr) != 1)
        m_error = QStringLiteral("Skrót SHA-1 jest niedostępny.");
}

ArchiveFile::~ArchiveFile()
{
    EVP_MD_CTX_free(m_sha1);
}

bool ArchiveFile::put(const void* data, size_t size)
{
    if (!m_error.isEmpty())
        return false;
    // A write of half the buffer or more goes straight out. The buffer is flushed first so the
    // bytes stay in order.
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
    // m_offset counts every accepted byte, buffered or not, so offset() is the archive position of
    // the next byte.
    m_offset += size;
    return true;
}

bool ArchiveFile::putLocalHeader(const CentralRecord& record, bool encrypt, const unsigned char* salt,
                                 const unsigned char* verifier)
{
    std::vector<unsigned char>& header = m_header;
    header.clear();
    put32(header, 0x04034b50);
    // As the central record says it: an entry that starts past 4 GiB is found by its ZIP64 offset.
    put16(header, encrypt ? 51 : record.zip64Local || record.offset >= max32 ? 45 : 20);
    put16(header, record.flags);
    // Method 99 marks AES; the real compression method goes into the AES extra field.
    put16(header, encrypt ? 99 : record.method);
    put16(header, record.time);
    put16(header, record.date);
    put32(header, record.crc);
    // With ZIP64, the 32-bit fields hold 0xFFFFFFFF and readers look at the ZIP64 extra field
    // instead.
    put32(header, record.zip64Local ? max32 : record.compressedSize);
    put32(header, record.zip64Local ? max32 : record.size);
    put16(header, static_cast<unsigned>(record.name.size()));
    // The extra field's length is 20 for ZIP64 (4-byte header, two 8-byte sizes) plus 11 for AES
    // (4-byte header, 7 bytes of data).
    put16(header, (record.zip64Local ? 20 : 0) + (encrypt ? 11 : 0));
    putBytes(header, record.name.constData(), record.name.size());
    if (record.zip64Local) {
        put16(header, 0x0001);
        put16(header, 16);
        put64(header, 0); // the sizes follow in the data descriptor
        put64(header, 0);
    }
    if (encrypt) {
        // AES extra field: ID 0x9901 and 7 data bytes, namely the version (2), the vendor "AE",
        // the strength (3) and the real method. The salt and verifier come after it, opening the
        // entry's data.
        put16(header, 0x9901);
        put16(header, 7);
        put16(header, 2); // AE-2
        putBytes(header, "AE", 2);
        header.push_back(3); // AES-256
        put16(header, record.method);
        putBytes(header, salt, saltSize);
        putBytes(header, verifier, verifierSize);
    }
    return put(header);
}

bool ArchiveFile::putEntryEnd(const CentralRecord& record, const unsigned char* mac, bool descriptor)
{
    std::vector<unsigned char>& tail = m_tail;
    tail.clear();
    // The MAC follows the ciphertext, before any data descriptor.
    if (mac)
        putBytes(tail, mac, macSize);
    if (descriptor) {
        put32(tail, 0x08074b50);
        put32(tail, record.crc);
        // The descriptor's sizes are 64-bit exactly when the local header announced ZIP64.
        if (record.zip64Local) {
            put64(tail, record.compressedSize);
            put64(tail, record.size);
        } else {
            put32(tail, record.compressedSize);
            put32(tail, record.size);
        }
    }
    return put(tail);
}

bool ArchiveFile::putCentralDirectory(const std::vector<CentralRecord>& records, bool encrypt)
{
    const quint64 start = offset();
    std::vector<unsigned char> out;
    for (const CentralRecord& record : records) {
        out.clear();
        // Each value goes into the ZIP64 field only when it does not fit in 32 bits or the entry
        // was written as ZIP64. The field's order is size, compressed size, offset.
        const bool bigSize = record.zip64Local || record.size >= max32;
        const bool bigCompressed = record.zip64Local || record.compressedSize >= max32;
        const bool bigOffset = record.offset >= max32;
        const unsigned zip64Length = (bigSize ? 8 : 0) + (bigCompressed ? 8 : 0) + (bigOffset ? 8 : 0);
        const bool zip64 = zip64Length > 0;
        put32(out, 0x02014b50);
        put16(out, (3 << 8) | 63); // made on Unix, by the 6.3 format
        put16(out, encrypt ? 51 : zip64 ? 45 : 20);
        put16(out, record.flags);
        put16(out, encrypt ? 99 : record.method);
        put16(out, record.time);
        put16(out, record.date);
        put32(out, record.crc);
        put32(out, bigCompressed ? max32 : record.compressedSize);
        put32(out, bigSize ? max32 : record.size);
        put16(out, static_cast<unsigned>(record.name.size()));
        // The ZIP64 field's length is its 4-byte header plus its 8-byte values.
        put16(out, (zip64 ? 4 + zip64Length : 0) + (encrypt ? 11 : 0));
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        // The Unix mode goes into the high 16 bits of the external attributes.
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
        if (encrypt) {
            put16(out, 0x9901);
            put16(out, 7);
            put16(out, 2);
            putBytes(out, "AE", 2);
            out.push_back(3);
            put16(out, record.method);
        }
        if (!put(out))
            return false;
    }

    const quint64 end = offset();
    const quint64 count = records.size();
    const quint64 size = end - start;
    out.clear();
    // The ZIP64 end record is needed when the count, the start or the size overflows the classic
    // fields. Because 0xFFFF is the marker value, a count of exactly 0xFFFF needs it too.
    if (count >= 0xFFFF || start >= max32 || size >= max32) {
        put32(out, 0x06064b50); // ZIP64 end of central directory
        // 44 is the size of the rest of this record, its 56 bytes less the first 12.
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
        // The locator points at end, where the ZIP64 end record begins, since it is written right
        // after the directory; the total disk count is 1.
        put64(out, end);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Capped values, 0xFFFF and 0xFFFFFFFF, tell readers to take the real numbers from the ZIP64
    // record.
    put16(out, std::min<quint64>(count, 0xFFFF));
    put16(out, std::min<quint64>(count, 0xFFFF));
    put32(out, std::min(size, max32));
    put32(out, std::min(start, max32));
    put16(out, 0);
    return put(out);
}

bool ArchiveFile::flush()
{
    if (!m_error.isEmpty())
        return false;
    const bool ok = hashAndWrite(m_buffer.data(), m_buffer.size());
    // The buffer is emptied even when the write failed; the error stops later puts anyway.
    m_buffer.clear();
    return ok;
}

QString ArchiveFile::sha1Hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // On failure an empty string is returned.
    if (EVP_DigestFinal_ex(m_sha1, digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex().toUpper());
}

bool ArchiveFile::hashAndWrite(const unsigned char* data, size_t size)
{
    const unsigned char* const start = data;
    const size_t total = size;
    // The hash is updated before the write, so it covers exactly the bytes meant for the file.
    if (EVP_DigestUpdate(m_sha1, data, size) != 1) {
        m_error = QStringLiteral("Obliczenie skrótu SHA-1 nie powiodło się.");
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            // An interrupted write is retried. Short writes loop until every byte is out.
            if (errno == EINTR)
                continue;
            // errno is kept so that errorNumber() can give it to cannotWrite for an explanation.
            m_errorNumber = errno;
            m_error = systemError(m_errorNumber);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    // The copy gets the same bytes, and only after all of them reached the file.
    if (m_copy && !m_copy->write(reinterpret_cast<const char*>(start), static_cast<qint64>(total))) {
        m_error = m_copy->errorText();
        return false;
    }
    return true;
}

} // namespace ZipWriting
