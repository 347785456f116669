#include "store/ArchiveQuery.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "platform/TerminationSignals.h"
#include "store/PackageTexts.h"
#include "store/TDataModule1.h"

#include <QPromise>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>

namespace {

// Wide enough for any pattern a user types; without the cast a parameter takes the size
// of the column it is compared with, and a longer text would fail the whole search.
const QString pattern = QStringLiteral("CAST(? AS VARCHAR(8000))");

// The fields of the rows' statement, in its order.
enum Field { FileId, MailAddress, SendDate, Body, Subject, Name, Size, Sha1, Password, PhoneNumbers };

// The first two columns of the statement's rows.
QList<QPair<qint32, qint32>> keysOf(const QSqlDatabase& database, const QString& statement, const QString& like)
{
    QSqlQuery query(database);
    TDataModule1::run(query, statement, QVariantList(statement.count(pattern), like));
    QList<QPair<qint32, qint32>> keys;
    while (query.next())
        keys.append({query.value(0).toInt(), query.value(1).toInt()});
    if (query.lastError().isValid())
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    return keys;
}

std::optional<QByteArray> bytesOrNull(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toByteArray();
}

} // namespace

// A second read connection to the same file, made, used and closed on a thread of its own,
// as a connection may only be used on the thread that made it. It attaches at its first
// job. Each query runs in a transaction of its own, as on the read connection, so both see
// what was committed when the search began.
class ArchiveQuery::Scanner
{
public:
    using Keys = QList<QPair<qint32, qint32>>;

    explicit Scanner(const QString& path) : m_path(path)
    {
        m_thread.reset(QThread::create([this] { work(); }));
        m_thread->setObjectName(QStringLiteral("ArchiveScanner"));
        m_thread->start();
    }

    // Waits for the scan under way, at most one pass over a table.
    ~Scanner()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_wake.notify_one();
        m_thread->wait();
    }

    // The keys of the statement's rows; a scan dropped unrun breaks its promise.
    std::shared_future<Keys> keys(const QString& statement, const QString& like)
    {
        auto job = std::make_shared<std::packaged_task<Keys()>>(
            [this, statement, like] { return keysOf(TDataModule1::sideConnection(m_name, m_path), statement, like); });
        std::shared_future<Keys> result = job->get_future().share();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back([job] { (*job)(); });
        }
        m_wake.notify_one();
        return result;
    }

private:
    void work()
    {
        static std::atomic<int> scanners{0};
        m_name = QStringLiteral("ArchiveQuery.scanner.%1").arg(++scanners);
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
        if (QSqlDatabase::contains(m_name))
            QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    const QString m_path;
    QString m_name;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
};

ArchiveQuery::ArchiveQuery(TDataModule1& dataModule) : m_dataModule(dataModule)
{
    m_disconnecting = QObject::connect(&dataModule, &TDataModule1::disconnecting, [this] { release(); });
}

ArchiveQuery::~ArchiveQuery()
{
    QObject::disconnect(m_disconnecting);
    close();
}

void ArchiveQuery::release()
{
    close();
    for (auto& scanner : m_scanners)
        scanner.reset();
}

ArchiveQuery::Scanner& ArchiveQuery::scanner(int which)
{
    // The read connection attaches first: the engine's first attach in the process sets
    // signal handlers that the data module then replaces with the program's own.
    m_dataModule.ensureConnected();
    if (!m_scanners[which])
        m_scanners[which] = std::make_unique<Scanner>(m_dataModule.database());
    return *m_scanners[which];
}

QString ArchiveQuery::statement(bool searching)
{
    return searching ? keyedStatement({1}, {1}, {1}) : rowsStatement(QString());
}

QString ArchiveQuery::rowsStatement(const QString& where, bool byKey)
{
    // The limit, however high, makes the engine walk the packages down their date index and
    // stop once the rows asked for are read, where it would otherwise join and sort the
    // whole archive before the first row; rows read by keys are found by the keys instead,
    // and come in the order the search put their packages in. The file lists, the package
    // bytes and the long texts the grid does not show stay out.
    return QStringLiteral("SELECT ") + (byKey ? QString() : QStringLiteral("FIRST 2147483647")) +
           QStringLiteral("\n"
                          "    EMAILS.FILE_ID,\n"
                          "    EMAILS.MAIL_ADDRESS,\n"
                          "    EMAILS.SEND_DATE,\n"
                          "    EMAILS.BODY,\n"
                          "    EMAILS.SUBJECT,\n"
                          "    FILES.NAME,\n"
                          "    FILES.\"SIZE\",\n"
                          "    FILES.SHA1,\n"
                          "    FILES.\"PASSWORD\",\n"
                          "    (SELECT LIST(SMSES.PHONE_NUMBER, ',') FROM SMSES WHERE SMSES.FILE_ID = FILES.ID)\n"
                          "FROM FILES\n"
                          "   INNER JOIN EMAILS ON (FILES.ID = EMAILS.FILE_ID)\n") +
           where +
           (byKey ? QStringLiteral("   ORDER BY FILES.INSERT_DATE DESC, FILES.ID DESC")
                  : QStringLiteral("   ORDER BY FILES.INSERT_DATE DESC"));
}

QString ArchiveQuery::keyedStatement(const QList<qint32>& packages, const QList<qint32>& whole,
                                     const QList<qint32>& emails)
{
    // The keys are the database's own integers.
    const auto in = [](const QString& column, const QList<qint32>& keys) {
        QStringList texts;
        for (const qint32 key : keys)
            texts << QString::number(key);
        return QStringLiteral("%1 IN (%2)")
            .arg(column, texts.isEmpty() ? QStringLiteral("NULL") : texts.join(QStringLiteral(", ")));
    };
    return rowsStatement(QStringLiteral("WHERE %1\nAND (%2 OR %3)\n")
                             .arg(in(QStringLiteral("FILES.ID"), packages), in(QStringLiteral("FILES.ID"), whole),
                                  in(QStringLiteral("EMAILS.ID"), emails)),
                         true);
}

void ArchiveQuery::prepareSearch()
{
    if (!m_dataModule.database().isEmpty())
        m_dataModule.packageTexts()->start();
}

bool ArchiveQuery::textsReady()
{
    return !m_dataModule.database().isEmpty() && m_dataModule.packageTexts()->isReady();
}

QFuture<ArchiveQuery::Found> ArchiveQuery::find(const QString& searchText)
{
    close();
    if (searchText.size() > longestSearchText)
        throw PlatformError(QStringLiteral("Tekst do wyszukania jest za długi."));
    auto promise = std::make_shared<QPromise<Found>>();
    QFuture<Found> result = promise->future();
    promise->start();
    // The searched columns hold only what the code page has: a text beyond it is in no
    // row, and must not reach the database as the "?" it would be turned into.
    const QString like = QLatin1Char('%') + searchText + QLatin1Char('%');
    if (Ansi::representable(like) != like) {
        promise->addResult(Found());
        promise->finish();
        return result;
    }

    // The e-mails and the password recipients are scanned by the engine, each on a
    // connection of its own, while the packages' texts are matched in memory; errors come
    // back through the futures.
    const auto emails =
        scanner(0).keys(QStringLiteral("SELECT ID, FILE_ID FROM EMAILS WHERE FILE_ID IS NOT NULL AND MAIL_ADDRESS "
                                       "LIKE %1")
                            .arg(pattern),
                        like);
    const auto sms = scanner(1).keys(QStringLiteral("SELECT FILE_ID, FILE_ID FROM SMSES WHERE FILE_ID IS NOT NULL "
                                                    "AND PHONE_NUMBER LIKE %1")
                                         .arg(pattern),
                                     like);
    std::shared_ptr<PackageTexts> texts = m_dataModule.packageTexts();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([promise, texts, emails, sms, like, cancel = m_cancel] {
        Found found;
        const auto cancelled = [cancel] { return cancel->load(); };
        try {
            bool stopped = false;
            found.packages = texts->matching(like, cancelled, &stopped);
            for (const qint32 id : std::as_const(found.packages))
                found.whole.insert(id);
            const Scanner::Keys byEmail = emails.get();
            const Scanner::Keys bySms = sms.get();
            bool more = false;
            for (const auto& [id, fileId] : bySms) {
                if (!found.whole.contains(fileId)) {
                    found.whole.insert(fileId);
                    found.packages.append(fileId);
                    more = true;
                }
            }
            for (const auto& [id, fileId] : byEmail) {
                if (found.whole.contains(fileId))
                    continue;
                auto& ids = found.emails[fileId];
                if (ids.isEmpty()) {
                    found.packages.append(fileId);
                    more = true;
                }
                ids.append(id);
            }
            if (more)
                texts->order(found.packages, cancelled);
            found.cancelled = stopped || cancelled();
        } catch (const PlatformError& error) {
            found.error = error.text();
        } catch (const std::exception&) {
            // A scan dropped unrun: the search was given up.
            found.cancelled = true;
        }
        promise->addResult(found);
        promise->finish();
    });
    return result;
}

void ArchiveQuery::open(const QString& searchText)
{
    close();
    if (searchText.isEmpty()) {
        prepareSearch();
        auto query = std::make_unique<QSqlQuery>(m_dataModule.default_trans());
        TDataModule1::run(*query, statement(false));
        m_query = std::move(query);
        return;
    }
    QFuture<Found> search = find(searchText);
    const Found found = search.result();
    if (!found.error.isEmpty())
        throw PlatformError(found.error);
    open(found);
}

void ArchiveQuery::open(const Found& found)
{
    close();
    m_found = found;
    m_nextPackage = 0;
    openNextPackages();
}

bool ArchiveQuery::openNextPackages()
{
    m_query.reset();
    if (!m_found || m_nextPackage >= m_found->packages.size())
        return false;
    // A few keys at a time: with more, the engine reads every e-mail instead of the
    // packages' own by their keys; and an IN list has a limit.
    constexpr int mostPackages = 32;
    constexpr int mostEmails = 500;
    QList<qint32> packages;
    QList<qint32> whole;
    QList<qint32> emails;
    while (packages.size() < mostPackages && m_nextPackage < m_found->packages.size()) {
        const qint32 id = m_found->packages.at(m_nextPackage);
        if (m_found->whole.contains(id)) {
            whole << id;
        } else {
            const QList<qint32> found = m_found->emails.value(id);
            if (!packages.isEmpty() && emails.size() + found.size() > mostEmails)
                break;
            emails << found.mid(0, mostEmails);
        }
        packages << id;
        ++m_nextPackage;
    }
    auto query = std::make_unique<QSqlQuery>(m_dataModule.default_trans());
    TDataModule1::run(*query, keyedStatement(packages, whole, emails));
    m_query = std::move(query);
    return true;
}

bool ArchiveQuery::atEnd() const
{
    return !m_query && (!m_found || m_nextPackage >= m_found->packages.size());
}

QList<ArchiveQuery::Row> ArchiveQuery::fetch(int count)
{
    QList<Row> result;
    while (!atEnd() && result.size() < count) {
        if (!m_query) {
            openNextPackages();
            continue;
        }
        if (!m_query->next()) {
            const QSqlError error = m_query->lastError();
            m_query.reset();
            if (error.isValid()) {
                close();
                throw PlatformError(TDataModule1::errorText(error));
            }
            continue;
        }
        const QSqlQuery& query = *m_query;
        Row row;
        row.FILE_ID = query.value(FileId).toInt();
        row.MAIL_ADDRESS = query.value(MailAddress).toString();
        row.SEND_DATE = query.value(SendDate).toDateTime();
        row.BODY = query.value(Body).toString();
        row.SUBJECT = query.value(Subject).toString();
        row.NAME = query.value(Name).toString();
        const QVariant sizeValue = query.value(Size);
        if (!sizeValue.isNull())
            row.SIZE = sizeValue.toLongLong();
        row.SHA1 = query.value(Sha1).toString();
        row.PASSWORD = query.value(Password).toString();
        row.PHONE_NUMBERS = query.value(PhoneNumbers).toString();
        result << row;
    }
    return result;
}

void ArchiveQuery::close()
{
    // Destroying the query ends its transaction.
    m_query.reset();
    m_found.reset();
    m_nextPackage = 0;
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
}

QList<ArchiveQuery::Row> ArchiveQuery::rows(const QString& searchText)
{
    open(searchText);
    QList<Row> result;
    while (!atEnd())
        result << fetch(256);
    return result;
}

ArchiveQuery::ListView ArchiveQuery::listView(qint32 fileId)
{
    QSqlQuery query(m_dataModule.default_trans());
    TDataModule1::run(query, QStringLiteral("SELECT LISTVIEW_STREAM, LISTVIEW_IMAGES FROM FILES WHERE ID = ?"),
                      {fileId});
    ListView result;
    if (!query.next()) {
        if (query.lastError().isValid())
            throw PlatformError(TDataModule1::errorText(query.lastError()));
        return result;
    }
    result.LISTVIEW_STREAM = bytesOrNull(query.value(0));
    result.LISTVIEW_IMAGES = query.value(1).toByteArray();
    return result;
}

std::optional<ArchiveQuery::Package> ArchiveQuery::package(qint32 fileId)
{
    QSqlQuery query(m_dataModule.default_trans());
    TDataModule1::run(
        query,
        QStringLiteral("SELECT ID, NAME, \"FILE\", FILE_CONTENT, \"PASSWORD\", LISTVIEW_STREAM, LISTVIEW_IMAGES "
                       "FROM FILES WHERE ID = ?"),
        {fileId});
    if (!query.next()) {
        if (query.lastError().isValid())
            throw PlatformError(TDataModule1::errorText(query.lastError()));
        return std::nullopt;
    }
    Package package;
    package.ID = query.value(0).toInt();
    package.NAME = query.value(1).toString();
    package.FILE = bytesOrNull(query.value(2));
    package.FILE_CONTENT = query.value(3).toString();
    package.PASSWORD = query.value(4).toString();
    package.LISTVIEW_STREAM = bytesOrNull(query.value(5));
    package.LISTVIEW_IMAGES = query.value(6).toByteArray();
    return package;
}
