/*
 * Drives PasswordSender end to end. A local HTTPS fixture answers for both SMS gateways, a
 * recording status report and QR presenter catch what the user would see, and the SMSES rows are
 * read back through isql as another client would. initTestCase starts the fixture, makes its
 * options the process default and creates the database, and init empties the fixture's replies and
 * request log before each case. Each case queues replies, builds a sender with short time-outs and
 * calls send_password under a fresh FILE_ID. It then checks the requests, status lines, outcome
 * getters and stored rows. The helpers decode forms and escape line breaks on their own, so the
 * checks do not reuse the code under test.
 */
#include "delivery/PasswordSender.h"
#include "delivery/QrPresenter.h"
#include "delivery/SmsPackage.h"
#include "model/SmsSettings.h"
#include "platform/ErrorCauses.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"
#include "support/BoundedReplies.h"
#include "support/HttpsFixture.h"
#include "support/Isql.h"
#include "support/ProcessMemory.h"
#include "support/RecordingStatusReport.h"
#include "support/TestMain.h"

#include <QElapsedTimer>

#include <memory>

namespace {

using Fields = QList<QPair<QString, QString>>;

// Both hosts are served by the one fixture; m_server and options() route each of them to it.
const QString userHost = QStringLiteral("api.smsapi.example");
const QString makerHost = QStringLiteral("bramka.velmora.example");
// The two numbers are sent in list order, and the failure cases match replies, rows and status
// lines by that order.
const QString first = QStringLiteral("+48600100200");
const QString second = QStringLiteral("+48700300400");
// Characters that split or change a form if they went in unencoded.
const QString password = QStringLiteral("K9&x+y%2B=z");
// The {hasło} and {plik} placeholders are what sms_tekst_prepare fills; the CRLF between them
// survives in passwordMessage but not in gatewayText.
const QString smsTemplate = QStringLiteral("Hasło: {hasło}\r\nPlik: {plik}");
// Only the base name "paczka łódź.zip" reaches the messages, so the directory part, with its own
// non-ASCII letters, is expected to be dropped.
const QString fileName = QStringLiteral("/tmp/wysyłka/paczka łódź.zip");
// The message as the gateway gets it: one line, the two parts joined directly.
const QString gatewayText = QStringLiteral("Hasło: K9&x+y%2B=zPlik: paczka łódź.zip");
// The text as rows store it and as the QR window receives it, line break kept; rows hold it in the
// form produced by escaped().
const QString passwordMessage = QStringLiteral("Hasło: K9&x+y%2B=z\r\nPlik: paczka łódź.zip");

// A failure status line is expected to be this prefix, the number, one space and the same error
// text the row keeps.
const QString failedLine = QStringLiteral("Wystąpił BŁĄD przy wysyłaniu wiadomości na numer ");
const QString sentLine = QStringLiteral("Pomyślnie wysłano wiadomość na numer ");

// The user in the QR window: sees the numbers and the text, and leaves the text edited.
class RecordingQrPresenter : public QrPresenter
{
public:
    // Counts calls and hands back editedMessage, which the sender is expected to store in the QR
    // rows in place of the text it showed.
    QString showQrCodes(const QStringList& numbers, const QString& message) override
    {
        ++shown;
        shownNumbers = numbers;
        shownMessage = message;
        return editedMessage;
    }
    int shown = 0;
    QStringList shownNumbers;
    QString shownMessage;
    QString editedMessage = QStringLiteral("Hasło poprawione\nprzez użytkownika");
};

// Seals a value the way maker-gateway settings hold it. qFatal stops the whole run if sealing
// fails, because every maker case depends on a valid envelope.
QString sealed(const QString& text)
{
    TextCiphers ciphers;
    QString envelope;
    if (!ciphers.crypt_dynamic_iv(text, envelope))
        qFatal("cannot seal a test value");
    return envelope;
}

// A form body decoded independently of the code under test.
Fields decodedForm(const QByteArray& body)
{
    // Keys keep their order and duplicates, so comparing against a Fields list also checks field
    // order and repeated names.
    Fields fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        auto part = [](QByteArray bytes) {
            // "+" is turned into a space before percent decoding, as form encoding requires, so a
            // literal plus only survives if the sender sent it as %2B.
            return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes.replace('+', ' ')));
        };
        fields.append({part(pair.left(equals)), part(pair.mid(equals + 1))});
    }
    return fields;
}

// Only the file id varies between packages, so each case finds its own rows by FILE_ID while the
// password and file name stay the same.
SmsPackage package(qint32 fileId)
{
    return SmsPackage{password, fileName, fileId};
}

// The user's gateway keeps host, path and sender in plain text; the sender number fills
// {numer_telefonu_nadawcy}.
SmsSettings userGateway(const QString& path)
{
    SmsSettings settings;
    settings.g_sms_method = SmsMethod::OwnGateway;
    settings.g_sms_template = smsTemplate;
    settings.g_sms_api_domain = userHost;
    settings.g_sms_api_path = path;
    settings.g_sms_api_from = QStringLiteral("+48 500 000 001");
    return settings;
}

// Host, path and sender are sealed envelopes. An empty sender stays an empty QString, so a case
// can check that no from field is added.
SmsSettings makerGateway(const QString& path, const QString& from)
{
    SmsSettings settings;
    settings.g_sms_method = SmsMethod::MakerGateway;
    settings.g_sms_template = smsTemplate;
    settings.g_sms_vendor_api_domain = sealed(makerHost);
    settings.g_sms_vendor_api_path = sealed(path);
    settings.g_sms_vendor_api_from = from.isEmpty() ? QString() : sealed(from);
    return settings;
}

// Builds a reply with only status and body; stall settings keep the fixture's defaults.
HttpsFixture::Reply reply(int status, const QByteArray& body)
{
    HttpsFixture::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

class TestPasswordSender : public QObject
{
    Q_OBJECT

    MemoryEventLog m_log;
    // Created in initTestCase, after the fixture has started and the default client options point
    // at it.
    std::unique_ptr<TDataModule1> m_db;
    // One fixture presents certificates for both gateway hosts.
    HttpsFixture m_server{{userHost, makerHost}};
    // Each case pre-increments it, so the first id is 101 and no two cases share SMSES rows.
    // qrWindow deliberately uses one id for both of its calls.
    qint32 m_nextFileId = 100;

    // The fixture's routing for both hosts with a 5 s connect and a 2 s stall time-out. These are
    // far below gatewayOptions' 30 and 60, so failing cases end quickly.
    HttpClient::Options options() const
    {
        HttpClient::Options options = m_server.clientOptions({userHost, makerHost});
        options.connectTimeoutSeconds = 5;
        options.stallTimeoutSeconds = 2;
        return options;
    }

    // The SMSES rows of one package as another client reads them, one line per row:
    // number|method|message|response|date, "-" for a null column, "\n" for a line break.
    QStringList smsesRows(qint32 fileId)
    {
        // Closes the module's connections first, so the separate isql process reads what the
        // sender wrote as an outside client sees it.
        m_db->disconnectAll();
        return Isql::query(
            Paths::databasePath(),
            QStringLiteral(
                "SELECT PHONE_NUMBER || '|' || COALESCE(CAST(SMS_METHOD AS VARCHAR(6)), '-') || '|' || "
                "COALESCE(REPLACE(REPLACE(CAST(\"MESSAGE\" AS VARCHAR(2000) CHARACTER SET UTF8), ASCII_CHAR(13), "
                "'\\r'), ASCII_CHAR(10), '\\n'), '-') || '|' || "
                "COALESCE(CAST(API_RESPONSE AS VARCHAR(5000) CHARACTER SET UTF8), '-') || '|' || "
                "IIF(SEND_DATE IS NULL, 'bez daty', 'data') FROM SMSES WHERE FILE_ID = %1 ORDER BY ID;")
                .arg(fileId));
    }

    // Mirrors the query's REPLACE calls. "a\r\nb" becomes a, backslash, r, backslash, n, b, so
    // expected rows can be written in the same form the query returns.
    static QString escaped(QString text)
    {
        return text.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    }

private slots:
    void initTestCase()
    {
        // Every case needs the fixture; on failure the fixture's own error text is reported.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        // Made the process default before any sender exists; gatewayTimeOuts relies on this when
        // it compares caFile.
        HttpClient::setDefaultOptions(m_server.clientOptions({userHost, makerHost}));
        m_db = std::make_unique<TDataModule1>(m_log);
        m_db->createdatabase(Paths::databasePath());
    }

    // Releases the data module's connections once all cases have run.
    void cleanupTestCase() { m_db->disconnectAll(); }

    // Replies and recorded requests are per case, so replies queued in one case never answer
    // another.
    void init()
    {
        m_server.clearReplies();
        m_server.clearRequests();
    }

    void gatewayTimeOuts()
    {
        // gatewayOptions is expected to start from the process default options, as the caFile
        // comparison shows, and to set its own time-outs.
        const HttpClient::Options options = PasswordSender::gatewayOptions();
        QCOMPARE(options.connectTimeoutSeconds, 30);
        QCOMPARE(options.stallTimeoutSeconds, 60);
        QCOMPARE(options.caFile, m_server.caFile()); // the process's trusted authorities stay
    }

    void sms_tekst_prepare_data()
    {
        QTest::addColumn<QString>("tresc");
        QTest::addColumn<QString>("smsTemplate");
        QTest::addColumn<QString>("currentPassword");
        QTest::addColumn<QString>("expected");
        // Both {hasło} become Ab1 and {plik} becomes the base name; {Plik} stays untouched, so
        // matching is case-sensitive.
        QTest::newRow("template filled") << QString() << QStringLiteral("{hasło} / {plik} / {hasło} / {Plik}")
                                         << QStringLiteral("Ab1")
                                         << QStringLiteral("Ab1 / paczka łódź.zip / Ab1 / {Plik}");
        // A non-empty tresc is used instead of the template, so the template's {plik} never
        // appears.
        QTest::newRow("given text instead of the template")
            << QStringLiteral("Tylko {hasło}") << QStringLiteral("{plik}") << QStringLiteral("Ab1")
            << QStringLiteral("Tylko Ab1");
        // The password is substituted first and {plik} afterwards: "x{plik}" becomes "xpaczka
        // łódź.zip".
        QTest::newRow("a password holding {plik} gets the file name")
            << QString() << QStringLiteral("H: {hasło}") << QStringLiteral("x{plik}")
            << QStringLiteral("H: xpaczka łódź.zip");
        // With neither tresc nor template there is nothing to fill, and the result is empty.
        QTest::newRow("empty template") << QString() << QString() << QStringLiteral("Ab1") << QString();
    }

    void sms_tekst_prepare()
    {
        QFETCH(QString, tresc);
        QFETCH(QString, smsTemplate);
        QFETCH(QString, currentPassword);
        QFETCH(QString, expected);
        // Called statically with a throwaway file id; no database or network is involved.
        QCOMPARE(PasswordSender::sms_tekst_prepare(tresc, smsTemplate, SmsPackage{currentPassword, fileName, 1}),
                 expected);
    }

    // The form holds the template's query pairs, then the sender field; every value that
    // was put into the template arrives as it was, "+", "&", "=" and "%" included.
    void formFieldsArriveIntact_data()
    {
        QTest::addColumn<SmsSettings>("settings");
        QTest::addColumn<QString>("host");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("messageColumn");

        // The template's query pairs become form fields. "tak+nie%21" is already encoded and is
        // expected to decode to "tak nie!", so that pair is passed on without being encoded a
        // second time.
        const QString userPath = QStringLiteral("/sms.do?username=jan&password=5f4dcc3b&to={numer_telefonu}"
                                                "&message={tresc}&from={numer_telefonu_nadawcy}&info=tak+nie%21");
        // After the template's own pairs comes one more from field with the value "Dud". The
        // user's gateway row keeps the escaped password message.
        QTest::newRow("user's gateway") << userGateway(userPath) << userHost
                                        << Fields{{QStringLiteral("username"), QStringLiteral("jan")},
                                                  {QStringLiteral("password"), QStringLiteral("5f4dcc3b")},
                                                  {QStringLiteral("to"), first},
                                                  {QStringLiteral("message"), gatewayText},
                                                  {QStringLiteral("from"), QStringLiteral("+48 500 000 001")},
                                                  {QStringLiteral("info"), QStringLiteral("tak nie!")},
                                                  {QStringLiteral("from"), QStringLiteral("Dud")}}
                                        << escaped(passwordMessage);

        const QString makerPath =
            QStringLiteral("/api/sms.do?to={numer_telefonu}&message={tresc}&from={numer_telefonu_nadawcy}");
        // The sealed sender fills the template. Its "&" must be encoded to stay inside one value,
        // and maker rows keep no message ("-").
        QTest::newRow("maker's gateway with the sender in the template")
            << makerGateway(makerPath, QStringLiteral("Velmora&Co")) << makerHost
            << Fields{{QStringLiteral("to"), first},
                      {QStringLiteral("message"), gatewayText},
                      {QStringLiteral("from"), QStringLiteral("Velmora&Co")}}
            << QStringLiteral("-");
        // Without {numer_telefonu_nadawcy}, {numer_telefonu} is filled at both places, and the
        // sender is appended as a final from field.
        const QString noSender = QStringLiteral("/api/sms.do?to={numer_telefonu}&message={tresc}&to2={numer_telefonu}");
        QTest::newRow("maker's sender added as a field")
            << makerGateway(noSender, QStringLiteral("Velmora")) << makerHost
            << Fields{{QStringLiteral("to"), first},
                      {QStringLiteral("message"), gatewayText},
                      {QStringLiteral("to2"), first},
                      {QStringLiteral("from"), QStringLiteral("Velmora")}}
            << QStringLiteral("-");
        // An empty maker sender adds no from field at all.
        QTest::newRow("no maker's sender, no field") << makerGateway(noSender, QString()) << makerHost
                                                     << Fields{{QStringLiteral("to"), first},
                                                               {QStringLiteral("message"), gatewayText},
                                                               {QStringLiteral("to2"), first}}
                                                     << QStringLiteral("-");
    }

    void formFieldsArriveIntact()
    {
        QFETCH(SmsSettings, settings);
        QFETCH(QString, host);
        QFETCH(Fields, fields);
        QFETCH(QString, messageColumn);
        // The fixture matches on the bare path, because the template's query is expected to move
        // into the request body.
        const QString path = host == userHost ? QStringLiteral("/sms.do") : QStringLiteral("/api/sms.do");
        m_server.setReply("POST", path, reply(200, "OK:17293:0.16"));

        RecordingStatusReport report;
        RecordingQrPresenter qr;
        PasswordSender sender(*m_db, report, qr, options());
        const qint32 fileId = ++m_nextFileId;
        // The method is passed apart from the settings; here both name the same method.
        sender.send_password({first}, settings.g_sms_method, settings, package(fileId));

        QCOMPARE(sender.g_send_sms_error(), QString());
        // On success g_msg_id_str holds the gateway's reply body as received.
        QCOMPARE(sender.g_msg_id_str(), QStringLiteral("OK:17293:0.16"));
        QCOMPARE(report.lines, QStringList{sentLine + first});
        // A successful gateway send never opens the QR window.
        QCOMPARE(qr.shown, 0);
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].target, path.toUtf8());
        QCOMPARE(requests[0].header("Host"), host.toUtf8());
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(decodedForm(requests[0].body), fields);

        // One row: number, method as its integer, message column, stored reply, and "data" because
        // SEND_DATE is set.
        QCOMPARE(smsesRows(fileId),
                 QStringList{first + QLatin1Char('|') + QString::number(int(settings.g_sms_method)) + QLatin1Char('|') +
                             messageColumn + QStringLiteral("|OK:17293:0.16|data")});
    }

    // Two numbers, one request each in list order; every row records its own number's outcome.
    void failuresPerNumber_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<HttpsFixture::Reply>>("replies");
        QTest::addColumn<QString>("firstOutcome"); // an error text holds it; a body equals it
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QString>("secondOutcome");
        QTest::addColumn<bool>("secondFails");

        const QList<HttpsFixture::Reply> none;
        // Transport failures queue no replies; the error text for each number is expected to
        // mention "connect" in some case.
        QTest::newRow("refused connection") << QStringLiteral("refused") << none << QStringLiteral("connect") << true
                                            << QStringLiteral("connect") << true;
        QTest::newRow("untrusted certificate")
            << QStringLiteral("other authority") << none << QStringLiteral("certificate") << true
            << QStringLiteral("certificate") << true;
        // The fixture stays silent for 10 s, while failuresPerNumber lowers the stall time-out to
        // 1 s, so each request ends long before any answer.
        HttpsFixture::Reply silent = reply(200, "OK:1");
        silent.stall = HttpsFixture::Reply::Stall::Silent;
        silent.stallSeconds = 10;
        QTest::newRow("stall past the time-out")
            << QStringLiteral("stall") << QList<HttpsFixture::Reply>{silent} << QStringLiteral("zatrzymało się") << true
            << QStringLiteral("zatrzymało się") << true;
        // Queued replies are used in request order, so the first number gets ERROR:101 and the
        // second is accepted.
        QTest::newRow("gateway refuses the first number")
            << QStringLiteral("replies")
            << QList<HttpsFixture::Reply>{reply(200, "ERROR:101"), reply(200, "OK:7001:0.16")}
            << QStringLiteral("ERROR:101") << true << QStringLiteral("OK:7001:0.16") << false;
        // "OK:" later in the body still counts as sent. A lower-case "ok:" with status 500 is
        // expected to fail, and its body is stored unchanged.
        QTest::newRow("OK: after other text; lower case and error status refused")
            << QStringLiteral("replies")
            << QList<HttpsFixture::Reply>{reply(200, "status=queued OK:7002"), reply(500, "ok:7003 <html>błąd</html>")}
            << QStringLiteral("status=queued OK:7002") << false << QStringLiteral("ok:7003 <html>błąd</html>") << true;
        // An error page is kept and shown by its start; an acceptance counts wherever its "OK:" is.
        const QByteArray longPage = "<html>" + QByteArray(600000, 'e') + "</html>";
        // The only "OK:" sits at offset 600000, far past the 4095 characters kept, so acceptance
        // is looked for in the whole body.
        const QByteArray longAcceptance = QByteArray(600000, 'a') + "OK:7005";
        // Stored and reported text is the first 4095 characters plus the U+2026 ellipsis, 4096
        // characters in all, for the error page and the acceptance alike.
        QTest::newRow("long error page, then a long acceptance")
            << QStringLiteral("replies") << QList<HttpsFixture::Reply>{reply(500, longPage), reply(200, longAcceptance)}
            << QString::fromLatin1(longPage.left(4095)) + QChar(0x2026) << true
            << QString::fromLatin1(longAcceptance.left(4095)) + QChar(0x2026) << false;
        // An empty 200 body gets a fixed sentence naming the status; the second number's 403 reply
        // with "OK:1" is expected to count as sent.
        QTest::newRow("empty body is no acceptance")
            << QStringLiteral("replies") << QList<HttpsFixture::Reply>{reply(200, ""), reply(403, "OK:1")}
            << QStringLiteral("Bramka SMS odpowiedziała bez treści (status HTTP 200).") << true
            << QStringLiteral("OK:1") << false;
    }

    void failuresPerNumber()
    {
        QFETCH(QString, kind);
        QFETCH(QList<HttpsFixture::Reply>, replies);
        QFETCH(QString, firstOutcome);
        QFETCH(bool, firstFails);
        QFETCH(QString, secondOutcome);
        QFETCH(bool, secondFails);

        HttpClient::Options options = this->options();
        HttpsFixture closed;
        // A second fixture is started only to learn a route for userHost and then stopped, so that
        // address has nothing listening when the sender connects.
        if (kind == QLatin1String("refused")) {
            QVERIFY2(closed.start(), qPrintable(closed.errorText()));
            options.connectTo = {closed.connectTo(userHost)};
            closed.stop();
        } else if (kind == QLatin1String("other authority")) {
            // A CA file that did not sign the fixture's certificate, so the TLS handshake is
            // expected to fail; an empty path would make the case meaningless.
            options.caFile = m_server.otherCaFile();
            QVERIFY(!options.caFile.isEmpty());
        } else if (kind == QLatin1String("stall")) {
            options.stallTimeoutSeconds = 1;
        }
        // Transport cases leave the reply queue empty because no request ever reaches a reply.
        if (!replies.isEmpty())
            m_server.setReplies("POST", QStringLiteral("/sms.do"), replies);

        // The gateway password sits in the template query so the checks below can show it never
        // leaks into an error text.
        const SmsSettings settings =
            userGateway(QStringLiteral("/sms.do?to={numer_telefonu}&password=tajne-haslo-bramki&message={tresc}"));
        RecordingStatusReport report;
        RecordingQrPresenter qr;
        PasswordSender sender(*m_db, report, qr, options);
        const qint32 fileId = ++m_nextFileId;
        QElapsedTimer timer;
        timer.start();
        sender.send_password({first, second}, SmsMethod::OwnGateway, settings, package(fileId));
        // Both numbers together must finish within 20 s, which short time-outs allow even when
        // each request fails.
        QVERIFY(timer.elapsed() < 20000);

        const QStringList rows = smsesRows(fileId);
        QCOMPARE(rows.size(), 2);
        const QStringList outcomes{firstOutcome, secondOutcome};
        const QList<bool> fails{firstFails, secondFails};
        const QStringList numbers{first, second};
        QCOMPARE(report.lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // Method 2 is what the rows are expected to hold for the user's gateway.
            const QString prefix = numbers[i] + QStringLiteral("|2|") + escaped(passwordMessage) + QLatin1Char('|');
            QVERIFY2(rows[i].startsWith(prefix) && rows[i].endsWith(QStringLiteral("|data")), qPrintable(rows[i]));
            // Cutting the prefix and the trailing "|data" (5 characters) leaves just the stored
            // API_RESPONSE.
            const QString response = rows[i].mid(prefix.size()).chopped(5);
            // Gateway replies must match exactly; transport errors only need to contain the
            // expected keyword, ignoring case.
            if (kind == QLatin1String("replies"))
                QCOMPARE(response, outcomes[i]);
            else
                QVERIFY2(response.contains(outcomes[i], Qt::CaseInsensitive), qPrintable(response));
            // No secret of the request reaches an error text.
            QVERIFY(!response.contains(password));
            QVERIFY(!response.contains(QStringLiteral("tajne-haslo-bramki")));
            if (fails[i])
                QCOMPARE(report.lines[i], failedLine + numbers[i] + QLatin1Char(' ') + response);
            else
                QCOMPARE(report.lines[i], sentLine + numbers[i]);
        }
        // Afterwards the outcome variables tell the last number's request.
        QCOMPARE(sender.g_send_sms_error().isEmpty(), !secondFails);
        // A transport failure has no reply body, so g_msg_id_str is expected to stay empty.
        if (kind == QLatin1String("replies"))
            QCOMPARE(sender.g_msg_id_str(), secondOutcome);
        else
            QCOMPARE(sender.g_msg_id_str(), QString());
    }

    // A gateway that answers without end, or too slowly, fails that number: its status line
    // and its row carry the reason, and the program's memory stays where it was. Each reply
    // holds "OK:", which would have counted as sent.
    void boundedReplies_data()
    {
        QTest::addColumn<HttpsFixture::Reply>("answer");
        QTest::addColumn<int>("deadlineSeconds"); // 0: the program's own
        QTest::addColumn<QString>("error");

        // The error is expected to name a cap of 1048576 bytes.
        const QString overCap = QStringLiteral("większa niż 1048576 bajtów");
        // Every body begins with an acceptance, so only the size or time bound can make the number
        // fail.
        const HttpsFixture::Reply sent = reply(200, "OK:17293:0.16 ");
        // flood with true announces a 4 GiB length; with false it sends without end and without a
        // length.
        QTest::newRow("4 GiB announced") << BoundedReplies::flood(sent, true) << 0 << overCap;
        QTest::newRow("endless, no length announced") << BoundedReplies::flood(sent, false) << 0 << overCap;
        // The trickled reply must run into the 2 s deadline, and the error is expected to name
        // that deadline.
        QTest::newRow("trickling past the deadline")
            << BoundedReplies::trickle(reply(200, "OK:17293"), 1000) << 2 << QStringLiteral("w ciągu 2 s");
    }

    void boundedReplies()
    {
        QFETCH(HttpsFixture::Reply, answer);
        QFETCH(int, deadlineSeconds);
        QFETCH(QString, error);

        m_server.setReply("POST", QStringLiteral("/sms.do"), answer);
        HttpClient::Options options = this->options();
        // A long stall time-out ensures that the trickle is ended by the deadline, not by a stall.
        options.stallTimeoutSeconds = 30;
        options.deadlineSeconds = deadlineSeconds;
        RecordingStatusReport report;
        RecordingQrPresenter qr;
        PasswordSender sender(*m_db, report, qr, options);
        const qint32 fileId = ++m_nextFileId;

        // The process's peak memory before sending; below, the peak may grow by less than 32 MiB,
        // so an oversized reply is never held whole.
        const qint64 peakBefore = ProcessMemory::peakBytes();
        QVERIFY(peakBefore > 0);
        QElapsedTimer timer;
        timer.start();
        // send_password returns false when its number fails.
        QVERIFY(!sender.send_password({first}, SmsMethod::OwnGateway,
                                      userGateway(QStringLiteral("/sms.do?to={numer_telefonu}")), package(fileId)));
        QVERIFY(timer.elapsed() < 30000);
        QVERIFY(ProcessMemory::peakGrewLessThan(peakBefore, 32 * 1024 * 1024));

        const QString reason = sender.g_send_sms_error();
        QVERIFY2(reason.contains(error), qPrintable(reason));
        QVERIFY(sender.g_msg_id_str().isEmpty());
        // The same reason appears in the status line, the getter and the row's API_RESPONSE.
        QCOMPARE(report.lines, QStringList{failedLine + first + QLatin1Char(' ') + reason});
        QCOMPARE(smsesRows(fileId), QStringList{first + QStringLiteral("|2|") + escaped(passwordMessage) +
                                                QLatin1Char('|') + reason + QStringLiteral("|data")});
    }

    // The user's gateway is mended in the settings; the maker's gateway is not the user's to
    // set, so its advice is the internet connection.
    void refusedGatewayIsAdvisedByWhoseItIs_data()
    {
        QTest::addColumn<bool>("maker");
        QTest::addColumn<ErrorCauses::Peer>("peer");
        QTest::newRow("the user's gateway") << false << ErrorCauses::Peer::SmsGateway;
        QTest::newRow("the maker's gateway") << true << ErrorCauses::Peer::Maker;
    }

    void refusedGatewayIsAdvisedByWhoseItIs()
    {
        QFETCH(bool, maker);
        QFETCH(ErrorCauses::Peer, peer);
        const QString path = QStringLiteral("/sms.do?to={numer_telefonu}&message={tresc}");
        // Both rows use the same path; only the gateway's owner differs, and that decides the
        // advice.
        const SmsSettings settings = maker ? makerGateway(path, QString()) : userGateway(path);
        HttpClient::Options options = this->options();
        HttpsFixture closed;
        QVERIFY2(closed.start(), qPrintable(closed.errorText()));
        // A closed route for whichever host this row targets, built the same way as in
        // failuresPerNumber.
        options.connectTo = {closed.connectTo(maker ? makerHost : userHost)};
        closed.stop();
        RecordingStatusReport report;
        RecordingQrPresenter qr;
        PasswordSender sender(*m_db, report, qr, options);
        sender.send_password({first}, maker ? SmsMethod::MakerGateway : SmsMethod::OwnGateway, settings,
                             package(++m_nextFileId));

        const QString error = sender.g_send_sms_error();
        // The error must begin with the no-connection sentence for that peer, followed by "
        // Szczegóły: " and then the details.
        QVERIFY2(error.startsWith(ErrorCauses::sentence(ErrorCauses::Cause::NoConnection, peer) +
                                  QStringLiteral(" Szczegóły: ")),
                 qPrintable(error));
    }

    // A sealed host that does not open is no host: nothing goes out, and the row says why.
    void makerHostThatDoesNotOpen()
    {
        // Starts from valid sealed maker settings, so only the host differs from a working case.
        SmsSettings settings = makerGateway(QStringLiteral("/api/sms.do?to={numer_telefonu}"), QString());
        settings.g_sms_vendor_api_domain = makerHost; // not an envelope
        RecordingStatusReport report;
        RecordingQrPresenter qr;
        PasswordSender sender(*m_db, report, qr, options());
        const qint32 fileId = ++m_nextFileId;
        sender.send_password({first}, SmsMethod::MakerGateway, settings, package(fileId));

        // A host envelope that cannot be opened counts as no address at all.
        const QString error = QStringLiteral("Nie podano adresu bramki SMS.");
        QCOMPARE(sender.g_send_sms_error(), error);
        QCOMPARE(report.lines, QStringList{failedLine + first + QLatin1Char(' ') + error});
        // No request leaves the process when the host cannot be opened.
        QVERIFY(m_server.requests().isEmpty());
        // Method 3 for the maker's gateway, and a null message column.
        QCOMPARE(smsesRows(fileId), QStringList{first + QStringLiteral("|3|-|") + error + QStringLiteral("|data")});
    }

    // The QR window gets the numbers and the password message with its line breaks; the
    // rows keep the text as the user left it and the configured method. As a fallback
    // after the gateway, each row keeps what the gateway said to its own number; otherwise
    // what the last gateway request left.
    void qrWindow_data()
    {
        QTest::addColumn<QList<HttpsFixture::Reply>>("gatewayBefore"); // replies of a gateway call first
        QTest::addColumn<qint16>("configured");
        QTest::addColumn<QStringList>("responses"); // API_RESPONSE of each QR row
        // With QR as the configured method there is no gateway call, so both responses are null.
        QTest::newRow("QR as the configured method")
            << QList<HttpsFixture::Reply>{} << qint16(1) << QStringList{"-", "-"};
        // One reply is queued for two requests, and the test expects both QR rows to carry
        // ERROR:13.
        QTest::newRow("QR after a gateway failure")
            << QList<HttpsFixture::Reply>{reply(200, "ERROR:13")} << qint16(2) << QStringList{"ERROR:13", "ERROR:13"};
        // Configured method 3 picks the maker settings; each QR row keeps what the gateway
        // answered its own number.
        QTest::newRow("QR after the gateway refused only the first number")
            << QList<HttpsFixture::Reply>{reply(200, "ERROR:101"), reply(200, "OK:1000002")} << qint16(3)
            << QStringList{"ERROR:101", "OK:1000002"};
        QTest::newRow("QR after the gateway refused only the second number")
            << QList<HttpsFixture::Reply>{reply(200, "OK:1000001"), reply(200, "ERROR:102")} << qint16(2)
            << QStringList{"OK:1000001", "ERROR:102"};
    }

    void qrWindow()
    {
        QFETCH(QList<HttpsFixture::Reply>, gatewayBefore);
        QFETCH(qint16, configured);
        QFETCH(QStringList, responses);

        // Both choices use the same path, so the fixture's "/sms.do" reply queue serves either
        // host.
        SmsSettings settings =
            configured == 3 ? makerGateway(QStringLiteral("/sms.do?to={numer_telefonu}&message={tresc}"), QString())
                            : userGateway(QStringLiteral("/sms.do?to={numer_telefonu}&message={tresc}"));
        // The method is set from the row's number, overriding the one the settings builder chose.
        settings.g_sms_method = SmsMethod(configured);
        RecordingStatusReport report;
        RecordingQrPresenter qr;
        PasswordSender sender(*m_db, report, qr, options());
        const qint32 fileId = ++m_nextFileId;
        if (!gatewayBefore.isEmpty()) {
            m_server.setReplies("POST", QStringLiteral("/sms.do"), gatewayBefore);
            // The earlier gateway call uses the same file id and fails overall, since at least one
            // number is refused; it makes two requests.
            QVERIFY(!sender.send_password({first, second}, SmsMethod(configured), settings, package(fileId)));
            QCOMPARE(m_server.requests().size(), 2);
            // Cleared so the QR step's status lines are checked on their own.
            report.lines.clear();
        }
        // Cleared so the check below proves the QR step sent nothing.
        m_server.clearRequests();

        // QR is passed as the method while the settings keep the configured one, which the rows
        // are expected to record.
        sender.send_password({first, second}, SmsMethod::QrCode, settings, package(fileId));
        QCOMPARE(qr.shown, 1);
        QCOMPARE(qr.shownNumbers, (QStringList{first, second}));
        QCOMPARE(qr.shownMessage, passwordMessage);
        QVERIFY(m_server.requests().isEmpty());
        // Showing the QR window writes no status lines.
        QVERIFY(report.lines.isEmpty());
        const QString message = escaped(qr.editedMessage);
        QStringList qrRows = smsesRows(fileId);
        // Sharing the file id means 2 rows when QR ran alone, and 4 after the gateway call.
        QCOMPARE(qrRows.size(), gatewayBefore.isEmpty() ? 2 : 4);
        qrRows = qrRows.mid(qrRows.size() - 2); // the gateway call's own rows come first
        QCOMPARE(qrRows, (QStringList{first + QStringLiteral("|%1|").arg(configured) + message + QLatin1Char('|') +
                                          responses.at(0) + QStringLiteral("|data"),
                                      second + QStringLiteral("|%1|").arg(configured) + message + QLatin1Char('|') +
                                          responses.at(1) + QStringLiteral("|data")}));
    }
};

// The project's test main runs this class; the moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
VELMORA_TEST_MAIN(TestPasswordSender)
#include "tst_passwordsender.moc"
