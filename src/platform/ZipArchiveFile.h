#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <ctime>
#include <sys/types.h>
#include <vector>

class ByteSink;

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace ZipWriting {

constexpr quint64 max32 = 0xFFFFFFFFull;

QString systemError(int error);
// A full disk or a folder without permission is named before the system's own text.
QString cannotWrite(const QString& path, int error);

// The MS-DOS date and time of the ZIP headers, in local time as unpackers show them.
void dosDateTime(time_t when, unsigned& date, unsigned& time);

// What the central directory says of one written entry.
struct CentralRecord
{
    QByteArray name;
    unsigned flags = 0;
    unsigned method = 0;
    unsigned date = 0;
    unsigned time = 0;
    unsigned long crc = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint64 offset = 0;
    mode_t mode = 0;
    bool zip64Local = false;
};

// The archive file: everything written passes through the SHA-1, so the package record
// needs no second read. Small writes gather in a buffer; large ones go straight out.
class ArchiveFile
{
public:
    ArchiveFile(int fd, ByteSink* copy);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    quint64 offset() const { return m_offset; }
    const QString& error() const { return m_error; }
    int errorNumber() const { return m_errorNumber; }

    bool put(const void* data, size_t size);
    bool put(const std::vector<unsigned char>& bytes) { return put(bytes.data(), bytes.size()); }

    // The local header of the record's entry; encrypted, it carries the entry's salt and
    // password verification value.
    bool putLocalHeader(const CentralRecord& record, bool encrypt, const unsigned char* salt,
                        const unsigned char* verifier);
    // What follows an entry's data: its HMAC when encrypted (mac not null), then the data
    // descriptor when the header could not give the sizes.
    bool putEntryEnd(const CentralRecord& record, const unsigned char* mac, bool descriptor);
    bool putCentralDirectory(const std::vector<CentralRecord>& records, bool encrypt);

    bool flush();
    QString sha1Hex();

private:
    static constexpr size_t bufferSize = 256 * 1024;

    bool hashAndWrite(const unsigned char* data, size_t size);

    int m_fd;
    ByteSink* m_copy;
    EVP_MD_CTX* m_sha1;
    std::vector<unsigned char> m_buffer;
    quint64 m_offset = 0;
    QString m_error;
    int m_errorNumber = 0;
    std::vector<unsigned char> m_header; // of the entry being written, kept for the next
    std::vector<unsigned char> m_tail;
};

} // namespace ZipWriting
