/*
 * Drives the Python HTTPS script through files in the work folder. prepare makes the served root
 * and the bodies folder, and arguments passes their paths to the script. Each change of routes or
 * S3 settings rewrites replies.json as one whole table, built from m_routes and m_s3 alone, so the
 * file always holds the latest calls. The script logs requests to requests.jsonl, which requests()
 * parses back, loading each body from the file an entry names.
 */
#include "support/HttpsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit, so a reader sees
// the old table or the new one, never half of one. Unlike the writeFile of Files.h, it neither
// makes folders nor fails the test.
bool writeFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// Gives the table's "stall" string; None, and any value outside the enum, fall through to "none".
QByteArray stallName(HttpsFixture::Reply::Stall stall)
{
    switch (stall) {
    case HttpsFixture::Reply::Stall::Silent:
        return "silent";
    case HttpsFixture::Reply::Stall::Partial:
        return "partial";
    case HttpsFixture::Reply::Stall::Trickle:
        return "trickle";
    case HttpsFixture::Reply::Stall::Flood:
        return "flood";
    case HttpsFixture::Reply::Stall::None:
        break;
    }
    return "none";
}

} // namespace

QByteArray HttpsFixture::Request::path() const
{
    // Example: target "/a?b=1" has "?" at index 2 and gives "/a"; a target without "?" comes back
    // whole.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

QByteArray HttpsFixture::Request::header(const QByteArray& name) const
{
    // Scans in received order, so of repeated headers the first one wins.
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

HttpsFixture::HttpsFixture(const QStringList& hostNames)
    : TlsTestServer(QStringLiteral("HTTPS"), QStringLiteral("https_fixture.py"), hostNames)
{
}

bool HttpsFixture::prepare()
{
    // Both folders must exist before the script starts, since arguments() hands it their paths.
    QDir(workFolder()).mkpath(QStringLiteral("root"));
    QDir(workFolder()).mkpath(QStringLiteral("bodies"));
    // The script is started with --replies, so the table must exist first; the comma expression
    // sets m_error and returns false.
    if (!writeReplies())
        return m_error = QStringLiteral("Cannot write the reply table."), false;
    return true;
}

QStringList HttpsFixture::arguments() const
{
    const QString dir = workFolder();
    return {QStringLiteral("--cert"),    dir + QStringLiteral("/server.crt"),
            QStringLiteral("--key"),     dir + QStringLiteral("/server.key"),
            QStringLiteral("--root"),    rootFolder(),
            QStringLiteral("--replies"), dir + QStringLiteral("/replies.json"),
            QStringLiteral("--log"),     dir + QStringLiteral("/requests.jsonl"),
            QStringLiteral("--bodies"),  dir + QStringLiteral("/bodies")};
}

QString HttpsFixture::url(const QString& path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(port()).arg(path);
}

QString HttpsFixture::connectTo(const QString& host, int port) const
{
    return QStringLiteral("%1:%2:127.0.0.1:%3").arg(host).arg(port).arg(this->port());
}

HttpClient::Options HttpsFixture::clientOptions(const QStringList& hostNames) const
{
    HttpClient::Options options;
    options.caFile = caFile();
    // localhost at port() is always mapped to itself, so url() works under these options; the
    // named hosts use 443.
    options.connectTo << connectTo(QStringLiteral("localhost"), port());
    for (const QString& host : hostNames)
        options.connectTo << connectTo(host);
    return options;
}

QString HttpsFixture::rootFolder() const
{
    return workFolder() + QStringLiteral("/root");
}

bool HttpsFixture::addFile(const QString& relativePath, const QByteArray& content)
{
    const QString path = rootFolder() + QLatin1Char('/') + relativePath;
    // The local writeFile does not make folders, so nested relative paths need mkpath here.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFile(path, content);
}

void HttpsFixture::setReply(const QByteArray& method, const QString& path, const Reply& reply)
{
    setReplies(method, path, {reply});
}

void HttpsFixture::setReplies(const QByteArray& method, const QString& path, const QList<Reply>& replies)
{
    // Matching is exact, so "*" and "GET" are separate routes; a method and path pair already
    // present is replaced, so each pair appears once.
    for (Route& route : m_routes) {
        if (route.method == method && route.path == path) {
            route.replies = replies;
            // Write failures are ignored here and in the other setters; only prepare() reports
            // one.
            writeReplies();
            return;
        }
    }
    m_routes.append({method, path, replies});
    writeReplies();
}

void HttpsFixture::clearReplies()
{
    // An empty routes list leaves every request to the default GET, HEAD and PUT handling.
    m_routes.clear();
    writeReplies();
}

void HttpsFixture::setS3Bucket(const QString& accessKeyId, const QString& secretAccessKey, const QString& region)
{
    // Replaces any bucket set before.
    m_s3 = S3Bucket{accessKeyId, secretAccessKey, region};
    writeReplies();
}

void HttpsFixture::clearS3Bucket()
{
    m_s3.reset();
    writeReplies();
}

QString HttpsFixture::objectFile(const QString& key) const
{
    // The key is joined with "/" under rootFolder(), where addFile also writes; key "a/b.bin" lies
    // at root/a/b.bin.
    return rootFolder() + QLatin1Char('/') + key;
}

bool HttpsFixture::writeReplies()
{
    // Static, so it is shared by every fixture in the process and keeps rising, never repeating a
    // number within one test run.
    static int generation = 0;
    QJsonArray routes;
    for (const Route& route : m_routes) {
        QJsonArray replies;
        for (const Reply& reply : route.replies) {
            QJsonArray headers;
            for (const auto& header : reply.headers)
                headers.append(QJsonArray{QString::fromLatin1(header.first), QString::fromLatin1(header.second)});
            // The body goes as base64 because a JSON string cannot hold arbitrary bytes;
            // floodBytes becomes a JSON double, exact up to 2^53. Headers and the reason go
            // through Latin-1, one character per byte.
            replies.append(QJsonObject{{"status", reply.status},
                                       {"body_b64", QString::fromLatin1(reply.body.toBase64())},
                                       {"headers", headers},
                                       {"stall", QString::fromLatin1(stallName(reply.stall))},
                                       {"part_bytes", reply.partBytes},
                                       {"stall_seconds", reply.stallSeconds},
                                       {"interval_ms", reply.intervalMs},
                                       {"flood_bytes", double(reply.floodBytes)},
                                       {"reason", QString::fromLatin1(reply.reason)}});
        }
        routes.append(
            QJsonObject{{"method", QString::fromLatin1(route.method)}, {"path", route.path}, {"replies", replies}});
    }
    // The generation makes every write a new table, which restarts the reply lists.
    QJsonObject table{{"generation", ++generation}, {"routes", routes}};
    // The "s3" key is written only while a bucket is set; clearS3Bucket leaves it out.
    if (m_s3) {
        table.insert("s3", QJsonObject{{"access_key", m_s3->accessKeyId},
                                       {"secret_key", m_s3->secretAccessKey},
                                       {"region", m_s3->region},
                                       {"service", "s3"}});
    }
    return writeFile(workFolder() + QStringLiteral("/replies.json"), QJsonDocument(table).toJson());
}

QList<HttpsFixture::Request> HttpsFixture::requests() const
{
    QList<Request> result;
    QFile log(workFolder() + QStringLiteral("/requests.jsonl"));
    // With no log file there is nothing recorded, and the list is empty.
    if (!log.open(QIODevice::ReadOnly))
        return result;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        // trimmed() removes the newline, so blank lines are skipped.
        if (line.isEmpty())
            continue;
        // A line that is not a JSON object parses to an empty object and still yields a Request
        // with empty fields.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        Request request;
        request.method = entry.value("method").toString().toLatin1();
        request.target = entry.value("target").toString().toLatin1();
        for (const QJsonValue& header : entry.value("headers").toArray()) {
            const QJsonArray pair = header.toArray();
            // A pair shorter than two gives an empty name or value, since at() past the end yields
            // an undefined value.
            request.headers.append({pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1()});
        }
        request.bodyFile = entry.value("body_file").toString();
        // A missing or unreadable body file leaves body empty while bodyFile keeps the path.
        QFile body(request.bodyFile);
        if (body.open(QIODevice::ReadOnly))
            request.body = body.readAll();
        result.append(request);
    }
    return result;
}

void HttpsFixture::clearRequests()
{
    QFile log(workFolder() + QStringLiteral("/requests.jsonl"));
    // Truncates the log in place rather than removing it; when open fails the old entries stay.
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.close();
}
