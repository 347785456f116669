// The send operation's order, questions, texts and records, with every collaborator
// scripted; the end-to-end test against real peers is tst_sendendtoend.
#include "delivery/SendOperation.h"
#include "model/Settings.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

// Everything the collaborators were asked to do, in order, as short lines.
struct World : StatusReport,
               CloudOption,
               SendPackage,
               ShipmentServices,
               SmtpMail,
               MailClient,
               PasswordDelivery,
               SendRecords
{
    // Each collaborator call appends one short line here, so comparing the whole list checks which
    // calls were made and in what order.
    QStringList trace;
    // Lines the operation adds to the status report, in the order they arrive, compared whole
    // against each row's expected status.
    QStringList status;
    // Set only through setCloudOption; roads expects it true exactly when the too-large question
    // was answered Yes, so only that answer ticks the cloud option.
    bool cloudTicked = false;

    // Package readiness: build sets it from buildSucceeds and markNotReady clears it, so a send
    // that stops before markNotReady leaves a ready package ready.
    bool ready = false;
    bool buildSucceeds = true;
    QString file;
    // Returned by fileContent; textsAndRecord expects these two names, each on its own CR LF line,
    // where the template's {zawartość pliku} stood.
    QStringList content{QStringLiteral("a.txt"), QStringLiteral("b.txt")};

    bool uploadOk = true;
    bool registerOk = true;
    // An empty entry taken off counts as a success, so the faults "smtp:" then "smtp:550 no such
    // user" let the first message through and fail the second.
    QStringList smtpErrors; // one per SMTP message in turn; missing ones succeed
    bool clientOk = true;
    QString signing;           // what the signing check says; empty: the messages can be signed
    // The "gateway" fault sets this to a single false, so only the first non-QR gateway call fails
    // and later ones succeed.
    QList<bool> gatewayServed; // one per gateway call in turn; missing ones succeed

    // The record from the latest registerShipment call, overwritten on every run, so a second run
    // in one test reads the second run's record.
    ShipmentRecord facts;
    // Every row passed to insertEmail, kept in order; the tests expect one row per run for the
    // file message.
    QList<EmailRow> emailRows;
    // Both send_email and compose append here, so index 0 holds the file message and index 1 the
    // password e-mail when one went out.
    QStringList lastSubjects;
    QStringList lastBodies;

    // Puts the package file the send attaches in a folder of the world's own; false when it
    // cannot be written.
    bool holdPackage(const QString& name, const QByteArray& bytes)
    {
        // fileName returns this path, so the operation attaches and measures this file; in roads
        // it is 1000 bytes, set against a limit of 1000 plus limitDelta.
        file = m_dir.filePath(name);
        return writeFile(file, bytes);
    }

    // An operation whose every collaborator but the dialogs is this world.
    SendOperation::Collaborators wiredTo(Dialogs& dialogs)
    {
        // The braces fill Collaborators in its declared order: the scripted dialogs first, then
        // this world once for each of the eight interfaces it derives from.
        return {dialogs, *this, *this, *this, *this, *this, *this, *this, *this};
    }

    void addStatusLine(const QString& line) override { status.append(line); }
    // Progress and marquee calls are dropped; no test checks them, only the status lines.
    void setProgress(int) override {}
    void setMarquee(bool) override {}
    void setCloudOption(bool checked) override { cloudTicked = checked; }

    bool isReady() const override { return ready; }
    // Logs "build hidden" when hideNames is set, which is how settingsAndPackageSteps sees the
    // option reach the build; readiness then follows buildSucceeds.
    bool build(bool hideNames) override
    {
        trace.append(hideNames ? QStringLiteral("build hidden") : QStringLiteral("build"));
        ready = buildSucceeds;
        return ready;
    }
    QString fileName() const override { return file; }
    // A fixed id, which is why the traces show "SMSES … #7" and textsAndRecord expects fileId 7 in
    // the EMAILS row.
    qint32 fileId() const override { return 7; }
    QStringList fileContent() const override { return content; }
    // Logged so the trace shows where the package stops being ready: after registration on the
    // SMTP roads, after the client calls on the mail-client roads.
    void markNotReady() override
    {
        ready = false;
        trace.append(QStringLiteral("not ready"));
    }
    // Logged last on a completed send; roads checks that run returns true exactly when "renew" is
    // in the trace.
    void renew() override { trace.append(QStringLiteral("renew")); }

    ShipmentLinks newShipment() override
    {
        // Fixed links: the first field becomes the upload's object name after a slash, and the
        // download and check links are what textsAndRecord expects in the body.
        return {QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), QStringLiteral("https://m.example/download/G"),
                QStringLiteral("https://m.example/check/G"), QStringLiteral("https://bucket.example/G")};
    }
    // Logs only the object name; the result follows uploadOk, which the "upload" fault clears.
    bool s3upload2(const QString&, const QString& objectName) override
    {
        trace.append(QStringLiteral("upload ") + objectName);
        return uploadOk;
    }
    // Keeps the record for the field checks in textsAndRecord and fails when the "register" fault
    // cleared registerOk.
    bool registerShipment(const ShipmentRecord& f) override
    {
        facts = f;
        trace.append(QStringLiteral("register"));
        return registerOk;
    }

    QString send_email(const QString& subject, const QString& body, const QString& recipients,
                       const QString& attachment) override
    {
        lastSubjects.append(subject);
        lastBodies.append(body);
        trace.append(QStringLiteral("smtp %1%2").arg(recipients, attachment.isEmpty() ? QString() : " +file"));
        return smtpErrors.isEmpty() ? QString() : smtpErrors.takeFirst();
    }

    // Empty means the messages can be signed; the "signing:" fault puts its text here.
    QString signingProblem() override { return signing; }

    // Logs recipients joined by spaces; errorText is written only on failure, with the text the
    // "no mail client" row expects after the colon.
    bool compose(const QString& subject, const QString& body, const QStringList& recipients, const QString& attachment,
                 QString* errorText) override
    {
        lastSubjects.append(subject);
        lastBodies.append(body);
        trace.append(QStringLiteral("client %1%2").arg(recipients.join(' '), attachment.isEmpty() ? "" : " +file"));
        if (!clientOk)
            *errorText = QStringLiteral("brak programu xdg-email");
        return clientOk;
    }

    // Appends a marker so textsAndRecord can see the prepared SMS text, "Hasło {hasło} [hasło]",
    // is what the password e-mail carries.
    QString sms_tekst_prepare(const QString& smsTemplate) override { return smsTemplate + QStringLiteral(" [hasło]"); }
    // Logs the numbers and the method as an integer; a QrCode call always succeeds, while any
    // other call consumes one gatewayServed entry, succeeding once the list is empty.
    bool send_password(const QStringList& phones, SmsMethod method) override
    {
        trace.append(QStringLiteral("password %1 by %2").arg(phones.join(' ')).arg(int(method)));
        if (method == SmsMethod::QrCode)
            return true;
        return gatewayServed.isEmpty() ? true : gatewayServed.takeFirst();
    }

    // Logs "EMAILS " followed by the row's error, so a clean send shows "EMAILS " with a trailing
    // space.
    void insertEmail(const EmailRow& row) override
    {
        emailRows.append(row);
        trace.append(QStringLiteral("EMAILS ") + row.error);
    }
    // The address list and file id go into the trace; the second argument is ignored.
    void insertPasswordMailRows(const QStringList& addresses, const QString&, qint32 fileId) override
    {
        trace.append(QStringLiteral("SMSES %1 #%2").arg(addresses.join(' ')).arg(fileId));
    }

private:
    // The package folder, which QTemporaryDir removes when the world is destroyed.
    QTemporaryDir m_dir;
};

// Texts the rows compare; in the dialog column "?+" marks a question answered Yes, "?-" one
// answered No, and "!" a message, as the row names show.
const QString registered = QStringLiteral("Przesyłka zarejestrowana");
const QString sentOk = QStringLiteral("Plik wysłany pomyśnie");
const QString tooLarge = QStringLiteral("Rozmiar pliku przekracza dopuszczalny rozmiar");
const QString noPassword = QStringLiteral("Nie podano żadnego odbiorcy hasła.");
const QString qrQuestion = QStringLiteral("Nie udało się wysłać hasła poprzez API. Czy wysłać poprzez kod QR?");

// Settings that mail by `method` and attach packages of up to `limit` bytes.
Settings mailSettings(MailMethod method, qint32 limit)
{
    // Only the mail method and attachment limit are set; the tests set any other setting they rely
    // on themselves.
    Settings settings;
    settings.mail.g_mail_method = method;
    settings.mail.g_mail_max_attachment_size = limit;
    return settings;
}

} // namespace

// Each slot builds its own World, scripted dialogs and SendOperation, so no state carries between
// tests.
class TestSendOperation : public QObject
{
    Q_OBJECT

private slots:
    void roads_data();
    void roads();
    void textsAndRecord();
    void settingsAndPackageSteps();
    void recordedFileRecipients_data();
    void recordedFileRecipients();
};

void TestSendOperation::roads_data()
{
    // Both methods are stored as integers and cast to MailMethod and SmsMethod in roads.
    QTest::addColumn<int>("mailMethod");
    QTest::addColumn<int>("smsMethod");
    QTest::addColumn<QString>("fileTo");
    QTest::addColumn<QString>("passTo");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<int>("limitDelta"); // the attachment limit minus the package's size
    // Keywords that roads turns into world failures: upload, register, client, gateway,
    // "smtp:<error>" and "signing:<reason>".
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<QStringList>("trace");
    // Whether the package is still ready after the run; true on every road that stops before
    // markNotReady.
    QTest::addColumn<bool>("readyAfter");

    const QStringList none;
    const QString archive = QStringLiteral("smtp a@b.pl +file");

    // The phone goes out as +48600100200; the e-mail recipient is served first (SMTP message and
    // SMSES row), then the phone. limitDelta 0 makes the limit 1000, equal to the package's size.
    QTest::newRow("SMTP, attached, password by e-mail and QR")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl, 600100200" << false << 0 << none << none
        << QStringList{registered, sentOk, "Hasło pomyśnie wysłane wiadomością email", "Hasło wysłane"}
        << QStringList{"register", "not ready", archive, "smtp x@y.pl", "SMSES x@y.pl #7", "password +48600100200 by 1",
                       "EMAILS ",  "renew"}
        << false;
    // With the cloud ticked the package is uploaded first and mailed without attachment, even five
    // bytes over the limit, and no size question is asked.
    QTest::newRow("maker's SMTP, two recipients, cloud link")
        << 4 << 2 << "a@b.pl; c@d.pl"
        << "600100200" << true << -5 << none << none
        << QStringList{"Plik zapisany na serwerze", registered, sentOk, "Hasło wysłane"}
        << QStringList{"upload /0123456789ABCDEF0123456789ABCDEF",
                       "register",
                       "not ready",
                       "smtp a@b.pl,c@d.pl",
                       "password +48600100200 by 2",
                       "EMAILS ",
                       "renew"}
        << false;
    QTest::newRow("size equal to the limit goes attached")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl" << false << 0 << none << none
        << QStringList{registered, sentOk, "Hasło pomyśnie wysłane wiadomością email"}
        << QStringList{"register", "not ready", archive, "smtp x@y.pl", "SMSES x@y.pl #7", "EMAILS ", "renew"} << false;
    // Limit 999 against 1000 bytes: the question comes, Yes uploads, ticks the cloud option and
    // mails the link without the attachment.
    QTest::newRow("one byte over the limit, Yes: a link")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl" << false << -1 << none << QStringList{"?+" + tooLarge}
        << QStringList{"Plik zapisany na serwerze", registered, sentOk, "Hasło pomyśnie wysłane wiadomością email"}
        << QStringList{"upload /0123456789ABCDEF0123456789ABCDEF",
                       "register",
                       "not ready",
                       "smtp a@b.pl",
                       "smtp x@y.pl",
                       "SMSES x@y.pl #7",
                       "EMAILS ",
                       "renew"}
        << false;
    // No to the size question ends the send with nothing logged and the package still ready.
    QTest::newRow("one byte over the limit, No: stop")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl" << false << -1 << none << QStringList{"?-" + tooLarge} << none << none << true;
    // An empty password field asks first; Yes sends the file message alone.
    QTest::newRow("no password recipient, Yes")
        << 3 << 1 << "a@b.pl"
        << "" << false << 0 << none << QStringList{"?+" + noPassword} << QStringList{registered, sentOk}
        << QStringList{"register", "not ready", archive, "EMAILS ", "renew"} << false;
    QTest::newRow("no password recipient, No")
        << 3 << 1 << "a@b.pl"
        << "" << false << 0 << none << QStringList{"?-" + noPassword} << none << none << true;
    // A field of only blanks and commas yields no recipient yet asks nothing, unlike the empty
    // field above.
    QTest::newRow("blanks in the password field ask nothing")
        << 3 << 1 << "a@b.pl"
        << " , " << false << 0 << none << none << QStringList{registered, sentOk}
        << QStringList{"register", "not ready", archive, "EMAILS ", "renew"} << false;
    QTest::newRow("no file recipient") << 3 << 1 << ""
                                       << "x@y.pl" << false << 0 << none
                                       << QStringList{"!Nie podano adresu odbiorcy pliku!"} << none << none << true;
    // The empty entry between the two commas makes the list refused before anything is sent.
    QTest::newRow("bad file recipient") << 3 << 1 << "a@b.pl,,c@d.pl"
                                        << "x@y.pl" << false << 0 << none
                                        << QStringList{"!Błąd w liście odbiorców pliku!"} << none << none << true;
    QTest::newRow("bad password recipient")
        << 3 << 1 << "a@b.pl"
        << "x@" << false << 0 << none << QStringList{"!Błąd w liście odbiorców hasła!"} << none << none << true;
    // The upload fails before registration, and the same text goes to both the message and the
    // status report.
    QTest::newRow("upload failed") << 3 << 1 << "a@b.pl"
                                   << "x@y.pl" << true << 0 << QStringList{"upload"}
                                   << QStringList{"!Wysyłanie pliku na serwer nie powiodło się!"}
                                   << QStringList{"Wysyłanie pliku na serwer nie powiodło się!"}
                                   << QStringList{"upload /0123456789ABCDEF0123456789ABCDEF"} << true;
    QTest::newRow("registration refused")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl" << false << 0 << QStringList{"register"}
        << QStringList{"!Nie udało się zarejestrować przesyłki! Operacja przerwana."}
        << QStringList{"Nie udało się zarejestrować przesyłki! Operacja przerwana."} << QStringList{"register"} << true;
    // The signing check runs before the upload and registration, so neither appears in the trace.
    QTest::newRow("no signing certificate: stops before the upload and the registration")
        << 4 << 2 << "a@b.pl"
        << "600100200" << true << 0 << QStringList{"signing:brak certyfikatu"}
        << QStringList{"!Wystąpił błąd przy wysyłaniu wiadomości: brak certyfikatu"}
        << QStringList{"Wystąpił błąd przy wysyłaniu wiadomości:brak certyfikatu"} << none << true;
    // With mail method 2 the signing fault shows nothing, the client call comes before "not
    // ready", and no sentOk line is added.
    QTest::newRow("the mail client signs nothing: no signing check")
        << 2 << 1 << "a@b.pl"
        << "" << false << 0 << QStringList{"signing:brak certyfikatu"} << QStringList{"?+" + noPassword}
        << QStringList{registered} << QStringList{"register", "client a@b.pl +file", "not ready", "EMAILS ", "renew"}
        << false;
    // A failed file message still ends in renew with its error in the EMAILS row, but no password
    // goes out.
    QTest::newRow("archive e-mail failed: no password goes out")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl, 600100200" << false << 0 << QStringList{"smtp:535 auth failed"}
        << QStringList{"!Wystąpił błąd przy wysyłaniu wiadomości: 535 auth failed"}
        << QStringList{registered, "Wystąpił błąd przy wysyłaniu wiadomości:535 auth failed"}
        << QStringList{"register", "not ready", archive, "EMAILS 535 auth failed", "renew"} << false;
    // The first SMTP entry is empty and succeeds; the password e-mail fails, and the phone is
    // still served.
    QTest::newRow("password e-mail failed: phones still served")
        << 3 << 1 << "a@b.pl"
        << "x@y.pl, 600100200" << false << 0 << QStringList{"smtp:", "smtp:550 no such user"}
        << QStringList{"!Wystąpił błąd przy wysyłaniu wiadomości: 550 no such user"}
        << QStringList{registered, sentOk, "Wystąpił błąd przy wysyłaniu wiadomości:550 no such user", "Hasło wysłane"}
        << QStringList{"register",
                       "not ready",
                       archive,
                       "smtp x@y.pl",
                       "password +48600100200 by 1",
                       "EMAILS 550 no such user",
                       "renew"}
        << false;
    // Both numbers go in one gateway call; after it fails and the QR question gets Yes, the
    // numbers are sent again by method 1, and no "Hasło wysłane" line follows.
    QTest::newRow("gateway failed for a number, QR on Yes, no success line")
        << 3 << 3 << "a@b.pl"
        << "600100200;500100200" << false << 0 << QStringList{"gateway"} << QStringList{"?+" + qrQuestion}
        << QStringList{registered, sentOk} << QStringList{"register",
                                                          "not ready",
                                                          archive,
                                                          "password +48600100200 +48500100200 by 3",
                                                          "password +48600100200 +48500100200 by 1",
                                                          "EMAILS ",
                                                          "renew"}
        << false;
    // No to the QR question leaves only the failed gateway call in the trace.
    QTest::newRow("gateway failed, No to the QR window")
        << 4 << 2 << "a@b.pl"
        << "600100200" << false << 0 << QStringList{"gateway"} << QStringList{"?-" + qrQuestion}
        << QStringList{registered, sentOk}
        << QStringList{"register", "not ready", archive, "password +48600100200 by 2", "EMAILS ", "renew"} << false;
    // After the file message is composed, the operation asks whether to send the password; Yes
    // composes the password e-mail and then serves the phone.
    QTest::newRow("mail client, password e-mail and phones")
        << 2 << 1 << "a@b.pl,c@d.pl"
        << "x@y.pl;600100200" << false << 0 << none
        << QStringList{"?+Wysłanie wiadomości zostało wywołane. Czy wysłać hasło?"}
        << QStringList{registered, "Hasło wysłane"} << QStringList{"register",      "client a@b.pl c@d.pl +file",
                                                                   "client x@y.pl", "password +48600100200 by 1",
                                                                   "not ready",     "EMAILS ",
                                                                   "renew"}
        << false;
    // Mail method 1 is expected to take the mail-client road; the cloud upload leaves the composed
    // message without the attachment, and No skips the password.
    QTest::newRow("Outlook's code takes the mail client, No to the password")
        << 1 << 1 << "a@b.pl"
        << "600100200" << true << 0 << none << QStringList{"?-Wysłanie wiadomości zostało wywołane. Czy wysłać hasło?"}
        << QStringList{"Plik zapisany na serwerze", registered}
        << QStringList{"upload /0123456789ABCDEF0123456789ABCDEF",
                       "register",
                       "client a@b.pl",
                       "not ready",
                       "EMAILS ",
                       "renew"}
        << false;
    // When composing fails, the run ends before "not ready" and renew, so it returns false and the
    // package stays ready.
    QTest::newRow("no mail client: the send ends, package still ready")
        << 2 << 1 << "a@b.pl"
        << "x@y.pl" << false << 0 << QStringList{"client"}
        << QStringList{"!Nie można przekazać wiadomości do programu pocztowego: brak programu xdg-email"}
        << QStringList{registered} << QStringList{"register", "client a@b.pl +file"} << true;
}

void TestSendOperation::roads()
{
    QFETCH(int, mailMethod);
    QFETCH(int, smsMethod);
    QFETCH(QString, fileTo);
    QFETCH(QString, passTo);
    QFETCH(bool, cloud);
    QFETCH(int, limitDelta);
    QFETCH(QStringList, faults);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, status);
    QFETCH(QStringList, trace);
    QFETCH(bool, readyAfter);

    // Ready from the start, so no build happens; the 1000-byte package is what limitDelta is
    // measured against.
    World world;
    world.ready = true;
    QVERIFY(world.holdPackage(QStringLiteral("pakiet.zip"), QByteArray(1000, 'z')));
    // Turns each fault keyword into the matching world failure; unknown keywords are ignored.
    for (const QString& fault : faults) {
        if (fault == QLatin1String("upload"))
            world.uploadOk = false;
        else if (fault == QLatin1String("register"))
            world.registerOk = false;
        else if (fault == QLatin1String("client"))
            world.clientOk = false;
        else if (fault == QLatin1String("gateway"))
            world.gatewayServed = {false};
        else if (fault.startsWith(QLatin1String("smtp:")))
            world.smtpErrors.append(fault.mid(5));
        else if (fault.startsWith(QLatin1String("signing:")))
            world.signing = fault.mid(8);
    }

    ScriptedDialogs scripted;
    // allAnswered below checks that every scripted line was used, so a question or message the
    // operation never shows fails the row.
    scripted.expectLines(dialogs);
    SendOperation operation(world.wiredTo(scripted));

    // For example a limitDelta of -1 gives a limit of 999, one byte under the package.
    Settings settings = mailSettings(MailMethod(mailMethod), 1000 + limitDelta);
    settings.sms.g_sms_method = SmsMethod(smsMethod);
    // A body template of just the file-name placeholder; the rows check order and texts, not the
    // body.
    settings.mail.g_mail_template = QStringLiteral("{plik}");
    SendInput input;
    input.fileTo = fileTo;
    input.passTo = passTo;
    input.cloud = cloud;

    // An empty subject template; textsAndRecord is the test that checks subjects.
    const bool reachedEnd = operation.run(input, settings, QString());
    QVERIFY(scripted.allAnswered());
    QCOMPARE(world.status, status);
    QCOMPARE(world.trace, trace);
    QCOMPARE(world.ready, readyAfter);
    // run's result is tied to reaching renew, so every road either completes or returns false.
    QCOMPARE(reachedEnd, trace.contains(QStringLiteral("renew")));
    QCOMPARE(world.cloudTicked, dialogs.contains("?+" + tooLarge));
}

// The subject and body are filled in the table's order, with CR LF line breaks, and the
// record and the EMAILS row carry what went out.
void TestSendOperation::textsAndRecord()
{
    World world;
    world.ready = true;
    // A three-byte package under the limit of 100, though the cloud tick below makes the operation
    // send a link anyway.
    QVERIFY(world.holdPackage(QStringLiteral("raport.zip"), "zip"));

    ScriptedDialogs scripted;
    SendOperation operation(world.wiredTo(scripted));
    Settings settings = mailSettings(MailMethod::MakerSmtp, 100);
    settings.mail.g_mail_from = QStringLiteral("ja@firma.pl");
    settings.mail.g_mail_vendor_from = QStringLiteral("wysylka@velmora.example");
    const QString subjectTemplate = QStringLiteral("Plik {plik} ({numer_telefonu})");
    // The \n breaks become CR LF in the sent body, as the expected text shows.
    settings.mail.g_mail_template = QStringLiteral("Hasło: {numer_telefonu}\nPliki:\n{zawartość pliku}{opis pliku}"
                                                   "{link do pliku}{link potwierdzający}Koniec {plik}");
    settings.sms.g_sms_template = QStringLiteral("Hasło {hasło}");
    SendInput input;
    input.fileTo = QStringLiteral("ala@kot.pl, ola@pies.pl");
    input.passTo = QStringLiteral("600100200; jan@nowak.pl");
    input.cloud = true;
    // Placed where {opis pliku} stands; its {link potwierdzający} is replaced but its {plik} stays
    // as written, and a blank line follows it.
    input.extraText = QStringLiteral("Pierwsza\nDruga {plik} {link potwierdzający}");

    QVERIFY(operation.run(input, settings, subjectTemplate));

    const QString subject = QStringLiteral("Plik raport.zip (numer telefonu: **********00 adres email: ja********pl)");
    const QString body =
        QStringLiteral("Hasło: numer telefonu: **********00 adres email: ja********pl\r\nPliki:\r\na.txt\r\nb.txt\r\n"
                       "Pierwsza\r\nDruga {plik} Potwierdzenie nadawcy wiadomości https://m.example/check/G\r\n\r\n"
                       "Link do pobrania pliku https://m.example/download/G\r\n"
                       "Potwierdzenie nadawcy wiadomości https://m.example/check/G\r\nKoniec raport.zip");
    QCOMPARE(world.lastSubjects.value(0), subject);
    QCOMPARE(world.lastBodies.value(0), body);
    // The second message is the password e-mail, with the operation's fixed subject.
    QCOMPARE(world.lastSubjects.value(1), SendOperation::passwordMailSubject());
    QCOMPARE(world.lastBodies.value(1), QStringLiteral("Hasło {hasło} [hasło]"));
    QVERIFY(SendOperation::passwordMailSubject().startsWith(QStringLiteral("Hasło z programu ")));

    QCOMPARE(world.facts.mailMethod, MailMethod::MakerSmtp);
    QCOMPARE(world.facts.mailVendorFrom, settings.mail.g_mail_vendor_from);
    QCOMPARE(world.facts.fileRecipients, (QStringList{"ala@kot.pl", "ola@pies.pl"}));
    QCOMPARE(world.facts.subject, subject);
    QCOMPARE(world.facts.body, body);
    QCOMPARE(world.facts.fileName, world.file);
    QVERIFY(world.facts.cloud);

    // One EMAILS row although two messages went out; the password e-mail is not recorded there.
    QCOMPARE(world.emailRows.size(), 1);
    const EmailRow& row = world.emailRows.first();
    // The row joins the file recipients with commas and no spaces.
    QCOMPARE(row.mailAddress, QStringLiteral("ala@kot.pl,ola@pies.pl"));
    QCOMPARE(row.subject, subject);
    QCOMPARE(row.body, body);
    QCOMPARE(row.fileId, 7);
    QCOMPARE(row.mailMethod, qint16(4));
    QVERIFY(row.error.isEmpty());

    // Without a password recipient the body carries the text for a password passed outside
    // the program, and the subject's placeholder goes empty.
    world.ready = true;
    world.lastSubjects.clear();
    world.lastBodies.clear();
    settings.mail.g_mail_method = MailMethod::OwnSmtp;
    settings.mail.g_pass_outside_template = QStringLiteral("Hasło\nprzekażę telefonicznie");
    settings.mail.g_mail_template = QStringLiteral("{numer_telefonu}|{link do pliku}|{opis pliku}|");
    // A blank password field asks nothing and brings in the outside-password template, whose \n
    // also becomes CR LF.
    input.passTo = QStringLiteral(" ");
    input.cloud = false;
    input.extraText.clear();
    QVERIFY(operation.run(input, settings, subjectTemplate));
    // The {numer_telefonu} placeholder goes empty, leaving "()"; the link and description are
    // empty in the body too.
    QCOMPARE(world.lastSubjects.value(0), QStringLiteral("Plik raport.zip ()"));
    QCOMPARE(world.lastBodies.value(0), QStringLiteral("Hasło\r\nprzekażę telefonicznie|||"));
    // With the own-SMTP method the record carries the user's sender address.
    QCOMPARE(world.facts.mailFrom, settings.mail.g_mail_from);
    QVERIFY(scripted.allAnswered());
}

// A package that is not ready is built first, with the hidden-names option; when the
// build fails the send ends silently (the build told the user), and a missing recipient
// after a good build leaves the package ready for the next press.
void TestSendOperation::settingsAndPackageSteps()
{
    World world;
    QVERIFY(world.holdPackage(QStringLiteral("p.zip"), "zip"));
    // The first run fails the build, which must end the send with no dialog and no further calls.
    world.buildSucceeds = false;

    ScriptedDialogs scripted;
    SendOperation operation(world.wiredTo(scripted));
    const Settings settings = mailSettings(MailMethod::OwnSmtp, 100);
    SendInput input;
    input.hideNames = true;
    QVERIFY(!operation.run(input, settings, QString()));
    // Only the build is logged, showing the hidden-names option reached it and nothing followed.
    QCOMPARE(world.trace, QStringList{"build hidden"});

    world.buildSucceeds = true;
    // The package was left not ready, so this run builds again before stopping at the empty file
    // recipient.
    scripted.expectMessage(QStringLiteral("Nie podano adresu odbiorcy pliku!"));
    QVERIFY(!operation.run(input, settings, QString()));
    // The stop comes before markNotReady, so the freshly built package stays ready.
    QVERIFY(world.ready);
    QCOMPARE(world.trace, (QStringList{"build hidden", "build hidden"}));
    QVERIFY(scripted.allAnswered());
}

// MAIL_ADDRESS holds 255 characters. A list that does not fit keeps its whole addresses
// and ends in the mark; a cut address never gets into the row, where a resend would find it.
void TestSendOperation::recordedFileRecipients_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("recorded");

    // An address of `length` characters.
    const auto address = [](int i, int length) {
        return QString(length - 14, QLatin1Char('x')) +
               QStringLiteral("%1@example.com").arg(i, 2, 10, QLatin1Char('0'));
    };
    // A single ellipsis character, one character long.
    const QString mark = QStringLiteral("\u2026");
    // Eleven 30-character addresses and ten commas make 340 characters.
    QStringList eleven;
    for (int i = 1; i <= 11; ++i)
        eleven << address(i, 30);

    QTest::newRow("two addresses") << QStringList{address(1, 20), address(2, 20)}
                                   << address(1, 20) + QLatin1Char(',') + address(2, 20);
    // 127 + 1 comma + 126 = 254 characters, recorded whole.
    QTest::newRow("254 characters fit") << QStringList{address(1, 127), address(2, 126)}
                                        << address(1, 127) + QLatin1Char(',') + address(2, 126);
    // 127 + 1 + 127 = 255 characters; the expected row is the first address, a comma and the mark,
    // 129 characters.
    QTest::newRow("255 characters: the last address gives way to the mark")
        << QStringList{address(1, 127), address(2, 127)} << address(1, 127) + QLatin1Char(',') + mark;
    // Eight addresses and their commas take 8 × 30 + 8 = 248 characters, plus the mark 249; a
    // ninth address would pass 255.
    QTest::newRow("eleven addresses, 340 characters")
        << eleven << QStringList(eleven.mid(0, 8)).join(QLatin1Char(',')) + QLatin1Char(',') + mark;
    // The recipient rules refuse an address over 254 characters, so a single address is never cut.
    QTest::newRow("the longest valid address alone") << QStringList{address(1, 254)} << address(1, 254);
}

void TestSendOperation::recordedFileRecipients()
{
    QFETCH(QStringList, recipients);
    QFETCH(QString, recorded);

    World world;
    world.ready = true;
    QVERIFY(world.holdPackage(QStringLiteral("p.zip"), "zip"));
    ScriptedDialogs scripted;
    SendOperation operation(world.wiredTo(scripted));
    const Settings settings = mailSettings(MailMethod::OwnSmtp, 100);
    SendInput input;
    // Joined with ", ", yet the SMTP line below expects commas alone, showing the operation splits
    // and rejoins the list.
    input.fileTo = recipients.join(QStringLiteral(", "));
    input.passTo = QStringLiteral("600100200");

    QVERIFY(operation.run(input, settings, QString()));
    // Every recipient got the message and the registration names them all.
    QCOMPARE(world.trace.value(2), QStringLiteral("smtp ") + recipients.join(QLatin1Char(',')) + " +file");
    QCOMPARE(world.facts.fileRecipients, recipients);
    QCOMPARE(world.emailRows.size(), 1);
    QCOMPARE(world.emailRows.first().mailAddress, recorded);
    // Whatever the list, the recorded text never exceeds 255 characters.
    QVERIFY(recorded.size() <= 255);
}

VELMORA_TEST_MAIN(TestSendOperation)
#include "tst_sendoperation.moc"
