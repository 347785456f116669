/*
 * Drives the address book window through its real widgets, keyboard, mouse and accessibility
 * interfaces, and gives every test function a new database in a folder from m_databases. The Book
 * fixture owns the event log, data module, scripted dialogs and window, and sets the window up on
 * the module and dialogs only after the database file exists. open() gives the scripted dialogs a
 * handler that shows the window, runs the test's steps and returns the window's result, then calls
 * chooseRecipients, whose returned Choice is checked after the window has closed. Questions and
 * messages the window raises are answered by expectations queued before the step that raises them,
 * and allAnswered() then checks that each was used. Stored rows are read back through isql after
 * the module's connections are dropped, so the comparisons see what reached the database.
 */
#include "delivery/AddressBookModel.h"
#include "delivery/widgets/TfrmOdbiorca.h"
#include "platform/EventLog.h"
#include "store/AddressBookTable.h"
#include "store/TDataModule1.h"
#include "support/GuiTestMain.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDatabases.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

// Marker that shown() gives for an absent text, so data rows can state that a Choice leaves an
// edit alone; the tests compare it both with the Choice and when deciding which old edit text to
// expect.
const QString untouched = QStringLiteral("<untouched>");
// The question the window is expected to ask when it is closed with a change not yet posted; tests
// answer it through the scripted dialogs, true to save and false to decline.
const QString saveQuestion = QStringLiteral("Zmiany nie zostały zapisane. Czy zapisać?");

// An absent text becomes the marker, and a present one, even empty, stays as it is, so "" and
// untouched are told apart, as in the data row "password only, nothing ticked, empty field", which
// expects "" for the password edit.
QString shown(const std::optional<QString>& text)
{
    return text ? *text : untouched;
}

// Keys for plain ASCII, an input method's commit for other letters, as a keyboard gives them.
void typeText(QWidget* widget, const QString& text)
{
    // Iterating a QString gives UTF-16 units, so one unit at 0x80 or above sends the whole text as
    // a single commit: "Jan" goes key by key, "Żaneta Łęcka" as one event, and an emoji's
    // surrogate pair also counts as non-ASCII.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(widget, text);
        return;
    }
    // The event is sent straight to the given widget, not to whatever has the focus, so callers
    // pass the widget that should get the text, such as a cell editor or the search edit.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(widget, &commit);
}

// The address book window on a database of its own, opened as the sending page opens it.
struct Book
{
    // Members are built in declaration order, so path is set and log exists before module takes
    // it; the body creates the database first and only then sets the window up on the module and
    // the dialogs.
    explicit Book(const QString& folder) : path(folder + QStringLiteral("/VELMORA.FDB"))
    {
        module.createdatabase(path);
        window.setUp(module, dialogs);
    }

    // Rows go in through the store's table class on the same module, and every test seeds before
    // its first open(), so the rows are there when the window is shown; each entry is passed to
    // insert as given, including its -1.
    void seed(const QList<AddressBookEntry>& entries)
    {
        AddressBookTable table(module);
        for (const AddressBookEntry& entry : entries)
            table.insert(entry);
    }

    // The stored rows as "NAME|EMAIL|SMS", read by isql once our connections are closed.
    QStringList stored()
    {
        // Tests open the window again after calling this, as addEditAndDeleteAreCommittedAtOnce
        // does twice, so those later shows run after the module's connections have been dropped
        // here.
        module.disconnectAll();
        // COALESCE writes a NULL column as the text <null>, so a missing value and an empty one
        // stay apart, and rows come in ID order; a row added with only a name reads "Żaneta
        // Łęcka|<null>|<null>".
        return Isql::query(path, QStringLiteral("SELECT COALESCE(NAME, '<null>') || '|' || COALESCE(EMAIL, "
                                                "'<null>') || '|' || COALESCE(SMS, '<null>') FROM ADDRESS_BOOK "
                                                "ORDER BY ID;"));
    }

    // Shows the window modally in the mode and runs the steps while it is up.
    TfrmOdbiorca::Choice open(const QString& kind, const std::function<void()>& steps)
    {
        // The handler is registered before chooseRecipients is called; it receives the shown
        // window, waits until it is exposed, runs the steps inside the modal show and hands back
        // the window's result.
        dialogs.expectModal([this, steps](QDialog* shownWindow) {
            shownWindow->show();
            if (!QTest::qWaitForWindowExposed(shownWindow))
                QTest::qFail("the address book window was not shown", __FILE__, __LINE__);
            steps();
            return shownWindow->result();
        });
        // The Choice is only read by callers after this returns, when the modal show is over and
        // the window is hidden.
        return window.chooseRecipients(kind);
    }

    // Looks up the name anywhere under the window; a miss records a failure and returns null, and
    // callers such as toolbar() use the pointer at once, so a renamed control shows up first as
    // this failure.
    template <class T> T* child(const char* name) const
    {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            QTest::qFail(qPrintable(QStringLiteral("no control %1").arg(QString::fromLatin1(name))), __FILE__,
                         __LINE__);
        return found;
    }

    // The grid is looked up again on each call, never cached.
    QTableView* grid() const { return child<QTableView>("rDBGrid_MS1"); }

    // Makes the shown window the active one and tabs into its grid; false when either did not happen.
    bool focusGrid()
    {
        // Activation is asked for explicitly because a test window need not get the focus from the
        // window system; the result is returned rather than failed here so callers give their own
        // QVERIFY2 message.
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // TabFocusReason makes the focus change look like tabbing in; qWaitFor polls until the
        // grid has the focus or the wait times out, and that answer becomes the return value.
        grid()->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([this] { return grid()->hasFocus(); });
    }
    AddressBookModel* model() const { return window.model(); }

    // Reads the Name column of each model row in order, i.e. what the grid shows after any search;
    // after the search for KOWAL it gives two of the three seeded names.
    QStringList gridNames() const
    {
        QStringList names;
        for (int row = 0; row < model()->rowCount(); ++row)
            names << model()->index(row, AddressBookModel::NameColumn).data().toString();
        return names;
    }

    // Types into a cell as a user does: open its editor, type, Enter.
    void typeInto(int row, int column, const QString& text)
    {
        // The cell is made current and then edited; the editor is taken from indexWidget, so this
        // works only when that editor is a QLineEdit on the same index, and the QPointer turns
        // null if the view deletes the editor after Enter, so the wait below never touches a freed
        // object.
        const QModelIndex at = model()->index(row, column);
        grid()->setCurrentIndex(at);
        grid()->edit(at);
        QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(grid()->indexWidget(at));
        if (!editor) {
            QTest::qFail("no cell editor", __FILE__, __LINE__);
            return;
        }
        // Selecting everything first makes the typed text replace the cell's old value rather than
        // add to it, e.g. the new address over an empty Email cell.
        editor->selectAll();
        typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Enter hands the text over once the event loop runs.
        QTRY_VERIFY(!editor || !editor->isVisible());
    }

    // Which of Dodaj, Popraw, Zatwierdź, Anuluj, Usuń are enabled, as "10001".
    QString toolbar() const
    {
        // One character per button in a fixed order, '1' for enabled; right after Dodaj it reads
        // "00110", only Zatwierdź and Anuluj enabled.
        QString state;
        for (const char* name : {"dodaj_tbn", "popraw_tbn", "zatwierdz_tbn", "anuluj_tbn", "usun_tbn"})
            state += child<QToolButton>(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return state;
    }

    QString path;
    MemoryEventLog log;
    // module takes log by reference in its initializer, so log must be declared above it; window
    // is declared last and therefore destroyed first, before the dialogs and module it was set up
    // with.
    TDataModule1 module{log};
    ScriptedDialogs dialogs;
    TfrmOdbiorca window;
};

// Presses a button through the accessibility interface, as a screen reader does.
void press(QAbstractButton* button)
{
    // A failing QVERIFY here returns from press only; the calling test goes on with the failure
    // recorded.
    QVERIFY(button);
    // The spy is attached before the action so that a click emitted at once is still counted;
    // QTRY_COMPARE then waits for exactly one click.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(clicked.size(), 1);
}

// Ticks or unticks a row through the grid's accessibility interface.
void toggleByAccessibility(QTableView* grid, int row)
{
    // The cell is reached by row and TickColumn through the table interface; nothing waits after
    // the toggle, so the checks that follow it run at once.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(row, AddressBookModel::TickColumn);
    QVERIFY(cell && cell->actionInterface());
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Clicks the centre of the tick cell's visual rectangle in viewport coordinates, so the row must
// be laid out and visible, as all four seeded rows are.
void clickTick(QTableView* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, AddressBookModel::TickColumn));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

const QList<AddressBookEntry> fourEntries{
    {-1, QStringLiteral("A"), QStringLiteral("a@example.com"), QStringLiteral("+48600000001")},
    {-1, QStringLiteral("B"), QStringLiteral("b@example.com"), QStringLiteral("+48600000002")},
    {-1, QStringLiteral("C"), QString(), QString()},
    {-1, QStringLiteral("D"), QStringLiteral("d@example.com"), QStringLiteral("d@example.com")},
};

} // namespace

// Each slot builds its own Book from m_databases.newFolder(), so test functions share no database;
// QSettings is the only store outside it, and placementIsKeptUnderTheWindowsName clears its group
// before use.
class TestAddressBookWindow : public QObject
{
    Q_OBJECT

private:
    TestDatabases m_databases;

private slots:
    // Each button is checked twice, by its own text and by the accessible Name, so a caption that
    // reaches the screen but not a screen reader fails too.
    void controlsGoByTheirNamesAndCaptions()
    {
        Book book(m_databases.newFolder());
        QCOMPARE(book.window.objectName(), QStringLiteral("frmOdbiorca"));
        QCOMPARE(book.window.windowTitle(), QStringLiteral("Odbiorca"));
        const QList<std::pair<const char*, QString>> buttons{
            {"dodaj_tbn", QStringLiteral("Dodaj")},         {"popraw_tbn", QStringLiteral("Popraw")},
            {"zatwierdz_tbn", QStringLiteral("Zatwierdź")}, {"anuluj_tbn", QStringLiteral("Anuluj")},
            {"usun_tbn", QStringLiteral("Usuń")},           {"Button3", QStringLiteral("Szukaj")},
            {"choose_btn", QStringLiteral("Wybierz")},      {"close_btn", QStringLiteral("Zamknij")},
        };
        for (const auto& [name, caption] : buttons) {
            auto* button = book.child<QAbstractButton>(name);
            QVERIFY(button);
            QCOMPARE(button->text(), caption);
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), caption);
        }
        QCOMPARE(book.child<QToolButton>("dodaj_tbn")->iconSize(), QSize(48, 48));
        QStringList groups;
        // Group titles are collected in findChildren order, so the comparison below also fixes the
        // order of the three groups.
        for (const QGroupBox* group : book.window.findChildren<QGroupBox*>())
            groups << group->title();
        QCOMPARE(groups, (QStringList{QStringLiteral("Lista odbiorców"), QStringLiteral("Dodawanie i edycja"),
                                      QStringLiteral("Wyszukiwanie")}));
        QCOMPARE(book.grid()->accessibleName(), QStringLiteral("Lista odbiorców"));
        QCOMPARE(book.child<QLineEdit>("Edit1")->accessibleName(), QStringLiteral("Wyszukiwanie"));
        QVERIFY(book.child<QToolBar>("dodawanieiedycja_tb"));

        QTableView* grid = book.grid();
        QVERIFY(grid->verticalHeader()->isHidden());
        // The tick column is pinned to 30 pixels wide; the caption loop below starts at NameColumn
        // and so skips it.
        QCOMPARE(grid->horizontalHeader()->sectionSize(AddressBookModel::TickColumn), 30);
        QStringList captions;
        for (int column = AddressBookModel::NameColumn; column < AddressBookModel::ColumnCount; ++column)
            captions << grid->model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{QStringLiteral("Nazwa"), QStringLiteral("email (wysyłany plik)"),
                                        QStringLiteral("SMS lub email (wysyłane hasło)")}));

        // The tick column shows no caption and no text; a screen reader still names both.
        book.seed({{-1, QStringLiteral("Jan"), QString(), QString()}, {-1, QString(), QString(), QString()}});
        // The second seeded row has no name, so the tick cell's name takes its other form:
        // "Wybierz: Jan" with a name, and without one the row number counted from one, so row
        // index 1 reads "Wybierz wiersz 2".
        book.open(TfrmOdbiorca::fileKind(), [&] {
            QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
            QAccessibleInterface* tick = table->cellAt(0, AddressBookModel::TickColumn);
            QCOMPARE(tick->text(QAccessible::Name), QStringLiteral("Wybierz: Jan"));
            QCOMPARE(table->cellAt(1, AddressBookModel::TickColumn)->text(QAccessible::Name),
                     QStringLiteral("Wybierz wiersz 2"));
            QCOMPARE(tick->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
                     QStringLiteral("Wybór"));
            press(book.child<QPushButton>("close_btn"));
        });
    }

    // Traces the toolbar through a full cycle: an empty book allows only Dodaj, a row being added
    // or edited allows only Zatwierdź and Anuluj, and a book with rows in browse allows Dodaj,
    // Popraw and Usuń.
    void toolbarFollowsTheBookState()
    {
        Book book(m_databases.newFolder());
        const TfrmOdbiorca::Choice choice = book.open(TfrmOdbiorca::fileKind(), [&] {
            QCOMPARE(book.toolbar(), QStringLiteral("10000"));
            press(book.child<QToolButton>("dodaj_tbn"));
            QCOMPARE(book.toolbar(), QStringLiteral("00110"));
            press(book.child<QToolButton>("anuluj_tbn"));
            QCOMPARE(book.toolbar(), QStringLiteral("10000"));
            // Anuluj on a new row drops it again, so the book is back to no rows and the string
            // back to "10000".
            QCOMPARE(book.model()->rowCount(), 0);
            press(book.child<QToolButton>("dodaj_tbn"));
            book.typeInto(0, AddressBookModel::NameColumn, QStringLiteral("Jan"));
            press(book.child<QToolButton>("zatwierdz_tbn"));
            QCOMPARE(book.toolbar(), QStringLiteral("11001"));
            press(book.child<QToolButton>("popraw_tbn"));
            QCOMPARE(book.toolbar(), QStringLiteral("00110"));
            press(book.child<QToolButton>("anuluj_tbn"));
            QCOMPARE(book.toolbar(), QStringLiteral("11001"));
            press(book.child<QPushButton>("close_btn"));
        });
        QVERIFY(!book.window.isVisible());
        // Closing with Zamknij leaves both parts of the Choice absent, which is what makes applyTo
        // leave both edits alone.
        QVERIFY(!choice.file_to && !choice.pass_to); // closed without choosing
        QVERIFY(book.dialogs.allAnswered());
    }

    void addEditAndDeleteAreCommittedAtOnce()
    {
        Book book(m_databases.newFolder());
        book.open(TfrmOdbiorca::fileAndPasswordKind(), [&] {
            press(book.child<QToolButton>("dodaj_tbn"));
            book.typeInto(0, AddressBookModel::NameColumn, QStringLiteral("Jan Kowalski"));
            book.typeInto(0, AddressBookModel::EmailColumn, QStringLiteral("jan@example.com"));
            // The spaces in the SMS number are kept as typed, as the stored() comparison below
            // shows.
            book.typeInto(0, AddressBookModel::SmsColumn, QStringLiteral("+48 600 100 200"));
            press(book.child<QToolButton>("zatwierdz_tbn"));
            press(book.child<QToolButton>("dodaj_tbn"));
            // Non-ASCII text, so typeText sends it as one input method commit.
            book.typeInto(1, AddressBookModel::NameColumn, QStringLiteral("Żaneta Łęcka"));
            press(book.child<QToolButton>("zatwierdz_tbn"));
            press(book.child<QPushButton>("close_btn"));
        });
        QCOMPARE(book.stored(), (QStringList{QStringLiteral("Jan Kowalski|jan@example.com|+48 600 100 200"),
                                             QStringLiteral("Żaneta Łęcka|<null>|<null>")}));

        book.open(TfrmOdbiorca::fileAndPasswordKind(), [&] {
            QCOMPARE(book.gridNames(), (QStringList{QStringLiteral("Jan Kowalski"), QStringLiteral("Żaneta Łęcka")}));
            // Popraw works on the current row, so row 1 is made current before it is pressed.
            book.grid()->setCurrentIndex(book.model()->index(1, AddressBookModel::EmailColumn));
            press(book.child<QToolButton>("popraw_tbn"));
            book.typeInto(1, AddressBookModel::EmailColumn, QStringLiteral("zaneta@example.com"));
            press(book.child<QToolButton>("zatwierdz_tbn"));
            // Typing straight into a cell edits the row as well; moving away posts it.
            book.typeInto(0, AddressBookModel::SmsColumn, QStringLiteral("+48600100201"));
            // Moving the current row to another row is what posts the straight edit of row 0;
            // toolbar "11001" shows the book is back in browse.
            book.grid()->setCurrentIndex(book.model()->index(1, AddressBookModel::NameColumn));
            QCOMPARE(book.toolbar(), QStringLiteral("11001"));
            press(book.child<QPushButton>("close_btn"));
        });
        QCOMPARE(book.stored(), (QStringList{QStringLiteral("Jan Kowalski|jan@example.com|+48600100201"),
                                             QStringLiteral("Żaneta Łęcka|zaneta@example.com|<null>")}));

        book.open(TfrmOdbiorca::fileAndPasswordKind(), [&] {
            // The three answers are used in order: the first Usuń is declined and keeps both rows,
            // the second is accepted and removes Jan, the current row, and the Delete key asks the
            // other question.
            book.dialogs.expectQuestion(QStringLiteral("Czy na pewno usunąć?"), false)
                .expectQuestion(QStringLiteral("Czy na pewno usunąć?"), true)
                .expectQuestion(QStringLiteral("Usunąć rekord?"), true);
            press(book.child<QToolButton>("usun_tbn"));
            QCOMPARE(book.model()->rowCount(), 2);
            press(book.child<QToolButton>("usun_tbn"));
            QCOMPARE(book.gridNames(), QStringList{QStringLiteral("Żaneta Łęcka")});
            book.grid()->setFocus();
            QTest::keyClick(book.grid(), Qt::Key_Delete);
            // The last row is gone, so Popraw and Usuń are disabled again.
            QCOMPARE(book.model()->rowCount(), 0);
            QCOMPARE(book.toolbar(), QStringLiteral("10000"));
            press(book.child<QPushButton>("close_btn"));
        });
        QVERIFY(book.dialogs.allAnswered());
        QCOMPARE(book.stored(), QStringList());
    }

    void searchStaysInForceAtTheNextShow()
    {
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("Jan Kowalski"), QString(), QString()},
                   {-1, QStringLiteral("Anna Nowak"), QString(), QString()},
                   {-1, QStringLiteral("Piotr Kowalczyk"), QString(), QString()}});
        book.open(TfrmOdbiorca::fileKind(), [&] {
            // The search text is upper case yet finds "Kowalski" and "Kowalczyk", so the search
            // ignores case, and the order of the found rows is kept.
            typeText(book.child<QLineEdit>("Edit1"), QStringLiteral("KOWAL"));
            press(book.child<QPushButton>("Button3"));
            QCOMPARE(book.gridNames(),
                     (QStringList{QStringLiteral("Jan Kowalski"), QStringLiteral("Piotr Kowalczyk")}));
            press(book.child<QPushButton>("close_btn"));
        });
        book.open(TfrmOdbiorca::fileKind(), [&] {
            // On the next show the search edit keeps its text and the grid is still filtered by
            // it.
            QCOMPARE(book.child<QLineEdit>("Edit1")->text(), QStringLiteral("KOWAL"));
            QCOMPARE(book.gridNames(),
                     (QStringList{QStringLiteral("Jan Kowalski"), QStringLiteral("Piotr Kowalczyk")}));
            // A search that hides every row leaves nothing to change or delete, and clearing
            // it gives both back.
            book.child<QLineEdit>("Edit1")->setText(QStringLiteral("nikt"));
            press(book.child<QPushButton>("Button3"));
            QCOMPARE(book.model()->rowCount(), 0);
            QCOMPARE(book.toolbar(), QStringLiteral("10000"));
            book.child<QLineEdit>("Edit1")->clear();
            press(book.child<QPushButton>("Button3"));
            // All three seeded rows are back, so the search hid rows from the grid without
            // deleting them.
            QCOMPARE(book.model()->rowCount(), 3);
            QCOMPARE(book.toolbar(), QStringLiteral("11001"));
            press(book.child<QPushButton>("close_btn"));
        });
    }

    void choosingFillsTheEditsOfTheMode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("ticks"); // in the order of ticking; mouse and screen reader by turns
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("fileTo");
        QTest::addColumn<QString>("passTo");

        // With nothing ticked the current row is chosen: row 1 gives B's address and number.
        QTest::newRow("both, nothing ticked: the current row")
            << TfrmOdbiorca::fileAndPasswordKind() << QList<int>{} << 1 << QStringLiteral("b@example.com")
            << QStringLiteral("+48600000002");
        QTest::newRow("both, lower row ticked first")
            << TfrmOdbiorca::fileAndPasswordKind() << QList<int>{3, 0} << 2
            << QStringLiteral("a@example.com, d@example.com") << QStringLiteral("+48600000001, d@example.com");
        QTest::newRow("file only, an empty address in between")
            << TfrmOdbiorca::fileKind() << QList<int>{0, 2, 3} << 0 << QStringLiteral("a@example.com, , d@example.com")
            << untouched;
        QTest::newRow("password only, ticked then unticked")
            << TfrmOdbiorca::passKind() << QList<int>{1, 3, 1} << 0 << untouched << QStringLiteral("d@example.com");
        // Row C's SMS field is empty, so the password edit gets "" rather than staying untouched.
        QTest::newRow("password only, nothing ticked, empty field")
            << TfrmOdbiorca::passKind() << QList<int>{} << 2 << untouched << QStringLiteral("");
    }

    void choosingFillsTheEditsOfTheMode()
    {
        QFETCH(QString, kind);
        QFETCH(QList<int>, ticks);
        QFETCH(int, current);
        QFETCH(QString, fileTo);
        QFETCH(QString, passTo);
        Book book(m_databases.newFolder());
        book.seed(fourEntries);
        const TfrmOdbiorca::Choice choice = book.open(kind, [&] {
            // Even positions in the list tick by mouse, odd ones by accessibility, so one data row
            // can mix both ways.
            for (int i = 0; i < ticks.size(); ++i) {
                if (i % 2 == 0)
                    clickTick(book.grid(), ticks[i]);
                else
                    toggleByAccessibility(book.grid(), ticks[i]);
            }
            // The expected ticked rows come from the same odd-count rule; ticks {1, 3, 1} give
            // {3}.
            QList<int> ticked;
            for (int row = 0; row < book.model()->rowCount(); ++row) {
                if (ticks.count(row) % 2 == 1)
                    ticked << row;
            }
            for (int row = 0; row < book.model()->rowCount(); ++row) {
                const bool isTicked = ticked.contains(row);
                // Each row's tick is checked both in the model's CheckStateRole and in the
                // accessible cell's checked state, so the two cannot disagree.
                QCOMPARE(book.model()->index(row, AddressBookModel::TickColumn).data(Qt::CheckStateRole).toInt(),
                         isTicked ? int(Qt::Checked) : int(Qt::Unchecked));
                QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(book.grid())
                                                 ->tableInterface()
                                                 ->cellAt(row, AddressBookModel::TickColumn);
                QCOMPARE(bool(cell->state().checked), isTicked);
            }
            // A click on a name moves the current row and ticks nothing.
            const QRect name = book.grid()->visualRect(book.model()->index(current, AddressBookModel::NameColumn));
            QTest::mouseClick(book.grid()->viewport(), Qt::LeftButton, {}, name.center());
            QCOMPARE(book.model()->currentRow(), current);
            QCOMPARE(book.model()->tickedRows(), ticked);
            // Wybierz is clicked with the mouse here, not pressed through accessibility.
            QTest::mouseClick(book.child<QPushButton>("choose_btn"), Qt::LeftButton);
        });
        QVERIFY(!book.window.isVisible());
        QCOMPARE(shown(choice.file_to), fileTo);
        QCOMPARE(shown(choice.pass_to), passTo);

        // The choice replaces the texts of the edits its mode names, and only those.
        QLineEdit file_to_edt(QStringLiteral("old@example.com"));
        QLineEdit pass_to_edt(QStringLiteral("+48600999999"));
        // Starts from non-empty edits so that an edit the mode leaves out shows its old text
        // afterwards instead of happening to be empty.
        choice.applyTo(&file_to_edt, &pass_to_edt);
        QCOMPARE(file_to_edt.text(), fileTo == untouched ? QStringLiteral("old@example.com") : fileTo);
        QCOMPARE(pass_to_edt.text(), passTo == untouched ? QStringLiteral("+48600999999") : passTo);
    }

    void tabLeavesTheGrid_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Tab") << int(Qt::NoModifier);
        QTest::newRow("Ctrl+Tab") << int(Qt::ControlModifier);
        QTest::newRow("Shift+Tab") << int(Qt::ShiftModifier);
    }

    // The grid is one stop of the window's Tab chain, also while a cell is being typed into.
    void tabLeavesTheGrid()
    {
        QFETCH(int, modifiers);
        Book book(m_databases.newFolder());
        book.seed(fourEntries);
        book.open(TfrmOdbiorca::fileKind(), [&] {
            QVERIFY2(book.focusGrid(), "the window did not become active with the focus in its grid");
            QTableView* grid = book.grid();
            // Backward tabbing is sent as Key_Backtab with the Shift modifier kept, as a keyboard
            // delivers it.
            const auto key = (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
            QTest::keyClick(grid, key, Qt::KeyboardModifiers(modifiers));
            QWidget* next = QApplication::focusWidget();
            // The cell editor is a descendant of the grid, so isAncestorOf rules out the focus
            // merely moving into an editor.
            QVERIFY(next && next != grid && !grid->isAncestorOf(next));
            QVERIFY(book.window.isAncestorOf(next));

            // Typing into a cell, then Tab: the text is kept and the focus goes on.
            grid->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(grid->hasFocus());
            const QModelIndex name = book.model()->index(1, AddressBookModel::NameColumn);
            grid->setCurrentIndex(name);
            grid->edit(name);
            QWidget* editor = grid->indexWidget(name);
            QVERIFY(editor);
            // After Tab the name of row 1 must be "X", i.e. the typed text replaced "B" and Tab
            // committed it while moving on.
            QTest::keyClicks(editor, QStringLiteral("X"));
            QTest::keyClick(editor, key, Qt::KeyboardModifiers(modifiers));
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != grid &&
                        !grid->isAncestorOf(QApplication::focusWidget()));
            QCOMPARE(book.model()->index(1, AddressBookModel::NameColumn).data().toString(), QStringLiteral("X"));
            // Zatwierdź posts the edit so that closing asks no question.
            press(book.child<QToolButton>("zatwierdz_tbn"));
            press(book.child<QPushButton>("close_btn"));
        });
    }

    void keyboardChoosesAsTheMouseDoes_data()
    {
        QTest::addColumn<bool>("tickAndButton");
        QTest::addColumn<QString>("fileTo");
        QTest::newRow("Enter on the current row") << false << QStringLiteral("b@example.com");
        QTest::newRow("Space on two ticks, then Wybierz") << true << QStringLiteral("b@example.com, d@example.com");
    }

    void keyboardChoosesAsTheMouseDoes()
    {
        QFETCH(bool, tickAndButton);
        QFETCH(QString, fileTo);
        Book book(m_databases.newFolder());
        book.seed(fourEntries);
        const TfrmOdbiorca::Choice choice = book.open(TfrmOdbiorca::fileKind(), [&] {
            QVERIFY2(book.focusGrid(), "the window did not become active with the focus in its grid");
            QTableView* grid = book.grid();
            // Focus enters with row 0 current, so Down makes row 1 current.
            QTest::keyClick(grid, Qt::Key_Down);
            if (!tickAndButton) {
                QCOMPARE(book.model()->currentRow(), 1);
                // Enter on the grid chooses the current row and closes the window, so the steps
                // end here.
                QTest::keyClick(grid, Qt::Key_Return);
                return;
            }
            // Home goes to the first column, which is the tick column.
            QTest::keyClick(grid, Qt::Key_Home); // the tick column
            QCOMPARE(grid->currentIndex().column(), int(AddressBookModel::TickColumn));
            // Space ticks row 1, two Downs reach row 3, and the second Space ticks it, giving {1,
            // 3}.
            QTest::keyClick(grid, Qt::Key_Space);
            QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Space);
            QCOMPARE(book.model()->tickedRows(), (QList<int>{1, 3}));
            auto* choose = book.child<QPushButton>("choose_btn");
            // At most 20 Tab presses, so a Tab chain that never reaches Wybierz ends in the
            // failing comparison below rather than looping.
            for (int stops = 0; stops < 20 && QApplication::focusWidget() != choose; ++stops)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), choose);
            QTest::keyClick(choose, Qt::Key_Space);
        });
        QVERIFY(!book.window.isVisible());
        QCOMPARE(shown(choice.file_to), fileTo);
        // The file-only mode leaves the password part absent.
        QVERIFY(!choice.pass_to);
    }

    // Space ticks the row on any of its cells and never edits; editing starts with F2, a
    // double click or typing, and Esc leaves the text as it was.
    void spaceTicksAndEditingKeepsItsKeys_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("start"); // "Space", "Space twice", "F2", "typing", "double click"
        QTest::addColumn<int>("finish");    // the key after typing "Ola"; 0: none
        QTest::addColumn<QString>("name");  // of row 1 afterwards
        QTest::addColumn<QList<int>>("ticked");
        // 0 stands for no closing key and for no editor being expected at all.
        const int none = 0;
        const int name = AddressBookModel::NameColumn;
        const int email = AddressBookModel::EmailColumn;
        QTest::newRow("Space on Nazwa") << name << "Space" << none << "B" << QList<int>{1};
        QTest::newRow("Space on the address") << email << "Space" << none << "B" << QList<int>{1};
        // The second Space unticks the row again, so nothing is ticked and nothing edited.
        QTest::newRow("Space twice") << name << "Space twice" << none << "B" << QList<int>{};
        QTest::newRow("F2, Esc") << name << "F2" << int(Qt::Key_Escape) << "B" << QList<int>{};
        QTest::newRow("typing, Esc") << name << "typing" << int(Qt::Key_Escape) << "B" << QList<int>{};
        QTest::newRow("double click, Esc") << name << "double click" << int(Qt::Key_Escape) << "B" << QList<int>{};
        // Enter keeps "Ola" but leaves the row in an editing state, so closing asks the save
        // question.
        QTest::newRow("F2, Enter") << name << "F2" << int(Qt::Key_Return) << "Ola" << QList<int>{};
        QTest::newRow("typing, Enter") << name << "typing" << int(Qt::Key_Return) << "Ola" << QList<int>{};
    }

    void spaceTicksAndEditingKeepsItsKeys()
    {
        QFETCH(int, column);
        QFETCH(QString, start);
        QFETCH(int, finish);
        QFETCH(QString, name);
        QFETCH(QList<int>, ticked);
        Book book(m_databases.newFolder());
        book.seed(fourEntries);
        book.open(TfrmOdbiorca::fileKind(), [&] {
            QVERIFY2(book.focusGrid(), "the window did not become active with the focus in its grid");
            QTableView* grid = book.grid();
            const QModelIndex cell = book.model()->index(1, column);
            grid->setCurrentIndex(cell);

            if (start == QLatin1String("Space twice")) {
                QTest::keyClick(grid, Qt::Key_Space);
                QTest::keyClick(grid, Qt::Key_Space);
            } else if (start == QLatin1String("Space")) {
                QTest::keyClick(grid, Qt::Key_Space);
            } else if (start == QLatin1String("F2")) {
                QTest::keyClick(grid, Qt::Key_F2);
            } else if (start == QLatin1String("double click")) {
                // As a mouse gives it: a click, then the second press as a double click.
                const QPoint at = grid->visualRect(cell).center();
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            } else {
                // An unshifted X key arrives as "x", which starts editing with that letter as the
                // whole text.
                QTest::keyClick(grid, Qt::Key_X);
            }
            // The view deletes its editor once the edit ends.
            const QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
            // An editor exists exactly when a closing key is given; the Space rows must open none.
            QCOMPARE(editor != nullptr, finish != 0);
            if (editor) {
                QTRY_VERIFY(editor->hasFocus());
                if (start == QLatin1String("typing"))
                    QCOMPARE(editor->text(), QStringLiteral("x")); // typing replaces the text
                else
                    QCOMPARE(editor->text(), QStringLiteral("B"));
                // Whatever the start, the text is replaced by "Ola" before the closing key, so Esc
                // rows prove Esc restores "B".
                editor->selectAll();
                QTest::keyClicks(editor, QStringLiteral("Ola"));
                QTest::keyClick(editor, Qt::Key(finish));
                QTRY_VERIFY(!editor || !editor->isVisible());
            }
            QCOMPARE(book.model()->index(1, AddressBookModel::NameColumn).data().toString(), name);
            QCOMPARE(book.model()->tickedRows(), ticked);
            QCOMPARE(book.window.isVisible(), true); // Esc closed the cell, not the window
            // Browse state goes with an unchanged name; after Enter the row holds a pending
            // change, so a declined save question is queued before closing.
            QCOMPARE(book.model()->state() == AddressBookModel::State::Browse, name == QLatin1String("B"));
            if (name != QLatin1String("B"))
                book.dialogs.expectQuestion(saveQuestion, false);
            press(book.child<QPushButton>("close_btn"));
        });
        QVERIFY(book.dialogs.allAnswered());
    }

    void choosingFromAnEmptyBookEmptiesTheEdits()
    {
        Book book(m_databases.newFolder());
        const TfrmOdbiorca::Choice choice =
            book.open(TfrmOdbiorca::fileAndPasswordKind(), [&] { press(book.child<QPushButton>("choose_btn")); });
        // Both parts come back present but empty, so applyTo empties both edits rather than
        // leaving them.
        QCOMPARE(shown(choice.file_to), QStringLiteral(""));
        QCOMPARE(shown(choice.pass_to), QStringLiteral(""));
    }

    void ticksAreReadAnewAtEachShow()
    {
        Book book(m_databases.newFolder());
        book.seed(fourEntries);
        book.open(TfrmOdbiorca::fileKind(), [&] {
            clickTick(book.grid(), 1);
            QCOMPARE(book.model()->tickedRows(), QList<int>{1});
            press(book.child<QPushButton>("close_btn"));
        });
        const TfrmOdbiorca::Choice choice = book.open(TfrmOdbiorca::fileKind(), [&] {
            // A tick from the last show is gone and no rows are selected, so Wybierz falls back to
            // the current row, row 0, giving A's address.
            QCOMPARE(book.model()->tickedRows(), QList<int>());
            QVERIFY(book.grid()->selectionModel()->selectedRows().isEmpty());
            press(book.child<QPushButton>("choose_btn"));
        });
        QCOMPARE(shown(choice.file_to), QStringLiteral("a@example.com"));
    }

    void textsTheBookCannotHoldGetAMessageBeforeThePost_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // 256 characters, one over the 255 allowed in the Name column.
        QTest::newRow("name too long") << int(AddressBookModel::NameColumn) << QString(256, QLatin1Char('x'))
                                       << QStringLiteral("Pole „Nazwa” może mieć najwyżej 255 znaków, a ma 256.");
        QTest::newRow("address outside WIN1250")
            << int(AddressBookModel::EmailColumn) << QStringLiteral("иван@example.com")
            << QStringLiteral("Pole „email (wysyłany plik)” zawiera znaki, których nie można zapisać");
        QTest::newRow("emoji in the password recipient")
            << int(AddressBookModel::SmsColumn) << QStringLiteral("+48600100200 \U0001F4F1")
            << QStringLiteral("Pole „SMS lub email (wysyłane hasło)” zawiera znaki");
    }

    void textsTheBookCannotHoldGetAMessageBeforeThePost()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Book book(m_databases.newFolder());
        book.open(TfrmOdbiorca::fileAndPasswordKind(), [&] {
            // Four answers in order: a message on Zatwierdź, Yes on Zamknij followed by the same
            // message as the save fails, then No when Wybierz asks, which lets the window close
            // without the row.
            book.dialogs.expectMessage(message)
                .expectQuestion(saveQuestion, true)
                .expectMessage(message)
                .expectQuestion(saveQuestion, false);
            press(book.child<QToolButton>("dodaj_tbn"));
            book.typeInto(0, column, text);
            press(book.child<QToolButton>("zatwierdz_tbn"));
            // The refused row is still being inserted and the toolbar still offers only Zatwierdź
            // and Anuluj.
            QCOMPARE(book.model()->state(), AddressBookModel::State::Insert);
            QCOMPARE(book.toolbar(), QStringLiteral("00110"));
            // Closing with Yes meets the same refusal, and the window stays for a fix.
            press(book.child<QPushButton>("close_btn"));
            QVERIFY(book.window.isVisible());
            press(book.child<QPushButton>("choose_btn"));
        });
        QVERIFY(book.dialogs.allAnswered());
        // The refusal leaves no lines in the event log, and the database stays empty.
        QVERIFY(book.log.lines.isEmpty());
        QCOMPARE(book.stored(), QStringList());
    }

    void closingAsksToSaveAPendingChange_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("stored");
        // The seeded row as stored() reports it; the data rows list the expected rows after the
        // dialog.
        const QString stored = QStringLiteral("Jan|jan@example.com|<null>");
        QTest::newRow("new row, saved") << true << true << QStringList{stored, QStringLiteral("Ola|<null>|<null>")};
        QTest::newRow("new row, declined") << true << false << QStringList{stored};
        QTest::newRow("edited row, saved")
            << false << true << QStringList{QStringLiteral("Ola|jan@example.com|<null>")};
        QTest::newRow("edited row, declined") << false << false << QStringList{stored};
    }

    void closingAsksToSaveAPendingChange()
    {
        QFETCH(bool, newRow);
        QFETCH(bool, save);
        QFETCH(QStringList, stored);
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("Jan"), QStringLiteral("jan@example.com"), QString()}});
        book.open(TfrmOdbiorca::fileKind(), [&] {
            // The answer is queued before Zamknij, which asks it because the typed name is still
            // pending.
            book.dialogs.expectQuestion(saveQuestion, save);
            if (newRow)
                press(book.child<QToolButton>("dodaj_tbn"));
            else
                press(book.child<QToolButton>("popraw_tbn"));
            // A new row follows the seeded Jan at index 1; Popraw edits Jan itself at index 0.
            book.typeInto(newRow ? 1 : 0, AddressBookModel::NameColumn, QStringLiteral("Ola"));
            press(book.child<QPushButton>("close_btn"));
        });
        QVERIFY(book.dialogs.allAnswered());
        QVERIFY(!book.window.isVisible());
        // A declined change is gone at once, not left half-edited in the book.
        QCOMPARE(book.model()->state(), AddressBookModel::State::Browse);
        QCOMPARE(book.gridNames().size(), stored.size());
        QCOMPARE(book.gridNames().first(), stored.first().section(QLatin1Char('|'), 0, 0));
        QCOMPARE(book.stored(), stored);
    }

    void anUntouchedNewRowGoesWhenTheFocusLeavesTheGrid()
    {
        Book book(m_databases.newFolder());
        book.open(TfrmOdbiorca::fileKind(), [&] {
            QApplication::setActiveWindow(&book.window);
            QVERIFY(QTest::qWaitForWindowActive(&book.window));
            press(book.child<QToolButton>("dodaj_tbn"));
            // Dodaj puts the focus in the grid on the new row.
            QTRY_VERIFY(book.grid()->hasFocus());
            QCOMPARE(book.model()->rowCount(), 1);
            // Moving the focus to the search edit drops the untouched new row; the row count is
            // awaited, not read at once.
            book.child<QLineEdit>("Edit1")->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(book.model()->rowCount(), 0);
            QCOMPARE(book.model()->state(), AddressBookModel::State::Browse);
            QCOMPARE(book.toolbar(), QStringLiteral("10000"));
            press(book.child<QPushButton>("close_btn"));
        });
        QVERIFY(book.dialogs.allAnswered());
        QCOMPARE(book.stored(), QStringList());
    }

    // The program may end with the book up and the focus in its grid: the window is destroyed
    // while shown, and its focus slot must not run on what is left of it (the sanitizer run
    // stops at such a call).
    void destroyedWhileShownWithTheFocusInIt()
    {
        // Held by pointer so the window can be destroyed in the middle of the test, while shown
        // and holding the focus.
        auto book = std::make_unique<Book>(m_databases.newFolder());
        // Shown without open(), so no modal show wraps it and it stays up until reset.
        book->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&book->window));
        QApplication::setActiveWindow(&book->window);
        QVERIFY(QTest::qWaitForWindowActive(&book->window));
        press(book->child<QToolButton>("dodaj_tbn"));
        QTRY_VERIFY(book->grid()->hasFocus());
        QCOMPARE(book->model()->state(), AddressBookModel::State::Insert);
        book.reset();
        // No focus widget is left once the window has gone.
        QCOMPARE(QApplication::focusWidget(), nullptr);
    }

    void placementIsKeptUnderTheWindowsName()
    {
        Book book(m_databases.newFolder());
        // Clears the group first so that a size saved by an earlier run cannot satisfy the check
        // below.
        QSettings().remove(QStringLiteral("frmOdbiorca"));
        book.open(TfrmOdbiorca::fileKind(), [&] {
            book.window.resize(777, 555);
            press(book.child<QPushButton>("close_btn"));
        });
        QSettings settings;
        settings.beginGroup(QStringLiteral("frmOdbiorca"));
        // The size is read under a group named like the window's objectName, "frmOdbiorca".
        QCOMPARE(settings.value(QStringLiteral("size")).toSize(), QSize(777, 555));
        // A different size before the second show, so the check inside it proves the saved size is
        // put back when the window is shown.
        book.window.resize(400, 300);
        book.open(TfrmOdbiorca::fileKind(), [&] {
            QCOMPARE(book.window.size(), QSize(777, 555));
            press(book.child<QPushButton>("close_btn"));
        });
    }
};

VELMORA_GUI_TEST_MAIN(TestAddressBookWindow)
#include "tst_gui_addressbook.moc"
