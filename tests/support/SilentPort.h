#pragma once

// A port on 127.0.0.1 that takes connections and never says a word: it listens, so the
// system completes each connection, but nobody ever accepts one. A server that hangs
// before its first byte, TLS handshake included. Closed by the destructor.
class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // 0 when no port could be opened.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};
