#pragma once

#include "model/FileList.h"

class QTreeWidget;

// Shows a file list in a list view. The list is the model: the view holds one item per
// row, in the same order, with the row's caption, sub-items and picture, and is only ever
// brought in line with the list, never changed on its own.
namespace FileListView {

// Gives the view the four columns with their captions and small pictures.
void setColumns(QTreeWidget* view);

// Brings the view's items in line with the list's rows and pictures. Items that already
// show their row are kept, so adding rows at the end only creates the new items.
void sync(QTreeWidget* view, const FileList& list);

// The index of the view's selected row, -1 when no row is selected.
int selectedRow(const QTreeWidget* view);

} // namespace FileListView

// Column widths: every column fits its caption and its contents, so a type name such as
// "Plik PDF" is not cut to its first letter under the short caption "Typ".
void formatlistview(QTreeWidget* Listview);
