/*
 * Sends one SMTP message. The steps run in order: check the recipient text, choose the user's or
 * the maker's server fields, build the message, prove the attachment can be read, load the S/MIME
 * signer and make a work folder when signing is on. Then the message is composed and sent on a
 * worker through TaskPolling. Each early stop goes through fail(), which keeps the reason in the
 * error text and returns false. Only a full success clears that text. The static helpers decide
 * HTML and frame a plain body in the mail template.
 */
#include "delivery/MailSender.h"

#include "platform/MimeComposer.h"
#include "platform/Paths.h"
#include "platform/SmimeSigner.h"
#include "platform/TaskPolling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

// Followed by the address as given and the subject.
const QString badAddress = QStringLiteral("Wysyłanie wiadomości - nieprawidłowy adres email: ");

// The port as the settings hold it: a whole number, blanks around it allowed.
bool parsePort(const QString& text, int& port)
{
    bool ok = false;
    // The text is trimmed, then must be whole digits in range: " 587 " passes, while "587a", "0"
    // and "70000" fail.
    port = text.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

} // namespace

MailSender::MailSender() : MailSender(Options()) {}

MailSender::MailSender(const Options& options) : m_options(options) {}

bool MailSender::fail(const QString& text)
{
    m_g_wyslij_komunikat_error = text;
    return false;
}

bool MailSender::send_email(const MailSettings& settings, const QString& temat, const QString& komunikat,
                            const QString& adres, const QString& plik)
{
    // Only a '@' anywhere is checked, so "a@" passes. A comma list passes if any part has one.
    if (!adres.contains(QLatin1Char('@')))
        return fail(badAddress + adres + QStringLiteral(" temat: ") + temat);

    // Method MakerSmtp takes every server, login, port and sender field from the vendor set and
    // always turns STARTTLS on.
    const bool vendor = settings.g_mail_method == MailMethod::MakerSmtp;
    SmtpClient::Server server;
    server.startTls = vendor || settings.g_mail_start_tls;
    // The maker's server is not the user's to mend; its settings only come anew from the maker.
    server.peer = vendor ? ErrorCauses::Peer::Maker : ErrorCauses::Peer::SmtpServer;
    server.host = vendor ? settings.g_mail_vendor_smtp_server : settings.g_mail_smtp_server;
    server.user = vendor ? settings.g_mail_vendor_smtp_user : settings.g_mail_smtp_user;
    server.password = vendor ? settings.g_mail_vendor_smtp_password : settings.g_mail_smtp_password;
    const QString portText = vendor ? settings.g_mail_vendor_smtp_port : settings.g_mail_smtp_port;
    if (!parsePort(portText, server.port)) {
        return fail(QStringLiteral("Nieprawidłowy port serwera SMTP: \"%1\". Port musi być liczbą całkowitą od 1 do "
                                   "65535.")
                        .arg(portText));
    }

    MailMessage message;
    message.subject = temat;
    message.from.address = vendor ? settings.g_mail_vendor_from : settings.g_mail_from;
    message.from.name = vendor ? settings.g_mail_vendor_from_friendly_name : settings.g_mail_from_friendly_name;
    message.replyTo = settings.g_mail_replyto;
    // With a comma, each trimmed, non-empty part becomes a recipient with no display name: "a@x,
    // ,b@y" gives two. A single address is also used as its own display name.
    if (adres.contains(QLatin1Char(','))) {
        for (const QString& part : adres.split(QLatin1Char(','))) {
            const QString address = part.trimmed();
            if (!address.isEmpty())
                message.to.append(MailAddress{address, {}});
        }
    } else {
        message.to.append(MailAddress{adres, adres});
    }
    // message.html follows the result, so a plain text framed in an HTML template goes out as
    // HTML.
    message.body = isHtml(komunikat) ? komunikat : mail_message_body(settings.g_mail_template, komunikat);
    message.html = isHtml(message.body);
    message.attachmentPath = plik;
    QStringList recipients;
    for (const MailAddress& recipient : std::as_const(message.to))
        recipients << recipient.address;

    // An archive that cannot be read must not leave as a message without it.
    if (!plik.isEmpty()) {
        const QFileInfo info(plik);
        // The file is opened only to prove it can be read. It closes when this scope ends.
        QFile attachment(plik);
        QString reason;
        if (!info.exists())
            reason = QStringLiteral("plik nie istnieje");
        else if (info.isDir())
            reason = QStringLiteral("to jest folder");
        else if (!attachment.open(QIODevice::ReadOnly))
            reason = attachment.errorString();
        if (!reason.isEmpty())
            return fail(
                QStringLiteral("Nie można odczytać załącznika %1: %2").arg(QDir::toNativeSeparators(plik), reason));
    }

    SmimeSigner signer;
    // The signer is loaded before any folder is made or the worker starts, so a missing
    // certificate costs nothing.
    if (settings.g_mail_sign) {
        const QString problem = loadSigner(signer);
        if (!problem.isEmpty())
            return fail(problem);
    }

    // A signed message is put together on disk first: its signature covers the attachment.
    std::unique_ptr<QTemporaryDir> work;
    if (settings.g_mail_sign) {
        const QString tempRoot = m_options.tempFolder.isEmpty() ? Paths::tempFolder() : m_options.tempFolder;
        // QTemporaryDir removes the folder when work is destroyed, when the function returns.
        work = std::make_unique<QTemporaryDir>(tempRoot + QStringLiteral("/velmora-mail-XXXXXX"));
        if (!work->isValid())
            return fail(QStringLiteral("Nie udało się utworzyć folderu tymczasowego: ") + work->errorString());
    }
    // Putting a signed message together and the transfer take as long as the attachment
    // is large: both run on a worker, while the window stays alive.
    QString error;
    // The task fills error, which is read after run returns.
    const TaskPolling::Outcome outcome = TaskPolling::run([&](KitTask&) {
        MimeComposer composer;
        const std::unique_ptr<QIODevice> content =
            composer.open(message, work ? work->path() : QString(), settings.g_mail_sign ? &signer : nullptr);
        if (!content) {
            error = composer.lastErrorText();
            return false;
        }
        SmtpClient smtp(m_options.smtp);
        if (!smtp.send(server, message.from.address, recipients, *content)) {
            error = smtp.lastErrorText();
            return false;
        }
        return true;
    });
    // The composer's or SMTP client's own text is preferred. The task's error text is used only
    // when neither set one.
    if (!outcome.succeeded())
        return fail(error.isEmpty() ? outcome.errorText : error);
    m_g_wyslij_komunikat_error.clear();
    return true;
}

QString MailSender::signingProblem(const MailSettings& settings) const
{
    if (!settings.g_mail_sign)
        return QString();
    SmimeSigner signer;
    return loadSigner(signer);
}

QString MailSender::loadSigner(SmimeSigner& signer) const
{
    const QString folder = m_options.certificateFolder.isEmpty() ? Paths::programFolder() : m_options.certificateFolder;
    if (signer.load(folder))
        return QString();
    return QStringLiteral("Nie można podpisać wiadomości, więc nie została wysłana. Certyfikat z kluczem musi być w "
                          "pliku %1 (PKCS#12 bez hasła) lub %2 (certyfikat i klucz bez hasła w formacie PEM) w "
                          "folderze %3. %4")
        .arg(SmimeSigner::p12FileName(), SmimeSigner::pemFileName(), QDir::toNativeSeparators(folder),
             signer.lastErrorText());
}

bool MailSender::isHtml(const QString& text)
{
    return text.toLower().contains(QLatin1String("<html>"));
}

QString MailSender::mail_message_body(const QString& g_mail_template, const QString& tekst)
{
    // The template is used only when it is non-empty and itself HTML.
    if (!g_mail_template.isEmpty() && isHtml(g_mail_template)) {
        QString text = tekst;
        // "a\r\nb" becomes "a<br />b": line feeds turn into breaks, then carriage returns are
        // dropped.
        text.replace(QLatin1Char('\n'), QLatin1String("<br />")).remove(QLatin1Char('\r'));
        text += QStringLiteral("<br /><br /><br />");
        const QString lower = g_mail_template.toLower();
        // Searching the lower-case copy gives the same positions as the template, so "<BODY>" at
        // 10 inserts at 16 in the original.
        qsizetype point = lower.indexOf(QLatin1String("<body>"));
        if (point >= 0) {
            point += 6;
        } else if ((point = lower.indexOf(QLatin1String("<body"))) >= 0) {
            const qsizetype close = lower.indexOf(QLatin1Char('>'), point);
            point = close >= 0 ? close + 1 : lower.size();
        } else {
            // No body start tag: the text goes right after the <html> tag, where it still
            // lands inside the document.
            point = lower.indexOf(QLatin1String("<html>")) + 6;
        }
        return QString(g_mail_template).insert(point, text);
    }
    // Self-closing tags without "<html>" make the text go out as plain text.
    if (tekst.contains(QLatin1String("/>")) && !isHtml(tekst))
        return htmltoplain(tekst);
    return tekst;
}

QString MailSender::htmltoplain(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    // Only the upper-case text "&NBSP;" is removed; the match is case-sensitive.
    return document.toPlainText().remove(QStringLiteral("&NBSP;"));
}
