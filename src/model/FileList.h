#pragma once

#include "model/FileListRow.h"
#include "model/ImageList.h"

#include <QList>

// A list of files to pack as the user sees it: its rows in the order they were added,
// the focused row and the pictures the rows point to. The sending page's list starts
// with its design pictures (picture 0 being the folder picture); each file row appends
// its own icon after them.
struct FileList
{
    QList<FileListRow> rows;
    int focusedIndex = -1; // -1 when no row has the focus
    ImageList images;
};
