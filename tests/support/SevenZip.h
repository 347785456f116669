#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Runs the 7z tool (package p7zip-full), an independent reader of the archives the
// program writes.
struct SevenZip
{
    int exitCode = -1; // -1: the tool did not start or did not finish
    QString output;    // standard output and error, merged

    static SevenZip run(const QStringList& arguments);

    // Entry path -> its properties ("Method", "Encrypted", ...) as "7z l -slt" lists them;
    // empty, with a warning, when the listing fails.
    static QMap<QString, QMap<QString, QString>> entries(const QString& archive, const QString& password);
};
