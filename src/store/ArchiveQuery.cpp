#include "store/ArchiveQuery.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "platform/TerminationSignals.h"
#include "store/PackageTexts.h"
#include "store/TDataModule1.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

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

// A package's own texts: its name first, as it costs least, then the two long texts.
QString filesTexts()
{
    return QStringLiteral("(FILES.NAME LIKE %1 OR FILES.SOURCE_FILE LIKE %1 OR FILES.FILE_CONTENT LIKE %1)")
        .arg(pattern);
}

// The fields of the rows' statement, in its order.
enum Field { FileId, MailAddress, SendDate, Body, Subject, Name, Size, Sha1, Password, PhoneNumbers };

// The first two columns of the statement's rows, up to one more than most.
QList<QPair<qint32, qint32>> keysOf(const QSqlDatabase& database, const QString& statement, const QString& like,
                                    int most)
{
    QSqlQuery query(database);
    TDataModule1::run(query, statement, QVariantList(statement.count(pattern), like));
    QList<QPair<qint32, qint32>> keys;
    while (keys.size() <= most && query.next())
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
    explicit Scanner(const QString& path) : m_path(path)
    {
        m_thread.reset(QThread::create([this] { work(); }));
        m_thread->setObjectName(QStringLiteral("ArchiveScanner"));
        m_thread->start();
    }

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

    // Attaches and reads the packages' texts now, so the first search does not wait for
    // them; a failure is left to the search to report.
    void attachSoon()
    {
        post([this] {
            try {
                m_texts.update(connection());
            } catch (const PlatformError&) {
            }
        });
    }

    std::future<QList<QPair<qint32, qint32>>> keys(const QString& statement, const QString& like, int most)
    {
        return run([this, statement, like, most] { return keysOf(connection(), statement, like, most); });
    }

    // The packages whose own texts match, as (ID, ID) like the scans' keys; matched in
    // memory, after reading the packages added since the last search.
    std::future<QList<QPair<qint32, qint32>>> packageKeys(const QString& like, int most)
    {
        return run([this, like, most] {
            m_texts.update(connection());
            QList<QPair<qint32, qint32>> keys;
            for (const qint32 id : m_texts.matching(like, most))
                keys.append({id, id});
            return keys;
        });
    }

private:
    std::future<QList<QPair<qint32, qint32>>> run(std::function<QList<QPair<qint32, qint32>>()> work)
    {
        auto job = std::make_shared<std::packaged_task<QList<QPair<qint32, qint32>>()>>(std::move(work));
        auto result = job->get_future();
        post([job] { (*job)(); });
        return result;
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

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

    // Only on the thread.
    QSqlDatabase connection()
    {
        QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
        if (!db.isValid())
            throw PlatformError(QStringLiteral("Brak sterownika bazy danych Firebird (QIBASE)."));
        if (db.isOpen())
            return db;
        db.setDatabaseName(m_path);
        db.setUserName(TDataModule1::userName());
        db.setPassword(TDataModule1::password());
        if (!db.open())
            throw PlatformError(TDataModule1::errorText(db.lastError()));
        // Should the engine ever bring its own signal handlers with an attach, ours come back.
        TerminationSignals::reinstall();
        return db;
    }

    const QString m_path;
    QString m_name;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    PackageTexts m_texts; // only on the thread
};

ArchiveQuery::ArchiveQuery(TDataModule1& dataModule) : m_dataModule(dataModule)
{
    m_disconnecting = QObject::connect(&dataModule, &TDataModule1::disconnecting, [this] { release(); });
}

ArchiveQuery::~ArchiveQuery()
{
    QObject::disconnect(m_disconnecting);
}

void ArchiveQuery::release()
{
    close();
    m_scanner.reset();
}

ArchiveQuery::Scanner& ArchiveQuery::scanner()
{
    // The read connection attaches first: the engine's first attach in the process sets
    // signal handlers that the data module then replaces with the program's own.
    m_dataModule.ensureConnected();
    if (!m_scanner)
        m_scanner = std::make_unique<Scanner>(m_dataModule.database());
    return *m_scanner;
}

QString ArchiveQuery::statement(bool searching)
{
    if (!searching)
        return rowsStatement(QString());
    // A package found by its own texts or by a password recipient shows all its e-mails;
    // one found by a recipient shows that e-mail. The first condition asks it of each
    // package once, before its e-mails are read; the second picks the e-mails.
    return rowsStatement(QStringLiteral("WHERE (%2\n"
                                        "OR EXISTS (SELECT 1 FROM SMSES WHERE SMSES.FILE_ID = FILES.ID "
                                        "AND SMSES.PHONE_NUMBER LIKE %1)\n"
                                        "OR EXISTS (SELECT 1 FROM EMAILS FOUND WHERE FOUND.FILE_ID = FILES.ID "
                                        "AND FOUND.MAIL_ADDRESS LIKE %1))\n"
                                        "AND (EMAILS.MAIL_ADDRESS LIKE %1\n"
                                        "OR %2\n"
                                        "OR EXISTS (SELECT 1 FROM SMSES WHERE SMSES.FILE_ID = FILES.ID "
                                        "AND SMSES.PHONE_NUMBER LIKE %1))\n")
                             .arg(pattern, filesTexts()));
}

QString ArchiveQuery::rowsStatement(const QString& where)
{
    // The limit, however high, makes the engine walk the packages down their date index and
    // stop once the rows asked for are read, where it would otherwise join and sort the
    // whole archive before the first row. The file lists, the package bytes and the long
    // texts the grid does not show stay out.
    return QStringLiteral("SELECT FIRST 2147483647\n"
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
           where + QStringLiteral("   ORDER BY FILES.INSERT_DATE DESC");
}

QString ArchiveQuery::searchStatement(const QString& like, QVariantList& values)
{
    // Asking each package for its password recipients and e-mails by their index costs more
    // than the package's own texts; when few of each match, one pass over each table finds
    // them, and the rows are then read by those keys alone. A pass stops once it has found
    // more than a few.
    const QString matchedSms = QStringLiteral("SELECT FILE_ID, FILE_ID FROM SMSES WHERE FILE_ID IS NOT NULL "
                                              "AND PHONE_NUMBER LIKE %1")
                                   .arg(pattern);
    const QString matchedEmails =
        QStringLiteral("SELECT ID, FILE_ID FROM EMAILS WHERE FILE_ID IS NOT NULL AND MAIL_ADDRESS LIKE %1")
            .arg(pattern);
    // The packages' texts are matched and the password recipients scanned on the second
    // connection's thread while this one scans the e-mails; its errors come back here
    // through the futures.
    Scanner& side = scanner();
    auto fileKeys = side.packageKeys(like, fewKeys);
    auto smsKeys = side.keys(matchedSms, like, fewKeys);
    QList<QPair<qint32, qint32>> emails;
    try {
        emails = keysOf(m_dataModule.default_trans(), matchedEmails, like, fewKeys);
    } catch (...) {
        fileKeys.wait();
        smsKeys.wait();
        throw;
    }
    const QList<QPair<qint32, qint32>> files = fileKeys.get();
    const QList<QPair<qint32, qint32>> sms = smsKeys.get();
    if (sms.size() > fewKeys)
        emails.clear();
    QString text;
    if (sms.size() > fewKeys || emails.size() > fewKeys) {
        text = statement(true);
    } else if (files.size() > fewKeys) {
        // The keys are the database's own integers.
        QStringList smsFiles;
        QStringList emailIds;
        QStringList found;
        for (const auto& [id, fileId] : sms) {
            smsFiles << QString::number(fileId);
            found << QString::number(fileId);
        }
        for (const auto& [id, fileId] : emails) {
            emailIds << QString::number(id);
            found << QString::number(fileId);
        }
        const QString texts = filesTexts();
        const auto in = [](const QString& column, const QStringList& keys) {
            return keys.isEmpty() ? QString()
                                  : QStringLiteral(" OR %1 IN (%2)").arg(column, keys.join(QStringLiteral(", ")));
        };
        text = rowsStatement(QStringLiteral("WHERE (%1%2)\nAND (%1%3%4)\n")
                                 .arg(texts, in(QStringLiteral("FILES.ID"), found),
                                      in(QStringLiteral("FILES.ID"), smsFiles),
                                      in(QStringLiteral("EMAILS.ID"), emailIds)));
    } else {
        // Every key is known: a package found by its texts or a password recipient shows all
        // its e-mails, one found by a recipient that e-mail; nothing is matched again.
        QStringList wholeFiles;
        QStringList emailIds;
        QStringList found;
        for (const auto& [id, fileId] : files + sms) {
            wholeFiles << QString::number(fileId);
            found << QString::number(fileId);
        }
        for (const auto& [id, fileId] : emails) {
            emailIds << QString::number(id);
            found << QString::number(fileId);
        }
        if (found.isEmpty())
            return QString();
        const auto in = [](const QString& column, const QStringList& keys) {
            return QStringLiteral("%1 IN (%2)")
                .arg(column, keys.isEmpty() ? QStringLiteral("NULL") : keys.join(QStringLiteral(", ")));
        };
        text = rowsStatement(QStringLiteral("WHERE %1\nAND (%2 OR %3)\n")
                                 .arg(in(QStringLiteral("FILES.ID"), found), in(QStringLiteral("FILES.ID"), wholeFiles),
                                      in(QStringLiteral("EMAILS.ID"), emailIds)));
    }
    const int parameters = int(text.count(pattern));
    for (int i = 0; i < parameters; ++i)
        values << like;
    return text;
}

void ArchiveQuery::open(const QString& searchText)
{
    close();
    if (searchText.size() > longestSearchText)
        throw PlatformError(QStringLiteral("Tekst do wyszukania jest za długi."));

    QVariantList values;
    QString text = statement(false);
    if (!searchText.isEmpty()) {
        // The searched columns hold only what the code page has: a text beyond it is in no
        // row, and must not reach the database as the "?" it would be turned into.
        const QString like = QLatin1Char('%') + searchText + QLatin1Char('%');
        if (Ansi::representable(like) != like)
            return;
        text = searchStatement(like, values);
        if (text.isEmpty())
            return;
    } else {
        scanner().attachSoon();
    }
    auto query = std::make_unique<QSqlQuery>(m_dataModule.default_trans());
    TDataModule1::run(*query, text, values);
    m_query = std::move(query);
}

QList<ArchiveQuery::Row> ArchiveQuery::fetch(int count)
{
    QList<Row> result;
    while (m_query && result.size() < count) {
        if (!m_query->next()) {
            const QSqlError error = m_query->lastError();
            close();
            if (error.isValid())
                throw PlatformError(TDataModule1::errorText(error));
            break;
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
