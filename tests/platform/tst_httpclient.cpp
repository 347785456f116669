/*
 * Exercises HttpClient against a local HTTPS fixture that answers for a fixed host name, with a
 * trickling server for slow and flooding file downloads. Every test starts from default options
 * set once in initTestCase, and the fixture's replies and recorded requests are cleared before
 * each test. The tests check what reaches the target file or the reply, what the server saw, and
 * the error text. Failure cases cover status codes, stalls, certificate and name errors, deadlines
 * and size caps, and require that a failed download leaves the target as it was.
 */
#include "platform/ErrorCauses.h"
#include "platform/HttpClient.h"
#include "platform/HttpForm.h"
#include "platform/KitTask.h"
#include "platform/TextTrim.h"
#include "support/Files.h"
#include "support/HttpsFixture.h"
#include "support/TestMain.h"
#include "support/TrickleServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using Cause = ErrorCauses::Cause;

namespace {

// A name under the reserved .example domain; the fixture answers for it through the client options
// it supplies.
const QString host = QStringLiteral("www.velmora.example");

QString site(const QString& path)
{
    return QStringLiteral("https://") + host + path;
}

// The 256 byte values in order, so any byte the transfer alters or drops shows in the comparison.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

    HttpsFixture m_server{{host}};
    QTemporaryDir m_dir;

    // Builds a reply from just a status and a body; tests add headers or stall settings to the
    // copy.
    static HttpsFixture::Reply reply(int status, const QByteArray& body) { return {status, body}; }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        QVERIFY(m_dir.isValid());
        HttpClient::Options options = m_server.clientOptions({host});
        // Every HttpClient built without options takes these. The 2 s stall limit is what the
        // stall rows wait out and what the trickle rows stay under, and the 5 s connect limit
        // bounds refused connections.
        options.connectTimeoutSeconds = 5;
        options.stallTimeoutSeconds = 2;
        HttpClient::setDefaultOptions(options);
    }

    void init()
    {
        // Each test counts requests from zero and sees only the replies it sets.
        m_server.clearReplies();
        m_server.clearRequests();
    }

    void download_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("update file") << QStringLiteral("/update/velmora.txt")
                                     << QByteArray("[update]\r\nversion=1.01\r\ninfo=\r\n");
        // 40 copies of all 256 values, 10 240 bytes.
        QTest::newRow("every byte value") << QStringLiteral("/bin/bytes.dat") << allBytes().repeated(40);
        QTest::newRow("empty file") << QStringLiteral("/empty.txt") << QByteArray();
        // The request target keeps %20, while the fixture's file is stored under the decoded name.
        QTest::newRow("name with a blank") << QStringLiteral("/a%20b.txt") << QByteArray("spaced");
    }

    void download()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        // mid(1) drops the leading slash, and the percent-decoding turns "/a%20b.txt" into "a
        // b.txt".
        QVERIFY(m_server.addFile(QUrl::fromPercentEncoding(path.mid(1).toUtf8()), content));

        HttpClient client;
        const QString target = m_dir.filePath(QStringLiteral("download.bin"));
        // Removed first, so existence afterwards shows the download made it.
        QFile::remove(target);
        QVERIFY2(client.download(site(path), target), qPrintable(client.lastErrorText()));
        QCOMPARE(client.lastStatus(), 200);
        QVERIFY(client.lastErrorText().isEmpty());
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(readFile(target), content);

        const auto requests = m_server.requests();
        // One GET with no retry, its target exactly as given and Host naming the site.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].target, path.toUtf8());
        QCOMPARE(requests[0].header("Host"), host.toUtf8());
    }

    void downloadFollowsRedirect()
    {
        QVERIFY(m_server.addFile(QStringLiteral("new/setup.bin"), "setup program"));
        HttpsFixture::Reply moved = reply(302, "moved");
        // An absolute https Location on the same host.
        moved.headers.append({"Location", site(QStringLiteral("/new/setup.bin")).toUtf8()});
        m_server.setReply("GET", QStringLiteral("/old/setup.bin"), moved);

        HttpClient client;
        const QString target = m_dir.filePath(QStringLiteral("redirected.bin"));
        QVERIFY2(client.download(site(QStringLiteral("/old/setup.bin")), target), qPrintable(client.lastErrorText()));
        QCOMPARE(readFile(target), QByteArray("setup program"));

        // but never from https down to plain http
        HttpsFixture::Reply downgrade = reply(301, "moved");
        // Same host and path over plain http; the client must refuse to follow it.
        downgrade.headers.append({"Location", "http://" + host.toUtf8() + "/new/setup.bin"});
        m_server.setReply("GET", QStringLiteral("/plain/setup.bin"), downgrade);
        QVERIFY(!client.download(site(QStringLiteral("/plain/setup.bin")), target));
        QVERIFY(!client.lastErrorText().isEmpty());
        // The earlier download's content is still there: the refused redirect wrote nothing.
        QCOMPARE(readFile(target), QByteArray("setup program"));
    }

    // The status line's phrase is the server's own text: only its start is shown.
    void downloadReportsStatus_data()
    {
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("shown");
        // With no phrase set, the expected text names the standard "Not Found".
        QTest::newRow("usual phrase") << QByteArray() << QStringLiteral("kodem HTTP 404 (Not Found).");
        QTest::newRow("phrase of 60 000 characters")
            << QByteArray(60000, 'n') << QStringLiteral("kodem HTTP 404 (nnnn");
    }

    void downloadReportsStatus()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QString, shown);
        HttpsFixture::Reply missing = reply(404, "<html>no such page</html>");
        missing.reason = reason;
        m_server.setReply("GET", QStringLiteral("/missing"), missing);
        HttpClient client;
        const QString target = m_dir.filePath(QStringLiteral("missing.bin"));
        QFile::remove(target);
        QVERIFY(!client.download(site(QStringLiteral("/missing")), target));
        // A 404 leaves no file where none was.
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(client.lastStatus(), 404);
        const QString error = client.lastErrorText();
        QVERIFY2(error.contains(shown), qPrintable(error.left(200)));
        // Bounded by the trim limit plus room for the sentence around it.
        QVERIFY2(error.size() <= TextTrim::peerTextLimit + 100, qPrintable(error.left(200)));
        // U+2026 appears exactly when the phrase exceeds peerTextLimit; for the row with no
        // phrase, none may appear.
        QCOMPARE(error.contains(QChar(0x2026)), reason.size() > TextTrim::peerTextLimit);
    }

    void downloadTaskReachesHundred()
    {
        QByteArray content;
        // 786 432 pieces of four digits, 3 145 728 bytes; i % 9973 stays below 10 000, so
        // rightJustified always gives exactly four characters.
        for (int i = 0; i < 3 * 1024 * 1024 / 4; ++i)
            content += QByteArray::number(i % 9973).rightJustified(4, '0');
        QVERIFY(m_server.addFile(QStringLiteral("setup_velmora.exe"), content));
        const QString target = m_dir.filePath(QStringLiteral("setup_velmora.exe"));
        // An older file at the target must be replaced by the download.
        QVERIFY(writeFile(target, "an older setup program"));

        HttpClient client;
        std::unique_ptr<KitTask> task = client.downloadAsync(site(QStringLiteral("/setup_velmora.exe")), target);
        QVERIFY(task);
        // Progress and the end of the transfer are read by polling below.
        QVERIFY2(task->Run(), qPrintable(task->lastErrorText()));
        QList<int> seen;
        QElapsedTimer timer;
        timer.start();
        while (!task->finished() && timer.elapsed() < 30000) {
            // Only changes are recorded, so seen holds each distinct percentage in the order met.
            if (seen.isEmpty() || seen.last() != task->percentDone())
                seen.append(task->percentDone());
            QThread::msleep(5);
        }
        QVERIFY(task->finished());
        // Completed means the task ran to its end; success is read separately from resultBool.
        QCOMPARE(task->statusInt(), int(KitTask::Completed));
        QVERIFY2(task->resultBool(), qPrintable(task->resultErrorText()));
        QCOMPARE(task->percentDone(), 100);
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i] >= seen[i - 1], "the percentage went back");
        // The 3 MiB file replaced the older setup program byte for byte.
        QVERIFY(readFile(target) == content);
    }

    void downloadTaskFailure()
    {
        m_server.setReply("GET", QStringLiteral("/setup_velmora.exe"), reply(503, "maintenance"));
        const QString target = m_dir.filePath(QStringLiteral("no-setup.exe"));
        QFile::remove(target);

        HttpClient client;
        std::unique_ptr<KitTask> task = client.downloadAsync(site(QStringLiteral("/setup_velmora.exe")), target);
        // Run starts the task even though the server will refuse.
        QVERIFY(task->Run());
        QElapsedTimer timer;
        timer.start();
        while (!task->finished() && timer.elapsed() < 30000)
            QThread::msleep(10);
        // Even a 503 leaves the task Completed; the failure shows only in resultBool and
        // resultErrorText.
        QCOMPARE(task->statusInt(), int(KitTask::Completed));
        QVERIFY(!task->resultBool());
        QVERIFY2(task->resultErrorText().contains(QLatin1String("503")), qPrintable(task->resultErrorText()));
        // The task does not reach 100 percent for a refused download.
        QVERIFY(task->percentDone() < 100);
        QVERIFY(!QFileInfo::exists(target));
        // No file of any name starting with no-setup, hidden ones included, remains from the
        // failed transfer.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("no-setup*")}, QDir::Files | QDir::Hidden).size(), 0);
    }

    void formPostBody_data()
    {
        QTest::addColumn<QList<QStringList>>("fields"); // name, value
        QTest::addColumn<QByteArray>("body");
        // Digits and letters pass unchanged.
        QTest::newRow("plain") << QList<QStringList>{{QStringLiteral("to"), QStringLiteral("48600100200")}}
                               << QByteArray("to=48600100200");
        QTest::newRow("encoded once more")
            << QList<QStringList>{{QStringLiteral("aqq"), QStringLiteral("QWxh%2bbm/%2f%3d")}}
            << QByteArray("aqq=QWxh%252bbm%2F%252f%253d");
        QTest::newRow("polish text") << QList<QStringList>{{QStringLiteral("message"),
                                                            QStringLiteral("Hasło: żółw ĄĘ")}}
                                     << QByteArray("message=Has%C5%82o%3A+%C5%BC%C3%B3%C5%82w+%C4%84%C4%98");
        QTest::newRow("separators in values")
            << QList<QStringList>{{QStringLiteral("a&b"), QStringLiteral("x=1&y=2+3")}, {QStringLiteral("c"), {}}}
            << QByteArray("a%26b=x%3D1%26y%3D2%2B3&c=");
        QTest::newRow("order and repeats kept")
            << QList<QStringList>{{QStringLiteral("z"), QStringLiteral("1")},
                                  {QStringLiteral("from"), QStringLiteral("Dud")},
                                  {QStringLiteral("a"), QStringLiteral("~*-._'!()")},
                                  {QStringLiteral("from"), QStringLiteral("Inny")}}
            << QByteArray("z=1&from=Dud&a=%7E*-._%27%21%28%29&from=Inny");
        QTest::newRow("line breaks") << QList<QStringList>{{QStringLiteral("t"), QStringLiteral("a\r\nb")}}
                                     << QByteArray("t=a%0D%0Ab");
    }

    void formPostBody()
    {
        QFETCH(QList<QStringList>, fields);
        QFETCH(QByteArray, body);
        HttpForm form;
        for (const QStringList& field : fields)
            form.add(field[0], field[1]);
        // The encoding is checked directly and then as the body the server received.
        QCOMPARE(form.encoded(), body);

        m_server.setReply("POST", QStringLiteral("/api/register"), reply(200, "OK"));
        HttpClient client;
        HttpClient::Reply answer;
        QVERIFY2(client.postForm(site(QStringLiteral("/api/register")), form, answer),
                 qPrintable(client.lastErrorText()));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("OK"));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].target, QByteArray("/api/register"));
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(requests[0].body, body);
    }

    void formPostKeepsRawBytes()
    {
        HttpForm form;
        form.addBytes("text", QByteArray("\xB3\xF3\xBF\x00+", 5)); // windows-1250 letters, a zero byte, a plus
        // Each raw byte is percent-encoded with uppercase hex: the zero byte becomes %00 and '+'
        // becomes %2B, not a blank.
        QCOMPARE(form.encoded(), QByteArray("text=%B3%F3%BF%00%2B"));
    }

    void formPostReturnsAnyStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("gateway refusal") << 200 << QByteArray("ERROR:101");
        QTest::newRow("server error page") << 500 << QByteArray("<h1>Internal error</h1>");
        QTest::newRow("empty body") << 204 << QByteArray();
        QTest::newRow("not found") << 404 << QByteArray("missing");
    }

    void formPostReturnsAnyStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server.setReply("POST", QStringLiteral("/sms.do"), reply(status, body));
        HttpForm form;
        form.add(QStringLiteral("to"), QStringLiteral("48600100200"));
        HttpClient client;
        HttpClient::Reply answer;
        // postForm succeeds for each status in the table, 500 and 404 included: a status alone
        // does not fail it.
        QVERIFY2(client.postForm(site(QStringLiteral("/sms.do")), form, answer), qPrintable(client.lastErrorText()));
        QCOMPARE(answer.status, status);
        QCOMPARE(client.lastStatus(), status);
        QCOMPARE(answer.body, body);
    }

    void failuresGiveErrorTextWithoutHanging_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // part of the error text, case-insensitive
        QTest::addColumn<Cause>("cause");      // whose sentence the text starts with
        QTest::newRow("refused connection")
            << QStringLiteral("refused") << QStringLiteral("connect") << Cause::NoConnection;
        QTest::newRow("silent server") << QStringLiteral("silent") << QStringLiteral("zatrzymało się") << Cause::None;
        QTest::newRow("body stalls halfway")
            << QStringLiteral("partial") << QStringLiteral("zatrzymało się") << Cause::None;
        QTest::newRow("no test authority trusted")
            << QStringLiteral("system store") << QStringLiteral("certificate") << Cause::Certificate;
        QTest::newRow("another authority")
            << QStringLiteral("other authority") << QStringLiteral("certificate") << Cause::Certificate;
        QTest::newRow("name not in certificate")
            << QStringLiteral("wrong name") << QStringLiteral("certificate") << Cause::Certificate;
        QTest::newRow("unresolvable host")
            << QStringLiteral("no host") << QStringLiteral("resolve") << Cause::NoNetwork;
    }

    void failuresGiveErrorTextWithoutHanging()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QFETCH(Cause, cause);
        // Sent as a form field; no error text may repeat it.
        const QString secret = QStringLiteral("Sekretne-hasło-81234");
        // Copy of the defaults from initTestCase, changed per row below.
        HttpClient::Options options = HttpClient::defaultOptions();
        QString url = site(QStringLiteral("/api/register"));

        HttpsFixture closed;
        if (kind == QLatin1String("refused")) {
            QVERIFY2(closed.start(), qPrintable(closed.errorText()));
            // The host now leads to the address of a fixture stopped next, where connections are
            // refused.
            options.connectTo = {closed.connectTo(host)};
            closed.stop();
        } else if (kind == QLatin1String("silent") || kind == QLatin1String("partial")) {
            // Both stalling kinds use the same route for post and download, so each failure is met
            // twice.
            HttpsFixture::Reply stalled = reply(200, QByteArray(4000, 'x'));
            stalled.stall = kind == QLatin1String("silent") ? HttpsFixture::Reply::Stall::Silent
                                                            : HttpsFixture::Reply::Stall::Partial;
            // For the partial kind, 1000 of the 4000 bytes come before the stall.
            stalled.partBytes = 1000;
            stalled.stallSeconds = 20; // longer than the client may wait
            // "*" serves the route whatever the method, so the download below stalls the same way.
            m_server.setReply("*", QStringLiteral("/api/register"), stalled);
        } else if (kind == QLatin1String("system store")) {
            // Without the fixture's CA file only the system store is used, which does not know the
            // test authority.
            options.caFile.clear();
        } else if (kind == QLatin1String("other authority")) {
            // A CA file whose authority did not sign the fixture's certificate.
            options.caFile = m_server.otherCaFile();
            QVERIFY(!options.caFile.isEmpty());
        } else if (kind == QLatin1String("wrong name")) {
            url = QStringLiteral("https://unlisted.example/api/register");
            // The connection reaches the fixture, but its certificate does not carry this name.
            options.connectTo << m_server.connectTo(QStringLiteral("unlisted.example"));
        } else if (kind == QLatin1String("no host")) {
            // The .invalid top-level domain is reserved and never resolves.
            url = QStringLiteral("https://no-such-host.invalid/api/register");
        }

        HttpForm form;
        form.add(QStringLiteral("aqq"), secret);
        HttpClient client(options);
        QElapsedTimer timer;
        timer.start();
        HttpClient::Reply answer;
        QVERIFY(!client.postForm(url, form, answer));
        // The 5 s connect and 2 s stall limits keep each failure under 10 s, well before the
        // fixture's 20 s stall ends.
        QVERIFY(timer.elapsed() < 10000);
        // With no usable reply the status stays 0 and the body empty.
        QCOMPARE(answer.status, 0);
        QVERIFY(answer.body.isEmpty());
        const QString postError = client.lastErrorText();
        QVERIFY2(postError.contains(expected, Qt::CaseInsensitive), qPrintable(postError));
        // The text opens with the sentence for the row's cause, then the details.
        QVERIFY2(postError.startsWith(ErrorCauses::sentence(cause)), qPrintable(postError));
        QVERIFY(!postError.contains(secret));

        const QString target = m_dir.filePath(QStringLiteral("failed.bin"));
        QVERIFY(writeFile(target, "kept"));
        timer.restart();
        QVERIFY(!client.download(url, target));
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY2(client.lastErrorText().contains(expected, Qt::CaseInsensitive), qPrintable(client.lastErrorText()));
        // The failed download leaves the existing file untouched.
        QCOMPARE(readFile(target), QByteArray("kept"));
    }

    void failedDownloadLeavesTarget_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stalls");
        QTest::addColumn<bool>("existing");
        // Rows pair a failure with a target that exists or not.
        QTest::newRow("404 over a file") << 404 << false << true;
        QTest::newRow("500 over a file") << 500 << false << true;
        QTest::newRow("cut short over a file") << 200 << true << true;
        QTest::newRow("404 with no file") << 404 << false << false;
        QTest::newRow("cut short with no file") << 200 << true << false;
    }

    void failedDownloadLeavesTarget()
    {
        QFETCH(int, status);
        QFETCH(bool, stalls);
        QFETCH(bool, existing);
        // 200 copies of a 23-byte page, 4 600 bytes.
        HttpsFixture::Reply answer = reply(status, QByteArray("<html>error page</html>").repeated(200));
        if (stalls) {
            answer.stall = HttpsFixture::Reply::Stall::Partial;
            answer.partBytes = 2000;
            // 2 000 bytes, then 10 s of silence, past the client's 2 s stall limit.
            answer.stallSeconds = 10;
        }
        m_server.setReply("GET", QStringLiteral("/update/velmora.txt"), answer);

        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("velmora.ini"));
        const QByteArray old = QByteArray("[update]\r\nversion=1.001\r\n\xB3\xF3\x00", 27);
        if (existing)
            QVERIFY(writeFile(target, old));

        HttpClient client;
        QVERIFY(!client.download(site(QStringLiteral("/update/velmora.txt")), target));
        QVERIFY(!client.lastErrorText().isEmpty());
        // A cut-short reply had status 200, so the code is checked only for the error statuses.
        if (!stalls) {
            QCOMPARE(client.lastStatus(), status);
            QVERIFY2(client.lastErrorText().contains(QString::number(status)), qPrintable(client.lastErrorText()));
        }
        // Hidden entries included, so a leftover temporary file would show.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        if (existing) {
            // Only the original file remains, with its old bytes.
            QCOMPARE(left, QStringList{QStringLiteral("velmora.ini")});
            QCOMPARE(readFile(target), old);
        } else {
            QVERIFY(left.isEmpty());
        }
    }

    void downloadIntoMissingFolderFails()
    {
        QVERIFY(m_server.addFile(QStringLiteral("x.txt"), "x"));
        HttpClient client;
        // The target's folder does not exist under the temporary directory.
        QVERIFY(!client.download(site(QStringLiteral("/x.txt")), m_dir.filePath(QStringLiteral("no/such/x.txt"))));
        QVERIFY(client.lastErrorText().contains(QLatin1String("no/such/x.txt")));
        // The failure comes before any request reaches the server.
        QVERIFY(m_server.requests().isEmpty());
    }

    // A deadline or a size cap ends the transfer with its own error; nothing of the reply is
    // kept, in memory or in the destination.
    void boundedTransfers_data()
    {
        QTest::addColumn<QString>("source"); // "trickle", "flood" or "https"
        QTest::addColumn<int>("deadlineSeconds");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("toFile"); // false: the reply to a form post, kept in memory
        QTest::addColumn<QString>("error");
        // One byte every 300 ms never stalls for the client's 2 s, but never finishes either.
        QTest::newRow("trickle past the deadline, form reply") << "trickle" << 2 << qint64(0) << false << "w ciągu 2 s";
        QTest::newRow("trickle past the deadline, file") << "trickle" << 2 << qint64(0) << true << "w ciągu 2 s";
        QTest::newRow("announced length over the cap")
            << "https" << 0 << qint64(100000) << true << "większa niż 100000 bajtów";
        // The flood sends no length ahead, so the cap must stop it while reading.
        QTest::newRow("unannounced body over the cap, form reply")
            << "flood" << 0 << qint64(100000) << false << "większa niż 100000 bajtów";
        QTest::newRow("unannounced body over the cap, file")
            << "flood" << 0 << qint64(100000) << true << "większa niż 100000 bajtów";
        // 299 776 bytes fit under 300 000, with 30 s to arrive.
        QTest::newRow("body just within both") << "https" << 30 << qint64(300000) << true << "";
    }

    void boundedTransfers()
    {
        QFETCH(QString, source);
        QFETCH(int, deadlineSeconds);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, toFile);
        QFETCH(QString, error);

        // Only the file rows of trickle and flood start this server; the others use the HTTPS
        // fixture.
        TrickleServer slow;
        QString url;
        if (source == QLatin1String("https")) {
            // 300000 / 256 is 1 171 in integer division, so 299 776 bytes in all.
            QVERIFY(m_server.addFile(QStringLiteral("big.bin"), allBytes().repeated(300000 / 256)));
            url = site(QStringLiteral("/big.bin"));
        } else if (!toFile) {
            // The same peers answering a form post.
            HttpsFixture::Reply answer = reply(200, QByteArray(1000, 't'));
            if (source == QLatin1String("trickle")) {
                answer.stall = HttpsFixture::Reply::Stall::Trickle;
                // One part every 300 ms: each gap stays under the 2 s stall limit.
                answer.intervalMs = 300;
            } else {
                answer.stall = HttpsFixture::Reply::Stall::Flood;
                // 50 000 000 bytes, far past the 100 000-byte cap.
                answer.floodBytes = 50000000;
            }
            m_server.setReply("POST", QStringLiteral("/reply"), answer);
            url = site(QStringLiteral("/reply"));
        } else {
            QVERIFY2(slow.start(), qPrintable(slow.errorText()));
            // The paths carry the same figures as the form-post replies above.
            url = slow.url(source == QLatin1String("trickle") ? QStringLiteral("/trickle/1000/300")
                                                              : QStringLiteral("/flood/50000000"));
        }
        HttpClient::Options options = HttpClient::defaultOptions();
        options.deadlineSeconds = deadlineSeconds;
        options.maxBodyBytes = maxBytes;
        HttpClient client(options);

        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("setup.bin"));
        QElapsedTimer clock;
        clock.start();
        // Pre-filled with "stale" so the check below shows a refused reply clears the body.
        HttpClient::Reply posted{0, "stale"};
        // An empty form is posted for the memory rows.
        const bool ok = toFile ? client.download(url, target) : client.postForm(url, {}, posted);
        if (error.isEmpty()) {
            QVERIFY2(ok, qPrintable(client.lastErrorText()));
            // The whole 299 776 bytes arrived.
            QCOMPARE(QFileInfo(target).size(), qint64(300000 / 256 * 256));
            return;
        }
        QVERIFY(!ok);
        // Each limit names itself: the deadline in seconds, the cap in bytes.
        QVERIFY2(client.lastErrorText().contains(error), qPrintable(client.lastErrorText()));
        QVERIFY(toFile || posted.body.isEmpty()); // nothing of a refused reply is kept
        // Hidden entries included: no partial file remains for any row, and the form rows never
        // write one.
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Not a timing test: only that the transfer did not run on to its natural end.
        QVERIFY(clock.elapsed() < 60000);
    }

    // A reply kept in memory never passes 1 MiB, whatever the options allow and whatever its
    // status; a reply of exactly 1 MiB still arrives whole.
    void memoryRepliesAreCapped_data()
    {
        QTest::addColumn<HttpsFixture::Reply>("answer");
        QTest::addColumn<qint64>("maxBodyBytes");
        QTest::addColumn<bool>("whole");

        // The error text below gives this cap as 1 048 576 bytes.
        const qint64 cap = HttpClient::maxMemoryReplyBytes;
        const HttpsFixture::Reply atCap = reply(200, QByteArray(cap, 'a'));
        HttpsFixture::Reply overCap = reply(200, "b");
        overCap.stall = HttpsFixture::Reply::Stall::Flood;
        // cap + 1 bytes, one past the limit.
        overCap.floodBytes = cap + 1;
        HttpsFixture::Reply announced = reply(500, "c");
        announced.stall = HttpsFixture::Reply::Stall::Flood;
        announced.headers = {{"Content-Length", "4294967296"}};
        // A status of 500 announcing 4 294 967 296 bytes, 4 GiB, which is also how much the flood
        // would send.
        announced.floodBytes = qint64(4) << 30;
        QTest::newRow("exactly the cap") << atCap << qint64(0) << true;
        QTest::newRow("one byte over") << overCap << qint64(0) << false;
        // maxBodyBytes of ten times the cap does not lift it.
        QTest::newRow("over though the options allow more") << overCap << 10 * cap << false;
        QTest::newRow("4 GiB error page announced") << announced << qint64(0) << false;
    }

    void memoryRepliesAreCapped()
    {
        QFETCH(HttpsFixture::Reply, answer);
        QFETCH(qint64, maxBodyBytes);
        QFETCH(bool, whole);
        m_server.setReply("*", QStringLiteral("/reply"), answer);
        HttpClient::Options options = HttpClient::defaultOptions();
        options.maxBodyBytes = maxBodyBytes;
        HttpClient client(options);
        HttpClient::Reply posted;
        const bool ok = client.postForm(site(QStringLiteral("/reply")), {}, posted);
        const QByteArray body = posted.body;
        if (whole) {
            QVERIFY2(ok, qPrintable(client.lastErrorText()));
            // The body is compared against the full 1 MiB reply sent.
            QCOMPARE(body, answer.body);
            return;
        }
        QVERIFY(!ok);
        // Nothing of the over-cap reply is handed back.
        QVERIFY(body.isEmpty());
        QVERIFY2(client.lastErrorText().contains(QStringLiteral("większa niż 1048576 bajtów")),
                 qPrintable(client.lastErrorText()));
    }

    void repliesAreTakenInOrder()
    {
        // Later tests rely on this: a list of replies is taken in order, the last one repeating,
        // and a route without a query matches a target with one.
        m_server.setReplies("POST", QStringLiteral("/seq"), {reply(500, "first"), reply(200, "OK:1")});
        HttpClient client;
        HttpForm form;
        QStringList bodies;
        for (int i = 0; i < 3; ++i) {
            HttpClient::Reply answer;
            QVERIFY(client.postForm(site(QStringLiteral("/seq?x=1")), form, answer));
            bodies << QString::fromLatin1(answer.body);
        }
        // The list holds two replies, so the third post repeats "OK:1".
        QCOMPARE(bodies, (QStringList{QStringLiteral("first"), QStringLiteral("OK:1"), QStringLiteral("OK:1")}));
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 3);
        // path() drops the query while target keeps it.
        QCOMPARE(requests[2].path(), QByteArray("/seq"));
        QCOMPARE(requests[2].target, QByteArray("/seq?x=1"));
    }
};

VELMORA_TEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
