#pragma once

#include <QList>
#include <QString>

#include <memory>

class QIODevice;
class SmimeSigner;

struct MailAddress
{
    QString address;
    QString name; // empty: the address alone
};

// One e-mail message as the program sends it.
struct MailMessage
{
    MailAddress from;
    QString replyTo; // empty: no Reply-To header
    QList<MailAddress> to;
    QString subject;
    QString body;
    bool html = false;      // text/html instead of text/plain
    QString attachmentPath; // empty: no attachment
};

// Makes MIME messages in wire form (CRLF line ends): UTF-8 subject and display names as
// RFC 2047 words, the body quoted-printable, an attachment base64 under its file name per
// RFC 2231, with Date and Message-ID. Nothing throws; failures return null or false and
// leave lastErrorText().
class MimeComposer
{
public:
    // The message, to be read once from its start. Without a signer it is made while it is
    // read: the attachment is read from disk and encoded as the reader takes it, so it is
    // never held whole in memory nor copied. With a signer the signature must cover the
    // attachment first, so the message is written into `workFolder` (a private folder) and
    // read back from there. A read error of the device names the attachment.
    std::unique_ptr<QIODevice> open(const MailMessage& message, const QString& workFolder,
                                    SmimeSigner* signer = nullptr);

    QString lastErrorText() const { return m_lastError; }

private:
    // The whole message written to `path`, replacing it; with a signer a working file is
    // made next to `path` and removed again.
    bool write(const MailMessage& message, const QString& path, SmimeSigner* signer);

    QString m_lastError;
};
