#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class EventLog;

// The data module: the connection to the local database, its read and write
// transactions, the table queries and the three scripts. One instance lives for the
// whole run of the program. Errors of the database are raised as PlatformError.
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
    // Rolls back open transactions and closes both connections.
    void disconnectAll();

    // The schema upgrade. On a failing statement the error hook logs it, shows the log
    // and raises SilentAbort. A database that cannot be attached raises PlatformError.
    void executeUpdateDatabaseScript();

    // Drops the database file; failures go through the same hook (SilentAbort).
    void executeDropDatabaseScript();

    // The error hook of the upgrade and drop scripts: logs, shows the log window.
    void update_database_scriptError(const QString& message);

    // default_trans: the read connection. default_write_trans: the write connection,
    // whose transaction is started, committed or rolled back explicitly.
    QSqlDatabase default_trans();
    QSqlDatabase default_write_trans();
    bool writeTransactionActive() const;
    void startWriteTransaction();
    void commitWriteTransaction();
    void rollbackWriteTransaction();

    // Posts a new row into a table through the write transaction (starting it when
    // inactive); the table's generator fills ID, which is returned. Text values are
    // bound as WIN1250 can store them. Does not commit.
    qint64 insertRow(const QString& table, const QVariantMap& values);

    // Statements of the table queries.
    static QString archiveStatement();

    // A text bound to a WIN1250 column: characters outside the code page become "?".
    static QVariant bindableText(const QString& text);

private:
    EventLog& m_log;
    QString m_path;
    QString m_readName;
    QString m_writeName;
    bool m_writeActive = false;
};
