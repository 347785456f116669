/*
 * Sets up and stops a child run of the test's own executable. childEnvironment builds its
 * environment, startChild launches it with that environment, and endsCleanlyOnSignal signals it
 * and checks how it ended. The child must already have started before endsCleanlyOnSignal is
 * called, because that function reads the child's process ID.
 */
#include "support/ChildProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

QProcessEnvironment childEnvironment(const char* childVariable, const QString& role)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(childVariable), role);
    return environment;
}

void startChild(QProcess& child, const QProcessEnvironment& environment, const QStringList& arguments)
{
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
}

QString endsCleanlyOnSignal(QProcess& child, int signalNumber, int withinMs)
{
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    // POSIX kill is sent to the child's process ID. The timer starts before the signal, so the
    // logged figure counts from the signal.
    if (::kill(pid_t(child.processId()), signalNumber) != 0)
        return QStringLiteral("the signal could not be sent");
    if (!child.waitForFinished(withinMs))
        return QStringLiteral("the program did not end within %1 ms of the signal").arg(withinMs);
    qInfo("ended %lld ms after the signal", sinceSignal.elapsed());
    // The crash check comes first because Qt gives a meaningful exit code only for a normal exit.
    if (child.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("the program crashed");
    if (child.exitCode() != 0)
        return QStringLiteral("the program ended with exit code %1").arg(child.exitCode());
    return QString();
}
