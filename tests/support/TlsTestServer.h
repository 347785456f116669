#pragma once

#include "support/PythonServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What the SMTP and HTTPS test servers share: a temporary folder with a test certificate
// authority of its own and a server certificate from it (made by the openssl command on the
// first start), a support script run there by PythonServer, and a second authority that
// signed nothing the server shows. The destructor stops the server.
class TlsTestServer
{
public:
    virtual ~TlsTestServer();

    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Makes the certificates and starts the server; false with errorText() when it cannot.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorText() const { return m_error; }

    quint16 port() const { return m_server.port(); }

    // The PEM certificate of the authority that signed the server's certificate.
    QString caFile() const;
    // The PEM certificate of another authority, which signed nothing this server shows.
    QString otherCaFile();

    // What the server wrote on its error output (TLS handshakes that failed, for instance).
    QString serverLog() const;

protected:
    // `name` stands in the error texts ("SMTP"); `script` is the server in tests/support.
    // The server certificate names "localhost", 127.0.0.1 and the extra host names.
    TlsTestServer(const QString& name, const QString& script, const QStringList& hostNames);

    // The folder the server runs in; ca.crt, server.crt and server.key lie there.
    QString workFolder() const { return m_dir.path(); }

    // Writes what the script reads at its start; false with m_error set when it cannot.
    virtual bool prepare() = 0;
    // The script's arguments.
    virtual QStringList arguments() const = 0;

    QString m_error;

private:
    QString m_script;
    QStringList m_hostNames;
    QTemporaryDir m_dir;
    PythonServer m_server;
    QString m_otherCa;
};
