/*
 * Makes the program's HTTP and SMTP clients reach the test fixtures by setting process-wide
 * default options from the fixtures' client options. It also writes a settings row for a user who
 * sends through the SMTP fixture. startDefaultPeers starts both fixtures before changing the
 * defaults; clearDefaultPeers resets both clients to default-constructed options.
 */
#include "support/SendSettings.h"

#include "model/Settings.h"
#include "platform/EventLog.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/SmtpClient.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "support/HttpsFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpFixture.h"

#include <QTest>

void useFixturesAsDefaultPeers(const SmtpFixture& smtp, const HttpsFixture& https, const QStringList& hosts,
                               int httpStallSeconds, int smtpStallSeconds)
{
    // Connecting is limited to 5 seconds in both clients; only the stall limits come from the
    // caller.
    HttpClient::Options http = https.clientOptions(hosts);
    http.connectTimeoutSeconds = 5;
    http.stallTimeoutSeconds = httpStallSeconds;
    HttpClient::setDefaultOptions(http);
    SmtpClient::Options mail = smtp.clientOptions();
    mail.connectTimeoutSeconds = 5;
    mail.stallTimeoutSeconds = smtpStallSeconds;
    SmtpClient::setDefaultOptions(mail);
}

void clearDefaultPeers()
{
    HttpClient::setDefaultOptions(HttpClient::Options());
    SmtpClient::setDefaultOptions(SmtpClient::Options());
}

bool startDefaultPeers(SmtpFixture& smtp, HttpsFixture& https, const QStringList& hosts, int httpStallSeconds,
                       int smtpStallSeconds)
{
    // Stops at the first fixture that fails, before any default is changed.
    if (!smtp.start()) {
        QTest::qFail(qPrintable(smtp.errorText()), __FILE__, __LINE__);
        return false;
    }
    if (!https.start()) {
        QTest::qFail(qPrintable(https.errorText()), __FILE__, __LINE__);
        return false;
    }
    // Every POST to /api/register is answered with 200 "OK".
    https.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{200, "OK"});
    useFixturesAsDefaultPeers(smtp, https, hosts, httpStallSeconds, smtpStallSeconds);
    return true;
}

bool saveOwnSmtpSettings(const SmtpFixture& smtp, const QList<QPair<QString, QVariant>>& extra)
{
    MemoryEventLog log;
    TDataModule1 dataModule(log);
    // The database is created at the program's path first, so the record below loads from and
    // saves to it.
    dataModule.createdatabase(Paths::databasePath());
    ScriptedDialogs dialogs;
    // Without the maker's SMS settings the record says it falls back to the QR window.
    dialogs.expectMessage(QStringLiteral("Wybrano metodę kodów QR"));
    SettingsRecord record(dialogs);
    record.setDataModule(&dataModule);
    Settings loaded;
    // Loaded first, then the columns below, then extra, so an extra column overrides the same
    // column set here.
    record.load(loaded);
    record.setValue(QStringLiteral("MAIL_SMTP_SERVER"), smtp.host());
    record.setValue(QStringLiteral("MAIL_SMTP_PORT"), QString::number(smtp.port()));
    record.setValue(QStringLiteral("MAIL_SMTP_USER"), QStringLiteral("user"));
    record.setValue(QStringLiteral("MAIL_SMTP_PASSWORD"), QStringLiteral("secret"));
    record.setValue(QStringLiteral("MAIL_START_TLS"), QStringLiteral("T"));
    record.setValue(QStringLiteral("MAIL_FROM"), QStringLiteral("nadawca@firma.example"));
    for (const auto& [column, value] : extra)
        record.setValue(column, value);
    const bool saved = record.save(MailMethod::OwnSmtp, SmsMethod::QrCode);
    if (!saved)
        QTest::qFail("the settings row could not be saved", __FILE__, __LINE__);
    // allAnswered also fails the test if the expected message never came.
    const bool ok = saved && dialogs.allAnswered();
    // Closed and disconnected on every path, saved or not, before returning.
    record.close();
    dataModule.disconnectAll();
    return ok;
}
