#pragma once

#include <QTableView>

// The address book's grid. Its selected rows are the ticked ones: a click or Space on
// the tick column, or a screen reader selecting a row, ticks or unticks it, while a
// click elsewhere only moves the current row. The Delete key asks to delete the row.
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

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* openEditor() const;
};
