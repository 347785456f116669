/*
 * Supplies what the measuring programs share: dialog text written to stderr, a xorshift byte
 * stream written into files block by block, and child processes started with fork and execvp and
 * measured through wait4. fillRandom's state carries over from one block to the next, so
 * makeRandomFile's bytes depend only on seed and size.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

void StderrDialogs::message(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

void StderrDialogs::unexpectedError(const QString& report)
{
    std::fprintf(stderr, "%s\n", qPrintable(report));
}

void fillRandom(QByteArray& block, quint64& state)
{
    auto* words = reinterpret_cast<quint64*>(block.data());
    // Only whole 8-byte words are filled; a trailing 1 to 7 bytes keep their old contents.
    for (qsizetype i = 0; i < block.size() / 8; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        words[i] = state;
    }
}

bool makeRandomFile(const QString& path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 state = seed;
    // The last block is cut to what remains: 2.5 MiB is written as 1, 1 and 0.5 MiB, and a size of
    // 0 leaves an empty file.
    for (qint64 written = 0; written < size; written += block.size()) {
        fillRandom(block, state);
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return file.flush();
}

ChildRun runChild(const std::vector<QByteArray>& arguments, const QByteArray& standardOutput)
{
    std::vector<char*> argv;
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    std::fflush(stdout); // the child must not write out what the parent has buffered
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!standardOutput.isEmpty()) {
            const int fd = ::open(standardOutput.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // In the child, a failed open or redirect ends it with 127, which the parent reports
            // as not ok.
            if (fd < 0 || dup2(fd, 1) < 0)
                _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ChildRun run;
    // If fork or wait4 fails, the run keeps its defaults: not ok, every figure zero.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // The wall time includes the fork and the exec.
        run.seconds = timer.nsecsElapsed() / 1e9;
        run.cpuSeconds =
            usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        // On Linux ru_maxrss is in KiB.
        run.peakMiB = usage.ru_maxrss / 1024.0;
    }
    return run;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
