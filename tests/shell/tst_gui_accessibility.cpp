/*
 * Tests that the program's windows and controls can be used through the accessibility interfaces a
 * screen reader uses, not only by mouse and keyboard. The helpers toggle, replaceText and readText
 * drive a control through its QAccessible action, editable-text and text interfaces. walk reads a
 * whole accessible tree recursively and collects a problem line for each place a reader's user
 * would be stuck, and walkWindow shows and activates a window before walking it. Started builds
 * the main window over a new database with scripted dialogs, and each slot makes its own after
 * init has removed the database file.
 */
#include "delivery/AddressBookModel.h"
#include "delivery/widgets/TfrmOdbiorca.h"
#include "delivery/widgets/TfrmQRCode.h"
#include "model/AppState.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "platform/widgets/QtDialogs.h"
#include "shell/widgets/Taktualizacja_http.h"
#include "shell/widgets/TfrmAbout.h"
#include "shell/widgets/Tmain.h"
#include "store/AddressBookTable.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/SettingsFixture.h"
#include "support/ShownBy.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// What a screen reader does to a check box or radio button: the "Toggle" action.
void toggle(QWidget* control)
{
    // QVERIFY inside a void helper returns only from this helper on failure; the test is still
    // marked failed, but its following lines still run.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    // Checking the name first makes a control without Toggle fail here with a clear check, rather
    // than later through a wrong state after doAction.
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

// What a screen reader does to write into an edit: replace its whole text.
void replaceText(QLineEdit* edit, const QString& text)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(accessible);
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    QVERIFY(editable);
    // Replacing from 0 to the current length removes all the old text before the new text goes in,
    // like select-all then typing. For example, an edit holding "15000000" has 8 characters
    // replaced by "dużo".
    editable->replaceText(0, int(edit->text().size()), text);
}

// Reads the content as a reader does, from character 0 to characterCount. A control without a text
// interface yields a marker string, so a failed QCOMPARE shows the reason rather than an empty
// string.
QString readText(QWidget* control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

// Builds the one-line label used in problem reports: the object name, else the parent's name plus
// "/child" for items with no object of their own (cells, tabs, menu items), then the accessible
// name and the role in hex. For example, QAccessible::PushButton prints as "role 2b".
QString describe(QAccessibleInterface* accessible)
{
    QObject* object = accessible->object();
    QString name = object ? object->objectName() : QString();
    if (name.isEmpty() && accessible->parent() && accessible->parent()->object())
        name = accessible->parent()->object()->objectName() + QStringLiteral("/child");
    return QStringLiteral("%1 \"%2\" (role %3)")
        .arg(name, accessible->text(QAccessible::Name))
        .arg(int(accessible->role()), 0, 16);
}

// Roles that a control the keyboard stops on may have: each one tells a screen reader how
// to use it.
bool interactiveRole(QAccessible::Role role)
{
    // Any other role, such as a plain panel or grouping, returns false, so a focusable control
    // with that role is reported by walk.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::Cell:
    case QAccessible::TreeItem:
    case QAccessible::ListItem:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::MenuBar:
    case QAccessible::MenuItem:
    case QAccessible::StaticText: // a read-only text the caret can walk through
        return true;
    default:
        return false;
    }
}

// Walks the accessible tree under `accessible` as a screen reader reads it and collects
// what would leave its user stuck: a control the keyboard stops on with no name or a
// role that says nothing, an action that does something else than its name, a tab list
// without its selected tab, a child its parent does not know, and a "focused" object
// where the focus is not.
void walk(QAccessibleInterface* accessible, QStringList& problems, int depth = 0)
{
    // The depth cap of 40 stops recursion through a cyclic or runaway tree. Invalid interfaces,
    // whose object is gone, are skipped.
    if (!accessible || !accessible->isValid() || depth > 40)
        return;
    const QAccessible::State state = accessible->state();
    // An invisible node is skipped together with all its children, so pages a tab widget hides are
    // not judged.
    if (state.invisible)
        return;
    const QAccessible::Role role = accessible->role();

    // Disabled controls are left out because the keyboard does not stop on them.
    if (state.focusable && !state.disabled) {
        // An empty cell reads as blank under its column's caption, which must be there.
        QAccessibleInterface* named = accessible;
        // Only a cell whose own name is empty falls back to its first column header cell. If there
        // is no header, value(0) yields null and the cell is reported as nameless. The address
        // book row with an empty name takes this path.
        if (QAccessibleTableCellInterface* cell = accessible->tableCellInterface();
            cell && accessible->text(QAccessible::Name).isEmpty())
            named = cell->columnHeaderCells().value(0);
        if (!named || named->text(QAccessible::Name).trimmed().isEmpty())
            problems << QStringLiteral("focusable without a name: ") + describe(accessible);
        if (!interactiveRole(role))
            problems << QStringLiteral("focusable with a role that says nothing: ") + describe(accessible);
    }

    // A bar that shows progress says what progresses.
    if (role == QAccessible::ProgressBar && accessible->text(QAccessible::Name).trimmed().isEmpty())
        problems << QStringLiteral("a progress bar without a name: ") + describe(accessible);

    // A focused claim must match real widget focus. Items without an object of their own, such as
    // cells, are judged by their parent's widget.
    if (state.focused) {
        QObject* object = accessible->object();
        // Either the interface's own object or its parent's object is used, so an item with
        // neither counts as having no widget and is reported.
        QObject* owner = object ? object : (accessible->parent() ? accessible->parent()->object() : nullptr);
        auto* widget = qobject_cast<QWidget*>(owner);
        if (!widget || !widget->hasFocus())
            problems << QStringLiteral("reports focused without the focus: ") + describe(accessible);
    }

    // Disabled controls are not expected to act, so their actions are not checked.
    if (QAccessibleActionInterface* actions = accessible->actionInterface(); actions && !state.disabled) {
        const QStringList names = actions->actionNames();
        const bool button = role == QAccessible::PushButton || role == QAccessible::ButtonMenu;
        // A button's first action is the one a reader performs on activation. value(0) gives an
        // empty string when there are no actions, which is also reported.
        if (button && names.value(0) != QAccessibleActionInterface::pressAction())
            problems << QStringLiteral("a button whose default action is %1: ").arg(names.value(0)) +
                            describe(accessible);
        // state.checkable also catches roles other than check box and radio button that can carry
        // a tick.
        if ((role == QAccessible::CheckBox || role == QAccessible::RadioButton || state.checkable) &&
            !names.contains(QAccessibleActionInterface::toggleAction()))
            problems << QStringLiteral("checkable without Toggle: ") + describe(accessible);

        // A checkable cell toggles its own tick, and back.
        if (state.checkable && (role == QAccessible::Cell || role == QAccessible::TreeItem)) {
            // The cell is toggled twice, so the walk leaves the window as it found it. flipped
            // records the first change, and the second toggle must bring back the original checked
            // state.
            actions->doAction(QAccessibleActionInterface::toggleAction());
            const bool flipped = accessible->state().checked != state.checked;
            actions->doAction(QAccessibleActionInterface::toggleAction());
            if (!flipped || accessible->state().checked != state.checked)
                problems << QStringLiteral("Toggle does not toggle: ") + describe(accessible);
        }
        // ShowMenu shows a menu, and the menu is named on the bus.
        if (names.contains(QAccessibleActionInterface::showMenuAction()) && role != QAccessible::MenuItem &&
            role != QAccessible::MenuBar) {
            // readItems runs while the popup is up. Popups that are not menus are ignored, and
            // each MenuItem child with an empty name is reported.
            const auto readItems = [&](QWidget* popup) {
                if (!qobject_cast<QMenu*>(popup))
                    return;
                QAccessibleInterface* items = QAccessible::queryAccessibleInterface(popup);
                for (int index = 0; items && index < items->childCount(); ++index) {
                    QAccessibleInterface* item = items->child(index);
                    if (item && item->role() == QAccessible::MenuItem && item->text(QAccessible::Name).isEmpty())
                        problems << QStringLiteral("a menu item without a name under ") + describe(accessible);
                }
            };
            // A false result from closePopupShownBy is reported as no menu having been shown.
            if (!closePopupShownBy([&] { actions->doAction(QAccessibleActionInterface::showMenuAction()); }, readItems))
                problems << QStringLiteral("ShowMenu shows no menu: ") + describe(accessible);
        }
    }

    if (role == QAccessible::PageTabList) {
        // Exactly one tab must report selected; 0 or 2 both give a problem line with the count.
        int selected = 0;
        for (int index = 0; index < accessible->childCount(); ++index) {
            QAccessibleInterface* tab = accessible->child(index);
            if (tab && tab->role() == QAccessible::PageTab && tab->state().selected)
                ++selected;
        }
        if (selected != 1)
            problems << QStringLiteral("%1 tabs report selected: ").arg(selected) + describe(accessible);
    }

    for (int index = 0; index < accessible->childCount(); ++index) {
        QAccessibleInterface* child = accessible->child(index);
        if (!child)
            continue;
        // indexOfChild must undo child(index), because a reader moves through the tree both ways.
        if (accessible->indexOfChild(child) != index)
            problems << QStringLiteral("child %1 not known to its parent: ").arg(index) + describe(child);
        walk(child, problems, depth + 1);
    }
}

// The window is shown and made active before the walk, so the focused states it reads reflect real
// focus.
QStringList walkWindow(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    // If activation fails, the window is not walked and a single problem line is returned instead.
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("%1 was not shown").arg(window->objectName())};
    QStringList problems;
    walk(QAccessible::queryAccessibleInterface(window), problems);
    return problems;
}

// The main window after its start-up on a database that it creates.
struct Started
{
    // main is built in the initializer from dialogs and state, which works only because those
    // members are declared before main.
    explicit Started(const QStringList& arguments = {}) : main(dialogs, state, arguments)
    {
        // Only the data module slot of the window set is given; the other four are null.
        main.setWindows({nullptr, nullptr, nullptr, &dataModule, nullptr});
        // init removes the database, so start-up creates it and announces this. The scripted
        // dialogs must expect that message, and allAnswered later confirms it was shown.
        dialogs.expectMessage(QStringLiteral("Baza danych została utworzona. ") + Paths::databasePath());
        main.show();
    }
    QToolButton* save() { return findControl<QToolButton>(main, "save_config_btn"); }
    SettingsRecord* record() { return findControl<SettingsRecord>(main, "config_query"); }
    void enterSettings()
    {
        // Switching the outer tab widget to the settings page is how a user enters it; several
        // tests rely on the save button and record state this produces.
        findControl<QTabWidget>(main, "rPageControlEx1")
            ->setCurrentWidget(findControl<QWidget>(main, "konfiguracja_ts"));
    }

    // Declaration order is construction order: log before dataModule, which takes it, and dialogs
    // and state before main.
    MemoryEventLog log;
    TDataModule1 dataModule{log};
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main;
};

} // namespace

// Every control works through the accessibility interfaces as it does by mouse and keyboard.
class TestGuiAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test slot, so every Started starts from no database and writes the update
    // info file from the maker settings.
    void init()
    {
        // Without this removal the start-up would not create the database, and the expected
        // creation message would go unanswered.
        QFile::remove(Paths::databasePath());
        SettingsFixture::writeUpdateInfoFile(SettingsFixture::makerSettings());
    }

    void hiddenNamesToggleMakesTheReadyPackageStale()
    {
        Started started;
        // The flag is set by hand before each toggle, so each check proves that this toggle, and
        // not an earlier one, cleared it.
        started.state.package.g_file_is_ready = true;
        auto* box = findControl<QCheckBox>(started.main, "encrypt_filenames_in_archive_chk");
        toggle(box);
        QVERIFY(box->isChecked());
        QVERIFY(!started.state.package.g_file_is_ready);

        // Reset to true so the check below sees the untick also mark the package stale.
        started.state.package.g_file_is_ready = true;
        toggle(box);
        QVERIFY(!box->isChecked());
        QVERIFY(!started.state.package.g_file_is_ready);
        QVERIFY(started.dialogs.allAnswered());
    }

    void passwordLabelIsReadAndShownByToggle()
    {
        Started started;
        auto* label = findControl<QLabel>(started.main, "rHTMLLabel1");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        // The name stays fixed while only the text and Value change between masked and shown.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Hasło"));
        // A control of its own: pressed as it is clicked, by the keys the bus names.
        QVERIFY(accessible->state().focusable);
        QCOMPARE(accessible->text(QAccessible::Description),
                 QStringLiteral("Kliknij albo naciśnij Enter, spację lub Ctrl+C, aby skopiować hasło do schowka"));
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
        QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 (QStringList{QStringLiteral("Return"), QStringLiteral("Space"), QStringLiteral("Ctrl+C")}));

        // Masked: as many stars as the length field says.
        const int length = findControl<QSpinBox>(started.main, "pass_length_edtnum")->value();
        // The masked form has one star per character of the length field. For example, a value of
        // 12 reads as twelve stars through both the text interface and Value.
        QCOMPARE(readText(label), QString(length, QLatin1Char('*')));
        QCOMPARE(accessible->text(QAccessible::Value), QString(length, QLatin1Char('*')));

        auto* show = findControl<QCheckBox>(started.main, "show_password_chk");
        toggle(show);
        QVERIFY(show->isChecked());
        // The shown text must equal the generated password held in the app state, character for
        // character.
        const QString password = started.state.package.g_current_password;
        QCOMPARE(password.size(), length);
        QCOMPARE(readText(label), password);
        QCOMPARE(accessible->text(QAccessible::Value), password);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Hasło"));

        toggle(show);
        QCOMPARE(readText(label), QString(length, QLatin1Char('*')));
    }

    void passwordWithBlanksAndMarkupReadsAsShown()
    {
        Started started;
        // Two spaces, angle brackets and an ampersand must read back exactly, neither collapsed as
        // whitespace nor taken as markup.
        started.state.package.g_current_password = QStringLiteral("a  <b>&c");
        toggle(findControl<QCheckBox>(started.main, "show_password_chk"));
        QCOMPARE(readText(findControl<QLabel>(started.main, "rHTMLLabel1")), QStringLiteral("a  <b>&c"));
    }

    void smtpChoiceByToggleShowsItsGroupAndEnablesSave()
    {
        Started started;
        started.enterSettings();
        // Entering the page must not enable save, so the enabling seen later comes from the
        // toggle.
        QVERIFY(!started.save()->isEnabled());
        auto* smtp = findControl<QRadioButton>(started.main, "RadioButton3");
        QVERIFY(!smtp->isChecked());

        toggle(smtp);
        QVERIFY(smtp->isChecked());
        QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isVisible());
        QVERIFY(started.save()->isEnabled());

        // Save is disabled by hand, so the check below proves that the second choice enables it
        // again.
        started.save()->setEnabled(false);
        toggle(findControl<QRadioButton>(started.main, "RadioButton5"));
        QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isVisible());
        QVERIFY(started.save()->isEnabled());
        QVERIFY(started.dialogs.allAnswered());
    }

    void settingsTextReplacedReachesTheRecordAndIsSaved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("sender") << "rDBEdit1"
                                << "MAIL_FROM"
                                << "jan@example.com" << QVariant(QStringLiteral("jan@example.com"));
        QTest::newRow("subject") << "rDBEdit8"
                                 << "MAIL_SUBJECT"
                                 << "Plik dla Ciebie" << QVariant(QStringLiteral("Plik dla Ciebie"));
        QTest::newRow("attachment limit") << "rDBEdit13"
                                          << "MAIL_MAX_ATTACHMENT_SIZE"
                                          << "2000" << QVariant(2000);
        // Text that typing could not enter is refused, the record keeps its value.
        QTest::newRow("attachment limit, not a number") << "rDBEdit13"
                                                        << "MAIL_MAX_ATTACHMENT_SIZE"
                                                        << "dużo" << QVariant(15000000);
    }

    void settingsTextReplacedReachesTheRecordAndIsSaved()
    {
        QFETCH(QString, name);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);

        Started started;
        started.enterSettings();
        QVERIFY(!started.save()->isEnabled());
        auto* edit = findControl<QLineEdit>(started.main, qPrintable(name));
        replaceText(edit, text);

        // accepted is true when the stored value, as text, equals what was written. "2000" against
        // QVariant(2000) gives true; "dużo" against 15000000 gives false, so save stays disabled
        // and the edit shows the stored value again.
        const bool accepted = stored.toString() == text;
        QCOMPARE(started.record()->value(column), stored);
        QCOMPARE(started.save()->isEnabled(), accepted);
        QCOMPARE(edit->text(), stored.toString());
        if (!accepted)
            return;

        // Saving turns save off again, and the record keeps the value.
        started.save()->click();
        QVERIFY(!started.save()->isEnabled());
        QCOMPARE(started.record()->value(column), stored);
        QVERIFY(started.dialogs.allAnswered());
    }

    void settingsCheckBoxByToggleReachesTheRecord()
    {
        Started started;
        started.enterSettings();
        auto* tls = findControl<QCheckBox>(started.main, "rDBCheckBox1");
        QVERIFY(!tls->isChecked());
        toggle(tls);
        // The record stores a ticked box as the string "T".
        QCOMPARE(started.record()->value(QStringLiteral("MAIL_START_TLS")), QVariant(QStringLiteral("T")));
        QVERIFY(started.save()->isEnabled());
    }

    void everyWindowReadsWellOnTheBus_data()
    {
        QTest::addColumn<QString>("window");
        // Three pages of the main window, the advanced sub-tab of settings, and four separate
        // windows, each walked in a fresh start.
        for (const char* window : {"wysylanie_ts", "archiwum_ts", "konfiguracja_ts", "Zaawansowana", "frmOdbiorca",
                                   "frmQRCode", "aktualizacja_http", "frmAbout"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }

    void everyWindowReadsWellOnTheBus()
    {
        QFETCH(QString, window);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("umowa.pdf"));
        // A file given as a start argument, so the file list has a row to make current.
        QVERIFY(writeFile(file, "%PDF"));
        Started started({file});
        auto* pages = findControl<QTabWidget>(started.main, "rPageControlEx1");
        QStringList problems;

        if (window == QLatin1String("frmOdbiorca")) {
            AddressBookTable book(started.dataModule);
            // The second entry has no name and no phone, which exercises empty cells and the
            // fallback to the column header in walk.
            book.insert({-1, QStringLiteral("Jan"), QStringLiteral("jan@example.com"), QStringLiteral("+48600100200")});
            book.insert({-1, QString(), QStringLiteral("ewa@example.com"), QString()});
            TfrmOdbiorca addressBook;
            addressBook.setUp(started.dataModule, started.dialogs);
            addressBook.show();
            auto* grid = findControl<QTableView>(addressBook, "rDBGrid_MS1");
            // The current index is the empty name cell of row 1, while the focus goes to Edit1, so
            // the cell must not claim focus.
            grid->setCurrentIndex(grid->model()->index(1, AddressBookModel::NameColumn));
            addressBook.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setFocus();
            problems = walkWindow(&addressBook);
        } else if (window == QLatin1String("frmQRCode")) {
            TfrmQRCode qr;
            qr.setNumbers({QStringLiteral("+48600100200"), QStringLiteral("+48600100201")});
            qr.setMessageText(QStringLiteral("Hasło do pliku: abc"));
            problems = walkWindow(&qr);
        } else if (window == QLatin1String("aktualizacja_http")) {
            Taktualizacja_http log;
            problems = walkWindow(&log);
        } else if (window == QLatin1String("frmAbout")) {
            TfrmAbout about;
            problems = walkWindow(&about);
        } else {
            // "Zaawansowana" is not a page of its own: it is index 1 of the inner tab widget on
            // the settings page.
            const bool advanced = window == QLatin1String("Zaawansowana");
            pages->setCurrentWidget(
                findControl<QWidget>(started.main, advanced ? "konfiguracja_ts" : qPrintable(window)));
            if (advanced)
                findControl<QTabWidget>(started.main, "rPageControlEx2")->setCurrentIndex(1);
            // A current row in a list while another control has the focus.
            auto* files = findControl<QTreeWidget>(started.main, "ListView1");
            // Row 0 is the file given as the start argument.
            files->setCurrentItem(files->topLevelItem(0));
            findControl<QLineEdit>(started.main, "file_to_edt")->setFocus();
            problems = walkWindow(&started.main);
        }
        // All problems go into the failure message, one per line.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A box's focus is on its button, and the bus says so of the button alone: a group around
    // it that reports the focus too is read out as a nameless panel.
    void dialogsReportTheirButtonFocused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("focused");
        // Each row names the single button expected to report focus in that box.
        QTest::newRow("message") << "message"
                                 << "OK";
        QTest::newRow("question") << "question"
                                  << "Tak";
        QTest::newRow("update offer") << "update offer"
                                      << "Tak";
    }

    void dialogsReportTheirButtonFocused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, focused);
        QWidget owner;
        // An active owner window comes first, so the box opens over an active application.
        owner.show();
        QApplication::setActiveWindow(&owner);
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        QtDialogs dialogs;
        QStringList reported;
        QStringList problems;
        // The box lives on the stack of the call that shows it: what the test learns is read
        // while it is up.
        bool seen = false;
        closeModalShownBy(
            [&] {
                if (kind == QLatin1String("message"))
                    dialogs.message(QStringLiteral("Dodano do książki adresowej!"));
                else if (kind == QLatin1String("question"))
                    dialogs.question(QStringLiteral("Czy na pewno?"));
                else
                    dialogs.updateOffer(QStringLiteral("Jest nowa wersja. Pobrać?"));
            },
            [&](QWidget* window) {
                // seen proves the inspecting callback ran at all, before the lists it fills are
                // judged.
                seen = true;
                // Focus states are read only after the box is the active window; QTRY_VERIFY waits
                // for that.
                QTRY_VERIFY(window->isActiveWindow());
                // A std::function is used so the lambda can call itself for each child.
                const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* accessible) {
                    if (accessible->state().focused)
                        reported << accessible->text(QAccessible::Name);
                    for (int index = 0; index < accessible->childCount(); ++index)
                        if (QAccessibleInterface* child = accessible->child(index))
                            collect(child);
                };
                collect(QAccessible::queryAccessibleInterface(window));
                walk(QAccessible::queryAccessibleInterface(window), problems);
            });
        QVERIFY(seen);
        // Exactly one name may report focus: the button's. A focused group around it would add a
        // second entry.
        QCOMPARE(reported, QStringList{focused});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void tabsReportTheirPageAndOpenItByPress()
    {
        Started started;
        auto* pages = findControl<QTabWidget>(started.main, "rPageControlEx1");
        // The PageTabList is the tab bar's interface, not the tab widget's.
        QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(pages->tabBar());
        QVERIFY(tabs);
        QCOMPARE(tabs->role(), QAccessible::PageTabList);
        QCOMPARE(tabs->childCount(), 3);
        QStringList names;
        for (int index = 0; index < 3; ++index)
            names << tabs->child(index)->text(QAccessible::Name);
        QCOMPARE(names, (QStringList{QStringLiteral("Wysyłanie"), QStringLiteral("Archiwum"),
                                     QStringLiteral("Konfiguracja")}));
        QVERIFY(tabs->child(0)->state().selected);

        QAccessibleInterface* archive = tabs->child(1);
        QCOMPARE(archive->role(), QAccessible::PageTab);
        QVERIFY(!archive->state().selected);
        // Pressing through the action must switch the page and move the selected state, while the
        // tab keeps index 1 among its siblings.
        archive->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pages->currentWidget(), findControl<QWidget>(started.main, "archiwum_ts"));
        QVERIFY(archive->state().selected);
        QVERIFY(!tabs->child(0)->state().selected);
        QCOMPARE(tabs->indexOfChild(archive), 1);
    }

    void addFolderDefaultActionAddsAFolder()
    {
        QTemporaryDir folder;
        // A folder with one file inside, so adding it as a folder (one entry) can be told apart
        // from adding its files.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("a.txt")), "a"));
        Started started;
        auto* button = findControl<QToolButton>(started.main, "ToolButton3");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Dodaj folder"));
        const QStringList actions = accessible->actionInterface()->actionNames();
        QCOMPARE(actions.value(0), QAccessibleActionInterface::pressAction());
        QVERIFY(actions.contains(QAccessibleActionInterface::showMenuAction()));

        // The scripted directory dialog answers the folder request with this path.
        started.dialogs.expectDirectory(folder.path());
        // The first action name is the default a reader performs, checked above to be Press.
        accessible->actionInterface()->doAction(accessible->actionInterface()->actionNames().first());
        QVERIFY(started.dialogs.allAnswered());
        auto* files = findControl<QTreeWidget>(started.main, "ListView1");
        QCOMPARE(files->topLevelItemCount(), 1); // one folder entry, not its files
        QCOMPARE(started.state.fileList1.rows.first().sourcePath(), folder.path());

        // The arrow still offers "Jako pliki".
        const QPointer<QWidget> menu = closePopupShownBy(
            [&] { accessible->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); });
        // The arrow's ShowMenu must open the window's own PopupMenu1.
        QCOMPARE(menu.data(), findControl<QMenu>(started.main, "PopupMenu1"));
    }

    void cellsReportFocusedOnlyWithTheirView()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("a.txt"));
        QVERIFY(writeFile(file, "a"));
        Started started({file});
        QApplication::setActiveWindow(&started.main);
        QVERIFY(QTest::qWaitForWindowActive(&started.main));
        auto* files = findControl<QTreeWidget>(started.main, "ListView1");
        files->setCurrentItem(files->topLevelItem(0));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(files);
        // Cell (0, 0) is the first column of the row for the argument file, named after it.
        QAccessibleInterface* cell = list->tableInterface()->cellAt(0, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("a.txt"));

        files->setFocus();
        QTRY_VERIFY(files->hasFocus());
        // The cell reports focus only while its view has it, and the list names it as its focus
        // child.
        QVERIFY(cell->state().focused);
        QCOMPARE(list->focusChild(), cell);
        findControl<QLineEdit>(started.main, "file_to_edt")->setFocus();
        QTRY_VERIFY(!files->hasFocus());
        QVERIFY(!cell->state().focused);
        QVERIFY(!list->focusChild());
        // Losing focus does not take away selectability.
        QVERIFY(cell->state().selectable);
    }

    void enteringThePageEnablesNothing()
    {
        // Leaving the settings page and entering it again must neither start editing the record
        // nor enable save.
        Started started;
        started.enterSettings();
        findControl<QTabWidget>(started.main, "rPageControlEx1")
            ->setCurrentWidget(findControl<QWidget>(started.main, "wysylanie_ts"));
        started.enterSettings();
        QVERIFY(!started.save()->isEnabled());
        QVERIFY(!started.record()->isEditing());
    }
};

VELMORA_GUI_TEST_MAIN(TestGuiAccessibility)
#include "tst_gui_accessibility.moc"
