/*
 * Tests how LV_InsertFiles and LV_InsertDirectory turn paths into FileList rows: one row per file
 * or folder entry, with a caption, type, size and source-path subitems, and an index into the
 * list's pictures. CountingIcons logs each path it is asked about and returns a differently
 * coloured 16×16 picture each time, so the tests can see that every file row appends its own
 * picture after the four that designList puts first. initTestCase fills a temporary folder, shared
 * by the data-driven tests, with a file, a hidden file, and a folder holding a note and an empty
 * subfolder. The other tests build their own trees to check walk order, link loops, hostile names,
 * arguments that are not files, and the column lookup.
 */
#include "model/FileList.h"
#include "package/FileIconSource.h"
#include "package/InsertFiles.h"
#include "platform/FileNames.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A coloured square per call, so each appended picture can be told apart.
class CountingIcons : public FileIconSource
{
public:
    QImage smallIcon(const QString& path) const override
    {
        asked.append(path);
        QImage image(16, 16, QImage::Format_ARGB32);
        // The hue steps by 40 per call (40, 80, … 320, then 0 on the ninth call), so up to nine
        // pictures in a row differ.
        image.fill(QColor::fromHsv(int(asked.size() * 40) % 360, 255, 255));
        return image;
    }
    // Mutable because smallIcon is const, yet it still has to log every request.
    mutable QStringList asked;
};

// A list as the sending page starts it: four design pictures, folder picture first.
FileList designList()
{
    // Four null pictures fill indexes 0–3, so the first file row's picture lands at index 4 and
    // the list then holds 5 pictures.
    FileList list;
    for (int i = 0; i < 4; ++i)
        list.images.add(QImage());
    return list;
}

} // namespace

class TestFileListRow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeFile(at(QStringLiteral("raport.txt")), "12345");
        writeFile(at(QStringLiteral(".ukryty")), "abc");
        writeFile(at(QStringLiteral("Dane x/notatka.txt")), "1");
        QVERIFY(QDir().mkpath(at(QStringLiteral("Dane x/pusty"))));
    }

    // File rows get picture 4 and add one picture, while a folder entry reuses picture 0, has an
    // empty size and adds nothing. A path that is missing, or whose kind does not match the folder
    // flag, adds no row and leaves the four pictures alone.
    void onePath_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("subItemsWithoutType"); // size and path
        QTest::addColumn<int>("imageIndex");
        QTest::addColumn<int>("pictures");

        const QString dane = at(QStringLiteral("Dane x"));
        QTest::newRow("file") << "raport.txt" << false << "raport.txt"
                              << QStringList{QStringLiteral("5"), at(QStringLiteral("raport.txt"))} << 4 << 5;
        QTest::newRow("hidden file") << ".ukryty" << false << ".ukryty"
                                     << QStringList{QStringLiteral("3"), at(QStringLiteral(".ukryty"))} << 4 << 5;
        QTest::newRow("folder entry") << "Dane x" << true << "Dane x" << QStringList{QString(), dane} << 0 << 4;
        QTest::newRow("file as folder entry") << "raport.txt" << true << QString() << QStringList() << -1 << 4;
        QTest::newRow("missing file") << "brak.txt" << false << QString() << QStringList() << -1 << 4;
        QTest::newRow("missing folder") << "brak" << true << QString() << QStringList() << -1 << 4;
    }

    void onePath()
    {
        QFETCH(QString, relative);
        QFETCH(bool, folder);
        QFETCH(QString, caption);
        QFETCH(QStringList, subItemsWithoutType);
        QFETCH(int, imageIndex);
        QFETCH(int, pictures);

        FileList list = designList();
        CountingIcons icons;
        const int added = LV_InsertFiles(at(relative), list, folder, icons);
        QCOMPARE(list.images.count(), pictures);
        if (imageIndex < 0) {
            QCOMPARE(added, 0);
            QVERIFY(list.rows.isEmpty());
            return;
        }
        QCOMPARE(added, 1);
        QCOMPARE(list.rows.size(), 1);
        const FileListRow& row = list.rows.first();
        QCOMPARE(row.caption, caption);
        // The type comes first, then the size and the source path, which the data row compares as
        // the tail.
        QCOMPARE(row.subItems.size(), 3);
        QCOMPARE(row.subItems.mid(1), subItemsWithoutType);
        QCOMPARE(row.imageIndex, imageIndex);
        QCOMPARE(row.sourcePath(), at(relative));
        if (folder)
            QCOMPARE(row.subItems.first(), QStringLiteral("Folder plików"));
        else
            QVERIFY(!row.subItems.first().isEmpty());
    }

    // The default locale is restored before the compare, because QCOMPARE returns on failure and
    // would otherwise leave Polish set for later tests. value(0) returns empty when no row was
    // added, so that case fails at the compare.
    void typeNameIsInTheUsersLanguage()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        FileList list = designList();
        CountingIcons icons;
        LV_InsertFiles(at(QStringLiteral("raport.txt")), list, false, icons);
        QLocale::setDefault(saved);
        QCOMPARE(list.rows.value(0).subItems.value(0), QStringLiteral("Zwykły dokument tekstowy"));
    }

    // Even the theme-backed source must return a non-null picture, and after it goes into an
    // ImageList at index 0 the stored picture is 16×16.
    void themeIconsAlwaysGiveAPicture()
    {
        const QImage icon = ThemeFileIconSource().smallIcon(at(QStringLiteral("raport.txt")));
        QVERIFY(!icon.isNull());
        ImageList images;
        QCOMPARE(images.add(icon), 0);
        QCOMPARE(images.image(0).size(), QSize(16, 16));
    }

    // Hidden files are included, and the order ignores case (".ukryty", "a.txt", "sub", "Z.txt").
    // A subfolder's files follow at its place before the walk moves on, and empty folders add no
    // rows. The five files get pictures 4–8 in row order, and the icon source is asked in that
    // same order.
    void folderAsFilesWalksTheTreeDepthFirst()
    {
        QTemporaryDir tree;
        writeFile(tree.path() + QStringLiteral("/a.txt"), "a");
        writeFile(tree.path() + QStringLiteral("/.ukryty"), "h");
        writeFile(tree.path() + QStringLiteral("/sub/b.txt"), "bb");
        writeFile(tree.path() + QStringLiteral("/sub/głęboki/c.txt"), "ccc");
        writeFile(tree.path() + QStringLiteral("/Z.txt"), "z");
        QVERIFY(QDir().mkpath(tree.path() + QStringLiteral("/empty/nested")));

        FileList list = designList();
        CountingIcons icons;
        QCOMPARE(LV_InsertFiles(tree.path(), list, false, icons), 5);

        QStringList paths;
        QList<int> pictures;
        for (const FileListRow& row : list.rows) {
            paths.append(row.sourcePath().mid(tree.path().size()));
            pictures.append(row.imageIndex);
        }
        QCOMPARE(paths, (QStringList{QStringLiteral("/.ukryty"), QStringLiteral("/a.txt"), QStringLiteral("/sub/b.txt"),
                                     QStringLiteral("/sub/głęboki/c.txt"), QStringLiteral("/Z.txt")}));
        QCOMPARE(pictures, (QList<int>{4, 5, 6, 7, 8}));
        QCOMPARE(list.rows.at(3).caption, QStringLiteral("c.txt"));
        QCOMPARE(list.rows.at(3).subItems.at(FileListRow::sizeSubItem), QStringLiteral("3"));
        QCOMPARE(icons.asked.at(3), tree.path() + QStringLiteral("/sub/głęboki/c.txt"));
    }

    // "sub/up" points back to the tree's root, yet a.txt is listed only once, so the link is not
    // followed.
    void linkBackUpTheTreeIsNotFollowedForever()
    {
        QTemporaryDir tree;
        writeFile(tree.path() + QStringLiteral("/sub/a.txt"), "a");
        QVERIFY(QFile::link(tree.path(), tree.path() + QStringLiteral("/sub/up")));

        FileList list = designList();
        CountingIcons icons;
        LV_InsertDirectory(tree.path(), list, icons);
        QCOMPARE(list.rows.size(), 1);
        QCOMPARE(list.rows.first().sourcePath(), tree.path() + QStringLiteral("/sub/a.txt"));
    }

    // Inserting the same file twice gives two rows with distinct pictures. Clearing only the rows
    // leaves the six pictures, so the next row takes index 6.
    void everyFileRowAppendsItsOwnPicture()
    {
        FileList list = designList();
        CountingIcons icons;
        const QString file = at(QStringLiteral("raport.txt"));
        LV_InsertFiles(file, list, false, icons);
        LV_InsertFiles(file, list, false, icons);
        QCOMPARE(list.rows.size(), 2);
        QCOMPARE(list.rows.at(0).imageIndex, 4);
        QCOMPARE(list.rows.at(1).imageIndex, 5);
        QVERIFY(list.images.image(4) != list.images.image(5));

        // Clearing the rows keeps the pictures, so indexes go on after them.
        list.rows.clear();
        LV_InsertFiles(file, list, false, icons);
        QCOMPARE(list.rows.first().imageIndex, 6);
    }

    // For the root, the caption is empty. Trailing slashes and a trailing "/." are dropped before
    // the last element is taken, and the source path equals QDir::cleanPath of the argument.
    void folderEntryCaptionIsTheLastPathElement_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("caption");
        QTest::newRow("root") << "/" << QString();
        QTest::newRow("trailing slash") << m_dir.path() + QStringLiteral("/Dane x/") << QStringLiteral("Dane x");
        QTest::newRow("trailing slashes and a dot")
            << m_dir.path() + QStringLiteral("/Dane x/.//") << QStringLiteral("Dane x");
        QTest::newRow("folder") << m_dir.path() + QStringLiteral("/Dane x") << QStringLiteral("Dane x");
    }

    void folderEntryCaptionIsTheLastPathElement()
    {
        QFETCH(QString, path);
        QFETCH(QString, caption);
        FileList list = designList();
        CountingIcons icons;
        QCOMPARE(LV_InsertFiles(path, list, true, icons), 1);
        QCOMPARE(list.rows.first().caption, caption);
        QCOMPARE(list.rows.first().sourcePath(), QDir::cleanPath(path));
    }

    // Hostile names and links in a folder added as files: what opens stays, what would
    // escape the folder or the archive's target folder is left out and named.
    void hostileFolderAsFiles()
    {
        // Next to the chosen folder lies a file that must stay unreachable. Inside it are an
        // ordinary file, a name holding "..\", a name whose bytes are not valid UTF-8 (written raw
        // and renamed into place), and a link to "..".
        QTemporaryDir outer;
        const QByteArray base = QFile::encodeName(outer.path());
        QVERIFY(QDir().mkpath(outer.path() + QStringLiteral("/wybrany")));
        writeFile(outer.path() + QStringLiteral("/VELMORA.FDB"), "secret");
        writeFile(outer.path() + QStringLiteral("/wybrany/a.txt"), "a");
        writeFile(outer.path() + QStringLiteral("/wybrany/..\\evil.txt"), "evil");
        const QByteArray latin = base + "/wybrany/r\xb3z.txt";
        QFile raw(QFile::decodeName(base + "/tmp.bin"));
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write("12");
        raw.close();
        QCOMPARE(::rename(QFile::encodeName(raw.fileName()).constData(), latin.constData()), 0);
        QVERIFY(QFile::link(QStringLiteral(".."), outer.path() + QStringLiteral("/wybrany/up")));

        FileList list = designList();
        CountingIcons icons;
        InsertNotes notes;
        QCOMPARE(LV_InsertFiles(outer.path() + QStringLiteral("/wybrany/"), list, false, icons, &notes), 2);
        QCOMPARE(list.rows.at(0).caption, QStringLiteral("a.txt"));
        // The undecodable byte is shown as U+FFFD in the caption, but the source path converts
        // back to the exact original bytes, so the file can still be opened.
        QCOMPARE(list.rows.at(1).caption, QStringLiteral("r\uFFFDz.txt"));
        QCOMPARE(list.rows.at(1).subItems.at(FileListRow::sizeSubItem), QStringLiteral("2"));
        QCOMPARE(FileNames::toLocal(list.rows.at(1).sourcePath()), latin);
        QCOMPARE(notes.skippedLinks, QStringList{outer.path() + QStringLiteral("/wybrany/up")});
        QCOMPARE(notes.refusedNames, QStringList{outer.path() + QStringLiteral("/wybrany/..\\evil.txt")});
        // One line is produced per note, with the skipped link first and the refused name second.
        const QStringList lines = insertNoteLines(notes);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).contains(QLatin1String("/wybrany/up")));
        QVERIFY(lines.at(1).contains(QLatin1String("..\\evil.txt")));

        // The same file on its own is refused as well.
        InsertNotes single;
        QCOMPARE(LV_InsertFiles(outer.path() + QStringLiteral("/wybrany/..\\evil.txt"), list, false, icons, &single),
                 0);
        QCOMPARE(single.refusedNames.size(), 1);
        // The raw-byte name is removed by its bytes, because its decoded form no longer names the
        // file.
        QCOMPARE(::unlink(latin.constData()), 0);
    }

    // Existing files and folders produce no status line. A missing path, a FIFO or a device
    // produces one line that names both the argument and what it is.
    void argumentsThatAreNoFiles_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("line"); // empty: no line
        QTest::newRow("file") << at(QStringLiteral("raport.txt")) << QString();
        QTest::newRow("folder") << at(QStringLiteral("Dane x")) << QString();
        QTest::newRow("nothing") << at(QStringLiteral("nie-ma.txt")) << QStringLiteral("Nie znaleziono");
        QTest::newRow("fifo") << at(QStringLiteral("kolejka")) << QStringLiteral("potok (FIFO)");
        QTest::newRow("device") << QStringLiteral("/dev/null") << QStringLiteral("urządzenie");
    }

    void argumentsThatAreNoFiles()
    {
        QFETCH(QString, argument);
        QFETCH(QString, line);
        // The FIFO is made on first use in the shared folder; a file left from an earlier row is
        // reused.
        if (argument.endsWith(QLatin1String("kolejka")) && !QFileInfo::exists(argument))
            QCOMPARE(::mkfifo(QFile::encodeName(argument).constData(), 0600), 0);
        const QStringList lines = argumentStatusLines({argument});
        if (line.isEmpty()) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(line) && lines.first().contains(argument), qPrintable(lines.first()));
        // Such an argument adds no row either.
        FileList list = designList();
        CountingIcons icons;
        // Passing the folder flag from isDir tries each argument as the kind it claims to be, and
        // it still must add no row.
        QCOMPARE(LV_InsertFiles(argument, list, QFileInfo(argument).isDir(), icons), 0);
    }

    void sourcePathColumn()
    {
        const QStringList captions = FileListRow::columnCaptions();
        // The caption is column 0 ahead of the subitems, so the found column is the subitem index
        // plus one. The lookup is case-sensitive, so the lower-case caption is not found.
        QCOMPARE(listview_find_column_id(captions, QStringLiteral("Miejsce źródłowe")),
                 FileListRow::sourcePathSubItem + 1);
        QCOMPARE(listview_find_column_id(captions, QStringLiteral("miejsce źródłowe")), -1);
    }
};

VELMORA_TEST_MAIN(TestFileListRow)
#include "tst_filelistrow.moc"
