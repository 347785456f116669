// The program being ended cuts its transfers: an SMTP server that holds the message after
// its data and an HTTPS service that never answers both let go of their clients at once,
// each with the text that says why, and no new transfer starts afterwards.
#include "platform/HttpClient.h"
#include "platform/HttpForm.h"
#include "platform/NetworkAbort.h"
#include "platform/SmtpClient.h"
#include "support/HttpsFixture.h"
#include "support/SmtpFixture.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString host = QStringLiteral("rejestracja.velmora.example");

// Holds the result of one transfer, written by its worker thread. done is atomic because the test
// thread polls it; the other fields are read only after done is seen or the thread has been
// joined.
struct Ended
{
    std::atomic<bool> done{false};
    bool ok = true;
    QString error;
    std::chrono::steady_clock::time_point at;
};

} // namespace

class TestNetworkAbort : public QObject
{
    Q_OBJECT

    SmtpFixture m_smtp;
    // The HTTPS fixture is given the same host name that the clients' options and the request URL
    // use.
    HttpsFixture m_https{{host}};

private slots:
    void initTestCase()
    {
        QVERIFY2(m_smtp.start(), qPrintable(m_smtp.errorText()));
        QVERIFY2(m_https.start(), qPrintable(m_https.errorText()));
        SmtpFixture::Config config;
        // The SMTP server stops answering once the message data is sent, and the HTTPS server
        // leaves POST /api/register unanswered, each for 120 seconds. That is longer than the test
        // ever waits, so only the abort can end the transfers.
        config.stall = SmtpFixture::Config::Stall::Data;
        config.stallSeconds = 120;
        QVERIFY(m_smtp.setConfig(config));
        HttpsFixture::Reply silent;
        silent.stall = HttpsFixture::Reply::Stall::Silent;
        silent.stallSeconds = 120;
        m_https.setReply("POST", QStringLiteral("/api/register"), silent);
    }

    void abortCutsRunningTransfersAndRefusesNewOnes()
    {
        Ended mail;
        Ended post;

        std::thread mailThread([&] {
            SmtpClient::Options options = m_smtp.clientOptions();
            // The client's own stall timeout matches the server's stall, so the client cannot give
            // up before the abort ends the transfer.
            options.stallTimeoutSeconds = 120;
            SmtpClient client(options);
            SmtpClient::Server server{m_smtp.host(), m_smtp.port(), QStringLiteral("user"), QStringLiteral("secret"),
                                      true};
            QBuffer message;
            message.setData("Subject: test\r\n\r\nbody\r\n");
            message.open(QIODevice::ReadOnly);
            mail.ok = client.send(server, QStringLiteral("a@b.example"), {QStringLiteral("c@d.example")}, message);
            mail.error = client.lastErrorText();
            mail.at = std::chrono::steady_clock::now();
            mail.done = true;
        });
        std::thread postThread([&] {
            HttpClient::Options options = m_https.clientOptions({host});
            options.stallTimeoutSeconds = 120;
            HttpClient client(options);
            HttpForm form;
            form.add(QStringLiteral("aqq"), QStringLiteral("rekord"));
            HttpClient::Reply reply;
            post.ok = client.postForm(QStringLiteral("https://") + host + QStringLiteral("/api/register"), form, reply);
            post.error = client.lastErrorText();
            post.at = std::chrono::steady_clock::now();
            post.done = true;
        });

        // Both are held by their servers: the request has arrived, the message has had time to.
        QTRY_VERIFY_WITH_TIMEOUT(!m_https.requests().isEmpty(), 20000);
        // The SMTP fixture gives no sign that the data has arrived, so a fixed pause lets the
        // message get there before both transfers are checked to be still running.
        QThread::msleep(1500);
        QVERIFY(!mail.done);
        QVERIFY(!post.done);

        const auto abortedAt = std::chrono::steady_clock::now();
        NetworkAbort::abortAll();
        QTRY_VERIFY_WITH_TIMEOUT(mail.done && post.done, 10000);
        mailThread.join();
        postThread.join();
        QVERIFY(NetworkAbort::aborted());
        for (const Ended* ended : {&mail, &post}) {
            QVERIFY(!ended->ok);
            QCOMPARE(ended->error, NetworkAbort::abortedText());
            // Each transfer must have returned within two seconds of the abort, far below the
            // 120-second stalls.
            const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ended->at - abortedAt);
            QVERIFY2(after.count() < 2000, qPrintable(QString::number(after.count())));
        }
        // The stalled message is never accepted, so the server holds no messages.
        QVERIFY(m_smtp.messages().isEmpty());

        // Nothing new goes out once the program is ending.
        const int requestsBefore = int(m_https.requests().size());
        // NetworkAbort::aborted() stays set. A fresh client therefore fails with the same text,
        // and the unchanged request count shows the request never reached the server.
        HttpClient client(m_https.clientOptions({host}));
        HttpClient::Reply reply;
        QVERIFY(
            !client.postForm(QStringLiteral("https://") + host + QStringLiteral("/api/register"), HttpForm(), reply));
        QCOMPARE(client.lastErrorText(), NetworkAbort::abortedText());
        QCOMPARE(int(m_https.requests().size()), requestsBefore);
    }
};

VELMORA_TEST_MAIN(TestNetworkAbort)
#include "tst_networkabort.moc"
