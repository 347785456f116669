/*
 * Runs bsdtar through runMergedTool and keeps its exit code and merged output. extract builds the
 * unpack command line for one archive and folder.
 */
#include "support/Bsdtar.h"

#include "support/ExternalTool.h"

#include <QDir>

Bsdtar Bsdtar::run(const QStringList& arguments)
{
    Bsdtar result;
    result.exitCode =
        runMergedTool(QStringLiteral("bsdtar"), QStringLiteral("libarchive-tools"), arguments, result.output);
    return result;
}

Bsdtar Bsdtar::extract(const QString& archive, const QString& folder, const QString& passphrase)
{
    // When the folder cannot be made the tool is not run, so exitCode keeps its -1 default and
    // output says why.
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
