#pragma once

#include "platform/ErrorCauses.h"
#include "platform/HttpForm.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class KitTask;

// HTTP and HTTPS requests of the program: downloads and form posts. Nothing throws;
// an operation that fails returns false and leaves lastErrorText(), which tells what
// the transfer library or the server's status line said and never repeats what was sent.
// Server certificates are always verified. One client serves one thread at a time.
class HttpClient
{
public:
    struct Options
    {
        // Whose server the requests go to, for the remedy a failure is told with.
        ErrorCauses::Peer peer = ErrorCauses::Peer::None;
        // PEM file of the certificate authorities to trust instead of the system's store.
        QString caFile;
        // Entries "host:port:address:port": a connection meant for host:port goes to
        // address:port instead, while the certificate is still checked against host.
        QStringList connectTo;
        // The update check runs in the start-up sequence, so a server that does not answer
        // must not hold the window back for long.
        int connectTimeoutSeconds = 10;
        // A transfer that moves no byte for this long is given up.
        int stallTimeoutSeconds = 30;
        // A transfer still running after this long is given up, however it trickles; 0: no limit
        // for a download to a file, memoryDeadlineSeconds for a reply kept in memory.
        int deadlineSeconds = 0;
        // A reply body larger than this is refused and its transfer ended; 0: no limit for a
        // download to a file. A reply kept in memory never exceeds maxMemoryReplyBytes.
        qint64 maxBodyBytes = 0;
    };

    // Every reply the program keeps in memory is short (a word, a gateway's status line, the
    // update information), so a larger one comes from a wrong or hostile server: it is refused
    // instead of filling the memory, and a server that trickles cannot hold a request for ever.
    static constexpr qint64 maxMemoryReplyBytes = 1024 * 1024;
    static constexpr int memoryDeadlineSeconds = 60;

    struct Reply
    {
        int status = 0; // 0 when no reply came
        QByteArray body;
    };

    // The options that new clients start with, for the whole process.
    static Options defaultOptions();
    static void setDefaultOptions(const Options& options);

    // Prepares the transfer library once per process; every client calls it.
    static void globalInit();

    HttpClient();
    explicit HttpClient(const Options& options);

    const Options& options() const { return m_options; }

    // GET into a file. The body goes to a temporary file in the destination's folder that
    // replaces the destination only when the whole body arrived with a 2xx status; on any
    // failure the destination stays as it was.
    bool download(const QString& url, const QString& destination);

    // The same download as a task that the caller runs and polls; its percentage follows
    // the body while the size is known and reaches 100 on success. On failure its Boolean
    // result is false and its result error text says why.
    std::unique_ptr<KitTask> downloadAsync(const QString& url, const QString& destination);

    // POST of an application/x-www-form-urlencoded body. True whenever the server replied in
    // full, whatever the status; the reply holds the status and the body. A reply over the
    // memory cap or past the deadline is a failure, and nothing of it is kept.
    bool postForm(const QString& url, const HttpForm& form, Reply& reply);

    // HTTP status of the last reply, 0 when none came.
    int lastStatus() const { return m_lastStatus; }
    QString lastErrorText() const { return m_lastError; }

private:
    Options m_options;
    int m_lastStatus = 0;
    QString m_lastError;
};
