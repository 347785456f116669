#pragma once

#include "store/AddressBookTable.h"

#include <QAbstractTableModel>
#include <QList>
#include <QRegularExpression>
#include <QString>

class Dialogs;
class TDataModule1;

// The address book as the window edits it: the rows read from the table, a name search
// over them, the ticks of the multi-select grid, and one row at a time being edited or
// inserted until it is posted (stored and committed) or cancelled.
class AddressBookModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class State { Browse, Edit, Insert };
    enum Column { TickColumn, NameColumn, EmailColumn, SmsColumn, ColumnCount };

    AddressBookModel(TDataModule1& dataModule, Dialogs& dialogs, QObject* parent = nullptr);

    // Reads the book afresh. Ticks and an unposted change are dropped; the search stays.
    void open();
    bool isOpen() const { return m_open; }

    // Keeps only the entries whose name contains the text, in any letter case, with "%"
    // and "_" as wildcards; an empty text shows the whole book. A pending change is
    // posted first; false (search unchanged) when it cannot be.
    bool setSearch(const QString& text);
    QString search() const { return m_search; }

    State state() const { return m_state; }
    bool hasRow() const { return !m_visible.isEmpty(); }
    // The row of the shown ones that the editing and the choice work on; -1 for none.
    int currentRow() const;
    // Leaving a changed row posts it, leaving an untouched new row cancels it. False when
    // the post is refused: the current row stays.
    bool setCurrentRow(int row);
    // True once the row being edited or inserted holds a typed change.
    bool isModified() const { return m_modified; }

    // Appends an empty row at the end and starts inserting it; a pending change is posted first.
    bool append();
    // Starts editing the current row; false when there is none.
    bool edit();
    // Stores and commits the edited or inserted row. A text the book cannot hold is
    // reported through the dialogs before anything is stored; false then, and the row
    // stays in edit.
    bool post();
    // Drops the change: an inserted row goes, an edited one gets its stored texts back.
    void cancel();
    // Deletes the current row and commits; a row being inserted is only cancelled.
    // Asks nothing: the caller asks first.
    bool remove();

    // The ticked rows among the shown ones, in row order.
    QList<int> tickedRows() const;
    // What the choice puts into a recipient edit: the field of every ticked row joined
    // by ", ", or with nothing ticked the field of the current row; "" without a row.
    QString chosenText(AddressBookTable::Field field) const;

    static AddressBookTable::Field fieldOf(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // After every start, post, cancel and delete, and after each reading of the book.
    void stateChanged();
    // The current row moved (or the rows around it changed).
    void currentRowChanged(int row);

private:
    struct Row
    {
        AddressBookEntry entry;
        bool ticked = false;
    };

    const AddressBookEntry& shownEntry(int index) const;
    bool matches(const AddressBookEntry& entry) const;
    void rebuildShown();
    void leaveEdit();

    AddressBookTable m_table;
    Dialogs& m_dialogs;
    bool m_open = false;
    QList<Row> m_rows;
    QList<int> m_visible; // indexes into m_rows of the rows shown, in row order
    QString m_search;
    QRegularExpression m_pattern;
    State m_state = State::Browse;
    int m_current = -1;   // index into m_rows
    int m_editIndex = -1; // index into m_rows of the row in edit or insert
    AddressBookEntry m_buffer;
    bool m_modified = false;
    bool m_changing = false; // rows are being added, removed or reset
};
