/*
 * Starts trickle_server.py through PythonServer with no arguments and builds URLs on its port.
 */
#include "support/TrickleServer.h"

bool TrickleServer::start()
{
    return m_server.start(QStringLiteral("trickle_server.py"), {});
}

QString TrickleServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path);
}
