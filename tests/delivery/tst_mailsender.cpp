/*
 * Tests MailSender against a local SMTP fixture that records and parses every message it receives,
 * and also tests its two static text helpers, mail_message_body and htmltoplain. The fixture is
 * started once and shared; init resets its configuration and mailbox before each test function, so
 * every test sees only its own messages. settings() fills both the user's and the maker's server
 * fields with that fixture, so the MailMethod alone chooses which login, sender and TLS rule
 * apply. sendOne sends once and requires exactly one arrival, which it parses. failures breaks one
 * thing per row and checks the returned error text, its length, its first sentence and that
 * nothing arrived.
 */
#include "delivery/MailSender.h"
#include "platform/ErrorCauses.h"
#include "platform/TextTrim.h"
#include "support/ExternalTool.h"
#include "support/Files.h"
#include "support/SmtpFixture.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Cause = ErrorCauses::Cause;

namespace {

const QString subject = QStringLiteral("Przesyłka „żółta” – zażółć gęślą jaźń");
// Expected envelope sender for the user's own server (MailMethod::OwnSmtp).
const QString userFrom = QStringLiteral("nadawca@firma.pl");
// Expected envelope sender for the maker's server (MailMethod::MakerSmtp).
const QString vendorFrom = QStringLiteral("wysylka@velmora.example");

// The fixed seed 42 makes the bytes the same for a given size on every run; bounded(256) yields
// any value 0 to 255, so attachments also hold CR, LF and NUL bytes that only an exact base64
// round trip brings back.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A socket listening on 127.0.0.1 that nobody ever accepts: the system completes the
// connection, and the server never speaks.
class SilentListener
{
public:
    // sin_port stays 0 from the zero initialisation, so bind takes any free loopback port and
    // getsockname reads it back into address. If any step fails, m_port stays 0, which every
    // caller checks before use. The kernel completes connections up to the backlog of 4 without
    // accept, so a client connects and then waits for a greeting that never comes.
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Passed in to bind, then overwritten by getsockname with the size it wrote.
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_socket, 4) == 0 && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    // Setting m_socket to -1 lets the destructor run after an explicit close without closing the
    // descriptor twice. Once closed, nothing listens on port() any more, so a connection there is
    // refused.
    void close()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }
    // 0 means the socket could not be set up.
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// The RFC 2047 encoded words of a header value decoded, the rest as it is.
QString decodedWords(const QString& value)
{
    // Matches only UTF-8 words, B or Q form, in any letter case; the charset, the encoding letter
    // and the encoded text must hold no question mark. Words in other charsets stay as text.
    static const QRegularExpression word(QStringLiteral("=\\?utf-8\\?([bq])\\?([^?]*)\\?="),
                                         QRegularExpression::CaseInsensitiveOption);
    // Collected as bytes and turned into text only at the end, so a UTF-8 character whose bytes
    // are split over two adjacent words joins up again.
    QByteArray decoded;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : word.globalMatch(value)) {
        // Text before the word, including spaces between words, is kept as it is.
        decoded += value.mid(done, match.capturedStart() - done).toUtf8();
        QByteArray text = match.captured(2).toLatin1();
        // Q form: underscore stands for a space, and =XX escapes are read by fromPercentEncoding
        // with '=' as the escape sign, so "a_b=3Dc" gives "a b=c".
        decoded += match.captured(1).toLower() == QLatin1String("b")
                       ? QByteArray::fromBase64(text)
                       : QByteArray::fromPercentEncoding(text.replace('_', ' '), '=');
        done = match.capturedEnd();
    }
    // The text after the last word, or all of value when no word matched.
    return QString::fromUtf8(decoded + value.mid(done).toUtf8());
}

} // namespace

// m_dir holds the attachments, the default certificate folder and MailSender's temporary folder
// for the whole run.
class TestMailSender : public QObject
{
    Q_OBJECT

private:
    SmtpFixture m_server;
    QTemporaryDir m_dir;

    // The default certificate folder; the signing tests and failures pass their own folders
    // instead.
    QString certificates() const { return m_dir.filePath(QStringLiteral("certificates")); }

    MailSender::Options options(int stallSeconds = 10) const
    {
        MailSender::Options options;
        options.smtp = m_server.clientOptions();
        options.smtp.connectTimeoutSeconds = 5;
        options.smtp.stallTimeoutSeconds = stallSeconds;
        options.certificateFolder = certificates();
        options.tempFolder = m_dir.path();
        return options;
    }

    // The port travels as text, as in the settings, which lets failures set "25a", "" or "70000".
    // start_tls and the display names are on by default; single tests turn them off.
    MailSettings settings(MailMethod method) const
    {
        MailSettings settings;
        settings.g_mail_method = method;
        settings.g_mail_smtp_server = m_server.host();
        settings.g_mail_smtp_user = QStringLiteral("user");
        settings.g_mail_smtp_password = QStringLiteral("secret");
        settings.g_mail_smtp_port = QString::number(m_server.port());
        settings.g_mail_start_tls = true;
        settings.g_mail_from = userFrom;
        settings.g_mail_from_friendly_name = QStringLiteral("Jan Źdźbło");
        settings.g_mail_vendor_smtp_server = m_server.host();
        settings.g_mail_vendor_smtp_user = QStringLiteral("vendor");
        settings.g_mail_vendor_smtp_password = QStringLiteral("vendor-pass");
        settings.g_mail_vendor_smtp_port = QString::number(m_server.port());
        settings.g_mail_vendor_from = vendorFrom;
        settings.g_mail_vendor_from_friendly_name = QStringLiteral("Velmora – wysyłka");
        settings.g_mail_replyto = QStringLiteral("odpowiedz@firma.pl");
        return settings;
    }

    // Adds the maker's account so that a MakerSmtp login with "vendor" / "vendor-pass" is
    // accepted; tests start from this and change single fields.
    SmtpFixture::Config config() const
    {
        SmtpFixture::Config config;
        config.users.insert(QStringLiteral("vendor"), QStringLiteral("vendor-pass"));
        return config;
    }

    // The mailbox is cleared first, so the size check counts only this send. On a refused send the
    // error text is logged and false returned; more or fewer than one arrival, or a message the
    // fixture cannot parse, also gives false.
    bool sendOne(MailSender& sender, const MailSettings& settings, const QString& body, const QString& adres,
                 const QString& plik, SmtpFixture::Message& received, SmtpFixture::Parsed& parsed)
    {
        m_server.clearMessages();
        if (!sender.send_email(settings, subject, body, adres, plik)) {
            qWarning() << sender.g_wyslij_komunikat_error();
            return false;
        }
        const auto messages = m_server.messages();
        if (messages.size() != 1)
            return false;
        received = messages.first();
        return SmtpFixture::parse(received.file, parsed);
    }

private slots:
    // The server runs for the whole class; its errorText explains a failed start.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        QVERIFY(m_server.setConfig(config()));
    }

    // Runs before each test function, undoing changes to authRequireTls, mechanisms, smtpUtf8 and
    // the rest made by the test before.
    void init()
    {
        QVERIFY(m_server.setConfig(config()));
        m_server.clearMessages();
    }

    void makersServerWithAttachment_data()
    {
        // Sizes around the base64 groups of three bytes, and one of many lines.
        QTest::addColumn<int>("size");
        // No bytes at all: the attachment part must still be present and decode to nothing.
        QTest::newRow("empty") << 0;
        // One byte leaves a base64 group of one byte, padded with two '=' signs.
        QTest::newRow("one byte") << 1;
        // 307207 bytes, one more than a multiple of three, and long enough to span many base64
        // lines.
        QTest::newRow("300 KB and 7 bytes") << 300 * 1024 + 7;
    }

    void makersServerWithAttachment()
    {
        QFETCH(int, size);
        // Method 4 goes through STARTTLS even with the user's option off, as the maker's sender,
        // with the user's Reply-To.
        const QString archive = m_dir.filePath(QStringLiteral("raport żółty 2024.zip"));
        const QByteArray content = randomBytes(size);
        QVERIFY(writeFile(archive, content));
        MailSettings vendor = settings(MailMethod::MakerSmtp);
        vendor.g_mail_start_tls = false;
        MailSender sender(options());
        SmtpFixture::Message received;
        SmtpFixture::Parsed parsed;
        QVERIFY(sendOne(sender, vendor, QStringLiteral("Treść\r\nz dwiema liniami"), QStringLiteral("anna@odbiorca.pl"),
                        archive, received, parsed));
        // A successful send leaves no error text.
        QCOMPARE(sender.g_wyslij_komunikat_error(), QString());

        QVERIFY(received.tls);
        QVERIFY(received.authenticated);
        QCOMPARE(received.login, QStringLiteral("vendor"));
        QCOMPARE(received.mailFrom, vendorFrom);
        QCOMPARE(received.rcptTo, QStringList{QStringLiteral("anna@odbiorca.pl")});

        QVERIFY2(parsed.defects.isEmpty(), qPrintable(parsed.defects.join(QLatin1Char(';'))));
        QCOMPARE(parsed.header(QStringLiteral("Subject")), subject);
        // The raw header must be encoded, while the parsed header above decodes back to subject.
        QVERIFY(received.rawHeader("Subject").toLower().startsWith("=?utf-8?"));
        using Pair = QPair<QString, QString>;
        QCOMPARE(parsed.addresses.value(QStringLiteral("from")),
                 QList<Pair>{Pair(QStringLiteral("Velmora – wysyłka"), vendorFrom)});
        QCOMPARE(parsed.addresses.value(QStringLiteral("reply-to")),
                 QList<Pair>{Pair(QString(), QStringLiteral("odpowiedz@firma.pl"))});
        // A single address is also its own display name.
        QCOMPARE(parsed.addresses.value(QStringLiteral("to")),
                 QList<Pair>{Pair(QStringLiteral("anna@odbiorca.pl"), QStringLiteral("anna@odbiorca.pl"))});
        // Date must be present; its value is not checked.
        QVERIFY(!parsed.header(QStringLiteral("Date")).isEmpty());
        // Only the domain part of Message-ID is checked, since the part before it differs per
        // message.
        QVERIFY(parsed.header(QStringLiteral("Message-ID")).endsWith(QStringLiteral("@velmora.example>")));

        QCOMPARE(parsed.contentType, QStringLiteral("multipart/mixed"));
        QCOMPARE(parsed.parts.size(), 2);
        QCOMPARE(parsed.parts[0].contentType, QStringLiteral("text/plain"));
        QCOMPARE(parsed.parts[0].charset, QStringLiteral("utf-8"));
        QCOMPARE(parsed.parts[0].transferEncoding, QStringLiteral("quoted-printable"));
        // Python gives the text's line breaks as LF.
        QCOMPARE(QString::fromUtf8(parsed.parts[0].content), QStringLiteral("Treść\nz dwiema liniami"));
        QCOMPARE(parsed.parts[1].disposition, QStringLiteral("attachment"));
        QCOMPARE(parsed.parts[1].transferEncoding, QStringLiteral("base64"));
        QCOMPARE(parsed.parts[1].fileName, QStringLiteral("raport żółty 2024.zip"));
        // Byte for byte, after the fixture has undone base64.
        QVERIFY(parsed.parts[1].content == content);
        // The file name travels in RFC 2231 form.
        QVERIFY(received.data.toLower().contains("filename*=utf-8''raport%20%c5%bc%c3%b3%c5%82ty%202024.zip"));
        // Older readers take it from Content-Type's name, in RFC 2047 words.
        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("Content-Type: application/zip; name=\"([^\"]*)\""))
                .match(QString::fromLatin1(received.data));
        // On failure the first 2000 bytes of the raw message are shown.
        QVERIFY2(name.hasMatch(), received.data.left(2000).constData());
        QVERIFY(name.captured(1).contains(QLatin1String("=?"), Qt::CaseInsensitive));
        // The encoded words decode back to the original name.
        QCOMPARE(decodedWords(name.captured(1)), QStringLiteral("raport żółty 2024.zip"));
    }

    void usersServerWithoutTls()
    {
        // Method 3 with STARTTLS off stays in clear text; two addresses give two To recipients
        // without names; no Reply-To and no display name when the settings are empty.
        SmtpFixture::Config clear = config();
        // STARTTLS is off here, so the fixture must allow AUTH without TLS or the login would be
        // refused.
        clear.authRequireTls = false;
        QVERIFY(m_server.setConfig(clear));
        MailSettings user = settings(MailMethod::OwnSmtp);
        user.g_mail_start_tls = false;
        user.g_mail_replyto.clear();
        user.g_mail_from_friendly_name.clear();
        MailSender sender(options());
        SmtpFixture::Message received;
        SmtpFixture::Parsed parsed;
        QVERIFY(sendOne(sender, user, QStringLiteral("<HTML><body>Link</body></HTML>"),
                        QStringLiteral("a@odbiorca.pl,b@odbiorca.pl"), QString(), received, parsed));
        QVERIFY(!received.tls);
        QCOMPARE(received.login, QStringLiteral("user"));
        QCOMPARE(received.mailFrom, userFrom);
        QCOMPARE(received.rcptTo, (QStringList{QStringLiteral("a@odbiorca.pl"), QStringLiteral("b@odbiorca.pl")}));
        using Pair = QPair<QString, QString>;
        QCOMPARE(parsed.addresses.value(QStringLiteral("to")),
                 (QList<Pair>{Pair(QString(), QStringLiteral("a@odbiorca.pl")),
                              Pair(QString(), QStringLiteral("b@odbiorca.pl"))}));
        QCOMPARE(parsed.addresses.value(QStringLiteral("from")), QList<Pair>{Pair(QString(), userFrom)});
        QVERIFY(!parsed.headerNames().contains(QStringLiteral("Reply-To"), Qt::CaseInsensitive));
        // With no display name the raw From is the bare address, not an encoded word.
        QCOMPARE(received.rawHeader("From"), userFrom.toUtf8());
        // An upper-case <HTML> body goes out as HTML, unchanged, without attachment.
        QCOMPARE(parsed.contentType, QStringLiteral("text/html"));
        QCOMPARE(parsed.parts.size(), 1);
        // The line break at the end is the one every SMTP message ends with.
        QCOMPARE(QString::fromUtf8(parsed.parts[0].content), QStringLiteral("<HTML><body>Link</body></HTML>\n"));
    }

    // Domains go in their IDNA form; a local part beyond ASCII needs a server that announces
    // SMTPUTF8, and without one nothing is sent and the address is named.
    void internationalAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("smtpUtf8");
        // Each row gives the address typed, whether the server announces SMTPUTF8, and the RCPT TO
        // address the server must see.
        QTest::addColumn<QString>("rcptTo"); // empty: refused before MAIL FROM
        QTest::newRow("domain beyond ASCII") << "anna@żółw.pl" << false << "anna@xn--w-uga1v8h.pl";
        // Empty rcptTo marks the row where the send must stop before any message is sent.
        QTest::newRow("local part beyond ASCII, no SMTPUTF8") << "łucja@odbiorca.pl" << false << "";
        QTest::newRow("local part beyond ASCII, SMTPUTF8") << "łucja@żółw.pl" << true << "łucja@xn--w-uga1v8h.pl";
    }

    void internationalAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, smtpUtf8);
        QFETCH(QString, rcptTo);
        SmtpFixture::Config serverConfig = config();
        serverConfig.smtpUtf8 = smtpUtf8;
        QVERIFY(m_server.setConfig(serverConfig));
        MailSender sender(options());
        const bool sent =
            sender.send_email(settings(MailMethod::OwnSmtp), subject, QStringLiteral("Treść"), address, QString());
        // Refusal path: the error must name both the address and SMTPUTF8, and nothing may arrive.
        if (rcptTo.isEmpty()) {
            QVERIFY(!sent);
            const QString error = sender.g_wyslij_komunikat_error();
            QVERIFY2(error.contains(address) && error.contains(QStringLiteral("SMTPUTF8")), qPrintable(error));
            QCOMPARE(m_server.messages().size(), 0);
            return;
        }
        QVERIFY2(sent, qPrintable(sender.g_wyslij_komunikat_error()));
        QCOMPARE(m_server.messages().size(), 1);
        QCOMPARE(m_server.messages().first().rcptTo, QStringList{rcptTo});
    }

    void usersServerWithStartTls_data()
    {
        QTest::addColumn<QString>("mechanism");
        QTest::newRow("AUTH LOGIN") << "LOGIN";
        QTest::newRow("AUTH PLAIN") << "PLAIN";
    }

    void usersServerWithStartTls()
    {
        QFETCH(QString, mechanism);
        SmtpFixture::Config only = config();
        // With one mechanism announced the sender has to use it; received.mechanism confirms which
        // one it did.
        only.mechanisms = QStringList{mechanism};
        QVERIFY(m_server.setConfig(only));
        MailSender sender(options());
        SmtpFixture::Message received;
        SmtpFixture::Parsed parsed;
        QVERIFY(sendOne(sender, settings(MailMethod::OwnSmtp), QStringLiteral("Hasło"), QStringLiteral("x@odbiorca.pl"),
                        QString(), received, parsed));
        QVERIFY(received.tls);
        QCOMPARE(received.login, QStringLiteral("user"));
        QCOMPARE(received.mechanism, mechanism);
        // For the user's server the From display name is the user's own.
        QCOMPARE(parsed.addresses.value(QStringLiteral("from")).value(0).first, QStringLiteral("Jan Źdźbło"));
        QCOMPARE(parsed.contentType, QStringLiteral("text/plain"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        // A substring that must appear in the error text.
        QTest::addColumn<QString>("expected"); // a part of the error text
        QTest::addColumn<Cause>("cause");      // whose sentence the text starts with
        QTest::newRow("address without @")
            << "no-at"
            << "Wysyłanie wiadomości - nieprawidłowy adres email: odbiorca temat: " + subject << Cause::None;
        // "onnect" matches both "Connect" and "connect", whichever case the text uses.
        QTest::newRow("connection refused") << "refused"
                                            << "onnect" << Cause::NoConnection;
        QTest::newRow("wrong password") << "password"
                                        << "535" << Cause::LoginRefused;
        // The maker's server is no setting of the user's: its advice names no settings to check.
        QTest::newRow("maker's server refuses the connection") << "maker-refused"
                                                               << "onnect" << Cause::NoConnection;
        QTest::newRow("maker's server refuses the login") << "maker-password"
                                                          << "535" << Cause::LoginRefused;
        // The fixture takes at most 1000 bytes and the attachment alone has 5000.
        QTest::newRow("message too large") << "too-large"
                                           << "552 Error: Too much mail data" << Cause::TooLarge;
        // caFile is replaced by another CA's file, so the fixture's certificate cannot be
        // verified.
        QTest::newRow("certificate of another CA") << "other-ca"
                                                   << "certificate" << Cause::Certificate;
        // With caFile empty only the system store is left, and it does not hold the fixture's test
        // CA.
        QTest::newRow("test CA not in the system store") << "system-store"
                                                         << "certificate" << Cause::Certificate;
        QTest::newRow("recipient refused") << "recipient"
                                           << "Recipient address rejected" << Cause::None;
        // The fixture stops answering after MAIL FROM; the 2 s stall time-out ends the wait.
        QTest::newRow("server silent after MAIL FROM") << "stall-mail"
                                                       << "nie odpowiedział na czas" << Cause::NoConnection;
        QTest::newRow("server silent after the message")
            << "stall-data"
            << "odebrał całą wiadomość, ale nie odpowiedział po niej w ciągu 2 s" << Cause::None;
        const QString refusalStart =
            QStringLiteral("Odpowiedź serwera: 550-5.7.1 Line 0 of a refusal that goes on and on 550-5.7.1 Line 1 ");
        QTest::newRow("sender refused at great length") << "refusal-2000" << refusalStart << Cause::None;
        // -1 lines: the fixture never ends the reply, so the sender has to stop reading on its
        // own.
        QTest::newRow("sender refused without end") << "refusal-endless" << refusalStart << Cause::None;
        QTest::newRow("no greeting") << "no-greeting"
                                     << "nie odpowiedział na czas" << Cause::NoConnection;
        // Each bad port is quoted in the error text, in double quotes, as typed.
        QTest::newRow("port not a number") << "port-text"
                                           << "\"25a\"" << Cause::None;
        QTest::newRow("port empty") << "port-empty"
                                    << "\"\"" << Cause::None;
        QTest::newRow("port out of range") << "port-range"
                                           << "\"70000\"" << Cause::None;
        QTest::newRow("attachment missing") << "attachment"
                                            << "brak.zip" << Cause::None;
        QTest::newRow("attachment is a folder") << "attachment-folder"
                                                << "folder" << Cause::None;
        QTest::newRow("podpis.p12 missing") << "no-certificate"
                                            << "podpis.pem" << Cause::None;
        QTest::newRow("podpis.p12 damaged") << "damaged-certificate"
                                            << "podpis.p12 nie otwiera się" << Cause::None;
        QTest::newRow("podpis.pem without key") << "pem-without-key"
                                                << "podpis.pem nie zawiera" << Cause::None;
        QTest::newRow("line break in an address") << "crlf"
                                                  << "znak sterujący" << Cause::None;
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QFETCH(Cause, cause);
        // Rows named "maker-" send through the maker's server and expect the maker's wording of
        // the cause.
        const bool maker = kind.startsWith(QLatin1String("maker-"));
        MailSettings user = settings(maker ? MailMethod::MakerSmtp : MailMethod::OwnSmtp);
        MailSender::Options senderOptions = options(2);
        QString adres = QStringLiteral("odbiorca@firma.pl");
        QString plik;
        // Made for every row, but only the no-greeting row connects to it.
        SilentListener silent;
        QTemporaryDir folder;
        // A fresh, empty certificate folder per row, so the signing rows see only what they write
        // into it.
        senderOptions.certificateFolder = folder.path();
        SmtpFixture::Config serverConfig = config();
        if (kind == QLatin1String("no-at")) {
            adres = QStringLiteral("odbiorca");
        } else if (kind == QLatin1String("refused")) {
            // Opened only to get a free port and closed again at once, so nothing listens there
            // and the connection is refused.
            SilentListener closed;
            QVERIFY(closed.port() != 0);
            user.g_mail_smtp_port = QString::number(closed.port());
            closed.close();
        } else if (kind == QLatin1String("maker-refused")) {
            SilentListener closed;
            QVERIFY(closed.port() != 0);
            user.g_mail_vendor_smtp_port = QString::number(closed.port());
            closed.close();
        } else if (kind == QLatin1String("maker-password")) {
            user.g_mail_vendor_smtp_password = QStringLiteral("wrong-secret");
        } else if (kind == QLatin1String("too-large")) {
            serverConfig.maxSize = 1000;
            plik = m_dir.filePath(QStringLiteral("duzy.zip"));
            QVERIFY(writeFile(plik, randomBytes(5000)));
        } else if (kind == QLatin1String("password")) {
            user.g_mail_smtp_password = QStringLiteral("wrong-secret");
        } else if (kind == QLatin1String("other-ca")) {
            senderOptions.smtp.caFile = m_server.otherCaFile();
            QVERIFY(!senderOptions.smtp.caFile.isEmpty());
        } else if (kind == QLatin1String("system-store")) {
            senderOptions.smtp.caFile.clear();
        } else if (kind == QLatin1String("recipient")) {
            serverConfig.refuse << adres;
        } else if (kind == QLatin1String("stall-mail")) {
            serverConfig.stall = SmtpFixture::Config::Stall::Mail;
        } else if (kind == QLatin1String("stall-data")) {
            serverConfig.stall = SmtpFixture::Config::Stall::Data;
        } else if (kind == QLatin1String("refusal-2000")) {
            serverConfig.mailRefusalLines = 2000;
        } else if (kind == QLatin1String("refusal-endless")) {
            serverConfig.mailRefusalLines = -1;
        } else if (kind == QLatin1String("no-greeting")) {
            // The system accepts the connection, nobody ever speaks on it.
            QVERIFY(silent.port() != 0);
            user.g_mail_smtp_port = QString::number(silent.port());
            // The whole send must end within 15 s, so the wait for the greeting has to be ended by
            // the 2 s connect time-out and not the 30 s stall time-out.
            senderOptions.smtp.connectTimeoutSeconds = 2;
            senderOptions.smtp.stallTimeoutSeconds = 30;
        } else if (kind == QLatin1String("port-text")) {
            user.g_mail_smtp_port = QStringLiteral("25a");
        } else if (kind == QLatin1String("port-empty")) {
            user.g_mail_smtp_port.clear();
        } else if (kind == QLatin1String("port-range")) {
            user.g_mail_smtp_port = QStringLiteral("70000");
        } else if (kind == QLatin1String("attachment")) {
            plik = m_dir.filePath(QStringLiteral("brak.zip"));
        } else if (kind == QLatin1String("attachment-folder")) {
            plik = m_dir.path();
        } else if (kind == QLatin1String("no-certificate")) {
            user.g_mail_sign = true;
        } else if (kind == QLatin1String("damaged-certificate")) {
            user.g_mail_sign = true;
            QVERIFY(m_server.writeSigningCertificate(folder.path(), userFrom));
            QFile p12(folder.filePath(QStringLiteral("podpis.p12")));
            QVERIFY(p12.open(QIODevice::ReadWrite));
            // Cut to half its size, so the file exists but cannot be opened as a PKCS#12 bundle.
            p12.resize(p12.size() / 2);
        } else if (kind == QLatin1String("pem-without-key")) {
            user.g_mail_sign = true;
            // A PEM file holding only the fixture's CA certificate and no private key.
            QVERIFY(writeFile(folder.filePath(QStringLiteral("podpis.pem")), readFile(m_server.caFile())));
        } else if (kind == QLatin1String("crlf")) {
            adres = QStringLiteral("a@firma.pl\r\nRCPT TO:<b@firma.pl>");
        }
        // Set after the branches, since several of them change serverConfig.
        QVERIFY(m_server.setConfig(serverConfig));

        MailSender sender(senderOptions);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!sender.send_email(user, subject, QStringLiteral("Treść"), adres, plik));
        // Bounds the time-outs: no failure may hang, including the no-greeting and endless-refusal
        // rows.
        QVERIFY2(timer.elapsed() < 15000, "the send must end by its time-outs");
        // However long the server goes on, the text stays short enough for a message box.
        const QString error = sender.g_wyslij_komunikat_error();
        // However long the server's reply, the text stays within the trim limit plus room for the
        // fixed sentences.
        QVERIFY2(error.size() < TextTrim::peerTextLimit + 1000, qPrintable(error.left(2000)));
        // The ellipsis U+2026 ends the text exactly when the server's reply was cut, that is only
        // on the two refusal rows.
        QCOMPARE(error.endsWith(QChar(0x2026)), kind.startsWith(QLatin1String("refusal-")));
        QVERIFY2(error.contains(expected), qPrintable(error));
        // The user is told the cause and what to do first; the library's text follows as the detail.
        if (cause == Cause::None)
            QVERIFY2(!error.contains(QLatin1String("Szczegóły: ")), qPrintable(error));
        else
            QVERIFY2(error.startsWith(ErrorCauses::sentence(cause, maker ? ErrorCauses::Peer::Maker
                                                                         : ErrorCauses::Peer::SmtpServer) +
                                      QStringLiteral(" Szczegóły: ")),
                     qPrintable(error));
        // The user's password must never appear in the error text.
        QVERIFY2(!error.contains(user.g_mail_smtp_password), qPrintable(error));
        // No failure may leave a message behind on the server.
        QCOMPARE(m_server.messages().size(), 0);
    }

    void signedMessage_data()
    {
        QTest::addColumn<bool>("pem");
        QTest::newRow("podpis.p12") << false;
        QTest::newRow("podpis.pem") << true;
    }

    void signedMessage()
    {
        QFETCH(bool, pem);
        QTemporaryDir folder;
        // Writes podpis.p12 or, with pem true, podpis.pem for userFrom, signed by the fixture's
        // CA.
        QVERIFY(m_server.writeSigningCertificate(folder.path(), userFrom, pem));
        const QString archive = m_dir.filePath(QStringLiteral("podpisany.zip"));
        const QByteArray content = randomBytes(100 * 1024);
        QVERIFY(writeFile(archive, content));
        MailSettings user = settings(MailMethod::OwnSmtp);
        user.g_mail_sign = true;
        MailSender::Options senderOptions = options();
        senderOptions.certificateFolder = folder.path();
        MailSender sender(senderOptions);
        SmtpFixture::Message received;
        SmtpFixture::Parsed parsed;
        QVERIFY(sendOne(sender, user, QStringLiteral("Podpisana treść"), QStringLiteral("anna@odbiorca.pl"), archive,
                        received, parsed));

        // The parser lists the text, the attachment and the signature as three parts, while the
        // raw header names the signature protocol and SHA-256.
        QCOMPARE(parsed.contentType, QStringLiteral("multipart/signed"));
        QVERIFY(received.rawHeader("Content-Type").contains("protocol=\"application/pkcs7-signature\""));
        QVERIFY(received.rawHeader("Content-Type").contains("micalg=\"sha-256\""));
        QCOMPARE(parsed.header(QStringLiteral("Subject")), subject);
        QCOMPARE(parsed.parts.size(), 3);
        QCOMPARE(QString::fromUtf8(parsed.parts[0].content), QStringLiteral("Podpisana treść"));
        QVERIFY(parsed.parts[1].content == content);
        QCOMPARE(parsed.parts[2].contentType, QStringLiteral("application/pkcs7-signature"));

        QByteArray verified;
        // openssl checks the signature against the fixture's CA; what it prints on success begins
        // with the signed inner part, the multipart/mixed body.
        QVERIFY(runExternalTool(QStringLiteral("openssl"),
                                {QStringLiteral("smime"), QStringLiteral("-verify"), QStringLiteral("-in"),
                                 received.file, QStringLiteral("-CAfile"), m_server.caFile()},
                                {}, verified));
        QVERIFY(verified.startsWith("Content-Type: multipart/mixed"));

        // The same check must fail once a byte of the signed content changes.
        QByteArray tampered = received.data;
        // Searches only the ASCII start of the text, since the rest of the word may be
        // transfer-encoded; changing 'P' to 'p' alters one signed byte.
        const qsizetype at = tampered.indexOf("Podpisana tre");
        QVERIFY(at > 0);
        tampered[at] = 'p';
        const QString tamperedFile = m_dir.filePath(QStringLiteral("tampered.eml"));
        QVERIFY(writeFile(tamperedFile, tampered));
        QByteArray ignored;
        // The tool's failure must log a warning containing "failed"; ignoreMessage keeps that
        // warning from failing the test and fails it if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed")));
        QVERIFY(!runExternalTool(QStringLiteral("openssl"),
                                 {QStringLiteral("smime"), QStringLiteral("-verify"), QStringLiteral("-in"),
                                  tamperedFile, QStringLiteral("-CAfile"), m_server.caFile()},
                                 {}, ignored));
    }

    void successClearsAnEarlierError()
    {
        MailSender sender(options());
        // An address without '@' makes the first send fail and set an error text.
        QVERIFY(!sender.send_email(settings(MailMethod::OwnSmtp), subject, QStringLiteral("x"),
                                   QStringLiteral("bez-malpy"), QString()));
        QVERIFY(!sender.g_wyslij_komunikat_error().isEmpty());
        QVERIFY(sender.send_email(settings(MailMethod::OwnSmtp), subject, QStringLiteral("x"),
                                  QStringLiteral("x@odbiorca.pl"), QString()));
        // The second, successful send on the same sender must clear it.
        QCOMPARE(sender.g_wyslij_komunikat_error(), QString());
    }

    void messageBody_data()
    {
        QTest::addColumn<QString>("mailTemplate");
        // Each row gives the template, the typed text and the body expected from
        // mail_message_body.
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QString>("body");
        const QString br = QStringLiteral("<br />");
        // For an HTML template the text goes right after the opening body tag, each CR LF becomes
        // "<br />", and three more "<br />" follow: "a\r\nb" gives "a<br />b<br /><br /><br />".
        QTest::newRow("HTML template, text after <body>")
            << "<html><BODY><p>{plik}</p></body></html>"
            << "a\r\nb"
            << "<html><BODY>a" + br + "b" + br + br + br + "<p>{plik}</p></body></html>";
        // Attributes in the body tag are skipped: the text goes after its closing '>'.
        QTest::newRow("HTML template, body tag with attributes")
            << "<HTML><body class=\"x\">T</body></HTML>"
            << "a"
            << "<HTML><body class=\"x\">a" + br + br + br + "T</body></HTML>";
        // Without a body tag the text goes right after the opening html tag.
        QTest::newRow("HTML template without body tag") << "<html><p>T</p></html>"
                                                        << "a"
                                                        << "<html>a" + br + br + br + "<p>T</p></html>";
        // A template that is not HTML is not used; the text comes back as typed, tags included.
        QTest::newRow("plain template, text as typed") << "Szablon {plik}"
                                                       << "a\r\nb<br>"
                                                       << "a\r\nb<br>";
        QTest::newRow("empty template, text as typed") << ""
                                                       << "a\r\nb"
                                                       << "a\r\nb";
        // A self-closing tag in the text becomes a line break: "a<br />b" gives "a\nb".
        QTest::newRow("plain template, self-closing tag") << "Szablon"
                                                          << "a<br />b"
                                                          << "a\nb";
        // An html tag with attributes does not count as an HTML template, so the plain rule
        // applies and "<br/>" becomes a line break.
        QTest::newRow("<html> with attributes is not HTML") << "<html lang=\"pl\"><body></body></html>"
                                                            << "a<br/>b"
                                                            << "a\nb";
    }

    void messageBody()
    {
        QFETCH(QString, mailTemplate);
        QFETCH(QString, tekst);
        QFETCH(QString, body);
        QCOMPARE(MailSender::mail_message_body(mailTemplate, tekst), body);
    }

    void htmlToPlain()
    {
        // Only the upper-case entity text goes; the lower-case one stays as the converter left it.
        QCOMPARE(MailSender::htmltoplain(QStringLiteral("<p>a&amp;nbsp;b&amp;NBSP;c</p>")),
                 QStringLiteral("a&nbsp;bc"));
        // Tags are dropped; the space between them and the Polish letters are kept.
        QCOMPARE(MailSender::htmltoplain(QStringLiteral("<b>Zażółć</b> <i>gęślą</i>")), QStringLiteral("Zażółć gęślą"));
    }
};

VELMORA_TEST_MAIN(TestMailSender)
#include "tst_mailsender.moc"
