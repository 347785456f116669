#include "model/FileList.h"
#include "package/FileIconSource.h"
#include "package/InsertFiles.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A coloured square per call, so each appended picture can be told apart.
class CountingIcons : public FileIconSource
{
public:
    QImage smallIcon(const QString& path) const override
    {
        asked.append(path);
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(int(asked.size() * 40) % 360, 255, 255));
        return image;
    }
    mutable QStringList asked;
};

// A list as the sending page starts it: four design pictures, folder picture first.
FileList designList()
{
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
        QCOMPARE(row.subItems.size(), 3);
        QCOMPARE(row.subItems.mid(1), subItemsWithoutType);
        QCOMPARE(row.imageIndex, imageIndex);
        QCOMPARE(row.sourcePath(), at(relative));
        if (folder)
            QCOMPARE(row.subItems.first(), QStringLiteral("Folder plików"));
        else
            QVERIFY(!row.subItems.first().isEmpty());
    }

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

    void themeIconsAlwaysGiveAPicture()
    {
        const QImage icon = ThemeFileIconSource().smallIcon(at(QStringLiteral("raport.txt")));
        QVERIFY(!icon.isNull());
        ImageList images;
        QCOMPARE(images.add(icon), 0);
        QCOMPARE(images.image(0).size(), QSize(16, 16));
    }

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

    void folderEntryCaptionIsTheLastPathElement_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("caption");
        QTest::newRow("root") << "/" << QString();
        QTest::newRow("trailing slash") << m_dir.path() + QStringLiteral("/Dane x/") << QString();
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
        QCOMPARE(list.rows.first().sourcePath(), path);
    }

    void sourcePathColumn()
    {
        const QStringList captions = FileListRow::columnCaptions();
        QCOMPARE(listview_find_column_id(captions, QStringLiteral("Miejsce źródłowe")),
                 FileListRow::sourcePathSubItem + 1);
        QCOMPARE(listview_find_column_id(captions, QStringLiteral("miejsce źródłowe")), -1);
    }
};

VELMORA_TEST_MAIN(TestFileListRow)
#include "tst_filelistrow.moc"
