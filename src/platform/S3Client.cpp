/*
 * Uploads one local file to S3 with a single HTTPS PUT that libcurl signs with SigV4. put() ties a
 * Transfer record on its stack to the libcurl callbacks: onRead streams the file, onHeader and
 * onWrite collect a bounded response, onDebug captures the request as sent, and onProgress gives
 * up on a transfer that stalls. Afterwards the flags in Transfer choose the error text.
 */
#include "platform/S3Client.h"

#include "BuildConfig.h"
#include "platform/CurlEasy.h"
#include "platform/TextTrim.h"

#include <QFile>

#include <curl/curl.h>

#include <chrono>

namespace {

// Per-call state shared by the callbacks; it lives on put()'s stack, so it has to outlive
// curl_easy_perform.
struct Transfer
{
    QFile* file = nullptr;
    bool readFailed = false;
    std::chrono::steady_clock::duration stallLimit{};
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t lastBytes = 0;
    bool stalled = false;
    S3Client::Exchange* exchange = nullptr;
    // S3's error documents are small; whatever else a server sends is kept only as far as a
    // failure report shows it.
    TextTrim::BoundedText responseHeaders;
    TextTrim::BoundedText responseBody;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const qint64 read = transfer->file->read(buffer, qint64(size * count));
    // A read error aborts the transfer, and put() then reports the file instead of libcurl's
    // error.
    if (read < 0) {
        transfer->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(read);
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line ("100 Continue" first, then the answer) starts a new header block.
        const QList<QByteArray> parts = line.split(' ');
        // Example: for "HTTP/1.1 403 Forbidden" the text after the first two fields and their
        // spaces is "Forbidden"; a status line with only two fields leaves it empty.
        transfer->exchange->statusText = TextTrim::capped(
            parts.size() > 2 ? QString::fromLatin1(line.mid(parts[0].size() + parts[1].size() + 2)) : QString());
        // Clearing here keeps only the headers of the final block, so those of an interim 100
        // Continue are dropped.
        transfer->responseHeaders.clear();
    } else if (!line.isEmpty()) {
        if (!transfer->responseHeaders.isEmpty())
            transfer->responseHeaders.append("\r\n", 2);
        transfer->responseHeaders.append(line);
    }
    return size * count;
}

size_t onWrite(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->responseBody.append(data, qsizetype(bytes));
    // The whole size is returned whatever is kept, so a large body does not abort the transfer.
    return bytes;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type != CURLINFO_HEADER_OUT)
        return 0;
    auto* exchange = static_cast<S3Client::Exchange*>(user);
    const QString block = QString::fromLatin1(data, qsizetype(size)).trimmed();
    const qsizetype lineEnd = block.indexOf(QLatin1String("\r\n"));
    // The first line is the request line, such as "PUT /bucket/key HTTP/1.1", and the rest are the
    // headers as signed and sent; each new outgoing block overwrites the previous one.
    exchange->requestStartLine = lineEnd < 0 ? block : block.left(lineEnd);
    exchange->requestHeader = lineEnd < 0 ? QString() : block.mid(lineEnd + 2);
    return 0;
}

// Gives up a transfer that moved no byte for the stall limit. libcurl's own low-speed limit
// averages over a window, so a quick start would postpone it.
int onProgress(void* user, curl_off_t, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow)
{
    auto* transfer = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Example: with a 30 s limit, a byte sum stuck at 5000 since its last change aborts at the
    // first call made 30 s or more later.
    if (downloadNow + uploadNow != transfer->lastBytes) {
        transfer->lastBytes = downloadNow + uploadNow;
        transfer->lastMove = now;
    } else if (now - transfer->lastMove >= transfer->stallLimit) {
        transfer->stalled = true;
        // A non-zero return makes libcurl abort the transfer; the stalled flag lets put() report
        // the stall instead of libcurl's error.
        return 1;
    }
    return 0;
}

} // namespace

S3Client::S3Client() : S3Client(Options()) {}

S3Client::S3Client(const Options& options) : m_options(options)
{
    CurlEasy::globalInit();
}

bool S3Client::put(const PutRequest& request, Exchange& exchange)
{
    m_lastError.clear();
    exchange = Exchange();

    QFile file(request.sourceFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("Nie można odczytać pliku %1: %2").arg(request.sourceFile, file.errorString());
        return false;
    }
    CurlEasy curl;
    if (!curl.isValid()) {
        m_lastError = QStringLiteral("Nie udało się przygotować połączenia HTTP.");
        return false;
    }

    Transfer transfer;
    transfer.file = &file;
    transfer.exchange = &exchange;
    // qMax keeps the limit at 1 s or more, so a zero or negative setting does not abort at the
    // first progress call.
    transfer.stallLimit = std::chrono::seconds(qMax(1, m_options.stallTimeoutSeconds));
    transfer.lastMove = std::chrono::steady_clock::now();

    QString url = QStringLiteral("https://") + request.endpointHost;
    if (request.port != 443)
        url += QLatin1Char(':') + QString::number(request.port);
    url += request.path;
    const QByteArray userAgent = QByteArrayLiteral("velmora/" VELMORA_VERSION_TEXT);
    const QByteArray sigv4 = "aws:amz:" + request.region.toUtf8() + ':' + request.service.toUtf8();
    const QByteArray accessKeyId = request.accessKeyId.toUtf8();
    const QByteArray secretAccessKey = request.secretAccessKey.toUtf8();

    // S3 wants the payload hash as a header; libcurl signs with it instead of hashing the body.
    auto* headers =
        static_cast<curl_slist*>(curl.list({"Host: " + request.hostHeader.toUtf8(),
                                            "x-amz-content-sha256: " + request.payloadSha256Hex.toLower().toLatin1()}));

    curl.setCommonOptions(url, "https", m_options.caFile, m_options.connectTo, m_options.connectTimeoutSeconds);
    auto* c = static_cast<CURL*>(curl.handle());
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L); // PUT
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, accessKeyId.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, secretAccessKey.constData());
    // Progress is turned on only so that onProgress runs; without it the stall check never fires.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // The debug callback is the one place libcurl shows the request exactly as it was sent.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &exchange);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    exchange.responseHeader = transfer.responseHeaders.text();
    exchange.responseBody = transfer.responseBody.text().toUtf8();

    // The order matters: a local read failure and a stall are checked before the libcurl result,
    // because both end as libcurl errors that would hide the real cause.
    if (transfer.readFailed) {
        m_lastError = QStringLiteral("Nie można odczytać pliku %1: %2").arg(request.sourceFile, file.errorString());
    } else if (transfer.stalled) {
        m_lastError = QStringLiteral("Przesyłanie zatrzymało się: przez %1 s nie przesłano żadnych danych. Sprawdź "
                                     "połączenie z internetem i spróbuj ponownie.")
                          .arg(qMax(1, m_options.stallTimeoutSeconds));
    } else if (result == CURLE_SEND_ERROR && status >= 200) {
        // The server answered before it took the whole body (a refusal) and closed; its
        // answer is what counts.
    } else if (result != CURLE_OK) {
        m_lastError = curl.failureText(result, ErrorCauses::Peer::Cloud);
    } else if (status < 100) {
        m_lastError = QStringLiteral("Serwer nie przysłał odpowiedzi.");
    }
    if (!m_lastError.isEmpty()) {
        // On any failure the status is reported as 0, even when the server sent a code.
        exchange.status = 0;
        return false;
    }
    // A successful call may still carry an error status such as 403; judging it is left to the
    // caller, who has the whole exchange.
    exchange.status = int(status);
    return true;
}
