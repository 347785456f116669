/*
 * Drives PackageBuilder through a small build helper that wires a FilesTable, a PackageSession and
 * the builder for one call, over a FileList made the way the sending page fills it. Results are
 * checked from outside: 7-Zip, bsdtar, Python's zipfile, unzip, isql, sha1sum and openssl read
 * back the archive and its FILES row. One database connection, made in initTestCase and closed in
 * cleanupTestCase, is shared by every test. init gives each test a fresh temporary folder with the
 * same source tree under src/ and an empty out/. Failure tests first mark an earlier package
 * ready, then check that the package state, the record count, out/ and the temp folder are
 * unchanged afterwards.
 */
#include "model/AppState.h"
#include "model/FileList.h"
#include "package/FileSize.h"
#include "package/PackTree.h"
#include "package/PackageBuilder.h"
#include "package/PackageSession.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "store/CipherKeys.h"
#include "store/FilesTable.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"
#include "store/TDataModule1.h"
#include "support/Bsdtar.h"
#include "support/ExternalTool.h"
#include "support/Files.h"
#include "support/Isql.h"
#include "support/RecordingStatusReport.h"
#include "support/ScriptedDialogs.h"
#include "support/SevenZip.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"
#include "support/TestPictures.h"
#include "support/ZipRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A blank inside, as the special characters allow.
const QString password = QStringLiteral("Hq7 kLm9#Pz2w");
// Every build passes this as the third field of its PackageSource, so no test varies it.
constexpr int screenWidth = 1920;

// Only the start of the add-failure message is fixed; the path or reason after it changes from
// case to case, so tests match it with startsWith.
const QString addFailed = QStringLiteral("Wystąpił błąd dodawania plików: ");
// Unlike the other messages, this one is compared whole when a bad name is the first message
// shown.
const QString badName = QStringLiteral("Nazwa pliku nie jest poprawna!");

// Non-ASCII names in both a file and a folder, so every test that packs them also checks that
// names survive encoding into the archive, the FILES row and the list stream.
const QString polishFile = QStringLiteral("zażółć gęślą jaźń.txt");
const QString polishFolder = QStringLiteral("Łódź dane");

// Random bytes hardly compress, so an archive built from them is about as large as its sources;
// tests that need a large archive or a full disk rely on that.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills whole 32-bit words, size / 4 of them: 300 KiB gives 76800 words.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The file list as the sending page fills it: the folder picture first, then one picture
// per file row; folder entries show the folder picture.
FileList fileListOf(const QStringList& paths)
{
    // Builds the list in the page's order, so picture indices in the list stream and the saved
    // image list agree with those a real page would give.
    FileList list;
    // Picture 0 is the folder picture; the pictures of file rows therefore start at index 1.
    list.images.add(testIcon(QColor(230, 180, 30)));
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // Folder rows add no picture of their own, so only file rows grow the image list.
            list.rows << FileListRow::folderEntry(QDir(path).dirName(), path);
        } else {
            // The hue follows the picture count: the first file gets count 1 and hue 50, the
            // second 100, and so on modulo 360; distinct colours let packageRecord tell the
            // pictures apart by one pixel after reloading.
            const int picture = list.images.add(testIcon(QColor::fromHsv(list.images.count() * 50 % 360, 220, 200)));
            list.rows << FileListRow::fileRow(info.fileName(), QStringLiteral("Dokument"), info.size(), path, picture);
        }
    }
    // The last row is focused and selected so the list stream's round trip also checks focus and
    // selection; an empty list keeps the default focus.
    if (!list.rows.isEmpty()) {
        list.focusedIndex = int(list.rows.size()) - 1;
        list.rows.last().selected = true;
    }
    return list;
}

// Lists everything below a folder, hidden and system entries included, as full paths in sorted
// order; comparing two such lists catches any file a build leaves behind, also dot-named temporary
// ones.
QStringList folderContents(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // QDirIterator::next returns each path with the folder in front, so lists from different
    // folders never compare equal by chance.
    while (it.hasNext())
        names << it.next();
    names.sort();
    // Sorting makes the result independent of the order the file system returns entries in.
    return names;
}

// A package whose state must survive a failed build.
void setEarlierPackage(AppState& state)
{
    // A package from an earlier build; failure tests compare these three values afterwards to
    // prove a failed build left them alone.
    state.package.g_file_is_ready = true;
    state.package.g_file_name = QStringLiteral("/earlier/paczka.zip");
    // An id no fresh build in these tests is checked against; only its survival matters.
    state.package.g_file_id = 7;
}

} // namespace

// Each test builds its own AppState, dialogs and status report, so only the database connection
// and the temporary folder live across the test functions.
class TestPackageBuilder : public QObject
{
    Q_OBJECT

private:
    // The event log handed to every TDataModule1 the tests make.
    MemoryEventLog m_log;
    // Made once in initTestCase; fileRecords counts through it, and build uses it unless a test
    // passes a database of its own.
    std::unique_ptr<TDataModule1> m_db;
    // Replaced in init, so the previous test's folder and everything built in it are removed
    // before the next test starts.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Resolves a name relative to the current test's temporary folder.
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    QStringList paths(const QStringList& relative) const
    {
        QStringList result;
        for (const QString& item : relative)
            result << path(item);
        return result;
    }

    // The source each entry of a package made from src/ was packed from.
    QString sourceOfEntry(const QString& entry) const { return path(QStringLiteral("src/") + entry); }

    // Counts FILES rows through the shared connection's default transaction; returns -1 if the
    // query fails or yields no row.
    int fileRecords()
    {
        QSqlQuery query(m_db->default_trans());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM FILES")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    // Makes the table, session and builder afresh for each call, in the order the builder needs
    // them, and returns what buildPackage returns; state.package reaches the builder only through
    // the session, and the tests read the results back from it afterwards.
    bool build(AppState& state, Dialogs& dialogs, RecordingStatusReport& report, const FileList& list,
               const QString& target, bool hideNames, TDataModule1* db = nullptr)
    {
        // A test that needs a refusing or size-limited database passes it as db; all other builds
        // record into m_db.
        FilesTable files(db ? *db : *m_db);
        PackageSession session(state.package, dialogs, report);
        PackageBuilder builder(state.settings, session, files, dialogs, report);
        return builder.buildPackage(PackageSource{list, target, screenWidth}, hideNames);
    }

private slots:
    // Creates the database at its usual path once; the connection stays open for all tests.
    void initTestCase()
    {
        m_db = std::make_unique<TDataModule1>(m_log);
        m_db->createdatabase(Paths::databasePath());
    }

    // Closes the shared connection after the last test.
    void cleanupTestCase() { m_db->disconnectAll(); }

    void init()
    {
        // A new QTemporaryDir per test; the unique_ptr reset removes the previous one.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // A top-level file whose name and content are Polish text.
        writeFile(path(QStringLiteral("src/") + polishFile), QByteArray("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));
        // 300 KiB of random bytes, large enough that the archive is well past a trivial size.
        writeFile(path(QStringLiteral("src/raport.pdf")), randomBytes(300 * 1024));
        // A folder row's tree: a top file, a file one folder down and a hidden file, so folder
        // packing must walk nested and dot-named entries.
        writeFile(path(QStringLiteral("src/") + polishFolder + QStringLiteral("/a.txt")), QByteArray("a"));
        writeFile(path(QStringLiteral("src/") + polishFolder + QStringLiteral("/zal/b.pdf")), randomBytes(4096));
        writeFile(path(QStringLiteral("src/") + polishFolder + QStringLiteral("/.ukryty")), QByteArray("ukryty"));
        // Same file name as src/raport.pdf in another folder, used by the case of two entries that
        // would unpack to one place.
        writeFile(path(QStringLiteral("src/inne/raport.pdf")), QByteArray("inny raport"));
        // out/ must exist beforehand because a missing target folder is itself a failure case.
        QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    }

    // Every entry is WinZip AES-256 under the password; folder entries keep their folder's
    // name and tree, file rows go to the top level, Polish names come through intact.
    void archiveEntries_data()
    {
        // rows are paths under the test folder, entries the names expected in the archive, content
        // the expected g_file_content after the build.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("content");

        // Entry names of the folder's three files: under the folder's own name, relative to src/.
        const QString a = polishFolder + QStringLiteral("/a.txt");
        const QString b = polishFolder + QStringLiteral("/zal/b.pdf");
        const QString hidden = polishFolder + QStringLiteral("/.ukryty");
        // Entries are compared after sorting, while content keeps the order of the rows.
        QTest::newRow("files at the top level")
            << QStringList{QStringLiteral("src/") + polishFile, QStringLiteral("src/raport.pdf")}
            << QStringList{QStringLiteral("raport.pdf"), polishFile}
            << QStringList{polishFile, QStringLiteral("raport.pdf")};
        // A folder row's content is the folder's name alone, while its entries are its files.
        QTest::newRow("folder entry") << QStringList{QStringLiteral("src/") + polishFolder} << QStringList{hidden, a, b}
                                      << QStringList{polishFolder};
        // A trailing slash must still give the folder's name, not an empty one, both in entries
        // and in content.
        QTest::newRow("folder entry with a trailing slash")
            << QStringList{QStringLiteral("src/") + polishFolder + QLatin1Char('/')} << QStringList{hidden, a, b}
            << QStringList{polishFolder};
        // Mixed rows: the folder's files keep their tree while file rows sit at the top level
        // beside them.
        QTest::newRow("files and a folder")
            << QStringList{QStringLiteral("src/raport.pdf"), QStringLiteral("src/") + polishFolder,
                           QStringLiteral("src/") + polishFile}
            << QStringList{hidden, a, b, QStringLiteral("raport.pdf"), polishFile}
            << QStringList{QStringLiteral("raport.pdf"), polishFolder, polishFile};
    }

    void archiveEntries()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, content);

        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const QString target = path(QStringLiteral("out/paczka.zip"));
        // hideNames is false, so every name is stored in the package itself.
        QVERIFY(build(state, dialogs, report, fileListOf(paths(rows)), target, false));
        QVERIFY(dialogs.allAnswered());

        QVERIFY(state.package.g_file_is_ready);
        QCOMPARE(state.package.g_file_name, target);
        QCOMPARE(state.package.g_file_content, content);
        // Exactly one status line: the ready line with the size of the file actually written,
        // formatted by formatuj_rozmiar_pliku.
        QCOMPARE(report.lines, QStringList{QStringLiteral("Plik jest gotowy do wysłania (") +
                                           formatuj_rozmiar_pliku(QFileInfo(target).size()) + QLatin1Char(')')});
        // Progress is reported from 0 through to 100.
        QCOMPARE(report.percents.first(), 0);
        QCOMPARE(report.percents.last(), 100);

        // A map from each entry name to the properties 7-Zip lists for it.
        const auto listed = SevenZip::entries(target, password);
        entries.sort();
        QCOMPARE(listed.keys(), entries);
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            // 7-Zip's listing marks an encrypted entry with "+" and names the method, which must
            // be AES-256 for every entry.
            QCOMPARE(it.value().value(QStringLiteral("Encrypted")), QStringLiteral("+"));
            QVERIFY2(it.value().value(QStringLiteral("Method")).contains(QStringLiteral("AES-256")),
                     qPrintable(it.key()));
        }

        // 7-Zip's test command must pass every entry under the right password.
        const SevenZip test = SevenZip::run({QStringLiteral("t"), QStringLiteral("-p") + password, target});
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                 qPrintable(test.output));
        // This password is the right one with its blank removed, so failing here shows the blank
        // is part of the key.
        const SevenZip wrong = SevenZip::run({QStringLiteral("t"), QStringLiteral("-pHq7kLm9#Pz2w"), target});
        QVERIFY2(wrong.exitCode != 0, qPrintable(wrong.output));

        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = SevenZip::run(
            {QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + unpacked, target});
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        // Works for both kinds of rows because entries are relative to src/: a file row's
        // top-level name and a folder row's path both map back through sourceOfEntry.
        for (const QString& entry : std::as_const(entries))
            QVERIFY2(readFile(unpacked + QLatin1Char('/') + entry) == readFile(sourceOfEntry(entry)),
                     qPrintable(entry));
    }

    // Hidden names: the package holds one encrypted entry, the inner archive, which lists
    // the real names. The inner archive is made apart from the user's files and is gone
    // afterwards; a file of the user's that bears its name is left alone.
    void hiddenNames()
    {
        const QString target = path(QStringLiteral("out/paczka.zip"));
        // A user's file named as the inner archive would be, beside the package; the build must
        // neither overwrite nor remove it.
        const QString usersFile = path(QStringLiteral("out/paczka-.zip"));
        writeFile(usersFile, QByteArray("to nie jest archiwum"));
        // The temp folder before the build, to show the inner archive never goes there.
        const QStringList before = folderContents(Paths::tempFolder());

        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const FileList list = fileListOf(paths({QStringLiteral("src/raport.pdf"), QStringLiteral("src/") + polishFolder,
                                                QStringLiteral("src/") + polishFile}));
        // The inner archive is made in a private folder beside the package, not in TEMP,
        // whose disk may be too small for it.
        QStringList innerFolders;
        // Called on each progress report: scans out/ for sub-folders, hidden ones included, that
        // hold the inner archive, so the private folder is seen while it exists.
        report.onProgress = [&] {
            const QDir out(path(QStringLiteral("out")));
            for (const QString& name : out.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (QFileInfo::exists(out.filePath(name + QStringLiteral("/paczka-.zip"))) &&
                    !innerFolders.contains(name))
                    innerFolders << name;
            }
        };
        // hideNames is true, so the package should hold the inner archive only.
        QVERIFY(build(state, dialogs, report, list, target, true));
        QVERIFY(dialogs.allAnswered());
        QVERIFY(state.package.g_file_is_ready);
        // With hidden names the content lists one fixed line instead of the rows' names.
        QCOMPARE(state.package.g_file_content, QStringList{QStringLiteral("Nazwy plików zostały ukryte")});
        // Exactly one private folder held the inner archive during the build.
        QCOMPARE(innerFolders.size(), 1);
        // The private folder gives neither group nor others read or write access.
        QCOMPARE(QFileInfo(path(QStringLiteral("out/") + innerFolders.first())).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        // After the build only the user's file and the package remain: the private folder and its
        // inner archive are gone.
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("paczka-.zip"), QStringLiteral("paczka.zip")}));

        // The outer archive is encrypted and lists only the inner archive's name.
        const auto outer = SevenZip::entries(target, password);
        QCOMPARE(outer.keys(), QStringList{QStringLiteral("paczka-.zip")});
        QVERIFY(outer.first().value(QStringLiteral("Method")).contains(QStringLiteral("AES-256")));

        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = SevenZip::run(
            {QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + unpacked, target});
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        // The inner archive is read with an empty password.
        const auto inner = SevenZip::entries(unpacked + QStringLiteral("/paczka-.zip"), QString());
        QStringList real{polishFolder + QStringLiteral("/.ukryty"), polishFolder + QStringLiteral("/a.txt"),
                         polishFolder + QStringLiteral("/zal/b.pdf"), QStringLiteral("raport.pdf"), polishFile};
        real.sort();
        QCOMPARE(inner.keys(), real);
        // The inner archive's entries are stored unencrypted; the outer encryption covers them.
        for (const auto& properties : inner)
            QCOMPARE(properties.value(QStringLiteral("Encrypted")), QStringLiteral("-"));

        // The user's same-named file still holds its own bytes.
        QCOMPARE(readFile(usersFile), QByteArray("to nie jest archiwum"));
        // Nothing was left in, or taken from, the temp folder.
        QCOMPARE(folderContents(Paths::tempFolder()), before);

        // The record keeps the real paths.
        QSqlQuery query(m_db->default_trans());
        // FILE_CONTENT holds each row's source path followed by CR LF, the last row included, even
        // though the names are hidden in the archive.
        QVERIFY(query.prepare(QStringLiteral("SELECT FILE_CONTENT FROM FILES WHERE ID = ?")));
        query.addBindValue(state.package.g_file_id);
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toString(), list.rows[0].sourcePath() + QStringLiteral("\r\n") +
                                                list.rows[1].sourcePath() + QStringLiteral("\r\n") +
                                                list.rows[2].sourcePath() + QStringLiteral("\r\n"));
    }

    // The FILES row, read back by the database's own tool and by a fresh connection.
    void packageRecord_data()
    {
        // Decides whether the archive's bytes go into the FILE column.
        QTest::addColumn<bool>("saveToDb");
        QTest::newRow("archive kept in the record") << true;
        QTest::newRow("archive not kept") << false;
    }

    void packageRecord()
    {
        QFETCH(bool, saveToDb);

        AppState state;
        state.package.g_current_password = password;
        // The setting the builder reads when choosing whether to keep the archive in the record.
        state.settings.g_file_save_to_db = saveToDb;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        // The package is named after the Polish file, so the NAME column must round-trip non-ASCII
        // text.
        const QString target = path(QStringLiteral("out/") + polishFile + QStringLiteral(".zip"));
        const FileList list = fileListOf(paths({QStringLiteral("src/raport.pdf"), QStringLiteral("src/") + polishFolder,
                                                QStringLiteral("src/") + polishFile}));
        // Exactly one row must be added by this build.
        const int recordsBefore = fileRecords();
        QVERIFY(build(state, dialogs, report, list, target, false));
        QCOMPARE(fileRecords(), recordsBefore + 1);
        const QByteArray archive = readFile(target);

        // Closing the program's connections rolls back whatever was not committed.
        m_db->disconnectAll();
        // The row is found by the id the build put into the package state.
        const QString id = QString::number(state.package.g_file_id);
        // Three SELECTs give three output lines: six fields joined by '|', with the FILE length or
        // NULL and whether a date is set; then SOURCE_FILE; then FILE_CONTENT with CR and LF made
        // visible so it stays on one line.
        const QStringList row = Isql::query(
            Paths::databasePath(),
            QStringLiteral("SELECT NAME || '|' || \"SIZE\" || '|' || SHA1 || '|' || \"PASSWORD\" || '|' || "
                           "COALESCE(CAST(OCTET_LENGTH(\"FILE\") AS VARCHAR(20)), 'NULL') || '|' || "
                           "IIF(INSERT_DATE IS NULL, 'no date', 'dated') FROM FILES WHERE ID = %1;\n"
                           "SELECT CAST(SOURCE_FILE AS VARCHAR(2000)) FROM FILES WHERE ID = %1;\n"
                           "SELECT REPLACE(REPLACE(CAST(FILE_CONTENT AS VARCHAR(8000)), ASCII_CHAR(13), '<CR>'), "
                           "ASCII_CHAR(10), '<LF>') FROM FILES WHERE ID = %1;\n")
                .arg(id));
        // One line per SELECT; a missing row would give fewer.
        QCOMPARE(row.size(), 3);
        const QStringList fields = row[0].split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 6);
        // NAME holds the file name only, without its folder.
        QCOMPARE(fields[0], polishFile + QStringLiteral(".zip"));
        // SIZE is the archive's length in bytes as read from disk.
        QCOMPARE(fields[1], QString::number(archive.size()));
        QByteArray sha1sum;
        QVERIFY(runExternalTool(QStringLiteral("sha1sum"), {target}, QByteArray(), sha1sum));
        // sha1sum prints the hash before the file name; its first 40 characters, in upper case,
        // must equal the SHA1 column.
        QCOMPARE(fields[2], QString::fromLatin1(sha1sum.left(40)).toUpper());
        QByteArray deciphered;
        // The PASSWORD column is stored enciphered; openssl deciphers it with the program's key
        // and IV, the IV extended by eight zero bytes.
        QVERIFY(opensslEnc(QStringLiteral("aes-192-cbc"), QByteArray(CipherKeys::g_EncodedKey),
                           QByteArray(CipherKeys::g_EncodedIV) + QByteArray(8, '\0'), true, true, fields[3].toLatin1(),
                           deciphered));
        // Blanks at the end of the deciphered text are cut before comparing; the password's inner
        // blank is kept.
        while (deciphered.endsWith(' '))
            deciphered.chop(1);
        QCOMPARE(QString::fromUtf8(deciphered), password);
        // The FILE length equals the archive size when the archive is kept, and the column is NULL
        // otherwise.
        QCOMPARE(fields[4], saveToDb ? QString::number(archive.size()) : QStringLiteral("NULL"));
        QCOMPARE(fields[5], QStringLiteral("dated"));
        // SOURCE_FILE holds the package's full path.
        QCOMPARE(row[1], target);
        QString content;
        // The expected content in the same visible form as the query gives: each source path, then
        // the CR and LF markers.
        for (const FileListRow& fileRow : list.rows)
            content += fileRow.sourcePath() + QStringLiteral("<CR><LF>");
        QCOMPARE(row[2], content);

        // The binary columns through a fresh connection.
        TDataModule1 reader(m_log);
        // A second module opens the existing database, so the binary columns are read back as
        // committed data rather than through the connection that wrote them.
        reader.setDatabase(Paths::databasePath());
        {
            QSqlQuery query(reader.default_trans());
            QVERIFY(query.prepare(
                QStringLiteral("SELECT \"FILE\", LISTVIEW_STREAM, LISTVIEW_IMAGES FROM FILES WHERE ID = ?")));
            query.addBindValue(state.package.g_file_id);
            QVERIFY(query.exec() && query.next());
            // FILE is NULL exactly when the archive is not kept.
            QCOMPARE(query.value(0).isNull(), !saveToDb);
            if (saveToDb)
                QVERIFY(query.value(0).toByteArray() == archive);

            FileList rows;
            // The list stream must rebuild the same rows and the same focused row as the list the
            // build was given.
            QVERIFY(LVLoadFromStream(rows, query.value(1).toByteArray(), true));
            QCOMPARE(rows.rows, list.rows);
            QCOMPARE(rows.focusedIndex, list.focusedIndex);

            ImageList pictures;
            // The saved image list keeps every picture: same count, same size, same colour at the
            // centre.
            QVERIFY(ImagelistLoadImages(query.value(2).toByteArray(), pictures));
            QCOMPARE(pictures.count(), list.images.count());
            for (int i = 0; i < pictures.count(); ++i) {
                QCOMPARE(pictures.image(i).size(), list.images.image(i).size());
                QCOMPARE(pictures.image(i).pixel(8, 8), list.images.image(i).pixel(8, 8));
                // Pixel (0,15) must load with zero alpha, so transparency is kept through the
                // stream.
                QCOMPARE(qAlpha(pictures.image(i).pixel(0, 15)), 0);
            }
        }
        // Releases the second connection before the next test uses the database.
        reader.disconnectAll();
    }

    // Every failure is told in its own words and changes nothing: the earlier package
    // stays ready, no record is written and no archive appears.
    void failures_data()
    {
        // Each case gives the rows, the target under the test folder, whether names are hidden,
        // the expected messages in order and a text the first message must hold.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("hideNames");
        QTest::addColumn<QStringList>("messages"); // each message begins with its line
        QTest::addColumn<QString>("detail");       // and the first one holds this

        // A second name for the add-failure prefix, to keep the rows short.
        const QString& added = addFailed;
        // The empty-list message is matched as a prefix, so this whole text must begin it.
        const QString empty =
            QStringLiteral("Lista plików do wysłania jest pusta. Dodaj pliki lub foldery, które chcesz wysłać.");
        // Two files that exist, used where the rows are not what fails.
        const QStringList two{QStringLiteral("src/raport.pdf"), QStringLiteral("src/") + polishFile};
        // A readable file and one that does not exist; the missing one's name is the expected
        // detail.
        const QStringList withMissing{QStringLiteral("src/raport.pdf"), QStringLiteral("src/nie ma.txt")};

        // An empty detail is held by any text; for a bad name the whole message is compared in
        // failures.
        QTest::newRow("name with a question mark") << two << "out/pa?czka.zip" << false << QStringList{badName} << "";
        // A target that ends in a slash has no file name.
        QTest::newRow("no file name") << two << "out/" << false << QStringList{badName} << "";
        QTest::newRow("empty list") << QStringList() << "out/paczka.zip" << false << QStringList{empty} << "";
        QTest::newRow("empty list, hidden names")
            << QStringList() << "out/paczka.zip" << true << QStringList{empty} << "";
        // The missing file's name must appear in the first message.
        QTest::newRow("missing file") << withMissing << "out/paczka.zip" << false << QStringList{added} << "nie ma.txt";
        // The inner archive fails on the missing file, then the package file misses the inner archive.
        QTest::newRow("missing file, hidden names")
            << withMissing << "out/paczka.zip" << true << QStringList{added, added} << "nie ma.txt";
        // Both would unpack to the same place, one over the other.
        QTest::newRow("two entries of one name")
            << QStringList{QStringLiteral("src/raport.pdf"), QStringLiteral("src/inne/raport.pdf")} << "out/paczka.zip"
            << false << QStringList{added} << "raport.pdf";
        // Adding the same folder twice fails on its second copy; the detail is a phrase of that
        // message.
        QTest::newRow("the same folder twice")
            << QStringList{QStringLiteral("src/") + polishFolder, QStringLiteral("src/") + polishFolder}
            << "out/paczka.zip" << false << QStringList{added} << "jest już w archiwum";
        // An empty expected message is a prefix of any text, so only the detail, the folder's
        // name, is checked here.
        QTest::newRow("missing target folder")
            << two << "brak folderu/paczka.zip" << false << QStringList{QString()} << "brak folderu";
        // The inner archive's folder would lie beside the package.
        QTest::newRow("missing target folder, hidden names")
            << two << "brak folderu/paczka.zip" << true
            << QStringList{QStringLiteral("Nie udało się utworzyć folderu tymczasowego w ")} << "brak folderu";
    }

    void failures()
    {
        // The first message shown is checked for detail; each shown message is checked for its own
        // start.
        QFETCH(QStringList, rows);
        QFETCH(QString, target);
        QFETCH(bool, hideNames);
        QFETCH(QStringList, messages);
        QFETCH(QString, detail);

        AppState state;
        state.package.g_current_password = password;
        // Every case begins with the earlier package ready, which the build must leave as it was.
        setEarlierPackage(state);
        ScriptedDialogs dialogs;
        // One scripted answer for each expected message; the texts are checked after the build.
        for (qsizetype i = 0; i < messages.size(); ++i)
            dialogs.expectMessage();
        RecordingStatusReport report;
        const int recordsBefore = fileRecords();
        // The temp folder before the build, so leftovers from any path, hidden names included, are
        // caught.
        const QStringList tempBefore = folderContents(Paths::tempFolder());

        // Every case must return false rather than throw; only database errors are raised.
        QVERIFY(!build(state, dialogs, report, fileListOf(paths(rows)), path(target), hideNames));
        QVERIFY(dialogs.allAnswered());
        // No message beyond the expected ones appeared.
        QCOMPARE(dialogs.shown.size(), messages.size());
        for (qsizetype i = 0; i < messages.size(); ++i)
            QVERIFY2(dialogs.shown[i].text.startsWith(messages[i]), qPrintable(dialogs.shown[i].text));
        QVERIFY2(dialogs.shown[0].text.contains(detail), qPrintable(dialogs.shown[0].text));
        // A bad name is told with the bare message and nothing after it.
        if (messages[0] == badName)
            QCOMPARE(dialogs.shown[0].text, badName);

        // The earlier package's ready flag, name and id are untouched.
        QVERIFY(state.package.g_file_is_ready);
        QCOMPARE(state.package.g_file_name, QStringLiteral("/earlier/paczka.zip"));
        QCOMPARE(state.package.g_file_id, 7);
        // A failed build writes no status line, not even the ready line.
        QVERIFY(report.lines.isEmpty());
        QCOMPARE(fileRecords(), recordsBefore);
        // out/ stays empty: no archive, partial file or private folder is left.
        QCOMPARE(folderContents(path(QStringLiteral("out"))), QStringList());
        // Nor does anything stay behind in the temp folder.
        QCOMPARE(folderContents(Paths::tempFolder()), tempBefore);
        // Emptied at the start of every attempt; only the rows walked before a failed add stay.
        if (messages[0] != addFailed)
            QVERIFY(state.package.g_file_content.isEmpty());
    }

    // A write that fails once the task runs: "Błąd: " with the task's reason, and the
    // progress bar shows the task's end.
    void writeFailsInTheTask()
    {
        // Only the super-user passes the folder's write check on /proc; anyone else is
        // refused before the task.
        const QString target = QStringLiteral("/proc/velmora-paczka.zip");
        // The package state starts as in failures, so a write failure must also leave it alone.
        AppState state;
        state.package.g_current_password = password;
        setEarlierPackage(state);
        ScriptedDialogs dialogs;
        // A single message naming the target's folder is expected, whichever of the two paths is
        // taken.
        dialogs.expectMessage(QStringLiteral("/proc/"));
        RecordingStatusReport report;
        const int recordsBefore = fileRecords();
        // A single small file, so the refusal comes from the target, not the sources.
        QVERIFY(!build(state, dialogs, report, fileListOf(paths({QStringLiteral("src/raport.pdf")})), target, false));
        QVERIFY(dialogs.allAnswered());
        // No file appears in /proc on either path.
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(fileRecords(), recordsBefore);
        QCOMPARE(state.package.g_file_id, 7);
        // A message starting with the error prefix shows the task ran and failed, and then the bar
        // must end at 100; any other message is the check before the task, which only a non-root
        // user may meet.
        if (dialogs.shown[0].text.startsWith(QStringLiteral("Błąd: ")))
            QCOMPARE(report.percents.last(), 100);
        else
            QVERIFY2(::geteuid() != 0, qPrintable(dialogs.shown[0].text));
    }

    // The package is ready only once its record is committed: when the database refuses the
    // record, no package is marked ready for a send that could never be found again, and no
    // archive stays behind that no record knows of.
    void readyOnlyAfterTheRecord_data()
    {
        QTest::addColumn<bool>("saveToDb");
        QTest::addColumn<QString>("source");
        // raport.pdf is 300 KiB; dane.bin, 6 MiB of random bytes, gives an archive large enough to
        // be streamed into the record.
        QTest::newRow("small archive kept in the record") << true << QStringLiteral("src/raport.pdf");
        QTest::newRow("large archive streamed into the record") << true << QStringLiteral("src/dane.bin");
        QTest::newRow("archive not kept") << false << QStringLiteral("src/raport.pdf");
    }

    void readyOnlyAfterTheRecord()
    {
        QFETCH(bool, saveToDb);
        QFETCH(QString, source);
        // Written in every case, though only the second row packs it.
        writeFile(path(QStringLiteral("src/dane.bin")), randomBytes(6 << 20));
        // A database of its own, so the trigger below never touches m_db's FILES table.
        const QString database = path(QStringLiteral("odmowa.fdb"));
        TDataModule1 refusing(m_log);
        refusing.createdatabase(database);
        refusing.disconnectAll();
        // isql creates an exception and a BEFORE INSERT trigger that raises it, so every insert
        // into FILES fails; SET TERM lets the trigger body hold a ';'.
        const Isql::Result trigger = Isql::run(database, QStringLiteral("CREATE EXCEPTION NO_FILES 'brak zgody';\n"
                                                                        "SET TERM ^ ;\n"
                                                                        "CREATE TRIGGER FILES_REFUSE FOR FILES "
                                                                        "ACTIVE BEFORE INSERT POSITION 10 AS "
                                                                        "BEGIN EXCEPTION NO_FILES; END^\n"
                                                                        "SET TERM ; ^\n"
                                                                        "COMMIT;\n"));
        // Without the trigger the build would succeed and the test would prove nothing.
        QVERIFY2(trigger.exitCode == 0, qPrintable(trigger.err));

        AppState state;
        state.package.g_current_password = password;
        state.settings.g_file_save_to_db = saveToDb;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const FileList list = fileListOf(paths({source}));
        // A refused record is raised as PlatformError, not returned as a failed build.
        QVERIFY_THROWS_EXCEPTION(PlatformError, build(state, dialogs, report, list,
                                                      path(QStringLiteral("out/paczka.zip")), false, &refusing));
        QVERIFY(dialogs.allAnswered());
        // The archive written before the refused insert is removed again.
        QCOMPARE(folderContents(path(QStringLiteral("out"))), QStringList());
        // The state starts empty here and stays so: not ready, no name, id 0.
        QVERIFY(!state.package.g_file_is_ready);
        QCOMPARE(state.package.g_file_name, QString());
        QCOMPARE(state.package.g_file_id, 0);
        // No ready line was written for a package that has no record.
        QVERIFY(report.lines.isEmpty());
        refusing.disconnectAll();
    }

    // The archive goes into its record while it is written: the recorded bytes are the
    // archive file's, also when they are many times what the writer and the record hold
    // at once, and when a small archive goes in with the row after it is written.
    void recordedWhileWritten_data()
    {
        QTest::addColumn<qint64>("largeFileSize");
        QTest::addColumn<qint64>("leastArchiveSize");
        // 20 MiB of random data in the folder, so the archive must exceed 20 MiB, many times what
        // a writer buffer holds.
        QTest::newRow("large, streamed") << qint64(20 << 20) << qint64(20 << 20);
        // Text only, 60 KiB and 40 small files: the small-archive path, where the archive goes in
        // with the row after it is written.
        QTest::newRow("small, after the archive") << qint64(0) << qint64(1);
        // Across the size where the archive stops being held in memory.
        QTest::newRow("just over the small size") << qint64(4 << 20) << qint64(4 << 20);
    }

    void recordedWhileWritten()
    {
        QFETCH(qint64, largeFileSize);
        QFETCH(qint64, leastArchiveSize);
        QByteArray text;
        // The text reaches 12 MiB with a large file, 60 KiB otherwise; each line's numbers come
        // from the current size modulo two primes, so lines keep varying.
        while (text.size() < (largeFileSize ? (12 << 20) : (60 << 10)))
            text += "Zestawienie kwartalne, pozycja " + QByteArray::number(text.size() % 7919) + ", kwota " +
                    QByteArray::number(text.size() % 104729) + " zł\n";
        // A compressible text file beside the random one.
        writeFile(path(QStringLiteral("duże/tekst.txt")), text);
        if (largeFileSize)
            writeFile(path(QStringLiteral("duże/dane.bin")), randomBytes(largeFileSize));
        // Forty small files cut from the text: file i starts at byte i * 1000 and takes 500 + 97 i
        // bytes, so file 39 takes 4283 bytes from byte 39000, which lies within the 60 KiB text.
        for (int i = 0; i < 40; ++i)
            writeFile(path(QStringLiteral("duże/małe/%1.txt").arg(i)), text.mid(i * 1000, 500 + i * 97));

        AppState state;
        state.package.g_current_password = password;
        // The archive must be kept in the record for the FILE column to be compared.
        state.settings.g_file_save_to_db = true;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const QString target = path(QStringLiteral("out/paczka.zip"));
        // One folder row holds all the files.
        QVERIFY(build(state, dialogs, report, fileListOf(paths({QStringLiteral("duże")})), target, false));
        QVERIFY(dialogs.allAnswered());
        QVERIFY(state.package.g_file_is_ready);
        // One bar for the whole build: the record follows the archive, not a second run from 0.
        QVERIFY(std::is_sorted(report.percents.begin(), report.percents.end()));
        QCOMPARE(report.percents.last(), 100);

        // The file on disk is the reference for what the record must hold.
        const QByteArray archive = readFile(target);
        // Strictly greater: the 20 MiB case proves the archive is larger than its random part.
        QVERIFY(archive.size() > leastArchiveSize);
        QSqlQuery query(m_db->default_trans());
        QVERIFY(query.prepare(QStringLiteral("SELECT \"FILE\", \"SIZE\", SHA1 FROM FILES WHERE ID = ?")));
        query.addBindValue(state.package.g_file_id);
        QVERIFY(query.exec() && query.next());
        // The FILE column holds exactly the archive file's bytes.
        QVERIFY(query.value(0).toByteArray() == archive);
        QCOMPARE(query.value(1).toLongLong(), archive.size());
        // The SHA1 column, trimmed, is the upper-case hex SHA-1 of those bytes.
        QCOMPARE(query.value(2).toString().trimmed(),
                 QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha1).toHex().toUpper()));
    }

    // A disk that fills up half-way, under the archive or under the database, leaves neither
    // the archive nor a FILES row; the archive's failure is told, the database's is raised
    // as every database error is.
    void fullDiskHalfWay_data()
    {
        // Chooses which disk is made small: the one under out/ or the one under the database.
        QTest::addColumn<bool>("databaseDiskFull");
        QTest::newRow("the archive's disk") << false;
        QTest::newRow("the database's disk") << true;
    }

    void fullDiskHalfWay()
    {
        QFETCH(bool, databaseDiskFull);
        // 32 MiB of random bytes cannot fit on either small disk, even compressed.
        writeFile(path(QStringLiteral("src/dane.bin")), randomBytes(32 << 20));
        // The database name is relative when it goes on the small disk and a full path under the
        // test folder otherwise.
        const QString database = databaseDiskFull ? QStringLiteral("VELMORA.FDB") : path(QStringLiteral("baza.fdb"));
        // 14 MiB when the database fills up, 6 MiB when the archive does; in each case the other
        // side has room.
        SmallDisk disk(databaseDiskFull ? (14 << 20) : (6 << 20));
        // The test is skipped where the small disk cannot be made, with the reason it gives.
        if (!disk.isValid())
            QSKIP(qPrintable(disk.errorText()));
        const QString databasePath = databaseDiskFull ? disk.filePath(database) : database;
        // The archive goes to the small disk only in the archive's case.
        const QString out = databaseDiskFull ? path(QStringLiteral("out")) : disk.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        TDataModule1 module(m_log);
        // A fresh database on the chosen disk, so its FILES table starts with no rows.
        module.createdatabase(databasePath);

        AppState state;
        state.package.g_current_password = password;
        state.settings.g_file_save_to_db = true;
        // The earlier package is set so a change made by the failed build would show.
        setEarlierPackage(state);
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const FileList list = fileListOf(paths({QStringLiteral("src/dane.bin")}));
        const QString target = out + QStringLiteral("/paczka.zip");
        if (databaseDiskFull) {
            // A full database disk is a database error and is raised.
            QVERIFY_THROWS_EXCEPTION(PlatformError, build(state, dialogs, report, list, target, false, &module));
        } else {
            // A full archive disk is told with the error prefix and returned as a failed build.
            dialogs.expectMessage(QStringLiteral("Błąd: "));
            QVERIFY(!build(state, dialogs, report, list, target, false, &module));
            // The message carries the system's text for a full disk, in the local encoding.
            QVERIFY2(dialogs.shown[0].text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                     qPrintable(dialogs.shown[0].text));
        }
        QVERIFY(dialogs.allAnswered());
        // Neither the archive nor any partial file stays in out/.
        QCOMPARE(folderContents(out), QStringList());
        QVERIFY(report.lines.isEmpty());
        // The package state never took the failed target's name.
        QVERIFY(state.package.g_file_name != target);
        module.disconnectAll();
        // isql, after the module disconnects, confirms no FILES row was committed.
        QCOMPARE(Isql::query(databasePath, QStringLiteral("SELECT COUNT(*) FROM FILES;")),
                 QStringList{QStringLiteral("0")});
    }

    // A folder row takes every regular file below it, hidden ones and those of nested folders,
    // under the folder's name; an empty folder gives no entry. Links round a loop, dangling
    // links and FIFOs hold up neither the walk nor the write; a link out of the folder is
    // named in the status memo instead of followed.
    void folderRowTakesEveryFileBelow_data()
    {
        // Two trees, chosen by name in the test.
        QTest::addColumn<QString>("tree");
        QTest::newRow("nested, hidden and empty folders") << "nested";
        QTest::newRow("loops, dangling links and FIFOs") << "loops";
    }

    void folderRowTakesEveryFileBelow()
    {
        QFETCH(QString, tree);
        // A folder name with a blank; entries are expected under "Raport Q1/".
        const QString folder = path(QStringLiteral("src/Raport Q1"));
        // Expected files by their names below the folder, with their contents.
        QMap<QString, QByteArray> files; // by name below the folder
        if (tree == QLatin1String("nested")) {
            // A hidden file, a file of just over 3 MiB, a deeply nested Polish name and a file
            // inside a hidden folder; each must be packed.
            files = {{QStringLiteral("a.txt"), "pierwszy"},
                     {QStringLiteral(".ukryty"), "hidden"},
                     {QStringLiteral("zał/b.pdf"), randomBytes(3 * 1024 * 1024 + 5)},
                     {QStringLiteral("zał/głęboko/Źdźbło żółwia.txt"), "żółw"},
                     {QStringLiteral("zał/.git/config"), "[core]"}};
        } else {
            // Two plain files, one in a sub-folder, for the links and FIFOs to sit between.
            files = {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("sub/c.txt"), "c"}};
        }
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(folder + QLatin1Char('/') + it.key(), it.value());
        // Only the link leading out of the folder is expected to be named.
        QStringList skipped; // the status lines of links left out
        if (tree == QLatin1String("nested")) {
            // Empty nested folders must give no entry.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/pusty/pod")));
        } else {
            // A file outside the folder, the target of the link that leads out.
            writeFile(path(QStringLiteral("src/outside.txt")), "outside");
            // Makes a symbolic link below the folder, its target given relative to the link.
            const auto link = [&folder](const char* target, const char* name) {
                return ::symlink(target, (QFile::encodeName(folder) + '/' + name).constData()) == 0;
            };
            // A link from sub/ to the folder itself: following it would walk round a loop.
            QVERIFY(link("..", "sub/up"));
            // A link to its own folder, another loop.
            QVERIFY(link(".", "here"));
            // A link to itself, which can never resolve.
            QVERIFY(link("self", "self"));
            // A link to nothing.
            QVERIFY(link("nowhere", "dangling"));
            // The one link that resolves to a file, outside the folder: it must be named in a
            // status line, not packed.
            QVERIFY(link("../outside.txt", "linked.txt"));
            // FIFOs block a plain read until a writer comes, so the walk and the write must pass
            // them by.
            QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0644), 0);
            QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/sub/.fifo")).constData(), 0644), 0);
            // The status line expected for the outward link.
            skipped << skippedLinkLine(folder + QStringLiteral("/linked.txt"));
        }

        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const QString target = path(QStringLiteral("out/paczka.zip"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(build(state, dialogs, report, fileListOf({folder}), target, false));
        // The 30 second bound shows that no FIFO or loop held the build up.
        QVERIFY(timer.elapsed() < 30000);
        QVERIFY(dialogs.allAnswered());
        // Every status line but the last, the ready line, must be the expected skipped-link lines,
        // in order.
        QCOMPARE(report.lines.mid(0, report.lines.size() - 1), skipped); // the last line: the package is ready

        QStringList expected;
        // QMap keys come sorted, as do 7-Zip's listed keys, so the two lists compare directly.
        for (const QString& name : files.keys())
            expected << QStringLiteral("Raport Q1/") + name;
        const auto listed = SevenZip::entries(target, password);
        QCOMPARE(listed.keys(), expected);
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            // Names must reach other systems' unpackers as they stand, which takes the UTF-8 flag.
            if (it.key().toUtf8().size() != it.key().size())
                QVERIFY2(it.value().value(QStringLiteral("Characteristics")).contains(QStringLiteral("UTF8")),
                         qPrintable(it.key()));
        }
        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = SevenZip::run(
            {QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + unpacked, target});
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        // Each expected file unpacks with its exact bytes.
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(readFile(unpacked + QStringLiteral("/Raport Q1/") + it.key()) == it.value(), qPrintable(it.key()));
    }

    // A folder that holds no file makes no package: the build says so and changes nothing.
    void emptyFolderIsNoPackage()
    {
        // A folder holding only empty folders.
        QVERIFY(QDir().mkpath(path(QStringLiteral("src/pusty/pod"))));
        AppState state;
        state.package.g_current_password = password;
        setEarlierPackage(state);
        ScriptedDialogs dialogs;
        // The message shown for a folder with nothing to pack is matched by one of its phrases.
        dialogs.expectMessage(QStringLiteral("nie ma żadnych pozycji"));
        RecordingStatusReport report;
        const int recordsBefore = fileRecords();
        // The build fails and must change nothing the earlier package holds.
        QVERIFY(!build(state, dialogs, report, fileListOf(paths({QStringLiteral("src/pusty")})),
                       path(QStringLiteral("out/paczka.zip")), false));
        QVERIFY(dialogs.allAnswered());
        QVERIFY(state.package.g_file_is_ready);
        QCOMPARE(state.package.g_file_id, 7);
        QCOMPARE(fileRecords(), recordsBefore);
        // No archive or partial file is written.
        QCOMPARE(folderContents(path(QStringLiteral("out"))), QStringList());
    }

    // A file in a folder row that cannot be read, or a sub-folder that cannot be listed, stops
    // the build with the path that failed; no file of the folder is left out in silence.
    void unreadableInAFolder_data()
    {
        // The path below the folder whose permissions are taken away.
        QTest::addColumn<QString>("locked"); // below the folder
        // A file that cannot be opened for reading.
        QTest::newRow("unreadable file") << "zal/b.pdf";
        // A folder that can be neither listed nor entered; the file in it is not reached at all.
        QTest::newRow("unreadable sub-folder") << "zal";
    }

    void unreadableInAFolder()
    {
        QFETCH(QString, locked);
        // Root reads regardless of permissions, so the case cannot arise.
        if (::geteuid() == 0)
            QSKIP("permissions do not stop root from reading");
        const QString lockedPath = path(QStringLiteral("src/") + polishFolder + QLatin1Char('/') + locked);
        // Mode 0 takes every permission away from the file or folder.
        QCOMPARE(::chmod(QFile::encodeName(lockedPath).constData(), 0), 0);
        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        // The message must name the exact path that failed.
        dialogs.expectMessage(lockedPath);
        RecordingStatusReport report;
        // The result is kept so permissions can be restored before any check can end the test
        // early.
        const bool built = build(state, dialogs, report, fileListOf(paths({QStringLiteral("src/") + polishFolder})),
                                 path(QStringLiteral("out/paczka.zip")), false);
        ::chmod(QFile::encodeName(lockedPath).constData(), 0755);
        // The build stops instead of packing the rest of the folder.
        QVERIFY(!built);
        QVERIFY(dialogs.allAnswered());
        // The failure is told with the add-failure prefix.
        QVERIFY2(dialogs.shown[0].text.startsWith(addFailed), qPrintable(dialogs.shown[0].text));
        // No earlier package was set, so nothing is ready.
        QVERIFY(!state.package.g_file_is_ready);
        QCOMPARE(folderContents(path(QStringLiteral("out"))), QStringList());
    }

    // The packages of the fault seen by recipients: every local header of the package, and of
    // the inner archive of hidden names, agrees with its central record, and 7z, bsdtar and
    // (for the plain inner archive) Python's zipfile and unzip unpack every file intact.
    // Two large files once gave bsdtar a second file cut to the first one's size.
    void everyReaderUnpacksThePackage_data()
    {
        // rows are paths under the test folder; hideNames chooses the inner archive.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("hideNames");
        // Two random files, 1048577 bytes, one past 1 MiB, and 2000000 bytes.
        const QStringList two{QStringLiteral("src/duże/a.bin"), QStringLiteral("src/duże/b.bin")};
        const QString m = QStringLiteral("src/mieszane/");
        // Four rows are files and one, Teczka, is a folder holding seven files at two depths.
        const QStringList mixed{m + QStringLiteral("01 notatka.txt"), m + QStringLiteral("02 pusty.txt"),
                                m + QStringLiteral("Teczka"), m + QStringLiteral("05 losowy.bin"),
                                m + QStringLiteral("09 dwa.bin")};
        // The cases cross both row sets with both name modes.
        QTest::newRow("two large files") << two << false;
        QTest::newRow("eleven files of all sizes, a folder among them") << mixed << false;
        QTest::newRow("two large files, hidden names") << two << true;
        QTest::newRow("eleven files, hidden names") << mixed << true;
    }

    void everyReaderUnpacksThePackage()
    {
        QFETCH(QStringList, rows);
        QFETCH(bool, hideNames);
        // Repeating numbered lines cut to an exact size, so text files can sit just on or beside a
        // size boundary.
        const auto text = [](qsizetype size) {
            QByteArray bytes;
            for (int i = 0; bytes.size() < size; ++i)
                bytes += "Zestawienie kwartalne, pozycja " + QByteArray::number(i * 7919 % 100003) + ", wartość " +
                         QByteArray::number(i % 977) + "\n";
            return bytes.left(size);
        };
        // Sizes on and around 512 KiB and 1 MiB, an empty file, and files of several MiB, so
        // readers meet entries of every size class.
        writeFile(path(QStringLiteral("src/duże/a.bin")), randomBytes(1048577));
        writeFile(path(QStringLiteral("src/duże/b.bin")), randomBytes(2000000));
        const QString m = QStringLiteral("src/mieszane/");
        writeFile(path(m + QStringLiteral("01 notatka.txt")), text(3000));
        writeFile(path(m + QStringLiteral("02 pusty.txt")), QByteArray());
        writeFile(path(m + QStringLiteral("Teczka/03 kawałek.txt")), text(524288));
        writeFile(path(m + QStringLiteral("Teczka/04 kawałek i bajt.txt")), text(524289));
        writeFile(path(m + QStringLiteral("05 losowy.bin")), randomBytes(3000000));
        writeFile(path(m + QStringLiteral("Teczka/głębiej/06 raport.txt")), text(5000000));
        writeFile(path(m + QStringLiteral("Teczka/głębiej/07 mega.bin")), randomBytes(1048576));
        writeFile(path(m + QStringLiteral("Teczka/08 sto.txt")), text(100000));
        writeFile(path(m + QStringLiteral("09 dwa.bin")), randomBytes(2000001));
        writeFile(path(m + QStringLiteral("Teczka/10 tekst.txt")), text(700000));
        writeFile(path(m + QStringLiteral("Teczka/11 mały.txt")), "0123456789");

        // Each file as it is to come out: by its entry's name.
        QMap<QString, QByteArray> expected;
        // Builds the expected result from the sources: a file row by its name, a folder row's
        // files under the folder's name.
        for (const QString& row : std::as_const(rows)) {
            const QString source = path(row);
            const QString name = QFileInfo(source).fileName();
            if (QFileInfo(source).isDir()) {
                // filesBelow gives each file below the folder by its relative name with its bytes.
                for (auto [entry, bytes] : filesBelow(source).asKeyValueRange())
                    expected.insert(name + QLatin1Char('/') + entry, bytes);
            } else {
                expected.insert(name, readFile(source));
            }
        }
        // Two rows give two files; the mixed rows give four top files plus Teczka's seven, eleven
        // in all.
        QCOMPARE(expected.size(), rows.size() == 2 ? 2 : 11);

        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        const QString target = path(QStringLiteral("out/paczka.zip"));
        QVERIFY(build(state, dialogs, report, fileListOf(paths(rows)), target, hideNames));
        QVERIFY(dialogs.allAnswered());

        // Checks one archive three ways: ZipRecords finds no local header that disagrees with its
        // central record, and 7-Zip and bsdtar each unpack every expected file intact.
        const auto readersAgree = [&](const QString& archive, const QString& archivePassword,
                                      const QMap<QString, QByteArray>& files) {
            const ZipRecords::Reading reading = ZipRecords::read(archive);
            QVERIFY2(reading.faults.isEmpty(), qPrintable(reading.faults.join(QLatin1Char('\n'))));
            // Each reader unpacks into its own folder named after the archive, so their results
            // never mix.
            const QString by7z = archive + QStringLiteral(".7z");
            const SevenZip sevenZip = SevenZip::run(
                {QStringLiteral("x"), QStringLiteral("-p") + archivePassword, QStringLiteral("-o") + by7z, archive});
            QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
            QCOMPARE(filesBelow(by7z), files);
            const QString byBsdtar = archive + QStringLiteral(".bsdtar");
            const Bsdtar bsdtar = Bsdtar::extract(archive, byBsdtar, archivePassword);
            // bsdtar must also print nothing, so a warning counts as a failure.
            QVERIFY2(bsdtar.exitCode == 0 && bsdtar.output.isEmpty(), qPrintable(bsdtar.output));
            QCOMPARE(filesBelow(byBsdtar), files);
        };
        // Without hidden names the package itself is the archive to check.
        if (!hideNames) {
            readersAgree(target, password, expected);
            return;
        }
        // Where the inner archive lands when the package is unpacked into inner/.
        const QString inner = path(QStringLiteral("inner/paczka-.zip"));
        // The package is unpacked first so the inner archive can be read on its own.
        const SevenZip outer = SevenZip::run({QStringLiteral("x"), QStringLiteral("-p") + password,
                                              QStringLiteral("-o") + path(QStringLiteral("inner")), target});
        QVERIFY2(outer.exitCode == 0, qPrintable(outer.output));
        // The package holds a single entry whose bytes are the inner archive's.
        readersAgree(target, password, {{QStringLiteral("paczka-.zip"), readFile(inner)}});
        // QVERIFY and QCOMPARE inside the lambda return only from the lambda, so the test stops
        // here when they failed.
        if (QTest::currentTestFailed())
            return;
        // The inner archive has no password and must hold every file.
        readersAgree(inner, QString(), expected);
        if (QTest::currentTestFailed())
            return;
        QByteArray ignored;
        const QString byPython = path(QStringLiteral("inner/python"));
        // Python's zipfile unpacks the plain inner archive as well.
        QVERIFY(runExternalTool(
            QStringLiteral(VELMORA_SYSTEM_PYTHON),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"), inner,
             byPython},
            QByteArray(), ignored));
        QCOMPARE(filesBelow(byPython), expected);
        // unzip's quiet test of the inner archive must pass.
        QVERIFY(runExternalTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), inner}, QByteArray(), ignored));
    }

    // Anyone who can read a package lists its names and sizes: the package, and with hidden
    // names the inner folder and the plain inner archive, are the owner's alone, also under
    // the usual umask 022.
    void packageIsForTheOwnerAlone_data()
    {
        // Plain names, or names hidden behind an inner archive.
        QTest::addColumn<bool>("hideNames");
        QTest::newRow("names shown") << false;
        QTest::newRow("names hidden") << true;
    }

    void packageIsForTheOwnerAlone()
    {
        QFETCH(bool, hideNames);
        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        // lstat keeps links from being followed; the result is the permission bits, or -1 for a
        // path that is not there.
        const auto modeOf = [](const QString& file) {
            struct stat st;
            return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // The inner archive is whole, in its folder, while the package is written.
        QMap<QString, int> innerModes;
        // On each progress report, records the mode of every sub-folder of out/ and of each file
        // directly in it.
        report.onProgress = [&] {
            const QDir out(path(QStringLiteral("out")));
            for (const QString& folder : out.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
                innerModes.insert(folder, modeOf(out.filePath(folder)));
                for (const QString& file : QDir(out.filePath(folder)).entryList(QDir::Files | QDir::Hidden))
                    innerModes.insert(folder + QLatin1Char('/') + file, modeOf(out.filePath(folder + '/' + file)));
            }
        };
        const QString target = path(QStringLiteral("out/paczka.zip"));
        // umask 022 is set for the build alone and restored afterwards; under it new files would
        // otherwise get group and other read access.
        const mode_t before = ::umask(022);
        const bool built =
            build(state, dialogs, report,
                  fileListOf(paths({QStringLiteral("src/raport.pdf"), QStringLiteral("src/") + polishFolder})), target,
                  hideNames);
        ::umask(before);
        QVERIFY(built);
        // The package itself is readable and writable by its owner only.
        QCOMPARE(modeOf(target), 0600);
        if (!hideNames) {
            // A plain build made no sub-folder in out/ at any progress report.
            QCOMPARE(innerModes, (QMap<QString, int>()));
            return;
        }
        // The inner archive's temporary file shows as well when the inner write is slow enough to be seen.
        QVERIFY2(innerModes.contains(innerModes.firstKey() + QStringLiteral("/paczka-.zip")),
                 qPrintable(QStringList(innerModes.keys()).join(QLatin1Char(' '))));
        for (auto [name, mode] : innerModes.asKeyValueRange()) {
            // Each folder, and each file seen inside one, bears the .velmora- prefix.
            QVERIFY2(name.startsWith(QStringLiteral(".velmora-")), qPrintable(name));
            // Folders are 0700 and files in them 0600.
            QCOMPARE(mode, name.contains(QLatin1Char('/')) ? 0600 : 0700);
        }
    }

    // A build with hidden names killed outright leaves its inner folder, with the files
    // unencrypted in it. The next such build beside it takes away folders of that kind that
    // no build holds; a folder in use, or one that holds anything else, stays as it is.
    void leftoverInnerFoldersAreTakenAway()
    {
        // The trailing slash lets names be appended directly.
        const QString out = path(QStringLiteral("out/"));
        // A leftover folder of the kind a killed build leaves: an inner archive and a partial
        // temporary file.
        writeFile(out + QStringLiteral(".velmora-Ab12Cd/stara-.zip"), "PK\x03\x04 plain names");
        writeFile(out + QStringLiteral(".velmora-Ab12Cd/stara-.zip.velmora-Qw3Er4"), "PK\x03\x04 partial");
        // A folder of the same kind that is still in use, held below.
        writeFile(out + QStringLiteral(".velmora-Zz9Yy8/trwa-.zip"), "in use");
        // A folder with the prefix but holding something else; it must stay.
        writeFile(out + QStringLiteral(".velmora-config/ustawienia.ini"), "not ours");
        // The three folders get the owner-only mode that the builder's own private folders have.
        for (const QString& folder :
             {QStringLiteral(".velmora-Ab12Cd"), QStringLiteral(".velmora-Zz9Yy8"), QStringLiteral(".velmora-config")})
            QVERIFY(QFile::setPermissions(out + folder,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Opens the in-use folder so an exclusive lock can be taken on it.
        const int held = ::open(QFile::encodeName(out + QStringLiteral(".velmora-Zz9Yy8")).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        // A non-blocking exclusive lock on the folder, held through the build, marks it as in use.
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        AppState state;
        state.package.g_current_password = password;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        // A build with hidden names in out/, which should clear away the unheld leftover.
        const bool built = build(state, dialogs, report, fileListOf(paths({QStringLiteral("src/raport.pdf")})),
                                 out + QStringLiteral("paczka.zip"), true);
        ::close(held);
        QVERIFY(built);
        // The leftover and the build's own private folder are gone; the held folder, the foreign
        // folder and the package remain.
        QCOMPARE(
            folderContents(out),
            (QStringList{out + QStringLiteral(".velmora-Zz9Yy8"), out + QStringLiteral(".velmora-Zz9Yy8/trwa-.zip"),
                         out + QStringLiteral(".velmora-config"),
                         out + QStringLiteral(".velmora-config/ustawienia.ini"), out + QStringLiteral("paczka.zip")}));
    }

    // What a folder holds decides nothing outside it: a link out of it is not followed and
    // is named, a name that is not UTF-8 is packed under U+FFFD, a name with a backslash is refused
    // with a message naming the file, in a folder row and as a file row alike.
    void hostileNames_data()
    {
        // Each kind is set up differently below.
        QTest::addColumn<QString>("kind");
        QTest::newRow("link out of the folder") << "link";
        QTest::newRow("name not in UTF-8") << "latin";
        QTest::newRow("backslash in a folder") << "backslash folder";
        QTest::newRow("backslash in a file row") << "backslash file";
    }

    void hostileNames()
    {
        QFETCH(QString, kind);
        const QString folder = path(QStringLiteral("src/") + polishFolder);
        // A file name holding a byte that is not valid UTF-8.
        const QByteArray latin = QFile::encodeName(folder) + "/r\xb3z.txt";
        QString row = folder;
        ScriptedDialogs dialogs;
        if (kind == QLatin1String("link")) {
            // A link that leads two levels up, out of the folder.
            QVERIFY(QFile::link(QStringLiteral("../.."), folder + QStringLiteral("/up")));
        } else if (kind == QLatin1String("latin")) {
            // a.txt is first renamed through Qt, then given the raw byte name with rename, since a
            // QString path cannot carry that byte.
            QVERIFY(QFile::rename(folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/x")));
            QCOMPARE(::rename((QFile::encodeName(folder) + "/x").constData(), latin.constData()), 0);
        } else {
            // A file whose name holds backslashes.
            writeFile(folder + QStringLiteral("/..\\..\\evil.txt"), "evil");
            // The same file as a row of its own rather than found inside the folder row.
            if (kind == QLatin1String("backslash file"))
                row = folder + QStringLiteral("/..\\..\\evil.txt");
            // The refusal must name the file's full path.
            dialogs.expectMessage(folder + QStringLiteral("/..\\..\\evil.txt"));
        }

        AppState state;
        state.package.g_current_password = password;
        RecordingStatusReport report;
        const QString target = path(QStringLiteral("out/paczka.zip"));
        const bool built = build(state, dialogs, report, fileListOf({row}), target, false);
        QVERIFY(dialogs.allAnswered());
        ::unlink(latin.constData());
        // A backslash name is refused outright: no package and no file in out/.
        if (kind.startsWith(QLatin1String("backslash"))) {
            QVERIFY(!built);
            QVERIFY(!state.package.g_file_is_ready);
            QCOMPARE(folderContents(path(QStringLiteral("out"))), QStringList());
            return;
        }
        QVERIFY(built);
        // The entries common to the packing cases; the hidden file and the nested file are always
        // there.
        QStringList expected{polishFolder + QStringLiteral("/.ukryty"), polishFolder + QStringLiteral("/zal/b.pdf")};
        if (kind == QLatin1String("link")) {
            // With the link, a.txt is still in place and packed, and the first status line names
            // the link that was skipped.
            expected << polishFolder + QStringLiteral("/a.txt");
            QCOMPARE(report.lines.first(), QStringLiteral("Pominięto dowiązanie prowadzące poza wybrany folder: ") +
                                               folder + QStringLiteral("/up"));
        } else {
            // With the raw name, a.txt is gone and the entry carries U+FFFD in place of the bad
            // byte.
            expected << polishFolder + QStringLiteral("/r\uFFFDz.txt");
        }
        expected.sort();
        QCOMPARE(SevenZip::entries(target, password).keys(), expected);
    }

    // Pairs of a package path and the inner archive's file name expected for it.
    void innerArchiveName_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("inner");
        // The extension is dropped and "-.zip" is appended to the rest of the file name.
        QTest::newRow("default name") << "/tmp/vel1F2A.zip"
                                      << "vel1F2A-.zip";
        // Only the last extension goes; earlier dots stay in the name.
        QTest::newRow("dots in the name") << "/home/ala/raport.2024.zip"
                                          << "raport.2024-.zip";
        // Without an extension the whole file name is kept.
        QTest::newRow("no extension") << "/home/ala/paczka"
                                      << "paczka-.zip";
        // A dot in a folder's name does not count as the file's extension.
        QTest::newRow("dot in a folder only") << "/home/ala.b/paczka"
                                              << "paczka-.zip";
    }

    void innerArchiveName()
    {
        QFETCH(QString, archive);
        QFETCH(QString, inner);
        // The name comes from a static function, so it is checked without building.
        QCOMPARE(PackageBuilder::innerArchiveName(archive), inner);
    }
};

VELMORA_TEST_MAIN(TestPackageBuilder)
#include "tst_packagebuilder.moc"
