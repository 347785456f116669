// SIGTERM or SIGINT while a package is being built: the program as the user runs it
// (runVelmora) is started as a child process that presses "Podgląd pliku" or "Wyślij" itself
// over a file of many GiB (sparse: it takes no disk). The signal stops the build: the program
// ends within seconds, leaves neither the archive, nor its temporary file, nor the inner
// folder of hidden names, writes no FILES row, opens no viewer and sends nothing. A build
// killed outright leaves its temporary file, which the next build in that folder takes away.
#include "platform/Paths.h"
#include "support/ChildProgram.h"
#include "support/GuiTestMain.h"
#include "support/Isql.h"
#include "support/RecordingDesktop.h"
#include "support/RuntimeFolder.h"
#include "support/SendSettings.h"
#include "support/SmtpFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>

#include <sys/stat.h>

namespace {

const char* childVariable = "VELMORA_TEST_BUILD_CHILD"; // "preview", "send"; "+hidden" ticks hidden names

// In the child: once the main window is up, the user's part is played.
void playTheUser()
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        const QString action = qEnvironmentVariable(childVariable);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* send = window->findChild<QPushButton*>(QStringLiteral("send_btn"));
            auto* preview = window->findChild<QPushButton*>(QStringLiteral("preview_btn"));
            if (!send || !preview || !window->isVisible() || !send->isEnabled())
                continue;
            poll->stop();
            window->findChild<QCheckBox*>(QStringLiteral("encrypt_filenames_in_archive_chk"))
                ->setChecked(action.contains(QStringLiteral("+hidden")));
            if (action.startsWith(QStringLiteral("send"))) {
                window->findChild<QLineEdit*>(QStringLiteral("file_to_edt"))
                    ->setText(QStringLiteral("anna@odbiorca.example"));
                window->findChild<QLineEdit*>(QStringLiteral("pass_to_edt"))->setText(QStringLiteral(" "));
                QTest::mouseClick(send, Qt::LeftButton);
            } else {
                QTest::mouseClick(preview, Qt::LeftButton);
            }
            return;
        }
    });
    poll->start(100);
}

// What builds leave in the package folder (TEMP): archives, their temporary files, the
// inner folders of hidden names.
QStringList buildLeftovers()
{
    QStringList found;
    for (const QString& name :
         QDir(Paths::tempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.contains(QStringLiteral(".velmora-")) || name.endsWith(QStringLiteral(".zip")))
            found << name;
    }
    return found;
}

int countRows(const QString& table)
{
    const QStringList rows = Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table));
    return rows.size() == 1 ? rows.first().toInt() : -1;
}

} // namespace

class TestGuiBuildTermination : public QObject
{
    Q_OBJECT

    SmtpFixture m_smtp;
    QTemporaryDir m_dir;
    RuntimeFolder m_runtime;
    std::unique_ptr<RecordingDesktop> m_desktop;
    QString m_large;
    QString m_small;

    // The program over file, doing action; started, not waited for.
    static void start(QProcess& velmora, const QString& action, const QString& file)
    {
        QProcessEnvironment environment = childEnvironment(childVariable, action);
        // The start-up's update check must not leave the machine.
        environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("no_proxy"));
        startChild(velmora, environment, {file});
    }

    // Waits until the build has its files in the package folder and has written for a second.
    static bool buildUnderWay(QProcess& velmora)
    {
        QDeadlineTimer deadline(60000);
        while (buildLeftovers().isEmpty() && !deadline.hasExpired() && velmora.state() == QProcess::Running)
            QThread::msleep(20);
        QThread::msleep(1000);
        return !buildLeftovers().isEmpty() && velmora.state() == QProcess::Running;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_runtime.isValid());
        QVERIFY2(m_smtp.start(), qPrintable(m_smtp.errorText()));
        QVERIFY(saveOwnSmtpSettings(m_smtp));
        m_desktop = std::make_unique<RecordingDesktop>();
        QVERIFY(m_desktop->isValid());
        // Zeros that take no disk: the build deflates them for a minute or more.
        m_large = m_dir.filePath(QStringLiteral("obraz dysku.img"));
        QFile large(m_large);
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(64) << 30));
        large.close();
        struct stat st;
        if (::stat(QFile::encodeName(m_large).constData(), &st) != 0 || st.st_blocks * 512 > (qint64(64) << 20))
            QSKIP("this file system keeps no sparse files, and the disk is not to be filled");
        m_small = m_dir.filePath(QStringLiteral("umowa.pdf"));
        QFile small(m_small);
        QVERIFY(small.open(QIODevice::WriteOnly) && small.write(QByteArray(20000, 'u')) == 20000);
    }

    void signalStopsTheBuild_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("preview, SIGTERM") << "preview" << int(SIGTERM);
        QTest::newRow("preview, SIGINT") << "preview" << int(SIGINT);
        QTest::newRow("preview with hidden names, SIGTERM") << "preview+hidden" << int(SIGTERM);
        QTest::newRow("send, SIGTERM") << "send" << int(SIGTERM);
        QTest::newRow("send with hidden names, SIGINT") << "send+hidden" << int(SIGINT);
    }

    void signalStopsTheBuild()
    {
        QFETCH(QString, action);
        QFETCH(int, signalNumber);
        const int files = countRows(QStringLiteral("FILES"));
        const int emails = countRows(QStringLiteral("EMAILS"));
        QVERIFY(files >= 0 && emails >= 0);
        const int viewers = int(m_desktop->runs().size());

        QProcess velmora;
        start(velmora, action, m_large);
        QVERIFY(velmora.waitForStarted(10000));
        QVERIFY2(buildUnderWay(velmora), "the build never started");

        const QString ended = endsCleanlyOnSignal(velmora, signalNumber, 2000);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));

        QCOMPARE(buildLeftovers(), QStringList());
        QCOMPARE(countRows(QStringLiteral("FILES")), files);
        QCOMPARE(countRows(QStringLiteral("EMAILS")), emails);
        QVERIFY(m_smtp.messages().isEmpty());
        QVERIFY(!m_desktop->waitForRuns(viewers + 1, 1000));
    }

    // Killed outright, the build cannot clean up: its temporary file stays. The next build
    // into that folder takes it away, finishes, and the viewer opens the new package.
    void killedBuildIsCleanedUpByTheNext()
    {
        QProcess killed;
        start(killed, QStringLiteral("preview"), m_large);
        QVERIFY(killed.waitForStarted(10000));
        QVERIFY2(buildUnderWay(killed), "the build never started");
        // An empty leftover is left for a minute (it may be a build's that has not locked it
        // yet), so the kill waits for the first bytes of the archive.
        const QString partial = QDir(Paths::tempFolder()).filePath(buildLeftovers().value(0));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, 60000);
        QVERIFY(::kill(pid_t(killed.processId()), SIGKILL) == 0);
        QVERIFY(killed.waitForFinished(5000));
        const QStringList left = buildLeftovers();
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().contains(QStringLiteral(".zip.velmora-")), qPrintable(left.first()));

        const int viewers = int(m_desktop->runs().size());
        QProcess next;
        start(next, QStringLiteral("preview"), m_small);
        QVERIFY(next.waitForStarted(10000));
        QVERIFY2(m_desktop->waitForRuns(viewers + 1, 60000), "the viewer never opened the new package");
        const QStringList now = buildLeftovers();
        QCOMPARE(now.size(), 1);
        QVERIFY2(now.first().endsWith(QStringLiteral(".zip")), qPrintable(now.first()));
        QVERIFY(::kill(pid_t(next.processId()), SIGTERM) == 0);
        QVERIFY(next.waitForFinished(5000));
        QFile::remove(QDir(Paths::tempFolder()).filePath(now.first()));
    }

    void cleanupTestCase() { m_desktop.reset(); }
};

VELMORA_GUI_TEST_MAIN_WITH_CHILD(TestGuiBuildTermination, childVariable, playTheUser)
#include "tst_gui_buildtermination.moc"
