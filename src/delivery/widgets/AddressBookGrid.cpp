#include "delivery/widgets/AddressBookGrid.h"

#include "delivery/AddressBookModel.h"

#include <QHeaderView>
#include <QKeyEvent>

AddressBookGrid::AddressBookGrid(QWidget* parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::MultiSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
}

void AddressBookGrid::commitOpenEditor()
{
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void AddressBookGrid::discardOpenEditor()
{
    if (QWidget* editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

QItemSelectionModel::SelectionFlags AddressBookGrid::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const
{
    if (!event || index.column() != AddressBookModel::TickColumn)
        return QItemSelectionModel::NoUpdate;
    const bool toggles =
        event->type() == QEvent::MouseButtonPress ||
        (event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Space);
    return toggles ? QItemSelectionModel::Toggle | QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
}

void AddressBookGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        event->accept();
        emit deleteRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}
