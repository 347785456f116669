#pragma once

#include <QList>
#include <QString>

// The common reasons why a transfer, a file or the database fails, each with one Polish
// sentence that says what happened and what the user can do about it. A client that knows
// the reason puts the sentence in front of the library's own text, which stays as the detail.
class ErrorCauses
{
public:
    enum class Cause {
        None,         // nothing the user can be told more about than the detail
        NoNetwork,    // no network, or the host name is not known
        NoConnection, // the server refused the connection, or did not answer in time
        Certificate,  // the server's certificate is not trusted
        LoginRefused, // the server refused the login
        TooLarge,     // the message is larger than the server takes
        DiskFull,     // no space left on the disk
        NoPermission, // no permission on the file or folder (the data folder, the database)
    };

    // Whose server a transfer went to. The remedy for a network cause depends on it: only a
    // server that the settings name can be mended there, while the maker's host and the cloud
    // are the program's own and are reached through the internet connection alone.
    enum class Peer {
        None,       // not known: the remedy names no settings
        SmtpServer, // the SMTP server of the settings
        SmsGateway, // the SMS gateway of the settings
        Maker,      // the maker's host, and the mail and SMS servers whose settings it supplies
        Cloud,      // the cloud storage that packages are uploaded to
    };

    // From a libcurl result code (CURLcode).
    static Cause fromCurl(int curlCode);
    // From an SMTP server's refusal as it was received: "552 5.3.4 Message too big" (the
    // reply code, with or without an enhanced status code after it).
    static Cause fromSmtpReply(const QString& reply);
    // From an errno value.
    static Cause fromErrno(int error);
    // From the database engine's error codes (ISC_STATUS values, in the order reported)
    // and the operating system's error it passed along (0 when none).
    static Cause fromEngine(const QList<qint64>& codes, int systemError);

    // The sentence of cause and remedy; empty for None. A network cause is told for the peer
    // whose server failed; the other causes do not depend on it.
    static QString sentence(Cause cause, Peer peer = Peer::None);
    // The sentence, then the detail; the detail alone for None.
    static QString explain(Cause cause, const QString& detail, Peer peer = Peer::None);
};
