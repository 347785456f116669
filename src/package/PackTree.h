#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The files a folder contributes to a package, gathered by the bytes of their names, with
// what the walk did not take and why.
//
// Paths are in the form of FileNames::fromLocal (a name that is not valid UTF-8 still opens
// by its own bytes through FileNames::toLocal); entry names are relative to the folder,
// "/"-separated, and show undecodable bytes as U+FFFD.
struct PackTree
{
    struct File
    {
        QString path;
        QString entryName;
    };

    QList<File> files;        // regular files, depth first, in name order
    QStringList skippedLinks; // links whose target lies outside the folder: not followed
    QStringList refusedNames; // files whose names hold "\": Windows would read a path in it
    QString errorText;        // a folder that could not be read; empty when all went well
};

// Walks folder (a path in FileNames form). Links are followed only to targets inside the
// folder, and never round a loop; dangling links, FIFOs, sockets and devices are left out.
PackTree collectPackTree(const QString& folder);

// Whether a file's own name may become an archive entry: not when it holds "\".
bool validEntryFileName(const QString& name);

// The texts for the user: one line per link left out, and the refusal naming each file.
QString skippedLinkLine(const QString& link);
QString backslashRefusal(const QStringList& paths);
