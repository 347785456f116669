/*
 * Owns the program's database access: one read and one write connection per instance, the shared
 * write transaction, the creation, upgrade and drop scripts, and the package texts used by the
 * archive search. ensureConnected attaches both connections on demand, and every accessor goes
 * through it; disconnectAll rolls back, closes them and drops the cached state. Inserted FILES,
 * EMAILS and SMSES rows are queued until the write transaction commits and only then handed to the
 * package texts, so rolled-back rows never reach the search.
 */
#include "store/TDataModule1.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/FirebirdFile.h"
#include "platform/TerminationSignals.h"
#include "store/PackageTexts.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

// The token in the creation script's file name that createdatabase replaces with the caller's
// path.
const QString placeholder = QStringLiteral("{nazwa_bazy}");

// The archive page reads the packages newest first, each with its e-mails and password
// recipients, and searches them; without these every row of the page would scan SMSES and
// EMAILS in full. A database made before them gets them when it is attached.
struct ArchiveIndex
{
    const char* name;
    const char* table;
    const char* definition;
};

// Each entry gives the index name looked up in RDB$INDICES, the table that must exist first, and
// the statement that builds the index.
constexpr ArchiveIndex archiveIndices[] = {
    {"IX_SMSES_FILE_ID", "SMSES", "CREATE INDEX IX_SMSES_FILE_ID ON SMSES (FILE_ID)"},
    {"IX_EMAILS_FILE_ID", "EMAILS", "CREATE INDEX IX_EMAILS_FILE_ID ON EMAILS (FILE_ID)"},
    {"IX_FILES_INSERT_DATE", "FILES", "CREATE DESCENDING INDEX IX_FILES_INSERT_DATE ON FILES (INSERT_DATE)"},
};

// Produces one ';'-ended statement per line, spliced into the creation script.
QString archiveIndexScript()
{
    QStringList statements;
    for (const ArchiveIndex& index : archiveIndices)
        statements << QString::fromLatin1(index.definition) + QLatin1Char(';');
    return statements.join(QLatin1Char('\n'));
}

// The scripts are kept as .sql files compiled into the core, so they read and diff as SQL.
QString scriptResource(const QString& name)
{
    // A missing resource raises instead of yielding an empty script.
    QFile file(QStringLiteral(":/store/sql/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(
            QStringLiteral(
                "Brak skryptu bazy danych %1 w programie: program jest niekompletny, zainstaluj go ponownie.")
                .arg(name));
    return QString::fromUtf8(file.readAll());
}

// The creation script's %1 is the login's password, %2 the archive page's indices.
QString createDatabaseScriptText()
{
    return scriptResource(QStringLiteral("create_database.sql")).arg(TDataModule1::password(), archiveIndexScript());
}

// Table and column names go into statement text, always quoted.
QString quotedName(const QString& name)
{
    // A name passes only if it is a letter followed by letters, digits, _ or $; any other name,
    // one with a quote or space included, raises. The result is upper-cased and double-quoted, so
    // files becomes "FILES".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!plain.match(name).hasMatch())
        throw PlatformError(QStringLiteral("Niedozwolona nazwa w bazie danych: %1").arg(name));
    return QLatin1Char('"') + name.toUpper() + QLatin1Char('"');
}

} // namespace

// Both script resources are read here, so a missing one fails at construction. The drop script is
// the single DROP DATABASE statement, which runScript turns into a call to dropDatabase.
TDataModule1::TDataModule1(EventLog& log, QObject* parent)
    : QObject(parent), m_log(log), m_createDatabaseScript(createDatabaseScriptText()),
      m_updateDatabaseScript(scriptResource(QStringLiteral("update_database.sql"))),
      m_dropDatabaseScript(QStringLiteral("DROP DATABASE;"))
{
    setObjectName(QStringLiteral("DataModule1"));
    // Every instance has connections of its own, so tests may run several side by side.
    static std::atomic<int> instances{0};
    // The counter starts at 1 and never repeats within a process, so the names stay distinct even
    // after an instance is destroyed.
    const int instance = ++instances;
    m_readName = QStringLiteral("DataModule1.default_trans.%1").arg(instance);
    m_writeName = QStringLiteral("DataModule1.default_write_trans.%1").arg(instance);
}

// The connections are closed before removeDatabase drops their names from Qt's registry.
TDataModule1::~TDataModule1()
{
    disconnectAll();
    QSqlDatabase::removeDatabase(m_readName);
    QSqlDatabase::removeDatabase(m_writeName);
}

QString TDataModule1::userName()
{
    return QStringLiteral("SYSDBA");
}

QString TDataModule1::password()
{
    return QStringLiteral("masterkey");
}

// A new path closes both connections, rolling back any open write transaction, and the next access
// attaches to the new file; the same path keeps them open.
void TDataModule1::setDatabase(const QString& path)
{
    if (path != m_path)
        disconnectAll();
    m_path = path;
}

QString TDataModule1::database() const
{
    return m_path;
}

// The script's first statement is parsed rather than run, and the file is made by
// FirebirdFile::create with its options. The remaining statements then run one by one on the new
// file, each committed on its own. On any failure the file is dropped, or deleted from disk if the
// drop raises, and the error is rethrown.
void TDataModule1::createdatabase(const QString& nazwa_bazy)
{
    if (nazwa_bazy.isEmpty())
        throw PlatformError(QStringLiteral("Nie podano ścieżki pliku bazy danych."));

    QList<SqlScript::Statement> statements = m_createDatabaseScript.statements();
    QString fileName;
    FirebirdFile::CreateOptions options;
    if (statements.isEmpty() || !SqlScript::parseCreateDatabase(statements.first().text, &fileName, &options))
        throw PlatformError(QStringLiteral("Skrypt tworzenia bazy danych nie zaczyna się od CREATE DATABASE."));
    statements.removeFirst();

    // The path reaches the engine as a parameter; it never becomes part of SQL text.
    const qsizetype at = fileName.indexOf(placeholder);
    // Only the first occurrence is replaced; a file name without the token is used as the script
    // gives it.
    if (at >= 0)
        fileName.replace(at, placeholder.size(), nazwa_bazy);

    // Closed first so that any open write transaction on the previous file is rolled back.
    disconnectAll();
    FirebirdFile::create(fileName, options);
    try {
        setDatabase(fileName);
        ensureConnected();
        for (const SqlScript::Statement& statement : std::as_const(statements))
            executeStatement(statement.text);
    } catch (...) {
        disconnectAll();
        try {
            FirebirdFile::drop(fileName, options.user, options.password);
        } catch (const PlatformError&) {
            QFile::remove(fileName);
        }
        throw;
    }
}

// Returns at once when both connections are open; otherwise it opens whichever is closed, reusing
// a connection name already registered. If either open fails, both are closed again before the
// error is raised.
void TDataModule1::ensureConnected()
{
    if (isConnected())
        return;
    if (m_path.isEmpty())
        throw PlatformError(QStringLiteral("Nie wskazano pliku bazy danych."));

    FirebirdFile::prepareEmbedded();
    // A database made by an earlier version may still be readable by the group or by anyone.
    FirebirdFile::restrictToOwner(m_path);
    for (const QString& name : {m_readName, m_writeName}) {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        if (!db.isValid())
            throw PlatformError(QStringLiteral("Brak sterownika bazy danych Firebird (QIBASE)."));
        if (db.isOpen())
            continue;
        db.setDatabaseName(m_path);
        db.setUserName(userName());
        db.setPassword(password());
        if (!db.open()) {
            const QString message = errorText(db.lastError());
            disconnectAll();
            throw PlatformError(message);
        }
    }
    // The engine sets handlers for SIGTERM and SIGINT of its own when it first attaches;
    // ours end the program cleanly, the engine's would only cut its connections.
    TerminationSignals::reinstall();
    // Runs on every attach, including the one createdatabase makes before its script has built the
    // tables.
    addMissingArchiveIndices();
}

void TDataModule1::addMissingArchiveIndices()
{
    // A table that is not there yet (the creation script is still to build it) is left
    // alone. A failure only leaves the archive page slower, so it stops nothing: the
    // next attach tries again.
    QStringList missing;
    {
        QSqlQuery query(default_trans());
        query.setForwardOnly(true);
        // Gives a row only when the table exists and the index does not; the table name is bound
        // first, then the index name.
        if (!query.prepare(QStringLiteral("SELECT 1 FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = ? AND NOT EXISTS "
                                          "(SELECT 1 FROM RDB$INDICES I WHERE I.RDB$INDEX_NAME = ?)")))
            return;
        for (const ArchiveIndex& index : archiveIndices) {
            query.addBindValue(QString::fromLatin1(index.table));
            query.addBindValue(QString::fromLatin1(index.name));
            if (query.exec() && query.next())
                missing << QString::fromLatin1(index.definition);
            // Releases the result so the same prepared query can run for the next index.
            query.finish();
        }
    }
    for (const QString& definition : std::as_const(missing)) {
        try {
            // Each index goes through executeStatement and is committed on its own; the first
            // failure skips the rest.
            executeStatement(definition);
        } catch (const PlatformError&) {
            return;
        }
    }
}

// A connection that is closed or was never added counts as disconnected.
bool TDataModule1::isConnected() const
{
    return QSqlDatabase::contains(m_readName) && QSqlDatabase::contains(m_writeName) &&
           QSqlDatabase::database(m_readName, false).isOpen() && QSqlDatabase::database(m_writeName, false).isOpen();
}

// Emits disconnecting before anything is closed. It then drops the package texts and the rows
// awaiting a commit, rolls back the write transaction if one is open, and closes both connections.
// The character-set cache is cleared because the next file may differ; with nothing open, only the
// signal and the clearing of state take place.
void TDataModule1::disconnectAll()
{
    emit disconnecting();
    forgetPackageTexts();
    m_uncommittedRows.clear();
    if (m_writeActive && QSqlDatabase::contains(m_writeName))
        QSqlDatabase::database(m_writeName, false).rollback();
    m_writeActive = false;
    for (const QString& name : {m_readName, m_writeName}) {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::database(name, false).close();
    }
    m_unicodeColumns.clear();
}

void TDataModule1::executeUpdateDatabaseScript()
{
    // An attach failure is the caller's error, not an upgrade failure.
    ensureConnected();
    runScript(m_updateDatabaseScript, true);
}

void TDataModule1::executeDropDatabaseScript()
{
    ensureConnected();
    runScript(m_dropDatabaseScript, true);
}

// Logs the message with a timestamp and shows the log, then throws SilentAbort in place of the
// original PlatformError.
void TDataModule1::update_database_scriptError(const QString& message)
{
    m_log.addLine(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                  QStringLiteral(" Aktualizacja struktury bazy nie powiodła się ") + message);
    m_log.showLog();
    throw SilentAbort();
}

// Attaches on demand, so it can raise PlatformError; default_write_trans works the same way.
QSqlDatabase TDataModule1::default_trans()
{
    ensureConnected();
    return QSqlDatabase::database(m_readName, false);
}

QSqlDatabase TDataModule1::default_write_trans()
{
    ensureConnected();
    return QSqlDatabase::database(m_writeName, false);
}

bool TDataModule1::writeTransactionActive() const
{
    return m_writeActive;
}

// Does nothing while a transaction is open, so several inserts share one transaction; the flag is
// set only after the engine has begun it.
void TDataModule1::startWriteTransaction()
{
    if (m_writeActive)
        return;
    QSqlDatabase db = default_write_trans();
    if (!db.transaction())
        throw PlatformError(errorText(db.lastError()));
    m_writeActive = true;
}

// The flag is cleared before the commit, so after a failed commit no transaction counts as open.
// The pending rows are taken out first and reach the package texts only when the commit succeeds;
// a failed commit discards them.
void TDataModule1::commitWriteTransaction()
{
    if (!m_writeActive)
        return;
    m_writeActive = false;
    QSqlDatabase db = QSqlDatabase::database(m_writeName, false);
    const QList<QPair<int, qint32>> rows = std::exchange(m_uncommittedRows, {});
    if (!db.commit())
        throw PlatformError(errorText(db.lastError()));
    m_texts->added(rows);
}

// A no-op without an open transaction; the pending rows are dropped because they were never
// committed.
void TDataModule1::rollbackWriteTransaction()
{
    if (!m_writeActive)
        return;
    m_writeActive = false;
    m_uncommittedRows.clear();
    QSqlDatabase db = QSqlDatabase::database(m_writeName, false);
    if (!db.rollback())
        throw PlatformError(errorText(db.lastError()));
}

// Builds one ? per given column with upper-cased names and appends the values to bound in the same
// order. A non-null string for a column whose character set is not UTF8 or UNICODE_FSS is mapped
// through bindableText first. If no ID is given, the ID comes from the generator: SMSES with
// PHONE_NUMBER gives INSERT INTO "SMSES" ("ID", "PHONE_NUMBER") VALUES (GEN_ID(GEN_SMSES_ID, 1),
// ?) RETURNING "ID".
QString TDataModule1::insertStatement(const QString& table, const QVariantMap& values, QVariantList& bound)
{
    const QString generator = keyGenerator(table);
    // keyGenerator also serves as the list of tables that may be inserted into.
    if (generator.isEmpty())
        throw PlatformError(QStringLiteral("Nieznana tabela bazy danych: %1").arg(table));

    const QSet<QString> unicode = unicodeColumns(table.toUpper());
    QStringList columns;
    QStringList places;
    bool keyGiven = false;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString column = it.key().toUpper();
        keyGiven = keyGiven || column == QLatin1String("ID");
        columns << quotedName(column);
        places << QStringLiteral("?");
        QVariant value = it.value();
        if (value.typeId() == QMetaType::QString && !value.toString().isNull() && !unicode.contains(column))
            value = bindableText(value.toString());
        bound << value;
    }
    if (!keyGiven) {
        columns.prepend(QStringLiteral("\"ID\""));
        places.prepend(QStringLiteral("GEN_ID(%1, 1)").arg(generator));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING \"ID\"")
        .arg(quotedName(table), columns.join(QStringLiteral(", ")), places.join(QStringLiteral(", ")));
}

// Runs inside the shared write transaction, starting it if needed, but does not commit. The ID is
// read from RETURNING. For FILES, EMAILS and SMSES the table kind and ID wait in m_uncommittedRows
// until commitWriteTransaction passes them on.
qint64 TDataModule1::insertRow(const QString& table, const QVariantMap& values)
{
    QVariantList bound;
    const QString statement = insertStatement(table, values, bound);

    startWriteTransaction();
    QSqlQuery query(default_write_trans());
    if (!query.prepare(statement))
        throw PlatformError(errorText(query.lastError()));
    for (const QVariant& value : std::as_const(bound))
        query.addBindValue(value);
    if (!query.exec())
        throw PlatformError(errorText(query.lastError()));
    if (!query.next())
        throw PlatformError(
            QStringLiteral("Baza danych nie zwróciła identyfikatora nowego wiersza tabeli %1.").arg(table));
    const qint64 id = query.value(0).toLongLong();
    // The tables the archive's search keeps in memory.
    static const QList<std::pair<QString, PackageTexts::Table>> searched{
        {QStringLiteral("FILES"), PackageTexts::Table::Files},
        {QStringLiteral("EMAILS"), PackageTexts::Table::Emails},
        {QStringLiteral("SMSES"), PackageTexts::Table::Smses}};
    for (const auto& [name, kind] : searched) {
        if (table.compare(name, Qt::CaseInsensitive) == 0)
            m_uncommittedRows.append({int(kind), qint32(id)});
    }
    return id;
}

// Replaces any value given for the BLOB column with a marker. The marker is a file to stream from
// when sourceFile is set, otherwise a blob that is written later. The statement and values are
// built here, where insertStatement can read the column character sets over the module's read
// connection.
StreamedRowInsert TDataModule1::prepareStreamedInsert(const QString& table, const QVariantMap& values,
                                                      const QString& blobColumn, const QString& sourceFile)
{
    QVariantMap all;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The BLOB column is matched without regard to case, so a second spelling of it cannot add
        // a second value.
        if (it.key().compare(blobColumn, Qt::CaseInsensitive) != 0)
            all.insert(it.key(), it.value());
    }
    all.insert(blobColumn.toUpper(), sourceFile.isEmpty()
                                         ? QVariant::fromValue(FirebirdFile::WrittenBlob{})
                                         : QVariant::fromValue(FirebirdFile::BlobFromFile{sourceFile}));
    QVariantList bound;
    const QString statement = insertStatement(table, all, bound);
    StreamedRowInsert insert(m_path, statement, bound);
    if (table.compare(QLatin1String("FILES"), Qt::CaseInsensitive) == 0) {
        // Committed on a thread of its own: the copy of the texts current then is told.
        insert.setCommitted([link = m_texts](qint64 id) {
            link->added({{int(PackageTexts::Table::Files), qint32(id)}});
        });
    }
    return insert;
}

// Locks the link's mutex, so it may run on a worker thread while the window thread replaces or
// drops the texts. With no texts loaded the rows are ignored. Otherwise each table gets one call
// with its IDs, which may be an empty list.
void TDataModule1::TextsLink::added(const QList<QPair<int, qint32>>& rows)
{
    std::lock_guard lock(mutex);
    if (!texts)
        return;
    for (const auto table : {PackageTexts::Table::Files, PackageTexts::Table::Emails, PackageTexts::Table::Smses}) {
        QList<qint32> ids;
        for (const auto& [kind, id] : rows) {
            if (kind == int(table))
                ids << id;
        }
        texts->added(table, ids);
    }
}

// Made on first use for the current path; later calls share the same object until
// forgetPackageTexts.
std::shared_ptr<PackageTexts> TDataModule1::packageTexts()
{
    std::lock_guard lock(m_texts->mutex);
    if (!m_texts->texts)
        m_texts->texts = std::make_shared<PackageTexts>(m_path);
    return m_texts->texts;
}

// The pointer is swapped out under the lock and stopped after the lock is released.
void TDataModule1::forgetPackageTexts()
{
    std::shared_ptr<PackageTexts> texts;
    {
        std::lock_guard lock(m_texts->mutex);
        texts.swap(m_texts->texts);
    }
    // Its read stops where it stands and its connection closes now, even while a search
    // still holds it for a moment: the file may be dropped next.
    if (texts)
        texts->stop();
}

// Opens an extra connection under the caller's name to any file with the module's login, or
// returns it if it is already open. Unlike ensureConnected, it runs no index check and leaves the
// name registered after a failed open.
QSqlDatabase TDataModule1::sideConnection(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    if (!db.isValid())
        throw PlatformError(QStringLiteral("Brak sterownika bazy danych Firebird (QIBASE)."));
    if (db.isOpen())
        return db;
    db.setDatabaseName(path);
    db.setUserName(userName());
    db.setPassword(password());
    if (!db.open())
        throw PlatformError(errorText(db.lastError()));
    // Should the engine ever bring its own signal handlers with an attach, ours come back.
    TerminationSignals::reinstall();
    return db;
}

// Each call makes a new blob writer on the current file with the module's login.
std::shared_ptr<FirebirdFile::StreamedBlob> TDataModule1::startStreamedBlob() const
{
    return std::make_shared<FirebirdFile::StreamedBlob>(m_path, userName(), password());
}

// An unknown name gives an empty string; archive_query gets the joined archive statement.
QString TDataModule1::queryStatement(const QString& query)
{
    static const QHash<QString, QString> statements{
        {QStringLiteral("address_book_query"), QStringLiteral("select * from address_book")},
        {QStringLiteral("config_query"), QStringLiteral("select * from config")},
        {QStringLiteral("files_query"), QStringLiteral("select * from files")},
        {QStringLiteral("file_query"), QStringLiteral("select * from files")},
        {QStringLiteral("smses_query"), QStringLiteral("select * from smses")},
        {QStringLiteral("mails_query"), QStringLiteral("select * from emails")},
    };
    if (query == QLatin1String("archive_query"))
        return archiveStatement();
    return statements.value(query);
}

// Gives one row per e-mail of each package, so a package with two e-mails appears twice, and the
// inner join leaves out a package that has none. PHONE_NUMBERS joins the package's SMSES numbers
// with commas.
QString TDataModule1::archiveStatement()
{
    return QStringLiteral(
        "SELECT \n"
        "    EMAILS.ID,\n"
        "    EMAILS.MAIL_ADDRESS,\n"
        "    EMAILS.SEND_DATE,\n"
        "    EMAILS.BODY,\n"
        "    EMAILS.SUBJECT,\n"
        "    EMAILS.ERROR,\n"
        "    EMAILS.MAIL_MIME,\n"
        "    EMAILS.WORKSTATION,\n"
        "    EMAILS.FILE_ID,\n"
        "    EMAILS.MAIL_METHOD,\n"
        "    FILES.ID,\n"
        "    FILES.NAME,\n"
        "    FILES.SOURCE_FILE,\n"
        "    FILES.\"SIZE\",\n"
        "    FILES.INSERT_DATE,\n"
        "    FILES.SHA1,\n"
        "    FILES.FILE_CONTENT,\n"
        "    FILES.\"PASSWORD\",\n"
        "    FILES.LISTVIEW_STREAM,\n"
        "    FILES.LISTVIEW_IMAGES,\n"
        "    (SELECT LIST(SMSES.PHONE_NUMBER, ',') FROM SMSES WHERE SMSES.FILE_ID = FILES.ID) AS PHONE_NUMBERS\n"
        "FROM FILES\n"
        "   INNER JOIN EMAILS ON (FILES.ID = EMAILS.FILE_ID)\n"
        "   ORDER BY INSERT_DATE DESC");
}

// Looked up without regard to case; an unknown table gives an empty name, which insertStatement
// rejects.
QString TDataModule1::keyGenerator(const QString& table)
{
    // The settings row takes its key from the address book's generator, as it always has.
    static const QHash<QString, QString> generators{
        {QStringLiteral("ADDRESS_BOOK"), QStringLiteral("GEN_ADDRESS_BOOK_ID")},
        {QStringLiteral("CONFIG"), QStringLiteral("GEN_ADDRESS_BOOK_ID")},
        {QStringLiteral("EMAILS"), QStringLiteral("GEN_EMAILS_ID")},
        {QStringLiteral("FILES"), QStringLiteral("GEN_FILES_ID")},
        {QStringLiteral("SMSES"), QStringLiteral("GEN_SMSES_ID")},
    };
    return generators.value(table.toUpper());
}

QString TDataModule1::unavailableMessage(const QString& what)
{
    return QStringLiteral("Nie można %1: baza danych programu jest niedostępna. Szczegóły błędu podano przy "
                          "uruchamianiu programu.")
        .arg(what);
}

// Prefers the engine's own message and falls back to Qt's text when the driver supplied none.
QString TDataModule1::errorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Binds the values in order; a failed prepare or exec raises, and on success the query is left
// before its first row for the caller to read.
void TDataModule1::run(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw PlatformError(errorText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw PlatformError(errorText(query.lastError()));
}

// Used for strings bound to columns whose character set is neither UTF8 nor UNICODE_FSS.
QVariant TDataModule1::bindableText(const QString& text)
{
    return Ansi::representable(text);
}

// With length 50, as for PHONE_NUMBER, the mapped text is cut to its first 50 characters.
QString TDataModule1::fittedText(const QString& text, int length)
{
    // The code page has one byte per character, so the cut is made after the mapping.
    return Ansi::representable(text).left(length);
}

// Statements run in order, each committed on its own, and a bare DROP DATABASE becomes a call to
// dropDatabase. With throughErrorHook set, a failure goes to update_database_scriptError, which
// throws SilentAbort, so the rethrow is reached only without the hook. Statements that ran before
// a failure stay committed.
void TDataModule1::runScript(const SqlScript& script, bool throughErrorHook)
{
    // A script may change any row: the texts are read anew when next needed.
    forgetPackageTexts();
    try {
        const QList<SqlScript::Statement> statements = script.statements();
        for (const SqlScript::Statement& statement : statements) {
            if (SqlScript::isDropDatabase(statement.text))
                dropDatabase();
            else
                executeStatement(statement.text);
        }
    } catch (const PlatformError& error) {
        if (throughErrorHook)
            update_database_scriptError(error.text());
        throw;
    }
}

void TDataModule1::executeStatement(const QString& statement)
{
    // Every statement of a script is committed on its own, together with whatever
    // else the write transaction holds at that moment.
    startWriteTransaction();
    // The query's scope closes before the rollback or commit, so the statement is released first.
    QString failure;
    {
        QSqlQuery query(default_write_trans());
        if (!query.exec(statement))
            failure = errorText(query.lastError());
    }
    if (!failure.isEmpty()) {
        // Rolls back everything the write transaction held, rows other writers left posted
        // included.
        rollbackWriteTransaction();
        throw PlatformError(failure);
    }
    commitWriteTransaction();
}

void TDataModule1::dropDatabase()
{
    // The engine drops a file only when nothing else is attached to it.
    const QString path = m_path;
    disconnectAll();
    FirebirdFile::drop(path, userName(), password());
}

// Cached per table name until disconnectAll. System names are padded, so TRIM makes them match the
// upper-cased column names that insertStatement compares against; table must be upper-case for the
// same reason.
QSet<QString> TDataModule1::unicodeColumns(const QString& table)
{
    const auto cached = m_unicodeColumns.constFind(table);
    if (cached != m_unicodeColumns.constEnd())
        return *cached;

    QSet<QString> columns;
    QSqlQuery query(default_trans());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF "
                                 "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                 "JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                                 "WHERE RF.RDB$RELATION_NAME = ? "
                                 "AND CS.RDB$CHARACTER_SET_NAME IN ('UTF8', 'UNICODE_FSS')"));
    query.addBindValue(table);
    if (!query.exec())
        throw PlatformError(errorText(query.lastError()));
    while (query.next())
        columns.insert(query.value(0).toString());
    m_unicodeColumns.insert(table, columns);
    return columns;
}
