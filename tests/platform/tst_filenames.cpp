/*
 * Checks that file names read from the system as raw bytes survive the trip into a QString and
 * back byte for byte, while the text shown to the user may replace bytes that are not valid UTF-8.
 * The second test makes a real file under such a name and reaches it again through the converted
 * string.
 */
#include "platform/FileNames.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("raport.txt") << QStringLiteral("raport.txt");
        QTest::newRow("polish utf-8") << QByteArray("zażółć.txt") << QStringLiteral("zażółć.txt");
        // From this row on, the expected text holds one U+FFFD for each rejected byte, yet toLocal
        // must still give back the input unchanged.
        QTest::newRow("latin-2 byte") << QByteArray("r\xb3z.txt") << QStringLiteral("r\uFFFDz.txt");
        QTest::newRow("cut sequence at the end") << QByteArray("a\xc5") << QStringLiteral("a\uFFFD");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("every high byte") << QByteArray("\x80\xff\xfe") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("bytes after a four-byte character")
            << QByteArray("\xf0\x9f\x93\x81\xb3") << QStringLiteral("📁\uFFFD");
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x93\x81.zip") << QStringLiteral("📁.zip");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString name = FileNames::fromLocal(bytes);
        // toLocal restores the exact input from the converted name alone, even where shown has
        // lost bytes.
        QCOMPARE(FileNames::toLocal(name), bytes);
        QCOMPARE(FileNames::shown(name), shown);
    }

    // What a lossy decoding broke: the file opens again by the name it was listed under.
    void undecodableNameOpensByItsBytes()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/plik \xb3\xf3.txt";
        // POSIX calls take the bytes as they are; O_EXCL makes the test fail rather than reuse a
        // file already there.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
        ::close(fd);

        const QString name = FileNames::fromLocal(path);
        // The ordinary Qt decoding of the same bytes names no existing file, so only toLocal
        // reaches it.
        QVERIFY(!QFile::exists(QFile::decodeName(path)));
        QCOMPARE(::access(FileNames::toLocal(name).constData(), R_OK), 0);
        QCOMPARE(::unlink(path.constData()), 0);
    }
};

VELMORA_TEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
