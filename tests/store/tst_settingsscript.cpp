/*
 * Runs SettingsScript::parse over two tables of scripts. Accepted rows compare the returned
 * statements. Refused rows compare the Fault, the reported line and the lack of any statements.
 * Accepted output drops terminators, comments and blank tails and upper-cases keywords and plain
 * names. The table name comes out bare even when quoted, while literal contents, line breaks
 * included, stay as written.
 */
#include "store/SettingsScript.h"
#include "support/TestMain.h"

using Fault = SettingsScript::Fault;
// Registering Fault as a metatype lets it serve as a QTest column in refused_data and be read back
// with QFETCH.
Q_DECLARE_METATYPE(SettingsScript::Fault)

namespace {

// The head of a script as the export writes it.
const QString kHeader = QStringLiteral("-- UniDAC version: 7.2.7\r\n"
                                       "-- InterBase server version: 3.0.11\r\n"
                                       "-- InterBase client version: 3.0.11\r\n"
                                       "-- Script date 12.12.2026 10:11:12\r\n"
                                       "-- ---------------------------------------------------------------------- \r\n"
                                       "-- Server: \r\n"
                                       "-- Database: /home/ewa/it's -- VELMORA.FDB\r\n"
                                       "\r\n"
                                       "\r\n");

} // namespace

class TestSettingsScript : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills the rows that the slot of the same name then runs once per row.
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestSettingsScript::accepted_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    // The last literal runs over three lines and holds a terminator and two hyphens, which must
    // neither end the statement nor start a comment; its inner line breaks survive, the line ends
    // between statements do not, and doubled quotes stay doubled.
    QTest::newRow("export with a template of several lines")
        << kHeader + QStringLiteral("DELETE FROM CONFIG;\r\n"
                                    "INSERT INTO CONFIG VALUES (7, 3, 'Zażółć ''gęślą''', NULL, -15, 'a;\r\n"
                                    "-- no comment; DROP TABLE FILES;\r\n"
                                    "b');\r\n"
                                    "       ")
        << QStringList{QStringLiteral("DELETE FROM CONFIG"),
                       QStringLiteral("INSERT INTO CONFIG VALUES (7, 3, 'Zażółć ''gęślą''', NULL, -15, 'a;\r\n"
                                      "-- no comment; DROP TABLE FILES;\r\nb')")};
    // A table with no rows exports as the DELETE alone, which still parses as a whole script.
    QTest::newRow("empty table: only the DELETE")
        << kHeader + QStringLiteral("DELETE FROM CONFIG;\r\n") << QStringList{QStringLiteral("DELETE FROM CONFIG")};
    // A comment after the terminator on the same line is allowed, unlike a second statement there.
    QTest::newRow("lower case, quoted names, a column list, a comment after the statement")
        << QStringLiteral("delete from \"CONFIG\"; -- all of it\n"
                          "insert into config (id, \"MAIL_FROM\") values (1, '');\n")
        << QStringList{QStringLiteral("DELETE FROM CONFIG"),
                       QStringLiteral("INSERT INTO CONFIG (ID, \"MAIL_FROM\") VALUES (1, '')")};
    QTest::newRow("several rows") << QStringLiteral("DELETE FROM CONFIG;\nINSERT INTO CONFIG VALUES (1);\n"
                                                    "INSERT INTO CONFIG VALUES (2);\n")
                                  << QStringList{QStringLiteral("DELETE FROM CONFIG"),
                                                 QStringLiteral("INSERT INTO CONFIG VALUES (1)"),
                                                 QStringLiteral("INSERT INTO CONFIG VALUES (2)")};
}

void TestSettingsScript::accepted()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);

    const SettingsScript::Parsed parsed = SettingsScript::parse(script);
    QCOMPARE(parsed.fault, Fault::None);
    QCOMPARE(parsed.statements, statements);
}

void TestSettingsScript::refused_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("line");

    const QString start = QStringLiteral("DELETE FROM CONFIG;\nINSERT INTO CONFIG VALUES (1, 'x');\n");

    QTest::newRow("update of another table")
        << start + QStringLiteral("UPDATE FILES SET NAME = 'x';\n") << Fault::Refused << 3;
    QTest::newRow("drop table") << start + QStringLiteral("DROP TABLE FILES;\n") << Fault::Refused << 3;
    // DELETE passes only on CONFIG and only without a condition; INSERT passes only into CONFIG
    // with a VALUES list.
    QTest::newRow("delete from another table") << QStringLiteral("DELETE FROM FILES;\n") << Fault::Refused << 1;
    QTest::newRow("delete with a condition")
        << QStringLiteral("DELETE FROM CONFIG WHERE ID = 1;\n") << Fault::Refused << 1;
    QTest::newRow("insert into another table")
        << QStringLiteral("INSERT INTO ADDRESS_BOOK VALUES (1, 'a', 'b', 'c');\n") << Fault::Refused << 1;
    QTest::newRow("insert from a select")
        << QStringLiteral("INSERT INTO CONFIG SELECT * FROM CONFIG;\n") << Fault::Refused << 1;
    // Accepted rows use whole numbers, negative ones included, quoted strings and NULL; each row
    // from here to RETURNING puts something else into the statement and is refused.
    QTest::newRow("subquery in VALUES")
        << QStringLiteral("INSERT INTO CONFIG VALUES (1, (SELECT FIRST 1 \"PASSWORD\" FROM FILES));\n")
        << Fault::Refused << 1;
    QTest::newRow("function call in VALUES")
        << QStringLiteral("INSERT INTO CONFIG VALUES (GEN_ID(GEN_FILES_ID, 100));\n") << Fault::Refused << 1;
    QTest::newRow("expression in VALUES")
        << QStringLiteral("INSERT INTO CONFIG VALUES ('a' || 'b');\n") << Fault::Refused << 1;
    QTest::newRow("character set literal")
        << QStringLiteral("INSERT INTO CONFIG VALUES (_UTF8 'a');\n") << Fault::Refused << 1;
    QTest::newRow("decimal number") << QStringLiteral("INSERT INTO CONFIG VALUES (1.5);\n") << Fault::Refused << 1;
    QTest::newRow("returning clause") << QStringLiteral("INSERT INTO CONFIG VALUES (1) RETURNING ID;\n")
                                      << Fault::Refused << 1;
    QTest::newRow("SET TERM") << QStringLiteral("SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN END^\n") << Fault::Refused << 1;
    // Block comments are refused, while line comments such as the header's are skipped.
    QTest::newRow("block comment") << QStringLiteral("/* x */ DELETE FROM CONFIG;\n") << Fault::Refused << 1;
    QTest::newRow("two allowed statements in one line")
        << QStringLiteral("DELETE FROM CONFIG; INSERT INTO CONFIG VALUES (1);\n") << Fault::SameLine << 1;
    QTest::newRow("a statement hidden after an insert")
        << QStringLiteral("DELETE FROM CONFIG;\nINSERT INTO CONFIG VALUES (1, 'a'); DROP TABLE FILES;\n")
        << Fault::SameLine << 2;
    // If the apostrophe in the comment opened a literal, the UPDATE would be swallowed as text; in
    // the next row two hyphens inside quotes likewise must not hide the DROP.
    QTest::newRow("a quote inside a comment opens no literal")
        << QStringLiteral("-- it's mine\nUPDATE FILES SET NAME = 'x';\n") << Fault::Refused << 2;
    QTest::newRow("two hyphens inside a literal are no comment")
        << QStringLiteral("INSERT INTO CONFIG VALUES (1, 'a -- ');\nDROP TABLE FILES;\n") << Fault::Refused << 2;
    // An unclosed literal and a last statement without its terminator both give Cut at the line
    // where that statement begins.
    QTest::newRow("literal that does not end")
        << start + QStringLiteral("INSERT INTO CONFIG VALUES (2, 'Szablon\n") << Fault::Cut << 3;
    QTest::newRow("last statement without its end")
        << start + QStringLiteral("INSERT INTO CONFIG VALUES (2, 'x'") << Fault::Cut << 3;
    // A replacement character and a control character both give Unreadable at the line that holds
    // them.
    QTest::newRow("replacement character") << start + QString(QChar::ReplacementCharacter) << Fault::Unreadable << 3;
    QTest::newRow("control character") << QStringLiteral("DELETE FROM CONFIG;\n\x01") << Fault::Unreadable << 2;
    QTest::newRow("nothing") << QString() << Fault::Empty << 0;
    QTest::newRow("comments and blanks only") << kHeader + QStringLiteral("   ") << Fault::Empty << 0;
}

void TestSettingsScript::refused()
{
    QFETCH(QString, script);
    QFETCH(Fault, fault);
    QFETCH(int, line);

    const SettingsScript::Parsed parsed = SettingsScript::parse(script);
    QCOMPARE(parsed.fault, fault);
    QCOMPARE(parsed.line, line);
    // No fault lets any statement through, however many statements before it were valid.
    QVERIFY(parsed.statements.isEmpty());
    // Only a Refused fault has to carry an excerpt of the offending text.
    if (fault == Fault::Refused)
        QVERIFY(!parsed.excerpt.isEmpty());
}

VELMORA_TEST_MAIN(TestSettingsScript)
#include "tst_settingsscript.moc"
