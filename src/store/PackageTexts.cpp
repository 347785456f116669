#include "store/PackageTexts.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "store/TDataModule1.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t blockSize = size_t(1) << 20;

// The long texts come as text, not as BLOBs: each BLOB read through the client (or cut by
// the engine) keeps memory in the engine until the transaction ends. The few longer than a
// text can be are read whole afterwards.
constexpr int partLength = 8000;
const QString rowsStatement =
    QStringLiteral("SELECT ID, NAME,\n"
                   "    CASE WHEN OCTET_LENGTH(SOURCE_FILE) <= %1 THEN CAST(SOURCE_FILE AS VARCHAR(%1)) END,\n"
                   "    CASE WHEN OCTET_LENGTH(FILE_CONTENT) <= %1 THEN CAST(FILE_CONTENT AS VARCHAR(%1)) END,\n"
                   "    OCTET_LENGTH(SOURCE_FILE), OCTET_LENGTH(FILE_CONTENT)\n"
                   "FROM FILES")
        .arg(partLength);
const QString wholeStatement = QStringLiteral("SELECT NAME, SOURCE_FILE, FILE_CONTENT FROM FILES WHERE ID = ?");

// A LIKE pattern cut at its "%": the parts in between must be found in order, the first at
// the text's start unless the pattern starts with "%", the last at its end unless it ends
// with one.
struct Pattern
{
    struct Part
    {
        QByteArray bytes;
        bool wild = false; // holds "_", which stands for any one character
    };
    std::vector<Part> parts;
    bool anchoredStart = true;
    bool anchoredEnd = true;
    bool whole = true; // no "%" at all: the text must be as long as the pattern
};

Pattern compile(const QByteArray& bytes)
{
    Pattern pattern;
    pattern.whole = !bytes.contains('%');
    pattern.anchoredStart = !bytes.startsWith('%');
    pattern.anchoredEnd = !bytes.endsWith('%');
    for (const QByteArray& part : bytes.split('%')) {
        if (!part.isEmpty())
            pattern.parts.push_back({part, part.contains('_')});
    }
    return pattern;
}

bool matchesAt(const char* text, const Pattern::Part& part)
{
    if (!part.wild)
        return std::memcmp(text, part.bytes.constData(), size_t(part.bytes.size())) == 0;
    for (qsizetype i = 0; i < part.bytes.size(); ++i) {
        if (part.bytes[i] != '_' && part.bytes[i] != text[i])
            return false;
    }
    return true;
}

// Where the part first occurs in text[from, to), or -1.
qsizetype find(const char* text, qsizetype from, qsizetype to, const Pattern::Part& part)
{
    const qsizetype length = part.bytes.size();
    if (to - from < length)
        return -1;
    if (!part.wild) {
        const void* at = ::memmem(text + from, size_t(to - from), part.bytes.constData(), size_t(length));
        return at ? static_cast<const char*>(at) - text : -1;
    }
    for (qsizetype i = from; i + length <= to; ++i) {
        if (matchesAt(text + i, part))
            return i;
    }
    return -1;
}

bool matches(const char* text, qsizetype size, const Pattern& pattern)
{
    const auto& parts = pattern.parts;
    if (pattern.whole)
        return parts.empty() ? size == 0 : size == parts.front().bytes.size() && matchesAt(text, parts.front());
    size_t first = 0;
    size_t last = parts.size();
    qsizetype from = 0;
    qsizetype to = size;
    if (pattern.anchoredStart) {
        const Pattern::Part& part = parts.front();
        if (size < part.bytes.size() || !matchesAt(text, part))
            return false;
        from = part.bytes.size();
        ++first;
    }
    if (pattern.anchoredEnd) {
        const Pattern::Part& part = parts.back();
        to = size - part.bytes.size();
        if (to < from || !matchesAt(text + to, part))
            return false;
        --last;
    }
    // Each part taken where it first fits leaves the most room for the parts after it.
    for (size_t i = first; i < last; ++i) {
        const qsizetype at = find(text, from, to, parts[i]);
        if (at < 0)
            return false;
        from = at + parts[i].bytes.size();
    }
    return true;
}

} // namespace

void PackageTexts::update(const QSqlDatabase& database)
{
    try {
        QSqlQuery count(database);
        TDataModule1::run(count, QStringLiteral("SELECT COUNT(*) FROM FILES"));
        if (!count.next())
            throw PlatformError(TDataModule1::errorText(count.lastError()));
        const qint64 rows = count.value(0).toLongLong();
        count.finish();
        if (m_complete) {
            read(database, rowsStatement + QStringLiteral(" WHERE ID > ?"), {m_highestId});
            if (rowCount() == rows)
                return;
        }
        clear();
        m_rows.reserve(size_t(rows));
        read(database, rowsStatement, {});
        m_complete = true;
    } catch (...) {
        clear();
        throw;
    }
}

void PackageTexts::read(const QSqlDatabase& database, const QString& statement, const QVariantList& values)
{
    QSqlQuery query(database);
    TDataModule1::run(query, statement, values);
    QList<qint32> longer;
    while (query.next()) {
        const qint32 id = query.value(0).toInt();
        if (query.value(4).toLongLong() > partLength || query.value(5).toLongLong() > partLength)
            longer << id;
        else
            add(id, {query.value(1), query.value(2), query.value(3)});
    }
    if (query.lastError().isValid())
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    query.finish();

    for (const qint32 id : std::as_const(longer)) {
        QSqlQuery whole(database);
        TDataModule1::run(whole, wholeStatement, {id});
        // Gone since: nothing to match.
        if (whole.next())
            add(id, {whole.value(0), whole.value(1), whole.value(2)});
        else if (whole.lastError().isValid())
            throw PlatformError(TDataModule1::errorText(whole.lastError()));
    }
}

void PackageTexts::add(qint32 id, const std::array<QVariant, columns>& values)
{
    Row row;
    row.id = id;
    QByteArray texts[columns];
    size_t size = 0;
    for (int column = 0; column < columns; ++column) {
        // The column's own code page: one byte a character, as its LIKE counts them.
        texts[column] = values[column].isNull() ? QByteArray() : Ansi::fromUnicode(values[column].toString());
        row.start[column] = values[column].isNull() ? null : 0;
        size += size_t(texts[column].size());
    }
    if (m_blocks.empty() || m_blockSize - m_blockUsed < size) {
        m_blockSize = std::max(blockSize, size);
        m_blocks.push_back(std::make_unique<char[]>(m_blockSize));
        m_blockUsed = 0;
    }
    row.block = quint32(m_blocks.size() - 1);
    char* block = m_blocks.back().get();
    for (int column = 0; column < columns; ++column) {
        if (row.start[column] == null)
            continue;
        row.start[column] = quint32(m_blockUsed);
        row.size[column] = quint32(texts[column].size());
        std::memcpy(block + m_blockUsed, texts[column].constData(), size_t(texts[column].size()));
        m_blockUsed += size_t(texts[column].size());
    }
    m_highestId = std::max(m_highestId, row.id);
    m_rows.push_back(row);
}

QList<qint32> PackageTexts::matching(const QString& pattern, int most) const
{
    QList<qint32> ids;
    if (Ansi::representable(pattern) != pattern)
        return ids;
    const Pattern compiled = compile(Ansi::fromUnicode(pattern));
    for (const Row& row : m_rows) {
        const char* text = m_blocks[row.block].get();
        for (int column = 0; column < columns; ++column) {
            if (row.start[column] != null && matches(text + row.start[column], row.size[column], compiled)) {
                ids.append(row.id);
                break;
            }
        }
        if (ids.size() > most)
            break;
    }
    return ids;
}

void PackageTexts::clear()
{
    m_blocks.clear();
    m_blockUsed = 0;
    m_blockSize = 0;
    m_rows = {};
    m_highestId = 0;
    m_complete = false;
}
