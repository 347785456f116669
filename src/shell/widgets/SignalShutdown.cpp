#include "shell/widgets/SignalShutdown.h"

#include "platform/NetworkAbort.h"
#include "platform/ProgramEnd.h"

#include <QApplication>
#include <QWidget>

SignalShutdown::SignalShutdown(QObject* parent) : QObject(parent)
{
    connect(&m_signals, &TerminationSignals::received, this, &SignalShutdown::shutDown);
}

void SignalShutdown::shutDown()
{
    if (m_requested)
        return;
    m_requested = true;
    // A package being built stops at once and leaves neither its archive nor its record;
    // nothing is opened or handed to a mail client after it.
    ProgramEnd::request();
    // A send in the middle of a transfer gets its failure at once and records it before
    // the loops are left; nothing waits for a server that does not answer.
    NetworkAbort::abortAll();
    emit shutdownStarted();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    // Leaves the modal boxes' loops as well as the main one; a loop started after this
    // returns at once until the main loop has ended.
    QCoreApplication::exit(0);
}
