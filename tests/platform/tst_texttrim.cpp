/*
 * Tests TextTrim's two cleanups. trimControls strips blanks and control characters from both ends
 * of a text. BoundedText gathers UTF-8 pieces as they arrive and keeps at most a limit of UTF-16
 * units, marking a cut with a trailing ellipsis. Each peerText row is also checked against capped
 * on the same bytes joined whole, so cutting in pieces and cutting once agree on the characters
 * kept.
 */
#include "platform/TextTrim.h"
#include "support/TestMain.h"

class TestTextTrim : public QObject
{
    Q_OBJECT

private slots:
    void trimControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("blanks and controls") << QStringLiteral("\t\r\n \x01 ab c \x1f\n") << QStringLiteral("ab c");
        // U+00A0 is not among the characters trimmed, so it survives at both ends.
        QTest::newRow("no-break space stays") << QStringLiteral("\u00A0x\u00A0") << QStringLiteral("\u00A0x\u00A0");
        QTest::newRow("only blanks") << QStringLiteral("  \r\n") << QString();
    }

    void trimControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TextTrim::trimControls(text), trimmed);
    }

    // A peer's text, whole or arriving in pieces, against what is kept of it.
    void peerText_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces"); // UTF-8, as they arrive
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("kept");

        const QString clef = QStringLiteral("\U0001D11E"); // two UTF-16 units, four UTF-8 bytes
        QTest::newRow("short") << QList<QByteArray>{"550 ", "no"} << 8 << QStringLiteral("550 no");
        QTest::newRow("exactly the limit") << QList<QByteArray>{"12345", "678"} << 8 << QStringLiteral("12345678");
        // Nine units against a limit of 8: seven are kept and the ellipsis fills the eighth place.
        QTest::newRow("one over") << QList<QByteArray>{"123456789"} << 8 << QStringLiteral("1234567…");
        QTest::newRow("over in a later piece")
            << QList<QByteArray>{"1234", "5678", "9", "0"} << 8 << QStringLiteral("1234567…");
        QTest::newRow("Polish letters, cut between bytes")
            << QList<QByteArray>{QStringLiteral("żółć").toUtf8(), "!"} << 5 << QStringLiteral("żó…");
        // Seven units would end on the clef's first half, so the whole clef is dropped and the
        // ellipsis follows "abcdef".
        QTest::newRow("a character of two units is not split")
            << QList<QByteArray>{"abcdef" + clef.toUtf8(), "xyz"} << 8 << QStringLiteral("abcdef…");
        QTest::newRow("nothing") << QList<QByteArray>{} << 8 << QString();
    }

    void peerText()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, limit);
        QFETCH(QString, kept);

        TextTrim::BoundedText gathered(limit);
        QByteArray whole;
        for (const QByteArray& piece : pieces) {
            gathered.append(piece);
            whole += piece;
        }
        QCOMPARE(gathered.text(), kept);
        QVERIFY(gathered.text().size() <= limit);
        QVERIFY(gathered.text().isValidUtf16());
        // wasCut must be true exactly when the kept text ends with U+2026.
        QCOMPARE(gathered.wasCut(), kept.endsWith(QChar(0x2026)));

        // The same text known whole is cut to the same characters, or kept whole where it fits.
        const QString cappedWhole = TextTrim::capped(QString::fromUtf8(whole), limit);
        QVERIFY(cappedWhole.size() <= limit);
        QVERIFY(cappedWhole.isValidUtf16());
        // Drops the ellipsis so that only the source characters are compared with the start of the
        // whole-text cut.
        const QString keptStart = kept.chopped(kept.endsWith(QChar(0x2026)) ? 1 : 0);
        QCOMPARE(cappedWhole.left(keptStart.size()), keptStart);
        // capped marks a cut exactly when the decoded whole text is longer than the limit.
        QCOMPARE(cappedWhole.endsWith(QChar(0x2026)), QString::fromUtf8(whole).size() > limit);

        // After clear the gatherer is empty and no longer reports a cut.
        gathered.clear();
        QVERIFY(gathered.isEmpty() && !gathered.wasCut());
        QCOMPARE(gathered.text(), QString());
    }
};

VELMORA_TEST_MAIN(TestTextTrim)
#include "tst_texttrim.moc"
