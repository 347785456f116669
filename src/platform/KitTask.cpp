/*
 * Runs one Work function on its own std::thread and publishes its progress through atomics and two
 * locks. Run() starts execute() on the worker, which records the result and the final state and
 * then calls markFinished(). That call releases waitForFinished() and the optional wake callback,
 * both guarded by m_finishMutex, while the error texts sit behind m_mutex. The destructor joins
 * the worker, so destroying a running task blocks until its work returns.
 */
#include "platform/KitTask.h"

#include "platform/ProgramEnd.h"

#include <QMutexLocker>

#include <chrono>
#include <exception>
#include <thread>

// Holds the std::thread so that the header needs only the forward declaration of Thread.
struct KitTask::Thread
{
    std::thread thread;
};

KitTask::KitTask(Work work) : m_work(std::move(work))
{
    // With no work the task stays Empty, and Run() refuses any state other than Loaded.
    if (!m_work)
        m_status = Empty;
}

KitTask::~KitTask()
{
    if (m_thread) {
        if (m_thread->thread.joinable())
            m_thread->thread.join();
        delete m_thread;
    }
}

bool KitTask::Run()
{
    if (m_status != Loaded) {
        QMutexLocker lock(&m_mutex);
        m_lastError = QStringLiteral("Zadania nie można uruchomić w stanie \"%1\".").arg(statusText(m_status));
        return false;
    }
    m_status = Queued;
    try {
        // The status is Queued before the thread exists, so the worker's Running always comes
        // after it. If std::thread cannot start a thread it throws, which is caught below.
        m_thread = new Thread{std::thread([this] { execute(); })};
    } catch (const std::exception& e) {
        m_status = Aborted;
        {
            QMutexLocker lock(&m_mutex);
            m_lastError = QString::fromLocal8Bit(e.what());
        }
        // Finishing here as well lets waiters and an earlier wake return, instead of waiting on a
        // worker that never started.
        markFinished();
        return false;
    }
    return true;
}

void KitTask::execute()
{
    m_status = Running;
    try {
        const bool ok = m_work(*this);
        m_resultBool = ok;
        // The state is Canceled only when the work returned false after cancel() was called;
        // ProgramEnd alone never sets it.
        m_status = !ok && m_cancel ? Canceled : Completed;
    } catch (const std::exception& e) {
        setResultErrorText(QString::fromLocal8Bit(e.what()));
        m_status = Aborted;
    } catch (...) {
        setResultErrorText(QStringLiteral("Zadanie nie powiodło się."));
        m_status = Aborted;
    }
    markFinished();
}

void KitTask::markFinished()
{
    std::lock_guard lock(m_finishMutex);
    m_finished = true;
    m_finishedCondition.notify_all();
    // The wake runs with m_finishMutex held. That is how setFinishedWake can promise that a
    // replaced wake is no longer running once it returns.
    if (m_wake)
        m_wake();
}

bool KitTask::waitForFinished(int timeoutMs) const
{
    std::unique_lock lock(m_finishMutex);
    // A negative timeout becomes 0, which only checks whether the work has already finished.
    return m_finishedCondition.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                        [this] { return m_finished.load(); });
}

void KitTask::setFinishedWake(std::function<void()> wake)
{
    std::lock_guard lock(m_finishMutex);
    m_wake = std::move(wake);
    if (m_wake && m_finished)
        m_wake();
}

void KitTask::cancel()
{
    m_cancel = true;
}

bool KitTask::cancelRequested() const
{
    return m_cancel || ProgramEnd::requested();
}

bool KitTask::finished() const
{
    return m_finished.load();
}

QString KitTask::status() const
{
    return statusText(m_status);
}

QString KitTask::resultErrorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_resultError;
}

QString KitTask::lastErrorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

void KitTask::setPercentDone(int percent)
{
    m_percent = qBound(0, percent, 100);
}

void KitTask::setResultErrorText(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_resultError = text;
}

QString KitTask::statusText(int status)
{
    static const char* const names[] = {"empty", "loaded", "queued", "running", "canceled", "aborted", "completed"};
    // Empty is 1, hence the shift by one: statusText(4) gives "running", and any value outside
    // 1..7 gives an empty string.
    return status >= Empty && status <= Completed ? QString::fromLatin1(names[status - 1]) : QString();
}
