#include "platform/QrCodeImage.h"
#include "support/TestMain.h"
#include "support/Zbar.h"

class TestQrCodeImage : public QObject
{
    Q_OBJECT

private slots:
    // The bytes come back exactly, whatever they are: 8-bit mode, no character set guessed.
    void bytesReadBack_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("ascii") << QByteArray("SMSTO:+48600100200:Haslo K9&x+y%2B=z");
        QTest::newRow("polish utf-8 on two lines")
            << QStringLiteral("SMSTO:+48600100200:Hasło: żółć ĘĄŚ\nPlik: paczka łódź.zip").toUtf8();
        QTest::newRow("digits only") << QByteArray("0123456789");
    }

    void bytesReadBack()
    {
        QFETCH(QByteArray, data);
        QrCodeImage code;
        QVERIFY2(code.render(data, 1, 10), qPrintable(code.errorText()));
        QByteArray read;
        QVERIFY(Zbar::decode(code.image(), read));
        QCOMPARE(read, data);
    }

    // One white module around the symbol, 10 pixels per module: the finder pattern's dark
    // corner starts at pixel 10 and the rows above and left of it are white.
    void marginAndModuleSize()
    {
        QrCodeImage code;
        QVERIFY(code.render("SMSTO:+48600100200:abc", 1, 10));
        const QImage image = code.image();
        QCOMPARE(image.width(), image.height());
        QCOMPARE(image.width() % 10, 0);
        const int modules = image.width() / 10;
        QCOMPARE((modules - 2 - 17) % 4, 0); // a symbol of version v is 17 + 4v modules wide
        for (int i = 0; i < image.width(); ++i) {
            QCOMPARE(qGray(image.pixel(i, 9)), 255);
            QCOMPARE(qGray(image.pixel(9, i)), 255);
            QCOMPARE(qGray(image.pixel(image.width() - 10, i)), 255);
        }
        QCOMPARE(qGray(image.pixel(10, 10)), 0);
        QCOMPARE(qGray(image.pixel(79, 79)), 0);   // the finder's outer ring is 7 modules
        QCOMPARE(qGray(image.pixel(80, 80)), 255); // the separator
    }

    void tooMuchDataFails()
    {
        QrCodeImage code;
        QVERIFY(!code.render(QByteArray(3000, 'x'), 1, 10));
        QVERIFY(code.image().isNull());
        QVERIFY(!code.errorText().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestQrCodeImage)
#include "tst_qrcodeimage.moc"
