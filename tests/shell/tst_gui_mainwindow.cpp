/*
 * Checks the main window as built and as started: each named control with its caption and tool
 * tip, initial values, accessible names, the menu order, where the main buttons sit, that the
 * layout neither overlaps nor spills at the sizes it must fit, and that a saved placement comes
 * back within the screen. The start-up tests give Tmain a splash, a data module and a log window
 * through setWindows, then watch through ScriptedDialogs which messages show() raises and what the
 * controls look like afterwards. Further tests cover the close question, the Zakończ menu item, a
 * failing or silent update source, the log window and the crash reporter.
 */
#include "BuildConfig.h"
#include "model/AppState.h"
#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/PendingEventLog.h"
#include "shell/CrashReporter.h"
#include "shell/UpdateCheck.h"
#include "shell/widgets/Taktualizacja_http.h"
#include "shell/widgets/TfrmAbout.h"
#include "shell/widgets/Tlogo.h"
#include "shell/widgets/Tmain.h"
#include "shell/widgets/VelmoraApplication.h"
#include "store/TDataModule1.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/SilentPort.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A laptop screen of 1280 x 720: the default size of the window, 723 x 726, does not fit.
const QSize kScreen(1280, 720);

// The visible caption of a control, whatever its kind.
QString captionOf(const Tmain& main, const QObject* object)
{
    // Buttons, actions and menus lose their ampersand through withoutMnemonic; a label's text
    // comes back raw, link markup included, which is why controls() only asks that it contain the
    // caption.
    if (auto* group = qobject_cast<const QGroupBox*>(object))
        return group->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(object))
        return withoutMnemonic(button->text());
    if (auto* label = qobject_cast<const QLabel*>(object))
        return label->text();
    if (auto* action = qobject_cast<const QAction*>(object))
        return withoutMnemonic(action->text());
    if (auto* menu = qobject_cast<const QMenu*>(object))
        return withoutMnemonic(menu->title());
    // Anything else is looked up as a page of either tab control; an object that is no widget
    // casts to null, indexOf gives -1 for it, and the caption is empty.
    for (const QTabWidget* tabs :
         {findControl<QTabWidget>(main, "rPageControlEx1"), findControl<QTabWidget>(main, "rPageControlEx2")}) {
        const int index = tabs->indexOf(qobject_cast<QWidget*>(const_cast<QObject*>(object)));
        if (index >= 0)
            return tabs->tabText(index);
    }
    return QString();
}

QString toolTipOf(const QObject* object)
{
    // Objects that are not widgets, such as actions, give an empty string, so their rows in
    // controls_data hold no hint.
    if (auto* widget = qobject_cast<const QWidget*>(object))
        return widget->toolTip();
    return QString();
}

// Makes the program's folder unusable: a plain file stands where the folder belongs,
// so no database can be created in it.
class BlockedProgramFolder
{
public:
    BlockedProgramFolder() : m_path(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
    {
        // Removes the folder with everything in it, makes its parent, then opens a file at the
        // folder's own path for writing, which creates it empty; from then on anything that needs
        // the path as a folder fails.
        QDir(m_path).removeRecursively();
        QDir().mkpath(QFileInfo(m_path).path());
        QFile file(m_path);
        file.open(QIODevice::WriteOnly);
    }
    // Only the file is removed, so the next test finds the path free, with no folder at all.
    ~BlockedProgramFolder() { QFile::remove(m_path); }

private:
    QString m_path;
};

} // namespace

// QtTest runs these slots in the order declared here, with initTestCase once before all and init
// before each.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void controls_data();
    void controls();
    void initialStates();
    void accessibleNames_data();
    void accessibleNames();
    void menuOrder();
    void mainButtonsStayOnTheirColumns();
    void layoutFitsALaptopScreen_data();
    void layoutFitsALaptopScreen();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void columnsFitTheirContents();

    // A first start on a working database comes before the failing one: once a creation
    // has failed in a process, the embedded engine refuses the next one there.
    void firstStartCreatesTheDatabase();
    void startupWithFailingDatabase();
    void startupWithoutProblemsAsksNothing();
    void failedUpgradeAtStartShowsTheLog();
    void startupDoesNotWaitOnASilentMaker();

    void closeQuestion_data();
    void closeQuestion();
    void placementSurvivesRestart_data();
    void placementSurvivesRestart();
    void endMenuNeitherAsksNorSaves();
    void endDuringStartupWaitsForItsEnd();
    void configurationMenuShowsSettingsPage();
    void aboutIsShownModally();
    void logWindowCollectsLines();

    void crashReporter_data();
    void crashReporter();
};

void TestMainWindow::initTestCase()
{
    // The update check of every start meets a refused connection here, never the network.
    HttpClient::Options options;
    // The entry sends the maker host's port 443 to the local machine, and the 2-second connect
    // timeout keeps each start-up's failed check short.
    options.connectTo = {QStringLiteral(VELMORA_MAKER_HOST ":443:127.0.0.1:9")};
    options.connectTimeoutSeconds = 2;
    HttpClient::setDefaultOptions(options);
}

void TestMainWindow::init()
{
    // Clears stored settings before each test, so main/position, main/size and main/maximized
    // written by one window cannot place the next; windowFitsTheScreen writes its own values after
    // this.
    QSettings().clear();
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");

    // One row per named object: its object name, the caption captionOf must find and the tool tip
    // toolTipOf must find, empty where there is none.
    const QList<std::array<const char*, 3>> rows = {
        {"MainMenu1", "", ""},
        {"Plik1", "Plik", ""},
        {"Oprogramie1", "O programie", ""},
        {"Konfiguracja1", "Konfiguracja", ""},
        {"Sprawddostpnonowychwersjiprogramu1", "Sprawdź dostępność nowych wersji programu", ""},
        {"Zakocz1", "Zakończ", ""},
        {"PopupMenu1", "", ""},
        {"Jakopliki1", "Jako pliki", ""},
        {"PopupMenu2", "", ""},
        {"Usu1", "Usuń", ""},
        {"PopupMenu3", "", ""},
        {"Wylijplikponownie1", "Wyślij plik ponownie", ""},
        {"Skopiujhasodoschowka1", "Skopiuj hasło do schowka", ""},
        {"rPageControlEx1", "", ""},
        {"wysylanie_ts", "Wysyłanie", ""},
        {"archiwum_ts", "Archiwum", ""},
        {"konfiguracja_ts", "Konfiguracja", ""},
        // Sending page.
        {"Panel1", "Pliki do wysłania", ""},
        {"ToolBar1", "", ""},
        {"ToolButton1", "Dodaj plik", ""},
        {"ToolButton3", "Dodaj folder", ""},
        {"ToolButton2", "Wyczyść listę", ""},
        {"Button1", "Dodaj plik", "Dodaj plik"},
        {"Button2", "Dodaj folder", "Dodaj folder"},
        {"PNGSpeedButton1", "Wyczyść listę", "Wyczyść listę"},
        {"rGroupBox1", "Odbiorca", ""},
        {"file_to_edt", "", ""},
        {"pass_to_edt", "", ""},
        {"address_book_btn", "", "Wybierz odbiorcę pliku i odbiorcę hasła"},
        {"address_book_file_btn", "", ""},
        {"address_book_pass__btn", "", ""},
        {"PNGSpeedButton3", "", ""},
        {"Panel3", "", ""},
        {"rGroupBox2", "Hasło", ""},
        {"rHTMLLabel1", "*************", "Kliknij aby skopiować do schowka"},
        {"show_password_chk", "wyświetlaj hasło", ""},
        {"no_similar_chars_chk", "unikaj niejednoznacznych znaków", ""},
        {"use_special_chars_chk", "znaki specjalne", ""},
        {"use_digits_chk", "cyfry", ""},
        {"pass_length_edtnum", "", ""},
        {"refresh_password_btn", "", "Wygeneruj nowe hasło"},
        {"ListView1", "", ""},
        {"rGroupBox3", "Opcje wysyłki", ""},
        {"file_location_edt", "", ""},
        {"choose_folder_btn", "", "Wybierz folder"},
        {"refresh_file_name_btn", "", ""},
        {"encrypt_filenames_in_archive_chk", "zaszyfruj nazwy plików w archiwum", ""},
        {"save_file_to_cloud_chk", "umieść plik w chmurze i dołącz link do niego", ""},
        {"rMemoEx2", "", ""},
        {"rGroupBox4", "Status i komunikaty", ""},
        {"rMemoEx1", "", ""},
        {"ProgressBar1", "", ""},
        {"Panel2", "", ""},
        {"send_btn", "Wyślij", "Wyślij"},
        {"preview_btn", "Podgląd pliku", ""},
        {"end_btn", "Zakończ", ""},
        {"rURLLabel1", "Pobierz aktualizację", ""},
        // Archive page.
        {"rGroupBox11", "Lista wysłanych wiadomości", ""},
        {"rDBGrid1", "", ""},
        {"Splitter1", "", ""},
        {"rGroupBox9", "Zawartość", ""},
        {"ListView2", "", ""},
        {"rGroupBox12", "Wyszukiwanie", ""},
        {"LabeledEdit1", "", "Nazwa archiwum, adres email, numer telefonu, nazwa pliku w archiwum"},
        {"PNGSpeedButton2", "Szukaj", "Szukaj"},
        {"wyslij_plik_ponownie_btn", "Wyślij plik ponownie", "Wyślij plik ponownie"},
        {"CheckBox3", "pokazuj hasło", ""},
        {"rGroupBox10", "", ""},
        {"end_archive_btn", "Zakończ", ""},
        // Settings page.
        {"rPageControlEx2", "", ""},
        {"TabSheet1", "Podstawowa", ""},
        {"TabSheet2", "Zaawansowana", ""},
        {"ToolBar2", "", ""},
        {"save_config_btn", "Zapisz", ""},
        {"ToolButton4", "Importuj", ""},
        {"ToolButton5", "Eksportuj", ""},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2]);
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);

    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    // Every row also checks the window's object name and title.
    QCOMPARE(main.objectName(), QStringLiteral("main"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Velmora "));

    // findChildren searches the whole tree, so asking for a count of one catches both a missing
    // control and a name used twice.
    const QList<QObject*> found = main.findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    // A label may carry link markup around its caption.
    if (qobject_cast<QLabel*>(found.first()))
        QVERIFY2(captionOf(main, found.first()).contains(caption), qPrintable(captionOf(main, found.first())));
    else
        QCOMPARE(captionOf(main, found.first()), caption);
    // An empty hint means the control must carry no tool tip at all.
    QCOMPARE(toolTipOf(found.first()), hint);
}

void TestMainWindow::initialStates()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});

    QCOMPARE(findControl<QSpinBox>(main, "pass_length_edtnum")->minimum(), 1);
    QCOMPARE(findControl<QSpinBox>(main, "pass_length_edtnum")->maximum(), 40);
    QCOMPARE(findControl<QSpinBox>(main, "pass_length_edtnum")->value(), 8);
    QVERIFY(findControl<QCheckBox>(main, "no_similar_chars_chk")->isChecked());
    QVERIFY(!findControl<QCheckBox>(main, "use_special_chars_chk")->isChecked());
    QVERIFY(!findControl<QCheckBox>(main, "use_digits_chk")->isChecked());
    QVERIFY(!findControl<QCheckBox>(main, "CheckBox3")->isChecked());
    QCOMPARE(findControl<QProgressBar>(main, "ProgressBar1")->minimum(), 0);
    QCOMPARE(findControl<QProgressBar>(main, "ProgressBar1")->maximum(), 100);
    QVERIFY(findControl<QPlainTextEdit>(main, "rMemoEx1")->isReadOnly());
    QVERIFY(findControl<QLabel>(main, "rURLLabel1")->isHidden());
    // Dodaj folder's drop-down is PopupMenu1, the menu the keyboard tests open with Alt+Down, F4
    // and the Menu key.
    QCOMPARE(findControl<QToolButton>(main, "ToolButton3")->menu(), findControl<QMenu>(main, "PopupMenu1"));
    QVERIFY(main.acceptDrops());
    // The default size, as far as the screen has room for it.
    QCOMPARE(main.size(), QSize(723, 726).boundedTo(QGuiApplication::primaryScreen()->availableSize()));
}

void TestMainWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    // Each edit, view or memo with the name a screen reader must read for it.
    QTest::newRow("file_to_edt") << "file_to_edt"
                                 << "Odbiorca pliku (adres email)";
    QTest::newRow("pass_to_edt") << "pass_to_edt"
                                 << "Odbiorca hasła (telefon komórkowy lub adres email)";
    QTest::newRow("pass_length_edtnum") << "pass_length_edtnum"
                                        << "Długość hasła";
    QTest::newRow("file_location_edt") << "file_location_edt"
                                       << "Lokalizacja i nazwa pliku";
    QTest::newRow("rMemoEx2") << "rMemoEx2"
                              << "Dodatkowa treść dodawana do wiadomości email";
    QTest::newRow("rMemoEx1") << "rMemoEx1"
                              << "Status i komunikaty";
    QTest::newRow("ListView1") << "ListView1"
                               << "Pliki do wysłania";
    QTest::newRow("rDBGrid1") << "rDBGrid1"
                              << "Lista wysłanych wiadomości";
    QTest::newRow("ListView2") << "ListView2"
                               << "Zawartość";
    QTest::newRow("LabeledEdit1") << "LabeledEdit1"
                                  << "Tekst do wyszukania";
}

void TestMainWindow::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    auto* control = main.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->accessibleName(), accessibleName);
    // Where the caption is a label of its own, it points at the control.
    for (const QLabel* label : main.findChildren<QLabel*>())
        if (label->text() == accessibleName)
            QCOMPARE(label->buddy(), control);
}

void TestMainWindow::menuOrder()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    // The bar carries a single entry, and that entry's menu is Plik1.
    QCOMPARE(findControl<QMenuBar>(main, "MainMenu1")->actions().size(), 1);
    QCOMPARE(findControl<QMenuBar>(main, "MainMenu1")->actions().first()->menu(), findControl<QMenu>(main, "Plik1"));
    QStringList items;
    // Separators become "-", so the expected list fixes both the order of the items and where the
    // three separators stand.
    for (const QAction* action : findControl<QMenu>(main, "Plik1")->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : withoutMnemonic(action->text()));
    QCOMPARE(items, QStringList({"O programie", "-", "Konfiguracja", "-", "Sprawdź dostępność nowych wersji programu",
                                 "-", "Zakończ"}));
}

void TestMainWindow::mainButtonsStayOnTheirColumns()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    main.show();
    // The default width and a wider one: the button places are fractions of Panel2, so they must
    // hold as it grows.
    for (int width : {723, 1100}) {
        // The sending page is made current on every pass, because the previous pass ended on the
        // archive page.
        findControl<QTabWidget>(main, "rPageControlEx1")->setCurrentWidget(findControl<QWidget>(main, "wysylanie_ts"));
        main.resize(width, 726);
        // Lets the layout apply the new size before any geometry is read.
        QCoreApplication::processEvents();
        // Panel2 is split into nine equal columns, and a button at place p must centre within 2 px
        // of (p - 0.5) columns: with Panel2 900 px wide a column is 100, so send_btn belongs at
        // 250, preview_btn at 450 and end_btn at 650.
        const qreal column = findControl<QWidget>(main, "Panel2")->width() / 9.0;
        const QList<QPair<QPushButton*, int>> placed = {{findControl<QPushButton>(main, "send_btn"), 3},
                                                        {findControl<QPushButton>(main, "preview_btn"), 5},
                                                        {findControl<QPushButton>(main, "end_btn"), 7}};
        for (const auto& [button, place] : placed) {
            const qreal centre = button->geometry().center().x();
            QVERIFY2(qAbs(centre - (place - 0.5) * column) <= 2.0,
                     qPrintable(QStringLiteral("%1 at %2, width %3").arg(button->objectName()).arg(centre).arg(width)));
        }
        findControl<QTabWidget>(main, "rPageControlEx1")->setCurrentWidget(findControl<QWidget>(main, "archiwum_ts"));
        QCoreApplication::processEvents();
        // end_archive_btn must be centred in rGroupBox10's contents and be at most a third of
        // their width, with 2 px allowed: contents 600 px wide allow a button up to 202 px,
        // centred within 2 px of the middle.
        const qreal third = findControl<QGroupBox>(main, "rGroupBox10")->contentsRect().width() / 3.0;
        QVERIFY(qAbs(findControl<QPushButton>(main, "end_archive_btn")->geometry().center().x() -
                     findControl<QGroupBox>(main, "rGroupBox10")->contentsRect().center().x()) <= 2.0);
        QVERIFY2(
            findControl<QPushButton>(main, "end_archive_btn")->width() <= third + 2,
            qPrintable(
                QStringLiteral("%1 > %2").arg(findControl<QPushButton>(main, "end_archive_btn")->width()).arg(third)));
    }
}

namespace {

// Widgets that only hold others; what they hold is what the user sees and uses.
bool isContainer(const QWidget* widget)
{
    // A plain QWidget is matched by its exact meta-object, so subclasses do not count; a group box
    // with a layout counts as a container, so its children are checked and not the box itself.
    return widget->layout() || widget->metaObject() == &QWidget::staticMetaObject ||
           qobject_cast<const QTabWidget*>(widget) || qobject_cast<const QStackedWidget*>(widget) ||
           qobject_cast<const QSplitter*>(widget);
}

// The controls of the window that are shown, with their rectangles in the window. Parts
// of a control (an edit's scroll bars, a tool bar's handle) are the control's own.
QList<QPair<QWidget*, QRect>> shownControls(QWidget* window)
{
    QList<QPair<QWidget*, QRect>> controls;
    // std::function lets the lambda call itself through the captured reference for each nested
    // container.
    const std::function<void(QWidget*)> visit = [&](QWidget* parent) {
        for (QObject* object : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(object);
            // Dialogs, menus and other top-level windows are skipped; isVisibleTo counts a widget
            // that would show whenever the window does, whether or not the window is shown yet.
            if (!widget || widget->isWindow() || !widget->isVisibleTo(window))
                continue;
            if (auto* area = qobject_cast<QScrollArea*>(widget)) {
                // What scrolls is seen through the area; only the area's own rectangle counts.
                controls.append({area, QRect(area->mapTo(window, QPoint(0, 0)), area->size())});
                continue;
            }
            if (qobject_cast<QSplitterHandle*>(widget) || widget->inherits("QToolBarExtension"))
                continue;
            if (isContainer(widget)) {
                visit(widget);
                continue;
            }
            // Rectangles are mapped into the window, so controls under different parents can be
            // compared with each other.
            controls.append({widget, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())});
        }
    };
    visit(window);
    return controls;
}

// Where shown controls overlap, or one sticks out of the group or page it stands in.
QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    const QList<QPair<QWidget*, QRect>> controls = shownControls(window);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const auto& [widget, rect] = controls[i];
        // The parent is the container the control stands in, since shownControls only descends
        // through containers; its whole rectangle is the room, and QRect::contains asks the
        // control to lie fully inside it.
        QWidget* holder = widget->parentWidget();
        const QRect room(holder->mapTo(window, QPoint(0, 0)), holder->size());
        if (!room.contains(rect))
            faults << QStringLiteral("%1 %2 sticks out of %3 %4")
                          .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()),
                               holder->objectName())
                          .arg(QStringLiteral("(%1,%2 %3x%4)")
                                   .arg(rect.x())
                                   .arg(rect.y())
                                   .arg(rect.width())
                                   .arg(rect.height()));
        // Each pair is compared once, starting after i; an empty intersection means the two are
        // apart or only touch: a rectangle from x 0 to 99 and one starting at x 100 share no pixel
        // and pass.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QRect both = rect.intersected(controls[j].second);
            if (!both.isEmpty())
                faults << QStringLiteral("%1 %2 and %3 %4 overlap by %5x%6")
                              .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()),
                                   controls[j].first->objectName(),
                                   QString::fromLatin1(controls[j].first->metaObject()->className()))
                              .arg(both.width())
                              .arg(both.height());
        }
    }
    return faults;
}

// What a scrolling page shows lies across the width of its view: the view scrolls only
// up and down, so whatever stands beside it, under the vertical scroll bar, is never seen.
QStringList hiddenBesideScrolling(QWidget* window)
{
    QStringList faults;
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        // Areas that are hidden or hold no widget are skipped; every descendant of the scrolled
        // widget is measured, not only its direct children, and only across the width, since up
        // and down is what the area scrolls.
        if (!area->isVisibleTo(window) || !area->widget())
            continue;
        const QRect view(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
        for (QWidget* widget : area->widget()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window))
                continue;
            const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
            // How far the widget reaches past either side of the view: a view from x 10 to 509 and
            // a widget from 500 to 529 give 529 - 509 = 20 on the right and a negative value on
            // the left, so 20 px is reported.
            const int beyond = qMax(rect.right() - view.right(), view.left() - rect.left());
            if (beyond > 0)
                faults << QStringLiteral("%1 %2 lies %3 px beside the view of %4")
                              .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()))
                              .arg(beyond)
                              .arg(area->parentWidget()->objectName());
        }
    }
    return faults;
}

} // namespace

void TestMainWindow::layoutFitsALaptopScreen_data()
{
    // Six rows cover the sending and archive pages at the three sizes with no method ticked; the
    // settings page gets sixteen, four mail methods with two SMS methods at the minimum and
    // default sizes, plus one "at start" row; mail and sms hold radio-button object names, empty
    // where nothing is ticked.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("size"); // "minimum", "default" (723 x 726), or "at start" on the screen
    QTest::addColumn<QString>("mail"); // the settings page's method buttons
    QTest::addColumn<QString>("sms");
    for (const char* page : {"wysylanie_ts", "archiwum_ts"})
        for (const char* size : {"minimum", "default", "at start"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QString::fromLatin1(page), QString::fromLatin1(size))))
                << QString::fromLatin1(page) << QString::fromLatin1(size) << QString() << QString();
    // Every mail method shows its own groups, as the gateway does among the SMS methods.
    const QList<QPair<const char*, const char*>> mailMethods{{"RadioButton1", "Outlook"},
                                                             {"RadioButton2", "Simple MAPI"},
                                                             {"RadioButton3", "SMTP"},
                                                             {"RadioButton7", "maker's SMTP"}};
    const QList<QPair<const char*, const char*>> smsMethods{{"RadioButton4", "QR code"}, {"RadioButton5", "SMS API"}};
    for (const auto& [mail, mailName] : mailMethods)
        for (const auto& [sms, smsName] : smsMethods)
            for (const char* size : {"minimum", "default"})
                QTest::newRow(qPrintable(
                    QStringLiteral("settings, %1, %2, %3")
                        .arg(QString::fromLatin1(mailName), QString::fromLatin1(smsName), QString::fromLatin1(size))))
                    << "konfiguracja_ts" << QString::fromLatin1(size) << QString::fromLatin1(mail)
                    << QString::fromLatin1(sms);
    QTest::newRow("settings, SMTP, SMS API, at start") << "konfiguracja_ts"
                                                       << "at start"
                                                       << "RadioButton3"
                                                       << "RadioButton5";
}

// A 1366 x 768 screen with a title bar and a panel leaves about 680 pixels: the window's
// minimum stays below that, and at every size from there up the controls neither overlap
// nor are cut by what holds them.
void TestMainWindow::layoutFitsALaptopScreen()
{
    QFETCH(QString, page);
    QFETCH(QString, size);
    QFETCH(QString, mail);
    QFETCH(QString, sms);
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    findControl<QTabWidget>(main, "rPageControlEx1")->setCurrentWidget(findControl<QWidget>(main, qPrintable(page)));
    // The methods are ticked before anything is measured, since each shows its own groups and so
    // changes the layout.
    for (const QString& method : {mail, sms})
        if (!method.isEmpty())
            findControl<QRadioButton>(main, qPrintable(method))->setChecked(true);
    QCoreApplication::processEvents();

    // The minimum is read after page and methods are set; 640 stays below the roughly 680 pixels
    // the screen leaves.
    const QSize minimum = main.minimumSizeHint();
    QVERIFY2(minimum.height() <= 640, qPrintable(QStringLiteral("minimum height %1").arg(minimum.height())));
    QVERIFY2(minimum.width() <= 723, qPrintable(QStringLiteral("minimum width %1").arg(minimum.width())));
    if (size != QLatin1String("at start"))
        main.resize(size == QLatin1String("minimum") ? QSize(1, 1) : QSize(723, 726));
    // The test waits until no resize is pending, so the geometry read afterwards is the one
    // applied.
    QTRY_VERIFY(!main.testAttribute(Qt::WA_PendingResizeEvent));
    QCoreApplication::processEvents();
    if (size == QLatin1String("minimum"))
        QVERIFY2(main.height() <= 640, qPrintable(QStringLiteral("height %1").arg(main.height())));
    else if (size == QLatin1String("default"))
        QCOMPARE(main.size(), QSize(723, 726));
    else
        QVERIFY(main.screen()->availableGeometry().contains(main.frameGeometry()));
    // shownControls leaves out what scrolls, and hiddenBesideScrolling covers exactly that, so
    // both run at every size.
    const QStringList faults = layoutFaults(&main) + hiddenBesideScrolling(&main);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// At start, and when a saved placement comes back, the window with its frame lies within
// the screen's available area, no smaller than its minimum.
void TestMainWindow::windowFitsTheScreen_data()
{
    // "Beyond the bottom right" overruns both sides, 1000 + 723 = 1723 past 1280 and 600 + 680 =
    // 1280 past 720, so the window must move in at its saved size; nothing saved or a saved 726 or
    // 900 are taller than the 720 available, so the frame must fill the height.
    QTest::addColumn<QPoint>("position"); // saved; none saved when the size is invalid
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fillsTheHeight");
    QTest::newRow("nothing saved") << QPoint() << QSize() << true;
    QTest::newRow("saved larger than the screen") << QPoint(10, 10) << QSize(1400, 900) << true;
    QTest::newRow("saved beyond the bottom right") << QPoint(1000, 600) << QSize(723, 680) << false;
    QTest::newRow("saved above the top left") << QPoint(-300, -200) << QSize(723, 680) << false;
    QTest::newRow("saved off every screen") << QPoint(5000, 4000) << QSize(723, 726) << true;
}

void TestMainWindow::windowFitsTheScreen()
{
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(bool, fillsTheHeight);
    // Rows with an invalid size write no keys, so the window comes up with nothing saved.
    if (size.isValid()) {
        QSettings settings;
        settings.setValue(QStringLiteral("main/position"), position);
        settings.setValue(QStringLiteral("main/size"), size);
        settings.setValue(QStringLiteral("main/maximized"), false);
    }
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCoreApplication::processEvents();

    const QRect area = main.screen()->availableGeometry();
    // The expected heights hold only on the test screen, so its available area is checked first.
    QCOMPARE(area.size(), kScreen);
    // The frame includes the title bar, so "fills the height" compares the frame, while a kept
    // size compares the window's own size.
    const QRect frame = main.frameGeometry();
    QVERIFY2(
        area.contains(frame),
        qPrintable(
            QStringLiteral("frame %1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    QVERIFY(main.width() >= main.minimumSizeHint().width() && main.height() >= main.minimumSizeHint().height());
    if (fillsTheHeight)
        QCOMPARE(frame.height(), area.height());
    else
        QCOMPARE(main.size(), size);
}

// The file list's columns show their texts whole from the first show, in their order.
void TestMainWindow::columnsFitTheirContents()
{
    QTemporaryDir folder;
    // A real file passed as start-up argument gives ListView1 exactly one row to measure.
    const QString file = folder.filePath(QStringLiteral("umowa.pdf"));
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
    pdf.close();
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {file});
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* list = findControl<QTreeWidget>(main, "ListView1");
    QCOMPARE(list->topLevelItemCount(), 1);
    const QFontMetrics metrics = list->fontMetrics();
    QStringList captions;
    for (int column = 0; column < list->columnCount(); ++column) {
        captions << list->headerItem()->text(column);
        const QString text = list->topLevelItem(0)->text(column);
        // A column must fit both its cell text and its header caption, whichever needs more: a
        // 40-pixel name under a 60-pixel header needs 60.
        const int needed = qMax(metrics.horizontalAdvance(text), list->header()->sectionSizeHint(column));
        QVERIFY2(list->columnWidth(column) >= needed,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(text).arg(list->columnWidth(column)).arg(needed)));
    }
    QCOMPARE(captions, (QStringList{QStringLiteral("Nazwa"), QStringLiteral("Typ"), QStringLiteral("Rozmiar"),
                                    QStringLiteral("Miejsce źródłowe")}));
}

void TestMainWindow::startupWithFailingDatabase()
{
    // The blocked folder stays until the function returns, after every check.
    const BlockedProgramFolder blocked;
    ScriptedDialogs dialogs;
    AppState state;
    MemoryEventLog log;
    TDataModule1 dataModule(log);
    auto* logo = new Tlogo;
    // The splash has no parent; the QPointer turns null once the start-up deletes it, which the
    // last checks expect.
    QPointer<Tlogo> splash(logo);
    Taktualizacja_http update;

    Tmain main(dialogs, state, {});
    main.setWindows({logo, nullptr, nullptr, &dataModule, &update});
    // Each of these three changes is the opposite of what a later start-up step sets, so the
    // checks after show() can tell those steps ran.
    findControl<QCheckBox>(main, "show_password_chk")->setChecked(true);
    findControl<QTabWidget>(main, "rPageControlEx1")->setCurrentWidget(findControl<QWidget>(main, "archiwum_ts"));
    findControl<QTabWidget>(main, "rPageControlEx2")->setCurrentWidget(findControl<QWidget>(main, "TabSheet2"));

    // The update check comes first: nothing has been shown and no later step has run.
    bool updateChecked = false;
    // The test takes the click of the log window's ToolButton1 as the moment of the update check;
    // a QVERIFY failing in the lambda returns from the lambda only, but the failure still counts
    // for the test.
    connect(findControl<QToolButton>(update, "ToolButton1"), &QToolButton::clicked, this, [&] {
        updateChecked = true;
        QVERIFY(dialogs.shown.isEmpty());
        QVERIFY(splash);
        QVERIFY(findControl<QToolButton>(main, "save_config_btn")->isEnabled());
        QVERIFY(findControl<QCheckBox>(main, "show_password_chk")->isChecked());
    });

    // The user is told which folder to mend; it is no unexpected error for the crash report.
    dialogs.expectMessage(QStringLiteral("Program nie może zapisywać w swoim folderze danych ") +
                          QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // show() runs the whole start-up before returning, so everything after it sees the end state.
    main.show();
    QVERIFY(dialogs.allAnswered());
    QVERIFY(updateChecked);

    // The steps after the failing one still ran, and the splash is gone.
    QCOMPARE(findControl<QTabWidget>(main, "rPageControlEx1")->currentWidget(),
             findControl<QWidget>(main, "wysylanie_ts"));
    QCOMPARE(findControl<QTabWidget>(main, "rPageControlEx2")->currentWidget(),
             findControl<QWidget>(main, "TabSheet1"));
    QVERIFY(!findControl<QToolButton>(main, "save_config_btn")->isEnabled());
    QVERIFY(!findControl<QCheckBox>(main, "show_password_chk")->isChecked());
    QVERIFY(!splash);
    QVERIFY(!main.databaseAvailable());

    // Sending is refused with a message instead of failing later.
    dialogs.expectMessage(QStringLiteral("baza danych"));
    // The click is answered by the expected message about the database, and allAnswered shows it
    // came.
    QTest::mouseClick(findControl<QPushButton>(main, "send_btn"), Qt::LeftButton);
    QVERIFY(dialogs.allAnswered());
}

void TestMainWindow::startupWithoutProblemsAsksNothing()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {QStringLiteral("/no/such/file")});
    main.show();
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(main.isVisible());
    QVERIFY(!findControl<QToolButton>(main, "save_config_btn")->isEnabled());
}

void TestMainWindow::firstStartCreatesTheDatabase()
{
    // Removing the file makes the first pass a real first start; the second pass opens the file
    // the first one made and must not report a creation again.
    QFile::remove(Paths::databasePath());
    for (const bool first : {true, false}) {
        ScriptedDialogs dialogs;
        if (first)
            dialogs.expectMessage(QStringLiteral("Baza danych została utworzona. ") + Paths::databasePath());
        // No update file here, so the maker's SMS settings are missing at every start.
        dialogs.expectMessage(QStringLiteral("Wybrano metodę kodów QR"));
        MemoryEventLog log;
        TDataModule1 dataModule(log);
        AppState state;
        Tmain main(dialogs, state, {});
        main.setWindows({nullptr, nullptr, nullptr, &dataModule, nullptr});
        main.show();
        QVERIFY(dialogs.allAnswered());
        QVERIFY(main.databaseAvailable());
        QVERIFY(QFile::exists(Paths::databasePath()));
        QCOMPARE(dataModule.database(), Paths::databasePath());
        // Called at the end of each pass, before the next start opens the same file and before the
        // final removal, which must succeed.
        dataModule.disconnectAll();
    }
    QVERIFY(QFile::remove(Paths::databasePath()));
}

void TestMainWindow::failedUpgradeAtStartShowsTheLog()
{
    // A database whose CONFIG cannot take the upgrade's columns.
    QFile::remove(Paths::databasePath());
    // Creates a database file in which CONFIG is a view over a table with only an ID column; a
    // non-zero exit code fails the test with the tool's error output.
    const Isql::Result made = Isql::run(
        QString(), QStringLiteral("SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE DATABASE '%1' USER 'SYSDBA' PASSWORD "
                                  "'masterkey' PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1250;\n"
                                  "CREATE TABLE CONFIG_DATA (ID INTEGER);\n"
                                  "CREATE VIEW CONFIG AS SELECT ID FROM CONFIG_DATA;\nCOMMIT;\n")
                       .arg(Paths::databasePath()));
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));

    // As the program starts: the data module writes to the log before the log window exists.
    ScriptedDialogs dialogs;
    AppState state;
    // The order follows the program's start: the data module gets a PendingEventLog with no
    // target, and only then is the log window attached with setTarget, so lines written in between
    // must still reach Memo1.
    PendingEventLog log;
    auto* logo = new Tlogo;
    QPointer<Tlogo> splash(logo);
    Tmain main(dialogs, state, {});
    TDataModule1 dataModule(log);
    Taktualizacja_http update;
    log.setTarget(&update);
    main.setWindows({logo, nullptr, nullptr, &dataModule, &update});
    main.show();

    QVERIFY(dialogs.shown.isEmpty()); // silent: no error report
    // The failed upgrade opens the log window and raises no dialog.
    QVERIFY(update.isVisible());
    // MultilineOption lets ^ match at the start of any line, so the failure line may follow
    // others; it must begin with a date and time and go on past the message with a non-space
    // character.
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Aktualizacja struktury bazy nie "
                                          "powiodła się \\S"),
                           QRegularExpression::MultilineOption)
            .match(findControl<QPlainTextEdit>(update, "Memo1")->toPlainText())
            .hasMatch());
    QVERIFY(!splash);
    QVERIFY(!main.databaseAvailable());
    dataModule.disconnectAll();
    QVERIFY(QFile::remove(Paths::databasePath()));
}

// The maker's host takes the connection and never answers: the start-up gives up on the
// update information within its deadline, says so in the log window as for any failed
// download, and goes on with the stored file as it was.
void TestMainWindow::startupDoesNotWaitOnASilentMaker()
{
    SilentPort silent;
    QVERIFY(silent.port() > 0);
    const HttpClient::Options before = HttpClient::defaultOptions();
    // The guard runs however the function returns, also when a QVERIFY fails early, so later tests
    // get the refused connection back and find no stored update file.
    const auto restore = qScopeGuard([&] {
        HttpClient::setDefaultOptions(before);
        QFile::remove(Paths::updateInfoPath());
    });
    HttpClient::Options options = before;
    options.connectTo = {QStringLiteral(VELMORA_MAKER_HOST ":443:127.0.0.1:%1").arg(silent.port())};
    // The 2-second timeout from initTestCase is replaced by HttpClient's own default, so what the
    // test measures is the start-up's deadline and not that timeout.
    options.connectTimeoutSeconds = HttpClient::Options().connectTimeoutSeconds;
    HttpClient::setDefaultOptions(options);
    // The stored file, CRLF line ends included, must come back byte for byte: a failed download
    // may not touch it.
    const QByteArray stored("[update]\r\nversion=1.0\r\n[sms]\r\nsms_api_domain=zachowana\r\n");
    QVERIFY(writeFile(Paths::updateInfoPath(), stored));

    ScriptedDialogs dialogs;
    AppState state;
    Taktualizacja_http update;
    Tmain main(dialogs, state, {});
    main.setWindows({nullptr, nullptr, nullptr, nullptr, &update});
    QElapsedTimer timer;
    timer.start();
    main.show();
    const qint64 elapsed = timer.elapsed();

    // Two seconds over the deadline are allowed for the rest of the start-up: with a deadline of 5
    // seconds the start must take under 7000 ms.
    QVERIFY2(elapsed < (UpdateCheck::startupDeadlineSeconds + 2) * 1000, qPrintable(QString::number(elapsed)));
    QVERIFY(main.isVisible());
    QVERIFY(dialogs.shown.isEmpty());
    // The failed download is logged, but the log window stays hidden, unlike after a failed
    // upgrade.
    QVERIFY(!update.isVisible());
    const QString logged = findControl<QPlainTextEdit>(update, "Memo1")->toPlainText();
    QVERIFY2(logged.contains(QStringLiteral("Wystąpił błąd pobierania pliku")), qPrintable(logged));
    QCOMPARE(readFile(Paths::updateInfoPath()), stored);
}

void TestMainWindow::closeQuestion_data()
{
    // via names end_btn or end_archive_btn to click, or "close" to close the window itself; ready
    // sets g_file_is_ready, yes answers the question, closes is the expected outcome: only a ready
    // file asks, and only No keeps the window.
    QTest::addColumn<QString>("via");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("closes");

    QTest::newRow("nothing ready, end button") << "end_btn" << false << false << true;
    QTest::newRow("nothing ready, window close") << "close" << false << false << true;
    QTest::newRow("ready, Yes") << "end_btn" << true << true << true;
    QTest::newRow("ready, No") << "end_btn" << true << false << false;
    QTest::newRow("ready, No, archive page button") << "end_archive_btn" << true << false << false;
    QTest::newRow("ready, Yes, window close") << "close" << true << true << true;
}

void TestMainWindow::closeQuestion()
{
    QFETCH(QString, via);
    QFETCH(bool, ready);
    QFETCH(bool, yes);
    QFETCH(bool, closes);

    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    main.show();
    // A file in the package lets the test see the close clear it: the content is empty exactly
    // when the window closed.
    state.package.g_file_content = QStringList{QStringLiteral("a.txt")};
    state.package.g_file_is_ready = ready;
    if (ready)
        dialogs.expectQuestion(QStringLiteral("Plik jest gotowy do wysłania. Czy na pewno zamknąć program?"), yes);

    if (via == QLatin1String("close"))
        main.close();
    else
        QTest::mouseClick(main.findChild<QPushButton*>(via), Qt::LeftButton);

    QVERIFY(dialogs.allAnswered());
    QCOMPARE(main.isVisible(), !closes);
    QCOMPARE(state.package.g_file_content.isEmpty(), closes);
    // The placement is saved before the question, so also when the close is cancelled.
    QVERIFY(QSettings().contains(QStringLiteral("main/size")));
}

void TestMainWindow::placementSurvivesRestart_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("maximized");
    // Each within the screen with its frame.
    QTest::newRow("normal") << QPoint(40, 10) << QSize(760, 690) << false;
    QTest::newRow("maximised") << QPoint(25, 5) << QSize(780, 700) << true;
    QTest::newRow("lower than the old minimum") << QPoint(40, 10) << QSize(760, 660) << false;
}

void TestMainWindow::placementSurvivesRestart()
{
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(bool, maximized);

    ScriptedDialogs dialogs;
    AppState state;
    QRect before;
    {
        Tmain first(dialogs, state, {});
        first.show();
        first.move(position);
        first.resize(size);
        QCoreApplication::processEvents();
        // Position and size are checked before maximising, so each row starts from the placement
        // it names.
        QCOMPARE(first.pos(), position);
        QCOMPARE(first.size(), size);
        if (maximized)
            first.setWindowState(Qt::WindowMaximized);
        QCoreApplication::processEvents();
        // normalGeometry is the placement a maximised window returns to, so it is what the second
        // window must restore.
        before = first.normalGeometry();
        QVERIFY(first.close());
    }

    Tmain second(dialogs, state, {});
    second.show();
    QCoreApplication::processEvents();
    QCOMPARE(second.isMaximized(), maximized);
    QCOMPARE(second.normalGeometry(), before);
    // A maximised window's position and size are the screen's, so they are compared only for
    // normal rows.
    if (!maximized) {
        QCOMPARE(second.pos(), position);
        QCOMPARE(second.size(), size);
    }
}

void TestMainWindow::endMenuNeitherAsksNorSaves()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    main.show();
    // A ready file, which makes end_btn ask in closeQuestion, must not make the menu item ask.
    state.package.g_file_is_ready = true;
    QSignalSpy terminate(&main, &Tmain::terminateRequested);

    findControl<QAction>(main, "Zakocz1")->trigger();

    QCOMPARE(terminate.count(), 1);
    QVERIFY(dialogs.shown.isEmpty());
    // init cleared the settings, so any placement key here would come from this trigger.
    QVERIFY(!QSettings().contains(QStringLiteral("main/size")));
    QVERIFY(!QSettings().contains(QStringLiteral("main/position")));
}

void TestMainWindow::endDuringStartupWaitsForItsEnd()
{
    ScriptedDialogs dialogs;
    AppState state;
    Taktualizacja_http update;
    Tmain main(dialogs, state, {});
    main.setWindows({nullptr, nullptr, nullptr, nullptr, &update});
    QSignalSpy terminate(&main, &Tmain::terminateRequested);

    // An accepted update asks for the end in the first step of the start-up sequence.
    int duringStartup = -1;
    // Within the handler terminateRequested has not fired yet; it comes once, after show() has run
    // the remaining start-up steps.
    connect(findControl<QToolButton>(update, "ToolButton1"), &QToolButton::clicked, this, [&] {
        main.requestTermination();
        duringStartup = int(terminate.count());
    });
    main.show();

    QCOMPARE(duringStartup, 0);
    QCOMPARE(terminate.count(), 1);
    QVERIFY(!findControl<QLineEdit>(main, "file_location_edt")->text().isEmpty()); // the later steps still ran
}

void TestMainWindow::configurationMenuShowsSettingsPage()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    main.show();
    // The sending page is current after show(), so the switch below comes from the action.
    QCOMPARE(findControl<QTabWidget>(main, "rPageControlEx1")->currentWidget(),
             findControl<QWidget>(main, "wysylanie_ts"));
    findControl<QAction>(main, "Konfiguracja1")->trigger();
    QCOMPARE(findControl<QTabWidget>(main, "rPageControlEx1")->currentWidget(),
             findControl<QWidget>(main, "konfiguracja_ts"));
}

void TestMainWindow::aboutIsShownModally()
{
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    auto* about = new TfrmAbout(&main);
    main.setWindows({nullptr, about, nullptr, nullptr, nullptr});
    main.show();

    QDialog* shown = nullptr;
    // Records which dialog the window ran modally and returns 0 as its result.
    dialogs.expectModal([&](QDialog* window) {
        shown = window;
        return 0;
    });
    findControl<QAction>(main, "Oprogramie1")->trigger();
    QVERIFY(dialogs.allAnswered());
    QCOMPARE(shown, about);
    QCOMPARE(about->windowTitle(), QStringLiteral("O programie"));
    const QString link = findControl<QLabel>(*about, "rHTMLLabel1")->text();
    // The About label must begin with the credit text and open a link.
    QVERIFY(link.startsWith(QStringLiteral("W programie wykorzystano ikony ze strony <a href=")));
}

void TestMainWindow::logWindowCollectsLines()
{
    Taktualizacja_http window;
    EventLog& log = window;
    // addLine writes the text as it is, addEvent puts a date and time before it; the regex below
    // checks the second line for that form.
    log.addLine(QStringLiteral("pierwsza"));
    log.addEvent(QStringLiteral("druga"));
    // Writing lines does not show the window; only showLog does, and not modally.
    QVERIFY(!window.isVisible());
    log.showLog();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());
    const QStringList lines = findControl<QPlainTextEdit>(window, "Memo1")->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("pierwsza"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d druga$"))
                .match(lines[1])
                .hasMatch());
    QVERIFY(findControl<QPlainTextEdit>(window, "Memo1")->isReadOnly());
}

void TestMainWindow::crashReporter_data()
{
    // kind picks what the queued call throws: 0 a PlatformError, 1 a std::invalid_argument,
    // anything else a SilentAbort; only the first two must be reported with their text.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reported");
    QTest::newRow("platform error") << 0 << QStringLiteral("Nie można otworzyć pliku bazy") << true;
    QTest::newRow("standard exception") << 1 << QStringLiteral("zły argument") << true;
    QTest::newRow("silent abort") << 2 << QString() << false;
}

void TestMainWindow::crashReporter()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, reported);

    ScriptedDialogs dialogs;
    CrashReporter reporter(dialogs);
    auto* app = qobject_cast<VelmoraApplication*>(qApp);
    QVERIFY(app);
    // The application object is handed the reporter for the exceptions thrown while it delivers
    // events.
    app->setCrashReporter(&reporter);
    // The old log is removed, so whether the file exists afterwards depends on this row alone.
    QFile::remove(CrashReporter::logFilePath());

    if (reported)
        dialogs.expectUnexpectedError(text);
    QObject receiver;
    bool ranOn = false;
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            if (kind == 0)
                throw PlatformError(text);
            if (kind == 1)
                throw std::invalid_argument(text.toStdString());
            throw SilentAbort();
        },
        Qt::QueuedConnection);
    // Queued after the throwing call, this one runs only if the event loop goes on after the
    // exception.
    QMetaObject::invokeMethod(
        &receiver, [&] { ranOn = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    // The reporter lives on the stack, so the application lets go of it before any check below can
    // return early.
    app->setCrashReporter(nullptr);

    QVERIFY(dialogs.allAnswered());
    QVERIFY2(ranOn, "the event loop stopped after the error");
    QFile log(CrashReporter::logFilePath());
    if (reported) {
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString content = QString::fromUtf8(log.readAll());
        QVERIFY2(content.contains(text), qPrintable(content));
        // Without MultilineOption the log must start with the date and time.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "))
                    .match(content)
                    .hasMatch());
    } else {
        QVERIFY(!log.exists());
    }
}

// The windows run under the program's own application object, as they do in use, on the
// smallest screen the window is made for, where its default size does not fit.
int main(int argc, char** argv)
{
    // The screen is set up before the application object exists and the identity after it;
    // QTEST_SET_MAIN_SOURCE_PATH records this source's folder for QFINDTESTDATA, as QtTest's own
    // test mains do.
    TestEnvironment environment;
    environment.useScreen(kScreen);
    VelmoraApplication app(argc, argv);
    environment.applyIdentity();
    TestMainWindow tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_gui_mainwindow.moc"
