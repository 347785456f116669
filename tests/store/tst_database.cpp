/*
 * Exercises the database module against real database files: creation, schema, upgrade on attach,
 * inserts, streamed package inserts, code-page conversion, drop and file permissions. Each test
 * makes its own folder under one temporary root, so tests never share a file, except the database
 * built once in initTestCase, which the schema checks and the code-page test use. The schema is
 * read back through the isql tool from the system tables and turned into plain text lines, so
 * expected values are simple string lists. Two failure modes are checked throughout: SilentAbort
 * with exactly one log line shown to the user, and PlatformError passed to the caller with nothing
 * logged.
 */
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "store/SettingsColumns.h"
#include "store/TDataModule1.h"
#include "support/Isql.h"
#include "support/TestDatabases.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include <sys/stat.h>

namespace {

// The permission bits of a file or folder, as the system keeps them; -1 when it is missing.
int modeOf(const QString& path)
{
    // Zero-initialised so a failed stat leaves no stale fields; only the return code is trusted.
    struct stat info = {};
    // The mask keeps the permission bits plus setuid, setgid and sticky and drops the file-type
    // bits, so a regular file with st_mode 0100600 gives 0600, which the tests compare against
    // octal literals.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Matches one event-log entry: a date and time, then the fixed upgrade-failure message, then at
// least one non-space character of detail. Both the failed upgrade and the failed drop are
// expected to write a line of this shape.
const QRegularExpression failureLine(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} Aktualizacja struktury bazy nie powiodła się \\S.*$"));

// One column as "NAME TYPE [CHARSET/COLLATION] [NOT NULL]", read from the system tables.
const char* const columnsQuery = R"SQL(
SELECT TRIM(RF.RDB$FIELD_NAME) || '|' || F.RDB$FIELD_TYPE || '|' || COALESCE(F.RDB$FIELD_SUB_TYPE, 0) || '|'
       || COALESCE(F.RDB$CHARACTER_LENGTH, 0) || '|' || COALESCE(F.RDB$SEGMENT_LENGTH, 0) || '|'
       || COALESCE(TRIM(CS.RDB$CHARACTER_SET_NAME), '') || '|' || COALESCE(TRIM(CO.RDB$COLLATION_NAME), '') || '|'
       || COALESCE(RF.RDB$NULL_FLAG, 0)
FROM RDB$RELATION_FIELDS RF
JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
LEFT JOIN RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
     AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0)
WHERE RF.RDB$RELATION_NAME = '%1'
ORDER BY RF.RDB$FIELD_POSITION;
)SQL";

// Turns one '|'-separated row of columnsQuery into the text used by the expected lists. Example:
// "NAME|37|0|255|0|WIN1250|WIN1250|0" becomes "NAME VARCHAR(255) WIN1250/WIN1250". A row that does
// not split into exactly eight parts is returned as it is, so a mismatch shows the raw row in the
// comparison.
QString describeColumn(const QString& row)
{
    // Parts in order: name, field type, sub-type, character length, segment length, character set,
    // collation, null flag.
    const QStringList part = row.split(QLatin1Char('|'));
    if (part.size() != 8)
        return row;
    // The numeric codes are mapped only as listed below; any other code is shown as "type N" so an
    // unexpected column type still fails visibly.
    QString type;
    switch (part[1].toInt()) {
    case 7:
        type = QStringLiteral("SMALLINT");
        break;
    case 8:
        type = QStringLiteral("INTEGER");
        break;
    case 16:
        type = QStringLiteral("BIGINT");
        break;
    case 35:
        type = QStringLiteral("TIMESTAMP");
        break;
    case 14:
        type = QStringLiteral("CHAR(%1)").arg(part[3]);
        break;
    case 37:
        type = QStringLiteral("VARCHAR(%1)").arg(part[3]);
        break;
    case 261:
        // Blobs keep their sub-type and segment size, e.g. "BLOB SUB_TYPE 0 SEGMENT SIZE 8192" for
        // binary content; binary blobs have no character set, so nothing is appended after them.
        type = QStringLiteral("BLOB SUB_TYPE %1 SEGMENT SIZE %2").arg(part[2], part[4]);
        break;
    default:
        type = QStringLiteral("type %1").arg(part[1]);
    }
    QString text = part[0] + QLatin1Char(' ') + type;
    // Columns without a character set (integers, timestamps, binary blobs) get no "SET/COLLATION"
    // suffix; text columns always show both, even when the collation is the set's default.
    if (!part[5].isEmpty())
        text += QLatin1Char(' ') + part[5] + QLatin1Char('/') + part[6];
    // The null flag is 1 only for columns declared NOT NULL; a missing flag arrives as 0 through
    // the COALESCE in the query.
    if (part[7] == QLatin1String("1"))
        text += QStringLiteral(" NOT NULL");
    return text;
}

// Returns the table's columns in physical position order, one described line each; an unknown
// table gives an empty list.
QStringList columnsOf(const QString& database, const QString& table)
{
    QStringList columns;
    // The table name is pasted into the query text, so it must be a plain identifier as in the
    // test data.
    const QStringList rows = Isql::query(database, QString::fromLatin1(columnsQuery).arg(table));
    for (const QString& row : rows)
        columns << describeColumn(row);
    return columns;
}

// The CONFIG table of a database made before FILE_SAVE_TO_DB and PASS_OUTSIDE_TEMPLATE.
const char* const olderConfigTable = R"SQL(
CREATE TABLE CONFIG (
    ID INTEGER NOT NULL, MAIL_METHOD INTEGER, MAIL_FROM VARCHAR(255), MAIL_FROM_FRIENDLY_NAME VARCHAR(255),
    MAIL_SMTP_SERVER VARCHAR(255), MAIL_SMTP_USER VARCHAR(255), MAIL_SMTP_PASSWORD VARCHAR(255),
    MAIL_REPLYTO VARCHAR(255), MAIL_SMTP_PORT INTEGER, MAIL_START_TLS VARCHAR(1),
    MAIL_TEMPLATE BLOB SUB_TYPE 1 SEGMENT SIZE 80, SMS_TEMPLATE BLOB SUB_TYPE 1 SEGMENT SIZE 80,
    MAIL_SUBJECT VARCHAR(255) COLLATE PXW_PLK, SMS_METHOD INTEGER, SMS_API_DOMAIN VARCHAR(100),
    SMS_API_PATH VARCHAR(255), SMS_API_FROM VARCHAR(100), MAIL_SIGN VARCHAR(1), MAIL_MAX_ATTACHMENT_SIZE INTEGER);
ALTER TABLE CONFIG ADD CONSTRAINT FK_CONFIG PRIMARY KEY (ID);
INSERT INTO CONFIG (ID, MAIL_METHOD, MAIL_SUBJECT) VALUES (1, 3, 'Przesyłka');
)SQL";

// Columns of a freshly created CONFIG in physical order; the two newer columns sit before
// MAIL_MAX_ATTACHMENT_SIZE here, while an upgraded older table has them appended at the end
// instead.
const QStringList currentConfigColumns{
    QStringLiteral("ID INTEGER NOT NULL"),
    QStringLiteral("MAIL_METHOD INTEGER"),
    QStringLiteral("MAIL_FROM VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_FROM_FRIENDLY_NAME VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_SMTP_SERVER VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_SMTP_USER VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_SMTP_PASSWORD VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_REPLYTO VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_SMTP_PORT INTEGER"),
    QStringLiteral("MAIL_START_TLS VARCHAR(1) WIN1250/WIN1250"),
    QStringLiteral("MAIL_TEMPLATE BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
    QStringLiteral("SMS_TEMPLATE BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
    QStringLiteral("MAIL_SUBJECT VARCHAR(255) WIN1250/PXW_PLK"),
    QStringLiteral("SMS_METHOD INTEGER"),
    QStringLiteral("SMS_API_DOMAIN VARCHAR(100) WIN1250/WIN1250"),
    QStringLiteral("SMS_API_PATH VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("SMS_API_FROM VARCHAR(100) WIN1250/WIN1250"),
    QStringLiteral("MAIL_SIGN VARCHAR(1) WIN1250/WIN1250"),
    QStringLiteral("FILE_SAVE_TO_DB VARCHAR(1) WIN1250/WIN1250"),
    QStringLiteral("PASS_OUTSIDE_TEMPLATE VARCHAR(255) WIN1250/WIN1250"),
    QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE INTEGER"),
};

// Runs a one-value SELECT on the given connection, binding at most one positional parameter; an
// invalid QVariant means no parameter is bound.
QVariant readOne(QSqlDatabase db, const QString& select, const QVariant& parameter = QVariant())
{
    QSqlQuery query(db);
    query.prepare(select);
    if (parameter.isValid())
        query.addBindValue(parameter);
    // A failed statement or an empty result both log the statement and error, then return the text
    // "<no row>" as the value, so the caller's QCOMPARE fails with a readable value instead of
    // reading an invalid record.
    if (!query.exec() || !query.next()) {
        qWarning() << select << query.lastError().text();
        return QStringLiteral("<no row>");
    }
    return query.value(0);
}

// Gives a printable form for comparisons: NULL becomes "<null>", byte arrays are decoded as UTF-8
// and everything else goes through QVariant::toString.
QString asText(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("<null>");
    // Text BLOBs arrive as the connection's UTF-8 bytes.
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
}

} // namespace

// Test case whose private slots run in declaration order under Qt Test; data functions ending in
// _data feed rows to the slot of the same name.
class TestDatabase : public QObject
{
    Q_OBJECT

private:
    // Removed with all test folders when the test object is destroyed.
    QTemporaryDir m_root;
    // Counts folders made so far; its value prefixes each new folder name so names repeat safely.
    int m_folders = 0;
    // Built once in initTestCase and reused by the read-only schema tests and the code-page test.
    QString m_schemaDatabase;

    // Makes a fresh folder under the root and returns its path; the third call with the default
    // name gives "<root>/3-baza". Names from test data may hold quotes or non-ASCII letters and
    // are used as given.
    QString newFolder(const QString& name = QStringLiteral("baza"))
    {
        const QString path = m_root.path() + QStringLiteral("/%1-%2").arg(++m_folders).arg(name);
        QDir().mkpath(path);
        return path;
    }

    // A database made by the program, with its connections closed again.
    QString createdDatabase()
    {
        const QString path = newFolder() + QStringLiteral("/VELMORA.FDB");
        TestDatabases::create(path);
        return path;
    }

    // A database made by the isql tool, without the program's creation script.
    QString isqlDatabase(const QString& schema)
    {
        // Each call gets its own folder, so several isql-made databases can coexist in one test
        // run.
        const QString path = newFolder() + QStringLiteral("/VELMORA.FDB");
        // No database path is passed, because the script itself creates the file; page size,
        // dialect and default character set are the same as those checked for a program-made
        // database.
        const Isql::Result result = Isql::run(
            QString(),
            QStringLiteral(
                "SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'masterkey' "
                "PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1250;\n%2\nCOMMIT;\n")
                .arg(path, schema));
        // Records a test failure with isql's error output; the path is returned in every case.
        if (result.exitCode != 0)
            QTest::qFail(qPrintable(QStringLiteral("isql-fb: ") + result.err), __FILE__, __LINE__);
        return path;
    }

    // The indices of a database that no constraint made: name, column and direction.
    static QStringList archiveIndices(const QString& path)
    {
        // Drops system indices and any index backing a constraint (the primary keys), so only
        // separately created indices remain; descending indices are type 1. Ordering by the whole
        // text line makes the list comparable.
        return Isql::query(path, QStringLiteral(R"SQL(
SELECT TRIM(I.RDB$INDEX_NAME) || ' ' || TRIM(I.RDB$RELATION_NAME) || '.' || TRIM(S.RDB$FIELD_NAME) || ' '
       || IIF(COALESCE(I.RDB$INDEX_TYPE, 0) = 1, 'descending', 'ascending')
FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME
WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0
  AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)
ORDER BY 1;
)SQL"));
    }

private slots:
    // The root must exist before any folder is made, and the shared database is made once for all
    // later slots.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_schemaDatabase = createdDatabase();
        QVERIFY(QFile::exists(m_schemaDatabase));
    }

    // Folder names with a single quote, Polish letters and SQL-like text check that the path
    // reaches the database creation unchanged and intact.
    void createsTheDatabaseWhereverThePathPoints_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("dane");
        QTest::newRow("quote and Polish letters") << QStringLiteral("Zażółć 'gęślą' jaźń");
        QTest::newRow("SQL in the name") << QStringLiteral("x'; DROP DATABASE; --");
    }

    // Creates through the module itself, writes and commits one row, then disconnects before isql
    // reads the file.
    void createsTheDatabaseWhereverThePathPoints()
    {
        QFETCH(QString, folder);
        const QString path = newFolder(folder) + QStringLiteral("/VELMORA.FDB");
        MemoryEventLog log;
        {
            // The inner scope destroys the module before the file is inspected from outside.
            TDataModule1 module(log);
            module.createdatabase(path);
            QVERIFY(module.isConnected());
            QCOMPARE(module.database(), path);
            QCOMPARE(
                module.insertRow(QStringLiteral("ADDRESS_BOOK"), {{QStringLiteral("NAME"), QStringLiteral("Anna")}}),
                1);
            module.commitWriteTransaction();
            module.disconnectAll();
            QVERIFY(!module.isConnected());
        }
        // A successful creation writes nothing to the event log.
        QVERIFY(log.lines.isEmpty());
        QVERIFY(QFile::exists(path));
        // Four statements, one output line each: page size with SQL dialect, the database's
        // default character set, the default collation of WIN1250, and the committed row.
        const QStringList rows =
            Isql::query(path, QStringLiteral("SELECT MON$PAGE_SIZE || '|' || MON$SQL_DIALECT FROM MON$DATABASE;\n"
                                             "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE;\n"
                                             "SELECT TRIM(RDB$DEFAULT_COLLATE_NAME) FROM RDB$CHARACTER_SETS "
                                             "WHERE RDB$CHARACTER_SET_NAME = 'WIN1250';\n"
                                             "SELECT NAME FROM ADDRESS_BOOK;"));
        QCOMPARE(rows, (QStringList{QStringLiteral("16384|3"), QStringLiteral("WIN1250"), QStringLiteral("WIN1250"),
                                    QStringLiteral("Anna")}));
    }

    // Every table of the created schema with its full column description, so a type, length,
    // character set or order change shows up here.
    void tablesHaveTheirColumnsInOrder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("ADDRESS_BOOK") << QStringLiteral("ADDRESS_BOOK")
                                      << QStringList{QStringLiteral("ID INTEGER NOT NULL"),
                                                     QStringLiteral("NAME VARCHAR(255) WIN1250/WIN1250"),
                                                     QStringLiteral("EMAIL VARCHAR(255) WIN1250/WIN1250"),
                                                     QStringLiteral("SMS VARCHAR(255) WIN1250/WIN1250")};
        // CONFIG uses the shared list so this test and the upgrade test expect the same layout.
        QTest::newRow("CONFIG") << QStringLiteral("CONFIG") << currentConfigColumns;
        QTest::newRow("EMAILS") << QStringLiteral("EMAILS")
                                << QStringList{
                                       QStringLiteral("ID INTEGER NOT NULL"),
                                       QStringLiteral("MAIL_ADDRESS VARCHAR(255) WIN1250/WIN1250"),
                                       QStringLiteral("SEND_DATE TIMESTAMP"),
                                       QStringLiteral("BODY BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
                                       QStringLiteral("SUBJECT VARCHAR(255) WIN1250/WIN1250"),
                                       QStringLiteral("ERROR BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
                                       QStringLiteral("MAIL_MIME BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
                                       QStringLiteral("WORKSTATION VARCHAR(40) WIN1250/WIN1250"),
                                       QStringLiteral("FILE_ID INTEGER"),
                                       QStringLiteral("MAIL_METHOD SMALLINT")};
        QTest::newRow("FILES") << QStringLiteral("FILES")
                               << QStringList{
                                      QStringLiteral("ID INTEGER NOT NULL"),
                                      QStringLiteral("NAME VARCHAR(255) WIN1250/WIN1250"),
                                      QStringLiteral("SOURCE_FILE BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
                                      QStringLiteral("FILE BLOB SUB_TYPE 0 SEGMENT SIZE 8192"),
                                      QStringLiteral("SIZE BIGINT"),
                                      QStringLiteral("INSERT_DATE TIMESTAMP"),
                                      QStringLiteral("SHA1 CHAR(40) WIN1250/WIN1250"),
                                      QStringLiteral("FILE_CONTENT BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
                                      QStringLiteral("PASSWORD VARCHAR(255) WIN1250/WIN1250"),
                                      QStringLiteral("LISTVIEW_STREAM BLOB SUB_TYPE 0 SEGMENT SIZE 80"),
                                      QStringLiteral("LISTVIEW_IMAGES BLOB SUB_TYPE 0 SEGMENT SIZE 80")};
        QTest::newRow("SMSES") << QStringLiteral("SMSES")
                               << QStringList{QStringLiteral("ID INTEGER NOT NULL"),
                                              QStringLiteral("PHONE_NUMBER VARCHAR(50) WIN1250/WIN1250"),
                                              QStringLiteral("MESSAGE BLOB SUB_TYPE 1 SEGMENT SIZE 80 WIN1250/WIN1250"),
                                              QStringLiteral("FILE_ID INTEGER"),
                                              QStringLiteral("SEND_DATE TIMESTAMP"),
                                              QStringLiteral("SMS_METHOD SMALLINT"),
                                              QStringLiteral("API_RESPONSE BLOB SUB_TYPE 1 SEGMENT SIZE 80 UTF8/UTF8")};
    }

    // Compares against the shared database made in initTestCase.
    void tablesHaveTheirColumnsInOrder()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QCOMPARE(columnsOf(m_schemaDatabase, table), columns);
    }

    // The load, the save and the settings page go by the settings' column table; it must say
    // what the created CONFIG holds, column by column and in its physical order.
    void settingsColumnTableAgreesWithTheSchema()
    {
        // Rebuilds "NAME TYPE" from the settings column table. Flag and Varchar both map to
        // VARCHAR with the column's length, and TextBlob to bare BLOB; a type outside these cases
        // leaves the text empty, so the comparison fails.
        QStringList described;
        for (const SettingsColumn& column : settingsColumns()) {
            QString type;
            switch (column.type) {
            case SettingsColumn::Type::Integer:
                type = QStringLiteral("INTEGER");
                break;
            case SettingsColumn::Type::Varchar:
            case SettingsColumn::Type::Flag:
                type = QStringLiteral("VARCHAR(%1)").arg(column.length);
                break;
            case SettingsColumn::Type::TextBlob:
                type = QStringLiteral("BLOB");
                break;
            }
            described << QLatin1String(column.name) + QLatin1Char(' ') + type;
        }
        // Only the first two words of each schema line are kept: "MAIL_FROM VARCHAR(255)
        // WIN1250/WIN1250" becomes "MAIL_FROM VARCHAR(255)" and "MAIL_TEMPLATE BLOB SUB_TYPE 1
        // SEGMENT SIZE 80 WIN1250/WIN1250" becomes "MAIL_TEMPLATE BLOB", so character sets and NOT
        // NULL are not compared here.
        QStringList schema;
        for (const QString& column : columnsOf(m_schemaDatabase, QStringLiteral("CONFIG")))
            schema << column.section(QLatin1Char(' '), 0, 1);
        // Both lists are in column order, so a reordered, added or missing column fails as well.
        QCOMPARE(described, schema);
    }

    // Four system-table queries print one line per user generator, constraint column, trigger and
    // procedure, each sorted by name, so the whole metadata set compares as one list.
    void schemaHasItsKeysGeneratorsTriggersAndProcedure()
    {
        // Constraints are joined to non-system tables to keep system constraints out; the
        // procedure query has no ORDER BY and one row is expected.
        const QStringList rows = Isql::query(m_schemaDatabase, QStringLiteral(R"SQL(
SELECT 'generator ' || TRIM(RDB$GENERATOR_NAME) || ' ' || RDB$INITIAL_VALUE || ' ' || RDB$GENERATOR_INCREMENT
FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$GENERATOR_NAME;
SELECT 'constraint ' || TRIM(RC.RDB$CONSTRAINT_NAME) || ' ' || TRIM(RC.RDB$CONSTRAINT_TYPE) || ' '
       || TRIM(RC.RDB$RELATION_NAME) || '.' || TRIM(S.RDB$FIELD_NAME)
FROM RDB$RELATION_CONSTRAINTS RC JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME
JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RC.RDB$RELATION_NAME AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0
ORDER BY RC.RDB$CONSTRAINT_NAME;
SELECT 'trigger ' || TRIM(RDB$TRIGGER_NAME) || ' ' || TRIM(RDB$RELATION_NAME) || ' type ' || RDB$TRIGGER_TYPE
       || ' position ' || RDB$TRIGGER_SEQUENCE || ' inactive ' || COALESCE(RDB$TRIGGER_INACTIVE, 0)
FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$TRIGGER_NAME;
SELECT 'procedure ' || TRIM(RDB$PROCEDURE_NAME) || ' ' || COALESCE(RDB$PROCEDURE_INPUTS, 0) || ' '
       || COALESCE(RDB$PROCEDURE_OUTPUTS, 0)
FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
)SQL"));
        // Trigger type 1: before insert.
        const QStringList expected{
            QStringLiteral("generator GEN_ADDRESS_BOOK_ID 0 1"),
            QStringLiteral("generator GEN_EMAILS_ID 0 1"),
            QStringLiteral("generator GEN_FILES_ID 0 1"),
            QStringLiteral("generator GEN_SMSES_ID 0 1"),
            QStringLiteral("constraint FK_ADDRESS_BOOK PRIMARY KEY ADDRESS_BOOK.ID"),
            QStringLiteral("constraint FK_CONFIG PRIMARY KEY CONFIG.ID"),
            QStringLiteral("constraint FK_EMAILS PRIMARY KEY EMAILS.ID"),
            QStringLiteral("constraint FK_FILES PRIMARY KEY FILES.ID"),
            QStringLiteral("constraint FK_SMSES PRIMARY KEY SMSES.ID"),
            QStringLiteral("trigger ADDRESS_BOOK_BI ADDRESS_BOOK type 1 position 0 inactive 0"),
            QStringLiteral("trigger EMAILS_BI EMAILS type 1 position 0 inactive 0"),
            QStringLiteral("trigger FILES_BI FILES type 1 position 0 inactive 0"),
            QStringLiteral("trigger SMSES_BI SMSES type 1 position 0 inactive 0"),
            QStringLiteral("procedure CLEAR_DATABASE 0 0"),
        };
        // Generators start at 0 with step 1, each table has one primary key on ID, and each table
        // except CONFIG has one active before-insert trigger at position 0.
        QCOMPARE(rows, expected);
    }

    // Works on its own new database because it empties every table.
    void triggersFillKeysAndClearDatabaseEmptiesEverything()
    {
        const QString path = createdDatabase();
        // CONFIG gets an explicit ID of 7, so no generator is drawn for it. The ids line
        // concatenates the highest key per table without separators: 1 for ADDRESS_BOOK, 1 for
        // EMAILS, 2 for FILES after two rows, 1 for SMSES, giving "ids 1121". The inserts are
        // committed before the procedure runs.
        const QStringList rows = Isql::query(path, QStringLiteral(R"SQL(
INSERT INTO ADDRESS_BOOK (NAME) VALUES ('Anna');
INSERT INTO EMAILS (MAIL_ADDRESS) VALUES ('a@example.com');
INSERT INTO FILES (NAME) VALUES ('a.zip');
INSERT INTO FILES (NAME) VALUES ('b.zip');
INSERT INTO SMSES (PHONE_NUMBER) VALUES ('+48600100200');
INSERT INTO CONFIG (ID, MAIL_METHOD) VALUES (7, 3);
SELECT 'ids ' || (SELECT MAX(ID) FROM ADDRESS_BOOK) || (SELECT MAX(ID) FROM EMAILS) || (SELECT MAX(ID) FROM FILES)
       || (SELECT MAX(ID) FROM SMSES) FROM RDB$DATABASE;
COMMIT;
EXECUTE PROCEDURE CLEAR_DATABASE;
COMMIT;
SELECT 'rows ' || ((SELECT COUNT(*) FROM ADDRESS_BOOK) + (SELECT COUNT(*) FROM CONFIG) + (SELECT COUNT(*) FROM EMAILS)
       + (SELECT COUNT(*) FROM FILES) + (SELECT COUNT(*) FROM SMSES)) FROM RDB$DATABASE;
SELECT 'generators ' || GEN_ID(GEN_ADDRESS_BOOK_ID, 0) || GEN_ID(GEN_EMAILS_ID, 0) || GEN_ID(GEN_FILES_ID, 0)
       || GEN_ID(GEN_SMSES_ID, 0) FROM RDB$DATABASE;
)SQL"));
        // After CLEAR_DATABASE the five row counts sum to 0 and all four generators read 0 again,
        // printed as "0000".
        QCOMPARE(rows, (QStringList{QStringLiteral("ids 1121"), QStringLiteral("rows 0"),
                                    QStringLiteral("generators 0000")}));
    }

    // The first module writes and commits a row with Polish letters, then is destroyed so the file
    // is closed.
    void attachesAnExistingDatabaseAtItsFirstUse()
    {
        const QString path = createdDatabase();
        MemoryEventLog log;
        {
            TDataModule1 module(log);
            module.setDatabase(path);
            module.ensureConnected();
            module.insertRow(QStringLiteral("ADDRESS_BOOK"), {{QStringLiteral("NAME"), QStringLiteral("Zażółć")}});
            module.commitWriteTransaction();
        }
        TDataModule1 module(log);
        module.setDatabase(path);
        // Setting the path alone does not connect; the attach happens at the first call that needs
        // the database.
        QVERIFY(!module.isConnected());
        module.executeUpdateDatabaseScript();
        QVERIFY(module.isConnected());
        // Reading the row back checks both the lazy attach and that the non-ASCII text
        // round-trips.
        QCOMPARE(readOne(module.default_trans(), QStringLiteral("SELECT NAME FROM ADDRESS_BOOK")).toString(),
                 QStringLiteral("Zażółć"));
        // A clean attach neither logs nor shows anything.
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(log.shown, 0);
    }

    // A database made before the archive page's indices gets them at its next attach, with
    // its rows as they were; a database that has them is left as it is.
    void attachAddsTheArchiveIndicesAnOlderDatabaseLacks()
    {
        const QStringList indices{QStringLiteral("IX_EMAILS_FILE_ID EMAILS.FILE_ID ascending"),
                                  QStringLiteral("IX_FILES_INSERT_DATE FILES.INSERT_DATE descending"),
                                  QStringLiteral("IX_SMSES_FILE_ID SMSES.FILE_ID ascending")};
        // The fresh shared database has the three indices, confirming the expected list before it
        // is used on the older copy.
        QCOMPARE(archiveIndices(m_schemaDatabase), indices);

        const QString path = createdDatabase();
        MemoryEventLog log;
        {
            // Rows referring to one FILES row are written first, so the indices are rebuilt over
            // existing data; insertRow is called without ensureConnected and still works.
            TDataModule1 module(log);
            module.setDatabase(path);
            const qint64 file =
                module.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME"), QStringLiteral("a.zip")}});
            module.insertRow(QStringLiteral("EMAILS"),
                             {{QStringLiteral("MAIL_ADDRESS"), QStringLiteral("jan@example.com")},
                              {QStringLiteral("FILE_ID"), file}});
            module.insertRow(QStringLiteral("SMSES"), {{QStringLiteral("PHONE_NUMBER"), QStringLiteral("+48600100200")},
                                                       {QStringLiteral("FILE_ID"), file}});
            module.commitWriteTransaction();
        }
        // Removing the indices through isql mimics a database made before them.
        const Isql::Result dropped = Isql::run(path, QStringLiteral("DROP INDEX IX_SMSES_FILE_ID;\n"
                                                                    "DROP INDEX IX_EMAILS_FILE_ID;\n"
                                                                    "DROP INDEX IX_FILES_INSERT_DATE;\nCOMMIT;"));
        QVERIFY2(dropped.exitCode == 0, qPrintable(dropped.err));
        QCOMPARE(archiveIndices(path), QStringList());

        const QString rows =
            QStringLiteral("SELECT F.NAME || ' ' || E.MAIL_ADDRESS || ' ' || S.PHONE_NUMBER FROM FILES F "
                           "JOIN EMAILS E ON E.FILE_ID = F.ID JOIN SMSES S ON S.FILE_ID = F.ID;");
        // The first attach must add the indices and the second must find them present; after each
        // the joined row is unchanged and nothing is logged.
        for (int attach = 0; attach < 2; ++attach) {
            {
                TDataModule1 module(log);
                module.setDatabase(path);
                module.ensureConnected();
            }
            QCOMPARE(archiveIndices(path), indices);
            QCOMPARE(Isql::query(path, rows), QStringList{QStringLiteral("a.zip jan@example.com +48600100200")});
        }
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(log.shown, 0);
    }

    // older selects an isql-made database with the old CONFIG layout; columns is the layout
    // expected after the upgrade.
    void upgradeBringsConfigUpToDate_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QStringList>("columns");
        // MAIL_MAX_ATTACHMENT_SIZE moves from index 20 to 18, the index of FILE_SAVE_TO_DB,
        // pushing the two newer columns to 19 and 20; this is the old layout with both appended at
        // the end.
        QStringList upgraded = currentConfigColumns;
        upgraded.move(upgraded.indexOf(QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE INTEGER")),
                      upgraded.indexOf(QStringLiteral("FILE_SAVE_TO_DB VARCHAR(1) WIN1250/WIN1250")));
        QTest::newRow("older database gains the two columns at the end") << true << upgraded;
        QTest::newRow("current database stays as it is") << false << currentConfigColumns;
    }

    void upgradeBringsConfigUpToDate()
    {
        QFETCH(bool, older);
        QFETCH(QStringList, columns);
        // RDB$FORMAT changes each time the table's structure is altered, so its value before and
        // after shows whether the upgrade altered CONFIG.
        const QString path = older ? isqlDatabase(QString::fromUtf8(olderConfigTable)) : createdDatabase();
        const QString formatQuery =
            QStringLiteral("SELECT RDB$FORMAT FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CONFIG';");
        const QStringList formatBefore = Isql::query(path, formatQuery);

        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(path);
        module.executeUpdateDatabaseScript();
        // The module's connections are closed before isql inspects the file.
        module.disconnectAll();
        QCOMPARE(columnsOf(path, QStringLiteral("CONFIG")), columns);
        const QStringList formatAfterFirst = Isql::query(path, formatQuery);
        // The format must change for the older database and stay the same for a current one, which
        // proves nothing is altered when nothing is missing.
        QCOMPARE(formatAfterFirst == formatBefore, !older);

        // A second run finds nothing to do.
        module.executeUpdateDatabaseScript();
        module.disconnectAll();
        QCOMPARE(Isql::query(path, formatQuery), formatAfterFirst);
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(log.shown, 0);

        // The old row keeps its subject, stored through SET NAMES UTF8 in WIN1250, and the added
        // columns are NULL.
        if (older) {
            QCOMPARE(
                Isql::query(path, QStringLiteral("SELECT MAIL_SUBJECT || ' ' || COALESCE(FILE_SAVE_TO_DB, '<null>') "
                                                 "|| ' ' || COALESCE(PASS_OUTSIDE_TEMPLATE, '<null>') FROM CONFIG;")),
                QStringList{QStringLiteral("Przesyłka <null> <null>")});
        }
    }

    // A CONFIG that is a view cannot be altered by the upgrade; the damaged statement has a
    // misspelled keyword. An empty script keeps the module's own upgrade script.
    void failedUpgradeIsLoggedAndAbortsSilently_data()
    {
        QTest::addColumn<bool>("configIsAView");
        QTest::addColumn<QString>("script");
        QTest::newRow("CONFIG cannot be altered") << true << QString();
        QTest::newRow("damaged statement") << false << QStringLiteral("EXECUTE BLOK AS BEGIN EXIT; END;");
    }

    void failedUpgradeIsLoggedAndAbortsSilently()
    {
        QFETCH(bool, configIsAView);
        QFETCH(QString, script);
        // For the view case CONFIG exists but is a view over an empty table.
        const QString path = configIsAView
                                 ? isqlDatabase(QStringLiteral("CREATE TABLE CONFIG_DATA (ID INTEGER);\n"
                                                               "CREATE VIEW CONFIG AS SELECT ID FROM CONFIG_DATA;"))
                                 : createdDatabase();
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(path);
        if (!script.isEmpty())
            module.update_database_script().setText(script);

        // The failure is reported to the user and then ends the operation with SilentAbort, which
        // callers are expected to absorb.
        QVERIFY_THROWS_EXCEPTION(SilentAbort, module.executeUpdateDatabaseScript());
        // Exactly one log line and one shown message: the failure is neither repeated nor hidden.
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(failureLine.match(log.lines.first()).hasMatch(), qPrintable(log.lines.first()));
        QCOMPARE(log.shown, 1);
        // The failed upgrade's write transaction is gone, so no half-done change stays pending.
        QVERIFY(!module.writeTransactionActive());
        // The database stays usable.
        QCOMPARE(readOne(module.default_trans(), QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt(), 0);
    }

    // Three ways an attach can fail: about 50 KB of text that is not a database, an empty file,
    // and no file at all.
    void attachFailureIsAnErrorOfTheCaller_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("not a database") << QByteArray("To nie jest baza danych.\n").repeated(2000) << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("missing file") << QByteArray() << false;
    }

    void attachFailureIsAnErrorOfTheCaller()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        // Only the existing-file rows write content; the missing row leaves the path absent.
        const QString path = newFolder() + QStringLiteral("/VELMORA.FDB");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(path);
        // A failed attach must reach the caller as PlatformError with some text, not be logged or
        // shown.
        try {
            module.executeUpdateDatabaseScript();
            QFAIL("the attach succeeded");
        } catch (const PlatformError& error) {
            QVERIFY(!error.text().isEmpty());
        }
        QVERIFY(!module.isConnected());
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(log.shown, 0);
        // The attach must not create a missing file nor change or delete an existing one.
        QCOMPARE(QFile::exists(path), exists);
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }

    // Checks keys per table generator, transaction visibility and rejection of bad names; all
    // inserts go through the module's write transaction.
    void insertRowTakesKeysFromTheGenerators()
    {
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(createdDatabase());
        const auto name = [](const char* text) {
            return QVariantMap{{QStringLiteral("NAME"), QString::fromUtf8(text)}};
        };

        // Each table counts from 1 independently, except CONFIG: its row gets 3 between the
        // address book's 2 and 4.
        QCOMPARE(module.insertRow(QStringLiteral("ADDRESS_BOOK"), name("Anna")), 1);
        QCOMPARE(module.insertRow(QStringLiteral("ADDRESS_BOOK"), name("Jan")), 2);
        // The settings row draws on the address book's generator.
        QCOMPARE(module.insertRow(QStringLiteral("CONFIG"), {{QStringLiteral("MAIL_METHOD"), 3}}), 3);
        QCOMPARE(module.insertRow(QStringLiteral("ADDRESS_BOOK"), name("Ewa")), 4);
        QCOMPARE(module.insertRow(QStringLiteral("FILES"), name("a.zip")), 1);
        QCOMPARE(module.insertRow(QStringLiteral("FILES"), name("b.zip")), 2);
        QCOMPARE(
            module.insertRow(QStringLiteral("SMSES"), {{QStringLiteral("PHONE_NUMBER"), QStringLiteral("+48600")}}), 1);
        // An EMAILS row with only FILE_ID still gets its own key 1; no FILES row is checked for
        // the reference.
        QCOMPARE(module.insertRow(QStringLiteral("EMAILS"), {{QStringLiteral("FILE_ID"), 2}}), 1);
        QVERIFY(module.writeTransactionActive());

        // Nothing is visible to readers before the commit.
        const QString count = QStringLiteral("SELECT COUNT(*) FROM ADDRESS_BOOK");
        // The read connection does not see the uncommitted write transaction, so the count is 0
        // until the commit.
        QCOMPARE(readOne(module.default_trans(), count).toInt(), 0);
        module.commitWriteTransaction();
        QVERIFY(!module.writeTransactionActive());
        // Three address book rows: the CONFIG row is in another table.
        QCOMPARE(readOne(module.default_trans(), count).toInt(), 3);

        module.insertRow(QStringLiteral("ADDRESS_BOOK"), name("Olga"));
        // A rolled-back insert leaves the count at 3.
        module.rollbackWriteTransaction();
        QCOMPARE(readOne(module.default_trans(), count).toInt(), 3);

        // An unknown table and a column name containing a quote and comment marker each raise
        // PlatformError.
        QVERIFY_THROWS_EXCEPTION(PlatformError, module.insertRow(QStringLiteral("NO_SUCH_TABLE"), name("x")));
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 module.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME\" = 1 --"), 1}}));
    }

    void insertRowStoresEveryKindOfValue()
    {
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(createdDatabase());
        QByteArray archive;
        // 70000 bytes, more than 64 KiB, with a repeating pattern from i*7 modulo 256, so every
        // byte value appears.
        for (int i = 0; i < 70000; ++i)
            archive.append(char(i * 7 % 256));
        // Contains NUL and 0xff bytes, so the binary blob must be stored byte for byte, not as
        // text.
        const QByteArray stream("\x00\x01\x02\xff\x00", 5);
        // Five seconds of slack so a default timestamp taken by the database at insert time is
        // never earlier than this.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-5);

        const qint64 id =
            module.insertRow(QStringLiteral("FILES"),
                             {{QStringLiteral("NAME"), QStringLiteral("paczka.zip")},
                              {QStringLiteral("SOURCE_FILE"), QStringLiteral("/home/jan/Pulpit/paczka żółć.zip")},
                              {QStringLiteral("FILE"), archive},
                              {QStringLiteral("SIZE"), qint64(5'000'000'123)},
                              {QStringLiteral("SHA1"), QStringLiteral("0123456789abcdef0123456789abcdef01234567")},
                              {QStringLiteral("PASSWORD"), QStringLiteral("szyfr+/=")},
                              {QStringLiteral("LISTVIEW_STREAM"), stream},
                              {QStringLiteral("LISTVIEW_IMAGES"), QVariant()}});
        module.commitWriteTransaction();

        QSqlQuery query(module.default_trans());
        QVERIFY(query.exec(QStringLiteral("SELECT NAME, SOURCE_FILE, \"FILE\", \"SIZE\", SHA1, \"PASSWORD\", "
                                          "LISTVIEW_STREAM, LISTVIEW_IMAGES, INSERT_DATE FROM FILES WHERE ID = %1")
                               .arg(id)));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("paczka.zip"));
        QCOMPARE(asText(query.value(1)), QStringLiteral("/home/jan/Pulpit/paczka żółć.zip"));
        QCOMPARE(query.value(2).toByteArray(), archive);
        QCOMPARE(query.value(3).toLongLong(), qint64(5'000'000'123));
        // CHAR columns come back padded to the connection's byte length.
        QCOMPARE(query.value(4).toString().trimmed(), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
        QCOMPARE(query.value(5).toString(), QStringLiteral("szyfr+/="));
        QCOMPARE(query.value(6).toByteArray(), stream);
        // LISTVIEW_IMAGES was bound as a null QVariant and must come back NULL.
        QVERIFY(query.value(7).isNull());
        QVERIFY(query.value(8).toDateTime() >= before); // the column's default
    }

    // A package file goes into its row in segments from a worker thread, byte for byte, with
    // the other values bound as insertRow binds them, and without being read whole.
    void streamedInsertWritesTheFileInSegments()
    {
        // The package file is far larger than the expected memory growth, and its hash is checked
        // after the round trip.
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(createdDatabase());
        const QString source = newFolder(QStringLiteral("plik")) + QStringLiteral("/paczka.zip");
        // Larger than the engine's page cache (2048 pages of 16 KiB), which grows with any write.
        const qint64 size = 96 * 1024 * 1024 + 12345;
        QByteArray sha1;
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCryptographicHash hash(QCryptographicHash::Sha1);
            QByteArray block(1 << 20, Qt::Uninitialized);
            // Xorshift state carried across blocks, so the content differs from block to block and
            // is the same in every run.
            quint64 state = 88172645463325252ull;
            for (qint64 written = 0; written < size; written += block.size()) {
                auto* words = reinterpret_cast<quint64*>(block.data());
                for (qsizetype i = 0; i < block.size() / 8; ++i) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    words[i] = state;
                }
                // Writes only up to the requested size; the final iteration takes 12345 bytes of
                // the last block, and the hash covers exactly what reaches the file.
                const QByteArray part = block.left(qsizetype(qMin<qint64>(block.size(), size - written)));
                hash.addData(part);
                QCOMPARE(file.write(part), qint64(part.size()));
            }
            sha1 = hash.result();
        }
        const QByteArray stream("\x00\x01\x02\xff\x00", 5);
        // The streamed insert is prepared on the test thread and run on a worker; the column named
        // by the third argument is filled from the file at the given path.
        const StreamedRowInsert insert = module.prepareStreamedInsert(
            QStringLiteral("FILES"),
            {{QStringLiteral("NAME"), QStringLiteral("paczka.zip")},
             {QStringLiteral("SOURCE_FILE"), QStringLiteral("/home/jan/Pulpit/paczka żółć ✓.zip")},
             {QStringLiteral("SIZE"), size},
             {QStringLiteral("SHA1"), QStringLiteral("0123456789abcdef0123456789abcdef01234567")},
             {QStringLiteral("LISTVIEW_STREAM"), stream},
             {QStringLiteral("LISTVIEW_IMAGES"), QVariant()}},
            QStringLiteral("FILE"), source);

        // Resident memory sampled at every progress report: a file read whole would add its size.
        const auto resident = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            statm.open(QIODevice::ReadOnly);
            return statm.readAll().split(' ').value(1).toLongLong() * 4096;
        };
        const qint64 before = resident();
        qint64 peak = before;
        QList<qint64> reports;
        qint64 id = 0;
        QString failure;
        // The worker shares the reporting variables by reference; they are read only after wait
        // returns. An exception cannot leave the thread, so its text is kept in failure.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                // Each progress report records the bytes written so far, checks the total against
                // the file size and samples memory.
                id = insert.run([&](qint64 written, qint64 total) {
                    reports << written;
                    QCOMPARE_EQ(total, size);
                    peak = qMax(peak, resident());
                });
            } catch (const PlatformError& error) {
                failure = error.text();
            }
        }));
        worker->start();
        // Sixty seconds for about 96 MiB; a timeout fails the test instead of hanging.
        QVERIFY(worker->wait(60000));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The FILES table starts empty in this new database, so the first key is 1.
        QCOMPARE(id, 1);
        // Progress must start at 0, end at the full size, never go backwards and arrive in more
        // than ten steps, which shows the file was written in pieces.
        QVERIFY(reports.size() > 10);
        QCOMPARE(reports.first(), 0);
        QCOMPARE(reports.last(), size);
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        qInfo("resident memory grew by %lld KiB while %lld KiB were written", (peak - before) / 1024, size / 1024);
        // The engine's cache takes up to 32 MiB of it; a file read whole would add its 96 MiB.
        QVERIFY2(peak - before < 48 * 1024 * 1024, qPrintable(QString::number(peak - before)));

        // Committed by the insert itself: the program's own read connection sees it.
        QSqlQuery query(module.default_trans());
        QVERIFY(query.exec(QStringLiteral("SELECT NAME, SOURCE_FILE, \"FILE\", \"SIZE\", SHA1, LISTVIEW_STREAM, "
                                          "LISTVIEW_IMAGES FROM FILES WHERE ID = %1")
                               .arg(id)));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("paczka.zip"));
        // The check mark has no WIN1250 code, so the stored path holds a question mark in its
        // place.
        QCOMPARE(asText(query.value(1)), QStringLiteral("/home/jan/Pulpit/paczka żółć ?.zip"));
        // Compared by SHA-1 against the hash taken while the file was written.
        QCOMPARE(QCryptographicHash::hash(query.value(2).toByteArray(), QCryptographicHash::Sha1), sha1);
        QCOMPARE(query.value(3).toLongLong(), size);
        QCOMPARE(query.value(4).toString().trimmed(), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
        QCOMPARE(query.value(5).toByteArray(), stream);
        QVERIFY(query.value(6).isNull());
    }

    // A file that cannot be read leaves no row behind.
    void streamedInsertOfAMissingFileLeavesNoRow()
    {
        // The module gets a fresh database, so any FILES row could only come from the failed
        // insert.
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(createdDatabase());
        const StreamedRowInsert insert =
            module.prepareStreamedInsert(QStringLiteral("FILES"), {{QStringLiteral("NAME"), QStringLiteral("x.zip")}},
                                         QStringLiteral("FILE"), newFolder() + QStringLiteral("/brak.zip"));
        // Reading the missing file fails inside run, which must raise PlatformError before any row
        // is committed.
        QVERIFY_THROWS_EXCEPTION(PlatformError, insert.run());
        QSqlQuery query(module.default_trans());
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM FILES")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }

    // Each row gives a text to store and what the database must hold afterwards: each character
    // outside WIN1250 becomes one question mark, including an emoji, while characters WIN1250 has,
    // such as Polish letters and the euro sign, stay.
    void textsOutsideTheCodePageAreStoredAsQuestionMarks_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("varchar") << QStringLiteral("ADDRESS_BOOK") << QStringLiteral("NAME")
                                 << QStringLiteral("Łódź 日本") << QStringLiteral("Łódź ??");
        QTest::newRow("collated varchar") << QStringLiteral("CONFIG") << QStringLiteral("MAIL_SUBJECT")
                                          << QStringLiteral("Zażółć 😀 €") << QStringLiteral("Zażółć ? €");
        QTest::newRow("text blob") << QStringLiteral("EMAILS") << QStringLiteral("BODY")
                                   << QStringLiteral("Treść:\n日本語") << QStringLiteral("Treść:\n???");
        QTest::newRow("quoted text blob") << QStringLiteral("SMSES") << QStringLiteral("MESSAGE")
                                          << QStringLiteral("Hasło: 東京") << QStringLiteral("Hasło: ??");
        // API_RESPONSE is a UTF8 blob, so nothing is replaced.
        QTest::newRow("unicode blob keeps everything") << QStringLiteral("SMSES") << QStringLiteral("API_RESPONSE")
                                                       << QStringLiteral("応答 OK") << QStringLiteral("応答 OK");
    }

    void textsOutsideTheCodePageAreStoredAsQuestionMarks()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(m_schemaDatabase);
        // Writes into the shared database; each row of data gets its own key and is read back by
        // it.
        const qint64 id = module.insertRow(table, {{column, text}});
        module.commitWriteTransaction();
        // The column is quoted in the SELECT and the key is bound as a parameter.
        const QVariant value = readOne(module.default_trans(),
                                       QStringLiteral("SELECT \"%1\" FROM %2 WHERE ID = ?").arg(column, table), id);
        QCOMPARE(asText(value), stored);
        // Closing the module's connections before isql reads the same file.
        module.disconnectAll();

        // What the database itself holds, read by another client.
        const QStringList rows = Isql::query(
            m_schemaDatabase,
            QStringLiteral("SELECT REPLACE(CAST(\"%1\" AS VARCHAR(200)), ASCII_CHAR(10), '|') FROM %2 WHERE ID = %3;")
                .arg(column, table)
                .arg(id));
        QCOMPARE(rows, QStringList{QString(stored).replace(QLatin1Char('\n'), QLatin1Char('|'))});
    }

    void archiveStatementListsOneRowPerEmail()
    {
        // Three packages: an older one with two emails and two SMS messages, a newer one with one
        // email and no SMS, and one never sent.
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(createdDatabase());
        const auto file = [&](const char* name, const QDateTime& inserted) {
            return module.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME"), QString::fromLatin1(name)},
                                                              {QStringLiteral("INSERT_DATE"), inserted}});
        };
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 older = file("starsza.zip", now.addDays(-2));
        const qint64 newer = file("nowsza.zip", now.addDays(-1));
        file("niewyslana.zip", now);
        // Both SMS rows point to the older package, so its emails each list two numbers.
        for (const char* number : {"+48600100200", "+48600300400"})
            module.insertRow(QStringLiteral("SMSES"), {{QStringLiteral("PHONE_NUMBER"), QString::fromLatin1(number)},
                                                       {QStringLiteral("FILE_ID"), older}});
        for (const auto& [address, fileId] :
             {std::pair{"a@example.com", older}, std::pair{"b@example.com", older}, std::pair{"c@example.com", newer}})
            module.insertRow(QStringLiteral("EMAILS"), {{QStringLiteral("MAIL_ADDRESS"), QString::fromLatin1(address)},
                                                        {QStringLiteral("FILE_ID"), fileId}});
        module.commitWriteTransaction();

        QSqlQuery query(module.default_trans());
        // The statement is run as the program runs it, on the read connection.
        QVERIFY2(query.exec(TDataModule1::archiveStatement()), qPrintable(query.lastError().text()));
        QStringList names;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        // The EMAILS columns, then the FILES columns without the FILE blob, then the aggregated
        // PHONE_NUMBERS; index 1 is MAIL_ADDRESS, 11 the package NAME and 20 the numbers.
        QCOMPARE(names, (QStringList{QStringLiteral("ID"),
                                     QStringLiteral("MAIL_ADDRESS"),
                                     QStringLiteral("SEND_DATE"),
                                     QStringLiteral("BODY"),
                                     QStringLiteral("SUBJECT"),
                                     QStringLiteral("ERROR"),
                                     QStringLiteral("MAIL_MIME"),
                                     QStringLiteral("WORKSTATION"),
                                     QStringLiteral("FILE_ID"),
                                     QStringLiteral("MAIL_METHOD"),
                                     QStringLiteral("ID"),
                                     QStringLiteral("NAME"),
                                     QStringLiteral("SOURCE_FILE"),
                                     QStringLiteral("SIZE"),
                                     QStringLiteral("INSERT_DATE"),
                                     QStringLiteral("SHA1"),
                                     QStringLiteral("FILE_CONTENT"),
                                     QStringLiteral("PASSWORD"),
                                     QStringLiteral("LISTVIEW_STREAM"),
                                     QStringLiteral("LISTVIEW_IMAGES"),
                                     QStringLiteral("PHONE_NUMBERS")}));
        QStringList rows;
        while (query.next()) {
            // The numbers arrive comma-separated and are sorted so their order does not matter; a
            // package without SMS gives NULL, printed as "<null>".
            QStringList numbers = asText(query.value(20)).split(QLatin1Char(','));
            numbers.sort();
            rows << query.value(1).toString() + QLatin1Char(' ') + query.value(11).toString() + QLatin1Char(' ') +
                        numbers.join(QLatin1Char(','));
        }
        // One row per email: the unsent package has none and is not listed.
        QCOMPARE(rows.size(), 3);
        // The newer package comes first; the two rows of the older package are sorted because
        // their order against each other is not checked.
        QCOMPARE(rows.first(), QStringLiteral("c@example.com nowsza.zip <null>"));
        rows.removeFirst();
        rows.sort();
        QCOMPARE(rows, (QStringList{QStringLiteral("a@example.com starsza.zip +48600100200,+48600300400"),
                                    QStringLiteral("b@example.com starsza.zip +48600100200,+48600300400")}));
    }

    // Creation targets that must fail: a path under a regular file, a path under a missing folder,
    // and an existing file.
    void creationFailureLeavesNoFile_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("parent is a regular file") << QStringLiteral("plik.txt/VELMORA.FDB");
        QTest::newRow("missing parent folder") << QStringLiteral("brak/VELMORA.FDB");
        QTest::newRow("file already there") << QStringLiteral("VELMORA.FDB");
    }

    void creationFailureLeavesNoFile()
    {
        QFETCH(QString, where);
        const QString folder = newFolder();
        const QByteArray content("nie ruszać");
        // Seeds the folder with two files holding the same marker content.
        for (const QString& existing : {QStringLiteral("plik.txt"), QStringLiteral("VELMORA.FDB")}) {
            QFile file(folder + QLatin1Char('/') + existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // For the first row the removal fails because the parent is a regular file, and for the
        // second there is nothing to remove; for the third the file is removed and then written
        // again below, so the folder holds both files in every case.
        QFile::remove(folder + QLatin1Char('/') + where); // only the existing file stays in place
        if (where == QLatin1String("VELMORA.FDB")) {
            QFile file(folder + QStringLiteral("/VELMORA.FDB"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Hidden entries are listed too, so a leftover temporary or lock file would be caught.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        MemoryEventLog log;
        TDataModule1 module(log);
        try {
            // The failure must reach the caller as PlatformError.
            module.createdatabase(folder + QLatin1Char('/') + where);
            QFAIL("the creation succeeded");
        } catch (const PlatformError& error) {
            QVERIFY(!error.text().isEmpty());
        }
        QVERIFY(!module.isConnected());
        // Nothing added or removed, and each existing file keeps its marker content, so the
        // existing database is not overwritten.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        for (const QString& existing : before) {
            QFile file(folder + QLatin1Char('/') + existing);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }

    void failedSchemaBuildRemovesTheFile()
    {
        const QString path = newFolder() + QStringLiteral("/VELMORA.FDB");
        MemoryEventLog log;
        TDataModule1 module(log);
        // Appends a statement with a syntax error to the creation script, so the build fails after
        // the file has been created.
        module.create_database_script().setText(module.create_database_script().text() +
                                                QStringLiteral("\nCREATE TABLE BROKEN (ID INTEGER,);\n"));
        QVERIFY_THROWS_EXCEPTION(PlatformError, module.createdatabase(path));
        // The half-built file is deleted, the module is disconnected, and nothing is logged
        // because the error goes to the caller.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!module.isConnected());
        QVERIFY(log.lines.isEmpty());
    }

    void dropRemovesTheFile()
    {
        const QString path = createdDatabase();
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(path);
        // The insert is left uncommitted; the drop must still succeed and end the write
        // transaction.
        module.insertRow(QStringLiteral("ADDRESS_BOOK"), {{QStringLiteral("NAME"), QStringLiteral("Anna")}});
        module.executeDropDatabaseScript();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!module.isConnected());
        QVERIFY(!module.writeTransactionActive());
        QVERIFY(log.lines.isEmpty());
    }

    void failedDropIsLoggedAndKeepsTheDatabase()
    {
        const QString path = createdDatabase();
        MemoryEventLog log;
        TDataModule1 module(log);
        module.setDatabase(path);
        module.insertRow(QStringLiteral("ADDRESS_BOOK"), {{QStringLiteral("NAME"), QStringLiteral("Anna")}});
        module.commitWriteTransaction();
        // Connection name for a second QIBASE connection, kept apart from the module's own.
        const QString holderName = QStringLiteral("holder");
        {
            // Another attachment keeps the file in use.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), holderName);
            holder.setDatabaseName(path);
            holder.setUserName(TDataModule1::userName());
            holder.setPassword(TDataModule1::password());
            QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));

            // The failed drop is logged and shown once, and ends with SilentAbort.
            QVERIFY_THROWS_EXCEPTION(SilentAbort, module.executeDropDatabaseScript());
            QCOMPARE(log.lines.size(), 1);
            QVERIFY2(failureLine.match(log.lines.first()).hasMatch(), qPrintable(log.lines.first()));
            QCOMPARE(log.shown, 1);
            // The handle is closed and leaves scope before removeDatabase, since Qt needs no live
            // QSqlDatabase copy of a connection it removes.
            holder.close();
        }
        QSqlDatabase::removeDatabase(holderName);

        // The file stays, and the module can attach again and read the row committed before the
        // drop.
        QVERIFY(QFile::exists(path));
        module.executeUpdateDatabaseScript();
        QCOMPARE(readOne(module.default_trans(), QStringLiteral("SELECT NAME FROM ADDRESS_BOOK")).toString(),
                 QStringLiteral("Anna"));
    }

    // The database holds every password the program keeps: the user's alone, whatever the
    // process's mask, and an older file open to others is closed at its next attach.
    void databaseIsTheUsersAlone_data()
    {
        // Rows with "create" ignore before; rows with "attach" ignore umask.
        QTest::addColumn<QString>("start"); // "create" or "attach"
        QTest::addColumn<int>("umask");     // the process's mask at the creation
        QTest::addColumn<int>("before");    // the mode of the existing file
        QTest::addColumn<int>("after");
        // Every row ends at 0600, whether the mask would leave the file open or the file was
        // already open to others.
        QTest::newRow("created under the usual mask") << "create" << 022 << 0 << 0600;
        QTest::newRow("created under an empty mask") << "create" << 0 << 0 << 0600;
        QTest::newRow("existing, open to the group and others") << "attach" << 022 << 0664 << 0600;
        QTest::newRow("existing, open to everyone") << "attach" << 022 << 0666 << 0600;
        QTest::newRow("existing, already the user's") << "attach" << 022 << 0600 << 0600;
    }

    void databaseIsTheUsersAlone()
    {
        QFETCH(QString, start);
        QFETCH(int, umask);
        QFETCH(int, before);
        QFETCH(int, after);
        const QString path = newFolder() + QStringLiteral("/VELMORA.FDB");
        MemoryEventLog log;
        TDataModule1 module(log);
        if (start == QLatin1String("create")) {
            // The mask is set only around the creation and restored right after, so later tests
            // run under the previous mask.
            const mode_t previous = ::umask(mode_t(umask));
            module.createdatabase(path);
            ::umask(previous);
        } else {
            // The file is made outside the module, loosened with chmod, and then attached, which
            // must tighten it.
            TestDatabases::create(path);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
            module.setDatabase(path);
            module.ensureConnected();
        }
        QCOMPARE(modeOf(path), after);
        // After the mode change the database still accepts a write and returns it.
        module.insertRow(QStringLiteral("ADDRESS_BOOK"), {{QStringLiteral("NAME"), QStringLiteral("Anna")}});
        module.commitWriteTransaction();
        QCOMPARE(readOne(module.default_trans(), QStringLiteral("SELECT NAME FROM ADDRESS_BOOK")).toString(),
                 QStringLiteral("Anna"));
    }

    // The data folder, where the database lives, is made open to the user alone, and a folder
    // an earlier version left open to others is closed.
    void dataFolderIsTheUsersAlone()
    {
        // The current value is kept so it can be restored after the temporary data home is used.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        // Under mask 022 a folder made with the usual default would be 0755, so 0700 shows the
        // program sets the mode itself.
        const mode_t previous = ::umask(022);
        const QString folder = Paths::programFolder();
        // The program folder must be derived from XDG_DATA_HOME, inside the temporary home.
        QVERIFY(folder.startsWith(home.path()));
        const int made = modeOf(folder);
        // Loosens the folder to 0755, then asks for the database path, which must close it again.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        Paths::databasePath();
        const int tightened = modeOf(folder);
        ::umask(previous);
        qputenv("XDG_DATA_HOME", dataHome);
        QCOMPARE(made, 0700);
        QCOMPARE(tightened, 0700);
    }
};

VELMORA_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
