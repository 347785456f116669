/*
 * Carries one press of the send button from the package to the records. It makes sure a package is
 * built, parses and checks both recipient fields, and fills the subject and body templates. It
 * then gets a shipment GUID and links, uploads to the cloud when asked, registers the shipment,
 * and hands the e-mail to SMTP or to the desktop mail client, with the password going out by
 * e-mail, to phones, or both. Each refusal is shown to the user, and a failure before the e-mail
 * is handed on returns false with nothing recorded; afterwards the EMAILS row is written and the
 * package renewed.
 */
#include "delivery/SendOperation.h"

#include "BuildConfig.h"
#include "delivery/RecipientLists.h"
#include "model/Settings.h"
#include "package/FileSize.h"
#include "platform/Dialogs.h"
#include "platform/ProgramEnd.h"
#include "store/EmailsTable.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString crlf = QStringLiteral("\r\n");

// Memos and edits give LF line breaks; what goes out and into the records uses CR LF.
QString withCrLf(QString text)
{
    // The order matters. CR LF pairs are first made LF so they do not become two breaks, then lone
    // CRs become LF, and finally every LF becomes CR LF. Example: "a\r\nb\rc" becomes
    // "a\r\nb\r\nc".
    text.replace(crlf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), crlf);
    return text;
}

} // namespace

// The values of one send, made at its start and dropped at its end.
struct SendOperation::Texts
{
    QStringList emails;      // file recipients
    QStringList phones;      // password phone numbers, normalised
    QStringList emails_pass; // password e-mail recipients
    QString temat;
    QString tresc;
    QString fileName;
    qint32 fileId = 0;
    bool cloud = false;
    // A field holding only separators or blanks gives empty lists, so these lists, not the raw
    // field, decide whether a password step runs.
    bool hasPhones() const { return !phones.isEmpty(); }
    bool hasPassMails() const { return !emails_pass.isEmpty(); }
};

QString SendOperation::passwordMailSubject()
{
    return QStringLiteral("Hasło z programu ") + QStringLiteral(VELMORA_WEB_DOMAIN);
}

SendOperation::SendOperation(const Collaborators& collaborators) : m_c(collaborators) {}

bool SendOperation::run(const SendInput& input, const Settings& settings, const QString& subjectTemplate)
{
    // 1. The package.
    if (!m_c.package.isReady()) {
        // The build's own result is not used; readiness is asked again right after.
        m_c.package.build(input.hideNames);
        // A build cut short by the program's end sends nothing, nor does one just finished.
        if (!m_c.package.isReady() || ProgramEnd::requested())
            return false;
    }

    Texts t;
    t.fileName = m_c.package.fileName();
    t.fileId = m_c.package.fileId();
    t.cloud = input.cloud;

    // 2. File recipients.
    if (input.fileTo.isEmpty()) {
        m_c.dialogs.message(QStringLiteral("Nie podano adresu odbiorcy pliku!"));
        return false;
    }
    // One bad entry refuses the whole send, even when the other addresses are valid.
    if (!split_email_addresses(input.fileTo, t.emails)) {
        m_c.dialogs.message(QStringLiteral("Błąd w liście odbiorców pliku!"));
        return false;
    }

    // 3. Password recipients.
    if (!split_phone_numbers_and_mail_addresses(input.passTo, t.phones, t.emails_pass)) {
        m_c.dialogs.message(QStringLiteral("Błąd w liście odbiorców hasła!"));
        return false;
    }

    // 4. Attachment limit; a file that cannot be read counts as -1 and passes.
    if (FileSize(t.fileName) > qint64(settings.mail.g_mail_max_attachment_size) && !t.cloud) {
        // If the user agrees, the send goes on as a cloud send and the page's option is ticked to
        // match. Declining ends the send.
        if (!m_c.dialogs.question(QStringLiteral(
                "Rozmiar pliku przekracza dopuszczalny rozmiar załacznika wiadomości email. Plik należy wysłać jako "
                "link. Czy automatycznie zaznaczyć opcję wysyłania linków i wysłać plik?")))
            return false;
        t.cloud = true;
        m_c.cloudOption.setCloudOption(true);
    }

    // 5. No password recipient: only a truly empty field asks; blanks give no recipient.
    if (input.passTo.isEmpty() &&
        !m_c.dialogs.question(QStringLiteral("Nie podano żadnego odbiorcy hasła. Hasło będzie musiało być przekazane "
                                             "poza programem. Czy wysłać zaszyfrowany plik?")))
        return false;

    // 6. Texts.
    t.tresc = withCrLf(settings.mail.g_mail_template);
    // temat is the caller's subject template, while tresc comes from the settings with its breaks
    // made CR LF.
    t.temat = subjectTemplate;
    const QString phones_tekst = phones_tekst_to_stars(t.phones);
    const QString mail_pass_tekst = mail_tekst_to_stars(t.emails_pass);
    // Example: phones alone give "numer telefonu: **********00". Addresses alone start with a
    // blank that trimmed() removes. When both are present they join into one line.
    QString pass_message;
    if (!phones_tekst.isEmpty())
        pass_message = QStringLiteral("numer telefonu: ") + phones_tekst;
    if (!mail_pass_tekst.isEmpty())
        pass_message += QStringLiteral(" adres email: ") + mail_pass_tekst;
    pass_message = pass_message.trimmed();
    const bool anyPasswordRecipient = !phones_tekst.isEmpty() || !mail_pass_tekst.isEmpty();

    const QString shortName = QFileInfo(t.fileName).fileName();
    QString content;
    for (const QString& line : m_c.package.fileContent())
        content += line + crlf;
    const QString extra = withCrLf(input.extraText);

    t.temat.replace(QStringLiteral("{numer_telefonu}"), pass_message);
    t.temat.replace(QStringLiteral("{plik}"), shortName);
    // With no password recipient at all, the body's phone placeholder takes the settings' text for
    // a password passed outside the program.
    t.tresc.replace(QStringLiteral("{numer_telefonu}"),
                    anyPasswordRecipient ? pass_message : withCrLf(settings.mail.g_pass_outside_template));
    t.tresc.replace(QStringLiteral("{plik}"), shortName);
    t.tresc.replace(QStringLiteral("{zawartość pliku}"), content);
    // A description, when present, ends in a line break so the following text starts on its own
    // line. An empty one leaves nothing behind.
    t.tresc.replace(QStringLiteral("{opis pliku}"), extra.isEmpty() ? QString() : extra + crlf);

    // A message that cannot be signed cannot go: found out now, nothing is uploaded or
    // registered for it.
    if (sendsBySmtp(settings.mail.g_mail_method)) {
        // Checked before newShipment, so a failure here leaves no GUID, upload or registration
        // behind.
        const QString problem = m_c.smtp.signingProblem();
        if (!problem.isEmpty()) {
            m_c.dialogs.message(QStringLiteral("Wystąpił błąd przy wysyłaniu wiadomości: ") + problem);
            m_c.report.addStatusLine(QStringLiteral("Wystąpił błąd przy wysyłaniu wiadomości:") + problem);
            return false;
        }
    }

    // 7. The shipment's GUID and links.
    const ShipmentLinks links = m_c.shipment.newShipment();

    // 8. The cloud.
    if (t.cloud) {
        t.tresc.replace(QStringLiteral("{link do pliku}"),
                        QStringLiteral("Link do pobrania pliku ") + links.download_url + crlf);
        // A failed upload stops the send before registration, so no shipment is registered for a
        // file that did not reach the cloud.
        if (!m_c.shipment.s3upload2(t.fileName, links.cloudPath())) {
            const QString failed = QStringLiteral("Wysyłanie pliku na serwer nie powiodło się!");
            m_c.report.addStatusLine(failed);
            m_c.dialogs.message(failed);
            return false;
        }
        m_c.report.addStatusLine(QStringLiteral("Plik zapisany na serwerze"));
    } else {
        // Without the cloud the link placeholder is removed, and the file travels as an attachment
        // instead.
        t.tresc.replace(QStringLiteral("{link do pliku}"), QString());
    }

    // 9. The check link.
    t.tresc.replace(QStringLiteral("{link potwierdzający}"),
                    QStringLiteral("Potwierdzenie nadawcy wiadomości ") + links.check_url + crlf);

    // 10. Registration.
    ShipmentRecord record;
    record.mailMethod = settings.mail.g_mail_method;
    record.mailFrom = settings.mail.g_mail_from;
    record.mailVendorFrom = settings.mail.g_mail_vendor_from;
    record.fileRecipients = t.emails;
    // The record gets the finished subject and body, so it holds both links and every filled
    // placeholder.
    record.subject = t.temat;
    record.body = t.tresc;
    record.fileName = t.fileName;
    record.cloud = t.cloud;
    record.links = links;
    // A refused registration ends the send before any e-mail goes out.
    if (!m_c.shipment.registerShipment(record)) {
        const QString refused = QStringLiteral("Nie udało się zarejestrować przesyłki! Operacja przerwana.");
        m_c.dialogs.message(refused);
        m_c.report.addStatusLine(refused);
        return false;
    }
    m_c.report.addStatusLine(QStringLiteral("Przesyłka zarejestrowana"));

    // 11. The e-mail by the configured method.
    QString lastError;
    if (sendsBySmtp(settings.mail.g_mail_method)) {
        // On SMTP the package counts as handed on before the send. A failed SMTP send therefore
        // still leaves it not ready, and the run goes on to write the row with the error and renew
        // the package, because smtpPath's result is not looked at.
        m_c.package.markNotReady();
        smtpPath(t, settings, &lastError);
    } else {
        // Outlook and Simple MAPI both become the desktop's mail client here.
        if (!mailClientPath(t, settings))
            return false;
        // The mail client path marks the package only after every compose has succeeded. A failed
        // compose returns false with the package still ready and no row written.
        m_c.package.markNotReady();
    }

    // 12. The EMAILS row.
    EmailRow row;
    // Only whole addresses are kept, so that a resend of the row cannot reach a cut one.
    row.mailAddress = recordedRecipientList(t.emails, EmailsTable::MAIL_ADDRESS_LENGTH);
    row.sendDate = QDateTime::currentDateTime();
    row.body = t.tresc;
    row.subject = t.temat;
    // Empty on the mail client path. On SMTP it holds the outcome of the last message sent, which
    // is the password e-mail's when there was one.
    row.error = lastError;
    row.fileId = t.fileId;
    row.mailMethod = qint16(settings.mail.g_mail_method);
    m_c.records.insertEmail(row);

    // 13. A new name and password for the next shipment.
    m_c.package.renew();
    // Also true after a failed SMTP send, since that failure is kept in the row and in the status
    // memo.
    return true;
}

bool SendOperation::smtpPath(const Texts& t, const Settings& settings, QString* lastError)
{
    const auto failed = [this](const QString& error) {
        m_c.dialogs.message(QStringLiteral("Wystąpił błąd przy wysyłaniu wiadomości: ") + error);
        m_c.report.addStatusLine(QStringLiteral("Wystąpił błąd przy wysyłaniu wiadomości:") + error);
    };

    *lastError =
        m_c.smtp.send_email(t.temat, t.tresc, t.emails.join(QLatin1Char(',')), t.cloud ? QString() : t.fileName);
    // A failed file e-mail ends the path before any password goes out, by mail or by phone.
    if (!lastError->isEmpty()) {
        failed(*lastError);
        return false;
    }
    m_c.report.addStatusLine(QStringLiteral("Plik wysłany pomyśnie"));

    if (t.hasPassMails()) {
        // The password e-mail carries the SMS message text and no attachment.
        const QString message = m_c.password.sms_tekst_prepare(settings.sms.g_sms_template);
        *lastError =
            m_c.smtp.send_email(passwordMailSubject(), message, t.emails_pass.join(QLatin1Char(',')), QString());
        // lastError is overwritten with this message's outcome. A failure is reported but does not
        // stop the phone step.
        if (!lastError->isEmpty()) {
            failed(*lastError);
        } else {
            // Rows for the password addresses are written only when that message went out.
            m_c.records.insertPasswordMailRows(t.emails_pass, message, t.fileId);
            m_c.report.addStatusLine(QStringLiteral("Hasło pomyśnie wysłane wiadomością email"));
        }
    }

    if (t.hasPhones())
        phonePasswordStep(t.phones, settings.sms.g_sms_method, QStringLiteral("Hasło wysłane"));
    return true;
}

bool SendOperation::mailClientPath(const Texts& t, const Settings& settings)
{
    const auto compose = [this](const QString& subject, const QString& body, const QStringList& to,
                                const QString& attachment) {
        // Shows the mail client's error and returns false; each caller below stops at the first
        // false.
        QString error;
        if (m_c.mailClient.compose(subject, body, to, attachment, &error))
            return true;
        m_c.dialogs.message(QStringLiteral("Nie można przekazać wiadomości do programu pocztowego: ") + error);
        return false;
    };

    // A cloud send attaches nothing, because the body carries the link.
    if (!compose(t.temat, t.tresc, t.emails, t.cloud ? QString() : t.fileName))
        return false;
    // A failed password compose ends the path before the phone step, with the file message already
    // handed to the client.
    if (t.hasPassMails() && !compose(passwordMailSubject(), m_c.password.sms_tekst_prepare(settings.sms.g_sms_template),
                                     t.emails_pass, QString()))
        return false;
    // The user is asked before the password goes to the phones. Declining skips that step without
    // a status line.
    if (t.hasPhones() &&
        m_c.dialogs.question(QStringLiteral("Wysłanie wiadomości zostało wywołane. Czy wysłać hasło?")))
        phonePasswordStep(t.phones, settings.sms.g_sms_method, QStringLiteral("Hasło wysłane"));
    return true;
}

void SendOperation::phonePasswordStep(const QStringList& phones, SmsMethod smsMethod, const QString& successLine)
{
    // served is false when the gateway failed for any number. The QR method always gives true.
    const bool served = m_c.password.send_password(phones, smsMethod);
    // Any number the gateway did not take is offered the QR window, and the success line
    // is kept for a step where every number was served.
    if (smsMethod != SmsMethod::QrCode && !served) {
        // Whether the user takes the QR window or declines it, the step ends without the success
        // line. The fallback's result is not used.
        if (m_c.dialogs.question(QStringLiteral("Nie udało się wysłać hasła poprzez API. Czy wysłać poprzez kod QR?")))
            m_c.password.send_password(phones, SmsMethod::QrCode);
        return;
    }
    m_c.report.addStatusLine(successLine);
}
