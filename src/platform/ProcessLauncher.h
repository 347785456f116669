#pragma once

#include "platform/TextTrim.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Starts every program that Velmora runs. A child gets standard input, output and error
// and nothing else of ours: the database file, the engine's lock and trace files and any
// socket stay behind, so a program that outlives Velmora never keeps the database locked.
// The child starts with default signal handlers and no blocked signals. A program without
// a slash is looked up on PATH.
class ProcessLauncher
{
public:
    // Starts the program and returns at once. It is not our child: nothing waits for it and
    // it may outlive us. False, with errorText, when it could not be started.
    static bool startDetached(const QString& program, const QStringList& arguments, QString* errorText);

    struct Outcome
    {
        bool finished = false; // it ended within the limit
        bool crashed = false;  // it ended by a signal
        int exitCode = -1;     // when finished and not crashed
        QByteArray output;     // the start of its standard output, when asked for: maxOutputBytes at most
    };

    // What is kept of a program's output: enough for any answer asked of a tool, bounded
    // whatever the program writes.
    static constexpr qsizetype maxOutputBytes = TextTrim::peerTextLimit;

    // Starts the program and waits for it on the calling thread, at most waitMilliseconds.
    // A program still running at the limit is left to run, and its end is collected later.
    // Standard output is read into the outcome when captureOutput is set, otherwise it is
    // ours. False, with errorText, only when it could not be started.
    static bool run(const QString& program, const QStringList& arguments, int waitMilliseconds, Outcome* outcome,
                    QString* errorText, bool captureOutput = false);
};
