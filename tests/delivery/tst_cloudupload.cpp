/*
 * Tests CloudUpload's S3 upload against a local HTTPS fixture, which the client reaches through
 * connectTo redirection and the fixture's CA file. Each test builds a CloudUpload from settings()
 * and options() and calls s3upload2 with a file path and an object key. It then checks the return
 * value, the g_s3_upload_error text, the bar events recorded by RecordingStatusReport, the object
 * file the fixture stored and the requests it logged. init resets the fixture's canned replies,
 * request log, bucket credentials and stored object, so every test starts from the same server
 * state. failures is table-driven: each row of failures_data names one peer behaviour that
 * failures applies before a single upload.
 */
#include "delivery/CloudUpload.h"
#include "platform/ErrorCauses.h"
#include "platform/TextTrim.h"
#include "support/Files.h"
#include "support/HttpsFixture.h"
#include "support/RecordingStatusReport.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// The host the client asks for; options() maps it to the fixture's address.
const QString endpoint = QStringLiteral("s3.eu-central-1.amazonaws.com");
// The Host header every PUT must carry, checked in uploadStoresTheArchive and
// sevenLinesTellTheExchange.
const QString bucketHost = QStringLiteral("velmora-test.s3.eu-central-1.amazonaws.com");
// init registers this key id and the secret below with the fixture; failures changes the last
// character of one of them to make the fixture refuse the request.
const QString accessKeyId = QStringLiteral("AKIAVELMORATEST00001");
const QString secretKey = QStringLiteral("Tst0secret0Key0For0The0Velmora0Bucket0K9");
// Object key; requests send it with a leading slash as the target, and the fixture's
// objectFile(key) is where an accepted body lands.
const QString key = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");

// Uses a fixed seed, so every call with the same size returns the same bytes and runs are
// repeatable.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261212);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// The labels of the seven lines, in their order.
const QStringList sevenLabels{QStringLiteral("response status code = "),
                              QStringLiteral("\r\nresponse status text = "),
                              QStringLiteral("\r\nresponse header: "),
                              QStringLiteral("\r\nresponse body: "),
                              QStringLiteral("\r\n---\r\n"),
                              QStringLiteral("LastRequestStartLine: "),
                              QStringLiteral("\r\nLastRequestHeader: ")};

// Finds each label strictly after the start of the previous one, so the labels must all be present
// and in order. A missing label gives indexOf -1, which is never above the previous position and
// so fails the test at the comparison. The text must also open with the first label and end with
// CRLF.
bool hasSevenLines(const QString& text)
{
    qsizetype at = -1;
    for (const QString& label : sevenLabels) {
        const qsizetype next = text.indexOf(label, at + 1);
        if (next <= at)
            return false;
        at = next;
    }
    return text.startsWith(sevenLabels.first()) && text.endsWith(QLatin1String("\r\n"));
}

} // namespace

class TestCloudUpload : public QObject
{
    Q_OBJECT

    HttpsFixture m_server{{endpoint}};
    // Holds the archive and the other files the tests write, and is removed with the test object.
    QTemporaryDir m_dir;
    QString m_archive;
    // The archive's bytes, compared against what the fixture stored.
    QByteArray m_content;

    // The connect time-out is 5 s and the stall time-out is 2 s, so the "stall" row, whose reply
    // stays silent for 10 s, fails on the stall limit instead of waiting.
    S3Client::Options options() const
    {
        S3Client::Options options;
        options.caFile = m_server.caFile();
        options.connectTo = QStringList{m_server.connectTo(endpoint)};
        options.connectTimeoutSeconds = 5;
        options.stallTimeoutSeconds = 2;
        return options;
    }

    // Carries the same credentials that init makes the fixture accept.
    static CloudUpload::Settings settings()
    {
        CloudUpload::Settings settings;
        settings.endpoint = endpoint;
        settings.bucketHost = bucketHost;
        settings.accessKeyId = accessKeyId;
        settings.secretAccessKey = secretKey;
        return settings;
    }

    // Expects "marquee on", then positions, then "100", then "marquee off". The i-th position must
    // equal i % 100, so the count wraps from 99 to 0. For example, five events read
    // on,1,2,100,off. Three events (on,100,off) are the shortest accepted run.
    static void verifyProgressEnded(const QStringList& events)
    {
        QVERIFY2(events.size() >= 3, qPrintable(events.join(QLatin1Char(','))));
        QCOMPARE(events.first(), QStringLiteral("marquee on"));
        QCOMPARE(events.at(events.size() - 2), QStringLiteral("100"));
        QCOMPARE(events.last(), QStringLiteral("marquee off"));
        // While the task ran the bar counted 1, 2 ... and never stood full.
        for (int i = 1; i < events.size() - 2; ++i) {
            const int position = events.at(i).toInt();
            QVERIFY2(position >= 0 && position < 100, qPrintable(events.join(QLatin1Char(','))));
            QCOMPARE(position, i % 100);
        }
    }

private slots:
    void initTestCase()
    {
        // The fixture must be listening before any test uploads; its error text explains a failed
        // start.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        QVERIFY(m_dir.isValid());
        // More than a few transfer buffers, and not a whole number of them.
        m_content = randomBytes(3 * 1024 * 1024 + 12345);
        m_archive = m_dir.filePath(QStringLiteral("raport-1F.zip"));
        QVERIFY(writeFile(m_archive, m_content));
    }

    // Removing the stored object makes the later existence checks reflect only the current test's
    // upload.
    void init()
    {
        m_server.clearReplies();
        m_server.clearRequests();
        m_server.setS3Bucket(accessKeyId, secretKey);
        QFile::remove(m_server.objectFile(key));
    }

    // Checks for exactly one PUT, framed by Content-Length rather than chunked, with no
    // Content-Type header. Its payload hash must be the hex SHA-256 of the body, and its AWS4
    // credential scope must name eu-central-1 and s3. The secret itself must never appear in the
    // header.
    void uploadStoresTheArchive()
    {
        RecordingStatusReport progress;
        CloudUpload upload(progress, settings(), options());
        QVERIFY2(upload.s3upload2(m_archive, QLatin1Char('/') + key), qPrintable(upload.g_s3_upload_error()));
        QCOMPARE(upload.g_s3_upload_error(), QString());
        verifyProgressEnded(progress.barEvents);

        QVERIFY(readFile(m_server.objectFile(key)) == m_content);
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        const HttpsFixture::Request& put = requests.first();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.target, (QLatin1Char('/') + key).toUtf8());
        QCOMPARE(put.header("Host"), bucketHost.toUtf8());
        QCOMPARE(put.header("Content-Length"), QByteArray::number(m_content.size()));
        QVERIFY(put.header("Transfer-Encoding").isEmpty());
        QVERIFY(put.header("Content-Type").isEmpty());
        QCOMPARE(put.header("x-amz-content-sha256"),
                 QCryptographicHash::hash(m_content, QCryptographicHash::Sha256).toHex());
        const QByteArray authorization = put.header("Authorization");
        QVERIFY2(authorization.startsWith("AWS4-HMAC-SHA256 Credential=" + accessKeyId.toUtf8() + '/'),
                 authorization.constData());
        QVERIFY2(authorization.contains("/eu-central-1/s3/aws4_request"), authorization.constData());
        QVERIFY(!authorization.contains(secretKey.toUtf8()));
    }

    // A zero-length file must still succeed and leave a zero-byte object on the fixture.
    void emptyArchive()
    {
        const QString empty = m_dir.filePath(QStringLiteral("pusty.zip"));
        QVERIFY(writeFile(empty, QByteArray()));
        RecordingStatusReport progress;
        CloudUpload upload(progress, settings(), options());
        QVERIFY2(upload.s3upload2(empty, QLatin1Char('/') + key), qPrintable(upload.g_s3_upload_error()));
        QVERIFY(QFileInfo::exists(m_server.objectFile(key)));
        QCOMPARE(QFileInfo(m_server.objectFile(key)).size(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("peer");
        // A non-zero status means the error text must hold the seven labelled lines.
        QTest::addColumn<int>("status");    // of the answer, 0 when none comes
        QTest::addColumn<QString>("first"); // the start of the one line, for failures without an answer

        // Even a 201 answer must make s3upload2 return false.
        QTest::newRow("status 403") << "reply" << 403 << QString();
        QTest::newRow("status 201") << "reply" << 201 << QString();
        QTest::newRow("status 403, a long phrase and 4 MB of body") << "long reply" << 403 << QString();
        QTest::newRow("wrong secret") << "wrong secret" << 403 << QString();
        QTest::newRow("unknown access key") << "wrong key id" << 403 << QString();
        // The cloud is not the user's to set: its advice is the internet connection, or
        // whatever answers in its place.
        QTest::newRow("refused connection")
            << "refused" << 0 << ErrorCauses::sentence(ErrorCauses::Cause::NoConnection, ErrorCauses::Peer::Cloud);
        QTest::newRow("untrusted certificate")
            << "untrusted" << 0 << ErrorCauses::sentence(ErrorCauses::Cause::Certificate, ErrorCauses::Peer::Cloud);
        QTest::newRow("stall past the time-out") << "stall" << 0 << QStringLiteral("Przesyłanie zatrzymało się");
        QTest::newRow("no such file") << "no file" << 0 << QStringLiteral("Nie można otworzyć");
    }

    void failures()
    {
        QFETCH(QString, peer);
        QFETCH(int, status);
        QFETCH(QString, first);

        S3Client::Options clientOptions = options();
        CloudUpload::Settings bucket = settings();
        QString source = m_archive;
        if (peer == QLatin1String("reply"))
            m_server.setReply("PUT", QLatin1Char('/') + key, HttpsFixture::Reply{status, "<Error>refused</Error>"});
        if (peer == QLatin1String("long reply")) {
            HttpsFixture::Reply flood{status, "<Error>refused</Error>"};
            flood.stall = HttpsFixture::Reply::Stall::Flood;
            flood.floodBytes = 4 * 1024 * 1024;
            flood.reason = QByteArray(60000, 'F');
            m_server.setReply("PUT", QLatin1Char('/') + key, flood);
        }
        if (peer == QLatin1String("wrong secret"))
            bucket.secretAccessKey = QStringLiteral("Tst0secret0Key0For0The0Velmora0Bucket0K8");
        if (peer == QLatin1String("wrong key id"))
            bucket.accessKeyId = QStringLiteral("AKIAVELMORATEST00002");
        if (peer == QLatin1String("refused"))
            clientOptions.connectTo = QStringList{endpoint + QStringLiteral(":443:127.0.0.1:1")};
        if (peer == QLatin1String("untrusted"))
            clientOptions.caFile = m_server.otherCaFile();
        if (peer == QLatin1String("stall")) {
            HttpsFixture::Reply silent;
            silent.stall = HttpsFixture::Reply::Stall::Silent;
            // Ten seconds of silence is past the 2 s stall limit from options().
            silent.stallSeconds = 10;
            m_server.setReply("PUT", QLatin1Char('/') + key, silent);
        }
        if (peer == QLatin1String("no file"))
            source = m_dir.filePath(QStringLiteral("nie-ma.zip"));

        RecordingStatusReport progress;
        CloudUpload upload(progress, bucket, clientOptions);
        QVERIFY(!upload.s3upload2(source, QLatin1Char('/') + key));
        const QString error = upload.g_s3_upload_error();
        // Checks both the secret the fixture accepts and the one actually sent, which differ in
        // the "wrong secret" row.
        QVERIFY2(!error.contains(secretKey) && !error.contains(bucket.secretAccessKey), qPrintable(error));
        QVERIFY2(error.endsWith(QLatin1String("\r\n")), qPrintable(error));
        // The server's parts of the report are cut to their first few KiB each.
        QVERIFY2(error.size() < 4 * TextTrim::peerTextLimit, qPrintable(error.left(300)));
        if (status != 0) {
            QVERIFY2(hasSevenLines(error), qPrintable(error));
            QVERIFY2(error.startsWith(QStringLiteral("response status code = %1\r\n").arg(status)), qPrintable(error));
        } else {
            QCOMPARE(error.count(QLatin1String("\r\n")), 1);
            QVERIFY(error.size() > 2);
            QVERIFY2(error.startsWith(first), qPrintable(error));
        }
        // Skipped for the canned-reply rows and the stall row; the other rows must leave no object
        // behind.
        if (!peer.endsWith(QLatin1String("reply")) && peer != QLatin1String("stall"))
            QVERIFY(!QFileInfo::exists(m_server.objectFile(key)));
        verifyProgressEnded(progress.barEvents);
        // A missing source file must fail before any request reaches the server.
        if (peer == QLatin1String("no file"))
            QCOMPARE(m_server.requests().size(), 0);
        // Fifteen events leave at least twelve positions between the marquee and 100 events, so
        // the bar kept counting while the reply was withheld.
        if (peer == QLatin1String("stall"))
            QVERIFY2(progress.barEvents.size() >= 15, qPrintable(progress.barEvents.join(QLatin1Char(','))));
    }

    void sevenLinesTellTheExchange()
    {
        // The fixture expects a different secret, so it answers 403 with a SignatureDoesNotMatch
        // body.
        m_server.setS3Bucket(accessKeyId, QStringLiteral("AnotherSecretThanTheOneTheProgramHas0000"));
        RecordingStatusReport progress;
        CloudUpload upload(progress, settings(), options());
        QVERIFY(!upload.s3upload2(m_archive, QLatin1Char('/') + key));
        const QString error = upload.g_s3_upload_error();
        QVERIFY2(hasSevenLines(error), qPrintable(error));
        // Returns the text between a label and the next one, or up to the final CRLF for the last
        // label. For example, part(0) is what lies between "response status code = " and
        // "\r\nresponse status text = ", here "403".
        const auto part = [&](int index) {
            const qsizetype from = error.indexOf(sevenLabels[index]) + sevenLabels[index].size();
            const qsizetype to =
                index + 1 < sevenLabels.size() ? error.indexOf(sevenLabels[index + 1]) : error.size() - 2;
            return error.mid(from, to - from);
        };
        QCOMPARE(part(0), QStringLiteral("403"));
        QCOMPARE(part(1), QStringLiteral("Forbidden"));
        QVERIFY2(part(2).contains(QLatin1String("Content-Type: application/xml")), qPrintable(part(2)));
        // The header part must hold only header lines, without the HTTP status line.
        QVERIFY2(!part(2).startsWith(QLatin1String("HTTP/")), qPrintable(part(2)));
        QVERIFY2(part(3).contains(QLatin1String("<Code>SignatureDoesNotMatch</Code>")), qPrintable(part(3)));
        QCOMPARE(part(5), QStringLiteral("PUT /%1 HTTP/1.1").arg(key));
        const QString header = part(6);
        QVERIFY2(header.contains(QStringLiteral("Host: ") + bucketHost + QLatin1String("\r\n")), qPrintable(header));
        QVERIFY2(header.contains(QStringLiteral("Authorization: AWS4-HMAC-SHA256 Credential=") + accessKeyId),
                 qPrintable(header));
        QVERIFY2(header.contains(QLatin1String("SignedHeaders=host;x-amz-content-sha256;x-amz-date")),
                 qPrintable(header));
        QVERIFY(!header.contains(secretKey));
    }

    // Reuses one CloudUpload instance, so the error text left by the failed upload must be cleared
    // by the successful one that follows.
    void nextUploadStartsClean()
    {
        m_server.setReply("PUT", QLatin1Char('/') + key, HttpsFixture::Reply{500, "busy"});
        RecordingStatusReport progress;
        CloudUpload upload(progress, settings(), options());
        QVERIFY(!upload.s3upload2(m_archive, QLatin1Char('/') + key));
        QVERIFY(!upload.g_s3_upload_error().isEmpty());
        m_server.clearReplies();
        QVERIFY2(upload.s3upload2(m_archive, QLatin1Char('/') + key), qPrintable(upload.g_s3_upload_error()));
        QCOMPARE(upload.g_s3_upload_error(), QString());
        QVERIFY(readFile(m_server.objectFile(key)) == m_content);
    }
};

// The moc include after this line is needed because TestCloudUpload, which uses Q_OBJECT, is
// declared in this .cpp file.
VELMORA_TEST_MAIN(TestCloudUpload)
#include "tst_cloudupload.moc"
