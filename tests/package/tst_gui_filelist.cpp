/*
 * Drives the main window through its file-list controls and checks the rows in AppState's first
 * file list, the tree view that shows them, the status memo and the dialogs asked. Each test
 * builds a Window whose ScriptedDialogs is loaded beforehand with the answers to the dialogs the
 * action must show. allAnswered then proves every scripted dialog appeared, and shown lists what
 * did. verifyViewShowsModel runs after each change so the view never drifts from the model. A
 * temporary folder built once in initTestCase holds the files, a hidden file, an empty folder, a
 * named pipe and a link loop, and the tests set the package's ready flag by hand to reach the
 * questions asked before a built archive is discarded.
 */
#include "model/AppState.h"
#include "package/PackTree.h"
#include "package/widgets/FileListView.h"
#include "platform/FileOpener.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

namespace {

// The question texts are compared exactly with what the window asks, so any change to the window's
// wording must be made here too.
const QString kAddQuestion =
    QStringLiteral("Plik jest przygotowany do wysłania. Konieczne będzie ponowne utworzenie. Czy kontynować?");
const QString kDropQuestion = QStringLiteral("Plik archiwum jest już wygenerowany. Konieczne będzie ponowne "
                                             "wygenerowanie pliku. Czy chcesz dodać kolejne pliki do wysłania?");
const QString kAddedLine = QStringLiteral("Konieczne ponowne wygenerowanie pliku archiwum");
const QString kStatusLine = QStringLiteral("Plik zostanie wygenerowany");
const QString kClearedLine = QStringLiteral("Lista plików wyczyszczona");
// Pictures present before any file row is added. Folder rows use picture 0 and each file row
// appends its own picture, so the first file row gets index 4.
const int kDesignPictures = 4;

// Records each path the window asks to open instead of opening it, so a test can check which rows
// a double-click reached.
class RecordingOpener : public FileOpener
{
public:
    void open(const QString& path) override { opened.append(path); }
    QStringList opened;
};

// The main window after its start-up, with nothing asked on the way.
struct Window
{
    // Members are built in declaration order, so dialogs and state exist before main's constructor
    // receives them. processEvents lets work queued during start-up finish before a test reads the
    // window.
    explicit Window(const QStringList& arguments = {}) : main(dialogs, state, arguments)
    {
        main.show();
        QCoreApplication::processEvents();
    }

    QStringList memo() const
    {
        // Empty lines are dropped, so an untouched memo gives an empty list rather than one empty
        // string.
        return findControl<QPlainTextEdit>(main, "rMemoEx1")
            ->toPlainText()
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList paths() const
    {
        QStringList result;
        for (const FileListRow& row : state.fileList1.rows)
            result.append(row.sourcePath());
        return result;
    }

    ScriptedDialogs dialogs;
    AppState state;
    Tmain main;
};

// The view shows exactly the model: one item per row, same texts, the row's own picture.
void verifyViewShowsModel(const QTreeWidget* view, const FileList& list)
{
    // Column 0 holds the caption and columns 1 to 3 hold subItems 0 to 2, hence the shift by one
    // below.
    QCOMPARE(view->columnCount(), 4);
    QCOMPARE(view->topLevelItemCount(), list.rows.size());
    for (int i = 0; i < list.rows.size(); ++i) {
        const FileListRow& row = list.rows.at(i);
        const QTreeWidgetItem* item = view->topLevelItem(i);
        QCOMPARE(item->text(0), row.caption);
        for (int column = 1; column < 4; ++column)
            QCOMPARE(item->text(column), row.subItems.value(column - 1));
        QVERIFY(row.imageIndex >= 0 && row.imageIndex < list.images.count());
        QVERIFY(!item->icon(0).isNull());
        // Both sides are converted to ARGB32 so that only pixel data is compared, not the formats
        // the icon and the image list happen to store.
        const auto argb = [](const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); };
        QCOMPARE(argb(item->icon(0).pixmap(16)), argb(QPixmap::fromImage(list.images.image(row.imageIndex))));
    }
}

void drop(Tmain& main, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData data;
    data.setUrls(urls);
    // A drop reaches only the window that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&main, &enter);
    // Each stage is checked, so an ignored drag fails here instead of showing up later as an
    // unchanged list.
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&main, &event);
    QVERIFY(event.isAccepted());
}

} // namespace

class TestGuiFileList : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests: initTestCase fills it once, and a test that adds files uses a folder no
    // other test walks.
    QTemporaryDir m_dir;
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

private slots:
    void initTestCase();

    void columnsAndCommandLine();
    void addButtons_data();
    void addButtons();
    void readyPackageWhenAdding_data();
    void readyPackageWhenAdding();
    void dropWhileReadyAsksPerPathUntilYes();
    void clearList_data();
    void clearList();
    void removeRowNeitherAsksNorClears();
    void hiddenNamesSwitchClearsWithoutAsking();
    void doubleClickOpensTheRowsPath();
    void asFilesNamesWhatItLeftOut();
};

void TestGuiFileList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Sizes follow from the contents: raport.txt is 5 bytes and obraz.png 4, while in Dane x the
    // files .ukryty, b.txt and sub/c.txt are 1, 2 and 3 bytes, as addButtons_data expects.
    writeFile(at(QStringLiteral("raport.txt")), "12345");
    writeFile(at(QStringLiteral("obraz.png")), "\x89PNG");
    writeFile(at(QStringLiteral("Dane x/b.txt")), "bb");
    writeFile(at(QStringLiteral("Dane x/.ukryty")), "h");
    writeFile(at(QStringLiteral("Dane x/sub/c.txt")), "ccc");
    // An empty folder, which gives no row when Dane x is walked as files.
    QVERIFY(QDir().mkpath(at(QStringLiteral("Dane x/pusty"))));
    // Neither a named pipe nor a link back up the tree gives a row.
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("Dane x/kolejka"))).constData(), 0600), 0);
    // wstecz under sub points back at Dane x, a loop the walk must not follow.
    QVERIFY(QFile::link(at(QStringLiteral("Dane x")), at(QStringLiteral("Dane x/sub/wstecz"))));
}

void TestGuiFileList::columnsAndCommandLine()
{
    const QString folder = at(QStringLiteral("Dane x"));
    const QString file = at(QStringLiteral("raport.txt"));
    const QString fifo = at(QStringLiteral("Dane x/kolejka"));
    // brak.txt does not exist, so of the four arguments only the folder and the file give rows,
    // and no dialog is shown for the other two.
    Window w({folder, file, at(QStringLiteral("brak.txt")), fifo});
    QVERIFY(w.dialogs.shown.isEmpty());

    QTreeWidget* view = findControl<QTreeWidget>(w.main, "ListView1");
    QStringList captions;
    for (int column = 0; column < view->columnCount(); ++column)
        captions.append(view->headerItem()->text(column));
    QCOMPARE(captions, (QStringList{"Nazwa", "Typ", "Rozmiar", "Miejsce źródłowe"}));
    QCOMPARE(findControl<QTreeWidget>(w.main, "ListView2")->columnCount(), 4);

    const QList<FileListRow>& rows = w.state.fileList1.rows;
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).caption, QStringLiteral("Dane x"));
    // A folder row has an empty size and picture 0.
    QCOMPARE(rows.at(0).subItems, (QStringList{QStringLiteral("Folder plików"), QString(), folder}));
    QCOMPARE(rows.at(0).imageIndex, 0);
    QCOMPARE(rows.at(1).caption, QStringLiteral("raport.txt"));
    QCOMPARE(rows.at(1).subItems.mid(1), (QStringList{QStringLiteral("5"), file}));
    QCOMPARE(rows.at(1).imageIndex, kDesignPictures);
    // Four design pictures plus one for raport.txt.
    QCOMPARE(w.state.fileList1.images.count(), kDesignPictures + 1);
    verifyViewShowsModel(view, w.state.fileList1);
    // The arguments that give no row are not dropped without a word.
    QCOMPARE(w.memo(),
             (QStringList{QStringLiteral("Nie znaleziono pliku ani folderu: ") + at(QStringLiteral("brak.txt")),
                          QStringLiteral("Pominięto potok (FIFO), który nie jest plikiem: ") + fifo}));
}

void TestGuiFileList::addButtons_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("fileDialog"); // else the folder dialog
    QTest::addColumn<QString>("chosen");  // relative to the fixture; empty = cancelled
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("sizes");

    // Walking Dane x as files keeps the hidden file and descends into sub. It leaves out the empty
    // folder, the pipe and the loop link.
    const QStringList walked{QStringLiteral("Dane x/.ukryty"), QStringLiteral("Dane x/b.txt"),
                             QStringLiteral("Dane x/sub/c.txt")};
    QTest::newRow("tool button, file") << "ToolButton1" << true << "raport.txt" << QStringList{"raport.txt"}
                                       << QStringList{"5"};
    QTest::newRow("image button, file") << "Button1" << true << "obraz.png" << QStringList{"obraz.png"}
                                        << QStringList{"4"};
    // A cancelled dialog adds no row and writes nothing to the memo.
    QTest::newRow("file dialog cancelled") << "Button1" << true << "" << QStringList() << QStringList();
    QTest::newRow("tool button, folder") << "ToolButton3" << false << "Dane x" << QStringList{"Dane x"}
                                         << QStringList{""};
    QTest::newRow("image button, folder") << "Button2" << false << "Dane x" << QStringList{"Dane x"} << QStringList{""};
    QTest::newRow("folder dialog cancelled") << "Button2" << false << "" << QStringList() << QStringList();
    QTest::newRow("as files") << "Jakopliki1" << false << "Dane x" << walked << QStringList{"1", "2", "3"};
    QTest::newRow("as files, cancelled") << "Jakopliki1" << false << "" << QStringList() << QStringList();
}

void TestGuiFileList::addButtons()
{
    QFETCH(QString, control);
    QFETCH(bool, fileDialog);
    QFETCH(QString, chosen);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, sizes);

    Window w;
    // An empty chosen path scripts a cancel by answering with a null string.
    const QString answer = chosen.isEmpty() ? QString() : at(chosen);
    if (fileDialog)
        w.dialogs.expectOpenFile(answer);
    else
        w.dialogs.expectDirectory(answer);

    // Jakopliki1 is an action rather than a button, so it is triggered. The rest are found as
    // QAbstractButton, which covers both push and tool buttons.
    if (control == QLatin1String("Jakopliki1"))
        findControl<QAction>(w.main, "Jakopliki1")->trigger();
    else
        w.main.findChild<QAbstractButton*>(control)->click();
    QVERIFY(w.dialogs.allAnswered());

    QStringList expected;
    for (const QString& path : std::as_const(paths))
        expected.append(at(path));
    QCOMPARE(w.paths(), expected);
    QStringList shownSizes;
    int fileRows = 0;
    for (const FileListRow& row : w.state.fileList1.rows) {
        shownSizes.append(row.subItems.value(FileListRow::sizeSubItem));
        // Rows with picture 0 are folders; every other row is a file with a picture of its own.
        fileRows += row.imageIndex == 0 ? 0 : 1;
    }
    QCOMPARE(shownSizes, sizes);
    QCOMPARE(w.state.fileList1.images.count(), kDesignPictures + fileRows);
    verifyViewShowsModel(findControl<QTreeWidget>(w.main, "ListView1"), w.state.fileList1);
    // An action that adds rows writes the memo line once, however many rows it added; the walked
    // folder adds three rows and one line.
    QCOMPARE(w.memo(), chosen.isEmpty() ? QStringList() : QStringList{kAddedLine});
}

void TestGuiFileList::readyPackageWhenAdding_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("memo");

    QTest::newRow("file button, No") << "Button1" << false << QStringList();
    QTest::newRow("file button, Yes") << "Button1" << true << QStringList{kAddedLine};
    QTest::newRow("folder button, No") << "Button2" << false << QStringList();
    QTest::newRow("folder button, Yes") << "Button2" << true << QStringList{kAddedLine};
    QTest::newRow("as files, Yes") << "Jakopliki1" << true << QStringList{kAddedLine};
    QTest::newRow("drop, No") << "drop" << false << QStringList();
    // A drop accepted while ready writes the status line, where the buttons write the added line.
    QTest::newRow("drop, Yes") << "drop" << true << QStringList{kStatusLine};
}

void TestGuiFileList::readyPackageWhenAdding()
{
    QFETCH(QString, via);
    QFETCH(bool, yes);
    QFETCH(QStringList, memo);

    Window w;
    // Marking the package built makes each way of adding ask first.
    w.state.package.g_file_is_ready = true;
    if (via == QLatin1String("Button1")) {
        w.dialogs.expectOpenFile(at(QStringLiteral("raport.txt"))).expectQuestion(kAddQuestion, yes);
        findControl<QPushButton>(w.main, "Button1")->click();
    } else if (via == QLatin1String("Button2")) {
        w.dialogs.expectDirectory(at(QStringLiteral("Dane x"))).expectQuestion(kAddQuestion, yes);
        findControl<QPushButton>(w.main, "Button2")->click();
    } else if (via == QLatin1String("Jakopliki1")) {
        w.dialogs.expectDirectory(at(QStringLiteral("Dane x"))).expectQuestion(kAddQuestion, yes);
        findControl<QAction>(w.main, "Jakopliki1")->trigger();
    } else {
        w.dialogs.expectQuestion(kDropQuestion, yes);
        drop(w.main, {at(QStringLiteral("raport.txt"))});
    }
    QVERIFY(w.dialogs.allAnswered());
    // Yes clears the flag and adds the chosen path; No leaves both as they were.
    QCOMPARE(w.state.package.g_file_is_ready, !yes);
    QCOMPARE(w.state.fileList1.rows.isEmpty(), !yes);
    QCOMPARE(w.memo(), memo);
    verifyViewShowsModel(findControl<QTreeWidget>(w.main, "ListView1"), w.state.fileList1);
}

void TestGuiFileList::dropWhileReadyAsksPerPathUntilYes()
{
    Window w;
    w.state.package.g_file_is_ready = true;
    // Three paths but two answers. The first No refuses only raport.txt, and the Yes clears the
    // ready flag, so the last path is added without another question.
    w.dialogs.expectQuestion(kDropQuestion, false).expectQuestion(kDropQuestion, true);
    const QStringList dropped{at(QStringLiteral("raport.txt")), at(QStringLiteral("Dane x")),
                              at(QStringLiteral("obraz.png"))};
    drop(w.main, dropped);
    QVERIFY(w.dialogs.allAnswered());
    QCOMPARE(w.dialogs.shown.size(), 2);
    QVERIFY(!w.state.package.g_file_is_ready);
    // The first path was refused; the folder stays one entry; the order is the drop's.
    QCOMPARE(w.paths(), dropped.mid(1));
    QCOMPARE(w.state.fileList1.rows.at(0).subItems.value(0), QStringLiteral("Folder plików"));
    QCOMPARE(w.memo(), QStringList{kStatusLine});
    verifyViewShowsModel(findControl<QTreeWidget>(w.main, "ListView1"), w.state.fileList1);
}

void TestGuiFileList::clearList_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("cleared");

    // With an empty list the clear button asks nothing. When the package is ready, a Yes to the
    // clear question leads to the rebuild question, and only two Yes answers clear.
    QTest::newRow("empty list asks nothing") << true << false << QList<bool>() << false;
    QTest::newRow("No") << false << false << QList<bool>{false} << false;
    QTest::newRow("Yes") << false << false << QList<bool>{true} << true;
    QTest::newRow("ready, Yes then No") << false << true << QList<bool>{true, false} << false;
    QTest::newRow("ready, Yes then Yes") << false << true << QList<bool>{true, true} << true;
}

void TestGuiFileList::clearList()
{
    QFETCH(bool, empty);
    QFETCH(bool, ready);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, cleared);

    const QString file = at(QStringLiteral("raport.txt"));
    // Starting from command-line arguments gives a non-empty list without any dialog.
    Window w(empty ? QStringList() : QStringList{file, file});
    w.state.package.g_file_is_ready = ready;
    const int pictures = w.state.fileList1.images.count();
    const QStringList questions{QStringLiteral("Czy na pewno wyczyścić listę?"), kAddQuestion};
    // Answers are scripted in the order asked, so the i-th answer goes with the i-th question.
    for (int i = 0; i < answers.size(); ++i)
        w.dialogs.expectQuestion(questions.at(i), answers.at(i));

    findControl<QToolButton>(w.main, "ToolButton2")->click();
    QVERIFY(w.dialogs.allAnswered());
    QCOMPARE(w.state.fileList1.rows.isEmpty(), empty || cleared);
    QCOMPARE(w.state.package.g_file_is_ready, ready && !cleared);
    QCOMPARE(w.memo(), cleared ? QStringList{kClearedLine} : QStringList());
    verifyViewShowsModel(findControl<QTreeWidget>(w.main, "ListView1"), w.state.fileList1);

    // The pictures stay, so the next file row's picture comes after them.
    QCOMPARE(w.state.fileList1.images.count(), pictures);
    // Ready is cleared so the drop adds the file without a question.
    w.state.package.g_file_is_ready = false;
    drop(w.main, {file});
    // Clearing kept every picture, so the new file row's picture is appended after them, at index
    // pictures.
    QCOMPARE(w.state.fileList1.rows.last().imageIndex, pictures);
    verifyViewShowsModel(findControl<QTreeWidget>(w.main, "ListView1"), w.state.fileList1);
}

void TestGuiFileList::removeRowNeitherAsksNorClears()
{
    const QStringList files{at(QStringLiteral("raport.txt")), at(QStringLiteral("Dane x")),
                            at(QStringLiteral("obraz.png"))};
    Window w(files);
    // Ready is set to show that removing rows neither asks nor clears the flag.
    w.state.package.g_file_is_ready = true;
    QTreeWidget* view = findControl<QTreeWidget>(w.main, "ListView1");

    // Nothing selected: nothing happens.
    view->clearSelection();
    findControl<QAction>(w.main, "Usu1")->trigger();
    QCOMPARE(w.paths(), files);

    // Row 1 is the folder; once it is removed, row 0 is still raport.txt.
    view->topLevelItem(1)->setSelected(true);
    findControl<QAction>(w.main, "Usu1")->trigger();
    QCOMPARE(w.paths(), (QStringList{files.at(0), files.at(2)}));
    view->topLevelItem(0)->setSelected(true);
    findControl<QAction>(w.main, "Usu1")->trigger();
    QCOMPARE(w.paths(), QStringList{files.at(2)});

    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(w.state.package.g_file_is_ready);
    QVERIFY(w.memo().isEmpty());
    // The remaining row still shows its own picture.
    QCOMPARE(w.state.fileList1.rows.first().imageIndex, kDesignPictures + 1);
    verifyViewShowsModel(view, w.state.fileList1);
}

void TestGuiFileList::hiddenNamesSwitchClearsWithoutAsking()
{
    Window w;
    // The box is clicked three times, twice while ready and once while not, and every click leaves
    // the package not ready without asking.
    for (bool ready : {true, true, false}) {
        w.state.package.g_file_is_ready = ready;
        QTest::mouseClick(findControl<QCheckBox>(w.main, "encrypt_filenames_in_archive_chk"), Qt::LeftButton);
        QVERIFY(!w.state.package.g_file_is_ready);
    }
    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(w.memo().isEmpty());
}

void TestGuiFileList::doubleClickOpensTheRowsPath()
{
    const QString file = at(QStringLiteral("raport.txt"));
    const QString folder = at(QStringLiteral("Dane x"));
    Window w({file, folder});
    RecordingOpener opener;
    w.main.setFileOpener(&opener);
    QTreeWidget* view = findControl<QTreeWidget>(w.main, "ListView1");

    // A null item aims at a point near the bottom of the viewport, below both rows.
    const auto doubleClick = [](QTreeWidget* list, QTreeWidgetItem* item) {
        const QPoint at = item ? list->visualItemRect(item).center() : QPoint(5, list->viewport()->height() - 5);
        // What the platform sends for a double-click: press, release, double-click, release.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    // Row 1 is the folder and row 0 the file, so the expected order is folder then file, and the
    // click below the rows opens nothing.
    doubleClick(view, view->topLevelItem(1));
    doubleClick(view, view->topLevelItem(0));
    doubleClick(view, nullptr); // below the rows
    QCOMPARE(opener.opened, (QStringList{folder, file}));

    QVERIFY(w.dialogs.shown.isEmpty());
}

VELMORA_GUI_TEST_MAIN(TestGuiFileList)
// A folder added as files names in the status memo the link out of it that it did not
// follow and the file whose name no archive entry may hold.
void TestGuiFileList::asFilesNamesWhatItLeftOut()
{
    const QString folder = at(QStringLiteral("Obcy"));
    writeFile(folder + QStringLiteral("/dobry.txt"), "ok");
    // In the C++ literal the name is ..\zly.txt, a single file name holding a backslash.
    writeFile(folder + QStringLiteral("/..\\zly.txt"), "zly");
    // wyjście is a link to the shared folder's root, outside the folder being walked.
    QVERIFY(QFile::link(m_dir.path(), folder + QStringLiteral("/wyjście")));

    Window w;
    w.dialogs.expectDirectory(folder);
    findControl<QAction>(w.main, "Jakopliki1")->trigger();
    QVERIFY(w.dialogs.allAnswered());
    // Only dobry.txt becomes a row. After the added line, the memo reports the link first and then
    // the refused name.
    QCOMPARE(w.paths(), QStringList{folder + QStringLiteral("/dobry.txt")});
    QCOMPARE(w.memo(), (QStringList{kAddedLine, skippedLinkLine(folder + QStringLiteral("/wyjście")),
                                    backslashRefusal({folder + QStringLiteral("/..\\zly.txt")})}));
}

#include "tst_gui_filelist.moc"
