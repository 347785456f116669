/*
 * Mirrors a FileList in a QTreeWidget. sync keeps the longest leading run of items that still
 * match their rows, deletes the items after it and appends items built from the remaining rows.
 * Each item keeps its picture index and the picture's cache key in two data roles, so shows()
 * treats an item as stale once its picture was replaced, even if its texts and index are
 * unchanged.
 */
#include "package/widgets/FileListView.h"

#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>

namespace {

constexpr int kColumns = 4;
// What an item shows besides its texts: the row's picture index and the picture itself,
// so a list whose pictures were replaced is shown anew.
constexpr int kPictureRole = Qt::UserRole;
constexpr int kPictureKeyRole = Qt::UserRole + 1;

bool shows(const QTreeWidgetItem* item, const FileListRow& row, const ImageList& images)
{
    if (item->text(0) != row.caption)
        return false;
    for (int column = 1; column < kColumns; ++column) {
        // value() gives an empty text for a missing sub-item, so a row with fewer than three
        // compares as empty columns.
        if (item->text(column) != row.subItems.value(column - 1))
            return false;
    }
    return item->data(0, kPictureRole).toInt() == row.imageIndex &&
           item->data(0, kPictureKeyRole).toLongLong() == images.image(row.imageIndex).cacheKey();
}

QTreeWidgetItem* itemFor(const FileListRow& row, const ImageList& images)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, row.caption);
    for (int column = 1; column < kColumns; ++column)
        item->setText(column, row.subItems.value(column - 1));
    const QImage picture = images.image(row.imageIndex);
    if (!picture.isNull())
        item->setIcon(0, QIcon(QPixmap::fromImage(picture)));
    item->setData(0, kPictureRole, row.imageIndex);
    item->setData(0, kPictureKeyRole, picture.cacheKey());
    return item;
}

} // namespace

namespace FileListView {

void setColumns(QTreeWidget* view)
{
    view->setColumnCount(kColumns);
    view->setHeaderLabels(FileListRow::columnCaptions());
    view->setIconSize(QSize(ImageList::smallIconSize, ImageList::smallIconSize));
}

void sync(QTreeWidget* view, const FileList& list)
{
    const int rows = int(list.rows.size());
    int kept = 0;
    // With 5 rows and 3 matching items, kept is 3 and only rows 3 and 4 get new items; if item 1
    // no longer matches, kept is 1 and items 1 onwards are rebuilt.
    while (kept < rows && kept < view->topLevelItemCount() &&
           shows(view->topLevelItem(kept), list.rows.at(kept), list.images))
        ++kept;
    if (kept == rows && kept == view->topLevelItemCount())
        return;

    // Painting is held off until all removals and additions are done.
    view->setUpdatesEnabled(false);
    if (kept == 0) {
        view->clear();
    } else {
        // Taken from the end so the indices still to be taken do not shift.
        for (int index = view->topLevelItemCount() - 1; index >= kept; --index)
            delete view->takeTopLevelItem(index);
    }
    QList<QTreeWidgetItem*> added;
    added.reserve(rows - kept);
    for (int index = kept; index < rows; ++index)
        added.append(itemFor(list.rows.at(index), list.images));
    view->addTopLevelItems(added);
    view->setUpdatesEnabled(true);
}

int selectedRow(const QTreeWidget* view)
{
    const QList<QTreeWidgetItem*> selected = view->selectedItems();
    return selected.isEmpty() ? -1 : view->indexOfTopLevelItem(selected.first());
}

} // namespace FileListView

void formatlistview(QTreeWidget* Listview)
{
    // A view not yet given its columns by setColumns is left alone.
    if (Listview->columnCount() < kColumns)
        return;
    for (int column = 0; column < kColumns; ++column)
        Listview->resizeColumnToContents(column);
}
