#include "support/Bsdtar.h"

#include <QDir>
#include <QProcess>

Bsdtar Bsdtar::run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bsdtar"), arguments);
    Bsdtar result;
    if (!process.waitForStarted()) {
        result.output = QStringLiteral("bsdtar did not start (package libarchive-tools): ") + process.errorString();
        return result;
    }
    process.closeWriteChannel(); // a passphrase prompt must not wait for the terminal
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

Bsdtar Bsdtar::extract(const QString& archive, const QString& folder, const QString& passphrase)
{
    if (!QDir().mkpath(folder)) {
        Bsdtar result;
        result.output = QStringLiteral("cannot make ") + folder;
        return result;
    }
    QStringList arguments{QStringLiteral("-x"), QStringLiteral("-f"), archive, QStringLiteral("-C"), folder};
    if (!passphrase.isEmpty())
        arguments << QStringLiteral("--passphrase") << passphrase;
    return run(arguments);
}
