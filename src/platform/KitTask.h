#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// An operation run on a worker thread and polled by the window thread, with the
// states, percentage and results that callers read. The operation reports through
// the task it is given; nothing comes back to the window thread but by polling and
// by the wake-up a waiter may ask for.
class KitTask
{
public:
    enum Status { Empty = 1, Loaded, Queued, Running, Canceled, Aborted, Completed };

    // The work returns the Boolean result; it may set an error text and the percentage as
    // it goes. An exception it throws aborts the task.
    using Work = std::function<bool(KitTask& task)>;

    explicit KitTask(Work work);
    ~KitTask(); // waits for the work when it is still running

    KitTask(const KitTask&) = delete;
    KitTask& operator=(const KitTask&) = delete;

    // Queues the work on a worker thread; false (with lastErrorText) when it cannot.
    bool Run();

    // Asks the work to stop at its next step; any thread. A work that returns false once
    // asked ends in the state "canceled" rather than "completed".
    void cancel();
    // For the work: true once cancel() was called or the program is being ended
    // (ProgramEnd). The end of the program alone leaves the state to the work's result, so
    // that what failed on its way out is still reported as it was.
    bool cancelRequested() const;

    bool finished() const;
    // Blocks until the work has ended or timeoutMs has passed; true when it has ended.
    bool waitForFinished(int timeoutMs) const;
    // `wake` is called once when the work ends, from the worker thread, or at once from here
    // when it already has; an empty function takes back the one set before. Once this
    // returns, a wake that was taken back is neither running nor called any more.
    void setFinishedWake(std::function<void()> wake);
    int percentDone() const { return m_percent.load(); }
    int statusInt() const { return m_status.load(); }
    QString status() const; // "empty" ... "completed"
    bool resultBool() const { return m_resultBool.load(); }
    QString resultErrorText() const;
    QString lastErrorText() const;

    // For the work, from its worker thread.
    void setPercentDone(int percent);
    void setResultErrorText(const QString& text);

    static QString statusText(int status);

private:
    void execute();
    void markFinished();

    Work m_work;
    std::atomic<int> m_status{Loaded};
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_resultBool{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_finishMutex;
    mutable std::condition_variable m_finishedCondition;
    std::function<void()> m_wake;
    mutable QMutex m_mutex;
    QString m_resultError;
    QString m_lastError;
    struct Thread;
    Thread* m_thread = nullptr;
};
