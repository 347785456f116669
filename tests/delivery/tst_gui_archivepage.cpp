/*
 * Tests the archive page on its own, outside the main window, against a database that initTestCase
 * fills with two sent packages: an older one with stored bytes, an e-mail and an SMS, and a newer
 * one without bytes. Most tests build a page, point it at that shared data module, enter it as the
 * main window does, and act through mouse, keys, the accessibility interfaces, or signals watched
 * with QSignalSpy. Some tests make their own data module, either on the same file or in a new
 * folder under TEMP, to control when the archive texts are first read or how many rows exist.
 * Those tests disconnect it before returning. ScriptedDialogs checks every message the page
 * raises, and RecordingOpener stands in for opening files.
 */
#include "delivery/ArchiveList.h"
#include "delivery/ResendResult.h"
#include "delivery/widgets/ArchivePage.h"
#include "model/FileList.h"
#include "platform/EventLog.h"
#include "platform/FileOpener.h"
#include "platform/Paths.h"
#include "platform/widgets/ImageButton.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"
#include "store/TDataModule1.h"
#include "support/ArchiveRows.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <memory>
#include <optional>

namespace {

const QString firstPassword = QStringLiteral("abcdefgh");
const QString secondPassword = QStringLiteral("Tq8mPz2wKx");
const QByteArray packageBytes = QByteArrayLiteral("PK\x03\x04 package bytes of the first shipment");

// Records each path instead of opening it, so tests can check what would have been opened.
class RecordingOpener : public FileOpener
{
public:
    void open(const QString& path) override { opened.append(path); }
    QStringList opened;
};

// Builds a file list in which image 0 is a blank folder picture and each file gets its own
// picture. Each row's caption is the path after its last slash, and its source column is the full
// path.
FileList listOf(const QStringList& paths)
{
    FileList list;
    QImage folder(16, 16, QImage::Format_ARGB32);
    folder.fill(Qt::transparent);
    list.images.add(folder);
    for (const QString& path : paths) {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        picture.setPixel(8, 8, qRgb(200, 0, 0));
        const int index = list.images.add(picture);
        list.rows << FileListRow::fileRow(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), QStringLiteral("Dokument"),
                                          10, path, index);
    }
    return list;
}

// What a screen reader does with every event: asks the object the event names for its
// state and name.
void readAloud(QAccessibleEvent* event)
{
    // The event may name no object, or one already gone, so the interface is used only when
    // present and valid.
    if (QAccessibleInterface* named = event->accessibleInterface()) {
        if (named->isValid()) {
            // The results are thrown away; asking is enough to make every event reach the object
            // it names, stale cells included.
            named->state();
            named->text(QAccessible::Name);
        }
    }
}

// The first-column texts of the top-level items, which are the file captions shown under the grid.
QStringList captions(const QTreeWidget* view)
{
    QStringList texts;
    for (int index = 0; index < view->topLevelItemCount(); ++index)
        texts << view->topLevelItem(index)->text(0);
    return texts;
}

// A database of its own, in a folder of that name under TEMP; false when the folder cannot be made.
bool createOwnDatabase(TDataModule1& db, const QString& folderName)
{
    // Each caller passes its own folder name, so the databases of different tests do not share a
    // file.
    const QString folder = Paths::tempFolder() + QLatin1Char('/') + folderName;
    if (!QDir().mkpath(folder))
        return false;
    db.createdatabase(folder + QStringLiteral("/VELMORA.FDB"));
    return true;
}

// A package sent by e-mail to a@example.com, made `minute` minutes after 2024-01-01 09:00;
// columns are its FILES columns beside INSERT_DATE.
void addSentPackage(TDataModule1& db, int minute, QVariantMap columns)
{
    // Each minute gives a distinct INSERT_DATE, so a higher minute is a newer package and is
    // listed earlier.
    columns.insert(QStringLiteral("INSERT_DATE"), QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(60 * minute));
    // The id of the new FILES row links the EMAILS row to it.
    const qint32 id = qint32(db.insertRow(QStringLiteral("FILES"), columns));
    db.insertRow(QStringLiteral("EMAILS"),
                 {{QStringLiteral("FILE_ID"), id}, {QStringLiteral("MAIL_ADDRESS"), QStringLiteral("a@example.com")}});
}

} // namespace

class TestArchivePage : public QObject
{
    Q_OBJECT

private:
    MemoryEventLog m_log;
    std::unique_ptr<TDataModule1> m_db;
    // Id of the older package, checked against what a resend hands on.
    qint32 m_first = 0;

    template <class T> static T* child(QWidget& page, const char* name)
    {
        T* found = page.findChild<T*>(QString::fromLatin1(name));
        // qFatal ends the whole run, so a renamed or missing control stops everything at once
        // instead of failing one check.
        if (!found)
            qFatal("No control %s", name);
        return found;
    }

    // The page on db, shown; entered first as the main window enters it (which reads the
    // list) when enter is set.
    static bool showOn(ArchivePage& page, TDataModule1& db, bool enter, FileOpener* opener = nullptr)
    {
        // The data module is set before reopen, because reopen reads the list from it.
        page.setDataModule(&db);
        if (opener)
            page.setFileOpener(opener);
        // Without entering, the list stays unread until the first search, which lets a test see
        // the first-search state.
        if (enter)
            page.reopen();
        page.resize(723, 640);
        page.show();
        // False when the window never became exposed; callers wrap this in QVERIFY.
        return QTest::qWaitForWindowExposed(&page);
    }

    // The page on the test database, entered as the main window enters it, and shown.
    bool showOnDatabase(ArchivePage& page, FileOpener* opener = nullptr) { return showOn(page, *m_db, true, opener); }

    // What a search is typed into, started by and shown in.
    struct SearchControls
    {
        QTableView* grid;
        QLineEdit* edit;
        ImageButton* search;
    };

    static SearchControls searchControls(ArchivePage& page)
    {
        return {child<QTableView>(page, "rDBGrid1"), child<QLineEdit>(page, "LabeledEdit1"),
                child<ImageButton>(page, "PNGSpeedButton2")};
    }

    // Toggles the box through its accessibility action, the path a screen reader takes, instead of
    // by mouse.
    static void toggleThroughTheBus(QCheckBox* box)
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TDataModule1>(m_log);
        // Creates the database at the program's own path, which searchSaysItIsUnderWay later opens
        // with a second data module.
        m_db->createdatabase(Paths::databasePath());

        const FileList first = listOf({QStringLiteral("/home/ala/umowa.pdf"), QStringLiteral("/home/ala/aneks.pdf")});
        // The older package stores the archive bytes, its file list with pictures, and its source
        // paths separated by CR LF.
        ArchiveRows::Package older{QStringLiteral("umowy.zip"),
                                   QStringLiteral("/home/ala/umowy.zip"),
                                   QStringLiteral("/home/ala/umowa.pdf\r\n/home/ala/aneks.pdf\r\n"),
                                   firstPassword,
                                   packageBytes,
                                   QDateTime(QDate(2024, 1, 1), QTime(9, 0)),
                                   LVSaveToStream(first),
                                   ImagelistSaveImages(first.images, 1920)};
        // Its e-mail and SMS rows are what resendEmitsThePackage expects to be handed on.
        m_first = ArchiveRows::insertPackage(*m_db, older);
        ArchiveRows::insertEmail(*m_db, m_first, QStringLiteral("jan@example.com"), QStringLiteral("Umowy"));
        ArchiveRows::insertSms(*m_db, m_first, QStringLiteral("+48600100200"));

        const FileList second = listOf({QStringLiteral("/home/ala/zdjecie.jpg")});
        // The newer package has no stored bytes, which is what makes a double-click on it give the
        // not-archived message.
        ArchiveRows::Package newer{QStringLiteral("zdjecia.zip"),
                                   QStringLiteral("/home/ala/zdjecia.zip"),
                                   QStringLiteral("/home/ala/zdjecie.jpg\r\n"),
                                   secondPassword,
                                   std::nullopt,
                                   QDateTime(QDate(2024, 2, 1), QTime(9, 0)),
                                   LVSaveToStream(second),
                                   ImagelistSaveImages(second.images, 1920)};
        ArchiveRows::insertEmail(*m_db, ArchiveRows::insertPackage(*m_db, newer), QStringLiteral("ewa@example.com"));
    }

    // Closes the shared module's connections once all tests have run.
    void cleanupTestCase() { m_db->disconnectAll(); }

    // The page as the main window shows it: the grid with its captions, the files of the
    // current row below it, the search group and the end button, all named and labelled.
    void controls()
    {
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page));

        auto* grid = child<QTableView>(page, "rDBGrid1");
        QCOMPARE(child<QGroupBox>(page, "rGroupBox11")->title(), QStringLiteral("Lista wysłanych wiadomości"));
        QCOMPARE(child<QGroupBox>(page, "rGroupBox9")->title(), QStringLiteral("Zawartość"));
        QCOMPARE(child<QGroupBox>(page, "rGroupBox12")->title(), QStringLiteral("Wyszukiwanie"));
        // Column 2 holds the password, the column passwordsShownAndCopied reads.
        QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Hasło"));
        QCOMPARE(grid->model()->rowCount(), 2);

        // Newest first, and its files below.
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("zdjecia.zip"));
        auto* files = child<QTreeWidget>(page, "ListView2");
        QCOMPARE(page.ListView2(), files);
        QCOMPARE(captions(files), QStringList{QStringLiteral("zdjecie.jpg")});
        QCOMPARE(files->headerItem()->text(3), QStringLiteral("Miejsce źródłowe"));
        // Making row 1 current replaces the files below with those of the older package.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(captions(files), (QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("aneks.pdf")}));

        auto* edit = child<QLineEdit>(page, "LabeledEdit1");
        QCOMPARE(edit->accessibleName(), QStringLiteral("Tekst do wyszukania"));
        QCOMPARE(edit->toolTip(),
                 QStringLiteral("Nazwa archiwum, adres email, numer telefonu, nazwa pliku w archiwum"));
        bool buddied = false;
        for (const QLabel* label : page.findChildren<QLabel*>())
            buddied = buddied || (label->buddy() == edit && label->text() == QStringLiteral("Tekst do wyszukania"));
        QVERIFY(buddied);

        const QList<std::tuple<const char*, QString, QSize>> buttons{
            {"PNGSpeedButton2", QStringLiteral("Szukaj"), QSize(68, 73)},
            {"wyslij_plik_ponownie_btn", QStringLiteral("Wyślij plik ponownie"), QSize(117, 73)},
            {"end_archive_btn", QStringLiteral("Zakończ"), QSize(219, 73)}};
        for (const auto& [name, caption, size] : buttons) {
            auto* button = child<ImageButton>(page, name);
            QCOMPARE(button->text(), caption);
            // Heights must match exactly; widths are only a minimum, because a caption may need
            // more room.
            QCOMPARE(button->height(), size.height());
            QVERIFY(button->width() >= size.width());
            QCOMPARE(button->pictureLayout(), ImageButton::Layout::GlyphTop);
            QVERIFY(!button->picture().isNull());
        }
        QCOMPARE(child<QCheckBox>(page, "CheckBox3")->text(), QStringLiteral("pokazuj hasło"));
        QVERIFY(!child<QCheckBox>(page, "CheckBox3")->isChecked());
        // The pop-up must hold exactly the resend and copy items.
        QCOMPARE(child<QMenu>(page, "PopupMenu3")->actions().size(), 2);
        QCOMPARE(child<QAction>(page, "Wylijplikponownie1")->text(), QStringLiteral("Wyślij plik ponownie"));
        QCOMPARE(child<QAction>(page, "Skopiujhasodoschowka1")->text(), QStringLiteral("Skopiuj hasło do schowka"));

        QSignalSpy end(&page, &ArchivePage::endRequested);
        QTest::mouseClick(child<ImageButton>(page, "end_archive_btn"), Qt::LeftButton);
        QCOMPARE(end.size(), 1);
    }

    // Searching by the button filters; entering the page again keeps the filter; a search
    // that finds nothing leaves the files empty too.
    void searchByButton()
    {
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page));
        const auto [grid, edit, search] = searchControls(page);
        auto* files = child<QTreeWidget>(page, "ListView2");

        QSignalSpy shown(&page, &ArchivePage::listShown);
        QTest::keyClicks(edit, QStringLiteral("umowa"));
        QTest::mouseClick(search, Qt::LeftButton);
        // The search signals listShown when its rows are in, so the count of signals says how many
        // searches have finished.
        QTRY_COMPARE(shown.size(), 1);
        // The term matches only the older package, whose row shows its mail address in column 0.
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("jan@example.com"));
        QCOMPARE(captions(files).size(), 2);

        // Entering the page again searches again with the same text instead of dropping the
        // filter.
        page.reopen();
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(grid->model()->rowCount(), 1);

        edit->setText(QStringLiteral("nic takiego"));
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(grid->model()->rowCount(), 0);
        // With no current row, the files view is emptied too and does not keep the last package's
        // files.
        QCOMPARE(files->topLevelItemCount(), 0);

        edit->clear();
        QTest::mouseClick(search, Qt::LeftButton);
        // Checked without waiting, so a search with an empty text has signalled by the time the
        // click returns.
        QCOMPARE(shown.size(), 4);
        QCOMPARE(grid->model()->rowCount(), 2);
    }

    // A search runs beside the window: the page says it is searching, and why it takes a
    // moment the first time (the archive's texts are read then); the rows come once found.
    void searchSaysItIsUnderWay()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        // A second data module on the same file has not yet read the archive texts, so the first
        // search must read them.
        db.setDatabase(Paths::databasePath());
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        // The page is not entered, so no list has been read before the search.
        QVERIFY(showOn(page, db, false));
        const auto [grid, edit, search] = searchControls(page);
        auto* state = child<QLabel>(page, "searchState");
        QSignalSpy shown(&page, &ArchivePage::listShown);

        edit->setText(QStringLiteral("umowa"));
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(state->isVisible());
        // The first search's status says the texts are being read.
        QVERIFY2(state->text().contains(QStringLiteral("wczytywane")), qPrintable(state->text()));
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(!state->isVisible());
        QCOMPARE(grid->model()->rowCount(), 1);

        edit->setText(QStringLiteral("zdjecia"));
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(state->isVisible());
        QCOMPARE(state->text(), QStringLiteral("Wyszukiwanie…"));
        // The old rows are cleared as soon as a search starts, before its results arrive.
        QCOMPARE(grid->model()->rowCount(), 0);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(grid->model()->rowCount(), 1);

        // Leaving the page gives the search up; entering it again searches anew.
        QTest::mouseClick(search, Qt::LeftButton);
        // Hiding the page while a search runs gives that search up, so no further listShown
        // follows.
        page.hide();
        QVERIFY(!state->isVisible());
        // The 100 ms wait gives a search that was not given up time to signal, so the next check
        // has teeth.
        QTest::qWait(100);
        QCOMPARE(shown.size(), 2);
        page.show();
        // Entering again starts a new search with the same text, which finds the one matching row.
        page.reopen();
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(grid->model()->rowCount(), 1);
        page.hide();
        // This data module is local, so its connections are closed before it goes away.
        db.disconnectAll();
    }

    // A search text too long to search for and a database that cannot be read are told
    // through Dialogs; neither reaches the report of unexpected errors.
    void searchFailuresAreMessages()
    {
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page));
        const auto [grid, edit, search] = searchControls(page);

        edit->setText(QString(9000, QLatin1Char('x')));
        // The message states the length, so 9000 characters give exactly this text; the grid keeps
        // its two rows.
        dialogs.expectMessage(QStringLiteral("Tekst do wyszukania jest za długi: ma 9000 znaków"));
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(dialogs.allAnswered());
        QCOMPARE(grid->model()->rowCount(), 2);

        MemoryEventLog log;
        TDataModule1 missing(log);
        // The folder is not created, so the database cannot be opened and reading fails.
        missing.setDatabase(Paths::tempFolder() + QStringLiteral("/brak/VELMORA.FDB"));
        page.setDataModule(&missing);
        edit->setText(QStringLiteral("umowa"));
        dialogs.expectMessage(QStringLiteral("Nie udało się odczytać listy wysłanych wiadomości"));
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(dialogs.allAnswered());
        // A failed read leaves both the grid and the files empty, not showing the last results.
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(child<QTreeWidget>(page, "ListView2")->topLevelItemCount(), 0);
        // Every prompt shown must be a plain message and nothing else.
        for (const ScriptedDialogs::Prompt& prompt : std::as_const(dialogs.shown))
            QVERIFY(prompt.kind == ScriptedDialogs::Kind::Message);
        // The page is pointed back at the shared module because missing is declared after the page
        // and is destroyed first.
        page.setDataModule(m_db.get());
    }

    // A long archive comes a page at a time as the grid scrolls down, and the files below
    // follow the row chosen far down.
    void scrollingReadsFurtherRows()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        QVERIFY(createOwnDatabase(db, QStringLiteral("dluga")));
        // One and a half pages of rows, so at least one read beyond the first page is needed to
        // reach them all.
        constexpr int packages = 3 * ArchiveList::pageSize / 2;
        for (int i = 0; i < packages; ++i) {
            const FileList files = listOf({QStringLiteral("/home/ala/plik%1.pdf").arg(i)});
            addSentPackage(db, i,
                           {{QStringLiteral("NAME"), QStringLiteral("paczka%1.zip").arg(i)},
                            {QStringLiteral("LISTVIEW_STREAM"), LVSaveToStream(files)},
                            {QStringLiteral("LISTVIEW_IMAGES"), ImagelistSaveImages(files.images, 1920)}});
        }
        // Committed so the page's reads see the rows.
        db.commitWriteTransaction();

        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOn(page, db, true));
        auto* grid = child<QTableView>(page, "rDBGrid1");
        // The first show reads exactly one page.
        QCOMPARE(grid->model()->rowCount(), ArchiveList::pageSize);

        // Each scroll to the bottom may fetch one more page; processEvents lets the fetch run. Ten
        // steps bound the loop if fetching stops.
        for (int step = 0; step < 10 && grid->model()->rowCount() < packages; ++step) {
            grid->scrollToBottom();
            QCoreApplication::processEvents();
        }
        QCOMPARE(grid->model()->rowCount(), packages);
        QVERIFY(dialogs.allAnswered());

        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        // Ctrl+End reaches the last row, which is the oldest package, minute 0.
        QCOMPARE(grid->currentIndex().row(), packages - 1);
        // The files below follow the current row, so they show the file of package 0.
        QCOMPARE(captions(child<QTreeWidget>(page, "ListView2")), QStringList{QStringLiteral("plik0.pdf")});
        page.hide();
        db.disconnectAll();
    }

    void keysLeaveTheGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("changesPage");
        // Plain Tab and Shift+Tab move focus out of the grid; with Ctrl, the same keys change the
        // tab widget's page.
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    }

    // The grid is one stop of the window's Tab chain, from which every control of the page
    // is reached by Tab alone; Ctrl+Tab changes the main window's page from it.
    void keysLeaveTheGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, changesPage);
        ScriptedDialogs dialogs;
        QTabWidget pages;
        // The other page is a single edit, enough for Ctrl+Tab to have somewhere to go.
        auto* sending = new QLineEdit;
        pages.addTab(sending, QStringLiteral("Wysyłanie"));
        auto* page = new ArchivePage(dialogs);
        page->setDataModule(m_db.get());
        pages.addTab(page, QStringLiteral("Archiwum"));
        pages.setCurrentWidget(page);
        page->reopen();
        pages.resize(723, 640);
        pages.show();
        // Key focus moves only in the active window, so the test waits until the tab widget is
        // active.
        QApplication::setActiveWindow(&pages);
        QVERIFY(QTest::qWaitForWindowActive(&pages));
        auto* grid = child<QTableView>(*page, "rDBGrid1");
        QTRY_COMPARE(grid->model()->rowCount(), 2);
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        // A current cell is set so the test can check that Tab moved focus and did not move the
        // cell.
        grid->setCurrentIndex(grid->model()->index(0, 0));

        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pages.currentWidget(), changesPage ? static_cast<QWidget*>(sending) : page);
        if (changesPage)
            return;
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next != grid);
        // The current cell is unchanged, so the grid handed Tab to the focus chain.
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));

        // Round the chain by Tab: every control of the page is a stop.
        QSet<QString> reached;
        grid->setFocus(Qt::TabFocusReason);
        // Thirty presses are more stops than the page has, so the chain is gone round at least
        // once.
        for (int stop = 0; stop < 30; ++stop) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        for (const char* control : {"rDBGrid1", "ListView2", "LabeledEdit1", "PNGSpeedButton2",
                                    "wyslij_plik_ponownie_btn", "CheckBox3", "end_archive_btn"})
            QVERIFY2(reached.contains(QString::fromLatin1(control)), control);
    }

    // With a screen reader on, the grid's cells follow its rows through a search that
    // fills more than a page, the rows fetched further down and the next search: a cell
    // asked for again reads the row there now, and one that stood for a row gone is no
    // more, or says it is invalid.
    void cellsOnTheBusFollowTheRows()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        QVERIFY(createOwnDatabase(db, QStringLiteral("czytnik")));
        // 111 packages: the 56 even minutes are named umowa and the 55 odd minutes faktura, so the
        // newest (110) is umowa110.zip and the oldest is umowa0.zip.
        constexpr int packages = 111;
        for (int i = 0; i < packages; ++i)
            addSentPackage(
                db, i, {{QStringLiteral("NAME"), QStringLiteral("%1%2.zip").arg(i % 2 ? "faktura" : "umowa").arg(i)}});
        db.commitWriteTransaction();

        // The handler makes every accessibility event read the object it names, so stale cell
        // interfaces get touched while rows change.
        QAccessible::installUpdateHandler(readAloud);
        QAccessible::setActive(true);
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOn(page, db, false));
        QApplication::setActiveWindow(&page);
        const auto [grid, edit, search] = searchControls(page);
        QSignalSpy shown(&page, &ArchivePage::listShown);
        // Every one of the 111 names matches this text, as the later row count of 111 shows, so
        // the results fill more than one page.
        edit->setText(QStringLiteral("a%.zip"));
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(grid->model()->rowCount(), ArchiveList::pageSize);

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QAccessibleTableInterface* cells = table->tableInterface();
        const QModelIndex first = grid->model()->index(0, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(first).center());
        // Column 1 is the name column, and row 0 is the newest package.
        QAccessibleInterface* firstCell = cells->cellAt(0, 1);
        QCOMPARE(firstCell->text(QAccessible::Name), QStringLiteral("umowa110.zip"));
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        // Pressed twice: the first press may fetch further rows, the second reaches the true last
        // row.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid->model()->rowCount(), packages);
        // The cell asked for before the fetch is the same object now, still standing for row 0.
        QCOMPARE(cells->cellAt(0, 1), firstCell);
        QAccessibleInterface* lastCell = cells->cellAt(packages - 1, 1);
        QCOMPARE(lastCell->text(QAccessible::Name), QStringLiteral("umowa0.zip"));
        QCOMPARE(grid->currentIndex().row(), packages - 1);
        // The focused state follows the current cell to the last row.
        QVERIFY(cells->cellAt(packages - 1, grid->currentIndex().column())->state().focused);

        edit->setText(QStringLiteral("faktura"));
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_COMPARE(shown.size(), 2);
        // The new search keeps only the 55 odd-minute packages.
        QCOMPARE(grid->model()->rowCount(), 55);
        for (QAccessibleInterface* held : {firstCell, lastCell}) {
            // Cells held from before the search now say they are invalid and give no name.
            QVERIFY(held->state().invalid);
            QVERIFY(held->text(QAccessible::Name).isEmpty());
        }
        // Row 0 now reads the newest faktura package, 109.
        QCOMPARE(cells->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("faktura109.zip"));
        // Row 110 no longer exists, so no interface is given for it.
        QVERIFY(!cells->cellAt(packages - 1, 1));
        // Accessibility is switched off and the handler removed, so later tests run without them.
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        page.hide();
        db.disconnectAll();
    }

    // The option works through the accessibility bus as by mouse; copy puts the password
    // on the clipboard without its padding.
    void passwordsShownAndCopied()
    {
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page));
        auto* grid = child<QTableView>(page, "rDBGrid1");
        auto* option = child<QCheckBox>(page, "CheckBox3");
        grid->setCurrentIndex(grid->model()->index(1, 0));
        const QModelIndex cell = grid->model()->index(1, 2);
        // Row 1 is the older package. Its password shows as eight stars while the option is off.
        QCOMPARE(cell.data().toString(), QStringLiteral("********"));

        toggleThroughTheBus(option);
        QVERIFY(option->isChecked());
        // Shown, the text keeps the stored padding of eight spaces after the password.
        QCOMPARE(cell.data().toString(), firstPassword + QString(8, QLatin1Char(' ')));
        toggleThroughTheBus(option);
        QCOMPARE(cell.data().toString(), QStringLiteral("********"));

        child<QAction>(page, "Skopiujhasodoschowka1")->trigger();
        // The copied text is the password without that padding.
        QCOMPARE(QGuiApplication::clipboard()->text(), firstPassword);
    }

    // A screen reader opens the grid's pop-up menu by the grid's ShowMenu, finds its items
    // by name and presses one: the password of the current row reaches the clipboard.
    void passwordCopiedThroughTheGridsMenuOnTheBus()
    {
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page));
        auto* grid = child<QTableView>(page, "rDBGrid1");
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QGuiApplication::clipboard()->clear();

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(table && table->actionInterface());
        // Show-menu must be the grid's first action, the one a screen reader offers first.
        QCOMPARE(table->actionInterface()->actionNames().value(0), QAccessibleActionInterface::showMenuAction());
        table->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        // The menu opened by the action is the page's own pop-up, found as the active pop-up.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu, child<QMenu>(page, "PopupMenu3"));

        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu);
        QAccessibleInterface* copy = nullptr;
        QStringList names;
        for (int index = 0; index < shown->childCount(); ++index) {
            names << shown->child(index)->text(QAccessible::Name);
            if (names.last() == QStringLiteral("Skopiuj hasło do schowka"))
                copy = shown->child(index);
        }
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Wyślij plik ponownie"), QStringLiteral("Skopiuj hasło do schowka")}));
        QVERIFY(copy && copy->actionInterface());
        copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Waited for, because the press may reach the clipboard only after events are processed.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), firstPassword);
        // Closed so the pop-up does not stay open into the next test.
        menu->close();
    }

    // Dates, sizes and names show whole from the first show; long texts keep to a width
    // that leaves the later columns in reach.
    void columnsFitTheirContentsAtTheFirstShow()
    {
        ScriptedDialogs dialogs;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page));
        auto* grid = child<QTableView>(page, "rDBGrid1");
        QHeaderView* header = grid->horizontalHeader();
        const QFontMetrics metrics = grid->fontMetrics();
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QString caption = grid->model()->headerData(column, Qt::Horizontal).toString();
            // Each column is at least as wide as its header needs.
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(caption));
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QString text = grid->model()->index(row, column).data().toString();
                // Multi-line texts and texts wider than thirty m's are skipped: long texts may be
                // cut to leave later columns in reach.
                if (text.contains(QLatin1Char('\n')) ||
                    metrics.horizontalAdvance(text) > 30 * metrics.horizontalAdvance(QLatin1Char('m')))
                    continue;
                QVERIFY2(
                    header->sectionSize(column) >= metrics.horizontalAdvance(text),
                    qPrintable(QStringLiteral("%1: %2 in %3").arg(caption, text).arg(header->sectionSize(column))));
            }
        }
        // The order of the columns is the list's own.
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            QCOMPARE(header->visualIndex(column), column);
    }

    // A double-click opens the stored package from the temporary folder; a package not
    // kept in the database gives the message and opens nothing.
    void doubleClickOpens()
    {
        ScriptedDialogs dialogs;
        RecordingOpener opener;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page, &opener));
        auto* grid = child<QTableView>(page, "rDBGrid1");

        // Column 1 of row 1 is the older package's name, the one with stored bytes.
        const QRect older = grid->visualRect(grid->model()->index(1, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, older.center());
        // The single click first makes the row current, so the double-click acts on it.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, older.center());
        // The package is written under its own name in the temporary folder, and that file is what
        // gets opened.
        const QString target = Paths::tempFolder() + QStringLiteral("/umowy.zip");
        QCOMPARE(opener.opened, QStringList{target});
        // The written file holds exactly the stored bytes.
        QCOMPARE(readFile(target), packageBytes);

        dialogs.expectMessage(QStringLiteral("Ten plik nie został zarchiwizowany w bazie danych programu"));
        const QRect newer = grid->visualRect(grid->model()->index(0, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, newer.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, newer.center());
        QVERIFY(dialogs.allAnswered());
        // The newer package, with no bytes, opens nothing, so the opener still holds one path.
        QCOMPARE(opener.opened.size(), 1);
    }

    // The button and the pop-up item hand the package to the main window, unless a
    // package is ready.
    void resendEmitsThePackage()
    {
        ScriptedDialogs dialogs;
        RecordingOpener opener;
        ArchivePage page(dialogs);
        bool ready = false;
        // The check is read at each resend, so changing ready later changes what the page does.
        page.setPackageReadyCheck([&ready] { return ready; });
        QVERIFY(showOnDatabase(page, &opener));
        auto* grid = child<QTableView>(page, "rDBGrid1");
        grid->setCurrentIndex(grid->model()->index(1, 0));

        std::optional<ResendResult> received;
        int emitted = 0;
        connect(&page, &ArchivePage::resendReady, this, [&](const ResendResult& result) {
            received = result;
            ++emitted;
        });

        QTest::mouseClick(child<ImageButton>(page, "wyslij_plik_ponownie_btn"), Qt::LeftButton);
        QCOMPARE(emitted, 1);
        QVERIFY(received);
        // The package is handed on from the temporary folder, under its name, without being
        // opened.
        QCOMPARE(received->fileName, Paths::tempFolder() + QStringLiteral("/umowy.zip"));
        QCOMPARE(received->fileId, m_first);
        QCOMPARE(received->password, firstPassword);
        QCOMPARE(received->mailAddress, QStringLiteral("jan@example.com"));
        QCOMPARE(received->phoneNumbers, QStringLiteral("+48600100200"));
        // The file content lists the file names taken from the stored source paths.
        QCOMPARE(received->fileContent, (QStringList{QStringLiteral("umowa.pdf"), QStringLiteral("aneks.pdf")}));
        QCOMPARE(received->files.rows.size(), 2);
        QVERIFY(opener.opened.isEmpty());

        ready = true;
        // While another package is ready, the item only gives this message and emits nothing.
        dialogs.expectMessage(QStringLiteral("Inny plik jest przygotowany do wysłania"));
        child<QAction>(page, "Wylijplikponownie1")->trigger();
        QVERIFY(dialogs.allAnswered());
        QCOMPARE(emitted, 1);

        ready = false;
        child<QAction>(page, "Wylijplikponownie1")->trigger();
        // Once no package is ready, the pop-up item resends as the button did.
        QCOMPARE(emitted, 2);
    }

    // The files of the current package open by double-click, as on the sending page.
    void filesOpenByDoubleClick()
    {
        ScriptedDialogs dialogs;
        RecordingOpener opener;
        ArchivePage page(dialogs);
        QVERIFY(showOnDatabase(page, &opener));
        auto* grid = child<QTableView>(page, "rDBGrid1");
        grid->setCurrentIndex(grid->model()->index(1, 0));
        auto* files = child<QTreeWidget>(page, "ListView2");
        // The second file of the older package is the one the double-click must open.
        const QRect second = files->visualItemRect(files->topLevelItem(1));
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, second.center());
        // The opener gets the file's source path as stored in the list.
        QCOMPARE(opener.opened, QStringList{QStringLiteral("/home/ala/aneks.pdf")});
    }
};

VELMORA_GUI_TEST_MAIN(TestArchivePage)
#include "tst_gui_archivepage.moc"
