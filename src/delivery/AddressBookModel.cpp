/*
 * A Qt table model over the address book. open() reads every entry into m_rows, and m_visible
 * holds the indexes of those that match the search; the view's row numbers are positions in
 * m_visible. One row at a time is edited or inserted in m_buffer, which data() shows in place of
 * the stored entry until post() checks it and writes it through the table, or cancel() drops it.
 * Moving the current row, searching and appending all post a pending change first and stop when
 * the post is refused. m_changing is set around every reset, insert and remove, so setCurrentRow
 * ignores the view's own moves while rows change.
 */
#include "delivery/AddressBookModel.h"

#include "platform/Dialogs.h"

#include <QStringList>

namespace {

// The book's search works like "lower(name) like '%<text in lower case>%'".
QRegularExpression likePattern(const QString& text)
{
    // Wraps the text in "%" on both sides, so "an_a" becomes "%an_a%" and matches any name
    // containing "an", then any one character, then "a".
    const QString like = QLatin1Char('%') + text.toLower() + QLatin1Char('%');
    QString expression;
    // Each "%" becomes ".*" and each "_" becomes "."; every other character is escaped, so a "."
    // or "(" typed in the search matches only itself.
    for (const QChar c : like) {
        if (c == QLatin1Char('%'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('_'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // \A and \z anchor the pattern to the whole name, as a like comparison does;
    // DotMatchesEverythingOption lets the wildcards also span line breaks.
    return QRegularExpression(QStringLiteral("\\A(?:") + expression + QStringLiteral(")\\z"),
                              QRegularExpression::DotMatchesEverythingOption);
}

QString orEmpty(const QString& text)
{
    // Gives an empty, non-null string for a null one, so fields that were never set display and
    // compare as "".
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

AddressBookModel::AddressBookModel(TDataModule1& dataModule, Dialogs& dialogs, QObject* parent)
    : QAbstractTableModel(parent), m_table(dataModule), m_dialogs(dialogs)
{
}

void AddressBookModel::open()
{
    // The rows are built before the reset begins, so a read that raises leaves the shown rows
    // untouched.
    QList<Row> rows;
    const QList<AddressBookEntry> entries = m_table.readAll();
    for (const AddressBookEntry& entry : entries)
        rows.append({entry, false});

    // Set before beginResetModel, so a setCurrentRow call the view makes during the reset returns
    // at once without posting.
    m_changing = true;
    beginResetModel();
    m_rows = rows;
    m_state = State::Browse;
    m_editIndex = -1;
    m_buffer = {};
    m_modified = false;
    m_open = true;
    m_visible.clear();
    // The search survives the reread: only matching entries are shown. The first shown entry
    // becomes current, or -1 when none match.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (matches(m_rows[i].entry))
            m_visible.append(i);
    }
    m_current = m_visible.value(0, -1);
    endResetModel();
    m_changing = false;
    // Emitted after m_changing is cleared. It carries the view row (the position in m_visible),
    // not the index in m_rows.
    emit currentRowChanged(currentRow());
    emit stateChanged();
}

bool AddressBookModel::setSearch(const QString& text)
{
    // A pending edit is posted before the filter changes. If the check fails, the search text and
    // the pattern stay as they were.
    if (m_state != State::Browse && !post())
        return false;
    m_search = text;
    // An empty text clears the pattern; matches() then accepts every entry without consulting it.
    m_pattern = text.isEmpty() ? QRegularExpression() : likePattern(text);
    rebuildShown();
    return true;
}

int AddressBookModel::currentRow() const
{
    // Turns the m_rows index into a view row. Gives -1 when there is no current row or when it is
    // filtered out.
    return m_visible.indexOf(m_current);
}

bool AddressBookModel::setCurrentRow(int row)
{
    // A view moves its current row while rows go; the model says where it ends up.
    if (m_changing)
        return true;
    // A row outside the shown range gives a target of -1, meaning no current row.
    const int target = m_visible.value(row, -1);
    if (target == m_current)
        return true;
    if (m_state == State::Insert && !m_modified) {
        // The new row is the last one, so the target's index stays valid.
        cancel();
    } else if (m_state != State::Browse && !post()) {
        // On refusal the old current row is announced again, so the view moves its selection back
        // to it.
        emit currentRowChanged(currentRow());
        return false;
    }
    m_current = target;
    emit currentRowChanged(currentRow());
    return true;
}

bool AddressBookModel::append()
{
    if (m_state != State::Browse && !post())
        return false;
    // The new row goes at the end of both lists, so its view row is the current count: with 3 rows
    // shown it is inserted at view row 3.
    const int shownAt = m_visible.size();
    m_changing = true;
    beginInsertRows(QModelIndex(), shownAt, shownAt);
    // A default Row has an empty entry and no tick. While it is being inserted, shownEntry shows
    // m_buffer in its place.
    m_rows.append(Row());
    m_editIndex = m_rows.size() - 1;
    m_visible.append(m_editIndex);
    m_buffer = {};
    m_modified = false;
    m_state = State::Insert;
    m_current = m_editIndex;
    endInsertRows();
    m_changing = false;
    emit currentRowChanged(currentRow());
    emit stateChanged();
    return true;
}

bool AddressBookModel::edit()
{
    // Already editing or inserting: there is nothing to start, and it counts as success.
    if (m_state != State::Browse)
        return true;
    if (m_current < 0)
        return false;
    m_editIndex = m_current;
    // The buffer is a copy, and the stored entry stays as it was until the post, so cancel only
    // has to discard the buffer.
    m_buffer = m_rows[m_current].entry;
    m_modified = false;
    m_state = State::Edit;
    emit stateChanged();
    return true;
}

bool AddressBookModel::post()
{
    if (m_state == State::Browse)
        return true;
    // Checks the name, email and SMS columns in order, using each column's caption as the field's
    // label. The first problem found is shown, and nothing is stored.
    for (int column = NameColumn; column <= SmsColumn; ++column) {
        const QString reason = AddressBookTable::problem(AddressBookTable::field(m_buffer, fieldOf(column)),
                                                         headerData(column, Qt::Horizontal).toString());
        if (!reason.isEmpty()) {
            m_dialogs.message(reason);
            return false;
        }
    }
    // A failing statement raises, and the row stays in edit as it was.
    AddressBookEntry stored = m_buffer;
    // An insert takes the id the table returns, so later updates and deletes address the stored
    // row.
    if (m_state == State::Insert)
        stored.id = m_table.insert(stored);
    else
        m_table.update(stored);

    // Saved before leaveEdit resets m_editIndex to -1.
    const int row = m_editIndex;
    m_rows[row].entry = stored;
    leaveEdit();
    // A posted row that still matches only gets its cells repainted. Otherwise the list is
    // rebuilt, and the row drops out because it is no longer in edit.
    if (matches(stored)) {
        const int shownAt = m_visible.indexOf(row);
        emit dataChanged(index(shownAt, 0), index(shownAt, ColumnCount - 1));
    } else {
        rebuildShown();
    }
    emit stateChanged();
    return true;
}

void AddressBookModel::cancel()
{
    if (m_state == State::Browse)
        return;
    const int row = m_editIndex;
    // An inserted row is the last one in both m_rows and m_visible, so removing it shifts no other
    // index.
    const int shownAt = m_visible.indexOf(row);
    if (m_state == State::Insert) {
        m_changing = true;
        beginRemoveRows(QModelIndex(), shownAt, shownAt);
        m_rows.removeAt(row);
        m_visible.removeAt(shownAt);
        leaveEdit();
        if (m_current == row)
            m_current = m_visible.value(qMin(shownAt, int(m_visible.size()) - 1), -1);
        endRemoveRows();
        m_changing = false;
        emit currentRowChanged(currentRow());
    } else {
        leaveEdit();
        // After leaveEdit the row is shown from its stored entry again.
        if (!matches(m_rows[row].entry)) {
            // The row was shown only while it was being edited.
            rebuildShown();
        } else {
            emit dataChanged(index(shownAt, 0), index(shownAt, ColumnCount - 1));
        }
    }
    emit stateChanged();
}

bool AddressBookModel::remove()
{
    // A row being inserted has nothing stored, so it is only dropped.
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    if (m_current < 0)
        return false;
    const int row = m_current;
    // The database delete comes first; should it raise, no row leaves the model.
    m_table.remove(m_rows[row].entry.id);

    const bool wasEditing = m_state != State::Browse;
    const int shownAt = m_visible.indexOf(row);
    m_changing = true;
    beginRemoveRows(QModelIndex(), shownAt, shownAt);
    m_rows.removeAt(row);
    m_visible.removeAt(shownAt);
    // Every m_rows index above the removed one drops by one. Example: visible {0,2,5} with row 2
    // removed becomes {0,4}.
    for (int& index : m_visible) {
        if (index > row)
            --index;
    }
    // Moving the current row posts first, so the row in edit is the current one, and its pending
    // change goes with it unposted.
    if (wasEditing)
        leaveEdit();
    // Same successor rule as in cancel: the view row that took its place, or else the last
    // remaining row.
    m_current = m_visible.value(qMin(shownAt, int(m_visible.size()) - 1), -1);
    endRemoveRows();
    m_changing = false;
    emit currentRowChanged(currentRow());
    emit stateChanged();
    return true;
}

QList<int> AddressBookModel::tickedRows() const
{
    QList<int> ticked;
    // Returns view rows, not m_rows indexes; ticked rows hidden by the search are left out.
    for (int shownAt = 0; shownAt < m_visible.size(); ++shownAt) {
        if (m_rows[m_visible[shownAt]].ticked)
            ticked.append(shownAt);
    }
    return ticked;
}

QString AddressBookModel::chosenText(AddressBookTable::Field field) const
{
    const QList<int> ticked = tickedRows();
    if (ticked.isEmpty())
        return m_current < 0 ? QStringLiteral("") : orEmpty(AddressBookTable::field(shownEntry(m_current), field));
    QStringList texts;
    for (const int shownAt : ticked)
        texts << orEmpty(AddressBookTable::field(shownEntry(m_visible[shownAt]), field));
    // Two ticked rows with emails "a@x" and "b@y" give "a@x, b@y". A ticked row in edit
    // contributes its buffer text.
    return texts.join(QStringLiteral(", "));
}

AddressBookTable::Field AddressBookModel::fieldOf(int column)
{
    // The tick column and any unknown column map to the name.
    switch (column) {
    case EmailColumn:
        return AddressBookTable::Email;
    case SmsColumn:
        return AddressBookTable::Sms;
    default:
        return AddressBookTable::Name;
    }
}

int AddressBookModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_visible.size());
}

int AddressBookModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AddressBookModel::data(const QModelIndex& index, int role) const
{
    // Only the check state and the accessible text belong to the tick column; any other role gives
    // nothing.
    if (!index.isValid() || index.row() >= m_visible.size())
        return QVariant();
    const int row = m_visible[index.row()];
    if (index.column() == TickColumn) {
        if (role == Qt::CheckStateRole)
            return m_rows[row].ticked ? Qt::Checked : Qt::Unchecked;
        // The tick shows no text; a screen reader says whose row it ticks.
        if (role == Qt::AccessibleTextRole) {
            const QString name = orEmpty(AddressBookTable::field(shownEntry(row), AddressBookTable::Name));
            // Without a name, the text falls back to the view row counted from 1.
            return name.isEmpty() ? QStringLiteral("Wybierz wiersz %1").arg(index.row() + 1)
                                  : QStringLiteral("Wybierz: %1").arg(name);
        }
        return QVariant();
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return orEmpty(AddressBookTable::field(shownEntry(row), fieldOf(index.column())));
    return QVariant();
}

bool AddressBookModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_visible.size())
        return false;
    const int row = m_visible[index.row()];
    if (index.column() == TickColumn) {
        if (role != Qt::CheckStateRole)
            return false;
        // Ticking needs no edit and changes no state; only the check role is repainted.
        m_rows[row].ticked = value.toInt() == Qt::Checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    if (role != Qt::EditRole)
        return false;

    // Typing into a cell edits its row, as the toolbar's "Popraw" does.
    if (row != m_editIndex) {
        // Moving to this row may post or cancel another row's change. If that post is refused, the
        // typed text is not applied.
        if (!setCurrentRow(index.row()))
            return false;
        if (!edit())
            return false;
    }
    const AddressBookTable::Field field = fieldOf(index.column());
    const QString text = value.toString();
    // The same text (null and "" count alike) returns true without marking the row modified, so an
    // untouched insert can still be dropped by leaving it.
    if (orEmpty(AddressBookTable::field(m_buffer, field)) == text)
        return true;
    AddressBookTable::setField(m_buffer, field, text);
    m_modified = true;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags AddressBookModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The tick column is not editable as text; only the three text columns are.
    if (index.column() == TickColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant AddressBookModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The tick column has no visible caption but gets an accessible name.
    if (orientation == Qt::Horizontal && section == TickColumn && role == Qt::AccessibleTextRole)
        return QStringLiteral("Wybór");
    // Vertical headers and other roles are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TickColumn:
        return QString();
    case NameColumn:
        return QStringLiteral("Nazwa");
    case EmailColumn:
        return QStringLiteral("email (wysyłany plik)");
    case SmsColumn:
        return QStringLiteral("SMS lub email (wysyłane hasło)");
    }
    return QVariant();
}

const AddressBookEntry& AddressBookModel::shownEntry(int index) const
{
    // The index is into m_rows; the row in edit is read from the buffer.
    return index == m_editIndex ? m_buffer : m_rows[index].entry;
}

bool AddressBookModel::matches(const AddressBookEntry& entry) const
{
    // An empty search matches every entry, null names included.
    if (m_search.isEmpty())
        return true;
    // A null name is never like anything.
    return !entry.name.isNull() && m_pattern.match(entry.name.toLower()).hasMatch();
}

void AddressBookModel::rebuildShown()
{
    m_changing = true;
    beginResetModel();
    m_visible.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        // The row being edited stays in sight until it is posted or cancelled.
        if (i == m_editIndex || matches(m_rows[i].entry))
            m_visible.append(i);
    }
    // The current row stays if it is still shown; otherwise it becomes the first shown row, or -1.
    if (!m_visible.contains(m_current))
        m_current = m_visible.value(0, -1);
    endResetModel();
    m_changing = false;
    emit currentRowChanged(currentRow());
}

void AddressBookModel::leaveEdit()
{
    // Resets only the edit state and emits nothing; callers repaint and signal.
    m_state = State::Browse;
    m_editIndex = -1;
    m_buffer = {};
    m_modified = false;
}
