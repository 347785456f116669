#include "support/SevenZip.h"

#include <QProcess>
#include <QtDebug>

SevenZip SevenZip::run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("7z"), arguments);
    SevenZip result;
    if (!process.waitForStarted()) {
        result.output = QStringLiteral("7z did not start (package p7zip-full): ") + process.errorString();
        return result;
    }
    process.closeWriteChannel(); // a password prompt must not wait for the terminal
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

QMap<QString, QMap<QString, QString>> SevenZip::entries(const QString& archive, const QString& password)
{
    const SevenZip listing =
        run({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p") + password, archive});
    QMap<QString, QMap<QString, QString>> result;
    const qsizetype start = listing.output.indexOf(QStringLiteral("\n----------\n"));
    if (listing.exitCode != 0 || start < 0) {
        qWarning().noquote() << listing.output;
        return result;
    }
    const QStringList blocks = listing.output.mid(start + 12).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        QMap<QString, QString> properties;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QStringLiteral(" = "));
            if (eq > 0)
                properties.insert(line.left(eq), line.mid(eq + 3));
            else if (line.endsWith(QStringLiteral(" =")))
                properties.insert(line.chopped(2), QString());
        }
        if (properties.contains(QStringLiteral("Path")))
            result.insert(properties.value(QStringLiteral("Path")), properties);
    }
    return result;
}
