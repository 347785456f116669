#pragma once

#include "model/FileList.h"

#include <QChar>
#include <QString>
#include <QStringList>

class FileIconSource;

// What an insert left out, for the status memo.
struct InsertNotes
{
    QStringList skippedLinks; // links in a walked folder whose target lies outside it
    QStringList refusedNames; // files whose names hold "\", which no archive entry may
};

// Adds one path to a file list. With folder true an existing folder becomes one folder
// entry; with folder false a file becomes one file row and a folder gives the file rows of
// every file below it. A path that names neither adds nothing. Asking whether a ready
// package may be rebuilt is left to the caller. Returns the number of rows added.
//
// The path is cleaned first ("Dane/" is the folder "Dane"). A folder walked for its files
// follows no link out of it, and names files by their own bytes, so that a name that is
// not valid UTF-8 still opens (its caption shows U+FFFD). Files whose names hold "\" are
// left out; notes, when given, say what was left out.
int LV_InsertFiles(const QString& strPath, FileList& list, bool folder, const FileIconSource& icons,
                   InsertNotes* notes = nullptr);

// Appends a file row for every file below the folder, depth first, subfolders at the
// point where the listing meets them. Hidden files count; folders that cannot be listed
// contribute nothing. Returns the number of rows added.
int LV_InsertDirectory(const QString& strPath, FileList& list, const FileIconSource& icons,
                       InsertNotes* notes = nullptr);

// The status memo's lines for what an insert left out: each skipped link, each refused name.
QStringList insertNoteLines(const InsertNotes& notes);

// The status memo's lines for command-line arguments that cannot be added: one per argument
// that names nothing, a FIFO, a socket or a device. Files and folders give no line.
QStringList argumentStatusLines(const QStringList& arguments);

// The file row for one listed file, both parts in FileNames form: folderPart ends in "/",
// name is the file's own name. The row shows the name, and keeps the path by its bytes.
// Appends the file's own icon to images, even when an earlier row shows the same icon.
FileListRow ListBoxAddFiles(const QString& folderPart, const QString& name, ImageList& images,
                            const FileIconSource& icons);

// The 1-based position of the last Chr in S, 0 when there is none.
int LastCharPos(const QString& S, QChar Chr);

// The desktop's name for the file's type, in the user's language.
QString fileTypeName(const QString& path);
