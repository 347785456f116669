/*
 * Drives the main window by keys alone and checks that each road ends where the mouse's would: the
 * menu by Alt+letter and F10, the main buttons by Alt+letter, context menus by the Menu key and
 * Shift+F10, the add-folder drop-down, Delete in the file list and copying the password after a
 * Tab. Each test builds a fresh Shown, which owns the scripted dialogs, the state and an active
 * main window. It then sends key clicks with QTest and waits with QTRY_* for popups to open or
 * close. Popups are found through QApplication::activePopupWidget, so the window must be active
 * before any key is sent.
 */
#include "model/AppState.h"
#include "shell/widgets/SendingPage.h"
#include "shell/widgets/TfrmAbout.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/ShownBy.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The main window shown and active, without a database: the keyboard roads here need none.
struct Shown
{
    // main is built from dialogs and state, which stand earlier in the member list and so are
    // already made: C++ initialises members in declaration order, not in the order of the
    // initialiser list, so the four members must keep this order.
    explicit Shown(const QStringList& arguments = {}) : main(dialogs, state, arguments)
    {
        // The About window takes the second of the five window slots; the other four stay null, as
        // none of the roads tested here needs them.
        main.setWindows({nullptr, about, nullptr, nullptr, nullptr});
        main.show();
        // Key clicks and popup menus go to the active window; if it never becomes active, the
        // failure is recorded here and not later as a missing popup.
        QApplication::setActiveWindow(&main);
        if (!QTest::qWaitForWindowActive(&main))
            QTest::qFail("the main window did not become active", __FILE__, __LINE__);
    }
    ~Shown()
    {
        // Closes popups one at a time until none is active, so a test that fails with a menu open
        // does not leave it holding the input while the window is destroyed.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void showPage(const char* name)
    {
        // Makes the named page current in rPageControlEx1, so that page's views are visible and
        // can take focus.
        findControl<QTabWidget>(main, "rPageControlEx1")->setCurrentWidget(findControl<QWidget>(main, name));
    }

    ScriptedDialogs dialogs;
    AppState state;
    Tmain main;
    // Parented to main, so the window deletes it; it is made after main because its parent must
    // exist first.
    TfrmAbout* about = new TfrmAbout(&main);
};

QMenu* openPopup()
{
    // Null when no popup is active or when the popup is not a menu, so QTRY_VERIFY(!openPopup())
    // passes once the menu has closed.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

} // namespace

// Every road of the main window that a mouse has, the keyboard has too.
class TestGuiKeyboard : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from empty settings, so nothing saved by one window can change how the next
    // one comes up.
    void init() { QSettings().clear(); }

    // Each row gives the key that opens the menu, its modifiers, the letter pressed in the open
    // menu and the object name of the action that letter must trigger; F10 with no modifier must
    // open Plik1 as Alt+P does.
    void menuOpensByItsLetterAndByF10_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("itemKey");
        QTest::addColumn<QString>("item");
        QTest::newRow("Alt+P, O") << int(Qt::Key_P) << int(Qt::AltModifier) << int(Qt::Key_O) << "Oprogramie1";
        QTest::newRow("F10, K") << int(Qt::Key_F10) << int(Qt::NoModifier) << int(Qt::Key_K) << "Konfiguracja1";
        QTest::newRow("F10, S") << int(Qt::Key_F10) << int(Qt::NoModifier) << int(Qt::Key_S)
                                << "Sprawddostpnonowychwersjiprogramu1";
    }

    void menuOpensByItsLetterAndByF10()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, itemKey);
        QFETCH(QString, item);
        Shown shown;
        // Answers the About window's modal run with 0; only the row "Alt+P, O" opens it, and only
        // that row checks that it was answered.
        shown.dialogs.expectModal([](QDialog*) { return 0; });
        auto* action = findControl<QAction>(shown.main, qPrintable(item));
        // The ampersand makes P the menu's letter; without it the row "Alt+P, O" could open
        // nothing.
        QCOMPARE(findControl<QMenu>(shown.main, "Plik1")->menuAction()->text(), QStringLiteral("&Plik"));
        // The spy exists before any key is sent, so it counts the trigger even when it happens
        // later in the event loop.
        QSignalSpy triggered(action, &QAction::triggered);

        QTest::keyClick(&shown.main, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The menu opens through the event loop, so QTRY_COMPARE waits for it rather than checking
        // once.
        QTRY_COMPARE(openPopup(), findControl<QMenu>(shown.main, "Plik1"));
        QTest::keyClick(openPopup(), Qt::Key(itemKey));
        QTRY_COMPARE(triggered.size(), 1);
        // A chosen item must close the menu; a popup left open would take the keys meant for
        // anything else.
        QVERIFY(!openPopup());
        // The Konfiguracja row also checks the action's effect: the settings page is now current.
        if (item == QLatin1String("Konfiguracja1"))
            QCOMPARE(findControl<QTabWidget>(shown.main, "rPageControlEx1")->currentWidget(),
                     findControl<QWidget>(shown.main, "konfiguracja_ts"));
        if (item == QLatin1String("Oprogramie1"))
            QVERIFY(shown.dialogs.allAnswered()); // the About window went up modally
    }

    void mainButtonsHaveTheirLetters_data()
    {
        // Rows are named by the visible caption without its ampersand; the test reads the tag back
        // with QTest::currentDataTag as the expected accessible name, so each tag must match the
        // caption exactly.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("Wyślij") << "send_btn" << int(Qt::Key_W);
        QTest::newRow("Podgląd pliku") << "preview_btn" << int(Qt::Key_G);
        QTest::newRow("Zakończ") << "end_btn" << int(Qt::Key_Z);
    }

    void mainButtonsHaveTheirLetters()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        Shown shown;
        auto* pressed = findControl<QAbstractButton>(shown.main, qPrintable(button));
        // The letter is the keyboard's; a screen reader reads the caption as it was.
        QCOMPARE(QAccessible::queryAccessibleInterface(pressed)->text(QAccessible::Name),
                 QString::fromUtf8(QTest::currentDataTag()));
        QSignalSpy clicked(pressed, &QAbstractButton::clicked);
        // The click is the test's; what the button does is its handler's test.
        pressed->disconnect(findControl<SendingPage>(shown.main, "wysylanie_ts"));
        // The Alt+letter goes to the window, not to the button, so the shortcut has to work
        // whichever control holds the focus.
        QTest::keyClick(&shown.main, Qt::Key(key), Qt::AltModifier);
        QTRY_COMPARE(clicked.size(), 1);
    }

    void deleteRemovesTheSelectedFile()
    {
        // Three real files passed as start-up arguments fill ListView1 in the given order;
        // QTemporaryDir deletes them when the test returns.
        QTemporaryDir folder;
        const QStringList files{folder.filePath(QStringLiteral("a.txt")), folder.filePath(QStringLiteral("b.txt")),
                                folder.filePath(QStringLiteral("c.txt"))};
        for (const QString& file : files)
            QVERIFY(writeFile(file, "x"));
        Shown shown(files);
        auto* list = findControl<QTreeWidget>(shown.main, "ListView1");
        QCOMPARE(list->topLevelItemCount(), 3);
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());

        // Home then Down selects the second row, index 1, which is b.txt; Delete must then remove
        // only that one, leaving a.txt and c.txt.
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->indexOfTopLevelItem(list->selectedItems().first()), 1);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("a.txt"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("c.txt"));
        // The row count in AppState is checked too, so the view and state.fileList1 cannot drift
        // apart.
        QCOMPARE(shown.state.fileList1.rows.size(), 2);

        // Nothing selected: Delete does nothing.
        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->topLevelItemCount(), 2);
    }

    void menuKeyOpensThePopupMenus_data()
    {
        // Six rows, two keys for each of three views: ListView1 on the sending page and ListView2
        // on the archive page share PopupMenu2, whose Usu1 must be enabled only for the file list;
        // removeOffered is not read for PopupMenu3.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("removeOffered");
        QTest::newRow("file list, Menu key")
            << "wysylanie_ts"
            << "ListView1" << int(Qt::Key_Menu) << int(Qt::NoModifier) << "PopupMenu2" << true;
        QTest::newRow("file list, Shift+F10")
            << "wysylanie_ts"
            << "ListView1" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "PopupMenu2" << true;
        QTest::newRow("archive grid, Menu key")
            << "archiwum_ts"
            << "rDBGrid1" << int(Qt::Key_Menu) << int(Qt::NoModifier) << "PopupMenu3" << false;
        QTest::newRow("archive grid, Shift+F10")
            << "archiwum_ts"
            << "rDBGrid1" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "PopupMenu3" << false;
        QTest::newRow("contents, Menu key")
            << "archiwum_ts"
            << "ListView2" << int(Qt::Key_Menu) << int(Qt::NoModifier) << "PopupMenu2" << false;
        QTest::newRow("contents, Shift+F10")
            << "archiwum_ts"
            << "ListView2" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "PopupMenu2" << false;
    }

    void menuKeyOpensThePopupMenus()
    {
        QFETCH(QString, page);
        QFETCH(QString, view);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, menu);
        QFETCH(bool, removeOffered);
        Shown shown;
        // The archive views stand on another page, which must be current before they can take
        // focus.
        shown.showPage(qPrintable(page));
        auto* control = findControl<QAbstractItemView>(shown.main, qPrintable(view));
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());

        QTest::keyClick(control, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(openPopup(), findControl<QMenu>(shown.main, qPrintable(menu)));
        if (menu == QLatin1String("PopupMenu2"))
            QCOMPARE(findControl<QAction>(shown.main, "Usu1")->isEnabled(), removeOffered);
        // Escape closes the menu without choosing; the test waits until no popup is left.
        QTest::keyClick(openPopup(), Qt::Key_Escape);
        QTRY_VERIFY(!openPopup());
    }

    // "Dodaj folder" keeps Space for itself; its menu ("Jako pliki") opens by the keys of
    // Qt's drop-down controls and of context menus, and an arrow and Enter choose in it.
    void addFolderMenuOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("menu"); // false: the button's own "Dodaj folder"
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
        QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier) << true;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
        QTest::newRow("Down alone moves on") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
    }

    void addFolderMenuOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, menu);
        Shown shown;
        auto* button = findControl<QToolButton>(shown.main, "ToolButton3");
        QSignalSpy asFiles(findControl<QAction>(shown.main, "Jakopliki1"), &QAction::triggered);
        QSignalSpy plain(button, &QToolButton::clicked);
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        // Either item asks for a folder first; the test cancels it.
        const bool moves = key == Qt::Key_Down && !menu;
        if (!moves)
            shown.dialogs.expectDirectory(QString());

        // closePopupShownBy runs the first lambda and gives any popup it opened to the second,
        // where Down moves to an item and Return chooses it; the test expects a pointer back only
        // in the menu rows.
        const QPointer<QWidget> popup =
            closePopupShownBy([&] { QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); },
                              [&](QWidget* opened) {
                                  QCOMPARE(opened, findControl<QMenu>(shown.main, "PopupMenu1"));
                                  QTest::keyClick(opened, Qt::Key_Down);
                                  QTest::keyClick(opened, Qt::Key_Return);
                              });
        QCOMPARE(bool(popup), menu);
        QTRY_COMPARE(asFiles.size(), menu ? 1 : 0);
        // The button's own clicked fires only for Space: the menu rows open the drop-down without
        // a click, and Down alone does neither.
        QCOMPARE(plain.size(), !menu && !moves ? 1 : 0);
        QVERIFY(shown.dialogs.allAnswered());
        if (moves)
            QVERIFY(!button->hasFocus());
    }

    // The password is copied without a mouse: the label is a Tab stop of its own.
    void passwordIsCopiedAfterATab()
    {
        Shown shown;
        auto* label = findControl<QLabel>(shown.main, "rHTMLLabel1");
        auto* refresh = findControl<QWidget>(shown.main, "refresh_password_btn");
        refresh->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(refresh->hasFocus());
        // A known text goes on the clipboard first, so a Ctrl+C that copied nothing leaves
        // "poprzednie" there and fails the comparison.
        QGuiApplication::clipboard()->setText(QStringLiteral("poprzednie"));

        // Shift+Tab from the refresh button must reach the label, and Tab from the label must lead
        // straight back, so the label sits just before the button in the tab order.
        QTest::keyClick(refresh, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(label->hasFocus());
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), shown.state.package.g_current_password);
        // An empty password would make the comparison above prove little, so the state must hold
        // one.
        QVERIFY(!shown.state.package.g_current_password.isEmpty());
        QTest::keyClick(label, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), refresh);
    }

    void removeByMenuKeyAndEnter()
    {
        QTemporaryDir folder;
        const QStringList files{folder.filePath(QStringLiteral("a.txt")), folder.filePath(QStringLiteral("b.txt"))};
        for (const QString& file : files)
            QVERIFY(writeFile(file, "x"));
        // Two files; End selects the last, b.txt, the Menu key opens the list's context menu, and
        // Down with Return must remove it so that only a.txt stays.
        Shown shown(files);
        auto* list = findControl<QTreeWidget>(shown.main, "ListView1");
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->selectedItems().size(), 1);
        QTest::keyClick(list, Qt::Key_Menu);
        QTRY_VERIFY(openPopup());
        QTest::keyClick(openPopup(), Qt::Key_Down);
        QTest::keyClick(openPopup(), Qt::Key_Return);
        QTRY_VERIFY(!openPopup());
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("a.txt"));
    }
};

VELMORA_GUI_TEST_MAIN(TestGuiKeyboard)
#include "tst_gui_keyboard.moc"
