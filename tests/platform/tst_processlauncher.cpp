/*
 * Runs real shell commands through ProcessLauncher. run is checked for exit codes, captured
 * output, a child ended by a signal, a child outliving the time limit, and programs that cannot be
 * started. Both run and startDetached are also checked for what a child inherits. For that, the
 * test opens a file and a socket without close-on-exec, blocks SIGTERM and ignores SIGHUP. The
 * child then prints its signal masks and open descriptors through the listing command, and the
 * test inspects that text.
 */
#include "platform/ProcessLauncher.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The blocked and ignored signals of a child of the shell, then the descriptors that the
// shell's next program gets, as "ls -l" shows them ("... 3 -> /proc/.../fd").
const QString listing = QStringLiteral("grep -E '^Sig(Blk|Ign)' /proc/self/status; ls -l /proc/self/fd");

} // namespace

class TestProcessLauncher : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void outcomes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("exitCode"); // -1: ended by a signal
        QTest::addColumn<QString>("text"); // the output, or a part of the error text

        QTest::newRow("exit code and output")
            << "sh" << QStringList{"-c", "printf 'zażółć\\n'; exit 3"} << true << true << 3 << "zażółć\n";
        // The shell writes 1,000,000 bytes of x. The output stops at maxOutputBytes, yet exit code
        // 4 is still reported, so the child runs to its end past the cap.
        QTest::newRow("output past the cap, read to its end")
            << "sh" << QStringList{"-c", "head -c 1000000 /dev/zero | tr '\\0' x; exit 4"} << true << true << 4
            << QString(ProcessLauncher::maxOutputBytes, QLatin1Char('x'));
        // The shell kills itself with SIGKILL, so the outcome is finished and crashed, and its
        // exit code is not compared.
        QTest::newRow("ended by a signal") << "sh" << QStringList{"-c", "kill -KILL $$"} << true << true << -1 << "";
        // sleep 3 outlasts the 1000 ms limit passed to run. The child is reported as started but
        // not finished, and its output and exit code are not checked.
        QTest::newRow("still running at the limit") << "sleep" << QStringList{"3"} << true << false << 0 << "";
        QTest::newRow("not on PATH") << "velmora-no-such-program" << QStringList() << false << false << 0
                                     << "nie znaleziono programu velmora-no-such-program";
        // Replaced below by a four-byte file in the temporary folder, readable and executable by
        // its owner, so it exists but cannot be run.
        QTest::newRow("not a program") << "not-a-program" << QStringList() << false << false << 0
                                       << "nie można uruchomić programu";
    }

    void outcomes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, started);
        QFETCH(bool, finished);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        if (program == QLatin1String("not-a-program")) {
            // Executable, but nothing the system can run.
            program = m_dir.filePath(program);
            QVERIFY(writeFile(program, QByteArray("\x01\x02\x03\x04", 4)));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        }

        QElapsedTimer clock;
        clock.start();
        ProcessLauncher::Outcome outcome;
        QString error;
        QCOMPARE(ProcessLauncher::run(program, arguments, 1000, &outcome, &error, true), started);
        // Bounds the whole call, including the sleep row's wait up to the limit.
        QVERIFY(clock.elapsed() < 10000);
        if (!started) {
            QVERIFY2(error.contains(text), qPrintable(error));
            return;
        }
        QCOMPARE(outcome.finished, finished);
        if (finished) {
            QCOMPARE(outcome.crashed, exitCode < 0);
            if (exitCode >= 0)
                QCOMPARE(outcome.exitCode, exitCode);
            QCOMPARE(QString::fromUtf8(outcome.output), text);
        }
    }

    // Nothing we hold open reaches a child, and it starts with no blocked or ignored signals,
    // waited for or detached.
    void childGetsOnlyStandardDescriptors_data()
    {
        QTest::addColumn<bool>("detached");
        QTest::newRow("waited for") << false;
        QTest::newRow("detached") << true;
    }

    void childGetsOnlyStandardDescriptors()
    {
        QFETCH(bool, detached);
        const QString held = m_dir.filePath(QStringLiteral("VELMORA.FDB"));
        QVERIFY(writeFile(held, "database"));
        const int file = ::open(QFile::encodeName(held).constData(), O_RDWR); // no close-on-exec, as the engine
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(file >= 0 && socket >= 0);
        sigset_t blocked, before;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        // Blocks SIGTERM in this thread and ignores SIGHUP. Both are restored before the checks
        // below, and the child must report neither.
        pthread_sigmask(SIG_BLOCK, &blocked, &before);
        struct sigaction ignore = {}, previous = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, &previous);

        QString text;
        bool started;
        QString error;
        if (detached) {
            const QString out = m_dir.filePath(QStringLiteral("detached.txt"));
            // sh -c takes out as $0. Writing to $0.tmp and then renaming it means the poll below
            // sees the file only once the listing is complete. exec sleep keeps the shell's pid
            // alive so its status can be read.
            const QString script = QStringLiteral("{ echo \"pid=$$\"; %1; } > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; "
                                                  "exec sleep 30")
                                       .arg(listing);
            started = ProcessLauncher::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script, out}, &error);
            QDeadlineTimer deadline(10000);
            while (started && !QFileInfo::exists(out) && !deadline.hasExpired())
                QThread::msleep(20);
            text = QString::fromUtf8(readFile(out));
            // The first line is "pid=" followed by the shell's $$, which exec keeps for sleep.
            const pid_t pid = pid_t(text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('='), 1).toInt());
            QVERIFY(pid > 0);
            // It is not our child, so nothing of ours waits for it or is signalled by its end.
            const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
            ::kill(pid, SIGKILL);
            // The status was read before the kill, so its PPid line names the parent the child had
            // while it was running.
            QVERIFY2(!status.contains("\nPPid:\t" + QByteArray::number(::getpid()) + '\n'), status.constData());
        } else {
            ProcessLauncher::Outcome outcome;
            started = ProcessLauncher::run(QStringLiteral("sh"), {QStringLiteral("-c"), listing}, 10000, &outcome,
                                           &error, true);
            text = QString::fromUtf8(outcome.output);
        }
        ::sigaction(SIGHUP, &previous, nullptr);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(file);
        ::close(socket);
        QVERIFY2(started, qPrintable(error));

        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("SigBlk:\t0000000000000000")) &&
                     lines.contains(QStringLiteral("SigIgn:\t0000000000000000")),
                 qPrintable(text));
        // Neither the held file's path nor a socket may appear among the child's descriptors.
        QVERIFY2(!text.contains(held) && !text.contains(QLatin1String("socket:")), qPrintable(text));
        int descriptors = 0;
        for (const QString& line : lines) {
            const qsizetype arrow = line.indexOf(QLatin1String(" -> "));
            if (arrow < 0)
                continue;
            ++descriptors;
            // The descriptor number is the last space-separated field before the arrow.
            const int fd = line.left(arrow).section(QLatin1Char(' '), -1).toInt();
            // Beyond 0-2 only ls's own look at the folder.
            QVERIFY2(fd <= 2 || line.mid(arrow + 4).startsWith(QLatin1String("/proc/")), qPrintable(text));
        }
        // Standard input, output and error must all be present.
        QVERIFY2(descriptors >= 3, qPrintable(text));
    }
};

VELMORA_TEST_MAIN(TestProcessLauncher)
#include "tst_processlauncher.moc"
