/*
 * Checks the conversion between Unicode text and the single-byte code page in both directions, the
 * '?' bytes given for characters the page lacks, and where the program's folders resolve under the
 * test environment. Each roundTrip row pairs a text with the exact bytes expected for it.
 */
#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "support/TestMain.h"

class TestAnsi : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("abc 123") << QByteArray("abc 123");
        QTest::newRow("polish") << QStringLiteral("Zażółć gęślą jaźń ŁŚ")
                                << QByteArray("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \xA3\x8C");
        QTest::newRow("euro and quotes") << QStringLiteral("€„”") << QByteArray("\x80\x84\x94");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Both directions are compared on one row, so a row holds only when its characters map
        // one-to-one onto the page.
        QCOMPARE(Ansi::fromUnicode(text), bytes);
        QCOMPARE(Ansi::toUnicode(bytes), text);
    }

    void outsideTheCodePageBecomesQuestionMark()
    {
        // Each unmappable character yields exactly one '?': the emoji is two UTF-16 units in a
        // QString yet gives a single byte, so five characters give five bytes.
        QCOMPARE(Ansi::fromUnicode(QStringLiteral("a€日😀ß")), QByteArray("a\x80??\xDF"));
        QCOMPARE(Ansi::representable(QStringLiteral("Łódź 日本")), QStringLiteral("Łódź ??"));
    }

    void foldersAreIsolated()
    {
        // The program folder lies under XDG_DATA_HOME and the temp folder comes from TEMP, so the
        // environment the test runs in decides where these paths point.
        QVERIFY(Paths::programFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QVERIFY(Paths::programFolder().endsWith(QStringLiteral("/Quenlit/velmora")));
        QCOMPARE(Paths::tempFolder(), qEnvironmentVariable("TEMP"));
        QCOMPARE(Paths::databasePath(), Paths::programFolder() + QStringLiteral("/VELMORA.FDB"));
    }
};

VELMORA_TEST_MAIN(TestAnsi)
#include "tst_ansi.moc"
