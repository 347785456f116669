/*
 * Starts a test script under the system Python, waits for its first standard output line "PORT
 * <n>" and keeps that port. stop ends the script, killing it when asked politely fails, and resets
 * the port; the destructor calls stop, so the script does not outlive the object.
 */
#include "support/PythonServer.h"

#include <QDeadlineTimer>
#include <QFile>

PythonServer::~PythonServer()
{
    stop();
}

bool PythonServer::start(const QString& script, const QStringList& arguments, const QString& folder)
{
    m_error.clear();
    const QString logFile = folder.isEmpty() ? QString() : folder + QStringLiteral("/server.log");
    if (logFile.isEmpty()) {
        // Only standard error is forwarded; standard output stays captured for the port line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
        m_process.setWorkingDirectory(folder);
        // The log is appended to, so it may also hold text from earlier runs in that folder.
        m_process.setStandardErrorFile(logFile, QIODevice::Append);
    }
    m_process.start(QStringLiteral(VELMORA_SYSTEM_PYTHON),
                    QStringList{QStringLiteral(VELMORA_TEST_SUPPORT_DIR "/") + script} << arguments);
    if (!m_process.waitForStarted(10000))
        return m_error = QStringLiteral("The %1 server did not start: %2").arg(m_name, m_process.errorString()), false;

    QByteArray output;
    const QDeadlineTimer deadline(15000);
    // Output can arrive in pieces, so the loop reads until the first newline, the 15-second
    // deadline, or the script's exit; qMax keeps each wait at least 1 ms.
    while (!output.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process.readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    bool ok = false;
    if (line.startsWith("PORT "))
        m_port = quint16(line.mid(5).toUInt(&ok));
    // A missing line, bad number or port 0 all end here; stop() kills a script that is still
    // running.
    if (!ok || m_port == 0) {
        stop();
        m_error = QStringLiteral("The %1 server did not report its port.").arg(m_name);
        if (!logFile.isEmpty()) {
            QFile log(logFile);
            if (log.open(QIODevice::ReadOnly))
                m_error += QLatin1Char(' ') + QString::fromLocal8Bit(log.readAll());
        }
        return false;
    }
    return true;
}

void PythonServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Resetting the port makes isRunning() false even before a new start.
    m_port = 0;
}

bool PythonServer::isRunning() const
{
    return m_process.state() == QProcess::Running && m_port != 0;
}
