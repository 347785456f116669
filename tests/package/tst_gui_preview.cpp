#include "model/AppState.h"
#include "model/FileList.h"
#include "platform/EventLog.h"
#include "platform/FileOpener.h"
#include "platform/Paths.h"
#include "shell/widgets/Tmain.h"
#include "store/TDataModule1.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/RecordingDesktop.h"
#include "support/ScriptedDialogs.h"
#include "support/SevenZip.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <memory>

namespace {

const QString password = QStringLiteral("pQw8ZrtmK2");
const QString again = QStringLiteral("Plik jest już wygenerowany. Czy wygenerować ponownie?");

// Records what would have been opened instead of starting a program.
class RecordingOpener : public FileOpener
{
public:
    void open(const QString& path) override { opened.append(path); }
    bool tryOpen(const QString& path) override
    {
        open(path);
        return programThere;
    }
    QStringList opened;
    bool programThere = true;
};

// Appends a file row as the sending page does, with a picture of its own.
void addFileRow(FileList& list, const QString& path)
{
    const int picture = list.images.add(QImage());
    list.rows << FileListRow::fileRow(QFileInfo(path).fileName(), QStringLiteral("Dokument"), QFileInfo(path).size(),
                                      path, picture);
}

// An xdg-mime in front of the real one that holds every lookup until the window has shown
// the ready line while the lookup runs: it marks its start, then waits for the window's go
// ahead, for a while only, and logs whether it came.
const QByteArray slowLookupScript = R"sh(#!/bin/sh
here=$(dirname "$0")
touch "$here/started"
i=0
while [ ! -e "$here/go" ] && [ $i -lt 60 ]; do sleep 0.05; i=$((i + 1)); done
if [ -e "$here/go" ]; then echo window >> "$here/log"; else echo frozen >> "$here/log"; fi
exec /usr/bin/xdg-mime "$@"
)sh";

// Gives the go ahead from the window thread's event loop once the status memo has been
// painted with the ready line and the lookup has started.
class ReadyWatch : public QObject
{
public:
    ReadyWatch(QPlainTextEdit* memo, const QString& lookupFolder) : m_memo(memo), m_folder(lookupFolder)
    {
        memo->viewport()->installEventFilter(this);
        connect(&m_ticker, &QTimer::timeout, this, [this] {
            if (m_readyPainted && QFileInfo::exists(m_folder + QStringLiteral("/started")))
                writeFile(m_folder + QStringLiteral("/go"), QByteArray());
        });
        m_ticker.start(20);
    }

    bool readyPainted() const { return m_readyPainted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint &&
            m_memo->document()->lastBlock().text().startsWith(QStringLiteral("Plik jest gotowy do wysłania (")))
            m_readyPainted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* m_memo;
    QString m_folder;
    QTimer m_ticker;
    bool m_readyPainted = false;
};

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

private:
    MemoryEventLog m_log;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDataModule1> m_dataModule;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<Tmain> m_main;
    RecordingOpener m_opener;

    QString path(const QString& name) const { return m_dir->filePath(name); }

    int fileRecords()
    {
        QSqlQuery query(m_dataModule->default_trans());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM FILES")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    void clickPreview() { QTest::mouseClick(findControl<QPushButton>(*m_main, "preview_btn"), Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        TDataModule1 creator(m_log);
        creator.createdatabase(Paths::databasePath());
        creator.disconnectAll();
    }

    // A started main window on the existing database, with a file list of one file.
    void init()
    {
        QSettings().clear();
        m_dir = std::make_unique<QTemporaryDir>();
        m_dataModule = std::make_unique<TDataModule1>(m_log);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_state = std::make_unique<AppState>();
        m_main = std::make_unique<Tmain>(*m_dialogs, *m_state, QStringList());
        m_main->setWindows({nullptr, nullptr, nullptr, m_dataModule.get(), nullptr});
        m_main->setFileOpener(&m_opener);
        m_opener.opened.clear();
        m_opener.programThere = true;
        // A new settings row asks for the maker's SMS settings, which no update file holds here.
        m_dialogs->expectMessage(QStringLiteral("Wybrano metodę kodów QR"));
        m_main->show();
        QVERIFY(m_main->databaseAvailable());

        writeFile(path(QStringLiteral("umowa.pdf")), QByteArray(50000, 'u'));
        addFileRow(m_state->fileList1, path(QStringLiteral("umowa.pdf")));
        findControl<QLineEdit>(*m_main, "file_location_edt")->setText(path(QStringLiteral("paczka.zip")));
        m_state->package.g_current_password = password;
    }

    void cleanup()
    {
        QVERIFY(m_dialogs->allAnswered());
        m_main.reset();
        m_dataModule->disconnectAll();
        m_dataModule.reset();
    }

    // The preview builds the package, shows its progress and status, and opens the archive;
    // with a package ready it asks first: No opens the built archive, Yes builds and records
    // it again, and a failed rebuild leaves the earlier package ready.
    void previewBuildsAsksAndOpens()
    {
        const QString target = path(QStringLiteral("paczka.zip"));
        const int recordsBefore = fileRecords();

        clickPreview();
        QVERIFY(m_state->package.g_file_is_ready);
        QCOMPARE(m_state->package.g_file_name, target);
        QCOMPARE(m_opener.opened, QStringList{target});
        QCOMPARE(findControl<QProgressBar>(*m_main, "ProgressBar1")->value(), 100);
        const QString lastLine =
            findControl<QPlainTextEdit>(*m_main, "rMemoEx1")->toPlainText().split(QLatin1Char('\n')).last();
        QVERIFY2(lastLine.startsWith(QStringLiteral("Plik jest gotowy do wysłania (")) && lastLine.endsWith(u')'),
                 qPrintable(lastLine));
        QCOMPARE(fileRecords(), recordsBefore + 1);
        const qint32 firstId = m_state->package.g_file_id;
        const SevenZip test = SevenZip::run({QStringLiteral("t"), QStringLiteral("-p") + password, target});
        QVERIFY2(test.exitCode == 0, qPrintable(test.output));

        m_dialogs->expectQuestion(again, false);
        clickPreview();
        QCOMPARE(m_opener.opened, (QStringList{target, target}));
        QCOMPARE(m_state->package.g_file_id, firstId);
        QCOMPARE(fileRecords(), recordsBefore + 1);

        m_dialogs->expectQuestion(again, true);
        clickPreview();
        QCOMPARE(m_opener.opened.size(), 3);
        QVERIFY(m_state->package.g_file_id > firstId);
        QCOMPARE(fileRecords(), recordsBefore + 2);
        const qint32 secondId = m_state->package.g_file_id;

        QVERIFY(QFile::remove(path(QStringLiteral("umowa.pdf"))));
        m_dialogs->expectQuestion(again, true).expectMessage(QStringLiteral("Wystąpił błąd dodawania plików: "));
        clickPreview();
        QVERIFY(m_state->package.g_file_is_ready);
        QCOMPARE(m_state->package.g_file_name, target);
        QCOMPARE(m_state->package.g_file_id, secondId);
        QCOMPARE(fileRecords(), recordsBefore + 2);
        // The archive built before is still in place, and it is what opens.
        QCOMPARE(m_opener.opened, (QStringList{target, target, target, target}));
    }

    // The hidden-names option of the window reaches the build.
    void previewHidesNamesWhenAsked()
    {
        findControl<QCheckBox>(*m_main, "encrypt_filenames_in_archive_chk")->setChecked(true);
        clickPreview();
        QVERIFY(m_state->package.g_file_is_ready);
        const auto entries = SevenZip::entries(path(QStringLiteral("paczka.zip")), password);
        QCOMPARE(entries.keys(), QStringList{QStringLiteral("paczka-.zip")});
    }

    // Without a program for ZIP files the status memo says that the archive did not open.
    void previewWithoutAProgramSaysSo()
    {
        m_opener.programThere = false;
        clickPreview();
        QVERIFY(m_state->package.g_file_is_ready);
        const QString target = path(QStringLiteral("paczka.zip"));
        QCOMPARE(m_opener.opened, QStringList{target});
        QCOMPARE(findControl<QPlainTextEdit>(*m_main, "rMemoEx1")->toPlainText().split(QLatin1Char('\n')).last(),
                 FileOpener::failureLine(target));
    }

    // The desktop's viewer is looked up while the window shows the ready line and keeps its
    // event loop turning; the archive then opens in the program found.
    void viewerIsLookedUpWhileTheWindowPaints()
    {
        RecordingDesktop desktop;
        QVERIFY(desktop.isValid());
        QTemporaryDir lookup;
        const QString slowLookup = lookup.filePath(QStringLiteral("xdg-mime"));
        QVERIFY(writeFile(slowLookup, slowLookupScript));
        QVERIFY(QFile::setPermissions(slowLookup, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray searchPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(lookup.path()) + ':' + searchPath);
        m_main->setFileOpener(nullptr);

        ReadyWatch watch(findControl<QPlainTextEdit>(*m_main, "rMemoEx1"), lookup.path());
        clickPreview();
        qputenv("PATH", searchPath);
        QVERIFY(m_state->package.g_file_is_ready);
        QVERIFY(watch.readyPainted());
        const QByteArray log = readFile(lookup.filePath(QStringLiteral("log")));
        QVERIFY2(log.startsWith("window\n") && !log.contains("frozen"), log.constData());

        QVERIFY(desktop.waitForRuns(1, 15000));
        QCOMPARE(desktop.runs().first().arguments, QStringList{path(QStringLiteral("paczka.zip"))});
    }

    // A build that fails before any archive exists opens nothing.
    void failedPreviewOpensNothing()
    {
        m_state->fileList1.rows.clear();
        m_dialogs->expectMessage(QStringLiteral("Lista plików do wysłania jest pusta."));
        clickPreview();
        QVERIFY(!m_state->package.g_file_is_ready);
        QVERIFY(m_opener.opened.isEmpty());
    }
};

VELMORA_GUI_TEST_MAIN(TestPreview)
#include "tst_gui_preview.moc"
