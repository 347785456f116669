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
        QTest::newRow("no-break space stays") << QStringLiteral("\u00A0x\u00A0") << QStringLiteral("\u00A0x\u00A0");
        QTest::newRow("only blanks") << QStringLiteral("  \r\n") << QString();
    }

    void trimControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TextTrim::trimControls(text), trimmed);
    }
};

VELMORA_TEST_MAIN(TestTextTrim)
#include "tst_texttrim.moc"
