#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One signed PUT of a file to S3-compatible storage over HTTPS, its body streamed from disk.
// The request is signed with AWS Signature Version 4; the payload hash is computed by the
// caller beforehand, so the body never has to be held in memory. Nothing throws; a PUT
// that got no answer returns false and leaves lastErrorText(), which never holds the
// secret key. Server certificates are always verified.
class S3Client
{
public:
    struct Options
    {
        // PEM file of the certificate authorities to trust instead of the system's store.
        QString caFile;
        // Entries "host:port:address:port", as HttpClient::Options::connectTo.
        QStringList connectTo;
        int connectTimeoutSeconds = 30;
        // A transfer that moves no byte for this long (sending or waiting for the answer)
        // is given up.
        int stallTimeoutSeconds = 60;
    };

    struct PutRequest
    {
        QString endpointHost; // where the connection goes
        int port = 443;
        QString hostHeader; // the Host the request names and the signature covers
        QString path;       // "/" and the object's key
        QString sourceFile;
        QString payloadSha256Hex; // SHA-256 of the file's bytes, lower-case hex
        QString accessKeyId;
        QString secretAccessKey;
        QString region;
        QString service = QStringLiteral("s3");
    };

    // What went over the wire, for a failure report.
    struct Exchange
    {
        int status = 0; // 0 when no answer came
        QString statusText;
        // What the server said, each kept to its first few KiB.
        QString responseHeader; // the answer's header lines, CR LF between them
        QByteArray responseBody;
        QString requestStartLine;
        QString requestHeader; // the header lines sent, CR LF between them
    };

    S3Client();
    explicit S3Client(const Options& options);

    const Options& options() const { return m_options; }

    // Sends the PUT with the file's size as Content-Length. True when an answer came,
    // whatever its status; the exchange then holds it.
    bool put(const PutRequest& request, Exchange& exchange);

    QString lastErrorText() const { return m_lastError; }

private:
    Options m_options;
    QString m_lastError;
};
