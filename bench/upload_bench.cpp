// Uploads one large file through the cloud upload to the tests' S3-compatible server on
// 127.0.0.1 and prints the time and this process's peak memory before and after, which
// shows whether the body is streamed from disk or held in memory.
//
//   upload_bench [size in MiB, default 1024] [folder, default the system temporary folder]

#include "BenchSupport.h"
#include "delivery/CloudUpload.h"
#include "platform/StatusReport.h"
#include "support/HttpsFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Uploads a generated file of pseudo-random bytes through CloudUpload to a local HttpsFixture that
// answers for this endpoint name, then reads back the size of the stored object. The order of
// steps matters: the input file is written first, then the server is started, then the bucket
// credentials are registered. The client's settings and TLS options are taken from that server
// before the timed upload runs. The exit code is 0 only if the upload is accepted and the stored
// size equals the input size.
const QString endpoint = QStringLiteral("s3.eu-central-1.amazonaws.com");

// Discards every status call, so reporting adds no output and no work to the measured upload.
class NoProgress : public StatusReport
{
public:
    void addStatusLine(const QString&) override {}
    void setProgress(int) override {}
    void setMarquee(bool) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    QTemporaryDir dir(folder + QStringLiteral("/velmora-upload-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    // The size is mib << 20 bytes, so the default 1024 becomes 1073741824 bytes.
    if (!dir.isValid() || !makeRandomFile(path, mib << 20, 0x9E3779B97F4A7C15ull)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    HttpsFixture server({endpoint});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString accessKeyId = QStringLiteral("AKIAVELMORABENCH0001");
    const QString secret = QStringLiteral("BenchSecretKeyBenchSecretKeyBenchSecret0");
    // The server gets the same key pair that the settings below carry.
    server.setS3Bucket(accessKeyId, secret);

    CloudUpload::Settings settings;
    settings.endpoint = endpoint;
    settings.bucketHost = QStringLiteral("velmora-bench.") + endpoint;
    settings.accessKeyId = accessKeyId;
    settings.secretAccessKey = secret;
    S3Client::Options options;
    // Taking the CA file and the connect target from the fixture makes the client trust its
    // certificate and reach the local server under the endpoint's name.
    options.caFile = server.caFile();
    options.connectTo = QStringList{server.connectTo(endpoint)};

    NoProgress progress;
    CloudUpload upload(progress, settings, options);
    // This is the baseline peak; comparing it with the figure after the upload shows how much the
    // upload itself added.
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    const bool ok = upload.s3upload2(path, QStringLiteral("/BENCH"));
    const qint64 ms = timer.elapsed();
    const long after = peakKiB();
    const qint64 stored = QFileInfo(server.objectFile(QStringLiteral("BENCH"))).size();

    // Throughput is mib * 1000 / ms, so 1024 MiB in 8000 ms gives 128 MiB/s; a zero ms is printed
    // as 0 to avoid dividing by zero.
    std::printf("file %lld MiB, upload %s in %.1f s (%.0f MiB/s, hash pass included), stored %lld bytes\n", mib,
                ok ? "accepted" : "FAILED", ms / 1000.0, ms ? mib * 1000.0 / ms : 0.0, stored);
    std::printf("peak resident memory of this process: %ld KiB before the upload, %ld KiB after\n", before, after);
    if (!ok)
        std::printf("%s", qPrintable(upload.g_s3_upload_error()));
    return ok && stored == (mib << 20) ? 0 : 1;
}
