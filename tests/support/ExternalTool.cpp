#include "support/ExternalTool.h"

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
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

bool opensslEnc(const QString& cipher, const QByteArray& key, const QByteArray& iv, bool decrypt, bool noPadding,
                const QByteArray& input, QByteArray& output)
{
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
