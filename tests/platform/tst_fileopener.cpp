/*
 * Checks how FileOpener::tryOpen reports an open: the desktop opener must fail when no program
 * handles the file's type, while an opener whose open gives no result counts as a success.
 */
#include "platform/FileOpener.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

class RecordingOpener : public FileOpener
{
public:
    void open(const QString& path) override { opened << path; }
    QStringList opened;
};

} // namespace

class TestFileOpener : public QObject
{
    Q_OBJECT

private slots:
    // Without any program for ZIP files the desktop opener says so instead of reporting
    // a start that fails out of sight.
    void noProgramForTheTypeIsAFailure()
    {
        QTemporaryDir desktop;
        // Every data and config lookup now points at an empty folder, so no handler for the type
        // can be found.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            qputenv(name, desktop.path().toUtf8());
        const QString archive = desktop.filePath(QStringLiteral("paczka.zip"));
        QVERIFY(writeFile(archive, "PK\x05\x06" + QByteArray(18, '\0')));

        DesktopFileOpener opener;
        QVERIFY(!opener.tryOpen(archive));
        QVERIFY(FileOpener::failureLine(archive).contains(archive));
    }

    void openersThatCannotTellReportSuccess()
    {
        RecordingOpener opener;
        // tryOpen passed the path to open and returned true.
        QVERIFY(opener.tryOpen(QStringLiteral("/tmp/a.zip")));
        QCOMPARE(opener.opened, QStringList{QStringLiteral("/tmp/a.zip")});
    }
};

VELMORA_TEST_MAIN(TestFileOpener)
#include "tst_fileopener.moc"
