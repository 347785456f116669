/*
 * Runs outside programs for the tests over QProcess, each with its own time limit. runExternalTool
 * feeds input on standard input and returns standard output only on a clean exit. opensslEnc
 * builds an openssl enc command line on top of it. runMergedTool and sha1OfOutput return the exit
 * code, or -1 when the tool did not start, did not end normally or, for sha1OfOutput, ran out of
 * time. Both put failure text in their output arguments.
 */
#include "support/ExternalTool.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QtDebug>

bool runExternalTool(const QString& program, const QStringList& arguments, const QByteArray& input, QByteArray& output)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        qWarning() << "cannot start" << program << process.errorString();
        return false;
    }
    // Closing the write channel after the input signals end of input, so a tool that reads to end
    // of file can finish.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

int runMergedTool(const QString& program, const QString& package, const QStringList& arguments, QString& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        output = program + QStringLiteral(" did not start (package ") + package + QStringLiteral("): ") +
                 process.errorString();
        return -1;
    }
    process.closeWriteChannel();
    // After two minutes the tool is killed and waited for. Its exit status is then a crash, so -1
    // is returned along with whatever output it gave.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool opensslEnc(const QString& cipher, const QByteArray& key, const QByteArray& iv, bool decrypt, bool noPadding,
                const QByteArray& input, QByteArray& output)
{
    // Key and IV are passed as hex. With -base64 -A, openssl writes the ciphertext as one Base64
    // line when encrypting and expects one when decrypting.
    QStringList arguments{QStringLiteral("enc"),     QLatin1Char('-') + cipher,
                          QStringLiteral("-K"),      QString::fromLatin1(key.toHex()),
                          QStringLiteral("-iv"),     QString::fromLatin1(iv.toHex()),
                          QStringLiteral("-base64"), QStringLiteral("-A")};
    if (decrypt)
        arguments << QStringLiteral("-d");
    if (noPadding)
        arguments << QStringLiteral("-nopad");
    if (!runExternalTool(QStringLiteral("openssl"), arguments, input, output))
        return false;
    if (!decrypt)
        output = output.trimmed(); // the Base64 line ends with a line break
    return true;
}

int sha1OfOutput(const QString& program, const QStringList& arguments, QByteArray& sha1, QString& errors)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        errors = program + QStringLiteral(" did not start: ") + process.errorString();
        return -1;
    }
    process.closeWriteChannel(); // a password prompt must not wait for the terminal
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray errorBytes;
    const QDeadlineTimer deadline(10 * 60 * 1000);
    // Standard output is hashed as it arrives, in waits of up to one second, so large output is
    // never held whole in memory. A wait that times out just loops until the process ends or ten
    // minutes pass.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        hash.addData(process.readAllStandardOutput());
        errorBytes += process.readAllStandardError();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        errors = program + QStringLiteral(" did not end within ten minutes");
        return -1;
    }
    // Output left over after the process ended is hashed too, before the result is taken.
    hash.addData(process.readAllStandardOutput());
    sha1 = hash.result();
    errors = QString::fromUtf8(errorBytes + process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
