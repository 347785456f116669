/*
 * Runs the 7z tool through runMergedTool, keeping its exit code and merged output. entries() asks
 * for a technical listing (l -slt) and parses it into a map from each entry's Path to all of its
 * properties.
 */
#include "support/SevenZip.h"

#include "support/ExternalTool.h"

#include <QtDebug>

SevenZip SevenZip::run(const QStringList& arguments)
{
    SevenZip result;
    result.exitCode = runMergedTool(QStringLiteral("7z"), QStringLiteral("p7zip-full"), arguments, result.output);
    return result;
}

QMap<QString, QMap<QString, QString>> SevenZip::entries(const QString& archive, const QString& password)
{
    const SevenZip listing =
        run({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p") + password, archive});
    QMap<QString, QMap<QString, QString>> result;
    // Entry properties start after this dashes line; the 12 skipped below is its length including
    // both line feeds.
    const qsizetype start = listing.output.indexOf(QStringLiteral("\n----------\n"));
    // A failing run or an unexpected listing is logged and gives an empty map.
    if (listing.exitCode != 0 || start < 0) {
        qWarning().noquote() << listing.output;
        return result;
    }
    // Entries are separated by blank lines.
    const QStringList blocks = listing.output.mid(start + 12).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        QMap<QString, QString> properties;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            // "Size = 42" gives "Size" → "42"; a line ending in " =" stores an empty value. Blocks
            // without Path are dropped.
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
