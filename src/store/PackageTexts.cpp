#include "store/PackageTexts.h"

#include "platform/Ansi.h"
#include "platform/BlockCompression.h"
#include "platform/Errors.h"
#include "platform/FirebirdFile.h"
#include "platform/TerminationSignals.h"
#include "store/TDataModule1.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int columns = 3;
constexpr quint32 nullText = 0xFFFFFFFF;
// Rows are packed a block at a time once this many bytes of them are together: large
// enough to pack well, small enough that every core gets blocks of a search.
constexpr size_t blockSize = size_t(256) << 10;
// A null INSERT_DATE comes last in the archive's newest-first order, as the engine's
// descending order puts nulls last.
constexpr qint64 nullDate = std::numeric_limits<qint64>::min();

// The long texts come as text, not as BLOBs: each BLOB read through the client (or cut by
// the engine) keeps memory in the engine until the transaction ends. The few longer than a
// text can be are read whole afterwards.
constexpr int partLength = 8000;
// The texts come as the bytes the columns hold, in their code page; the client's own
// character set would make the engine convert every text, and the full width of each.
const QString rowsStatement =
    QStringLiteral("SELECT ID, DATEDIFF(MILLISECOND FROM TIMESTAMP '1900-01-01 00:00:00' TO INSERT_DATE),\n"
                   "    CAST(NAME AS VARCHAR(255) CHARACTER SET OCTETS),\n"
                   "    CASE WHEN OCTET_LENGTH(SOURCE_FILE) <= %1\n"
                   "        THEN CAST(SOURCE_FILE AS VARCHAR(%1) CHARACTER SET OCTETS) END,\n"
                   "    CASE WHEN OCTET_LENGTH(FILE_CONTENT) <= %1\n"
                   "        THEN CAST(FILE_CONTENT AS VARCHAR(%1) CHARACTER SET OCTETS) END,\n"
                   "    OCTET_LENGTH(SOURCE_FILE), OCTET_LENGTH(FILE_CONTENT)\n"
                   "FROM FILES")
        .arg(partLength);
// Only rows of a package are searched.
const QString emailsStatement = QStringLiteral("SELECT ID, FILE_ID, CAST(MAIL_ADDRESS AS VARCHAR(255) CHARACTER SET "
                                               "OCTETS) FROM EMAILS WHERE FILE_ID IS NOT NULL");
const QString smsesStatement = QStringLiteral(
    "SELECT ID, FILE_ID, CAST(PHONE_NUMBER AS VARCHAR(50) CHARACTER SET OCTETS) FROM SMSES WHERE FILE_ID IS NOT NULL");
const QString wholeStatement = QStringLiteral("SELECT NAME, SOURCE_FILE, FILE_CONTENT FROM FILES WHERE ID = ?");

// A text of a row as it goes into the copy: its bytes in the column's code page.
struct Text
{
    bool null = true;
    const char* data = nullptr;
    qsizetype size = 0;
};

// A LIKE pattern cut at its "%": the parts in between must be found in order, the first at
// the text's start unless the pattern starts with "%", the last at its end unless it ends
// with one.
struct Pattern
{
    struct Part
    {
        QByteArray bytes;
        bool wild = false; // holds "_", which stands for any one character
        // Skips ahead by the bytes the part does not hold: most texts hold no part at all,
        // and are passed over many bytes at a time.
        std::shared_ptr<std::boyer_moore_horspool_searcher<const char*>> searcher;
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
        if (!part.isEmpty()) {
            Pattern::Part& added = pattern.parts.emplace_back(Pattern::Part{part, part.contains('_'), nullptr});
            // Over the part's own bytes, which it keeps as long as the searcher.
            added.searcher = std::make_shared<std::boyer_moore_horspool_searcher<const char*>>(
                added.bytes.constData(), added.bytes.constData() + added.bytes.size());
        }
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
        const char* end = text + to;
        const char* at = std::search(text + from, end, *part.searcher);
        return at != end ? at - text : -1;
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

// Reads a row's parts from a block: the ID, then each text as its length (nullText for a
// null) and its bytes.
struct RowReader
{
    const char* at;
    const char* end;

    bool atEnd() const { return at >= end; }
    quint32 word()
    {
        quint32 value;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
};

// The texts themselves: rows packed a block at a time, and each package's ID and date.
class Store
{
public:
    void add(qint32 id, qint64 date, const std::array<Text, columns>& texts)
    {
        const auto append = [this](quint32 word) { m_open.append(reinterpret_cast<const char*>(&word), sizeof word); };
        append(quint32(id));
        for (const Text& text : texts) {
            if (text.null) {
                append(nullText);
                continue;
            }
            append(quint32(text.size));
            m_open.append(text.data, size_t(text.size));
        }
        if (m_open.size() >= blockSize)
            pack();

        const Entry entry{id, date};
        if (!m_finished || m_entries.empty() || m_entries.back().id < id) {
            m_sorted = m_sorted && (m_entries.empty() || m_entries.back().id < id);
            m_entries.push_back(entry);
        } else {
            m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), entry, byId), entry);
        }
    }

    // After the first read: the IDs in order, so that they can be looked up.
    void finish()
    {
        if (!m_sorted)
            std::sort(m_entries.begin(), m_entries.end(), byId);
        m_sorted = true;
        m_finished = true;
    }

    bool contains(qint32 id) const { return find(id) != nullptr; }

    QList<qint32> match(const Pattern& pattern) const
    {
        const size_t jobs = m_blocks.size() + 1; // the block being filled is the last
        const size_t workers = std::min<size_t>(jobs, std::max<size_t>(1, std::thread::hardware_concurrency()));
        std::atomic<size_t> next{0};
        std::vector<std::vector<qint32>> found(workers);
        std::mutex failedMutex;
        QString failure;
        const auto work = [&](size_t worker) {
            std::vector<char> unpacked;
            for (size_t job = next++; job < jobs; job = next++) {
                const char* data = m_open.data();
                size_t size = m_open.size();
                if (job < m_blocks.size()) {
                    const Block& block = m_blocks[job];
                    unpacked.resize(block.size);
                    QString error;
                    if (!BlockCompression::decompress(block.packed, unpacked.data(), block.size, error)) {
                        std::lock_guard lock(failedMutex);
                        failure = error;
                        return;
                    }
                    data = unpacked.data();
                    size = block.size;
                }
                scan(data, size, pattern, found[worker]);
            }
        };
        std::vector<std::thread> threads;
        for (size_t worker = 1; worker < workers; ++worker)
            threads.emplace_back(work, worker);
        work(0);
        for (std::thread& thread : threads)
            thread.join();
        if (!failure.isEmpty())
            throw PlatformError(QStringLiteral("Kopia tekstów archiwum w pamięci jest uszkodzona: ") + failure);
        QList<qint32> ids;
        for (const std::vector<qint32>& part : found)
            ids.append(QList<qint32>(part.begin(), part.end()));
        order(ids);
        return ids;
    }

    void order(QList<qint32>& ids) const
    {
        std::vector<Entry> keyed;
        keyed.reserve(size_t(ids.size()));
        for (const qint32 id : std::as_const(ids)) {
            const Entry* entry = find(id);
            // Not known: newer than anything read, so first.
            keyed.push_back({id, entry ? entry->date : std::numeric_limits<qint64>::max()});
        }
        std::sort(keyed.begin(), keyed.end(),
                  [](const Entry& a, const Entry& b) { return a.date != b.date ? a.date > b.date : a.id > b.id; });
        ids.clear();
        for (const Entry& entry : keyed)
            ids.append(entry.id);
    }

    qsizetype rows() const { return qsizetype(m_entries.size()); }

    qsizetype bytes() const
    {
        qsizetype total = qsizetype(m_open.capacity() + m_entries.capacity() * sizeof(Entry));
        for (const Block& block : m_blocks)
            total += block.packed.capacity();
        return total;
    }

private:
    struct Entry
    {
        qint32 id;
        qint64 date;
    };
    struct Block
    {
        QByteArray packed;
        size_t size = 0;
    };

    static bool byId(const Entry& a, const Entry& b) { return a.id < b.id; }

    const Entry* find(qint32 id) const
    {
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), Entry{id, 0}, byId);
        return at != m_entries.end() && at->id == id ? &*at : nullptr;
    }

    void pack()
    {
        Block block;
        QString error;
        if (!BlockCompression::compress(m_open.data(), m_open.size(), block.packed, error))
            throw PlatformError(QStringLiteral("Nie udało się spakować tekstów archiwum w pamięci: ") + error);
        block.size = m_open.size();
        m_blocks.push_back(std::move(block));
        m_open.clear();
    }

    static void scan(const char* data, size_t size, const Pattern& pattern, std::vector<qint32>& found)
    {
        RowReader row{data, data + size};
        while (!row.atEnd()) {
            const qint32 id = qint32(row.word());
            bool matched = false;
            for (int column = 0; column < columns; ++column) {
                const quint32 length = row.word();
                if (length == nullText)
                    continue;
                if (!matched && matches(row.at, qsizetype(length), pattern))
                    matched = true;
                row.at += length;
            }
            if (matched)
                found.push_back(id);
        }
    }

    std::vector<Entry> m_entries;
    bool m_sorted = true;
    bool m_finished = false;
    std::vector<Block> m_blocks;
    std::string m_open;
};

// The recipients of one table: each row's ID, its package and its text, the texts one
// after another.
class RecipientTexts
{
public:
    void add(qint32 id, qint32 fileId, const FirebirdFile::Column& text)
    {
        m_ids.push_back(id);
        m_files.push_back(fileId);
        m_starts.push_back(quint32(m_texts.size()));
        if (!text.null)
            m_texts.append(text.bytes, size_t(text.size));
        m_nulls.push_back(text.null);
    }

    bool contains(qint32 id) const { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); }

    // The rows whose text the pattern matches, as (ID, FILE_ID).
    QList<QPair<qint32, qint32>> match(const Pattern& pattern) const
    {
        QList<QPair<qint32, qint32>> found;
        for (size_t row = 0; row < m_ids.size(); ++row) {
            if (m_nulls[row])
                continue;
            const size_t end = row + 1 < m_starts.size() ? m_starts[row + 1] : m_texts.size();
            if (matches(m_texts.data() + m_starts[row], qsizetype(end - m_starts[row]), pattern))
                found.append({m_ids[row], m_files[row]});
        }
        return found;
    }

    qsizetype bytes() const
    {
        return qsizetype(m_texts.capacity() + (m_ids.capacity() + m_files.capacity() + m_starts.capacity()) * 4 +
                         m_nulls.capacity() / 8);
    }

private:
    std::vector<qint32> m_ids;
    std::vector<qint32> m_files;
    std::vector<quint32> m_starts;
    std::vector<bool> m_nulls;
    std::string m_texts;
};

// The recipients of e-mails and of passwords.
struct RecipientStore
{
    RecipientTexts emails;
    RecipientTexts smses;

    RecipientTexts& of(PackageTexts::Table table) { return table == PackageTexts::Table::Emails ? emails : smses; }

    static const QString& statement(PackageTexts::Table table)
    {
        return table == PackageTexts::Table::Emails ? emailsStatement : smsesStatement;
    }

    // Appends the rows of the table's statement (with its condition and values).
    static void read(FirebirdFile::RowReader& reader, PackageTexts::Table table, const QString& condition,
                     const QList<qint64>& values, RecipientTexts& into, const std::atomic<bool>& stopping)
    {
        reader.select(statement(table) + condition, values, [&](const std::vector<FirebirdFile::Column>& row) {
            if (stopping)
                return false;
            into.add(qint32(row[0].integer), qint32(row[1].integer), row[2]);
            return true;
        });
    }
};

} // namespace

struct PackageTexts::State
{
    enum class Phase { Idle, Reading, Ready, Failed };

    QString path;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Idle;
    QString error;
    std::atomic<bool> stopping{false};
    std::vector<std::pair<PackageTexts::Table, qint32>> pending; // told of, not read yet
    quint64 told = 0;
    quint64 read = 0;
    std::thread thread;

    mutable std::shared_mutex textsLock;
    Store texts;               // under textsLock once Ready
    RecipientStore recipients; // the same

    QString connectionName; // for the long texts, on the thread

    static void run(const std::shared_ptr<State>& self);
    void readRows(FirebirdFile::RowReader& reader, const QString& statement, const QList<qint64>& values, Store& into);
    // Waits until the copy holds every row told of before the call; false once cancelled.
    bool waitReady(const std::function<bool()>& cancelled);
    void startLocked();
};

void PackageTexts::State::readRows(FirebirdFile::RowReader& reader, const QString& statement,
                                   const QList<qint64>& values, Store& into)
{
    QList<QPair<qint32, qint64>> longer;
    reader.select(statement, values, [&](const std::vector<FirebirdFile::Column>& row) {
        if (stopping)
            return false;
        const qint32 id = qint32(row[0].integer);
        const qint64 date = row[1].null ? nullDate : row[1].integer;
        if (row[5].integer > partLength || row[6].integer > partLength) {
            longer.append({id, date});
            return true;
        }
        const auto text = [](const FirebirdFile::Column& column) {
            return Text{column.null, column.bytes, column.size};
        };
        into.add(id, date, {text(row[2]), text(row[3]), text(row[4])});
        return true;
    });

    // The few texts too long for the reads above come whole, as the client's texts, and
    // are put into the column's code page here.
    for (const auto& [id, date] : std::as_const(longer)) {
        if (stopping)
            return;
        QSqlQuery whole(TDataModule1::sideConnection(connectionName, path));
        TDataModule1::run(whole, wholeStatement, {id});
        // Gone since: nothing to match.
        if (!whole.next()) {
            if (whole.lastError().isValid())
                throw PlatformError(TDataModule1::errorText(whole.lastError()));
            continue;
        }
        std::array<QByteArray, columns> bytes;
        std::array<Text, columns> texts;
        for (int column = 0; column < columns; ++column) {
            const QVariant value = whole.value(column);
            bytes[size_t(column)] = value.isNull() ? QByteArray() : Ansi::fromUnicode(value.toString());
            texts[size_t(column)] = {value.isNull(), bytes[size_t(column)].constData(), bytes[size_t(column)].size()};
        }
        into.add(id, date, texts);
    }
}

void PackageTexts::State::run(const std::shared_ptr<State>& self)
{
    State& s = *self;
    static std::atomic<int> readers{0};
    const QString name = QStringLiteral("PackageTexts.%1").arg(++readers);
    s.connectionName = name;
    try {
        FirebirdFile::RowReader reader(s.path, TDataModule1::userName(), TDataModule1::password());
        // Should the engine ever bring its own signal handlers with an attach, ours come back.
        TerminationSignals::reinstall();
        // The recipients come on a connection and thread of their own, while the packages
        // are read here.
        RecipientStore recipients;
        QString sideError;
        std::thread side([&] {
            try {
                FirebirdFile::RowReader sideReader(s.path, TDataModule1::userName(), TDataModule1::password());
                RecipientStore::read(sideReader, Table::Emails, QString(), {}, recipients.emails, s.stopping);
                RecipientStore::read(sideReader, Table::Smses, QString(), {}, recipients.smses, s.stopping);
            } catch (const PlatformError& error) {
                sideError = error.text();
            }
        });
        Store texts;
        try {
            s.readRows(reader, rowsStatement, {}, texts);
        } catch (...) {
            side.join();
            throw;
        }
        side.join();
        if (!sideError.isEmpty())
            throw PlatformError(sideError);
        texts.finish();
        // The rows told of meanwhile may or may not have been in what was read.
        for (;;) {
            std::vector<std::pair<Table, qint32>> rows;
            {
                std::unique_lock lock(s.mutex);
                if (s.phase == Phase::Ready)
                    s.changed.wait(lock, [&s] { return s.stopping || !s.pending.empty(); });
                if (s.stopping)
                    break;
                rows.swap(s.pending);
            }
            Store* into = &texts;
            RecipientStore* people = &recipients;
            std::unique_lock<std::shared_mutex> writing;
            if (s.phase == Phase::Ready) {
                writing = std::unique_lock(s.textsLock);
                into = &s.texts;
                people = &s.recipients;
            }
            for (const auto& [table, id] : rows) {
                if (table == Table::Files) {
                    if (!into->contains(id))
                        s.readRows(reader, rowsStatement + QStringLiteral(" WHERE ID = ?"), {id}, *into);
                } else if (!people->of(table).contains(id)) {
                    RecipientStore::read(reader, table, QStringLiteral(" AND ID = ?"), {id}, people->of(table),
                                         s.stopping);
                }
            }
            if (writing.owns_lock())
                writing.unlock();
            std::lock_guard lock(s.mutex);
            s.read += rows.size();
            if (s.phase != Phase::Ready && s.pending.empty()) {
                std::unique_lock texting(s.textsLock);
                s.texts = std::move(texts);
                s.recipients = std::move(recipients);
                s.phase = Phase::Ready;
            }
            s.changed.notify_all();
        }
    } catch (const PlatformError& error) {
        std::lock_guard lock(s.mutex);
        s.phase = Phase::Failed;
        s.error = error.text();
        s.read = s.told;
        s.pending.clear();
        s.changed.notify_all();
    }
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

void PackageTexts::State::startLocked()
{
    if (phase == Phase::Reading || phase == Phase::Ready || stopping)
        return;
    // A failed read's thread has ended, or is about to.
    if (thread.joinable())
        thread.join();
    {
        std::unique_lock writing(textsLock);
        texts = Store();
        recipients = RecipientStore();
    }
    phase = Phase::Reading;
    error.clear();
}

bool PackageTexts::State::waitReady(const std::function<bool()>& cancelled)
{
    std::unique_lock lock(mutex);
    const quint64 wanted = told;
    for (;;) {
        if (phase == Phase::Failed)
            throw PlatformError(error);
        if (stopping)
            return false;
        if (phase == Phase::Ready && read >= wanted)
            return true;
        if (cancelled && cancelled())
            return false;
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

PackageTexts::PackageTexts(const QString& databasePath) : d(std::make_shared<State>())
{
    d->path = databasePath;
}

PackageTexts::~PackageTexts()
{
    stop();
}

void PackageTexts::stop()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        d->changed.notify_all();
    }
    // The read stops at its next row; what is left is closing its connection.
    if (d->thread.joinable())
        d->thread.join();
}

void PackageTexts::start()
{
    std::lock_guard lock(d->mutex);
    if (d->phase == State::Phase::Reading || d->phase == State::Phase::Ready || d->stopping)
        return;
    d->startLocked();
    d->thread = std::thread(&State::run, d);
}

void PackageTexts::added(Table table, const QList<qint32>& ids)
{
    if (ids.isEmpty())
        return;
    std::lock_guard lock(d->mutex);
    // Before the first read starts, it reads them anyway.
    if (d->phase == State::Phase::Idle || d->phase == State::Phase::Failed)
        return;
    for (const qint32 id : ids)
        d->pending.emplace_back(table, id);
    d->told += quint64(ids.size());
    d->changed.notify_all();
}

bool PackageTexts::isReady() const
{
    std::lock_guard lock(d->mutex);
    return d->phase == State::Phase::Ready && d->read >= d->told;
}

template <typename Result, typename Match>
Result PackageTexts::matchWhenReady(const QString& pattern, const std::function<bool()>& cancelled, bool* wasCancelled,
                                    const Match& match)
{
    if (wasCancelled)
        *wasCancelled = false;
    start();
    if (!d->waitReady(cancelled)) {
        if (wasCancelled)
            *wasCancelled = true;
        return {};
    }
    if (Ansi::representable(pattern) != pattern)
        return {};
    const Pattern compiled = compile(Ansi::fromUnicode(pattern));
    std::shared_lock reading(d->textsLock);
    return match(compiled);
}

QList<qint32> PackageTexts::matching(const QString& pattern, const std::function<bool()>& cancelled, bool* wasCancelled)
{
    return matchWhenReady<QList<qint32>>(pattern, cancelled, wasCancelled,
                                         [this](const Pattern& compiled) { return d->texts.match(compiled); });
}

PackageTexts::Recipients PackageTexts::matchingRecipients(const QString& pattern,
                                                          const std::function<bool()>& cancelled, bool* wasCancelled)
{
    return matchWhenReady<Recipients>(pattern, cancelled, wasCancelled, [this](const Pattern& compiled) {
        Recipients found;
        // The two tables at the same time.
        std::thread smses([&] {
            for (const auto& [id, fileId] : d->recipients.smses.match(compiled))
                found.passwordPackages.append(fileId);
        });
        found.emails = d->recipients.emails.match(compiled);
        smses.join();
        return found;
    });
}

void PackageTexts::order(QList<qint32>& ids, const std::function<bool()>& cancelled)
{
    start();
    if (!d->waitReady(cancelled))
        return;
    std::shared_lock reading(d->textsLock);
    d->texts.order(ids);
}

qsizetype PackageTexts::rowCount() const
{
    std::shared_lock reading(d->textsLock);
    return d->texts.rows();
}

qsizetype PackageTexts::textBytes() const
{
    std::shared_lock reading(d->textsLock);
    return d->texts.bytes() + d->recipients.emails.bytes() + d->recipients.smses.bytes();
}
