/*
 * Builds file-list rows whose fields follow columnCaptions: the caption sits under "Nazwa", and
 * the sub-items hold type, size and source path in that order.
 */
#include "model/FileListRow.h"

QStringList FileListRow::columnCaptions()
{
    return {QStringLiteral("Nazwa"), QStringLiteral("Typ"), QStringLiteral("Rozmiar"),
            QStringLiteral("Miejsce źródłowe")};
}

FileListRow FileListRow::fileRow(const QString& displayName, const QString& typeName, qint64 size, const QString& path,
                                 int imageIndex)
{
    FileListRow row;
    row.caption = displayName;
    // The size is stored as a plain byte count, so 2048 becomes "2048", not a formatted size.
    row.subItems = {typeName, QString::number(size), path};
    row.imageIndex = imageIndex;
    return row;
}

FileListRow FileListRow::folderEntry(const QString& name, const QString& path)
{
    FileListRow row;
    row.caption = name;
    // A folder entry has an empty size sub-item.
    row.subItems = {QStringLiteral("Folder plików"), QString(), path};
    row.imageIndex = folderPicture;
    return row;
}

int listview_find_column_id(const QStringList& captions, const QString& name)
{
    return captions.indexOf(name);
}
