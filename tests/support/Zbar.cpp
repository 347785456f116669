/*
 * Decodes a QR code from a QImage by saving it as a PNG in a temporary folder, running zbarimg on
 * that file, and returning the tool's standard output as the data.
 */
#include "support/Zbar.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtDebug>

namespace Zbar {

bool decode(const QImage& image, QByteArray& data)
{
    data.clear();
    // The folder and the PNG in it are removed when decode returns.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!dir.isValid() || !image.save(file, "PNG")) {
        qWarning() << "Cannot write the image for zbarimg";
        return false;
    }
    QProcess process;
    process.start(QStringLiteral("zbarimg"),
                  {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), file});
    // Waits at most 10 s for the tool to start and 30 s for it to finish.
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) {
        qWarning() << "zbarimg did not run:" << process.errorString();
        return false;
    }
    // Any abnormal exit or nonzero exit code counts as no code found.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "zbarimg found no code:" << process.exitCode() << process.readAllStandardError();
        return false;
    }
    data = process.readAllStandardOutput();
    // The tool ends each code's data with a line break of its own.
    if (data.endsWith('\n'))
        data.chop(1);
    return true;
}

} // namespace Zbar
