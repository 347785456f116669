#include "support/TrickleServer.h"

#include <QDeadlineTimer>

TrickleServer::~TrickleServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TrickleServer::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VELMORA_SYSTEM_PYTHON),
                    {QStringLiteral(VELMORA_TEST_SUPPORT_DIR "/trickle_server.py")});
    if (!m_process.waitForStarted(10000))
        return m_error = QStringLiteral("The trickle server did not start: %1").arg(m_process.errorString()), false;
    QByteArray output;
    const QDeadlineTimer deadline(15000);
    while (!output.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process.readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    bool ok = false;
    if (line.startsWith("PORT "))
        m_port = quint16(line.mid(5).toUInt(&ok));
    if (!ok || m_port == 0)
        return m_error = QStringLiteral("The trickle server did not report its port."), false;
    return true;
}

QString TrickleServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}
