#pragma once

#include <QString>

#include <functional>

class KitTask;

// Waits on the window thread for a task that has been run.
//
// While it waits the window keeps painting, timers fire and the accessibility bus is
// answered, but the user's input does nothing, so nothing the user does can start another
// operation in the middle of this one: keys, shortcuts, mouse buttons, wheel, touch, drops
// and close requests that arrive meanwhile, from the window system or posted by the
// program, are dropped for good, never replayed after the wait. The controls that start
// work should also be disabled by the caller, since the accessibility bus presses a
// button without any input event. The main window's closeEvent should still ignore the
// event while isWaiting() is true: that covers a close that reaches it by any other way.
//
// The wait ends as soon as the task has finished; its percentage is looked at every 100 ms.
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
    // Called on a thread other than the application's, it simply blocks. When the program
    // is told to end during the wait, the event loop is left and the rest of the wait
    // blocks: the caller still gets the task's real outcome.
    static Outcome wait(KitTask& task, const PercentCallback& onPercent = PercentCallback());

    // Runs `work` as a task on a worker thread and waits for it as wait() does. The work
    // must touch no widget and no database connection: those belong to the window thread.
    static Outcome run(const std::function<bool(KitTask& task)>& work);

    // Handles what is queued for the window thread now, dropping the user's input among
    // it as a wait does: an operation calls it as it ends, so that clicks which came while
    // it was busy are not taken as a new request.
    static void dropPendingInput();

    // True while a wait runs on the window thread.
    static bool isWaiting();
};
