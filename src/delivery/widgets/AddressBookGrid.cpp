/*
 * A table view for the address book in which rows are ticked rather than selected by ordinary
 * clicks: only a press on the tick column or Space toggles a row. Delete and Enter outside editing
 * become the deleteRequested and chooseRequested signals. Ctrl+Tab, and Tab leaving an editor,
 * move focus out of the grid instead of to the next cell. The commit and discard helpers let the
 * owner end an open edit before acting on the model.
 */
#include "delivery/widgets/AddressBookGrid.h"

#include "delivery/AddressBookModel.h"

#include <QHeaderView>
#include <QKeyEvent>

AddressBookGrid::AddressBookGrid(QWidget* parent) : QTableView(parent)
{
    // Multi-selection by whole rows: each toggle adds or removes one row and leaves the others
    // selected.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Any typed key starts an edit, which is why Space is caught in keyPressEvent.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    setTabKeyNavigation(false);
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
        // The text is written to the model before the editor closes, and the NoHint close moves to
        // no other cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void AddressBookGrid::discardOpenEditor()
{
    // Closing with RevertModelCache leaves the model as it was, without the editor's text.
    if (QWidget* editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

QItemSelectionModel::SelectionFlags AddressBookGrid::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const
{
    // Keys, programmatic moves and calls without an event never change the selection; only a mouse
    // press on the tick column toggles its row.
    if (!event || index.column() != AddressBookModel::TickColumn)
        return QItemSelectionModel::NoUpdate;
    return event->type() == QEvent::MouseButtonPress ? QItemSelectionModel::Toggle | QItemSelectionModel::Rows
                                                     : QItemSelectionModel::NoUpdate;
}

void AddressBookGrid::keyPressEvent(QKeyEvent* event)
{
    // Delete while editing belongs to the editor; outside editing the owner decides what to
    // remove.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        event->accept();
        emit deleteRequested();
        return;
    }
    // Ctrl+Tab leaves a grid as it leaves a memo.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    // Space ticks the row whatever its current cell; on a text cell the view would start
    // editing instead, with a blank in place of the text.
    if (event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        state() != EditingState && currentIndex().isValid()) {
        event->accept();
        selectionModel()->select(currentIndex(), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        return;
    }
    // Enter while editing ends the edit as usual; only outside editing does it mean a choice.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState &&
        currentIndex().isValid()) {
        event->accept();
        emit chooseRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void AddressBookGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab or Backtab inside an editor would open the neighbouring cell; the hint is dropped and
    // focus leaves the grid forward or back instead.
    const bool tabbed = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, tabbed ? QAbstractItemDelegate::NoHint : hint);
    if (tabbed)
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}
