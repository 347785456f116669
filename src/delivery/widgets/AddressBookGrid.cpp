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

// A closed editor lingers until it is deleted; only an open one counts.
QWidget* AddressBookGrid::openEditor() const
{
    if (state() != QAbstractItemView::EditingState)
        return nullptr;
    QWidget* editor = indexWidget(currentIndex());
    return editor && editor->isVisible() ? editor : nullptr;
}

void AddressBookGrid::commitOpenEditor()
{
    if (QWidget* editor = openEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void AddressBookGrid::discardOpenEditor()
{
    if (QWidget* editor = openEditor())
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
