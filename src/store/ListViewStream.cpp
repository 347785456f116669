/*
 * Turns a FileList's rows and focused index into a little-endian byte stream and back. Texts go
 * through Ansi and sub-items through CommaText. When loading, StreamReader checks every read
 * against the end and gives nullopt on a short stream, and readItem decodes one row at a time.
 * LVLoadFromStream collects the rows in a local list and hands them to LV only after every row has
 * been read, so a failure leaves LV with no rows.
 */
#include "store/ListViewStream.h"

#include "platform/Ansi.h"
#include "store/CommaText.h"

#include <QtEndian>

#include <limits>
#include <optional>

namespace {

// Writes the value's bytes in little-endian order on any host.
template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads little-endian values off a byte array; every read is checked against its end.
class StreamReader
{
public:
    explicit StreamReader(const QByteArray& bytes) : m_bytes(bytes) {}

    // A short read gives nullopt and does not move the position.
    template <typename T> std::optional<T> read()
    {
        if (remaining() < qsizetype(sizeof(T)))
            return std::nullopt;
        const T value = qFromLittleEndian<T>(m_bytes.constData() + m_pos);
        m_pos += sizeof(T);
        return value;
    }

    // The lengths come from the stream itself, so a negative one is refused instead of being
    // passed to mid.
    std::optional<QByteArray> readBytes(qsizetype length)
    {
        if (length < 0 || remaining() < length)
            return std::nullopt;
        const QByteArray bytes = m_bytes.mid(m_pos, length);
        m_pos += length;
        return bytes;
    }

    qsizetype remaining() const { return m_bytes.size() - m_pos; }

private:
    // Only a reference is held, so the byte array must outlive the reader.
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

// These are the 18 bytes of a row whose caption and sub-items are both empty, the smallest size a
// row can have.
constexpr qsizetype fixedItemBytes = 2 + 4 + 1 + 2 + 2 + 2 + 2 + 4 + 1;

std::optional<FileListRow> readItem(StreamReader& in)
{
    FileListRow row;
    const auto captionLength = in.read<qint16>();
    if (!captionLength)
        return std::nullopt;
    if (*captionLength > 0) {
        const auto caption = in.readBytes(*captionLength);
        if (!caption)
            return std::nullopt;
        row.caption = Ansi::toUnicode(*caption);
    }
    const auto subItemsLength = in.read<qint32>();
    if (!subItemsLength)
        return std::nullopt;
    if (*subItemsLength > 0) {
        const auto subItems = in.readBytes(*subItemsLength);
        if (!subItems)
            return std::nullopt;
        row.subItems = CommaText::split(Ansi::toUnicode(*subItems));
    }
    // These 14 bytes are checked once, so the seven reads below can be dereferenced without
    // checking each one.
    constexpr qsizetype flagsAndIndexes = 1 + 2 + 2 + 2 + 2 + 4 + 1;
    if (in.remaining() < flagsAndIndexes)
        return std::nullopt;
    const auto checked = in.read<quint8>();
    const auto imageIndex = in.read<qint16>();
    const auto stateIndex = in.read<qint16>();
    const auto overlayIndex = in.read<qint16>();
    const auto indent = in.read<qint16>();
    const auto data = in.read<qint32>();
    const auto selected = in.read<quint8>();
    row.checked = *checked != 0;
    row.imageIndex = *imageIndex;
    row.stateIndex = *stateIndex;
    row.overlayIndex = *overlayIndex;
    row.indent = *indent;
    row.data = *data;
    // Checked is any nonzero byte, but selected counts only when the byte is exactly 1.
    row.selected = *selected == 1;
    return row;
}

} // namespace

QByteArray LVSaveToStream(const FileList& LV)
{
    QByteArray out;
    const qint32 count = qint32(LV.rows.size());
    put<qint32>(out, count);
    if (count <= 0)
        return out;
    // A focused index outside the rows is stored as -1.
    put<qint32>(out, LV.focusedIndex >= 0 && LV.focusedIndex < count ? LV.focusedIndex : -1);
    for (const FileListRow& row : LV.rows) {
        // A caption's length has 16 bits; a longer one would leave the rest of the stream
        // unreadable.
        const QByteArray caption = Ansi::fromUnicode(row.caption).left(std::numeric_limits<qint16>::max());
        // The caption was cut to 32767 bytes above, so this cast cannot overflow.
        put<qint16>(out, qint16(caption.size()));
        out.append(caption);
        const QByteArray subItems = Ansi::fromUnicode(CommaText::join(row.subItems));
        put<qint32>(out, qint32(subItems.size()));
        out.append(subItems);
        put<quint8>(out, row.checked ? 1 : 0);
        put<qint16>(out, qint16(row.imageIndex));
        put<qint16>(out, qint16(row.stateIndex));
        put<qint16>(out, qint16(row.overlayIndex));
        put<qint16>(out, qint16(row.indent));
        put<qint32>(out, row.data);
        put<quint8>(out, row.selected ? 1 : 0);
    }
    return out;
}

bool LVLoadFromStream(FileList& LV, const QByteArray& Stream, bool RestoreSel)
{
    // Clearing first means every early return leaves LV empty.
    LV.rows.clear();
    LV.focusedIndex = -1;

    StreamReader in(Stream);
    const auto count = in.read<qint32>();
    if (!count)
        return false;
    if (*count <= 0)
        return true;
    const auto focused = in.read<qint32>();
    if (!focused)
        return false;

    QList<FileListRow> rows;
    // The reserve is capped by the bytes left. For example, a count of 1,000,000 with 36 bytes
    // remaining reserves only 2 rows.
    rows.reserve(std::min<qsizetype>(*count, in.remaining() / fixedItemBytes));
    for (qint32 i = 0; i < *count; ++i) {
        std::optional<FileListRow> row = readItem(in);
        if (!row)
            return false;
        if (!RestoreSel)
            row->selected = false;
        rows.append(std::move(*row));
    }
    // An out-of-range focused index leaves focusedIndex at -1. A valid one is also made selected.
    if (RestoreSel && *focused >= 0 && *focused < *count) {
        rows[*focused].selected = true;
        LV.focusedIndex = *focused;
    }
    LV.rows = std::move(rows);
    return true;
}
