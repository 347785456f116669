/*
 * Tests shipment registration from start to finish: the shipment GUID and its links, the record's
 * JSON, the UTF-8 URL encoding, the encrypted form POST to the maker's host, and how replies and
 * failures are judged. A single HttpsFixture answers as the maker's host for the whole run, and
 * init wipes its scripted replies and logged requests so each test sees only its own POSTs. Each
 * test builds a fresh ShipmentRegistration over ScriptedDialogs, which logs every message box
 * shown and reports whether each expected one appeared. An injected clock and GUID source make the
 * JSON and the links exact to the byte, so they can be compared as whole strings.
 */
#include "delivery/ShipmentGuid.h"
#include "delivery/ShipmentLinks.h"
#include "delivery/ShipmentRecord.h"
#include "delivery/ShipmentRegistration.h"
#include "delivery/UrlEncodeUtf8.h"
#include "platform/ErrorCauses.h"
#include "support/BoundedReplies.h"
#include "support/HttpsFixture.h"
#include "support/MakerSide.h"
#include "support/ProcessMemory.h"
#include "support/ScriptedDialogs.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QString makerHost = QStringLiteral("www.velmora.example");
const QString bucketHost = QStringLiteral("velmora-test.s3.eu-central-1.amazonaws.com");
// The GUID form is the UUID's hex digits in upper case, without braces or hyphens: 0f1e2d3c-4b5a-…
// becomes 0F1E2D3C4B5A…, which guidAndLinks checks against fixedGuid.
const QUuid fixedUuid(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
const QString fixedGuid = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
// The tests expect this instant as message_date in the form "yyyy-MM-dd hh:mm:ss", with every
// field zero-padded.
const QDateTime fixedNow(QDate(2026, 3, 5), QTime(7, 8, 9));

// The maker's host comes first and the bucket host second;
// failureNamesTheMakersHostAndTheConnection builds the same pair by hand with a different maker
// host.
ShipmentRegistration::Settings settings()
{
    return {makerHost, bucketHost};
}

// The body already contains the check URL for fixedGuid, and the links are made from fixedGuid
// too, so every URL in the expected JSON matches. fileName is a full local path, but the JSON
// carries only its last element.
ShipmentRecord sampleRecord(int mailMethod, bool cloud)
{
    ShipmentRecord record;
    record.mailMethod = MailMethod(mailMethod);
    record.mailFrom = QStringLiteral("jan.kowalski@firma.example");
    record.mailVendorFrom = QStringLiteral("wysylka@velmora.example");
    record.fileRecipients = {QStringLiteral("anna@odbiorca.example"), QStringLiteral("piotr@odbiorca.example")};
    // The embedded double quotes must come out escaped as \" in the JSON.
    record.subject = QStringLiteral("Plik raport-1F.zip dla \"Anny\"");
    record.body = QStringLiteral("Dzień dobry,\r\nzałączam plik.\r\nPotwierdzenie nadawcy wiadomości "
                                 "https://www.velmora.example/check/0F1E2D3C4B5A69788796A5B4C3D2E1F0\r\n");
    record.fileName = QStringLiteral("/home/jan/Wysyłka/raport-1F.zip");
    record.cloud = cloud;
    record.links = ShipmentLinks::make(fixedGuid, makerHost, bucketHost);
    return record;
}

} // namespace

class TestShipmentRegistration : public QObject
{
    Q_OBJECT

    HttpsFixture m_server{{makerHost}};

    // The short connect and stall timeouts keep the failure cases quick; boundedAnswers raises the
    // stall timeout again for its trickling reply.
    HttpClient::Options clientOptions() const
    {
        HttpClient::Options options = m_server.clientOptions({makerHost});
        options.connectTimeoutSeconds = 5;
        options.stallTimeoutSeconds = 2;
        return options;
    }

private slots:
    // If the fixture cannot listen, the whole run stops here and shows the fixture's own error
    // text.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorText())); }

    void init()
    {
        // Replies and requests persist in the shared fixture, so they are cleared here; otherwise
        // the request counts would include POSTs from earlier tests.
        m_server.clearReplies();
        m_server.clearRequests();
    }

    // First checks the exact GUID from an injected source. It then checks that the default source
    // yields 32 upper-case hex digits and differs between two calls. Finally it checks that
    // newShipment uses the source set on the registration to build the links.
    void guidAndLinks()
    {
        QCOMPARE(ShipmentGuid::make([] { return fixedUuid; }), fixedGuid);

        const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
        const QString first = ShipmentGuid::make();
        const QString second = ShipmentGuid::make();
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        QVERIFY(first != second);

        ScriptedDialogs dialogs;
        ShipmentRegistration registration(dialogs, settings(), clientOptions());
        registration.setGuidSource([] { return fixedUuid; });
        const ShipmentLinks links = registration.newShipment();
        QCOMPARE(links.guid, fixedGuid);
        QCOMPARE(links.download_url, QStringLiteral("https://www.velmora.example/download/") + fixedGuid);
        QCOMPARE(links.check_url, QStringLiteral("https://www.velmora.example/check/") + fixedGuid);
        // The download and check links sit under the maker's host, while the cloud link sits
        // directly under the bucket host; cloudPath is only "/" plus the GUID.
        QCOMPARE(links.download_cloud_url, QStringLiteral("https://") + bucketHost + QLatin1Char('/') + fixedGuid);
        QCOMPARE(links.cloudPath(), QLatin1Char('/') + fixedGuid);
    }

    // Each expected string is put together in member order: message_from, then the shared head,
    // the two cloud URLs only when cloud is set, message_guid, and last the view object, whose
    // file-URL label also appears only for cloud. Method 3 sends the user's mailFrom, and method 4
    // sends mailVendorFrom.
    void record_data()
    {
        QTest::addColumn<int>("mailMethod");
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<QString>("json");

        // The recipients are joined by an escaped CR LF. message_file is the base name of the
        // record's full path, and the body's CR LF pairs appear as \r\n escapes.
        const QString head =
            QStringLiteral("\"message_to\":\"anna@odbiorca.example\\r\\npiotr@odbiorca.example\",\"message_date\":"
                           "\"2026-03-05 07:08:09\","
                           "\"message_subject\":\"Plik raport-1F.zip dla \\\"Anny\\\"\",\"message_body\":\"Dzień "
                           "dobry,\\r\\nzałączam plik.\\r\\n"
                           "Potwierdzenie nadawcy wiadomości "
                           "https://www.velmora.example/check/0F1E2D3C4B5A69788796A5B4C3D2E1F0\\r\\n\","
                           "\"message_file\":\"raport-1F.zip\",");
        const QString cloudLinks = QStringLiteral(
            "\"message_file_url\":\"https://www.velmora.example/download/0F1E2D3C4B5A69788796A5B4C3D2E1F0\","
            "\"message_cloud_file_url\":\"https://velmora-test.s3.eu-central-1.amazonaws.com/"
            "0F1E2D3C4B5A69788796A5B4C3D2E1F0\",");
        const QString guid = QStringLiteral("\"message_guid\":\"0F1E2D3C4B5A69788796A5B4C3D2E1F0\",");
        const QString view = QStringLiteral(
            "\"view\":{\"message_from\":\"Nadawca\",\"message_to\":\"Odbiorca\",\"message_date\":\"Data wysyłki\","
            "\"message_subject\":\"Temat\",\"message_file\":\"Nazwa pliku\"");
        const QString viewCloud = QStringLiteral(",\"message_file_url\":\"Link do pobrania pliku\"");
        const QString user = QStringLiteral("{\"message_from\":\"jan.kowalski@firma.example\",");
        const QString vendor = QStringLiteral("{\"message_from\":\"wysylka@velmora.example\",");

        QTest::newRow("method 3") << 3 << false << user + head + guid + view + QStringLiteral("}}");
        QTest::newRow("method 3, cloud") << 3 << true
                                         << user + head + cloudLinks + guid + view + viewCloud + QStringLiteral("}}");
        QTest::newRow("method 4: the maker sends") << 4 << false << vendor + head + guid + view + QStringLiteral("}}");
        QTest::newRow("method 4, cloud") << 4 << true
                                         << vendor + head + cloudLinks + guid + view + viewCloud + QStringLiteral("}}");
    }

    // Compares the whole serialized string, including member order and escaping, and then makes
    // sure it also parses as JSON.
    void record()
    {
        QFETCH(int, mailMethod);
        QFETCH(bool, cloud);
        QFETCH(QString, json);

        ScriptedDialogs dialogs;
        ShipmentRegistration registration(dialogs, settings(), clientOptions());
        registration.setClock([] { return fixedNow; });
        const QString made = registration.shipmentRecord(sampleRecord(mailMethod, cloud));
        QCOMPARE(made, json);
        QVERIFY(!QJsonDocument::fromJson(made.toUtf8()).isNull());
    }

    // message_to joins the recipients with CR LF. With no recipients, toString yields an empty
    // string, whether the member is empty or absent.
    void recordRecipients_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("messageTo");
        QTest::newRow("one") << QStringList{QStringLiteral("anna@odbiorca.example")}
                             << QStringLiteral("anna@odbiorca.example");
        QTest::newRow("two") << QStringList{QStringLiteral("a@x.example"), QStringLiteral("b@y.example")}
                             << QStringLiteral("a@x.example\r\nb@y.example");
        QTest::newRow("none") << QStringList{} << QString();
    }

    void recordRecipients()
    {
        QFETCH(QStringList, recipients);
        QFETCH(QString, messageTo);
        ShipmentRecord record = sampleRecord(3, false);
        record.fileRecipients = recipients;
        // Serializes through the record directly, with the fixed time, without a
        // ShipmentRegistration.
        const QJsonObject object = QJsonDocument::fromJson(record.toJson(fixedNow).toUtf8()).object();
        QCOMPARE(object.value("message_to").toString(), messageTo);
    }

    void urlEncode_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("a+b");
        QTest::newRow("envelope characters") << QStringLiteral("a+b/c=") << QStringLiteral("a%2bb%2fc%3d");
        QTest::newRow("two bytes") << QStringLiteral("\u0142") << QStringLiteral("%c5%82");
        QTest::newRow("three bytes") << QStringLiteral("\u20AC") << QStringLiteral("%e2%82%ac");
        QTest::newRow("left as they are") << QStringLiteral("~()\\-_.!*AZaz09") << QStringLiteral("~()\\-_.!*AZaz09");
        QTest::newRow("apostrophe") << QStringLiteral("'") << QStringLiteral("%27");
        QTest::newRow("percent, control, DEL") << QStringLiteral("%\r\x7f") << QStringLiteral("%25%0d%7f");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("beyond U+FFFF") << QString::fromUcs4(U"\U0001F600") << QStringLiteral("%f0%9f%98%80");
    }

    void urlEncode()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(fnstUrlEncodeUTF8(input), output);
    }

    void registrationReachesTheService_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::newRow("attached") << false;
        QTest::newRow("cloud") << true;
    }

    // Runs one real registration against the fixture and then checks the request from the outside:
    // method, target, Host, form content type and body shape. The maker's side then decrypts the
    // envelope and the result is compared member by member with the record.
    void registrationReachesTheService()
    {
        QFETCH(bool, cloud);
        m_server.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{200, "OK"});
        ScriptedDialogs dialogs;
        ShipmentRegistration registration(dialogs, settings(), clientOptions());
        registration.setClock([] { return fixedNow; });
        const ShipmentRecord record = sampleRecord(3, cloud);
        QVERIFY(registration.registerShipment(record));
        QVERIFY(dialogs.allAnswered());

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        const HttpsFixture::Request& post = requests.first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.target, QByteArray("/api/register"));
        QCOMPARE(post.header("Host"), makerHost.toUtf8());
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The envelope's "+", "/" and "=" are percent-encoded by the program, and that "%"
        // once more by the form.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^aqq=[A-Za-z0-9%]+$")).match(QString::fromLatin1(post.body)).hasMatch(),
            post.body.constData());
        // No upper-case %2B or %2F may appear: the program's escapes are lower case, and the form
        // then turns each "%" into "%25".
        QVERIFY2(!post.body.contains("%2B") && !post.body.contains("%2F"), post.body.constData());

        // The maker's side opens the envelope with its copy of the key.
        const QString envelope = MakerSide::envelopeOf(post.body);
        // The envelope must match this layout, 16 letters, then 32 lower-case hex digits, then
        // base64 characters, before it is opened.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[A-Za-z]{16}[0-9a-f]{32}[A-Za-z0-9+/=]+$")).match(envelope).hasMatch(),
            qPrintable(envelope));
        const QString json = MakerSide::openEnvelope(envelope);
        // The decrypted text must equal toJson with the same clock, so nothing is added or
        // reordered on the way.
        QCOMPARE(json, record.toJson(fixedNow));

        const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
        QStringList members{"message_from",    "message_to",   "message_date",
                            "message_subject", "message_body", "message_file"};
        if (cloud)
            members << "message_file_url"
                    << "message_cloud_file_url";
        members << "message_guid"
                << "view";
        // The member count rules out extra top-level members, and the loop below checks their
        // order by where each name first appears.
        QCOMPARE(object.keys().size(), members.size());
        qsizetype last = -1;
        for (const QString& member : members) {
            // Matching the quote and colon keeps "message_file" from matching "message_file_url".
            // Top-level members come before view, so the first hit is never a label inside view.
            const qsizetype at = json.indexOf(QLatin1Char('"') + member + QStringLiteral("\":"));
            QVERIFY2(at > last, qPrintable(member + QStringLiteral(" out of order")));
            last = at;
        }
        QCOMPARE(object.value("message_from").toString(), record.mailFrom);
        QCOMPARE(object.value("message_to").toString(), record.fileRecipients.join(QStringLiteral("\r\n")));
        QCOMPARE(object.value("message_date").toString(), QStringLiteral("2026-03-05 07:08:09"));
        QCOMPARE(object.value("message_subject").toString(), record.subject);
        QCOMPARE(object.value("message_body").toString(), record.body);
        QCOMPARE(object.value("message_file").toString(), QStringLiteral("raport-1F.zip"));
        QCOMPARE(object.value("message_guid").toString(), fixedGuid);
        // Without cloud the URL members are absent, and toString gives an empty string for them.
        QCOMPARE(object.value("message_file_url").toString(), cloud ? record.links.download_url : QString());
        QCOMPARE(object.value("message_cloud_file_url").toString(),
                 cloud ? record.links.download_cloud_url : QString());

        // Taking everything from "view": to the end also proves that view is the last member and
        // that the text ends by closing both objects.
        const QString viewText = json.mid(json.indexOf(QStringLiteral("\"view\":")));
        QString expectedView = QStringLiteral("\"view\":{\"message_from\":\"Nadawca\",\"message_to\":\"Odbiorca\","
                                              "\"message_date\":\"Data wysyłki\",\"message_subject\":\"Temat\","
                                              "\"message_file\":\"Nazwa pliku\"");
        if (cloud)
            expectedView += QStringLiteral(",\"message_file_url\":\"Link do pobrania pliku\"");
        QCOMPARE(viewText, expectedView + QStringLiteral("}}"));
    }

    // Two POSTs of the same record must differ, so the encrypted body may not be a fixed function
    // of the record.
    void eachRegistrationSealsAnew()
    {
        m_server.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{200, "OK"});
        ScriptedDialogs dialogs;
        ShipmentRegistration registration(dialogs, settings(), clientOptions());
        QVERIFY(registration.registerShipment(sampleRecord(3, false)));
        QVERIFY(registration.registerShipment(sampleRecord(3, false)));
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY2(requests[0].body != requests[1].body, "two envelopes with the same IV");
    }

    // Acceptance depends only on the body being exactly "OK": a 503 with "OK" is accepted, while
    // any change in case, whitespace or line ending, an empty body, or an error page is refused. A
    // message box appears only when the transfer itself fails, never for a reply the service gave.
    void answers_data()
    {
        QTest::addColumn<QString>("peer"); // "service", "refused", "untrusted"
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("message"); // a message box with the transfer's error

        QTest::newRow("OK") << "service" << 200 << QByteArray("OK") << true << false;
        QTest::newRow("OK under another status") << "service" << 503 << QByteArray("OK") << true << false;
        QTest::newRow("lower case") << "service" << 200 << QByteArray("ok") << false << false;
        QTest::newRow("line break after") << "service" << 200 << QByteArray("OK\n") << false << false;
        QTest::newRow("CR LF after") << "service" << 200 << QByteArray("OK\r\n") << false << false;
        QTest::newRow("blank before") << "service" << 200 << QByteArray(" OK") << false << false;
        QTest::newRow("empty body") << "service" << 200 << QByteArray() << false << false;
        QTest::newRow("error page") << "service" << 500 << QByteArray("<html>Internal error</html>") << false << false;
        QTest::newRow("refused connection") << "refused" << 0 << QByteArray() << false << true;
        QTest::newRow("untrusted certificate") << "untrusted" << 200 << QByteArray("OK") << false << true;
    }

    // A refused connection comes from mapping makerHost:443 to port 1 on loopback. An untrusted
    // peer comes from verifying against a CA the fixture did not sign with. In both cases no
    // request reaches the fixture, so its log stays empty.
    void answers()
    {
        QFETCH(QString, peer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(bool, message);

        m_server.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{status, body});
        HttpClient::Options options = clientOptions();
        if (peer == QLatin1String("refused"))
            options.connectTo = QStringList{makerHost + QStringLiteral(":443:127.0.0.1:1")};
        if (peer == QLatin1String("untrusted"))
            options.caFile = m_server.otherCaFile();

        ScriptedDialogs dialogs;
        if (message)
            dialogs.expectMessage();
        ShipmentRegistration registration(dialogs, settings(), options);
        // MailRegister takes text that is already encoded: "abc%2b" goes out as "aqq=abc%252b",
        // because the form encodes its "%" once more.
        QCOMPARE(registration.MailRegister(QStringLiteral("abc%2b")), accepted);
        QVERIFY(dialogs.allAnswered());
        if (message) {
            QVERIFY(!dialogs.shown.first().text.isEmpty());
            // The box the user saw must carry exactly the text lastErrorText keeps.
            QCOMPARE(dialogs.shown.first().text, registration.lastErrorText());
        }
        if (peer == QLatin1String("service")) {
            QCOMPARE(m_server.requests().size(), 1);
            QCOMPARE(m_server.requests().first().body, QByteArray("aqq=abc%252b"));
        } else {
            QCOMPARE(m_server.requests().size(), 0);
        }
    }

    // Offline the user is told that the maker's host could not be reached and to check the
    // connection to the internet: the maker's host is no setting the user could check.
    void failureNamesTheMakersHostAndTheConnection_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused"); // the host is found, nobody takes the connection
        QTest::addColumn<ErrorCauses::Cause>("cause");
        QTest::newRow("offline, the host not found") << "velmora.invalid" << false << ErrorCauses::Cause::NoNetwork;
        QTest::newRow("connection refused") << makerHost << true << ErrorCauses::Cause::NoConnection;
    }

    // With connectTo cleared, the host is resolved by ordinary DNS. The ".invalid" top-level
    // domain never resolves, which gives the offline case, and the refused case maps the real
    // maker host to a closed loopback port. The message must start with the fixed sentence naming
    // the host and the cause's sentence, must point to the internet connection, and must not send
    // the user to the settings.
    void failureNamesTheMakersHostAndTheConnection()
    {
        QFETCH(QString, host);
        QFETCH(bool, refused);
        QFETCH(ErrorCauses::Cause, cause);
        HttpClient::Options options = clientOptions();
        options.connectTo.clear();
        if (refused)
            options.connectTo = QStringList{makerHost + QStringLiteral(":443:127.0.0.1:1")};
        ScriptedDialogs dialogs;
        dialogs.expectMessage();
        ShipmentRegistration registration(dialogs, {host, bucketHost}, options);
        QVERIFY(!registration.MailRegister(QStringLiteral("abc")));
        QVERIFY(dialogs.allAnswered());

        const QString message = registration.lastErrorText();
        QCOMPARE(dialogs.shown.first().text, message);
        const QString expected = QStringLiteral("Nie udało się zarejestrować przesyłki na serwerze producenta programu "
                                                "%1. %2 Szczegóły: ")
                                     .arg(host, ErrorCauses::sentence(cause, ErrorCauses::Peer::Maker));
        QVERIFY2(message.startsWith(expected), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("połączenie z internetem")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("w ustawieniach")), qPrintable(message));
    }

    // A service that answers without end, or too slowly, is a failed registration with its
    // reason shown, and the program's memory stays where it was.
    void boundedAnswers_data()
    {
        QTest::addColumn<HttpsFixture::Reply>("answer");
        QTest::addColumn<int>("deadlineSeconds"); // 0: the program's own
        QTest::addColumn<QString>("error");

        // The over-cap text must name the byte limit, and the "one byte over" row sets its flood
        // at exactly HttpClient::maxMemoryReplyBytes + 1 to hit the boundary.
        const QString overCap = QStringLiteral("większa niż 1048576 bajtów");
        const HttpsFixture::Reply accepted{200, "OK"};
        QTest::newRow("4 GiB announced") << BoundedReplies::flood(accepted, true) << 0 << overCap;
        const HttpsFixture::Reply endless = BoundedReplies::flood(accepted, false);
        QTest::newRow("endless, no length announced") << endless << 0 << overCap;
        HttpsFixture::Reply justOver = endless;
        justOver.floodBytes = HttpClient::maxMemoryReplyBytes + 1;
        QTest::newRow("one byte over the cap") << justOver << 0 << overCap;
        // "OK" would be accepted, had it arrived before the deadline.
        QTest::newRow("OK trickling past the deadline")
            << BoundedReplies::trickle(accepted, 5000) << 2 << QStringLiteral("w ciągu 2 s");
    }

    // The stall timeout is raised to 30 seconds, so only the size cap or the deadline can end
    // these transfers, and the 30000 ms check shows the end came well before that. A peak-memory
    // growth under 32 MiB shows the flood was not held in memory whole.
    void boundedAnswers()
    {
        QFETCH(HttpsFixture::Reply, answer);
        QFETCH(int, deadlineSeconds);
        QFETCH(QString, error);

        m_server.setReply("POST", QStringLiteral("/api/register"), answer);
        HttpClient::Options options = clientOptions();
        options.stallTimeoutSeconds = 30; // the trickle never stalls
        options.deadlineSeconds = deadlineSeconds;
        ScriptedDialogs dialogs;
        dialogs.expectMessage();
        ShipmentRegistration registration(dialogs, settings(), options);

        const qint64 peakBefore = ProcessMemory::peakBytes();
        QVERIFY(peakBefore > 0);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!registration.MailRegister(QStringLiteral("abc")));
        QVERIFY(timer.elapsed() < 30000);
        QVERIFY(dialogs.allAnswered());
        QVERIFY2(registration.lastErrorText().contains(error), qPrintable(registration.lastErrorText()));
        QCOMPARE(dialogs.shown.first().text, registration.lastErrorText());
        QVERIFY(ProcessMemory::peakGrewLessThan(peakBefore, 32 * 1024 * 1024));
    }
};

VELMORA_TEST_MAIN(TestShipmentRegistration)
#include "tst_shipmentregistration.moc"
