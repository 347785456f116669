#pragma once

#include "platform/SmtpClient.h"
#include "support/TlsTestServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// An SMTP server on 127.0.0.1 for tests (tests/support/smtp_fixture.py on Debian's
// aiosmtpd), offering STARTTLS on a certificate of its own test CA, and AUTH LOGIN/PLAIN.
//
//     SmtpFixture server;
//     QVERIFY2(server.start(), qPrintable(server.errorText()));
//     SmtpClient::setDefaultOptions(server.clientOptions());   // or MailSender::Options::smtp
//     ... send to host "localhost", port server.port(), login "user" / "secret" ...
//     const auto messages = server.messages();                   // what arrived, in order
//
// The configuration may change while the server runs; it counts from the next connection.
// A message is recorded once the server has accepted it, before the client hears so.
class SmtpFixture : public TlsTestServer
{
public:
    struct Config
    {
        enum class Stall {
            None,
            Mail, // stop answering when MAIL FROM arrives
            Data, // take the whole message, then never answer
        };

        QMap<QString, QString> users{{QStringLiteral("user"), QStringLiteral("secret")}};
        bool authRequireTls = true;                                               // AUTH offered only after STARTTLS
        QStringList mechanisms{QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}; // AUTH mechanisms offered
        QStringList refuse;                                                       // recipients answered with 550
        Stall stall = Stall::None;
        int stallSeconds = 30;
        int maxSize = 0;      // a larger message is answered with 552; 0: any size
        bool smtpUtf8 = true; // SMTPUTF8 announced
        // MAIL FROM answered with this many "550-" lines before the last one; -1: without end.
        int mailRefusalLines = 0;
    };

    struct Message
    {
        QString mailFrom;
        QStringList rcptTo;
        QByteArray data; // as received, without the final "." line
        bool tls = false;
        bool authenticated = false;
        QString login;
        QString mechanism; // "LOGIN" or "PLAIN"
        QString file;      // the data on disk

        // The first top-level header of that name (case-insensitive), unfolded, as sent.
        QByteArray rawHeader(const QByteArray& name) const;
    };

    // A message as Python's e-mail package reads it: headers decoded, parts decoded.
    struct Parsed
    {
        struct Part
        {
            QString contentType; // "text/plain"
            QString charset;
            QString fileName; // RFC 2231 and RFC 2047 decoded
            QString disposition;
            QString transferEncoding;
            QByteArray content; // decoded
        };

        QString contentType;
        QList<QPair<QString, QString>> headers;
        QMap<QString, QList<QPair<QString, QString>>> addresses; // "from", "to", "reply-to": (name, address)
        QList<Part> parts;                                       // the leaf parts, in order
        QStringList defects;

        QString header(const QString& name) const; // decoded; empty when missing
        QStringList headerNames() const;
    };

    // Reads a message (a received one's file, or any file) with Python's e-mail package.
    static bool parse(const QString& file, Parsed& parsed);

    // start(), stop(), isRunning(), errorText(), port(), caFile() (the test CA), otherCaFile()
    // (one that signed nothing this server shows) and serverLog() come from TlsTestServer.
    explicit SmtpFixture(const QStringList& hostNames = {});

    QString host() const { return QStringLiteral("localhost"); }

    bool setConfig(const Config& config);

    // Trusts caFile(); connections for each extra host name at `port` go to this server.
    SmtpClient::Options clientOptions(const QStringList& hostNames = {}, int port = 25) const;

    // An S/MIME signing certificate for `email` from the test CA, written into `folder` as
    // podpis.p12 (PKCS#12 without passphrase) or as podpis.pem (certificate, CA, key).
    bool writeSigningCertificate(const QString& folder, const QString& email, bool pem = false);

    QList<Message> messages() const;
    void clearMessages();

protected:
    bool prepare() override;
    QStringList arguments() const override;

private:
    int m_signers = 0;
};
