/*
 * Wraps one libcurl easy handle. The constructor runs the once-per-process library setup, creates
 * the handle and attaches a zeroed error buffer. setCommonOptions applies the options every client
 * shares, and errorText and failureText turn a result code into text. String lists made by list()
 * are kept in m_lists and freed in the destructor, only after the handle is gone.
 */
#include "platform/CurlEasy.h"

#include "platform/ErrorCauses.h"
#include "platform/NetworkAbort.h"

#include <curl/curl.h>

#include <mutex>

void CurlEasy::globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The () value-initialises the buffer, so its first byte stays zero until libcurl writes a message
// into it.
CurlEasy::CurlEasy() : m_errorBuffer(new char[CURL_ERROR_SIZE]())
{
    globalInit();
    m_handle = curl_easy_init();
    if (m_handle)
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_errorBuffer.get());
}

CurlEasy::~CurlEasy()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
    // The handle is gone, so nothing refers to the lists any more.
    for (void* list : m_lists)
        curl_slist_free_all(static_cast<curl_slist*>(list));
}

void CurlEasy::setCommonOptions(const QString& url, const char* protocols, const QString& caFile,
                                const QStringList& connectTo, int connectTimeoutSeconds)
{
    CURL* c = m_handle;
    m_url = url.toUtf8();
    m_caFile = caFile.toLocal8Bit();
    QList<QByteArray> connectEntries;
    for (const QString& entry : connectTo)
        connectEntries << entry.toUtf8();

    curl_easy_setopt(c, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, m_caFile.constData());
        // With a CA file given, the CA directory is cleared so that only that file's authorities
        // are trusted.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (void* entries = list(connectEntries))
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(entries));
    // A time-out of 0 or less becomes 1 second, since libcurl reads 0 as its built-in default.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(qMax(1, connectTimeoutSeconds)));
    NetworkAbort::attach(c);
}

void* CurlEasy::list(const QList<QByteArray>& entries)
{
    curl_slist* list = nullptr;
    for (const QByteArray& entry : entries) {
        // A failed append returns null and leaves the list built so far intact, so only that entry
        // is dropped.
        if (curl_slist* appended = curl_slist_append(list, entry.constData()))
            list = appended;
    }
    if (list)
        m_lists.append(list);
    return list;
}

QString CurlEasy::failureText(int result, ErrorCauses::Peer peer) const
{
    // An end the program asked for has no cause for the user to mend.
    if (NetworkAbort::aborted())
        return NetworkAbort::abortedText();
    return ErrorCauses::explain(ErrorCauses::fromCurl(result), errorText(result), peer);
}

QString CurlEasy::errorText(int result) const
{
    // A connection cut because the program is ending says so rather than what the cut looked like.
    if (NetworkAbort::aborted())
        return NetworkAbort::abortedText();
    // Without a detailed message in the buffer, the generic text of the code is used.
    return m_errorBuffer[0] ? QString::fromLocal8Bit(m_errorBuffer.get()).trimmed()
                            : QString::fromLocal8Bit(curl_easy_strerror(CURLcode(result)));
}
