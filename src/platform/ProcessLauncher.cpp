#include "platform/ProcessLauncher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// What the child needs, made before the fork: between fork and exec only calls that are
// safe in a copy of a threaded process may run, so nothing there allocates.
struct ChildSetup
{
    QByteArray path;
    std::vector<QByteArray> arguments;
    std::vector<char*> argv;
    int errorFd = -1;  // reports a failed exec: close-on-exec, so it closes when the exec succeeds
    int outputFd = -1; // becomes the child's standard output when set
    long maxFd = 1024;

    ChildSetup(const QString& program, const QString& found, const QStringList& args) : path(QFile::encodeName(found))
    {
        arguments.push_back(QFile::encodeName(program));
        for (const QString& argument : args)
            arguments.push_back(argument.toUtf8());
        for (QByteArray& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const long limit = ::sysconf(_SC_OPEN_MAX);
        if (limit > 0)
            maxFd = limit;
    }
};

// A close-on-exec pipe whose ends are above the standard descriptors, even when a standard
// descriptor of ours is closed: the child's 0-2 are left as they are.
bool makePipe(int fds[2])
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = raw[i] > 2 ? raw[i] : ::fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
        if (fds[i] != raw[i])
            ::close(raw[i]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
        return false;
    }
    return true;
}

void closeRange(unsigned first, unsigned last, long maxFd)
{
    if (first > last)
        return;
    if (::close_range(first, last, 0) == 0)
        return;
    // Kernels before 5.9 lack close_range.
    for (long fd = first; fd <= long(last) && fd < maxFd; ++fd)
        ::close(int(fd));
}

void reportErrno(int fd)
{
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd, &error, sizeof error);
}

[[noreturn]] void execChild(const ChildSetup& setup)
{
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &defaults, nullptr); // SIGKILL, SIGSTOP and the library's own refuse
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (setup.outputFd >= 0 && ::dup2(setup.outputFd, STDOUT_FILENO) < 0) {
        reportErrno(setup.errorFd);
        ::_exit(127);
    }
    closeRange(3, unsigned(setup.errorFd) - 1, setup.maxFd);
    closeRange(unsigned(setup.errorFd) + 1, ~0U, setup.maxFd);
    ::execve(setup.path.constData(), setup.argv.data(), environ);
    reportErrno(setup.errorFd);
    ::_exit(127);
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

pid_t waitFor(pid_t pid, int* status, int options)
{
    pid_t result;
    do
        result = ::waitpid(pid, status, options);
    while (result < 0 && errno == EINTR);
    return result;
}

// The exec's errno, or 0 once the exec has closed the pipe.
int readExecError(int fd)
{
    int error = 0;
    ssize_t count;
    do
        count = ::read(fd, &error, sizeof error);
    while (count < 0 && errno == EINTR);
    return count == sizeof error ? error : 0;
}

QString startError(const QString& program, int error)
{
    return QStringLiteral("nie można uruchomić programu %1: %2").arg(program, QString::fromLocal8Bit(strerror(error)));
}

// The program's path, or empty with errorText set.
QString findProgram(const QString& program, QString* errorText)
{
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !QFileInfo(found).isExecutable()) {
        *errorText = QStringLiteral("nie znaleziono programu %1").arg(program);
        return QString();
    }
    return found;
}

} // namespace

bool ProcessLauncher::startDetached(const QString& program, const QStringList& arguments, QString* errorText)
{
    const QString found = findProgram(program, errorText);
    if (found.isEmpty())
        return false;
    ChildSetup setup(program, found, arguments);
    int errorPipe[2];
    if (!makePipe(errorPipe)) {
        *errorText = startError(program, errno);
        return false;
    }
    setup.errorFd = errorPipe[1];

    const pid_t middle = ::fork();
    if (middle == 0) {
        // The program gets a session of its own, so that a signal to our process group (a
        // terminal's Ctrl+C) does not end it with us; this middle process ends at once and
        // the program is nobody's child to wait for. The middle process is a copy of a threaded
        // one, where fork() with its handlers may hang on a lock another thread held: _Fork()
        // only copies the process, as the async-signal-safe calls here need.
        ::setsid();
        const pid_t child = ::_Fork();
        if (child == 0)
            execChild(setup);
        if (child < 0)
            reportErrno(setup.errorFd);
        ::_exit(0);
    }
    const int forkError = errno;
    closeFd(errorPipe[1]);
    if (middle < 0) {
        closeFd(errorPipe[0]);
        *errorText = startError(program, forkError);
        return false;
    }
    waitFor(middle, nullptr, 0);
    const int execError = readExecError(errorPipe[0]);
    closeFd(errorPipe[0]);
    if (execError != 0) {
        *errorText = startError(program, execError);
        return false;
    }
    return true;
}

bool ProcessLauncher::run(const QString& program, const QStringList& arguments, int waitMilliseconds, Outcome* outcome,
                          QString* errorText, bool captureOutput)
{
    *outcome = Outcome();
    const QString found = findProgram(program, errorText);
    if (found.isEmpty())
        return false;
    ChildSetup setup(program, found, arguments);
    int errorPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    if (!makePipe(errorPipe) || (captureOutput && !makePipe(outputPipe))) {
        *errorText = startError(program, errno);
        closeFd(errorPipe[0]);
        closeFd(errorPipe[1]);
        return false;
    }
    setup.errorFd = errorPipe[1];
    setup.outputFd = outputPipe[1];

    const QDeadlineTimer deadline(waitMilliseconds);
    const pid_t child = ::fork();
    if (child == 0)
        execChild(setup);
    const int forkError = errno;
    closeFd(errorPipe[1]);
    closeFd(outputPipe[1]);
    if (child < 0) {
        closeFd(errorPipe[0]);
        closeFd(outputPipe[0]);
        *errorText = startError(program, forkError);
        return false;
    }
    const int execError = readExecError(errorPipe[0]);
    closeFd(errorPipe[0]);
    if (execError != 0) {
        closeFd(outputPipe[0]);
        waitFor(child, nullptr, 0);
        *errorText = startError(program, execError);
        return false;
    }

    int status = 0;
    bool ended = false;
    bool outputOpen = outputPipe[0] >= 0;
    // The output is read until it closes and the program has ended, or until the limit.
    while (!(ended && !outputOpen) && !deadline.hasExpired()) {
        if (!ended && waitFor(child, &status, WNOHANG) == child)
            ended = true;
        const int slice = ended ? int(qMin<qint64>(deadline.remainingTime(), 1000)) : 20;
        if (!outputOpen) {
            if (!ended)
                ::usleep(useconds_t(slice) * 1000);
            continue;
        }
        pollfd readable{outputPipe[0], POLLIN, 0};
        if (::poll(&readable, 1, slice) > 0) {
            char buffer[4096];
            const ssize_t count = ::read(outputPipe[0], buffer, sizeof buffer);
            if (count > 0) {
                // Past the cap the output is still read, so that the program is not held up
                // writing, but not kept.
                const qsizetype room = qMax<qsizetype>(0, maxOutputBytes - outcome->output.size());
                outcome->output.append(buffer, qMin<qsizetype>(count, room));
            } else if (count == 0 || errno != EINTR) {
                outputOpen = false;
            }
        }
    }
    closeFd(outputPipe[0]);

    if (!ended && waitFor(child, &status, WNOHANG) == child)
        ended = true;
    if (!ended) {
        // Left running; its end is collected so that it does not stay behind as a zombie.
        std::thread([child] { waitFor(child, nullptr, 0); }).detach();
        return true;
    }
    outcome->finished = true;
    outcome->crashed = WIFSIGNALED(status);
    outcome->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}
