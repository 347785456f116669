#pragma once

#include "platform/HttpClient.h"
#include "support/TlsTestServer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// An HTTPS server on 127.0.0.1 for tests (tests/support/https_fixture.py), with a test
// certificate authority of its own made by the openssl command.
//
//     HttpsFixture server({QStringLiteral("www.velmora.example")});
//     QVERIFY2(server.start(), qPrintable(server.errorText()));
//     HttpClient::setDefaultOptions(server.clientOptions({QStringLiteral("www.velmora.example")}));
//     server.addFile(QStringLiteral("update/velmora.txt"), "...");     // GET serves it
//     server.setReply("POST", "/api/register", HttpsFixture::Reply{200, "OK"});
//     ... run the code under test against https://www.velmora.example/... ...
//     const auto requests = server.requests();                        // what arrived, in order
//
// Without a configured reply a GET or HEAD serves the file of that path from rootFolder()
// (404 when there is none), a PUT gets 200 with an empty body, anything else 404.
// Every request is recorded before it is answered, so once the client has its reply the
// request is in requests(). The destructor stops the server.
//
// With setS3Bucket() the server also plays an S3 bucket: every PUT must carry a valid
// Signature Version 4 (checked with botocore's signer under the given secret) and a body
// that matches its x-amz-content-sha256, or it is refused as S3 refuses it (403, 400);
// a PUT that passes is stored as objectFile(key), key being the path without its "/".
class HttpsFixture : public TlsTestServer
{
public:
    struct Reply
    {
        enum class Stall {
            None,
            Silent,  // accept the request and send nothing at all
            Partial, // send the status, the headers with the full length and partBytes bytes, then nothing
            Trickle, // send the status, the headers with the full length, then a byte every intervalMs
            Flood,   // send the status, the headers (a length only when given) and floodBytes bytes at full speed
        };

        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added when missing (not for Flood)
        Stall stall = Stall::None;
        int partBytes = 0;
        int stallSeconds = 30; // how long a stalled or trickling answer holds the connection open
        int intervalMs = 200;  // Trickle: the pause after each byte
        qint64 floodBytes = 0; // Flood: how much is sent, the body repeated (or "x" when empty)
        QByteArray reason;     // the status line's reason phrase; empty: the usual one for the status
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;  // as received (chunked bodies decoded)
        QString bodyFile; // the same bytes on disk, for large bodies

        QByteArray path() const; // the target without its query
        // The first header of that name (case-insensitive); empty when missing.
        QByteArray header(const QByteArray& name) const;
    };

    // The server certificate names "localhost" and 127.0.0.1, and the extra host names given
    // here (the production hosts that tests redirect with clientOptions()).
    // start(), stop(), isRunning(), errorText(), port(), caFile(), otherCaFile() and
    // serverLog() come from TlsTestServer.
    explicit HttpsFixture(const QStringList& hostNames = {});

    // "https://localhost:<port>" followed by `path`, which starts with "/".
    QString url(const QString& path) const;

    // Client options that trust caFile() and send every connection for host:443 of each
    // name (and for localhost at port()) to this server.
    HttpClient::Options clientOptions(const QStringList& hostNames = {}) const;
    // "host:port:127.0.0.1:<port>", one entry of HttpClient::Options::connectTo.
    QString connectTo(const QString& host, int port = 443) const;

    // Served files: the folder, and a helper that writes one file under it.
    QString rootFolder() const;
    bool addFile(const QString& relativePath, const QByteArray& content);

    // Answers for a method ("*" for any) and a path; a path with "?" must match the whole
    // target. Each request takes the next reply of the list and the last one repeats.
    // Any change of the answers starts every list from its first reply again.
    void setReply(const QByteArray& method, const QString& path, const Reply& reply);
    void setReplies(const QByteArray& method, const QString& path, const QList<Reply>& replies);
    void clearReplies();

    // Checks and stores PUT requests as an S3 bucket with these credentials would;
    // clearS3Bucket() ends that. Like the replies, it may change while the server runs.
    void setS3Bucket(const QString& accessKeyId, const QString& secretAccessKey,
                     const QString& region = QStringLiteral("eu-central-1"));
    void clearS3Bucket();
    // Where an object that a PUT stored lies.
    QString objectFile(const QString& key) const;

    // Every request since the start or the last clearRequests(), in arrival order.
    QList<Request> requests() const;
    void clearRequests();

protected:
    bool prepare() override;
    QStringList arguments() const override;

private:
    bool writeReplies();

    struct Route
    {
        QByteArray method;
        QString path;
        QList<Reply> replies;
    };
    QList<Route> m_routes;
    struct S3Bucket
    {
        QString accessKeyId;
        QString secretAccessKey;
        QString region;
    };
    std::optional<S3Bucket> m_s3;
};
