#pragma once

#include <QProcess>
#include <QString>

// A plain HTTP server on 127.0.0.1 for slow and oversized replies (tests/support/trickle_server.py):
//     url("/trickle/<bytes>/<interval_ms>")  the full length announced, then a byte at a time
//     url("/flood/<bytes>")                  no length announced, the bytes as fast as they go
// The destructor stops the server.
class TrickleServer
{
public:
    TrickleServer() = default;
    ~TrickleServer();

    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    // False with errorText() when the server does not come up.
    bool start();
    QString errorText() const { return m_error; }
    // "http://127.0.0.1:<port>" followed by path, which starts with "/".
    QString url(const QString& path) const;

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
