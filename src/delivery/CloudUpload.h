#pragma once

#include "platform/S3Client.h"

#include <QString>

class StatusReport;

// Stores a package in the cloud bucket: one PUT of the file, signed with Signature V4
// (service "s3", region "eu-central-1"), run as a task that the window thread waits for
// while the progress bar runs in marquee style. The upload shows no message; the outcome
// of the last upload stays in g_s3_upload_error().
class CloudUpload
{
public:
    struct Settings
    {
        QString endpoint; // the regional endpoint the connection goes to
        int port = 443;
        QString bucketHost; // g_amazon_host: the Host of the request, the bucket's virtual host
        QString accessKeyId;
        QString secretAccessKey;

        // The bucket and the keys the program was built with.
        static Settings fromBuild();
    };

    explicit CloudUpload(StatusReport& progress, const Settings& settings = Settings::fromBuild(),
                         const S3Client::Options& options = S3Client::Options());

    // Uploads file_src as the object named by the request path file_dst ("/" and the key).
    // True only when the storage answered with status 200. On the way the progress bar goes
    // to marquee style and counts 1 ... 99, 0, 1 ... every 100 ms; it stands at 100 when the
    // task has ended and is back in normal style on every way out.
    bool s3upload2(const QString& file_src, const QString& file_dst);

    // Empty after a successful upload; otherwise the failure, each line followed by CR LF:
    // one line when no answer came (the file, the connection, the stall time-out, the
    // task), or seven lines describing the exchange when the status was not 200.
    // Never holds the secret key.
    const QString& g_s3_upload_error() const { return m_s3_upload_error; }

    static constexpr char region[] = "eu-central-1";
    static constexpr char service[] = "s3";

private:
    StatusReport& m_progress;
    Settings m_settings;
    S3Client::Options m_options;
    QString m_s3_upload_error;
};
