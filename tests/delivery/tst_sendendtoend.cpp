// The whole send against real peers: the SMTP server, the maker's registration service, the
// SMS gateway and the S3 bucket, with the embedded database and a package built for real.
// tst_sendoperation checks the order with scripted collaborators; this one checks what the
// peers and the database get.
#include "delivery/ArchivePackages.h"
#include "delivery/DeliveryServices.h"
#include "delivery/QrPresenter.h"
#include "delivery/SendOperation.h"
#include "delivery/SessionSendPackage.h"
#include "model/FileList.h"
#include "model/PackageState.h"
#include "model/Settings.h"
#include "package/ArchiveName.h"
#include "package/PackageBuilder.h"
#include "package/PackageSession.h"
#include "package/Password.h"
#include "platform/EventLog.h"
#include "platform/FileOpener.h"
#include "platform/MailClient.h"
#include "platform/Paths.h"
#include "platform/TextTrim.h"
#include "store/ArchiveQuery.h"
#include "store/FilesTable.h"
#include "store/TDataModule1.h"
#include "support/BoundedReplies.h"
#include "support/Files.h"
#include "support/HttpsFixture.h"
#include "support/Isql.h"
#include "support/MakerSide.h"
#include "support/RecordingDesktop.h"
#include "support/RecordingStatusReport.h"
#include "support/RecordingXdgEmail.h"
#include "support/ScriptedDialogs.h"
#include "support/SevenZip.h"
#include "support/SmtpFixture.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

// The three host names the HTTPS fixture is started with (m_https below). peers() points the
// program's clients at the fixture through clientOptions and connectTo.
const QString makerHost = QStringLiteral("www.velmora.example");
const QString gatewayHost = QStringLiteral("api.smsapi.example");
const QString endpoint = QStringLiteral("s3.eu-central-1.amazonaws.com");
// The bucket's virtual host, carried both by the registration peers and by the cloud settings.
// Uploaded objects are found under "/" plus the shipment's GUID.
const QString bucketHost = QStringLiteral("velmora-test.s3.eu-central-1.amazonaws.com");
// The fixture's bucket is opened with this key pair in init(). The "upload" row gives the bucket a
// different secret, so the program's signed PUT is refused.
const QString accessKeyId = QStringLiteral("AKIAVELMORATEST00001");
const QString secretKey = QStringLiteral("Tst0secret0Key0For0The0Velmora0Bucket0K9");

// The expected sender for mail methods other than MakerSmtp, both in the registration record and
// in MAIL FROM. vendorFrom is expected for MakerSmtp.
const QString userFrom = QStringLiteral("nadawca@firma.example");
const QString vendorFrom = QStringLiteral("wysylka@velmora.example");
const QString anna = QStringLiteral("anna@odbiorca.example");
const QString piotr = QStringLiteral("piotr@odbiorca.example");
// The password-recipient address. Rows that name it expect a password e-mail to it and an SMSES
// row with a null method.
const QString hasla = QStringLiteral("hasla@odbiorca.example");
// These numbers are already in canonical form, so the gateway's "to" field and the SMSES rows hold
// them unchanged.
const QString first = QStringLiteral("+48600100200");
const QString second = QStringLiteral("+48700300400");

// Status lines the send reports, compared in order with RecordingStatusReport's lines. smsOk,
// smsFailed and mailError are prefixes, followed by a number or an error text.
const QString registered = QStringLiteral("Przesyłka zarejestrowana");
const QString uploaded = QStringLiteral("Plik zapisany na serwerze");
const QString sentOk = QStringLiteral("Plik wysłany pomyśnie");
const QString passwordMailed = QStringLiteral("Hasło pomyśnie wysłane wiadomością email");
const QString passwordSent = QStringLiteral("Hasło wysłane");
const QString mailError = QStringLiteral("Wystąpił błąd przy wysyłaniu wiadomości:");
const QString smsOk = QStringLiteral("Pomyślnie wysłano wiadomość na numer ");
const QString smsFailed = QStringLiteral("Wystąpił BŁĄD przy wysyłaniu wiadomości na numer ");
// When the registration service refuses, this same text is shown as a message (with "!") and also
// reported.
const QString refusedLine = QStringLiteral("Nie udało się zarejestrować przesyłki! Operacja przerwana.");
const QString uploadFailed = QStringLiteral("Wysyłanie pliku na serwer nie powiodło się!");

// The password is the last word of every password text.
const QString smsTemplate = QStringLiteral("Plik {plik}, hasło: {hasło}");
// Captures the run of non-blank characters after the marker, which is where smsTemplate ends.
// passwordOf returns an empty string when nothing matches.
const QRegularExpression passwordIn(QStringLiteral("hasło: (\\S+)"));

// The page's cloud option, which the send ticks when the user agrees to send a link.
class RecordingCloudOption : public CloudOption
{
public:
    // Records the last value set. roads() expects it ticked only in the over-limit row.
    void setCloudOption(bool checked) override { ticked = checked; }
    bool ticked = false;
};

// The user in the QR window leaves the text as shown.
class ScriptedQr : public QrPresenter
{
public:
    // Returning the message unchanged plays a user who accepts it. The recorded numbers and text
    // show which numbers went to the QR window and which password it displayed.
    QString showQrCodes(const QStringList& numbers, const QString& message) override
    {
        shownNumbers.append(numbers);
        shownMessages.append(message);
        return message;
    }
    QList<QStringList> shownNumbers;
    QStringList shownMessages;
};

class NoOpener : public FileOpener
{
public:
    // Counts calls. The resend tests expect none, so restoring a package does not open it.
    void open(const QString&) override { ++calls; }
    int calls = 0;
};

class PaintCounter : public QRasterWindow
{
public:
    int paints = 0;

protected:
    // Counts paints instead of drawing, so realMailClient can tell that the event loop kept
    // running during the send.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Methods 3 and 4 never hand a message to the desktop's mail client.
class NoMailClient : public MailClient
{
public:
    // Fails with an error text, so an unexpected hand-off would show up. roads() checks that the
    // call count stays at zero.
    bool compose(const QString&, const QString&, const QStringList&, const QString&, QString* errorText) override
    {
        ++calls;
        *errorText = QStringLiteral("not expected");
        return false;
    }
    int calls = 0;
};

// Unwraps the registration POST body with MakerSide's helpers and parses the JSON inside. A body
// that is not JSON gives an empty object, so the later value checks fail instead of crashing.
QJsonObject registrationRecord(const HttpsFixture::Request& post)
{
    const QString json = MakerSide::openEnvelope(MakerSide::envelopeOf(post.body));
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Decodes one field of a form-encoded body. Pairs split on '&', and key and value split at the
// first '='. '+' becomes a blank before percent decoding, so an encoded %2B still decodes to '+'.
// The first pair with the name wins, and an empty string comes back when none matches.
QString formField(const QByteArray& body, const QString& name)
{
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QByteArray key = pair.left(equals), value = pair.mid(equals + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(key)) == name)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

QString passwordOf(const QString& text)
{
    return passwordIn.match(text).captured(1);
}

// The package opens with 7z under that password, every entry intact.
bool opensWith(const QString& archive, const QString& password)
{
    // 7z's "t" command reads every entry with the given password. Its output is logged only when
    // it fails, to explain the failed check.
    const SevenZip test = SevenZip::run({QStringLiteral("t"), QStringLiteral("-p") + password, archive});
    if (test.exitCode != 0)
        qWarning().noquote() << test.output;
    return test.exitCode == 0;
}

// Expected lines: a line ending in "*" matches any line starting with what comes before.
bool linesMatch(const QStringList& actual, const QStringList& expected)
{
    // Example: the expected line "error: *" accepts "error: timed out". Lists of different lengths
    // fail before any line is compared.
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        const QString& e = expected.at(i);
        if (e.endsWith(QLatin1Char('*')) ? !actual.at(i).startsWith(e.chopped(1)) : actual.at(i) != e)
            return false;
    }
    return true;
}

// The SMTP server's accounts: the vendor's beside the user's.
SmtpFixture::Config vendorAccount()
{
    // init() applies this before every test row, so a refusal set by one mail-fault row does not
    // leak into the next.
    SmtpFixture::Config config;
    config.users.insert(QStringLiteral("vendor"), QStringLiteral("vendor-pass"));
    return config;
}

// The package of one road: what the sending page holds.
struct Page
{
    // The send reads and renews this state. The tests check draft.location, g_current_password,
    // g_file_id, g_file_name and g_file_is_ready afterwards.
    PackageState state;
    FileList files;
    // The folder the page's files are written under, unique per page.
    QString folder;
};

// One send wired as the sending window wires it: the page's package session, built on
// demand from the page's files, and the services that reach the test's peers. Once a send
// is through the session renews the draft's name and the password.
struct Road
{
    // Members are built in declaration order, so settings, the build's dialogs and report, and
    // session all exist before services and operation take them. services is given this->settings,
    // the member rather than the same-named parameter. run() also uses the member, so tests that
    // change road.settings after construction affect the send. package calls build() through the
    // lambda when the send needs a package. operation gets the caller's mail client if one is
    // given, and otherwise noMailClient.
    Road(Page& page, const Settings& settings, TDataModule1& db, const DeliveryPeers& peers,
         MailClient* mailClient = nullptr)
        : page(page), settings(settings), session(page.state, buildDialogs, buildReport), filesTable(db),
          services(this->settings, page.state, db, dialogs, {report, qr}, peers),
          package(session, [this](bool hideNames) { return build(hideNames); }),
          operation({dialogs, report, cloud, package, services, services, mailClient ? *mailClient : noMailClient,
                     services, services})
    {
    }

    // Counts every build, whether the test or the send asks for it. resendThenSend expects the
    // count to stay at one across the second send. The package is built from the page's files into
    // the draft's location, using the build's own dialogs and report.
    bool build(bool hideNames)
    {
        ++builds;
        return PackageBuilder(settings, session, filesTable, buildDialogs, buildReport)
            .buildPackage(PackageSource{page.files, page.state.draft.location, 1920}, hideNames);
    }

    // Runs the whole send with the Road's current settings. roads() compares the result with its
    // `renewed` column.
    bool send(const SendInput& input, const QString& subjectTemplate)
    {
        return operation.run(input, settings, subjectTemplate);
    }

    Page& page;
    Settings settings;
    ScriptedDialogs buildDialogs;
    RecordingStatusReport buildReport;
    PackageSession session;
    FilesTable filesTable;
    ScriptedDialogs dialogs;      // the send's
    RecordingStatusReport report; // everything the send tells the sending page, in order
    RecordingCloudOption cloud;
    ScriptedQr qr;
    // Used as the mail client when none is passed in, as for methods 3 and 4.
    NoMailClient noMailClient;
    DeliveryServices services;
    SessionSendPackage package;
    SendOperation operation;
    // Incremented by build().
    int builds = 0;
};

} // namespace

class TestSendEndToEnd : public QObject
{
    Q_OBJECT

    MemoryEventLog m_log;
    // Created in initTestCase() after the log it writes to, and kept across all test functions, so
    // FILES rows accumulate. The tests therefore compare counts before and after a send instead of
    // absolute values.
    std::unique_ptr<TDataModule1> m_db;
    SmtpFixture m_smtp;
    // Serves the maker's service, the gateway and the S3 endpoint from one local server.
    HttpsFixture m_https{{makerHost, gatewayHost, endpoint}};
    QTemporaryDir m_dir;
    // Numbers the pages so each preparePage() call gets a folder of its own.
    int m_pages = 0;

    // Settings for one send. The data rows pass the mail and SMS methods as numbers, and the
    // attachment limit in bytes. The user's and the vendor's SMTP settings both point at the one
    // fixture server, and the vendor's credentials match vendorAccount().
    Settings settings(qint16 mailMethod, qint16 smsMethod, qint32 limit) const
    {
        Settings s;
        s.mail.g_mail_method = MailMethod(mailMethod);
        s.sms.g_sms_method = SmsMethod(smsMethod);
        s.mail.g_mail_template = QStringLiteral("Dzień dobry,\nplik {plik}:\n{zawartość pliku}{opis pliku}{link do "
                                                "pliku}{link potwierdzający}Hasło: {numer_telefonu}\n");
        s.sms.g_sms_template = smsTemplate;
        s.mail.g_pass_outside_template = QStringLiteral("Hasło przekażę telefonicznie.");
        s.mail.g_mail_max_attachment_size = limit;
        s.mail.g_mail_smtp_server = m_smtp.host();
        s.mail.g_mail_smtp_port = QString::number(m_smtp.port());
        s.mail.g_mail_smtp_user = QStringLiteral("user");
        s.mail.g_mail_smtp_password = QStringLiteral("secret");
        s.mail.g_mail_start_tls = true;
        s.mail.g_mail_from = userFrom;
        s.mail.g_mail_from_friendly_name = QStringLiteral("Jan Kowalski");
        s.mail.g_mail_vendor_smtp_server = m_smtp.host();
        s.mail.g_mail_vendor_smtp_port = QString::number(m_smtp.port());
        s.mail.g_mail_vendor_smtp_user = QStringLiteral("vendor");
        s.mail.g_mail_vendor_smtp_password = QStringLiteral("vendor-pass");
        s.mail.g_mail_vendor_from = vendorFrom;
        s.mail.g_mail_vendor_from_friendly_name = QStringLiteral("Velmora");
        s.sms.g_sms_api_domain = gatewayHost;
        // The gateway path carries the number and the text as placeholders. The fixture answers
        // POST /sms.do, and formField() reads "to" and "message" from the request body.
        s.sms.g_sms_api_path = QStringLiteral("/sms.do?to={numer_telefonu}&message={tresc}");
        s.sms.g_sms_api_from = QStringLiteral("Velmora");
        return s;
    }

    // Points every client at the fixtures. The registration and gateway clients use the fixture's
    // client options for their host. The S3 transfer trusts the fixture's CA file and connects the
    // endpoint name to the fixture. Short connect and stall timeouts keep a failing row from
    // hanging the run.
    DeliveryPeers peers() const
    {
        DeliveryPeers p;
        p.registration = {makerHost, bucketHost};
        p.registrationHttp = m_https.clientOptions({makerHost});
        p.registrationHttp.connectTimeoutSeconds = 5;
        p.registrationHttp.stallTimeoutSeconds = 5;
        p.cloud.endpoint = endpoint;
        p.cloud.bucketHost = bucketHost;
        p.cloud.accessKeyId = accessKeyId;
        p.cloud.secretAccessKey = secretKey;
        p.cloudTransfer.caFile = m_https.caFile();
        p.cloudTransfer.connectTo = QStringList{m_https.connectTo(endpoint)};
        p.cloudTransfer.connectTimeoutSeconds = 5;
        p.cloudTransfer.stallTimeoutSeconds = 5;
        p.gateway = m_https.clientOptions({gatewayHost});
        p.gateway.connectTimeoutSeconds = 5;
        p.gateway.stallTimeoutSeconds = 5;
        p.mail.smtp = m_smtp.clientOptions();
        p.mail.smtp.connectTimeoutSeconds = 5;
        p.mail.smtp.stallTimeoutSeconds = 10;
        // Nothing in this file writes to this folder, so a send asked to sign finds no
        // certificate; the "signing" row relies on that.
        p.mail.certificateFolder = m_dir.filePath(QStringLiteral("certyfikaty"));
        p.mail.tempFolder = m_dir.path();
        return p;
    }

    // A page with two files to pack, in a folder of its own: `name` and a number. False, with
    // the running test failed, when the page cannot be set up.
    [[nodiscard]] bool preparePage(Page& page, const QString& name)
    {
        // The counter keeps folders apart even when two tests pass the same name, so their drafts
        // and packages do not collide.
        page.folder = m_dir.filePath(QStringLiteral("%1 %2").arg(name).arg(++m_pages));
        const QString report = page.folder + QStringLiteral("/źródła/raport końcowy.pdf");
        const QString notes = page.folder + QStringLiteral("/źródła/notatki.txt");
        // The sizes given to fileRow match the bytes written: 3000, and 19 for the text line
        // including its newline.
        if (!writeFile(report, QByteArray(3000, 'r')) || !writeFile(notes, QByteArray("notatki do raportu\n"))) {
            QTest::qFail("the page's files could not be written", __FILE__, __LINE__);
            return false;
        }
        page.files.rows << FileListRow::fileRow(QStringLiteral("raport końcowy.pdf"), QStringLiteral("Dokument"), 3000,
                                                report, -1);
        page.files.rows << FileListRow::fileRow(QStringLiteral("notatki.txt"), QStringLiteral("Tekst"), 19, notes, -1);
        QString error;
        // The draft location is the name the package will be built under. An empty result means
        // generate_file_name failed, with the reason in `error`.
        page.state.draft.location = generate_file_name(page.folder, &error);
        if (page.state.draft.location.isEmpty()) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return false;
        }
        // The starting password. A renewed send replaces it with a new one of the default length,
        // which roads() checks.
        page.state.g_current_password = pass_generate(PasswordOptions());
        return true;
    }

    // The package's last row in the archive page's list; an empty row when it is not listed.
    ArchiveQuery::Row archiveRow(qint32 fileId) const
    {
        ArchiveQuery::Row row;
        // Later rows overwrite earlier ones, so the last listed row for the id wins. When none
        // matches, a default row comes back, and the tests detect that by comparing its FILE_ID
        // with the id.
        for (const ArchiveQuery::Row& listed : ArchiveQuery(*m_db).rows(QString()))
            if (listed.FILE_ID == fileId)
                row = listed;
        return row;
    }

    // The rows of a package as another client reads them; the program's connections close first.
    QStringList emailsRows(qint32 fileId)
    {
        // A null or empty ERROR reads as "ok" and anything else as "error", so rows compare
        // without the error text itself.
        m_db->disconnectAll();
        return Isql::query(
            Paths::databasePath(),
            QStringLiteral("SELECT MAIL_ADDRESS || '|' || MAIL_METHOD || '|' || "
                           "TRIM(IIF(COALESCE(CHAR_LENGTH(ERROR), 0) = 0, 'ok', 'error')) || '|' || SUBJECT "
                           "FROM EMAILS WHERE FILE_ID = %1 ORDER BY ID;")
                .arg(fileId));
    }

    // recipient|method|gateway's response|message, "-" for a null column.
    QStringList smsesRows(qint32 fileId)
    {
        m_db->disconnectAll();
        // The casts make the text columns printable. SMS_METHOD is null for password e-mail rows,
        // and API_RESPONSE or MESSAGE may be null; all of these show as "-".
        return Isql::query(Paths::databasePath(),
                           QStringLiteral("SELECT PHONE_NUMBER || '|' || COALESCE(CAST(SMS_METHOD AS VARCHAR(6)), "
                                          "'-') || '|' || "
                                          "COALESCE(CAST(API_RESPONSE AS VARCHAR(2000) CHARACTER SET UTF8), '-') || "
                                          "'|' || COALESCE(CAST(\"MESSAGE\" AS VARCHAR(2000) CHARACTER SET UTF8), '-') "
                                          "FROM SMSES WHERE FILE_ID = %1 ORDER BY ID;")
                               .arg(fileId));
    }

    int filesRows()
    {
        m_db->disconnectAll();
        const QStringList rows = Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM FILES;"));
        // -1 when the query printed nothing, which makes any count comparison fail.
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void roads_data();
    void roads();
    void resendThenSend_data();
    void resendThenSend();
    void resendGoesWhereTheFirstSendWent_data();
    void resendGoesWhereTheFirstSendWent();
    void longValuesAreStillRecorded();
    void endlessRefusalIsCut();
    void mailClientRoads_data();
    void mailClientRoads();
    void realMailClient_data();
    void realMailClient();
};

void TestSendEndToEnd::initTestCase()
{
    // The temporary folder and both servers are checked first; only then is the database created
    // at the program's database path.
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_smtp.start(), qPrintable(m_smtp.errorText()));
    QVERIFY2(m_https.start(), qPrintable(m_https.errorText()));
    m_db = std::make_unique<TDataModule1>(m_log);
    m_db->createdatabase(Paths::databasePath());
}

void TestSendEndToEnd::cleanupTestCase()
{
    // m_db is still null when initTestCase stopped before creating it.
    if (m_db)
        m_db->disconnectAll();
}

void TestSendEndToEnd::init()
{
    // Runs before every row: SMTP accounts and refusals, received messages, HTTPS replies and
    // recorded requests are all reset. The default replies follow: the registration accepts with
    // "OK", and the gateway answers "OK:17293:0.16", which is the response SMSES rows record.
    QVERIFY(m_smtp.setConfig(vendorAccount()));
    m_smtp.clearMessages();
    m_https.clearReplies();
    m_https.clearRequests();
    m_https.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{200, "OK"});
    m_https.setReply("POST", QStringLiteral("/sms.do"), HttpsFixture::Reply{200, "OK:17293:0.16"});
    // Reopens the bucket with the program's key pair, undoing the other secret set by the "upload"
    // row.
    m_https.setS3Bucket(accessKeyId, secretKey);
}

void TestSendEndToEnd::roads_data()
{
    QTest::addColumn<int>("mailMethod");
    QTest::addColumn<int>("smsMethod");
    QTest::addColumn<QString>("passTo");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<QString>("limit"); // "large", "equal" (the package's size), "over" (one byte less)
    QTest::addColumn<QString>("fault"); // "", "register", "register flood", "upload", "archive mail",
                                        // "password mail", "gateway", "signing" (asked for, no certificate)
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<QString>("archive");   // how the archive went out: "attached", "link", "" (not at all)
    QTest::addColumn<QString>("password");  // where the password went: "sms", "qr", "mail", ""
    QTest::addColumn<QStringList>("smses"); // recipient|method|, and the response where given, of each SMSES row
    QTest::addColumn<bool>("renewed");      // the send reached its end

    // Dialog lines use prefixes: "!" marks a message and "?" a question. The rows pair "?+" with
    // sends that go on and "?-" with sends that stop, so the sign is the scripted answer.
    const QString noPassword = QStringLiteral("?+Nie podano żadnego odbiorcy hasła.");

    // Method 3 with an attachment and SMS method 2 through the gateway: four status lines and one
    // SMSES row with method 2.
    QTest::newRow("method 3, attached, gateway")
        << 3 << 2 << first << false << "large"
        << "" << QStringList{} << QStringList{registered, sentOk, smsOk + first, passwordSent} << "attached"
        << "sms" << QStringList{first + "|2|"} << true;
    // SMS method 1 goes to the QR window, so there is no gateway status line, but the SMSES row
    // still records method 1.
    QTest::newRow("method 4, attached, QR")
        << 4 << 1 << first << false << "large"
        << "" << QStringList{} << QStringList{registered, sentOk, passwordSent} << "attached"
        << "qr" << QStringList{first + "|1|"} << true;
    // With the cloud, the upload comes before the registration, which then carries the file's URL.
    // The password e-mail writes an SMSES row with a null method.
    QTest::newRow("method 3, cloud link, password e-mail")
        << 3 << 2 << hasla << true << "large"
        << "" << QStringList{} << QStringList{uploaded, registered, sentOk, passwordMailed} << "link"
        << "mail" << QStringList{hasla + "|-|"} << true;
    // Mixed ';' and ',' separators. The password e-mail comes before the numbers, both in the
    // status lines and in the SMSES rows.
    QTest::newRow("method 4, cloud link, two numbers and a password e-mail")
        << 4 << 2 << first + ";" + hasla + "," + second << true << "large"
        << "" << QStringList{}
        << QStringList{uploaded, registered, sentOk, passwordMailed, smsOk + first, smsOk + second, passwordSent}
        << "link"
        << "sms" << QStringList{hasla + "|-|", first + "|2|", second + "|2|"} << true;
    // With nothing to send the password to, the user is asked and agrees; the archive goes out and
    // the send still renews.
    QTest::newRow("no password recipient")
        << 3 << 2 << "" << false << "large"
        << "" << QStringList{noPassword} << QStringList{registered, sentOk} << "attached"
        << "" << QStringList{} << true;
    QTest::newRow("no password recipient, declined")
        << 3 << 2 << "" << false << "large"
        << "" << QStringList{QStringLiteral("?-Nie podano żadnego odbiorcy hasła.")} << QStringList{} << ""
        << "" << QStringList{} << false;
    // A package exactly at the limit is attached. In the next row, one byte over, the user agrees
    // to a link instead, which brings in the upload.
    QTest::newRow("attachment as large as the limit")
        << 3 << 2 << first << false << "equal"
        << "" << QStringList{} << QStringList{registered, sentOk, smsOk + first, passwordSent} << "attached"
        << "sms" << QStringList{first + "|2|"} << true;
    QTest::newRow("attachment one byte over the limit: sent as a link")
        << 3 << 2 << first << false << "over"
        << "" << QStringList{QStringLiteral("?+Rozmiar pliku przekracza dopuszczalny rozmiar")}
        << QStringList{uploaded, registered, sentOk, smsOk + first, passwordSent} << "link"
        << "sms" << QStringList{first + "|2|"} << true;
    QTest::newRow("attachment one byte over the limit, declined")
        << 3 << 2 << first << false << "over"
        << "" << QStringList{QStringLiteral("?-Rozmiar pliku przekracza dopuszczalny rozmiar")} << QStringList{} << ""
        << "" << QStringList{} << false;
    // A "NIE" reply from the registration is taken as a refusal: no mail, no record, and the
    // package stays ready.
    QTest::newRow("registration refused")
        << 3 << 2 << first << false << "large"
        << "register" << QStringList{QLatin1Char('!') + refusedLine} << QStringList{refusedLine} << ""
        << "" << QStringList{} << false;
    // The flooding reply is cut at the size named in the first dialog message, and the send then
    // stops as on a refusal.
    QTest::newRow("registration answered without end")
        << 3 << 2 << first << false << "large"
        << "register flood"
        << QStringList{QStringLiteral("!Odpowiedź serwera jest większa niż 1048576 bajtów"),
                       QLatin1Char('!') + refusedLine}
        << QStringList{refusedLine} << ""
        << "" << QStringList{} << false;
    QTest::newRow("upload failed") << 3 << 2 << first << true << "large"
                                   << "upload" << QStringList{QLatin1Char('!') + uploadFailed}
                                   << QStringList{uploadFailed} << ""
                                   << "" << QStringList{} << false;
    // The signing check fails before any upload or registration, so no request reaches the
    // fixture. The status line is a prefix match.
    QTest::newRow("signing certificate missing: nothing uploaded or registered")
        << 4 << 2 << first << true << "large"
        << "signing" << QStringList{QStringLiteral("!Wystąpił błąd przy wysyłaniu wiadomości: Nie można podpisać")}
        << QStringList{mailError + "Nie można podpisać wiadomości, więc nie została wysłana.*"} << ""
        << "" << QStringList{} << false;
    // The SMTP server refuses the second file recipient, so no message arrives. The send still
    // reaches its end, and its EMAILS row records an error.
    QTest::newRow("archive e-mail failed")
        << 3 << 2 << hasla << false << "large"
        << "archive mail" << QStringList{QStringLiteral("!Wystąpił błąd przy wysyłaniu wiadomości: ")}
        << QStringList{registered, mailError + "*"} << ""
        << "" << QStringList{} << true;
    // The password e-mail is refused after the archive went out. One message arrives, no SMSES row
    // is written, and the EMAILS row also records an error.
    QTest::newRow("password e-mail failed")
        << 4 << 2 << hasla << false << "large"
        << "password mail" << QStringList{QStringLiteral("!Wystąpił błąd przy wysyłaniu wiadomości: ")}
        << QStringList{registered, sentOk, mailError + "*"} << "attached"
        << "" << QStringList{} << true;
    // The gateway answers ERROR for the first number and OK for the second, and the user accepts
    // the QR fallback, which shows both numbers. The SMSES rows appear twice over: four rows from
    // two gateway posts.
    QTest::newRow("gateway failed for one of two numbers, QR fallback")
        << 3 << 2 << first + "," + second << false << "large"
        << "gateway"
        << QStringList{QStringLiteral("?+Nie udało się wysłać hasła poprzez API. Czy wysłać poprzez kod QR?")}
        << QStringList{registered, sentOk, smsFailed + first + "*", smsOk + second} << "attached"
        << "qr"
        << QStringList{first + "|2|ERROR:101", second + "|2|OK:17294:0.16", first + "|2|ERROR:101",
                       second + "|2|OK:17294:0.16"}
        << true;
}

void TestSendEndToEnd::roads()
{
    QFETCH(int, mailMethod);
    QFETCH(int, smsMethod);
    QFETCH(QString, passTo);
    QFETCH(bool, cloud);
    QFETCH(QString, limit);
    QFETCH(QString, fault);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, status);
    QFETCH(QString, archive);
    QFETCH(QString, password);
    QFETCH(QStringList, smses);
    QFETCH(bool, renewed);

    Page page;
    if (!preparePage(page, QStringLiteral("droga")))
        return;

    // 10 MiB is well above the package's size, which the "large" rows rely on.
    Road road(page, settings(qint16(mailMethod), qint16(smsMethod), 10 * 1024 * 1024), *m_db, peers());

    // The limit rows need the package's size before the send: it is built first, and the
    // send takes the ready package.
    if (limit != QLatin1String("large")) {
        QVERIFY(road.build(false));
        const qint64 size = QFileInfo(page.state.draft.location).size();
        QVERIFY(size > 0);
        // "equal" sets the limit to the package's size, and "over" to one byte less, so the
        // package exceeds it by exactly one byte.
        road.settings.mail.g_mail_max_attachment_size = qint32(limit == QLatin1String("equal") ? size : size - 1);
    }

    if (fault == QLatin1String("signing"))
        road.settings.mail.g_mail_sign = true;
    // A "NIE" reply in place of the default "OK" drives the refusal row.
    if (fault == QLatin1String("register"))
        m_https.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{200, "NIE"});
    if (fault == QLatin1String("register flood")) {
        m_https.setReply("POST", QStringLiteral("/api/register"), BoundedReplies::flood({200, "OK"}, false));
    }
    if (fault == QLatin1String("upload"))
        m_https.setS3Bucket(accessKeyId, QStringLiteral("anybasv2tvfnfb6yoal5qbj2ivuakjx8tup7284"));
    // Replies are handed out in order: the first gateway post gets ERROR and the second gets OK.
    if (fault == QLatin1String("gateway"))
        m_https.setReplies("POST", QStringLiteral("/sms.do"),
                           {HttpsFixture::Reply{200, "ERROR:101"}, HttpsFixture::Reply{200, "OK:17294:0.16"}});
    if (fault == QLatin1String("archive mail") || fault == QLatin1String("password mail")) {
        SmtpFixture::Config config = vendorAccount();
        // The archive-mail row refuses the second file recipient, and the password-mail row
        // refuses the password address.
        config.refuse = {fault == QLatin1String("archive mail") ? piotr : hasla};
        QVERIFY(m_smtp.setConfig(config));
    }

    road.dialogs.expectLines(dialogs);

    SendInput input;
    // Two file recipients joined with ", ". EMAILS records them joined by ',' alone, as the row
    // built further down expects.
    input.fileTo = anna + QStringLiteral(", ") + piotr;
    input.passTo = passTo;
    input.cloud = cloud;
    input.extraText = QStringLiteral("Opis przesyłki\ndrugi wiersz");
    // {plik} becomes the archive's short name, as `subject` below shows.
    const QString subjectTemplate = QStringLiteral("Przesyłka {plik}");

    // Captured before the send, because a renewed send replaces the page's password and draft.
    const QString sentPassword = page.state.g_current_password;
    // Taken after the pre-build of the limit rows, so only a build by the send itself adds a FILES
    // row (the +1 for "large" below).
    const int filesBefore = filesRows();
    const bool reached = road.send(input, subjectTemplate);

    QVERIFY(road.dialogs.allAnswered());
    QCOMPARE(road.noMailClient.calls, 0);
    // On failure the message lists every reported line.
    QVERIFY2(linesMatch(road.report.lines, status), qPrintable(road.report.lines.join(QLatin1Char('\n'))));
    QCOMPARE(reached, renewed);

    // The package, built by the send or before it: one FILES row, and the archive on disk.
    const qint32 fileId = page.state.g_file_id;
    const QString sentArchive = page.state.g_file_name;
    QVERIFY(fileId > 0);
    QVERIFY(QFile::exists(sentArchive));
    // Only the "large" rows let the send build the package; the limit rows built it before
    // filesBefore was taken.
    QCOMPARE(filesRows(), filesBefore + (limit == QLatin1String("large") ? 1 : 0));
    const QString shortName = QFileInfo(sentArchive).fileName();
    const QString subject = QStringLiteral("Przesyłka ") + shortName;

    // The maker's service got the shipment before any e-mail, with its subject and recipients.
    QList<HttpsFixture::Request> registrations;
    QList<HttpsFixture::Request> gatewayPosts;
    QList<HttpsFixture::Request> puts;
    for (const HttpsFixture::Request& request : m_https.requests()) {
        if (request.path() == "/api/register")
            registrations << request;
        else if (request.path() == "/sms.do")
            gatewayPosts << request;
        else if (request.method == "PUT")
            puts << request;
    }
    // The registration is tried once whenever the status shows it succeeded or a register fault
    // row made it fail. Every other row stops before it.
    const bool reachedRegistration = status.contains(registered) || fault.startsWith(QLatin1String("register"));
    QCOMPARE(registrations.size(), reachedRegistration ? 1 : 0);
    QString guid;
    QString registeredBody;
    if (reachedRegistration) {
        const QJsonObject record = registrationRecord(registrations.first());
        QCOMPARE(record.value("message_subject").toString(), subject);
        // The service receives the recipients joined by CR LF.
        QCOMPARE(record.value("message_to").toString(), anna + QStringLiteral("\r\n") + piotr);
        QCOMPARE(record.value("message_from").toString(),
                 MailMethod(mailMethod) == MailMethod::MakerSmtp ? vendorFrom : userFrom);
        QCOMPARE(record.value("message_file").toString(), shortName);
        guid = record.value("message_guid").toString();
        // Only a link send tells the service the file's URL.
        QCOMPARE(record.contains("message_file_url"), archive == QLatin1String("link"));
        registeredBody = record.value("message_body").toString();
    }

    // The cloud holds the very package under the shipment's GUID.
    const bool uploadTried = status.contains(uploaded) || fault == QLatin1String("upload");
    // The upload was tried if it succeeded or if the "upload" row made it fail; either way there
    // is exactly one PUT.
    QCOMPARE(puts.size(), uploadTried ? 1 : 0);
    if (status.contains(uploaded)) {
        // The object key is the registration's GUID, so the upload and the registration name the
        // same shipment.
        QCOMPARE(puts.first().path(), QByteArray("/") + guid.toLatin1());
        QCOMPARE(readFile(m_https.objectFile(guid)), readFile(sentArchive));
        // Only in the over-limit row does the send tick the cloud option after the user agrees;
        // rows that ask for the cloud from the start leave it unticked.
        QCOMPARE(road.cloud.ticked, limit == QLatin1String("over"));
    }

    // The messages that arrived, the archive's first.
    const QList<SmtpFixture::Message> messages = m_smtp.messages();
    QString mailedPassword;
    int next = 0;
    // Messages are taken in order: the archive's first if one went out, then the password's.
    // `next` counts the checked ones, so the final size check catches any extra message.
    if (!archive.isEmpty()) {
        QVERIFY(messages.size() > next);
        const SmtpFixture::Message& message = messages.at(next++);
        QCOMPARE(message.rcptTo, (QStringList{anna, piotr}));
        // Login and sender follow the method: the vendor account for MakerSmtp, the user's account
        // otherwise.
        QCOMPARE(message.login,
                 MailMethod(mailMethod) == MailMethod::MakerSmtp ? QStringLiteral("vendor") : QStringLiteral("user"));
        QCOMPARE(message.mailFrom, MailMethod(mailMethod) == MailMethod::MakerSmtp ? vendorFrom : userFrom);
        SmtpFixture::Parsed parsed;
        QVERIFY(SmtpFixture::parse(message.file, parsed));
        QCOMPARE(parsed.header(QStringLiteral("Subject")), subject);
        QString text;
        const SmtpFixture::Parsed::Part* attachment = nullptr;
        // A part with a file name is the attachment. All text parts are joined with CR removed, so
        // the checks work on LF-only lines.
        for (const SmtpFixture::Parsed::Part& part : parsed.parts) {
            if (!part.fileName.isEmpty())
                attachment = &part;
            else if (part.contentType.startsWith(QLatin1String("text/")))
                text += QString::fromUtf8(part.content).remove(QLatin1Char('\r'));
        }
        QVERIFY2(text.contains(QStringLiteral("Potwierdzenie nadawcy wiadomości https://") + makerHost +
                               QStringLiteral("/check/") + guid),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Opis przesyłki\ndrugi wiersz\n")), qPrintable(text));
        // CR is also stripped from the registered body before the comparison below, so both sides
        // compare with LF-only lines.
        QVERIFY2(text.contains(QStringLiteral("raport końcowy.pdf")), qPrintable(text));
        // The maker's service holds the body that went out.
        QCOMPARE(text, QString(registeredBody).remove(QLatin1Char('\r')));
        if (archive == QLatin1String("attached")) {
            QVERIFY(attachment);
            QCOMPARE(attachment->fileName, shortName);
            QCOMPARE(attachment->content, readFile(sentArchive));
            QVERIFY(!text.contains(QStringLiteral("Link do pobrania pliku")));
        } else {
            QVERIFY(!attachment);
            QVERIFY2(text.contains(QStringLiteral("Link do pobrania pliku https://") + makerHost +
                                   QStringLiteral("/download/") + guid),
                     qPrintable(text));
        }
    }
    // Checked when the row expects the password by mail or the status says it was mailed. The
    // two-numbers row does the latter while its password column says "sms".
    if (password == QLatin1String("mail") || status.contains(passwordMailed)) {
        QVERIFY(messages.size() > next);
        const SmtpFixture::Message& message = messages.at(next++);
        QCOMPARE(message.rcptTo, QStringList{hasla});
        QCOMPARE(message.login,
                 MailMethod(mailMethod) == MailMethod::MakerSmtp ? QStringLiteral("vendor") : QStringLiteral("user"));
        SmtpFixture::Parsed parsed;
        QVERIFY(SmtpFixture::parse(message.file, parsed));
        QCOMPARE(parsed.header(QStringLiteral("Subject")), SendOperation::passwordMailSubject());
        QVERIFY(!parsed.parts.isEmpty());
        mailedPassword = passwordOf(QString::fromUtf8(parsed.parts.first().content));
        // The mailed password must be the one the package was built with.
        QCOMPARE(mailedPassword, sentPassword);
    }
    QCOMPARE(messages.size(), next);

    // The password by the gateway or the QR window.
    QString deliveredPassword = mailedPassword;
    // The expected number of gateway posts is the count of SMSES rows with method 2, minus two in
    // the gateway row, whose QR fallback adds two rows without a post. Example: that row lists
    // four method-2 rows and expects two posts.
    const int gatewayCalls = int(std::count_if(smses.cbegin(), smses.cend(),
                                               [&](const QString& row) {
                                                   return row.section(QLatin1Char('|'), 1, 1) == QLatin1String("2");
                                               })) -
                             (fault == QLatin1String("gateway") ? 2 : 0);
    QCOMPARE(gatewayPosts.size(), gatewayCalls);
    // Every gateway text must carry the archive's short name and the same password.
    for (const HttpsFixture::Request& post : gatewayPosts) {
        const QString text = formField(post.body, QStringLiteral("message"));
        QCOMPARE(passwordOf(text), sentPassword);
        QVERIFY2(text.contains(shortName), qPrintable(text));
        if (password == QLatin1String("sms"))
            deliveredPassword = passwordOf(text);
    }
    if (password == QLatin1String("qr")) {
        QCOMPARE(road.qr.shownNumbers.size(), 1);
        // In the gateway row the QR window gets both numbers, not only the one that failed.
        QCOMPARE(road.qr.shownNumbers.first(),
                 fault == QLatin1String("gateway") ? (QStringList{first, second}) : QStringList{first});
        deliveredPassword = passwordOf(road.qr.shownMessages.first());
    } else {
        QVERIFY(road.qr.shownNumbers.isEmpty());
    }

    // What went out opens with the password that went out.
    if (!password.isEmpty()) {
        // The delivered password must open the local package and, for a link, the stored object
        // too; rows with no password route skip these checks.
        QCOMPARE(deliveredPassword, sentPassword);
        QVERIFY(opensWith(sentArchive, deliveredPassword));
        if (archive == QLatin1String("link"))
            QVERIFY(opensWith(m_https.objectFile(guid), deliveredPassword));
    }

    // The records.
    if (renewed) {
        // Recipients are joined by ',' without a blank, and any row whose fault ends in "mail"
        // expects the error mark.
        const QString row =
            anna + QLatin1Char(',') + piotr + QLatin1Char('|') + QString::number(mailMethod) +
            (fault.endsWith(QLatin1String("mail")) ? QStringLiteral("|error|") : QStringLiteral("|ok|")) + subject;
        QCOMPARE(emailsRows(fileId), QStringList{row});
    } else {
        QCOMPARE(emailsRows(fileId), QStringList{});
    }
    {
        const QStringList& expected = smses;
        QStringList actual;
        for (const QString& row : smsesRows(fileId)) {
            // recipient|method|, the response where the row expects one, and the message
            // checked for the password where one was written.
            const QStringList parts = row.split(QLatin1Char('|'));
            QVERIFY2(parts.size() >= 4, qPrintable(row));
            // Whether to keep the response depends on the expected row at the same index. `value`
            // returns an empty string past the end, so extra actual rows are kept without a
            // response and make the lists differ.
            const bool withResponse = !expected.value(actual.size()).section(QLatin1Char('|'), 2).isEmpty();
            actual << parts.at(0) + QLatin1Char('|') + parts.at(1) + QLatin1Char('|') +
                          (withResponse ? parts.at(2) : QString());
            // "-" means MESSAGE was null. Any message that was written must contain the password.
            if (row.section(QLatin1Char('|'), 3) != QLatin1String("-"))
                QVERIFY2(row.contains(sentPassword), qPrintable(row));
        }
        QCOMPARE(actual, expected);
    }

    // The package: still ready where the send stopped before the e-mail; otherwise handed
    // over, with a new name and a new password for the next shipment.
    QCOMPARE(page.state.g_file_is_ready, !renewed);
    // A stopped send leaves the package ready with its name and password. A finished send clears
    // readiness, moves the draft to a name not yet on disk and generates a new password of the
    // default length.
    if (renewed) {
        QVERIFY(page.state.draft.location != sentArchive);
        QVERIFY(!QFile::exists(page.state.draft.location));
        QVERIFY(page.state.g_current_password != sentPassword);
        QCOMPARE(page.state.g_current_password.size(), PasswordOptions().length);
    } else {
        QCOMPARE(page.state.g_current_password, sentPassword);
        QCOMPARE(page.state.draft.location, sentArchive);
    }
}

// A package sent once, taken back from the archive and sent again: the stored package goes
// out as it was, under the same FILES row, and the new rows point at it.
void TestSendEndToEnd::resendThenSend_data()
{
    QTest::addColumn<bool>("hideNames");
    QTest::newRow("names shown") << false;
    QTest::newRow("names hidden") << true;
}

void TestSendEndToEnd::resendThenSend()
{
    QFETCH(bool, hideNames);
    Page page;
    if (!preparePage(page, hideNames ? QStringLiteral("ponownie ukryte") : QStringLiteral("ponownie")))
        return;

    Road road(page, settings(3, 2, 10 * 1024 * 1024), *m_db, peers());

    SendInput input;
    input.fileTo = anna;
    input.passTo = first + QStringLiteral(",") + hasla;
    input.hideNames = hideNames;
    QVERIFY(road.send(input, QStringLiteral("Przesyłka {plik}")));
    // The first send built the package once.
    QCOMPARE(road.builds, 1);
    const qint32 fileId = page.state.g_file_id;
    const QString firstArchive = page.state.g_file_name;
    const QByteArray firstBytes = readFile(firstArchive);
    QVERIFY(!firstBytes.isEmpty());
    // Taken after the first send; the resend must not add a FILES row.
    const int filesBefore = filesRows();
    QCOMPARE(emailsRows(fileId).size(), 1);
    QCOMPARE(smsesRows(fileId).size(), 2);

    // The archive page's resend: the package comes back from the database.
    QFile::remove(firstArchive); // only the stored copy is left
    ArchiveQuery::Row row = archiveRow(fileId);
    QCOMPARE(row.FILE_ID, fileId);
    NoOpener opener;
    ScriptedDialogs archiveDialogs;
    // The resend is passed the session's readiness, which is false after a renewed send.
    const std::optional<ResendResult> result =
        ArchivePackages(*m_db, archiveDialogs, opener).resend(&row, road.session.isReady());
    QVERIFY(archiveDialogs.allAnswered());
    QVERIFY(result);
    QCOMPARE(opener.calls, 0);
    // The stored package is written to a different path but keeps the same file name.
    QVERIFY(result->fileName != firstArchive);
    QCOMPARE(QFileInfo(result->fileName).fileName(), QFileInfo(firstArchive).fileName());
    // restored() hands the session the package, its id and its password, and makes it ready, so
    // the next send uses it without building.
    road.session.restored(result->fileName, result->fileId, result->password, result->fileContent);
    QVERIFY(road.session.isReady());

    // Sent again, with the recipients the archive gave back.
    m_smtp.clearMessages();
    // Messages, requests and status lines are reset so the checks see only the second send.
    m_https.clearRequests();
    road.report.lines.clear();
    input.fileTo = result->mailAddress;
    input.passTo = result->phoneNumbers;
    QVERIFY(road.send(input, QStringLiteral("Przesyłka {plik}")));
    QVERIFY(road.dialogs.allAnswered());
    QCOMPARE(road.builds, 1); // nothing was built again
    // The password e-mail comes before the number, as in the first send.
    QCOMPARE(road.report.lines, (QStringList{registered, sentOk, passwordMailed, smsOk + first, passwordSent}));

    const QList<SmtpFixture::Message> messages = m_smtp.messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).rcptTo, QStringList{anna});
    SmtpFixture::Parsed parsed;
    QVERIFY(SmtpFixture::parse(messages.at(0).file, parsed));
    QByteArray attached;
    QString text;
    for (const SmtpFixture::Parsed::Part& part : parsed.parts) {
        if (!part.fileName.isEmpty())
            attached = part.content;
        else
            text += QString::fromUtf8(part.content);
    }
    // The attachment must match the stored package byte for byte.
    QCOMPARE(attached, firstBytes);
    // The resent e-mail lists the package's files as the first one did.
    if (hideNames)
        QVERIFY2(text.contains(QStringLiteral("Nazwy plików zostały ukryte")) &&
                     !text.contains(QStringLiteral("notatki")),
                 qPrintable(text));
    else
        QVERIFY2(text.contains(QStringLiteral("raport końcowy.pdf")) && text.contains(QStringLiteral("notatki.txt")),
                 qPrintable(text));

    // The password that went out opens it.
    QCOMPARE(messages.at(1).rcptTo, QStringList{hasla});
    SmtpFixture::Parsed passwordMail;
    QVERIFY(SmtpFixture::parse(messages.at(1).file, passwordMail));
    // value(0) gives an empty part when the message has none, so a missing body shows up as an
    // empty password.
    const QString password = passwordOf(QString::fromUtf8(passwordMail.parts.value(0).content));
    QCOMPARE(password, result->password);
    // The attachment is written to a file because 7z reads from disk.
    const QString copy = m_dir.filePath(QStringLiteral("odebrany.zip"));
    QVERIFY(writeFile(copy, attached));
    QVERIFY(opensWith(copy, password));
    const QStringList entries = SevenZip::entries(copy, password).keys();
    // With hidden names the package holds one inner archive named by
    // PackageBuilder::innerArchiveName; otherwise it holds both files under their own names.
    if (hideNames)
        QCOMPARE(entries, QStringList{PackageBuilder::innerArchiveName(firstArchive)});
    else
        QCOMPARE(entries, (QStringList{QStringLiteral("notatki.txt"), QStringLiteral("raport końcowy.pdf")}));

    // No new FILES row; the new EMAILS and SMSES rows carry the same FILE_ID.
    QCOMPARE(filesRows(), filesBefore);
    // Two EMAILS rows, one per send, with the same subject because the file name is unchanged.
    QCOMPARE(emailsRows(fileId),
             (QStringList{anna + QStringLiteral("|3|ok|Przesyłka ") + QFileInfo(firstArchive).fileName(),
                          anna + QStringLiteral("|3|ok|Przesyłka ") + QFileInfo(firstArchive).fileName()}));
    QStringList recipients;
    for (const QString& sms : smsesRows(fileId))
        recipients << sms.section(QLatin1Char('|'), 0, 1);
    // Each send records the password e-mail (with a null method) before the number.
    QCOMPARE(recipients, (QStringList{hasla + QStringLiteral("|-"), first + QStringLiteral("|2"),
                                      hasla + QStringLiteral("|-"), first + QStringLiteral("|2")}));
    // The second send renewed as well, so the restored package is no longer ready.
    QVERIFY(!road.session.isReady());
}

// A resend goes to the first send's recipients and to no one else: a file recipient list
// too long for its column comes back incomplete and marked, is refused until the user has
// completed it, and then reaches every first recipient; the password recipients of a
// package whose password fell back to the QR window come back once each.
void TestSendEndToEnd::resendGoesWhereTheFirstSendWent_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("passTo");
    QTest::addColumn<bool>("fallback");     // the gateway refuses the first number; the QR window takes over
    QTest::addColumn<int>("kept");          // whole addresses the resend gives back; -1: the whole list
    QTest::addColumn<QStringList>("smses"); // the first send's SMSES rows: recipient|method|response

    // Eleven addresses of 33 characters each, numbered 01 to 11. Joined with ten commas they make
    // 373 characters, more than the 255 the column holds.
    QStringList eleven;
    for (int i = 1; i <= 11; ++i)
        eleven << QStringLiteral("odbiorca%1@firma-numer-%1.example").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(eleven.join(QLatin1Char(',')).size(), 373);

    // Seven whole addresses fit: 7 × 33 + 6 commas = 237, plus ",…" = 239. An eighth would make
    // 271.
    QTest::newRow("a list over 255 characters")
        << eleven << first << false << 7 << QStringList{first + "|2|OK:17293:0.16"};
    // The fallback row expects the first send's SMSES rows twice over, as in roads(), yet the
    // resend must still list each number once.
    QTest::newRow("a package with a QR fallback after a partial gateway failure")
        << QStringList{anna} << first + QStringLiteral(",") + second << true << -1
        << QStringList{first + "|2|ERROR:101", second + "|2|OK:1000002", first + "|2|ERROR:101",
                       second + "|2|OK:1000002"};
}

void TestSendEndToEnd::resendGoesWhereTheFirstSendWent()
{
    QFETCH(QStringList, recipients);
    QFETCH(QString, passTo);
    QFETCH(bool, fallback);
    QFETCH(int, kept);
    QFETCH(QStringList, smses);

    Page page;
    if (!preparePage(page, QStringLiteral("jak pierwsza")))
        return;
    Road road(page, settings(3, 2, 10 * 1024 * 1024), *m_db, peers());

    if (fallback) {
        m_https.setReplies("POST", QStringLiteral("/sms.do"),
                           {HttpsFixture::Reply{200, "ERROR:101"}, HttpsFixture::Reply{200, "OK:1000002"}});
        // The scripted user accepts the QR fallback.
        road.dialogs.expectQuestion(
            QStringLiteral("Nie udało się wysłać hasła poprzez API. Czy wysłać poprzez kod QR?"), true);
    }
    SendInput input;
    input.fileTo = recipients.join(QStringLiteral(", "));
    input.passTo = passTo;
    QVERIFY(road.send(input, QStringLiteral("Przesyłka {plik}")));
    QVERIFY(road.dialogs.allAnswered());
    QCOMPARE(m_smtp.messages().size(), 1);
    // The first send went to the full list.
    QCOMPARE(m_smtp.messages().first().rcptTo, recipients);
    const qint32 fileId = page.state.g_file_id;
    QStringList firstRows;
    for (const QString& row : smsesRows(fileId))
        firstRows << row.section(QLatin1Char('|'), 0, 2);
    QCOMPARE(firstRows, smses);

    // The archive page's resend.
    ArchiveQuery::Row row = archiveRow(fileId);
    QCOMPARE(row.FILE_ID, fileId);
    NoOpener opener;
    ScriptedDialogs archiveDialogs;
    // A shortened list makes the archive tell the user the list is incomplete.
    if (kept >= 0)
        archiveDialogs.expectMessage(QStringLiteral("Lista odbiorców pliku zapisana w archiwum jest niepełna"));
    const std::optional<ResendResult> result =
        ArchivePackages(*m_db, archiveDialogs, opener).resend(&row, road.session.isReady());
    QVERIFY(archiveDialogs.allAnswered());
    QVERIFY(result);
    const QString mark = QStringLiteral("\u2026");
    // The list comes back as the kept addresses joined by ',' followed by the mark, or as the
    // whole list joined by ','.
    QCOMPARE(result->mailAddress,
             kept < 0 ? recipients.join(QLatin1Char(','))
                      : QStringList(recipients.mid(0, kept)).join(QLatin1Char(',')) + QLatin1Char(',') + mark);
    // Password recipients come back exactly as first given, with no duplicates from the doubled
    // SMSES rows.
    QCOMPARE(result->phoneNumbers, passTo);
    road.session.restored(result->fileName, result->fileId, result->password, result->fileContent);

    m_smtp.clearMessages();
    // The gateway now accepts every number, so the second send needs no fallback.
    m_https.setReply("POST", QStringLiteral("/sms.do"), HttpsFixture::Reply{200, "OK:17293:0.16"});
    m_https.clearRequests();
    road.report.lines.clear();
    input.fileTo = result->mailAddress;
    input.passTo = result->phoneNumbers;
    if (kept >= 0) {
        // As restored, the list is not sent: nothing registered, nothing mailed, still ready.
        road.dialogs.expectMessage(QStringLiteral("Błąd w liście odbiorców pliku!"));
        // The mark makes the list invalid, so the send stops at the recipient check.
        QVERIFY(!road.send(input, QStringLiteral("Przesyłka {plik}")));
        QVERIFY(road.dialogs.allAnswered());
        QVERIFY(m_https.requests().isEmpty());
        QVERIFY(m_smtp.messages().isEmpty());
        QVERIFY(road.session.isReady());
        // The user puts the missing addresses in place of the mark.
        input.fileTo.replace(mark, QStringList(recipients.mid(kept)).join(QStringLiteral(", ")));
    }
    QVERIFY(road.send(input, QStringLiteral("Przesyłka {plik}")));
    QVERIFY(road.dialogs.allAnswered());

    // One registration, one mail to exactly the first recipients, one request per number.
    int registrations = 0;
    QStringList numbers;
    for (const HttpsFixture::Request& request : m_https.requests()) {
        if (request.path() == "/api/register")
            ++registrations;
        else if (request.path() == "/sms.do")
            numbers << formField(request.body, QStringLiteral("to"));
    }
    QCOMPARE(registrations, 1);
    // One gateway request per number, in the order given.
    QCOMPARE(numbers, passTo.split(QLatin1Char(',')));
    QCOMPARE(m_smtp.messages().size(), 1);
    QCOMPARE(m_smtp.messages().first().rcptTo, recipients);
    // The resend adds one SMSES row per number to the first send's rows.
    QCOMPARE(smsesRows(fileId).size(), smses.size() + numbers.size());
}

// Texts longer than their columns, or holding characters the database's code page lacks,
// are shortened and replaced: the shipment that went out is still recorded.
void TestSendEndToEnd::longValuesAreStillRecorded()
{
    Page page;
    if (!preparePage(page, QStringLiteral("długie")))
        return;

    Road road(page, settings(3, 2, 10 * 1024 * 1024), *m_db, peers());

    QStringList recipients;
    // Seven addresses of 51 characters each; joined by ',' they make 363 characters.
    for (int i = 10; i < 17; ++i)
        recipients << QStringLiteral("odbiorca.numer.%1@bardzo-dluga-domena-firmy.example").arg(i);
    const QString longPasswordAddress =
        QStringLiteral("haslo.dla.odbiorcy.o.bardzo.dlugiej.nazwie@bardzo-dluga-domena-firmy.example");
    SendInput input;
    input.fileTo = recipients.join(QLatin1Char(','));
    input.passTo = longPasswordAddress;
    // The CJK characters in the description and the subject cannot be stored as they are and are
    // replaced.
    input.extraText = QStringLiteral("Opis \u4e2d\u6587 przesyłki");
    // The 300 'x' characters push the subject over its 255-character column.
    const QString subjectTemplate = QStringLiteral("Przesyłka {plik} \u4e2d\u6587 ") + QString(300, QLatin1Char('x'));
    QVERIFY(road.send(input, subjectTemplate));
    QVERIFY(road.dialogs.allAnswered());
    // No SMS line, because the password goes only by e-mail.
    QCOMPARE(road.report.lines, (QStringList{registered, sentOk, passwordMailed}));
    QCOMPARE(m_smtp.messages().size(), 2);
    QCOMPARE(m_smtp.messages().at(0).rcptTo, recipients);

    const qint32 fileId = page.state.g_file_id;
    const QString joined = recipients.join(QLatin1Char(','));
    QVERIFY(joined.size() > 255);
    // Four whole addresses fit: 4 × 51 + 3 = 207, plus ",…" = 209. Five would make 259.
    m_db->disconnectAll();
    // The list is kept as far as whole addresses go, and marked as shortened.
    QCOMPARE(Isql::query(Paths::databasePath(),
                         QStringLiteral("SELECT MAIL_ADDRESS FROM EMAILS WHERE FILE_ID = %1;").arg(fileId)),
             QStringList{QStringList(recipients.mid(0, 4)).join(QLatin1Char(',')) + QStringLiteral(",\u2026")});
    const QStringList subjects = Isql::query(
        Paths::databasePath(), QStringLiteral("SELECT SUBJECT FROM EMAILS WHERE FILE_ID = %1;").arg(fileId));
    QCOMPARE(subjects.size(), 1);
    const QString shortName = QFileInfo(page.state.g_file_name).fileName();
    // Each CJK character is stored as '?', and the subject is cut to 255 characters.
    QVERIFY2(subjects.first().startsWith(QStringLiteral("Przesyłka ") + shortName + QStringLiteral(" ?? xxx")),
             qPrintable(subjects.first()));
    QCOMPARE(subjects.first().size(), 255);
    // The password address is cut to its first 50 characters in PHONE_NUMBER.
    QCOMPARE(Isql::query(Paths::databasePath(),
                         QStringLiteral("SELECT PHONE_NUMBER FROM SMSES WHERE FILE_ID = %1;").arg(fileId)),
             QStringList{longPasswordAddress.left(50)});
}

// A server that answers MAIL FROM with refusal lines without end: the user is told the start
// of its reply, and the EMAILS row keeps that same text.
void TestSendEndToEnd::endlessRefusalIsCut()
{
    Page page;
    if (!preparePage(page, QStringLiteral("odmowa")))
        return;
    // This send's SMTP client gets a two-second stall timeout.
    DeliveryPeers quickPeers = peers();
    quickPeers.mail.smtp.stallTimeoutSeconds = 2;
    Road road(page, settings(3, 2, 10 * 1024 * 1024), *m_db, quickPeers);
    SmtpFixture::Config config = vendorAccount();
    // -1 makes the fixture send refusal lines without end.
    config.mailRefusalLines = -1;
    QVERIFY(m_smtp.setConfig(config));
    const QString shownStart = QStringLiteral("Wystąpił błąd przy wysyłaniu wiadomości: ");
    road.dialogs.expectLines({QLatin1Char('!') + shownStart});

    SendInput input;
    input.fileTo = anna;
    input.passTo = hasla;
    // The send still reaches its end. The error goes to the dialog, the report and the EMAILS row.
    QVERIFY(road.send(input, QStringLiteral("Przesyłka {plik}")));
    QVERIFY(road.dialogs.allAnswered());

    const QString shown = road.dialogs.shown.last().text;
    QVERIFY(shown.startsWith(shownStart));
    // The error text after the common prefix.
    const QString error = shown.mid(shownStart.size());
    QVERIFY2(error.contains(QStringLiteral("Odpowiedź serwera: 550-5.7.1 Line 0 of a refusal")), qPrintable(error));
    // The text is cut near TextTrim::peerTextLimit and ends with an ellipsis.
    QVERIFY2(error.size() < TextTrim::peerTextLimit + 1000 && error.endsWith(QChar(0x2026)),
             qPrintable(error.right(200)));
    // The reported line carries the same cut text as the dialog.
    QCOMPARE(road.report.lines, (QStringList{registered, mailError + error}));
    m_db->disconnectAll();
    // Cast to a wide UTF8 varchar so isql prints the whole column.
    QCOMPARE(Isql::query(Paths::databasePath(),
                         QStringLiteral("SELECT CAST(ERROR AS VARCHAR(8000) CHARACTER SET UTF8) FROM EMAILS "
                                        "WHERE FILE_ID = %1;")
                             .arg(page.state.g_file_id)),
             QStringList{error});
}

// Methods 1 and 2 hand the messages to the desktop's mail client (a recording xdg-email
// first on PATH); the shipment is registered first either way.
void TestSendEndToEnd::mailClientRoads_data()
{
    QTest::addColumn<int>("mailMethod");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("method 2, handed over") << 2 << 0;
    QTest::newRow("method 1 takes the same road") << 1 << 0;
    // A non-zero exit code from the recording xdg-email plays a desktop with no mail client.
    QTest::newRow("no mail client") << 2 << 3;
}

void TestSendEndToEnd::mailClientRoads()
{
    QFETCH(int, mailMethod);
    QFETCH(int, exitCode);

    // Puts a recording xdg-email first on PATH; callsText() reads back its calls.
    RecordingXdgEmail xdgEmail;
    QVERIFY(xdgEmail.isValid());
    if (exitCode != 0)
        QVERIFY(xdgEmail.setExitCode(QByteArray::number(exitCode)));

    Page page;
    if (!preparePage(page, QStringLiteral("klient")))
        return;
    XdgMailClient mailClient(10000);
    Road road(page, settings(qint16(mailMethod), 1, 10 * 1024 * 1024), *m_db, peers(), &mailClient);
    // Counts password renewals.
    QSignalSpy renewals(&road.session, &PackageSession::passwordChanged);
    // On success the user is asked whether to send the password and agrees; on failure a message
    // reports that the hand-off failed.
    if (exitCode == 0)
        road.dialogs.expectQuestion(QStringLiteral("Wysłanie wiadomości zostało wywołane. Czy wysłać hasło?"), true);
    else
        road.dialogs.expectMessage(QStringLiteral("Nie można przekazać wiadomości do programu pocztowego: "));

    SendInput input;
    input.fileTo = anna;
    input.passTo = first + QStringLiteral(",") + hasla;
    const QString password = page.state.g_current_password;
    const bool reached = road.send(input, QStringLiteral("Przesyłka {plik}"));
    QVERIFY(road.dialogs.allAnswered());
    QCOMPARE(reached, exitCode == 0);
    QCOMPARE(m_smtp.messages().size(), 0);
    // Only the registration reaches the HTTPS fixture; SMS method 1 uses the QR window instead of
    // the gateway.
    QCOMPARE(m_https.requests().size(), 1); // registered before the hand-off
    QCOMPARE(m_https.requests().first().path(), QByteArray("/api/register"));

    // The archive's message with its attachment, then the password's, each one call.
    const QString calls = xdgEmail.callsText();
    const QString archive = page.state.g_file_name;
    // Each call is marked "--call". A failed first hand-off leaves just that one call.
    QCOMPARE(calls.count(QStringLiteral("--call\n")), exitCode == 0 ? 2 : 1);
    QVERIFY2(calls.contains(QStringLiteral("--attach\n") + archive + QLatin1Char('\n')), qPrintable(calls));
    QVERIFY2(calls.contains(QStringLiteral("\nmailto:") + anna + QLatin1Char('\n')), qPrintable(calls));

    const qint32 fileId = page.state.g_file_id;
    if (exitCode == 0) {
        QVERIFY2(calls.contains(QStringLiteral("\nmailto:") + hasla + QLatin1Char('\n')), qPrintable(calls));
        QVERIFY2(calls.contains(QStringLiteral("hasło: ") + password), qPrintable(calls));
        QCOMPARE(road.report.lines, (QStringList{registered, passwordSent}));
        // The number goes to the QR window once.
        QCOMPARE(road.qr.shownNumbers, QList<QStringList>{QStringList{first}});
        QCOMPARE(renewals.count(), 1);
        QVERIFY(!page.state.g_file_is_ready);
        QCOMPARE(emailsRows(fileId), QStringList{anna + QLatin1Char('|') + QString::number(mailMethod) +
                                                 QStringLiteral("|ok|Przesyłka ") + QFileInfo(archive).fileName()});
        QCOMPARE(smsesRows(fileId).size(), 1); // the number; the hand-off keeps no rows for password e-mails
    } else {
        // Registered, but nothing went out: no record, the package still ready, nothing renewed.
        QCOMPARE(road.report.lines, QStringList{registered});
        QVERIFY(road.qr.shownNumbers.isEmpty());
        QCOMPARE(renewals.count(), 0);
        QVERIFY(page.state.g_file_is_ready);
        QCOMPARE(page.state.g_current_password, password);
        QCOMPARE(emailsRows(fileId), QStringList{});
        QCOMPARE(smsesRows(fileId), QStringList{});
    }
}

// The real xdg-email on its generic road, with a recording mail client that stays alive as
// one that was not running before the hand-off does: each message arrives as one mailto:
// URL with every recipient in its address part, and the send goes on while the clients live.
void TestSendEndToEnd::realMailClient_data()
{
    QTest::addColumn<QStringList>("fileTo");
    QTest::addColumn<QString>("subjectTemplate");
    QTest::newRow("two file recipients and a password e-mail")
        << QStringList{anna, piotr} << QStringLiteral("Przesyłka {plik}");
    QTest::newRow("an address beginning with '-', an empty subject")
        << QStringList{QStringLiteral("-jan@odbiorca.example")} << QString();
}

void TestSendEndToEnd::realMailClient()
{
    QFETCH(QStringList, fileTo);
    QFETCH(QString, subjectTemplate);
    // The test needs the real xdg-email to be installed.
    QVERIFY(QFileInfo(QStringLiteral("/usr/bin/xdg-email")).isExecutable());
    RecordingDesktop desktop;
    QVERIFY(desktop.isValid());

    Page page;
    if (!preparePage(page, QStringLiteral("prawdziwy klient")))
        return;
    XdgMailClient mailClient(2500);
    Road road(page, settings(2, 1, 10 * 1024 * 1024), *m_db, peers(), &mailClient);
    road.dialogs.expectQuestion(QStringLiteral("Wysłanie wiadomości zostało wywołane. Czy wysłać hasło?"), false);

    // A window keeps painting while the clients keep xdg-email waiting.
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer ticker;
    // Asks for a repaint every 50 ms; paints arrive only while the event loop runs.
    connect(&ticker, &QTimer::timeout, &window, [&] { window.update(); });
    ticker.start(50);
    const int paintsBefore = window.paints;

    SendInput input;
    input.fileTo = fileTo.join(QStringLiteral(", "));
    input.passTo = first + QStringLiteral(",") + hasla;
    const QString password = page.state.g_current_password;
    QVERIFY(road.send(input, subjectTemplate));
    ticker.stop();
    QVERIFY(road.dialogs.allAnswered());
    // Two waits of 2.5 s each, a repaint asked for every 50 ms.
    QVERIFY2(window.paints - paintsBefore > 20, qPrintable(QString::number(window.paints - paintsBefore)));

    // Waits up to 5 s for both runs.
    QVERIFY(desktop.waitForRuns(2, 5000));
    const QList<RecordingDesktop::Run> runs = desktop.runs();
    QCOMPARE(runs.size(), 2);
    for (const RecordingDesktop::Run& run : runs) {
        // Each recorded client is still alive when checked, like a client launched fresh.
        QVERIFY(RecordingDesktop::isAlive(run.pid));
        // Each run gets a single argument, the mailto URL, so an address starting with '-' cannot
        // arrive as an option.
        QCOMPARE(run.arguments.size(), 1);
        // None of the run's targets may lie under the program's folder; the failure message lists
        // the run's descriptors.
        for (const QString& target : run.targets())
            QVERIFY2(!target.startsWith(Paths::programFolder()), qPrintable(run.descriptors.join(QLatin1Char('\n'))));
    }

    const QString archiveUrl = runs.at(0).arguments.first();
    const QString passwordUrl = runs.at(1).arguments.first();
    // CR LF from the template would arrive as %0D%0D%0A: an empty line after every line.
    for (const QString& raw : {archiveUrl, passwordUrl})
        QVERIFY2(!raw.contains(QLatin1String("%0D%0D")) && !raw.contains(QLatin1String("subject=&")) &&
                     !raw.contains(QLatin1String("body=&")) && !raw.endsWith(QLatin1Char('=')),
                 qPrintable(raw));
    // Empty subject or body items and a trailing '=' are refused too, while the archive body still
    // carries its line breaks as CR LF.
    QVERIFY2(archiveUrl.contains(QLatin1String("%0D%0A")), qPrintable(archiveUrl));

    const QUrl archive(archiveUrl);
    QCOMPARE(archive.scheme(), QStringLiteral("mailto"));
    // All file recipients sit in the address part, comma-separated.
    QCOMPARE(archive.path(QUrl::FullyDecoded).split(QLatin1Char(',')), fileTo);
    const QUrlQuery archiveQuery(archive);
    // An empty subject template leaves the subject item out altogether.
    QCOMPARE(archiveQuery.hasQueryItem(QStringLiteral("subject")), !subjectTemplate.isEmpty());
    // The attachment is named by its canonical path.
    QCOMPARE(archiveQuery.queryItemValue(QStringLiteral("attach"), QUrl::FullyDecoded),
             QFileInfo(page.state.g_file_name).canonicalFilePath());
    // Recipients are never repeated in a "to" item.
    QVERIFY(!archiveQuery.hasQueryItem(QStringLiteral("to")));

    const QUrl passwordMail(passwordUrl);
    QCOMPARE(passwordMail.path(QUrl::FullyDecoded), hasla);
    const QUrlQuery passwordQuery(passwordMail);
    // The password mail carries the password in its body and has no attachment.
    QVERIFY(passwordQuery.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).contains(password));
    QVERIFY(!passwordQuery.hasQueryItem(QStringLiteral("attach")));

    // One EMAILS row for the archive's message.
    QCOMPARE(emailsRows(page.state.g_file_id).size(), 1);
}

VELMORA_TEST_MAIN(TestSendEndToEnd)
#include "tst_sendendtoend.moc"
