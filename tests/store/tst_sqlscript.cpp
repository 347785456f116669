/*
 * Tests SqlScript, which splits a script into statements and reads the options of a CREATE
 * DATABASE statement, and the creation script held by TDataModule1. The split tests cover
 * terminators changed by SET TERM, and literals, quoted names and comments that must not end a
 * statement. They also cover the line each statement starts on and damaged scripts that throw
 * PlatformError. parseCreateDatabase must fill FirebirdFile::CreateOptions from two spellings,
 * return false for other statements and throw on clauses it cannot carry out.
 */
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "store/SqlScript.h"
#include "store/TDataModule1.h"
#include "support/TestMain.h"

class TestSqlScript : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");

        // Statements come back trimmed: the blank line and the space before the last terminator
        // vanish.
        QTest::newRow("plain") << QStringLiteral("CREATE TABLE A (X INTEGER);\n\nINSERT INTO A VALUES (1) ;")
                               << QStringList{QStringLiteral("CREATE TABLE A (X INTEGER)"),
                                              QStringLiteral("INSERT INTO A VALUES (1)")};
        // SET SQL DIALECT and SET NAMES, in either case, are taken by the splitter and give no
        // statement.
        QTest::newRow("session settings are consumed")
            << QStringLiteral("SET SQL DIALECT 3;\nset names WIN1250;\nSELECT 1 FROM RDB$DATABASE;")
            << QStringList{QStringLiteral("SELECT 1 FROM RDB$DATABASE")};
        // Under SET TERM ^ the semicolons in the body stay as text; SET TERM ; ^ itself ends with
        // the current terminator and brings back the semicolon.
        QTest::newRow("set term around a body")
            << QStringLiteral(
                   "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND^\nSET TERM ; ^\nDROP PROCEDURE P;")
            << QStringList{QStringLiteral("CREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND"),
                           QStringLiteral("DROP PROCEDURE P")};
        // A terminator may be two characters long and SET TERM may be written in lower case.
        QTest::newRow("a terminator of two characters")
            << QStringLiteral("set term !! ;\nEXECUTE BLOCK AS BEGIN EXIT; END!!\nset term ; !!\nSELECT 1 FROM X;")
            << QStringList{QStringLiteral("EXECUTE BLOCK AS BEGIN EXIT; END"), QStringLiteral("SELECT 1 FROM X")};
        // Inside a literal, terminators, hyphens and comment marks are plain text, a literal may
        // cross lines, and a doubled quote does not close it.
        QTest::newRow("literal over lines with terminators")
            << QStringLiteral("INSERT INTO T VALUES ('a;b\nc; -- d /* e */', 'it''s;');\nSELECT 2 FROM X;")
            << QStringList{QStringLiteral("INSERT INTO T VALUES ('a;b\nc; -- d /* e */', 'it''s;')"),
                           QStringLiteral("SELECT 2 FROM X")};
        QTest::newRow("quoted name with a terminator")
            << QStringLiteral("SELECT \"A;B\" FROM T;") << QStringList{QStringLiteral("SELECT \"A;B\" FROM T")};
        // Removing the tail comment leaves the blank before the line break, giving "SELECT 1
        // \nFROM X"; the empty statement after the last block comment yields nothing.
        QTest::newRow("comments are dropped")
            << QStringLiteral("/* head; */\n-- line; comment\nSELECT 1 -- tail;\nFROM X; /* only a comment */ ;")
            << QStringList{QStringLiteral("SELECT 1 \nFROM X")};
        // A last statement with no terminator is still returned, without its trailing line break.
        QTest::newRow("last statement without terminator")
            << QStringLiteral("SELECT 1 FROM X;\nSELECT 2 FROM X\n")
            << QStringList{QStringLiteral("SELECT 1 FROM X"), QStringLiteral("SELECT 2 FROM X")};
    }

    void split()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QStringList texts;
        const QList<SqlScript::Statement> split = SqlScript::split(script);
        for (const SqlScript::Statement& statement : split)
            texts << statement.text;
        QCOMPARE(texts, statements);
    }

    void statementsKnowTheirLine()
    {
        const QList<SqlScript::Statement> split =
            SqlScript::split(QStringLiteral("/* one\ntwo */\nSELECT 'a\nb' FROM X;\n\n  SELECT 3\nFROM X;"));
        QCOMPARE(split.size(), 2);
        QCOMPARE(split[0].line, 3);
        QCOMPARE(split[1].line, 6);
    }

    void damagedScriptsAreRefused_data()
    {
        QTest::addColumn<QString>("script");
        // A literal or block comment left open, or SET TERM with no new terminator, makes split
        // throw instead of returning part of the script.
        QTest::newRow("open literal") << QStringLiteral("SELECT 'abc FROM X;");
        QTest::newRow("open comment") << QStringLiteral("SELECT 1 FROM X; /* no end");
        QTest::newRow("set term without terminator") << QStringLiteral("SET TERM ;");
    }

    void damagedScriptsAreRefused()
    {
        QFETCH(QString, script);
        QVERIFY_THROWS_EXCEPTION(PlatformError, SqlScript::split(script));
    }

    void parseCreateDatabase_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("collation");

        // The file name is taken as written, braces included.
        QTest::newRow("full") << QStringLiteral("CREATE DATABASE '{nazwa_bazy}'\nUSER 'SYSDBA' PASSWORD 'abcdefghi'\n"
                                                "PAGE_SIZE 16384\nDEFAULT CHARACTER SET WIN1250 COLLATION WIN1250")
                              << QStringLiteral("{nazwa_bazy}") << QStringLiteral("SYSDBA")
                              << QStringLiteral("abcdefghi") << 16384 << QStringLiteral("WIN1250")
                              << QStringLiteral("WIN1250");
        // CREATE SCHEMA is accepted as the same statement, with lower case, "=" after PAGE_SIZE
        // and a LENGTH clause. The unquoted user is upper-cased and the doubled quote in the file
        // name becomes one. Clauses left out give empty strings.
        QTest::newRow("other spelling") << QStringLiteral("create schema '/tmp/it''s.fdb' page_size = 8192 user sysdba "
                                                          "length = 10 pages default character set utf8")
                                        << QStringLiteral("/tmp/it's.fdb") << QStringLiteral("SYSDBA") << QString()
                                        << 8192 << QStringLiteral("UTF8") << QString();
    }

    void parseCreateDatabase()
    {
        QFETCH(QString, statement);
        QString fileName;
        FirebirdFile::CreateOptions options;
        QVERIFY(SqlScript::parseCreateDatabase(statement, &fileName, &options));
        QTEST(fileName, "fileName");
        QTEST(options.user, "user");
        QTEST(options.password, "password");
        QTEST(options.pageSize, "pageSize");
        QTEST(options.defaultCharacterSet, "charset");
        QTEST(options.defaultCollation, "collation");
    }

    void parseCreateDatabaseRefusesWhatItCannotHonour()
    {
        QString fileName;
        FirebirdFile::CreateOptions options;
        // A statement that is not CREATE DATABASE gives false. A DIFFERENCE FILE clause or an
        // unquoted file name throws, because neither can be carried into the options.
        QVERIFY(!SqlScript::parseCreateDatabase(QStringLiteral("CREATE TABLE X (A INTEGER)"), &fileName, &options));
        QVERIFY_THROWS_EXCEPTION(
            PlatformError, SqlScript::parseCreateDatabase(QStringLiteral("CREATE DATABASE 'x' DIFFERENCE FILE 'y'"),
                                                          &fileName, &options));
        QVERIFY_THROWS_EXCEPTION(
            PlatformError, SqlScript::parseCreateDatabase(QStringLiteral("CREATE DATABASE x"), &fileName, &options));
    }

    void creationScriptKeepsItsPlaceholderAndOrder()
    {
        // No database is set on the module; its creation script is read without one.
        MemoryEventLog log;
        TDataModule1 module(log);
        const QList<SqlScript::Statement> statements = module.create_database_script().statements();
        // The script text opens with the session settings, which statements() leaves out, so the
        // list starts at CREATE DATABASE.
        QVERIFY(module.create_database_script().text().startsWith(
            QStringLiteral("SET SQL DIALECT 3;\n\nSET NAMES WIN1250;\n\nCREATE DATABASE '{nazwa_bazy}'")));
        QStringList heads;
        for (const SqlScript::Statement& statement : statements)
            heads << statement.text.section(QLatin1Char(' '), 0, 2).section(QLatin1Char('\n'), 0, 0);
        const QStringList expected{
            QStringLiteral("CREATE DATABASE '{nazwa_bazy}'"),
            QStringLiteral("CREATE SEQUENCE GEN_ADDRESS_BOOK_ID"),
            QStringLiteral("CREATE SEQUENCE GEN_EMAILS_ID"),
            QStringLiteral("CREATE SEQUENCE GEN_FILES_ID"),
            QStringLiteral("CREATE SEQUENCE GEN_SMSES_ID"),
            QStringLiteral("CREATE PROCEDURE CLEAR_DATABASE"),
            QStringLiteral("CREATE TABLE ADDRESS_BOOK"),
            QStringLiteral("CREATE TABLE CONFIG"),
            QStringLiteral("CREATE TABLE EMAILS"),
            QStringLiteral("CREATE TABLE FILES"),
            QStringLiteral("CREATE TABLE SMSES"),
            QStringLiteral("ALTER TABLE ADDRESS_BOOK"),
            QStringLiteral("ALTER TABLE CONFIG"),
            QStringLiteral("ALTER TABLE EMAILS"),
            QStringLiteral("ALTER TABLE FILES"),
            QStringLiteral("ALTER TABLE SMSES"),
            QStringLiteral("CREATE INDEX IX_SMSES_FILE_ID"),
            QStringLiteral("CREATE INDEX IX_EMAILS_FILE_ID"),
            QStringLiteral("CREATE DESCENDING INDEX"),
            QStringLiteral("CREATE TRIGGER ADDRESS_BOOK_BI"),
            QStringLiteral("CREATE TRIGGER EMAILS_BI"),
            QStringLiteral("CREATE TRIGGER FILES_BI"),
            QStringLiteral("CREATE TRIGGER SMSES_BI"),
            QStringLiteral("ALTER PROCEDURE CLEAR_DATABASE"),
        };
        // Sequences come first. The procedure is created before the tables and altered only after
        // the triggers, so any change to the script has to keep this order.
        QCOMPARE(heads, expected);
    }
};

VELMORA_TEST_MAIN(TestSqlScript)
#include "tst_sqlscript.moc"
