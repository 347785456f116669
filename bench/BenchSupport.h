#pragma once

#include "platform/Dialogs.h"
#include "platform/EventLog.h"

#include <QByteArray>
#include <QString>

#include <vector>

// What the measuring programs share: their input files and their measured child runs.

// An event log that keeps nothing.
class QuietLog : public EventLog
{
public:
    void addLine(const QString&) override {}
    void showLog() override {}
};

// Dialogs of a measuring run: a message is written to stderr, a question declined, and
// nothing is chosen.
class StderrDialogs : public Dialogs
{
public:
    void message(const QString& text) override;
    bool question(const QString&) override { return false; }
    bool updateOffer(const QString&) override { return false; }
    QStringList openFileNames(const QString&, const QString&) override { return {}; }
    QString openFileName(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, bool) override { return {}; }
    QString existingDirectory(const QString&, const QString&) override { return {}; }
    int execModal(QDialog*) override { return 0; }
    void unexpectedError(const QString& report) override;
};

// Fills block with the next bytes of a xorshift stream, which deflate cannot shrink;
// state carries the stream from one block to the next.
void fillRandom(QByteArray& block, quint64& state);

// Writes size bytes of that stream, started from seed, to the file at path.
bool makeRandomFile(const QString& path, qint64 size, quint64 seed);

struct ChildRun
{
    bool ok = false; // exited with 0
    double seconds = 0;
    double cpuSeconds = 0; // user and system, all threads
    double peakMiB = 0;
};

// Runs a program (arguments[0], looked up on PATH) as a child process of its own, so its
// peak memory is its own, and waits for it. standardOutput names the file the child's
// standard output goes to; empty leaves it this process's. The peak counts what this
// process holds when it forks (vfork and posix_spawn would count this process's own
// peak), so large buffers are best freed before.
ChildRun runChild(const std::vector<QByteArray>& arguments, const QByteArray& standardOutput = QByteArray());

// This process's peak resident memory so far, in KiB.
long peakKiB();
