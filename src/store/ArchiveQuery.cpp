/*
 * Reads the archive in two ways that share one open query and one page position. An empty search
 * runs the plain statement once and fetch drains it; a search first builds a Found off the window
 * thread from the in-memory package texts, then open(Found) and fetch read its packages in pages,
 * openNextPackages running one keyed statement per page as the previous one runs out. close drops
 * the query, the Found and the page position and raises the cancel flag a running search polls;
 * the constructor ties release to the data module's disconnecting signal.
 */
#include "store/ArchiveQuery.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "store/PackageTexts.h"
#include "store/TDataModule1.h"

#include <QPromise>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>

#include <atomic>

namespace {

// The fields of the rows' statement, in its order.
enum Field { FileId, MailAddress, SendDate, Body, Subject, Name, Size, Sha1, Password, PhoneNumbers };

// Keeps a null column apart from an empty one: null gives nullopt, an empty blob an empty array.
std::optional<QByteArray> bytesOrNull(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toByteArray();
}

} // namespace

ArchiveQuery::ArchiveQuery(TDataModule1& dataModule) : m_dataModule(dataModule)
{
    m_disconnecting = QObject::connect(&dataModule, &TDataModule1::disconnecting, [this] { release(); });
}

ArchiveQuery::~ArchiveQuery()
{
    // Disconnected before close, so the lambda, which captures this, cannot run on a destroyed
    // object.
    QObject::disconnect(m_disconnecting);
    close();
}

void ArchiveQuery::release()
{
    close();
}

QString ArchiveQuery::statement(bool searching)
{
    // With one key in each list the searching form shows the keyed statement's shape; real
    // searches build theirs from the keys found.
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
        // An empty list becomes IN (NULL), which matches no row, so a page with no whole package
        // still gives valid SQL.
        return QStringLiteral("%1 IN (%2)")
            .arg(column, texts.isEmpty() ? QStringLiteral("NULL") : texts.join(QStringLiteral(", ")));
    };
    // Example: packages {5, 7}, whole {5} and emails {12} give WHERE FILES.ID IN (5, 7) AND
    // (FILES.ID IN (5) OR EMAILS.ID IN (12)): package 5 with all its e-mails, package 7 with
    // e-mail 12 only.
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
    // Closing first raises the previous search's cancel flag, so a search still running gives up.
    close();
    if (searchText.size() > longestSearchText)
        throw PlatformError(QStringLiteral("Tekst do wyszukania jest za długi."));
    // The promise is shared with the worker, which finishes it; the future returned here stays
    // valid whichever side ends first.
    auto promise = std::make_shared<QPromise<Found>>();
    QFuture<Found> result = promise->future();
    promise->start();
    // The searched columns hold only what the code page has: a text beyond it is in no
    // row, and must not reach the database as the "?" it would be turned into.
    const QString like = QLatin1Char('%') + searchText + QLatin1Char('%');
    // An already finished future with an empty Found, without touching the database.
    if (Ansi::representable(like) != like) {
        promise->addResult(Found());
        promise->finish();
        return result;
    }

    // The read connection attaches first: the engine's first attach in the process sets
    // signal handlers that the data module then replaces with the program's own. A file
    // that cannot be attached is told at once.
    m_dataModule.ensureConnected();
    // Everything is matched in memory, off the window thread.
    std::shared_ptr<PackageTexts> texts = m_dataModule.packageTexts();
    // A fresh flag per search: close() sets the old one while the worker keeps its own pointer, so
    // a later search cannot clear an earlier one's cancel.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([promise, texts, like, cancel = m_cancel] {
        Found found;
        const auto cancelled = [cancel] { return cancel->load(); };
        try {
            bool stopped = false;
            found.packages = texts->matching(like, cancelled, &stopped);
            for (const qint32 id : std::as_const(found.packages))
                found.whole.insert(id);
            const PackageTexts::Recipients recipients = texts->matchingRecipients(like, cancelled, &stopped);
            bool more = false;
            // Example: matching gives [9, 4]; password recipients 4 and 6 make whole {9, 4, 6} and
            // append 6; e-mail 30 of package 6 is skipped, e-mail 31 of package 2 starts emails[2]
            // and appends 2; with more set, order puts [9, 4, 6, 2] in the archive's order.
            for (const qint32 fileId : recipients.passwordPackages) {
                if (!found.whole.contains(fileId)) {
                    found.whole.insert(fileId);
                    found.packages.append(fileId);
                    more = true;
                }
            }
            for (const auto& [id, fileId] : recipients.emails) {
                if (found.whole.contains(fileId))
                    continue;
                auto& ids = found.emails[fileId];
                if (ids.isEmpty()) {
                    found.packages.append(fileId);
                    more = true;
                }
                ids.append(id);
            }
            // When only the text matches were found, the list stays as matching returned it.
            if (more)
                texts->order(found.packages, cancelled);
            found.cancelled = stopped || cancelled();
        } catch (const PlatformError& error) {
            found.error = error.text();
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
        // The plain read also starts loading the texts, so a search typed later may find them
        // ready.
        prepareSearch();
        auto query = std::make_unique<QSqlQuery>(m_dataModule.default_trans());
        TDataModule1::run(*query, statement(false));
        m_query = std::move(query);
        return;
    }
    QFuture<Found> search = find(searchText);
    // result() blocks the caller until the worker has added its result.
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
    // The previous page's query goes first, ending its transaction before the next one starts.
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
    // A batch ends at 32 packages or before a package whose found e-mails would pass 500; the
    // first package is always taken. Example: ten packages holding 480 e-mails and an eleventh
    // with 30 end the batch at ten. A package with 700 found e-mails, coming first, is read with
    // its first 500 only.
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
    // A plain read has no m_found, so it ends once its one query is dropped; a search ends when no
    // query is open and every package has been paged.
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
        // next() is false both at the end and on an error; lastError tells them apart. An error
        // closes the whole read before raising; the end drops only the query, and the loop opens
        // the next page if one is left.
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
        // The Field values are positions in rowsStatement's select list, so a column added or
        // moved there needs the enum changed in the same order.
        row.FILE_ID = query.value(FileId).toInt();
        row.MAIL_ADDRESS = query.value(MailAddress).toString();
        row.SEND_DATE = query.value(SendDate).toDateTime();
        row.BODY = query.value(Body).toString();
        row.SUBJECT = query.value(Subject).toString();
        row.NAME = query.value(Name).toString();
        const QVariant sizeValue = query.value(Size);
        // SIZE stays unset for a null column rather than becoming 0.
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
    // The flag is raised for a worker still running, which holds its own copy of the pointer,
    // before this object forgets it.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
}

QList<ArchiveQuery::Row> ArchiveQuery::rows(const QString& searchText)
{
    open(searchText);
    QList<Row> result;
    // Pages of 256 rows until the read ends; an error raised by fetch leaves the read closed.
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
    // next() is false both for a missing row and an error, so lastError decides: an error is
    // raised, a missing row gives an empty ListView with the stream unset.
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
    // FILE and LISTVIEW_STREAM keep null apart from empty bytes; LISTVIEW_IMAGES gives empty bytes
    // for a null.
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
