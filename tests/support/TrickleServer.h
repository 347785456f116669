#pragma once

#include "support/PythonServer.h"

#include <QString>

// A plain HTTP server on 127.0.0.1 for slow and oversized replies (tests/support/trickle_server.py):
//     url("/trickle/<bytes>/<interval_ms>")  the full length announced, then a byte at a time
//     url("/flood/<bytes>")                  no length announced, the bytes as fast as they go
// The destructor stops the server.
class TrickleServer
{
public:
    TrickleServer() = default;

    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    // False with errorText() when the server does not come up.
    bool start();
    QString errorText() const { return m_server.errorText(); }
    // "http://127.0.0.1:<port>" followed by path, which starts with "/".
    QString url(const QString& path) const;

private:
    PythonServer m_server{QStringLiteral("trickle")};
};
