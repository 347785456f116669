/*
 * Runs HTTP requests through libcurl, either saving a GET body into a file or keeping a POST reply
 * in memory. perform() sets up one easy handle and points its header, write and progress callbacks
 * at a Transfer. The callbacks fill it with the body and with flags for why a transfer was cut
 * short. After curl_easy_perform returns, perform() turns the first flag set, in a fixed order,
 * into the error text. downloadFile() wraps this in a QSaveFile committed only on success, and
 * postForm() first bounds the reply's size and duration.
 */
#include "platform/HttpClient.h"

#include "BuildConfig.h"
#include "platform/CurlEasy.h"
#include "platform/KitTask.h"
#include "platform/TextTrim.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <curl/curl.h>

#include <chrono>

namespace {

// Guards g_defaults, which any thread may read or replace through defaultOptions and
// setDefaultOptions.
QMutex g_defaultsMutex;
HttpClient::Options g_defaults;

enum class Sink { File, Reply };

// What one transfer collects while libcurl runs it.
struct Transfer
{
    CURL* curl = nullptr;
    Sink sink = Sink::Reply;
    QSaveFile* file = nullptr;
    QByteArray* memory = nullptr;
    KitTask* task = nullptr;
    std::chrono::steady_clock::duration stallLimit{};
    std::chrono::steady_clock::time_point lastMove;
    // time_point::max() stands for no deadline, so the progress check never fires while
    // deadlineSeconds is 0.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    qint64 maxBody = 0; // 0: no limit
    qint64 bodyBytes = 0;
    // Sum of bytes downloaded and uploaded at the last progress call; any change in it counts as
    // movement.
    curl_off_t lastBytes = 0;
    bool stalled = false;
    bool pastDeadline = false;
    bool tooLarge = false;
    QByteArray reason;          // reason phrase of the last status line
    bool refusedStatus = false; // the body of a non-2xx reply was refused
    bool fileFailed = false;
};

long responseCode(CURL* curl)
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found": keep what follows the code
        const QList<QByteArray> parts = line.split(' ');
        // Skips the protocol and code tokens and their two blanks: in "HTTP/1.1 404 Not Found"
        // that is 8 + 3 + 2 = 13 bytes, leaving "Not Found". A line with no phrase, such as
        // "HTTP/2 200", clears it. Each status line overwrites it, so after redirects the last one
        // stays.
        transfer->reason = parts.size() > 2 ? line.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
    }
    // Returning anything but the full length would make libcurl abort the transfer.
    return size * count;
}

size_t onWrite(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Only a file download checks the status; a reply kept in memory stores the body whatever its
    // status.
    if (transfer->sink != Sink::Reply) {
        const long status = responseCode(transfer->curl);
        // Redirect bodies return before the size count, so they never use up maxBody.
        if (status >= 300 && status <= 399)
            return bytes; // the body of a redirect on the way
        if (!isSuccess(status)) {
            // An error page must never end up as the downloaded file.
            transfer->refusedStatus = true;
            // Returning fewer bytes than given makes libcurl stop with a write error; perform
            // reports the status instead because refusedStatus is checked first.
            return 0;
        }
    }
    // Bytes are counted before they are stored, so the chunk that crosses the limit is never kept:
    // with a limit of 1024, the chunk carrying byte 1025 is refused.
    transfer->bodyBytes += qint64(bytes);
    if (transfer->maxBody > 0 && transfer->bodyBytes > transfer->maxBody) {
        transfer->tooLarge = true;
        return 0;
    }
    if (transfer->sink == Sink::File) {
        if (transfer->file->write(data, qint64(bytes)) != qint64(bytes)) {
            transfer->fileFailed = true;
            return 0;
        }
    } else {
        transfer->memory->append(data, qsizetype(bytes));
    }
    return bytes;
}

// libcurl calls this about once a second even when nothing moves.
int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow)
{
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl's own low-speed limit averages over several seconds, so a burst of data
    // before a stall postpones it; a plain "nothing moved for so long" is what we mean.
    const auto now = std::chrono::steady_clock::now();
    // A nonzero return makes libcurl abort the transfer; the flag set just before it tells perform
    // which reason to report.
    if (now >= transfer->deadline) {
        transfer->pastDeadline = true;
        return 1;
    }
    // downloadTotal is the announced length, 0 while unknown. For a file download only a 2xx
    // reply's length counts, since a redirect or error body is not stored anyway.
    if (transfer->maxBody > 0 && downloadTotal > transfer->maxBody &&
        (transfer->sink == Sink::Reply || isSuccess(responseCode(transfer->curl)))) {
        // The announced length alone is enough to refuse the body.
        transfer->tooLarge = true;
        return 1;
    }
    // Any byte moved in either direction restarts the stall clock; only a full stallLimit with no
    // change gives up.
    if (downloadNow + uploadNow != transfer->lastBytes) {
        transfer->lastBytes = downloadNow + uploadNow;
        transfer->lastMove = now;
    } else if (now - transfer->lastMove >= transfer->stallLimit) {
        transfer->stalled = true;
        return 1;
    }
    // downloadTotal > 0 keeps the division defined while the size is unknown: 512 of 1024 bytes
    // shows 50, and 1024 of 1024 shows 99.
    if (transfer->task && downloadTotal > 0 && isSuccess(responseCode(transfer->curl))) {
        // 100 is kept for the moment the file is in place.
        transfer->task->setPercentDone(int(qMin<curl_off_t>(99, downloadNow * 100 / downloadTotal)));
    }
    return 0;
}

QString statusError(long status, const QByteArray& reason)
{
    // The reason phrase is read as Latin-1, trimmed and shortened by TextTrim::capped; when no
    // phrase remains, the text names the status alone.
    const QString phrase = TextTrim::capped(QString::fromLatin1(reason).trimmed());
    return phrase.isEmpty() ? QStringLiteral("Serwer odpowiedział kodem HTTP %1.").arg(status)
                            : QStringLiteral("Serwer odpowiedział kodem HTTP %1 (%2).").arg(status).arg(phrase);
}

// Runs one request. Returns true when a reply came and, for the downloads, carried a
// 2xx status and was stored; otherwise `error` says why.
bool perform(const HttpClient::Options& options, const QString& url, const QByteArray* postBody, Transfer& transfer,
             int& status, QString& error)
{
    status = 0;
    CurlEasy curl;
    if (!curl.isValid()) {
        error = QStringLiteral("Nie udało się przygotować połączenia HTTP.");
        return false;
    }
    const QByteArray userAgent = QByteArrayLiteral("velmora/" VELMORA_VERSION_TEXT);
    curl.setCommonOptions(url, "http,https", options.caFile, options.connectTo, options.connectTimeoutSeconds);
    auto* c = static_cast<CURL*>(curl.handle());
    transfer.curl = c;
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.constData());
    // A stall limit below 1 s is raised to 1 s, and the stall error text below shows the same
    // raised value.
    transfer.stallLimit = std::chrono::seconds(qMax(1, options.stallTimeoutSeconds));
    transfer.lastMove = std::chrono::steady_clock::now();
    if (options.deadlineSeconds > 0) {
        transfer.deadline = transfer.lastMove + std::chrono::seconds(options.deadlineSeconds);
        // libcurl's own limit also covers the name lookup and the handshake, where no
        // progress call comes; one second later, so that our clearer text wins otherwise.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.deadlineSeconds) * 1000 + 1000);
    }
    transfer.maxBody = qMax<qint64>(0, options.maxBodyBytes);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (postBody) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // CURLOPT_POSTFIELDS keeps a pointer to the bytes instead of copying them, so postBody
        // must stay alive until curl_easy_perform returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        // Without this libcurl waits for a "100 Continue" that many servers never send.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(curl.list({"Expect:"})));
    } else {
        // Downloads follow redirects, but never from https down to plain http.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }

    const CURLcode result = curl_easy_perform(c);
    const long code = responseCode(c);
    status = int(code);
    // The flags are checked before libcurl's result, because an abort from a callback only yields
    // a generic write or abort code, while the flag tells why.
    if (transfer.refusedStatus) {
        error = statusError(code, transfer.reason);
        return false;
    }
    if (transfer.tooLarge) {
        error = QStringLiteral("Odpowiedź serwera jest większa niż %1 bajtów; przesyłanie przerwano.")
                    .arg(transfer.maxBody);
        return false;
    }
    // libcurl's own timeout is set one second past the deadline, and the same code can also come
    // from the connect timeout; so it counts as the deadline only once the clock has passed it.
    if (transfer.pastDeadline || (result == CURLE_OPERATION_TIMEDOUT && options.deadlineSeconds > 0 &&
                                  std::chrono::steady_clock::now() >= transfer.deadline)) {
        error = QStringLiteral("Przesyłanie nie zakończyło się w ciągu %1 s i zostało przerwane: sprawdź połączenie z "
                               "internetem i spróbuj ponownie.")
                    .arg(options.deadlineSeconds);
        return false;
    }
    if (transfer.stalled) {
        error = QStringLiteral("Przesyłanie zatrzymało się: przez %1 s nie przesłano żadnych danych. Sprawdź "
                               "połączenie z internetem i spróbuj ponownie.")
                    .arg(qMax(1, options.stallTimeoutSeconds));
        return false;
    }
    if (transfer.fileFailed) {
        error = QStringLiteral("Nie można zapisać pliku %1: %2")
                    .arg(transfer.file->fileName(), transfer.file->errorString());
        return false;
    }
    if (result != CURLE_OK) {
        error = curl.failureText(result, options.peer);
        return false;
    }
    // A post reply succeeds with any status; only downloads demand 2xx. This also catches a
    // non-2xx reply with no body, where onWrite never ran.
    if (transfer.sink != Sink::Reply && !isSuccess(code)) {
        error = statusError(code, transfer.reason);
        return false;
    }
    return true;
}

// The options of a request whose reply is kept in memory: never unbounded.
HttpClient::Options memoryBounded(HttpClient::Options options)
{
    // maxBodyBytes of 0 or 5 MiB both become 1 MiB while a smaller limit such as 4096 is kept; a
    // deadline of 0 becomes 60 s.
    if (options.maxBodyBytes <= 0 || options.maxBodyBytes > HttpClient::maxMemoryReplyBytes)
        options.maxBodyBytes = HttpClient::maxMemoryReplyBytes;
    if (options.deadlineSeconds <= 0)
        options.deadlineSeconds = HttpClient::memoryDeadlineSeconds;
    return options;
}

bool downloadFile(const HttpClient::Options& options, const QString& url, const QString& destination, KitTask* task,
                  int& status, QString& error)
{
    status = 0;
    // QSaveFile writes into a temporary file beside destination; the destination is replaced only
    // on commit.
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(destination, file.errorString());
        return false;
    }
    Transfer transfer;
    transfer.sink = Sink::File;
    transfer.file = &file;
    transfer.task = task;
    if (!perform(options, url, nullptr, transfer, status, error)) {
        // Discards the temporary file, so the destination stays as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(destination, file.errorString());
        return false;
    }
    // 100 is set only after the file is in place; progress stops at 99 before that.
    if (task)
        task->setPercentDone(100);
    return true;
}

} // namespace

HttpClient::Options HttpClient::defaultOptions()
{
    QMutexLocker lock(&g_defaultsMutex);
    return g_defaults;
}

void HttpClient::setDefaultOptions(const Options& options)
{
    QMutexLocker lock(&g_defaultsMutex);
    g_defaults = options;
}

void HttpClient::globalInit()
{
    CurlEasy::globalInit();
}

// Takes a copy of the process defaults when the client is made; a later setDefaultOptions leaves
// this client unchanged.
HttpClient::HttpClient() : HttpClient(defaultOptions()) {}

HttpClient::HttpClient(const Options& options) : m_options(options)
{
    globalInit();
}

bool HttpClient::download(const QString& url, const QString& destination)
{
    m_lastError.clear();
    return downloadFile(m_options, url, destination, nullptr, m_lastStatus, m_lastError);
}

std::unique_ptr<KitTask> HttpClient::downloadAsync(const QString& url, const QString& destination)
{
    m_lastError.clear();
    const Options options = m_options;
    // The task captures its own copies of the options, url and destination, so it keeps no
    // reference to this client. Its outcome goes only to the task; lastStatus is not set by it.
    return std::make_unique<KitTask>([options, url, destination](KitTask& task) {
        int status = 0;
        QString error;
        if (downloadFile(options, url, destination, &task, status, error))
            return true;
        task.setResultErrorText(error);
        return false;
    });
}

bool HttpClient::postForm(const QString& url, const HttpForm& form, Reply& reply)
{
    m_lastError.clear();
    // reply.body is the memory sink, so it is emptied before the transfer appends to it.
    reply = Reply();
    const QByteArray body = form.encoded();
    Transfer transfer;
    transfer.sink = Sink::Reply;
    transfer.memory = &reply.body;
    const bool ok = perform(memoryBounded(m_options), url, &body, transfer, m_lastStatus, m_lastError);
    reply.status = m_lastStatus;
    // On failure the whole reply, status included, is reset so no partial body is kept; lastStatus
    // still holds the status that came.
    if (!ok)
        reply = Reply();
    return ok;
}
