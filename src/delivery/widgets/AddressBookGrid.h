#pragma once

#include <QTableView>

// The address book's grid. Its selected rows are the ticked ones: a click on the tick
// column, Space on any cell of a row, or a screen reader selecting a row, ticks or unticks
// it, while a click elsewhere only moves the current row. A cell is edited after F2, a
// double click or typing; Esc leaves its old text. The Delete key asks to delete the row
// and Enter asks to choose. Tab leaves the grid, also from a cell being typed into, so the
// window's other controls stay in reach of the keyboard.
class AddressBookGrid : public QTableView
{
    Q_OBJECT

public:
    explicit AddressBookGrid(QWidget* parent = nullptr);

    // Hands the text of a cell still being typed into over to the model; closes the editor.
    void commitOpenEditor();
    // Closes a cell's editor without keeping its text.
    void discardOpenEditor();

signals:
    // Delete (or Ctrl+Delete) on the grid while no cell is being typed into.
    void deleteRequested();
    // Enter on a row while no cell is being typed into.
    void chooseRequested();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QWidget* openEditor() const;
};
