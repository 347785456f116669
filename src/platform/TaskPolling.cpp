#include "platform/TaskPolling.h"

#include "platform/KitTask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

constexpr int pollIntervalMs = 100;

int g_waitDepth = 0; // window thread only

bool onWindowThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Drops the user's input while it is installed on the application.
class InputDrop : public QObject
{
public:
    InputDrop() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputDrop() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            // Ignored as well, so that a drag is refused and a close request is not taken.
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

TaskPolling::Outcome TaskPolling::wait(KitTask& task, const PercentCallback& onPercent)
{
    Outcome outcome;
    const int state = task.statusInt();
    if (state == KitTask::Empty || state == KitTask::Loaded) {
        outcome.errorText = KitTask::statusText(state);
        return outcome;
    }

    int lastPercent = -1;
    // The percentage is read after the finished flag, so the last report is the final value.
    const auto poll = [&] {
        const bool finished = task.finished();
        const int percent = task.percentDone();
        if (percent != lastPercent) {
            lastPercent = percent;
            if (onPercent)
                onPercent(percent);
        }
        return finished;
    };

    if (onWindowThread()) {
        std::unique_ptr<InputDrop> drop;
        if (g_waitDepth == 0)
            drop = std::make_unique<InputDrop>();
        ++g_waitDepth;
        if (!poll()) {
            QEventLoop loop;
            QTimer timer;
            timer.setInterval(pollIntervalMs);
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                if (poll())
                    loop.quit();
            });
            // The worker's wake is queued to the loop, which takes it however busy it was.
            task.setFinishedWake(
                [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
            timer.start();
            if (!task.finished())
                loop.exec();
            task.setFinishedWake({});
            timer.stop();
            // Left before the end only when the program is being ended: no loop runs any more.
            while (!poll())
                task.waitForFinished(pollIntervalMs);
        }
        --g_waitDepth;
    } else {
        while (!poll())
            task.waitForFinished(pollIntervalMs);
    }

    if (task.statusInt() == KitTask::Completed) {
        outcome.completed = true;
        outcome.result = task.resultBool();
        if (!outcome.result)
            outcome.errorText = task.resultErrorText();
    } else {
        outcome.errorText = task.status();
    }
    return outcome;
}

TaskPolling::Outcome TaskPolling::run(const std::function<bool(KitTask& task)>& work)
{
    KitTask task(work);
    if (!task.Run()) {
        Outcome outcome;
        outcome.errorText = task.lastErrorText();
        return outcome;
    }
    return wait(task);
}

void TaskPolling::dropPendingInput()
{
    if (!onWindowThread() || g_waitDepth > 0)
        return;
    InputDrop drop;
    QCoreApplication::processEvents();
}

bool TaskPolling::isWaiting()
{
    return g_waitDepth > 0;
}
