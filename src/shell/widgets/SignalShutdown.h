#pragma once

#include "platform/TerminationSignals.h"

#include <QObject>

// Ends the program when SIGTERM or SIGINT arrives, without asking anything: a package
// build stops (ProgramEnd), every network transfer is cut (NetworkAbort), every window is
// hidden (a hidden window gets no close event, so the close question of a ready package is
// never put) and every running event loop, a modal box's included, is left. A signal that
// came before the main loop started leaves requested() set, and the caller does not start
// the loop then. Closing the database is the caller's, once the loops are left.
class SignalShutdown : public QObject
{
    Q_OBJECT

public:
    explicit SignalShutdown(QObject* parent = nullptr);

    bool isValid() const { return m_signals.isValid(); }
    bool requested() const { return m_requested; }

    // What a delivered signal does; public for tests that cannot send one.
    void shutDown();

signals:
    void shutdownStarted();

private:
    TerminationSignals m_signals;
    bool m_requested = false;
};
