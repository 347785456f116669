#include "platform/Paths.h"
#include "support/Isql.h"
#include "support/RuntimeFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

// True once the process holds the file open: the database is attached, and the start-up
// sequence is past its database step.
bool holdsOpen(qint64 pid, const QString& path)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    const QFileInfoList entries = QDir(fds).entryInfoList(QDir::Files | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.symLinkTarget() == path)
            return true;
    }
    return false;
}

} // namespace

// The program as a user's session manager or shell ends it: SIGTERM or SIGINT to the
// running process ends it at once, with the database file closed behind it.
class TestTermination : public QObject
{
    Q_OBJECT

    RuntimeFolder m_runtime;

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    void signalEndsTheProgram_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("freshStart");
        // The first start creates the database and says so in a message box, which the
        // signal ends too; the later ones attach the file and wait in the main window.
        QTest::newRow("first start, SIGTERM in the start-up's message box") << int(SIGTERM) << true;
        QTest::newRow("SIGTERM in the main window") << int(SIGTERM) << false;
        QTest::newRow("SIGINT in the main window") << int(SIGINT) << false;
    }

    void signalEndsTheProgram()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, freshStart);
        const QString database = Paths::databasePath();
        QCOMPARE(QFileInfo::exists(database), !freshStart);

        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../velmora");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The start-up's update check must not leave the machine.
        environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("no_proxy"));
        QProcess velmora;
        velmora.setProcessEnvironment(environment);
        velmora.setProcessChannelMode(QProcess::ForwardedChannels);
        velmora.start(program, {});
        QVERIFY(velmora.waitForStarted(10000));

        QDeadlineTimer attached(30000);
        while (!holdsOpen(velmora.processId(), database) && !attached.hasExpired() &&
               velmora.state() == QProcess::Running)
            QThread::msleep(50);
        QVERIFY2(holdsOpen(velmora.processId(), database), "the program never attached its database");
        // Past the attach the rest of the start-up is quick; let it reach its box or the main loop.
        QThread::msleep(1500);

        QVERIFY(::kill(pid_t(velmora.processId()), signalNumber) == 0);
        QVERIFY2(velmora.waitForFinished(5000), "the program did not end within 5 s of the signal");
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 0);

        // Nothing is left attached: the tool gets the file at once.
        QCOMPARE(Isql::query(database, QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE;")),
                 QStringList{QStringLiteral("1")});
    }
};

VELMORA_TEST_MAIN(TestTermination)
#include "tst_termination.moc"
