/*
 * Checks the size helpers. formatuj_rozmiar_pliku turns a byte count into text with the locale's
 * decimal separator, stepping to KB, MB and GB by powers of 1024 and to a fixed text from one
 * terabyte on. FileSize reads a path's size, giving 0 for a folder and -1 when nothing can be
 * read. The data rows drive one comparison per locale, and a separate test checks that the
 * one-argument form takes the process default locale. The last test carries a size past 32 bits
 * through FileSize, the list insertion and the formatter.
 */
#include "model/FileList.h"
#include "package/FileIconSource.h"
#include "package/FileSize.h"
#include "package/InsertFiles.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

class TestFileSize : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("polish");
        QTest::addColumn<QString>("english");
        // -1 is what FileSize gives for an unreadable path, and it is printed as a plain number
        // rather than as an error text.
        QTest::newRow("unreadable") << qint64(-1) << "-1,00"
                                    << "-1.00";
        QTest::newRow("empty") << qint64(0) << "0,00"
                               << "0.00";
        // Below 1024 no unit is added, so the largest plain count is 1023.
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023,00"
                                          << "1023.00";
        QTest::newRow("one kilobyte") << qint64(1024) << "1,00KB"
                                      << "1.00KB";
        // 1152 / 1024 = 1.125, which two decimals round up to 1.13.
        QTest::newRow("half rounds up") << qint64(1152) << "1,13KB"
                                        << "1.13KB";
        QTest::newRow("kilobyte and a half") << qint64(1536) << "1,50KB"
                                             << "1.50KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1,00MB"
                                      << "1.00MB";
        QTest::newRow("five gigabytes") << qint64(5) * (qint64(1) << 30) << "5,00GB"
                                        << "5.00GB";
        // 2^40 - 2^29 bytes is 1024 GB less half a gigabyte, 1023.50GB, so GB stays the unit until
        // a full terabyte.
        QTest::newRow("just below a terabyte") << (qint64(1) << 40) - (qint64(1) << 29) << "1023,50GB"
                                               << "1023.50GB";
        // From 2^40 on, both locales give the same fixed text with no digits.
        QTest::newRow("one terabyte") << (qint64(1) << 40) << "> 1 TB"
                                      << "> 1 TB";
    }

    void sizeText()
    {
        QFETCH(qint64, size);
        QFETCH(QString, polish);
        QFETCH(QString, english);
        // Each row is checked under both locales, so only the decimal separator may differ between
        // the two expected texts.
        QCOMPARE(formatuj_rozmiar_pliku(size, QLocale(QLocale::Polish, QLocale::Poland)), polish);
        QCOMPARE(formatuj_rozmiar_pliku(size, QLocale(QLocale::English, QLocale::UnitedStates)), english);
    }

    void sizeTextFollowsTheDefaultLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        const QString text = formatuj_rozmiar_pliku(1536);
        // The default is put back before the comparison because a failing QCOMPARE returns at once
        // and would leave Polish as the default for later tests.
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("1,50KB"));
    }

    void fileSize()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/plik.bin");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(1536, 'x'));
        out.close();

        QCOMPARE(FileSize(file), qint64(1536));
        // A folder counts as 0, while a missing name, an empty path and a path that treats a file
        // as a folder each give -1.
        QCOMPARE(FileSize(dir.path()), qint64(0));
        QCOMPARE(FileSize(dir.path() + QStringLiteral("/brak.bin")), qint64(-1));
        QCOMPARE(FileSize(QString()), qint64(-1));
        QCOMPARE(FileSize(file + QStringLiteral("/w-srodku")), qint64(-1));
    }

    void sizesAboveFourGigabytes()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/duzy.bin");
        const qint64 size = qint64(5) << 30;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // resize extends the file without writing data, so it needs a file system that allows
        // sparse files; otherwise the test is skipped rather than failed.
        if (!out.resize(size))
            QSKIP("the temporary folder's file system cannot hold a sparse 5 GiB file");
        out.close();

        QCOMPARE(FileSize(file), size);
        FileList list;
        ThemeFileIconSource icons;
        LV_InsertFiles(file, list, false, icons);
        // 5 GiB is 5368709120 bytes, past the 32-bit range, so the size column must carry the full
        // count as plain digits.
        QCOMPARE(list.rows.value(0).subItems.value(1), QStringLiteral("5368709120"));
        QCOMPARE(formatuj_rozmiar_pliku(FileSize(file), QLocale(QLocale::Polish)), QStringLiteral("5,00GB"));
    }
};

VELMORA_TEST_MAIN(TestFileSize)
#include "tst_filesize.moc"
