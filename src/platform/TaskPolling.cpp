#include "platform/TaskPolling.h"

#include "platform/KitTask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr int pollIntervalMs = 100;

int g_waitDepth = 0; // window thread only

// Keeps the program's own input events from being handled during a wait. What comes from
// the window system is already held back by the event loop's ExcludeUserInputEvents.
class InputHold : public QObject
{
public:
    ~InputHold() override
    {
        for (Held& held : m_held) {
            if (held.receiver)
                QCoreApplication::postEvent(held.receiver, held.event.release());
        }
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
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
            hold(receiver, event);
            return true;
        case QEvent::Close:
            // A window takes a close event as a request and acts on it whenever it comes;
            // a widget only closes while its close() is running, which is now.
            if (receiver->isWindowType())
                hold(receiver, event);
            event->ignore();
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // The dragged data does not outlive the drag, so a drop cannot wait.
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    void hold(QObject* receiver, QEvent* event)
    {
        m_held.push_back(Held{receiver, std::unique_ptr<QEvent>(event->clone())});
    }

    std::vector<Held> m_held;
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

    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        std::unique_ptr<InputHold> hold;
        if (g_waitDepth == 0) {
            hold = std::make_unique<InputHold>();
            app->installEventFilter(hold.get());
        }
        ++g_waitDepth;
        if (!poll()) {
            QEventLoop loop;
            QTimer timer;
            timer.setInterval(pollIntervalMs);
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                if (poll())
                    loop.quit();
            });
            timer.start();
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        --g_waitDepth;
        if (hold)
            app->removeEventFilter(hold.get());
        hold.reset(); // posts what it held
    } else {
        while (!poll())
            QThread::msleep(pollIntervalMs);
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

bool TaskPolling::isWaiting()
{
    return g_waitDepth > 0;
}
