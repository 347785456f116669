#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// One row of a package's file list: a file row or a folder entry. Besides what the list
// shows it carries every field the list-view stream keeps, so that rows read from a stored
// package are written back unchanged.
struct FileListRow
{
    // Captions of the list's columns, in order. A row's caption fills the first column,
    // its sub-items the others.
    static QStringList columnCaptions();
    static constexpr int typeSubItem = 0;
    static constexpr int sizeSubItem = 1;
    static constexpr int sourcePathSubItem = 2; // under the column "Miejsce źródłowe"

    // The picture every folder entry shows, the first of the list's design pictures.
    static constexpr int folderPicture = 0;

    static FileListRow fileRow(const QString& displayName, const QString& typeName, qint64 size, const QString& path,
                               int imageIndex);
    static FileListRow folderEntry(const QString& name, const QString& path);

    // The full path of the file or folder; empty when the row has no such sub-item.
    QString sourcePath() const { return subItems.value(sourcePathSubItem); }

    QString caption;
    QStringList subItems;
    int imageIndex = -1;
    int stateIndex = -1;
    int overlayIndex = -1;
    int indent = 0;
    qint32 data = 0;
    bool checked = false;
    bool selected = false;

    bool operator==(const FileListRow&) const = default;
};

// The 0-based index of the first caption equal to name (case-sensitive), -1 when none is.
int listview_find_column_id(const QStringList& captions, const QString& name);
