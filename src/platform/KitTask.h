#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

// An operation run on a worker thread and polled by the window thread, with the
// states, percentage and results that callers read. The operation reports through
// the task it is given; nothing comes back to the window thread but by polling.
class KitTask
{
public:
    enum Status { Empty = 1, Loaded, Queued, Running, Canceled, Aborted, Completed };

    // The work returns the Boolean result; it may set a text result, an error text and
    // the percentage as it goes. An exception it throws aborts the task.
    using Work = std::function<bool(KitTask& task)>;

    explicit KitTask(Work work);
    ~KitTask(); // waits for the work when it is still running

    KitTask(const KitTask&) = delete;
    KitTask& operator=(const KitTask&) = delete;

    // Queues the work on a worker thread; false (with lastErrorText) when it cannot.
    bool Run();

    bool finished() const;
    int percentDone() const { return m_percent.load(); }
    int statusInt() const { return m_status.load(); }
    QString status() const; // "empty" ... "completed"
    bool resultBool() const { return m_resultBool.load(); }
    QString resultString() const;
    QString resultErrorText() const;
    QString lastErrorText() const;

    // For the work, from its worker thread.
    void setPercentDone(int percent);
    void setResultString(const QString& text);
    void setResultErrorText(const QString& text);

    static QString statusText(int status);

private:
    void execute();

    Work m_work;
    std::atomic<int> m_status{Loaded};
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_resultBool{false};
    std::atomic<bool> m_finished{false};
    mutable QMutex m_mutex;
    QString m_resultString;
    QString m_resultError;
    QString m_lastError;
    struct Thread;
    Thread* m_thread = nullptr;
};
