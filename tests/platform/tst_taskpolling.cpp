#include "platform/KitTask.h"
#include "platform/TaskPolling.h"
#include "support/TestMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

enum class Ending { ReturnsTrue, ReturnsFalse, Throws, NeverRun };

// Notes which events reach it, and whether a wait was running at the time.
class Recorder : public QObject
{
public:
    QList<QEvent::Type> types;
    QList<bool> duringWait;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::User) {
            types << event->type();
            duringWait << TaskPolling::isWaiting();
        }
        return QObject::event(event);
    }
};

class RecordingWindow : public QWindow
{
public:
    int closes = 0;
    int presses = 0;

protected:
    void closeEvent(QCloseEvent*) override { ++closes; }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestTaskPolling : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("status");
        QTest::newRow("true") << Ending::ReturnsTrue << true << true << QString() << 7;
        QTest::newRow("false with a reason") << Ending::ReturnsFalse << true << false << "Brak miejsca na dysku" << 7;
        QTest::newRow("the work throws") << Ending::Throws << false << false << "aborted" << 6;
        QTest::newRow("never run") << Ending::NeverRun << false << false << "loaded" << 2;
    }

    void outcomes()
    {
        QFETCH(Ending, ending);
        QFETCH(bool, completed);
        QFETCH(bool, result);
        QFETCH(QString, errorText);
        QFETCH(int, status);

        KitTask task([ending](KitTask& t) -> bool {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            switch (ending) {
            case Ending::ReturnsFalse:
                t.setResultErrorText(QStringLiteral("Brak miejsca na dysku"));
                return false;
            case Ending::Throws:
                throw std::runtime_error("broken");
            default:
                return true;
            }
        });
        if (ending != Ending::NeverRun)
            QVERIFY(task.Run());
        const TaskPolling::Outcome outcome = TaskPolling::wait(task);
        QCOMPARE(outcome.completed, completed);
        QCOMPARE(outcome.result, result);
        QCOMPARE(outcome.succeeded(), completed && result);
        QCOMPARE(outcome.errorText, errorText);
        QCOMPARE(task.statusInt(), status);
        QCOMPARE(task.status(), KitTask::statusText(status));
        if (ending != Ending::NeverRun) {
            QVERIFY(!task.Run()); // a task runs once
            QVERIFY(!task.lastErrorText().isEmpty());
        }
    }

    void statusTexts()
    {
        const QStringList texts{"empty", "loaded", "queued", "running", "canceled", "aborted", "completed"};
        for (int status = 1; status <= 7; ++status)
            QCOMPARE(KitTask::statusText(status), texts.at(status - 1));
        QCOMPARE(KitTask(KitTask::Work()).statusInt(), int(KitTask::Empty));
    }

    // The caller moves its progress bar from these calls: each change once, the final value last.
    void percentageIsReportedWhenItChanges()
    {
        KitTask task([](KitTask& t) {
            for (const int percent : {40, 40, 80}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                t.setPercentDone(percent);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            t.setPercentDone(100);
            return true;
        });
        QVERIFY(task.Run());
        QList<int> seen;
        QVERIFY(TaskPolling::wait(task, [&](int percent) { seen << percent; }).succeeded());
        QCOMPARE(seen, (QList<int>{0, 40, 80, 100}));
    }

    // While the window thread waits, timers and posted events go on, but input to the
    // program is dropped: it does not arrive after the wait either.
    void userInputIsDroppedDuringTheWait()
    {
        Recorder recorder;
        RecordingWindow window;
        RecordingWindow shown; // closed through the window system, as a window manager would
        shown.create();
        std::atomic<bool> release{false};
        KitTask task([&release](KitTask&) {
            for (int i = 0; i < 100 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        });

        bool timerFired = false;
        bool waitingInTimer = false;
        bool closedInTimer = true;
        QTimer::singleShot(50, this, [&] {
            timerFired = true;
            waitingInTimer = TaskPolling::isWaiting();
            QCoreApplication::postEvent(&recorder, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            QCoreApplication::postEvent(&window, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(&window, new QCloseEvent);
            QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
            closedInTimer = shown.close();
            QTimer::singleShot(250, [&release] { release = true; });
        });

        QVERIFY(!TaskPolling::isWaiting());
        QVERIFY(task.Run());
        QVERIFY(TaskPolling::wait(task).succeeded());
        QVERIFY(!TaskPolling::isWaiting());
        QVERIFY(timerFired);
        QVERIFY(waitingInTimer);
        QCOMPARE(recorder.types, QList<QEvent::Type>{QEvent::User});
        QCOMPARE(recorder.duringWait, QList<bool>{true});
        QVERIFY(!closedInTimer);

        // Nothing was kept back to come later.
        QTest::qWait(300);
        QCOMPARE(recorder.types, QList<QEvent::Type>{QEvent::User});
        QCOMPARE(window.presses, 0);
        QCOMPARE(window.closes, 0);
        QCOMPARE(shown.closes, 0);
        // Once idle, input counts again.
        QCoreApplication::postEvent(&recorder, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QTRY_COMPARE(recorder.types, (QList<QEvent::Type>{QEvent::User, QEvent::KeyPress}));
        QCOMPARE(recorder.duringWait, (QList<bool>{true, false}));
    }

    // What queued up while the window thread was busy outside a wait is dropped at the end
    // of the operation; what was not input still arrives.
    void pendingInputIsDroppedAtTheEnd()
    {
        Recorder recorder;
        QCoreApplication::postEvent(&recorder, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
        QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
        TaskPolling::dropPendingInput();
        QCOMPARE(recorder.types, QList<QEvent::Type>{QEvent::User});
        QTest::qWait(50);
        QCOMPARE(recorder.types, QList<QEvent::Type>{QEvent::User});
    }

    // A task run through run() is waited for like any other; its outcome comes back whole.
    void runWaitsForTheWork_data()
    {
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << true;
        QTest::newRow("false") << false;
    }

    void runWaitsForTheWork()
    {
        QFETCH(bool, result);
        std::atomic<bool> onWorker{false};
        const Qt::HANDLE windowThread = QThread::currentThreadId();
        const TaskPolling::Outcome outcome = TaskPolling::run([&](KitTask& task) {
            onWorker = QThread::currentThreadId() != windowThread;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!result)
                task.setResultErrorText(QStringLiteral("Serwer odmówił"));
            return result;
        });
        QVERIFY(onWorker);
        QCOMPARE(outcome.succeeded(), result);
        QCOMPARE(outcome.errorText, result ? QString() : QStringLiteral("Serwer odmówił"));
    }

    // Away from the window thread there is no event loop to keep alive: the wait sleeps.
    void waitsOnAnotherThread()
    {
        KitTask task([](KitTask& t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            t.setPercentDone(100);
            return true;
        });
        QVERIFY(task.Run());
        TaskPolling::Outcome outcome;
        bool waitingSeen = true;
        std::thread waiter([&] {
            outcome = TaskPolling::wait(task);
            waitingSeen = TaskPolling::isWaiting();
        });
        waiter.join();
        QVERIFY(outcome.succeeded());
        QVERIFY(!waitingSeen);
    }

    // The program told to end leaves every event loop, the wait's too; the wait still ends
    // with the task's own outcome, so the caller can record what became of the work.
    // (Last: after an exit no event loop of this process runs again.)
    void endOfProgramStillGivesTheOutcome()
    {
        KitTask task([](KitTask& t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            t.setResultErrorText(QStringLiteral("Przesyłanie przerwane"));
            return false;
        });
        QTimer::singleShot(50, this, [] { QCoreApplication::exit(0); });
        QVERIFY(task.Run());
        const TaskPolling::Outcome outcome = TaskPolling::wait(task);
        QVERIFY(outcome.completed);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.errorText, QStringLiteral("Przesyłanie przerwane"));
        QVERIFY(!TaskPolling::isWaiting());
    }
};

VELMORA_TEST_MAIN(TestTaskPolling)
#include "tst_taskpolling.moc"
