#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal of the event loop: the handler only writes the
// signal's number into a pipe, which a socket notifier reads on the thread that made this
// object. One instance per process.
//
// Libraries may put handlers of their own in place (the embedded database engine does so
// when it first attaches a file); reinstall() puts ours back and is cheap to call after
// any such step.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // the default handlers come back

    // False when the pipe could not be made; no handler is installed then.
    bool isValid() const;

    // Installs the handlers again when an instance exists; does nothing otherwise.
    static void reinstall();

signals:
    // SIGTERM or SIGINT arrived; emitted once per delivered signal.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
