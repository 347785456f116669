#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The child is the test's own executable as the program the user runs; see
// VELMORA_GUI_TEST_MAIN_WITH_CHILD.

// The system's environment with the headless platform and childVariable set to role.
QProcessEnvironment childEnvironment(const char* childVariable, const QString& role);

// Starts this test's executable as the child with environment and arguments; its output goes
// to the test's own. Not waited for.
void startChild(QProcess& child, const QProcessEnvironment& environment, const QStringList& arguments);

// Sends signalNumber to the running child and waits up to withinMs for it to end; the child must
// end by itself with exit code 0. Empty when it did, else what went wrong.
QString endsCleanlyOnSignal(QProcess& child, int signalNumber, int withinMs);
