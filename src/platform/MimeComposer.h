#pragma once

#include <QList>
#include <QString>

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

// Writes MIME messages in wire form (CRLF line ends): UTF-8 subject and display names as
// RFC 2047 words, the body quoted-printable, an attachment base64 under its file name per
// RFC 2231, with Date and Message-ID. The attachment is read from disk while it is written.
// Nothing throws; failures return false and leave lastErrorText().
class MimeComposer
{
public:
    // Writes the message to `path`, replacing that file. With a signer the body and the
    // attachment go out as one S/MIME signed entity; a working file for the entity is made
    // next to `path` and removed again, so `path` belongs in a private folder.
    bool write(const MailMessage& message, const QString& path, SmimeSigner* signer = nullptr);

    QString lastErrorText() const { return m_lastError; }

private:
    QString m_lastError;
};
