#pragma once

#include "platform/ErrorCauses.h"

#include <QString>
#include <QStringList>

class QIODevice;

// Delivers one finished message to an SMTP server: one connection per message, login
// always given, the message streamed as it is read. Nothing throws; a failed delivery
// returns false and leaves lastErrorText(), made of the transfer library's text and the
// server's own reply lines (their first few KiB), never of what was sent (the login
// carries the password).
class SmtpClient
{
public:
    struct Options
    {
        // PEM file of the certificate authorities to trust instead of the system's store.
        QString caFile;
        // Entries "host:port:address:port": a connection meant for host:port goes to
        // address:port instead, while the certificate is still checked against host.
        QStringList connectTo;
        // Until the server has greeted, upgraded to TLS and accepted the login.
        int connectTimeoutSeconds = 30;
        // A server that answers nothing, or takes no byte of the message, for this long.
        int stallTimeoutSeconds = 60;
    };

    struct Server
    {
        QString host;
        int port = 25;
        QString user;
        QString password;
        // STARTTLS is required: a server that does not offer it is not used. Without it the
        // session stays in clear text.
        bool startTls = false;
        // Whose server it is, for the remedy a failure is told with.
        ErrorCauses::Peer peer = ErrorCauses::Peer::SmtpServer;
    };

    // The options that new clients start with, for the whole process.
    static Options defaultOptions();
    static void setDefaultOptions(const Options& options);

    SmtpClient();
    explicit SmtpClient(const Options& options);

    const Options& options() const { return m_options; }

    // Sends the message (wire form, CRLF line ends, open for reading) from `from` to every
    // recipient, reading it as it goes out. True when the server accepted it for all of them.
    bool send(const Server& server, const QString& from, const QStringList& recipients, QIODevice& message);

    QString lastErrorText() const { return m_lastError; }

private:
    Options m_options;
    QString m_lastError;
};
