#pragma once

#include "platform/ErrorCauses.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// One libcurl transfer handle with the settings every client here shares (internal to
// src/platform; the handle is a CURL*, kept opaque so that this header needs no libcurl).
//
//     CurlEasy easy;
//     if (!easy.isValid()) ... "could not be prepared" ...
//     easy.setCommonOptions(url, "https", options.caFile, options.connectTo, options.connectTimeoutSeconds);
//     CURL* c = static_cast<CURL*>(easy.handle());
//     ... the client's own options, curl_easy_perform(c) ...
//     error = easy.errorText(result);
class CurlEasy
{
public:
    // Prepares the transfer library once per process; every client calls it.
    static void globalInit();

    CurlEasy();
    ~CurlEasy();

    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    bool isValid() const { return m_handle != nullptr; }
    void* handle() const { return m_handle; }

    // The error buffer, the URL, only `protocols` ("https", "smtp", "http,https"), no signals,
    // the peer and its name verified against `caFile` (the system's authorities when empty),
    // `connectTo` entries ("host:port:address:port") and a connect time-out of at least 1 s.
    void setCommonOptions(const QString& url, const char* protocols, const QString& caFile,
                          const QStringList& connectTo, int connectTimeoutSeconds);

    // A libcurl string list (curl_slist*, null for no entries) that lives as long as this handle.
    void* list(const QList<QByteArray>& entries);

    // What a failed transfer reports: libcurl's detailed text, or the text of its CURLcode.
    QString errorText(int result) const;
    // errorText() with the cause and remedy in front of it, for a failure the user is told of;
    // the remedy is the one for whose server the transfer went to.
    QString failureText(int result, ErrorCauses::Peer peer) const;

private:
    void* m_handle = nullptr;
    std::unique_ptr<char[]> m_errorBuffer;
    QByteArray m_url;
    QByteArray m_caFile;
    QList<void*> m_lists;
};
