#include "delivery/widgets/AddressBookGrid.h"
#include "platform/widgets/AccessibleViews.h"
#include "support/GuiTestMain.h"

#include <QAccessible>
#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Rows read a page at a time, as the archive's list reads them.
class PagedModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_shown; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() >= m_shown)
            return {};
        return QStringLiteral("%1%2.%3").arg(m_prefix).arg(index.row()).arg(index.column());
    }
    bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && m_shown < m_total; }
    void fetchMore(const QModelIndex&) override
    {
        beginInsertRows({}, m_shown, m_total - 1);
        m_shown = m_total;
        endInsertRows();
    }
    void reset(int rows, const QString& prefix)
    {
        beginResetModel();
        m_total = rows;
        m_shown = std::min(rows, 100);
        m_prefix = prefix;
        endResetModel();
    }

private:
    int m_total = 0;
    int m_shown = 0;
    QString m_prefix;
};

// What a screen reader does with every event: asks the object the event names for its
// state and name.
void readAloud(QAccessibleEvent* event)
{
    if (QAccessibleInterface* named = event->accessibleInterface()) {
        if (named->isValid()) {
            named->state();
            named->text(QAccessible::Name);
        }
    }
}

// A view of the program's kinds and the three changes its rows go through: the first
// rows, more rows after them, and all rows replaced.
struct Case
{
    std::unique_ptr<QAbstractItemView> view;
    std::function<void()> fill;    // 100 rows, "a<row>.<column>"
    std::function<void()> more;    // rows 100 to 110 after them
    std::function<void()> replace; // 3 rows, "b<row>.<column>"
};

Case archiveGrid()
{
    auto model = std::make_shared<PagedModel>();
    auto view = std::make_unique<QTableView>();
    view->setModel(model.get());
    QTableView* table = view.get();
    return {std::move(view), [model] { model->reset(111, QStringLiteral("a")); },
            [table] {
                // As the user reaches the end of the list.
                QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
            },
            [model] { model->reset(3, QStringLiteral("b")); }};
}

Case addressBookGrid()
{
    auto model = std::make_shared<QStandardItemModel>(0, 3);
    const auto add = [model](int from, int to, const QString& prefix) {
        for (int row = from; row < to; ++row) {
            QList<QStandardItem*> items;
            for (int column = 0; column < 3; ++column)
                items << new QStandardItem(QStringLiteral("%1%2.%3").arg(prefix).arg(row).arg(column));
            model->appendRow(items);
        }
    };
    auto view = std::make_unique<AddressBookGrid>();
    view->setModel(model.get());
    return {std::move(view), [add] { add(0, 100, QStringLiteral("a")); }, [add] { add(100, 111, QStringLiteral("a")); },
            [model, add] {
                model->removeRows(0, model->rowCount());
                add(0, 3, QStringLiteral("b"));
            }};
}

Case fileList()
{
    auto view = std::make_unique<QTreeWidget>();
    view->setColumnCount(3);
    QTreeWidget* tree = view.get();
    const auto add = [tree](int from, int to, const QString& prefix) {
        for (int row = from; row < to; ++row) {
            auto* item = new QTreeWidgetItem(tree);
            for (int column = 0; column < 3; ++column)
                item->setText(column, QStringLiteral("%1%2.%3").arg(prefix).arg(row).arg(column));
        }
    };
    // The archive page fills its file list anew for each package.
    return {std::move(view), [add] { add(0, 100, QStringLiteral("a")); }, [add] { add(100, 111, QStringLiteral("a")); },
            [tree, add] {
                tree->clear();
                add(0, 3, QStringLiteral("b"));
            }};
}

} // namespace

// The cells a screen reader is given stand for the rows they name: held across more rows
// and across rows replaced, they never read another row nor a row that is gone.
class TestGuiAccessibleViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AccessibleViews::install();
        QAccessible::installUpdateHandler(readAloud);
        QAccessible::setActive(true);
    }

    void cellsStandForTheirRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("archive grid") << 0;
        QTest::newRow("address book grid") << 1;
        QTest::newRow("file list") << 2;
    }

    void cellsStandForTheirRows()
    {
        QFETCH(int, kind);
        Case shown = kind == 0 ? archiveGrid() : kind == 1 ? addressBookGrid() : fileList();
        QAbstractItemView* view = shown.view.get();
        view->resize(400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QApplication::setActiveWindow(view);
        view->setFocus();
        shown.fill();
        QCOMPARE(view->model()->rowCount(), 100);

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* table = accessible->tableInterface();
        QVERIFY(table);
        view->setCurrentIndex(view->model()->index(0, 1));
        QAccessibleInterface* first = table->cellAt(0, 1);
        QVERIFY(first && first->isValid());
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("a0.1"));
        QAccessibleInterface* last = table->cellAt(99, 2);
        QVERIFY(last);

        // Rows after them leave the cells as they were, the same objects.
        shown.more();
        QCOMPARE(view->model()->rowCount(), 111);
        QCOMPARE(table->cellAt(0, 1), first);
        QCOMPARE(table->cellAt(99, 2), last);
        QCOMPARE(last->text(QAccessible::Name), QStringLiteral("a99.2"));
        QCOMPARE(table->cellAt(110, 0)->text(QAccessible::Name), QStringLiteral("a110.0"));
        const QModelIndex end = view->model()->index(110, 0);
        view->setCurrentIndex(end);
        QAccessibleInterface* atEnd = table->cellAt(110, 0);

        // Rows replaced: what was held is invalid and reads nothing; what is asked for now
        // reads the new rows; a row beyond them has no cell.
        shown.replace();
        view->setCurrentIndex(view->model()->index(0, 1));
        QCOMPARE(view->model()->rowCount(), 3);
        for (QAccessibleInterface* held : {first, last, atEnd}) {
            QVERIFY(!held->isValid());
            QVERIFY(held->state().invalid);
            QVERIFY(held->text(QAccessible::Name).isEmpty());
            QVERIFY(held->rect().isEmpty());
            QVERIFY(!held->actionInterface() || held->actionInterface()->actionNames().isEmpty());
        }
        QAccessibleInterface* now = table->cellAt(0, 1);
        QVERIFY(now && now != first);
        QCOMPARE(now->text(QAccessible::Name), QStringLiteral("b0.1"));
        QVERIFY(now->state().focused);
        QCOMPARE(accessible->indexOfChild(now), accessible->indexOfChild(table->cellAt(0, 1)));
        QCOMPARE(accessible->indexOfChild(first), -1);
        QVERIFY(!table->cellAt(110, 0));
        QCOMPARE(accessible->childCount(), (3 + 1) * (3 + (kind == 2 ? 0 : 1)));
    }
};

VELMORA_GUI_TEST_MAIN(TestGuiAccessibleViews)
#include "tst_gui_accessibleviews.moc"
