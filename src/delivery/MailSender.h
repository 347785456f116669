#pragma once

#include "model/MailSettings.h"
#include "platform/SmtpClient.h"

#include <QString>

class SmimeSigner;

// Sends one e-mail message through the user's or the maker's SMTP server, optionally with
// an attachment and an S/MIME signature. Every send_email() leaves its outcome in
// g_wyslij_komunikat_error(): empty when the message went out, the reason otherwise; the
// text stays until the next send_email().
class MailSender
{
public:
    struct Options
    {
        SmtpClient::Options smtp = SmtpClient::defaultOptions();
        // Where podpis.p12 or podpis.pem is looked for; empty: the per-user data folder.
        QString certificateFolder;
        // Where a signed message is put together before it goes out; empty: the program's
        // temporary folder. A private folder is made inside it for each signed message.
        QString tempFolder;
    };

    MailSender();
    explicit MailSender(const Options& options);

    // One message from the settings to the SMTP server. `temat` is the subject, `komunikat`
    // the body (HTML or plain), `adres` one address or several separated by ",", `plik` the
    // path of a file to attach (empty: none). True when the server accepted the message.
    bool send_email(const MailSettings& settings, const QString& temat, const QString& komunikat, const QString& adres,
                    const QString& plik);

    QString g_wyslij_komunikat_error() const { return m_g_wyslij_komunikat_error; }

    // Empty when the settings ask for no signature or the signing certificate and key load;
    // otherwise the text send_email() would fail with. Lets a send stop before anything of
    // it happens rather than at its first message.
    QString signingProblem(const MailSettings& settings) const;

    // The body to send for a text that is not HTML: framed in an HTML mail template, turned
    // into plain text when it carries self-closing tags, or else as it is.
    static QString mail_message_body(const QString& g_mail_template, const QString& tekst);

    // The plain text of an HTML text.
    static QString htmltoplain(const QString& html);

    // A text is HTML when its lower-case form contains "<html>".
    static bool isHtml(const QString& text);

private:
    bool fail(const QString& text);
    // Empty when the signer holds the certificate and key; otherwise why not.
    QString loadSigner(SmimeSigner& signer) const;

    Options m_options;
    QString m_g_wyslij_komunikat_error;
};
