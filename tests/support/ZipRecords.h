#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads a ZIP archive's records by their bytes, apart from the writer and from any archive
// library: the central directory from its end records, then every local header in the
// order the entries lie, each compared field by field with its central record, and the
// data descriptor after the data of an entry whose sizes follow it. Readers differ in what
// they forgive (7z takes the central directory's word, libarchive's streaming and
// seeking readers check the local headers), so the tests hold the archive to the format
// itself rather than to one reader's tolerance.
namespace ZipRecords {

struct Entry
{
    QByteArray name;
    unsigned versionNeeded = 0;
    unsigned flags = 0;
    unsigned method = 0;
    unsigned time = 0;
    unsigned date = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0; // with the salt, verifier and HMAC of an encrypted entry
    quint64 size = 0;
    quint64 localOffset = 0;
    bool zip64Local = false; // the local header carries a ZIP64 field
    QByteArray aesField;     // the body of the WinZip AES field; empty when there is none
    bool descriptor = false; // a data descriptor follows the data
    quint64 dataOffset = 0;  // where the entry's data starts
};

struct Reading
{
    QList<Entry> entries; // in the central directory's order
    // What does not agree, one line each: "entry: field: local ..., central ...". Empty
    // for a sound archive.
    QStringList faults;
};

Reading read(const QString& archive);

} // namespace ZipRecords
