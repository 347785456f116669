/*
 * Maps the archive and walks it with Reader. readEnd finds the end record, and the ZIP64 end
 * record when a classic field is full. readCentralDirectory turns each central record into an
 * Entry, and readLocal then checks each local header, data extent and data descriptor against that
 * Entry in order. Every disagreement is appended to Reading::faults as a line of text: a fault
 * that leaves later offsets unknown stops the walk, while a mismatched value is only recorded.
 * Bytes reads without bounds checks, so each read follows a size or has() check on its range.
 */
#include "support/ZipRecords.h"

#include <QFile>
#include <QtEndian>

#include <optional>

namespace ZipRecords {

namespace {

// Record signatures from the ZIP format, compared as little-endian 32-bit values at each record's
// start.
constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 descriptorSignature = 0x08074b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
// The all-ones values that mark a classic 16- or 32-bit field as full, with the real value in a
// ZIP64 record or field.
constexpr quint64 max16 = 0xFFFF;
constexpr quint64 max32 = 0xFFFFFFFF;

// A view over the mapped archive whose reads do no bounds checks of their own, so callers test
// has() for the range first.
class Bytes
{
public:
    Bytes(const uchar* data, quint64 size) : m_data(data), m_size(size) {}
    quint64 size() const { return m_size; }
    // Written as a subtraction so that offset plus length cannot wrap into range; has(90, 20) on
    // 100 bytes is false because 20 > 10.
    bool has(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    unsigned u16(quint64 offset) const { return qFromLittleEndian<quint16>(m_data + offset); }
    quint32 u32(quint64 offset) const { return qFromLittleEndian<quint32>(m_data + offset); }
    quint64 u64(quint64 offset) const { return qFromLittleEndian<quint64>(m_data + offset); }
    QByteArray bytes(quint64 offset, quint64 length) const
    {
        // Copies the bytes into a new QByteArray, so the result stays valid after the file is
        // unmapped.
        return QByteArray(reinterpret_cast<const char*>(m_data + offset), qsizetype(length));
    }

private:
    const uchar* m_data;
    quint64 m_size;
};

// One extra field: its 16-bit tag and the body that follows the 4-byte tag and length.
struct Field
{
    unsigned tag = 0;
    QByteArray body;
};

// The extra fields of a header, which must fill its extra area exactly.
std::optional<QList<Field>> fieldsOf(const QByteArray& extra)
{
    QList<Field> fields;
    qsizetype at = 0;
    // Each field is a 2-byte tag, a 2-byte length and that many body bytes. A 22-byte area holding
    // one 16-byte field leaves 2 bytes, fewer than a header, so the result is nullopt; an empty
    // area gives an empty list.
    while (at < extra.size()) {
        if (extra.size() - at < 4)
            return std::nullopt;
        const unsigned tag = qFromLittleEndian<quint16>(extra.constData() + at);
        const qsizetype length = qFromLittleEndian<quint16>(extra.constData() + at + 2);
        if (extra.size() - at - 4 < length)
            return std::nullopt;
        fields.append(Field{tag, extra.mid(at + 4, length)});
        at += 4 + length;
    }
    return fields;
}

// Returns a pointer into fields to the first match, so the list must outlive it; null when no
// field has the tag.
const Field* findField(const QList<Field>& fields, unsigned tag)
{
    for (const Field& field : fields) {
        if (field.tag == tag)
            return &field;
    }
    return nullptr;
}

// Hexadecimal with a 0x prefix and no padding, so 255 gives "0xff".
QString hex(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Holds references to the bytes and to the Reading it fills, so both must outlive run(), which
// appends to the entries and faults.
class Reader
{
public:
    Reader(const Bytes& bytes, Reading& reading) : m_bytes(bytes), m_reading(reading) {}

    void run()
    {
        // Local headers are checked only after the central directory is parsed, since each Entry
        // supplies their expected values and offset.
        if (!readEnd() || !readCentralDirectory())
            return;
        // Entries are expected back to back from the file's first byte, in central order; at
        // carries the position where the previous entry ended.
        quint64 at = 0;
        for (Entry& entry : m_reading.entries) {
            if (!readLocal(entry, at))
                return;
        }
        // readLocal stops whenever data runs past the directory offset, so any difference here is
        // a gap of unaccounted bytes.
        if (at != m_directoryOffset)
            fault(QStringLiteral("%1 bytes between the last entry and the central directory")
                      .arg(qint64(m_directoryOffset) - qint64(at)));
    }

private:
    const Bytes& m_bytes;
    Reading& m_reading;
    // Taken from the end record, then replaced by the ZIP64 end record's values when that record
    // is used.
    quint64 m_directoryOffset = 0;
    quint64 m_directorySize = 0;
    quint64 m_count = 0;

    void fault(const QString& text) { m_reading.faults.append(text); }

    template <typename T> void compare(const Entry& entry, const char* field, T local, T central)
    {
        if (local != central)
            fault(QStringLiteral("%1: %2: local %3, central %4")
                      .arg(QString::fromUtf8(entry.name), QLatin1String(field), hex(local), hex(central)));
    }

    bool readEnd()
    {
        const quint64 size = m_bytes.size();
        // 22 bytes is the size of an end record with no comment.
        if (size < 22) {
            fault(QStringLiteral("no end of central directory"));
            return false;
        }
        // The end record is the last 22 bytes: the writer puts no comment.
        const quint64 end = size - 22;
        // Offset 20 holds the comment length, which must be zero for the record to end the file.
        if (m_bytes.u32(end) != endSignature || m_bytes.u16(end + 20) != 0) {
            fault(QStringLiteral("no end of central directory in the last 22 bytes"));
            return false;
        }
        // End record offsets: 8 entries on this disk, 10 total entries, 12 directory size, 16
        // directory offset.
        m_count = m_bytes.u16(end + 10);
        m_directorySize = m_bytes.u32(end + 12);
        m_directoryOffset = m_bytes.u32(end + 16);
        if (m_bytes.u16(end + 8) != m_count)
            fault(QStringLiteral("end record: entries on this disk differ from the total"));
        // Any classic field at its maximum, such as 65535 entries or an offset of 0xFFFFFFFF,
        // sends the reader to the ZIP64 end record.
        const bool zip64 = m_count == max16 || m_directorySize == max32 || m_directoryOffset == max32;
        if (!zip64)
            return true;
        // The locator is the 20 bytes just before the end record; end < 20 is tested before the
        // read, so a file too short for a locator never reads before its start.
        const quint64 locator = end - 20;
        if (end < 20 || m_bytes.u32(locator) != zip64LocatorSignature) {
            fault(QStringLiteral("the end record asks for ZIP64 but no locator precedes it"));
            return false;
        }
        // The locator holds the ZIP64 record's offset at 8. The record is 56 bytes and must end
        // where the locator begins, so in a 1000-byte file it lies at 902.
        const quint64 record = m_bytes.u64(locator + 8);
        if (!m_bytes.has(record, 56) || m_bytes.u32(record) != zip64EndSignature || record + 56 != locator) {
            fault(QStringLiteral("the ZIP64 end record is not where its locator says"));
            return false;
        }
        // ZIP64 end record offsets: 24 entries on this disk, 32 total, 40 directory size, 48
        // directory offset.
        m_count = m_bytes.u64(record + 32);
        m_directorySize = m_bytes.u64(record + 40);
        m_directoryOffset = m_bytes.u64(record + 48);
        if (m_bytes.u64(record + 24) != m_count)
            fault(QStringLiteral("ZIP64 end record: entries on this disk differ from the total"));
        return true;
    }

    bool readCentralDirectory()
    {
        quint64 at = m_directoryOffset;
        const quint64 end = m_directoryOffset + m_directorySize;
        // The declared range is checked against the file before end bounds each record.
        if (!m_bytes.has(m_directoryOffset, m_directorySize)) {
            fault(QStringLiteral("the central directory lies outside the file"));
            return false;
        }
        for (quint64 i = 0; i < m_count; ++i) {
            // A central record's fixed part is 46 bytes and must lie inside both the file and the
            // declared directory.
            if (!m_bytes.has(at, 46) || at + 46 > end || m_bytes.u32(at) != centralSignature) {
                fault(QStringLiteral("central record %1 missing at %2").arg(i).arg(at));
                return false;
            }
            Entry entry;
            // Fixed-part offsets: 6 version, 8 flags, 10 method, 12 time, 14 date, 16 CRC, 20
            // compressed size, 24 size, 28, 30 and 32 the name, extra and comment lengths, and 42
            // the local offset.
            entry.versionNeeded = m_bytes.u16(at + 6);
            entry.flags = m_bytes.u16(at + 8);
            entry.method = m_bytes.u16(at + 10);
            entry.time = m_bytes.u16(at + 12);
            entry.date = m_bytes.u16(at + 14);
            entry.crc = m_bytes.u32(at + 16);
            entry.compressedSize = m_bytes.u32(at + 20);
            entry.size = m_bytes.u32(at + 24);
            const quint64 nameLength = m_bytes.u16(at + 28);
            const quint64 extraLength = m_bytes.u16(at + 30);
            const quint64 commentLength = m_bytes.u16(at + 32);
            entry.localOffset = m_bytes.u32(at + 42);
            // Name, extra and comment follow the fixed part; a record at 1000 with lengths 8, 20
            // and 0 ends at 1074, where the next record must start.
            if (!m_bytes.has(at + 46, nameLength + extraLength + commentLength) ||
                at + 46 + nameLength + extraLength + commentLength > end) {
                fault(QStringLiteral("central record %1 runs past the directory").arg(i));
                return false;
            }
            entry.name = m_bytes.bytes(at + 46, nameLength);
            const auto fields = fieldsOf(m_bytes.bytes(at + 46 + nameLength, extraLength));
            if (!fields) {
                fault(QString::fromUtf8(entry.name) + QStringLiteral(": central extra fields do not fill their area"));
                return false;
            }
            // 0x0001 is the ZIP64 extended information field.
            if (const Field* zip64 = findField(*fields, 0x0001)) {
                // Only the values whose classic field is full, in this order.
                qsizetype used = 0;
                // When size and localOffset are 0xFFFFFFFF but compressedSize is not, the body
                // must hold exactly 16 bytes: the size, then the local offset.
                for (quint64* value : {&entry.size, &entry.compressedSize, &entry.localOffset}) {
                    if (*value != max32)
                        continue;
                    if (zip64->body.size() < used + 8) {
                        fault(QString::fromUtf8(entry.name) + QStringLiteral(": central ZIP64 field too short"));
                        return false;
                    }
                    *value = qFromLittleEndian<quint64>(zip64->body.constData() + used);
                    used += 8;
                }
                // Leftover bytes are recorded as a fault, but parsing goes on.
                if (used != zip64->body.size())
                    fault(QString::fromUtf8(entry.name) +
                          QStringLiteral(": central ZIP64 field holds values whose classic field is not full"));
            }
            // The AES body is kept so readLocal can require the same body in the local header.
            if (const Field* aes = findField(*fields, 0x9901))
                entry.aesField = aes->body;
            m_reading.entries.append(entry);
            at += 46 + nameLength + extraLength + commentLength;
        }
        // Bytes left between the last record and the declared end are a fault that does not stop
        // the walk.
        if (at != end)
            fault(QStringLiteral("the central directory holds %1 bytes after its last record").arg(end - at));
        return true;
    }

    bool readLocal(Entry& entry, quint64& at)
    {
        const QString name = QString::fromUtf8(entry.name);
        // After a misplaced header is recorded, checking resumes at the central offset so the
        // entry's other fields can still be compared.
        if (entry.localOffset != at) {
            fault(QStringLiteral("%1: its local header is at %2, the previous entry ended at %3")
                      .arg(name)
                      .arg(entry.localOffset)
                      .arg(at));
            at = entry.localOffset;
        }
        // 30 bytes is the local header's fixed part.
        if (!m_bytes.has(at, 30) || m_bytes.u32(at) != localSignature) {
            fault(name + QStringLiteral(": no local header"));
            return false;
        }
        // Local offsets: 4 version, 6 flags, 8 method, 10 time, 12 date, 14 CRC, 18 compressed
        // size, 22 size, 26 name length, 28 extra length.
        compare(entry, "version needed", m_bytes.u16(at + 4), entry.versionNeeded);
        compare(entry, "flags", m_bytes.u16(at + 6), entry.flags);
        compare(entry, "method", m_bytes.u16(at + 8), entry.method);
        compare(entry, "time", m_bytes.u16(at + 10), entry.time);
        compare(entry, "date", m_bytes.u16(at + 12), entry.date);
        const quint32 crc = m_bytes.u32(at + 14);
        quint64 compressedSize = m_bytes.u32(at + 18);
        quint64 size = m_bytes.u32(at + 22);
        const quint64 nameLength = m_bytes.u16(at + 26);
        const quint64 extraLength = m_bytes.u16(at + 28);
        if (!m_bytes.has(at + 30, nameLength + extraLength)) {
            fault(name + QStringLiteral(": local header runs past the file"));
            return false;
        }
        if (m_bytes.bytes(at + 30, nameLength) != entry.name)
            fault(name +
                  QStringLiteral(": local name \"%1\"").arg(QString::fromUtf8(m_bytes.bytes(at + 30, nameLength))));
        const auto fields = fieldsOf(m_bytes.bytes(at + 30 + nameLength, extraLength));
        if (!fields) {
            fault(name + QStringLiteral(": local extra fields do not fill their area"));
            return false;
        }
        const Field* aes = findField(*fields, 0x9901);
        // A missing local AES field compares as empty, so it matches a central entry that has
        // none.
        if ((aes ? aes->body : QByteArray()) != entry.aesField)
            fault(name + QStringLiteral(": local AES field %1, central %2")
                             .arg(QString::fromLatin1(aes ? aes->body.toHex() : "none"),
                                  QString::fromLatin1(entry.aesField.toHex())));
        // Only ZIP64 and AES fields are expected locally, and any other tag is a fault.
        for (const Field& field : *fields) {
            if (field.tag != 0x0001 && field.tag != 0x9901)
                fault(name + QStringLiteral(": local extra field %1").arg(hex(field.tag)));
        }
        if (const Field* zip64 = findField(*fields, 0x0001)) {
            // A local ZIP64 field holds both sizes, and only when both classic fields are full.
            entry.zip64Local = true;
            if (zip64->body.size() != 16 || size != max32 || compressedSize != max32) {
                fault(name + QStringLiteral(": local ZIP64 field of %1 bytes with sizes %2 and %3")
                                 .arg(zip64->body.size())
                                 .arg(hex(compressedSize), hex(size)));
            } else {
                // The local body order is the uncompressed size, then the compressed size.
                size = qFromLittleEndian<quint64>(zip64->body.constData());
                compressedSize = qFromLittleEndian<quint64>(zip64->body.constData() + 8);
            }
        }
        // Flag bit 3 decides which of the two checks below applies.
        entry.descriptor = entry.flags & 0x0008;
        if (entry.descriptor) {
            // The sizes and CRC follow the data; the header's fields are zero.
            for (const auto& [field, value] : {std::pair{"CRC", quint64(crc)},
                                               std::pair{"compressed size", compressedSize}, std::pair{"size", size}}) {
                if (value != 0)
                    fault(QStringLiteral("%1: %2: local %3 where a data descriptor follows, not 0")
                              .arg(name, QLatin1String(field), hex(value)));
            }
        } else {
            // Without a descriptor, the header must carry the central values, including values
            // taken from ZIP64 fields.
            compare(entry, "CRC", crc, entry.crc);
            compare(entry, "compressed size", compressedSize, entry.compressedSize);
            compare(entry, "size", size, entry.size);
        }

        // The data starts after the 30-byte header, the name and the extra area.
        entry.dataOffset = at + 30 + nameLength + extraLength;
        // The central compressed size gives the data length, since a descriptor entry's local
        // sizes are zero; at is handed back for the next entry.
        at = entry.dataOffset + entry.compressedSize;
        if (at > m_directoryOffset) {
            fault(name + QStringLiteral(": its data runs into the central directory"));
            return false;
        }
        if (!entry.descriptor)
            return true;
        // A descriptor holds a signature, a CRC and two sizes: 4+4+4+4 = 16 bytes, or 4+4+8+8 = 24
        // when the local header carries a ZIP64 field.
        const quint64 length = entry.zip64Local ? 24 : 16;
        // This reader requires the descriptor to start with its signature.
        if (!m_bytes.has(at, length) || m_bytes.u32(at) != descriptorSignature) {
            fault(name + QStringLiteral(": no data descriptor after the data"));
            return false;
        }
        const auto descriptorFault = [&](const char* field, quint64 value, quint64 central) {
            if (value != central)
                fault(QStringLiteral("%1: %2: descriptor %3, central %4")
                          .arg(name, QLatin1String(field), hex(value), hex(central)));
        };
        descriptorFault("CRC", m_bytes.u32(at + 4), entry.crc);
        descriptorFault("compressed size", entry.zip64Local ? m_bytes.u64(at + 8) : m_bytes.u32(at + 8),
                        entry.compressedSize);
        descriptorFault("size", entry.zip64Local ? m_bytes.u64(at + 16) : m_bytes.u32(at + 12), entry.size);
        // The next local header must start right after the descriptor.
        at += length;
        return true;
    }
};

} // namespace

Reading read(const QString& archive)
{
    Reading reading;
    QFile file(archive);
    // Every failure goes into faults rather than a return code, so callers check faults alone.
    if (!file.open(QIODevice::ReadOnly)) {
        reading.faults.append(QStringLiteral("cannot open %1: %2").arg(archive, file.errorString()));
        return reading;
    }
    const qint64 size = file.size();
    // Mapped, not read: an archive over 4 GiB is read by its headers alone.
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    // An empty file is not mapped and is reported as a map failure.
    if (!data) {
        reading.faults.append(QStringLiteral("cannot map %1").arg(archive));
        return reading;
    }
    // The Bytes temporary and the Reader last only for this statement, so nothing refers to the
    // mapping once it is unmapped.
    Reader(Bytes(data, quint64(size)), reading).run();
    file.unmap(const_cast<uchar*>(data));
    return reading;
}

} // namespace ZipRecords
