#pragma once

#include "store/SqlScript.h"
#include "store/StreamedRowInsert.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class EventLog;
class PackageTexts;
class QSqlError;
class QSqlQuery;

// The data module: the connection to the local database, its read and write
// transactions, the table queries and the three scripts. One instance lives for the
// whole run of the program. Errors of the database are raised as PlatformError.
//
// The database is an embedded Firebird file reached by its path alone. Two connections
// of this process work on it: default_trans for reading (each query commits on its own)
// and default_write_trans for writing in explicit transactions.
class TDataModule1 : public QObject
{
    Q_OBJECT

public:
    explicit TDataModule1(EventLog& log, QObject* parent = nullptr);
    ~TDataModule1() override;

    // The file the connection works on; it attaches at its first use.
    void setDatabase(const QString& path);
    QString database() const;

    // Creates the database file at the full path and builds the schema; the connection
    // is then set to the new file and attached. Raises PlatformError; a failed creation
    // leaves no file behind.
    void createdatabase(const QString& nazwa_bazy);

    // Attaches both connections unless attached. Raises PlatformError.
    void ensureConnected();
    bool isConnected() const;
    // Rolls back open transactions and closes both connections, after disconnecting().
    void disconnectAll();

    // The schema upgrade. On a failing statement the error hook logs it, shows the log
    // and raises SilentAbort. A database that cannot be attached raises PlatformError.
    void executeUpdateDatabaseScript();

    // Drops the database file; failures go through the same hook (SilentAbort). Both
    // connections are closed first; afterwards the caller ends the program.
    void executeDropDatabaseScript();

    // The error hook of the upgrade and drop scripts: logs, shows the log window and
    // raises SilentAbort.
    [[noreturn]] void update_database_scriptError(const QString& message);

    // default_trans: the read connection. default_write_trans: the write connection,
    // whose transaction is started, committed or rolled back explicitly. Both attach
    // when needed and raise PlatformError when they cannot.
    QSqlDatabase default_trans();
    QSqlDatabase default_write_trans();
    bool writeTransactionActive() const;
    void startWriteTransaction();
    void commitWriteTransaction();
    void rollbackWriteTransaction();

    // Posts a new row into a table through the write transaction (starting it when
    // inactive); the table's key generator fills ID unless the values name it, and the
    // ID is returned. Texts go to WIN1250 columns as that code page can store them;
    // QByteArray values suit binary BLOB columns. Does not commit.
    qint64 insertRow(const QString& table, const QVariantMap& values);

    // The same insert with blobColumn filled from sourceFile in segments instead of from
    // memory, for a package file of any size. Prepared here (on this object's thread); its
    // run() works on any thread on a connection of its own, commits the row by itself and
    // returns the ID. The file is read only by run(). Raises PlatformError.
    // With sourceFile empty, blobColumn takes the BLOB of a startStreamedBlob() instead,
    // which the insert's run(blob) binds once its bytes are all written.
    StreamedRowInsert prepareStreamedInsert(const QString& table, const QVariantMap& values, const QString& blobColumn,
                                            const QString& sourceFile);
    // A BLOB of this database written on a connection of its own from bytes as they come.
    std::shared_ptr<FirebirdFile::StreamedBlob> startStreamedBlob() const;

    // Statements of the table queries, by query name: "address_book_query",
    // "config_query", "files_query", "file_query", "smses_query", "mails_query",
    // "archive_query". Empty for any other name.
    static QString queryStatement(const QString& query);
    static QString archiveStatement();
    // The generator that fills the key of a table's new rows; empty for an unknown table.
    static QString keyGenerator(const QString& table);

    // A text bound to a WIN1250 column: characters outside the code page become "?".
    static QVariant bindableText(const QString& text);
    // A text for a WIN1250 column of `length` characters: cut to that length, characters
    // outside the code page as "?".
    static QString fittedText(const QString& text, int length);

    // The scripts. Their texts may be replaced before they run.
    SqlScript& create_database_script() { return m_createDatabaseScript; }
    SqlScript& update_database_script() { return m_updateDatabaseScript; }
    SqlScript& drop_database_script() { return m_dropDatabaseScript; }

    // The engine's own text of a database error, or Qt's where the engine gave none.
    static QString errorText(const QSqlError& error);
    // The message that refuses an action (what: "wysłać pliku") when the database could not
    // be opened at start; the start-up has shown the reason then.
    static QString unavailableMessage(const QString& what);
    // Prepares the statement as a forward-only read, binds the values in order and runs
    // it; database errors raise PlatformError.
    static void run(QSqlQuery& query, const QString& statement, const QVariantList& values = {});

    // The login of the connection; the embedded engine does not check the password.
    static QString userName();
    static QString password();

    // A further read connection to the file at path, made (or found) under that name on the
    // calling thread, for work that runs beside the window's; close and remove it on the
    // same thread. Raises PlatformError.
    static QSqlDatabase sideConnection(const QString& name, const QString& path);

    // The archive's searchable texts, kept in memory for the whole run and told of every
    // FILES, EMAILS and SMSES row this module commits; made at the first call (not read
    // before its start()). Gone, with its read stopped, when the connections close.
    std::shared_ptr<PackageTexts> packageTexts();

signals:
    // The connections are about to close (the file may be dropped next): any other
    // connection to the file made for this module must close now.
    void disconnecting();

private:
    // Adds the indices of the archive page's reads that an older database lacks.
    void addMissingArchiveIndices();
    void runScript(const SqlScript& script, bool throughErrorHook);
    void executeStatement(const QString& statement);
    void dropDatabase();
    QSet<QString> unicodeColumns(const QString& table);
    // The INSERT ... RETURNING "ID" of insertRow with its values in order.
    QString insertStatement(const QString& table, const QVariantMap& values, QVariantList& bound);

    EventLog& m_log;
    QString m_path;
    QString m_readName;
    QString m_writeName;
    bool m_writeActive = false;
    SqlScript m_createDatabaseScript;
    SqlScript m_updateDatabaseScript;
    SqlScript m_dropDatabaseScript;
    QHash<QString, QSet<QString>> m_unicodeColumns;

    // The texts' copy, shared with the inserts that commit on threads of their own.
    struct TextsLink
    {
        std::mutex mutex;
        std::shared_ptr<PackageTexts> texts;
        void added(const QList<QPair<int, qint32>>& rows);
    };
    std::shared_ptr<TextsLink> m_texts = std::make_shared<TextsLink>();
    void forgetPackageTexts();
    // Rows of the searched tables posted in the write transaction (the table as
    // PackageTexts::Table, the ID), told of once it commits.
    QList<QPair<int, qint32>> m_uncommittedRows;
};
