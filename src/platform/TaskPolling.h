#pragma once

#include <QString>

#include <functional>

class KitTask;

// Waits on the window thread for a task that has been run, polling it every 100 ms.
//
// While it waits the window keeps painting and timers keep firing, but no user input
// reaches the program, so nothing the user does can start another operation in the
// middle of this one:
// - keys, mouse buttons, wheel, touch and close requests from the window system stay
//   queued and arrive after the wait, in their order;
// - such events posted or sent by the program itself are held as well and posted again
//   after the wait; a close sent straight to a widget (QWidget::close()) is refused
//   rather than held, and drags and drops are refused.
// The main window's closeEvent should still ignore the event while isWaiting() is true:
// that covers a close that reaches it by any other way during a wait.
class TaskPolling
{
public:
    struct Outcome
    {
        bool completed = false; // the task ran to its end (state 7, "completed")
        bool result = false;    // the task's Boolean result, when completed
        // completed with result false: the task's result error text;
        // not completed: the text of the state it ended in ("aborted", ...)
        QString errorText;

        bool succeeded() const { return completed && result; }
    };

    // Called with the task's percentage (0 to 100) whenever it has changed, the first time
    // as soon as the wait starts and the last time after the task has finished.
    using PercentCallback = std::function<void(int percent)>;

    // Waits until the task has finished; no time-out, no cancel. A task that was never
    // run is not waited for: it gives a failure with its state's text ("loaded").
    // Called on a thread other than the application's, it simply sleeps between polls.
    static Outcome wait(KitTask& task, const PercentCallback& onPercent = PercentCallback());

    // True while a wait runs on the window thread.
    static bool isWaiting();
};
