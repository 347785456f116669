#pragma once

#include <QString>
#include <QStringList>

// Runs bsdtar (package libarchive-tools), libarchive's reader, through which many Linux
// archive tools and file managers unpack. Unlike 7z it holds each entry's local header to
// its central record, so it opens only archives whose every header is sound.
struct Bsdtar
{
    int exitCode = -1; // -1: the tool did not start or did not finish
    QString output;    // standard output and error, merged

    static Bsdtar run(const QStringList& arguments);

    // Unpacks the archive into folder, which is made first; passphrase opens encrypted entries.
    static Bsdtar extract(const QString& archive, const QString& folder, const QString& passphrase = QString());
};
