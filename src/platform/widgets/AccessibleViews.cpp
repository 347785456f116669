/*
 * Gives screen readers their own accessible objects for table and tree views, tab bars and tool
 * buttons, in place of Qt's. Once install() has added velmoraFactory to Qt's factories, it makes
 * an ItemViewAccessible, TabBarAccessible or ToolButtonAccessible for a widget of those classes.
 * The view and the tab bar make their children (HeaderAccessible, CellAccessible, TabAccessible)
 * only when asked, number them as ChildLayout does, and keep them in a ChildCache. The same child
 * index then gives back the same registered object for as long as it still fits. A cell follows
 * its item through a persistent model index and turns invalid when the item goes, rather than
 * being deleted. showContextMenu serves the view's menu action and is also open to other callers.
 */
#include "platform/widgets/AccessibleViews.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

namespace {

// A caption as read aloud: without the "&" of its keyboard letter.
QString withoutMnemonic(const QString& caption)
{
    QString text;
    text.reserve(caption.size());
    for (qsizetype at = 0; at < caption.size(); ++at) {
        // A '&' before another character is dropped and that character is kept, so "Save &As"
        // gives "Save As" and "&&Co" gives "&Co"; a '&' at the very end stays.
        if (caption.at(at) == QLatin1Char('&') && at + 1 < caption.size())
            ++at;
        text.append(caption.at(at));
    }
    return text;
}

QRect toGlobal(const QWidget* widget, const QRect& rect)
{
    // rect is in the widget's own coordinates; shifting it by the widget's screen origin gives the
    // screen rectangle that QAccessibleInterface::rect() reports.
    return rect.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// Interfaces that are not widgets of their own (cells, headers, tabs) are kept by id, so a
// screen reader meets the same object each time it asks for the same child.
class ChildCache
{
public:
    ~ChildCache() { clear(); }

    // The plain form: a known child is reused for as long as Qt still has it.
    template <class Make> QAccessibleInterface* get(int index, Make make)
    {
        return get(index, make, [](QAccessibleInterface*) { return true; });
    }

    // The same, where a known child that current() rejects (it stands for a row that has
    // moved or gone) is put aside and a new one made. The one put aside stays, saying it is
    // invalid, for whoever still holds it, and goes with the view or once many are aside.
    template <class Make, class Current> QAccessibleInterface* get(int index, Make make, Current current)
    {
        // value() gives a default Id for an index never seen, and the code treats that as no
        // entry, so it goes straight to making one.
        if (const QAccessible::Id id = m_ids.value(index)) {
            // Null once the interface has been deleted; a new one is then made, and its id
            // overwrites the stale entry.
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(id)) {
                if (current(known))
                    return known;
                m_ids.remove(index);
                // Put aside rather than deleted, because a screen reader may still hold the
                // pointer and ask it for its state.
                retire(id);
            }
        }
        // make may return null; nothing is cached then, so the next call tries again.
        QAccessibleInterface* made = make();
        // Registering hands the interface to Qt's cache and returns the id under which it is kept
        // and found again.
        if (made)
            m_ids.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int indexOf(const QAccessibleInterface* child) const
    {
        // A linear walk over the live children only, so a retired cell is not found and gives -1.
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }

    void clear()
    {
        // Runs from the destructor, when the view's or bar's interface goes, so every interface
        // this cache registered goes with it.
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
        for (const QAccessible::Id id : std::as_const(m_retired))
            QAccessible::deleteAccessibleInterface(id);
        m_retired.clear();
    }

private:
    void retire(QAccessible::Id id)
    {
        // A bound on what a long session keeps: the oldest go, long after their rows did.
        constexpr qsizetype mostRetired = 20000;
        // With 20000 put aside, the oldest 10000 are deleted in one go, which leaves 10000 plus
        // the new one; the cost of removing from the list front is paid once per 10000
        // retirements.
        if (m_retired.size() >= mostRetired) {
            for (qsizetype i = 0; i < mostRetired / 2; ++i)
                QAccessible::deleteAccessibleInterface(m_retired.at(i));
            m_retired.remove(0, mostRetired / 2);
        }
        m_retired.append(id);
    }

    // Child index (in the ChildLayout numbering, or the tab index) mapped to the id Qt keeps the
    // interface under.
    QHash<int, QAccessible::Id> m_ids;
    // Ids put aside, oldest first, which is why retire() trims from the front.
    QList<QAccessible::Id> m_retired;
};

// A header, cell or tab: drawn by its widget, with no object or children of its own.
class ChildlessItem : public QAccessibleInterface
{
public:
    // It has no QObject, so Qt does not tie its life to an object's; the ChildCache that
    // registered it decides when it goes.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        // The owner's top-level window; null once the owner has been destroyed.
        const QWidget* widget = owner();
        return widget ? widget->window()->windowHandle() : nullptr;
    }
    // The owner's interface, made by the factory, so the parent is the view or bar that numbers
    // this item.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Texts are read from the model or the bar and are never set through the item.
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // The widget that draws the item; null once it is gone.
    virtual QWidget* owner() const = 0;
};

// ----- item views -----

// How Qt's views number the children in their accessibility events: a header row first,
// and in a table a header column first, whether the headers are shown or not.
struct ChildLayout
{
    // 1 when the view numbers a header row, which is always the case for tables and for trees that
    // have a header view.
    int headerRows = 0;
    int headerColumns = 0;
    // Model counts under the root, without the headers.
    int columns = 0;
    int rows = 0;

    // Items count from 0 and -1 picks the header. In a table of 3 columns (width 4), cell (0,0) is
    // (0+1)*4+0+1 = 5, column header 2 is 0*4+2+1 = 3, row header 1 is 2*4-1+1 = 8, and the corner
    // (-1,-1) is 0.
    int indexOf(int row, int column) const
    {
        return (row + headerRows) * (columns + headerColumns) + column + headerColumns;
    }
};

ChildLayout layoutOf(const QAbstractItemView* view)
{
    // Without a model every count stays 0, so the view reports no children.
    ChildLayout layout;
    const QAbstractItemModel* model = view->model();
    if (!model)
        return layout;
    // Counted under the root index, the level the view shows.
    layout.columns = model->columnCount(view->rootIndex());
    layout.rows = model->rowCount(view->rootIndex());
    // Views other than tables and trees get neither a header row nor a header column.
    if (qobject_cast<const QTableView*>(view)) {
        layout.headerRows = 1;
        layout.headerColumns = 1;
    } else if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        // A tree never has a header column; its header row counts whenever a header view exists,
        // shown or not.
        layout.headerRows = tree->header() ? 1 : 0;
    }
    return layout;
}

// The widget that draws sections in that orientation: a tree has no vertical one, and other views
// have none at all.
QHeaderView* headerOf(const QAbstractItemView* view, Qt::Orientation orientation)
{
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return orientation == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return orientation == Qt::Horizontal ? tree->header() : nullptr;
    return nullptr;
}

// The accessible role's text wins; when it is empty, what is shown is used (the display text, or
// the tooltip for a description).
QString textOf(const QVariant& accessible, const QVariant& shown)
{
    const QString text = accessible.toString();
    return text.isEmpty() ? shown.toString() : text;
}

// A column or row header, or the table's corner (section -1).
class HeaderAccessible : public ChildlessItem
{
public:
    // section counts from 0; -1 is the corner, which child() makes for index 0 of a table.
    HeaderAccessible(QAbstractItemView* view, int section, Qt::Orientation orientation)
        : m_view(view), m_section(section), m_orientation(orientation)
    {
    }

    // A header stands for a place, not an item, so it stays valid while the view and a model
    // exist, whatever the section holds.
    bool isValid() const override { return m_view && m_view->model(); }

    QString text(QAccessible::Text t) const override
    {
        // The corner has no text.
        if (!isValid() || m_section < 0)
            return QString();
        const QAbstractItemModel* model = m_view->model();
        if (t == QAccessible::Name)
            return textOf(model->headerData(m_section, m_orientation, Qt::AccessibleTextRole),
                          model->headerData(m_section, m_orientation, Qt::DisplayRole));
        if (t == QAccessible::Description)
            return textOf(model->headerData(m_section, m_orientation, Qt::AccessibleDescriptionRole),
                          model->headerData(m_section, m_orientation, Qt::ToolTipRole));
        return QString();
    }

    QRect rect() const override
    {
        QHeaderView* header = m_view ? headerOf(m_view, m_orientation) : nullptr;
        if (!header || header->isHidden() || m_section < 0)
            return QRect();
        // The position is in the header's viewport, which scrolls with the view; the other side
        // takes the header's full height or width.
        const int at = header->sectionViewportPosition(m_section);
        const int size = header->sectionSize(m_section);
        const QRect section = m_orientation == Qt::Horizontal ? QRect(at, 0, size, header->height())
                                                              : QRect(0, at, header->width(), size);
        // Converted from the header's viewport to screen coordinates.
        return toGlobal(header->viewport(), section);
    }

    QAccessible::Role role() const override
    {
        // The corner is a plain pane, not a header.
        if (m_section < 0)
            return QAccessible::Pane;
        return m_orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        QHeaderView* header = m_view ? headerOf(m_view, m_orientation) : nullptr;
        // A missing or hidden header widget, or a hidden section such as a hidden column, makes
        // the item invisible; the corner always is.
        if (!header || !header->isVisible() || m_section < 0 || header->isSectionHidden(m_section))
            state.invisible = true;
        return state;
    }

private:
    QWidget* owner() const override { return m_view; }

    // Becomes null once the view is destroyed, which isValid and rect check before use.
    QPointer<QAbstractItemView> m_view;
    int m_section;
    Qt::Orientation m_orientation;
};

class CellAccessible : public ChildlessItem, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    // A cell stands for its row: once the row is gone (a new search, a reset) the cell is
    // invalid and reads nothing, even for a screen reader that still holds it; the view
    // gives a new cell for the row now in its place.
    CellAccessible(QAbstractItemView* view, int row, int column, QAccessible::Role role)
        : m_view(view), m_row(row), m_column(column), m_role(role), m_index(modelIndex(view, row, column))
    {
    }

    // Whether the cell still stands for the item at that place of its view.
    bool standsFor(int row, int column) const
    {
        // The persistent index moves with its item. After a row is inserted above row 4,
        // m_index.row() is 5, so the cell no longer stands for (4, c), and child() makes a new one
        // for that place.
        return isValid() && m_index.row() == row && m_index.column() == column;
    }

    // Invalid once the item is removed, or once the view has another model, since m_index still
    // names the old one.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    QAccessible::Role role() const override { return m_role; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        // The name is the accessible text, else the displayed text; the description is the
        // accessible description, else the tooltip.
        if (t == QAccessible::Name)
            return textOf(index().data(Qt::AccessibleTextRole), index().data(Qt::DisplayRole));
        if (t == QAccessible::Description)
            return textOf(index().data(Qt::AccessibleDescriptionRole), index().data(Qt::ToolTipRole));
        return QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // visualRect is in viewport coordinates; toGlobal turns it into screen coordinates.
        return toGlobal(m_view->viewport(), m_view->visualRect(index()));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // An invalid cell reports nothing but invalid, so a reader holding an old cell reads it as
        // gone.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect cell = m_view->visualRect(index());
        // A cell scrolled out of the viewport, or with an empty visualRect (such as a hidden
        // column), counts as invisible.
        if (!m_view->isVisible() || !cell.isValid() || !m_view->viewport()->rect().intersects(cell))
            state.invisible = true;
        const Qt::ItemFlags flags = index().flags();
        if (!(flags & Qt::ItemIsEnabled))
            state.disabled = true;
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(index());
        }
        // Editable only when the view would open an editor at all.
        if ((flags & Qt::ItemIsEditable) && m_view->editTriggers() != QAbstractItemView::NoEditTriggers)
            state.editable = true;
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        // The current cell is only the focus while its view has it.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == index();
        // Any valid check-state data makes the cell checkable; Qt::PartiallyChecked gives the
        // mixed state.
        const QVariant check = index().data(Qt::CheckStateRole);
        if (check.isValid()) {
            state.checkable = true;
            state.checked = check.toInt() == Qt::Checked;
            state.checkStateMixed = check.toInt() == Qt::PartiallyChecked;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only these two extra interfaces are answered; the item implements no others.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return headerCells(Qt::Horizontal); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return headerCells(Qt::Vertical); }
    // Once the cell is invalid, it reports the place it was made for.
    int columnIndex() const override { return isValid() ? m_index.column() : m_column; }
    int rowIndex() const override { return isValid() ? m_index.row() : m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The table is the view's interface, which is also the cell's parent.
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override
    {
        // A disabled or invalid cell offers no action, and because doAction checks this list, it
        // also does nothing for one.
        if (!isValid() || !(index().flags() & Qt::ItemIsEnabled))
            return {};
        QStringList names;
        // For a checkable cell the toggle comes first, so a reader's default action ticks it.
        if (index().data(Qt::CheckStateRole).isValid())
            names << toggleAction();
        names << setFocusAction();
        return names;
    }

    void doAction(const QString& name) override
    {
        // Checked against the current names, so an unknown name, or a cell that has gone since,
        // does nothing.
        if (!actionNames().contains(name))
            return;
        // The cell becomes current without changing the selection, so the focus or the Space sent
        // next lands on it.
        m_view->selectionModel()->setCurrentIndex(index(), QItemSelectionModel::NoUpdate);
        if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
        } else if (name == toggleAction()) {
            // A checkable cell changes as Space changes it: the view decides what that means
            // (a check box of the model, or a tick that is the row's selection).
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            // Sent synchronously, a press and then a release, the way a real key would arrive.
            QCoreApplication::sendEvent(m_view, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(m_view, &release);
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QList<QAccessibleInterface*> headerCells(Qt::Orientation orientation) const
    {
        // The header is taken from the view's own child(), so it is the cached object the view
        // numbers, not a new one.
        QAccessibleInterface* view = parent();
        QAccessibleTableInterface* table = view ? view->tableInterface() : nullptr;
        if (!table || !isValid())
            return {};
        const ChildLayout layout = layoutOf(m_view);
        const bool horizontal = orientation == Qt::Horizontal;
        // A tree has no header column, so it gives no row header; a view with no header row gives
        // no column header.
        if ((horizontal && !layout.headerRows) || (!horizontal && !layout.headerColumns))
            return {};
        // Uses the place the cell was made for; for column 2 of a table this is index 3.
        const int at = horizontal ? layout.indexOf(-1, m_column) : layout.indexOf(m_row, -1);
        QAccessibleInterface* header = view->child(at);
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }

    // The index under the view's root, as the view shows it; invalid when there is no view or no
    // model.
    static QModelIndex modelIndex(const QAbstractItemView* view, int row, int column)
    {
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        return model ? model->index(row, column, view->rootIndex()) : QModelIndex();
    }

    // The item the cell stands for; invalid once it is gone.
    QModelIndex index() const { return isValid() ? QModelIndex(m_index) : QModelIndex(); }

    QWidget* owner() const override { return m_view; }

    QPointer<QAbstractItemView> m_view;
    int m_row;
    int m_column;
    QAccessible::Role m_role;
    // Follows the item through inserts, moves and removals, and becomes invalid when the item
    // goes.
    QPersistentModelIndex m_index;
};

class ItemViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    // A tree reports the Tree role and anything else the Table role; cellRole() follows from this.
    explicit ItemViewAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, qobject_cast<QTreeView*>(view) ? QAccessible::Tree : QAccessible::Table)
    {
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Only MultiSelection and ExtendedSelection set these states; SingleSelection sets
        // neither.
        const auto mode = view()->selectionMode();
        state.multiSelectable = mode == QAbstractItemView::MultiSelection;
        state.extSelectable = mode == QAbstractItemView::ExtendedSelection;
        return state;
    }

    int childCount() const override
    {
        const ChildLayout layout = layoutOf(view());
        // A table of 10 rows and 3 columns has 11 * 4 = 44 children, header row and header column
        // included.
        return (layout.rows + layout.headerRows) * (layout.columns + layout.headerColumns);
    }

    QAccessibleInterface* child(int index) const override
    {
        const ChildLayout layout = layoutOf(view());
        const int width = layout.columns + layout.headerColumns;
        // A width of 0 (no columns and no header column) would divide by zero below, so it returns
        // null.
        if (index < 0 || width == 0 || index >= childCount())
            return nullptr;
        // The inverse of ChildLayout::indexOf. Index 5 with width 4 gives row 0, column 0; index 0
        // gives row -1, column -1, the corner.
        const int row = index / width - layout.headerRows;
        const int column = index % width - layout.headerColumns;
        QAbstractItemView* shown = view();
        const auto make = [&]() -> QAccessibleInterface* {
            // The row is tested first, so the corner (row -1, column -1) becomes a horizontal
            // header of section -1.
            if (row < 0)
                return new HeaderAccessible(shown, column, Qt::Horizontal);
            if (column < 0)
                return new HeaderAccessible(shown, row, Qt::Vertical);
            return new CellAccessible(shown, row, column, cellRole());
        };
        // Headers are places; a cell is its row's, and the row there now may be another.
        return m_children.get(index, make, [&](QAccessibleInterface* known) {
            // A header is always reused; a cell is reused only while its persistent index is still
            // at (row, column).
            return row < 0 || column < 0 || static_cast<CellAccessible*>(known)->standsFor(row, column);
        });
    }

    // Only live children are found; a retired cell gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override { return m_children.indexOf(child); }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Only cells are found by position: indexAt looks at the viewport, not the header widgets,
        // so a point over a header gives null.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        // There is no focus child while focus is elsewhere, which matches the focused state the
        // cells report.
        if (!view()->hasFocus() || !current.isValid())
            return nullptr;
        return cellAt(current.row(), current.column());
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        const Qt::ContextMenuPolicy policy = view()->contextMenuPolicy();
        // The show-menu action is offered only where a context menu would appear (a custom menu,
        // or an actions menu that has actions), and it is put first.
        if (view()->isEnabled() &&
            (policy == Qt::CustomContextMenu || (policy == Qt::ActionsContextMenu && !view()->actions().isEmpty())))
            names.prepend(showMenuAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        // Checked against actionNames, so a disabled view or a changed policy does not open the
        // menu; any other name goes to the base class.
        if (name == showMenuAction() && actionNames().contains(name))
            AccessibleViews::showContextMenu(view());
        else
            QAccessibleWidget::doAction(name);
    }

    // The table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // The counts leave out the headers, unlike childCount().
    int columnCount() const override { return layoutOf(view()).columns; }
    int rowCount() const override { return layoutOf(view()).rows; }

    QAccessibleInterface* cellAt(int row, int column) const override
    {
        const ChildLayout layout = layoutOf(view());
        // Out-of-range places give null; valid ones go through child(), so the cell returned is
        // the same cached object the numbering gives.
        if (row < 0 || column < 0 || row >= layout.rows || column >= layout.columns)
            return nullptr;
        return child(layout.indexOf(row, column));
    }

    // The same fallback that HeaderAccessible uses: the accessible text, else the displayed header
    // text.
    QString columnDescription(int column) const override
    {
        const QAbstractItemModel* model = view()->model();
        return model ? textOf(model->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole),
                              model->headerData(column, Qt::Horizontal, Qt::DisplayRole))
                     : QString();
    }

    QString rowDescription(int row) const override
    {
        const QAbstractItemModel* model = view()->model();
        return model ? textOf(model->headerData(row, Qt::Vertical, Qt::AccessibleTextRole),
                              model->headerData(row, Qt::Vertical, Qt::DisplayRole))
                     : QString();
    }

    // One per selected index, so a fully selected row of 3 columns counts 3.
    int selectedCellCount() const override { return int(selectedIndexes().size()); }

    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        // Each selected index becomes its cached cell; one past the view's row or column count is
        // dropped by cellAt.
        for (const QModelIndex& index : selectedIndexes())
            if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
                cells.append(cell);
        return cells;
    }

    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }

    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        // Columns whose every row is selected, read in row 0; they are kept in the selection
        // model's order.
        if (QItemSelectionModel* selection = view()->selectionModel())
            for (const QModelIndex& index : selection->selectedColumns(0))
                columns.append(index.column());
        return columns;
    }

    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (QItemSelectionModel* selection = view()->selectionModel())
            for (const QModelIndex& index : selection->selectedRows(0))
                rows.append(index.row());
        // Rows are put in ascending order; columns are left as they came.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    bool isColumnSelected(int column) const override
    {
        QItemSelectionModel* selection = view()->selectionModel();
        // Checked under the root index, the level the view shows.
        return selection && selection->isColumnSelected(column, view()->rootIndex());
    }

    bool isRowSelected(int row) const override
    {
        QItemSelectionModel* selection = view()->selectionModel();
        return selection && selection->isRowSelected(row, view()->rootIndex());
    }

    // -1 marks the side that is not used: a row operation passes column -1, and a column operation
    // passes row -1.
    bool selectRow(int row) override { return select(row, -1, QItemSelectionModel::Select); }
    bool selectColumn(int column) override { return select(-1, column, QItemSelectionModel::Select); }
    bool unselectRow(int row) override { return select(row, -1, QItemSelectionModel::Deselect); }
    bool unselectColumn(int column) override { return select(-1, column, QItemSelectionModel::Deselect); }

    // The cells find out by themselves whether their rows are still there (see child()):
    // none is deleted while a screen reader may hold it.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    QAccessible::Role cellRole() const
    {
        return role() == QAccessible::Tree ? QAccessible::TreeItem : QAccessible::Cell;
    }

    QModelIndexList selectedIndexes() const
    {
        QItemSelectionModel* selection = view()->selectionModel();
        return selection ? selection->selectedIndexes() : QModelIndexList();
    }

    bool select(int row, int column, QItemSelectionModel::SelectionFlag how)
    {
        QAbstractItemModel* model = view()->model();
        QItemSelectionModel* selection = view()->selectionModel();
        const QAbstractItemView::SelectionMode mode = view()->selectionMode();
        // Nothing can be selected without a model or a selection model, or when the view allows no
        // selection.
        if (!model || !selection || mode == QAbstractItemView::NoSelection)
            return false;
        const bool byRow = row >= 0;
        // A row request past the row count, or in a view that selects whole columns, is refused,
        // and the same holds the other way round for columns.
        if ((byRow && (row >= model->rowCount(view()->rootIndex()) ||
                       view()->selectionBehavior() == QAbstractItemView::SelectColumns)) ||
            (!byRow && (column >= model->columnCount(view()->rootIndex()) ||
                        view()->selectionBehavior() == QAbstractItemView::SelectRows)))
            return false;
        // The first cell, together with the Rows or Columns flag, makes the selection model cover
        // the whole row or column.
        const QModelIndex index = model->index(byRow ? row : 0, byRow ? 0 : column, view()->rootIndex());
        QItemSelectionModel::SelectionFlags flags(how);
        flags |= byRow ? QItemSelectionModel::Rows : QItemSelectionModel::Columns;
        // In single selection, Clear drops what was selected, so selecting a row replaces the old
        // one; deselecting leaves the others alone.
        if (how == QItemSelectionModel::Select && mode == QAbstractItemView::SingleSelection)
            flags |= QItemSelectionModel::Clear;
        selection->select(index, flags);
        return true;
    }

    // Mutable because Qt's child() is const, yet the cache fills on lookup.
    mutable ChildCache m_children;
};

// ----- tab bars -----

class TabAccessible : public ChildlessItem, public QAccessibleActionInterface
{
public:
    TabAccessible(QTabBar* bar, int index) : m_bar(bar), m_index(index) {}

    // A tab stands for its position: it stays valid while the bar has more tabs than m_index,
    // whichever tab is there now, so the cache's plain get keeps reusing it.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (t == QAccessible::Name)
            return withoutMnemonic(m_bar->tabText(m_index));
        if (t == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return QString();
    }

    // tabRect is in the bar's coordinates; toGlobal turns it into screen coordinates.
    QRect rect() const override { return isValid() ? toGlobal(m_bar, m_bar->tabRect(m_index)) : QRect(); }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_bar->currentIndex() == m_index;
        state.selectable = true;
        state.selected = current;
        state.focusable = m_bar->focusPolicy() != Qt::NoFocus;
        state.focused = current && m_bar->hasFocus();
        state.disabled = !m_bar->isTabEnabled(m_index);
        // A hidden bar, a hidden tab, or a tab scrolled out of the bar's rectangle reads as
        // invisible.
        state.invisible =
            !m_bar->isVisible() || !m_bar->isTabVisible(m_index) || !m_bar->rect().intersects(m_bar->tabRect(m_index));
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        // Only an enabled tab can be pressed.
        return isValid() && m_bar->isTabEnabled(m_index) ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override
    {
        // Pressing makes the tab current, just as a click does.
        if (actionNames().contains(name))
            m_bar->setCurrentIndex(m_index);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QWidget* owner() const override { return m_bar; }

    QPointer<QTabBar> m_bar;
    int m_index;
};

class TabBarAccessible : public QAccessibleWidget
{
public:
    explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    // One child per tab, with no headers.
    int childCount() const override { return bar()->count(); }

    QAccessibleInterface* child(int index) const override
    {
        // This bounds check also catches the -1 that tabAt and currentIndex give for no tab.
        if (index < 0 || index >= bar()->count())
            return nullptr;
        QTabBar* tabs = bar();
        return m_children.get(index, [&] { return new TabAccessible(tabs, index); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override { return m_children.indexOf(child); }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // tabAt gives -1 away from every tab, and child() turns that into null.
        return child(bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y))));
    }

    QAccessibleInterface* focusChild() const override
    {
        // currentIndex is -1 when the bar has no tabs, and child() returns null for it.
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

    // A tab bar without a name of its own is read as its current page.
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // Only the name falls back: a bar with no accessible name whose current tab is "&Files"
        // reads "Files".
        if (t == QAccessible::Name && text.isEmpty() && bar()->currentIndex() >= 0)
            text = withoutMnemonic(bar()->tabText(bar()->currentIndex()));
        return text;
    }

private:
    mutable ChildCache m_children;
};

// ----- tool buttons -----

// Qt's tool button puts ShowMenu before Press on a button with a drop-down arrow, so a
// screen reader's default action opens the menu instead of doing what the button says.
class ToolButtonAccessible : public QAccessibleWidget
{
public:
    // The role passed here is overridden by role() below.
    explicit ToolButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }

    QAccessible::Role role() const override
    {
        // Without a menu, a checkable button reads as a check box and any other as a push button.
        if (!button()->menu())
            return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
        // DelayedPopup, where the menu opens when the button is held, reads as a drop-down;
        // MenuButtonPopup and InstantPopup read as a menu button.
        return button()->popupMode() == QToolButton::DelayedPopup ? QAccessible::ButtonDropDown
                                                                  : QAccessible::ButtonMenu;
    }

    QString text(QAccessible::Text t) const override
    {
        // The name falls back from the accessible name to the caption without its & and then to
        // the tooltip, which names a button that shows only an icon.
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = withoutMnemonic(button()->text());
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->toolTip();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Pressed while the button is held down.
        state.pressed = button()->isDown();
        state.hasPopup = button()->menu() != nullptr;
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        return state;
    }

    // The button's own action comes first; a menu behind an arrow is the second.
    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return {};
        QStringList names;
        // An InstantPopup button with a menu only opens that menu, so it gets no press action.
        // Otherwise press or toggle comes first: a MenuButtonPopup button gives Press, ShowMenu,
        // then the base class's names.
        const bool menuOnly = button()->menu() && button()->popupMode() == QToolButton::InstantPopup;
        if (!menuOnly)
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        if (button()->menu())
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (!actionNames().contains(name))
            return;
        // click() runs the button as a mouse click would, toggling a checkable one.
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else if (name == showMenuAction())
            // The menu runs its own event loop; the reader's call returns before it.
            QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* velmoraFactory(const QString& className, QObject* object)
{
    // Non-widgets are left to Qt's own interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    // Qt asks the factory with the class names of the object's class and of each of its
    // superclasses in turn, so the object is of the named class or derives from it, and the
    // static_cast fits.
    if (className == QLatin1String("QTableView") || className == QLatin1String("QTreeView"))
        return new ItemViewAccessible(static_cast<QAbstractItemView*>(object));
    if (className == QLatin1String("QTabBar"))
        return new TabBarAccessible(static_cast<QTabBar*>(object));
    if (className == QLatin1String("QToolButton"))
        return new ToolButtonAccessible(static_cast<QToolButton*>(object));
    // Any other class is left to Qt's own interface.
    return nullptr;
}

} // namespace

namespace AccessibleViews {

void install()
{
    // A function-local static runs its initializer once, so calling install() again never adds the
    // factory a second time.
    static const bool installed = (QAccessible::installFactory(velmoraFactory), true);
    Q_UNUSED(installed);
}

void showContextMenu(QAbstractItemView* view)
{
    // The road of a right click, so whatever the view does before its menu shows
    // (enabling items, choosing the menu) happens here as well.
    QWidget* viewport = view->viewport();
    // The current cell's rectangle in viewport coordinates; it is invalid when there is no current
    // index.
    const QRect current = view->visualRect(view->currentIndex());
    // The menu opens at the current cell's bottom-left corner, or at the viewport's origin when no
    // cell is current.
    const QPoint at = current.isValid() ? current.bottomLeft() : QPoint(0, 0);
    // Keyboard reason, with the point given both in viewport and in screen coordinates.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport->mapToGlobal(at));
    // Sent synchronously to the viewport, the widget a right click reaches, rather than to the
    // view itself.
    QCoreApplication::sendEvent(viewport, &menu);
}

} // namespace AccessibleViews
