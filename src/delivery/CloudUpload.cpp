#include "delivery/CloudUpload.h"

#include "BuildConfig.h"
#include "platform/Crypto.h"
#include "platform/KitTask.h"
#include "platform/StatusReport.h"
#include "platform/TaskPolling.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

QString linesText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1String("\r\n");
    return text;
}

} // namespace

CloudUpload::Settings CloudUpload::Settings::fromBuild()
{
    Settings settings;
    settings.endpoint = QStringLiteral(VELMORA_S3_ENDPOINT);
    settings.bucketHost = QStringLiteral(VELMORA_S3_BUCKET_HOST);
    settings.accessKeyId = QStringLiteral(VELMORA_S3_ACCESS_KEY_ID);
    settings.secretAccessKey = QStringLiteral(VELMORA_S3_SECRET_ACCESS_KEY);
    return settings;
}

CloudUpload::CloudUpload(StatusReport& progress, const Settings& settings, const S3Client::Options& options)
    : m_progress(progress), m_settings(settings), m_options(options)
{
}

bool CloudUpload::s3upload2(const QString& file_src, const QString& file_dst)
{
    m_s3_upload_error.clear();
    QStringList lines;

    S3Client::PutRequest request;
    request.endpointHost = m_settings.endpoint;
    request.port = m_settings.port;
    request.hostHeader = m_settings.bucketHost;
    request.path = file_dst;
    request.sourceFile = file_src;
    request.accessKeyId = m_settings.accessKeyId;
    request.secretAccessKey = m_settings.secretAccessKey;
    request.region = QLatin1String(region);
    request.service = QLatin1String(service);

    // The hash and the PUT both run on the task's thread, so the window keeps painting during
    // the first pass over a large file as well. The worker fills the exchange; the window
    // thread reads it only after the task has finished.
    const auto exchange = std::make_shared<S3Client::Exchange>();
    const S3Client::Options options = m_options;
    KitTask task([request, options, exchange](KitTask& self) mutable {
        // A first pass over the file gives the payload hash, so the PUT can stream the body.
        QString hashError;
        request.payloadSha256Hex = Crypto::hashFileHex(Crypto::Hash::Sha256, request.sourceFile, &hashError).toLower();
        if (request.payloadSha256Hex.isEmpty()) {
            // Nothing is sent: an unreadable file must not end up as an empty object.
            self.setResultErrorText(hashError.isEmpty()
                                        ? QStringLiteral("Nie można odczytać pliku %1.").arg(request.sourceFile)
                                        : hashError);
            return false;
        }
        S3Client client(options);
        if (client.put(request, *exchange))
            return true;
        self.setResultErrorText(client.lastErrorText());
        return false;
    });
    if (!task.Run()) {
        m_s3_upload_error = linesText({task.lastErrorText()});
        return false;
    }

    TaskPolling::Outcome outcome;
    {
        int counter = 0;
        m_progress.setMarquee(true);
        const auto normalAgain = qScopeGuard([this] { m_progress.setMarquee(false); });
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++counter == 100)
                counter = 0;
            m_progress.setProgress(counter);
        });
        // Off the window thread nothing would deliver the ticks.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            tick.start();
        outcome = TaskPolling::wait(task);
        tick.stop();
        m_progress.setProgress(100);
    }

    if (!outcome.completed) {
        lines << QStringLiteral("Zadanie przesyłania pliku nie powiodło się: ") + outcome.errorText;
    } else if (!outcome.result) {
        lines << outcome.errorText; // no answer came: the transfer says why
    } else if (exchange->status != 200) {
        lines << QStringLiteral("response status code = %1").arg(exchange->status)
              << QStringLiteral("response status text = ") + exchange->statusText
              << QStringLiteral("response header: ") + exchange->responseHeader
              << QStringLiteral("response body: ") + QString::fromUtf8(exchange->responseBody) << QStringLiteral("---")
              << QStringLiteral("LastRequestStartLine: ") + exchange->requestStartLine
              << QStringLiteral("LastRequestHeader: ") + exchange->requestHeader;
    }
    m_s3_upload_error = linesText(lines);
    return m_s3_upload_error.isEmpty();
}
