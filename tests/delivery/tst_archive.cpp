/*
 * Tests the archive of sent packages from the searchable list model down to writing stored
 * packages back to disk. ArchiveList pages ArchiveQuery rows into a view and keeps the last
 * search. PackageTexts holds an in-memory copy of the packages' texts that must match exactly what
 * the database's LIKE would match. ArchivePassword renders the password column, and
 * ArchivePackages writes stored package bytes to the temporary folder for opening or resending.
 * One shared database, filled once in initTestCase, backs the search and resend cases. Cases that
 * need their own rows create a database in the per-test directory that init makes, and recording
 * dialogs and openers let them check what the user would see.
 */
#include "delivery/ArchiveList.h"
#include "delivery/ArchivePackages.h"
#include "delivery/ArchivePassword.h"
#include "delivery/RecipientLists.h"
#include "model/AppState.h"
#include "model/FileList.h"
#include "package/PackageBuilder.h"
#include "package/PackageSession.h"
#include "platform/Ansi.h"
#include "platform/EventLog.h"
#include "platform/FileOpener.h"
#include "platform/Paths.h"
#include "store/ArchiveQuery.h"
#include "store/FilesTable.h"
#include "store/ListViewStream.h"
#include "store/PackageTexts.h"
#include "store/StreamedRowInsert.h"
#include "store/TDataModule1.h"
#include "support/ArchiveRows.h"
#include "support/Files.h"
#include "support/RecordingStatusReport.h"
#include "support/ScriptedDialogs.h"
#include "support/TestMain.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <thread>

#include <memory>

namespace {

// Expected dialog text when a package's bytes are absent from the database; refusedPackages queues
// it for the "not kept" row.
const QString notArchived = QStringLiteral("Ten plik nie został zarchiwizowany w bazie danych programu");
// Expected dialog text when resend is called while another package is ready; resendRefused queues
// it.
const QString anotherReady = QStringLiteral("Inny plik jest przygotowany do wysłania");
// A blank inside, as the special characters allow.
const QString packagePassword = QStringLiteral("Hq7 kLm9#Pz2w");
// Passed to PackageSource when resendStoredPackage builds a real package.
constexpr int screenWidth = 1920;

// Records the paths it is given instead of opening them, so a test can assert which file would
// have been opened, and an empty list proves nothing was.
class RecordingOpener : public FileOpener
{
public:
    void open(const QString& path) override { opened.append(path); }
    QStringList opened;
};

// Gives each package a timestamp at a fixed hour on day one of the given month of one fixed year,
// so packages in different months have a known newest-first order. The month must be 1 to 12,
// which is why callers with counters use "% 12 + 1".
QDateTime day(int month)
{
    return QDateTime(QDate(2024, month, 1), QTime(12, 0));
}

// Takes the list by value and returns a sorted copy, for comparing recipient lists whose order the
// query does not fix.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The owner, group and other bits of a file's mode (the "user" flags only repeat the owner's).
QFileDevice::Permissions modeOf(const QString& path)
{
    // Masking out everything else lets a comparison with ReadOwner | WriteOwner prove that group
    // and others get no access at all.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFile::permissions(path) & mode;
}

QString temporaryPath(const QString& name)
{
    // The folder where open and resend write packages; the tests look for the written file under
    // the archive's own name here.
    return Paths::tempFolder() + QLatin1Char('/') + name;
}

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private:
    // Log handed to the shared data module; tests with their own databases use a local log
    // instead.
    MemoryEventLog m_log;
    // Shared database, created once in initTestCase and closed in cleanupTestCase. Every test that
    // calls listedPackage or resendRecipients adds rows to it, so they share its growing contents.
    std::unique_ptr<TDataModule1> m_db;
    // Replaced in init before each test; replacing it deletes the previous directory together with
    // any database a test made inside it.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Counts FILES rows through the default transaction. It returns -1 if the query fails, which
    // can never equal a real count, so a broken query fails the comparison instead of passing it.
    int filesRows()
    {
        QSqlQuery query(m_db->default_trans());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM FILES")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    // Runs the unfiltered archive query and returns the first row for the package. For a package
    // with several e-mail rows that is the newest-first first one. qFatal ends the whole run when
    // no row exists, because every caller has just inserted the package and listed it with an
    // e-mail.
    ArchiveQuery::Row rowOf(qint32 fileId)
    {
        const QList<ArchiveQuery::Row> rows = ArchiveQuery(*m_db).rows(QString());
        for (const ArchiveQuery::Row& row : rows) {
            if (row.FILE_ID == fileId)
                return row;
        }
        qFatal("No archive row for FILES.ID %d", fileId);
    }

    // A package not built by the program, with an e-mail so that it is listed.
    qint32 listedPackage(const QString& name, const std::optional<QByteArray>& bytes, int month)
    {
        // The source list holds one line ending in CR LF, the form the other packages use. The
        // bytes may be nullopt, so that the package is listed but has nothing stored.
        ArchiveRows::Package package;
        package.name = name;
        package.sourceFile = QStringLiteral("/home/ala/") + name;
        package.fileContent = QStringLiteral("/home/ala/plik.txt\r\n");
        package.password = packagePassword;
        package.bytes = bytes;
        package.insertDate = day(month);
        const qint32 id = ArchiveRows::insertPackage(*m_db, package);
        // Without an EMAILS row the package would not be listed, as the "package never sent"
        // search row shows.
        ArchiveRows::insertEmail(*m_db, id, QStringLiteral("ktos@example.com"));
        return id;
    }

private slots:
    void initTestCase()
    {
        // The shared module writes to m_log and creates its database at the program's own database
        // path.
        m_db = std::make_unique<TDataModule1>(m_log);
        m_db->createdatabase(Paths::databasePath());

        // The search's rows; each package in a month of its own, so the order is known.
        ArchiveRows::Package raport{QStringLiteral("raport_2024.zip"),
                                    QStringLiteral("/home/ala/wyniki/raport_2024.zip"),
                                    QStringLiteral("/home/ala/Umowa.pdf\r\n/home/ala/dane\r\n"),
                                    QStringLiteral("abc"),
                                    std::nullopt,
                                    day(1),
                                    {},
                                    {}};
        // The id is kept because the package gets both an e-mail and an SMS row, and the search
        // rows find it by either.
        const qint32 r = ArchiveRows::insertPackage(*m_db, raport);
        ArchiveRows::insertEmail(*m_db, r, QStringLiteral("jan@example.com"));
        ArchiveRows::insertSms(*m_db, r, QStringLiteral("+48600100200"));

        ArchiveRows::Package zdjecia{QStringLiteral("zdjecia.zip"),
                                     QStringLiteral("/home/ala/zdjecia.zip"),
                                     QStringLiteral("/home/ala/O'Brien list.txt\r\n"),
                                     QStringLiteral("abc"),
                                     std::nullopt,
                                     day(2),
                                     {},
                                     {}};
        // The blank and the single quote in this source list are what the "a blank filters" and
        // "single quote literally" search rows find.
        ArchiveRows::insertEmail(*m_db, ArchiveRows::insertPackage(*m_db, zdjecia), QStringLiteral("ewa@example.com"));

        // Sent twice, with a password recipient on each shipment.
        ArchiveRows::Package rabat{QStringLiteral("rabat50.zip"),
                                   QStringLiteral("/home/ala/rabat50.zip"),
                                   QStringLiteral("/home/ala/cennik?.xlsx\r\n"),
                                   QStringLiteral("abc"),
                                   std::nullopt,
                                   day(3),
                                   {},
                                   {}};
        // Sent twice, it yields two e-mail rows, which is why every search that finds it lists its
        // name twice.
        const qint32 b = ArchiveRows::insertPackage(*m_db, rabat);
        ArchiveRows::insertEmail(*m_db, b, QStringLiteral("kasia@example.com"));
        ArchiveRows::insertSms(*m_db, b, QStringLiteral("+48700800900"));
        ArchiveRows::insertEmail(*m_db, b, QStringLiteral("tomek@example.com"));
        // An e-mail address stored as an SMSES recipient; the "password e-mail recipient" search
        // finds the package through it.
        ArchiveRows::insertSms(*m_db, b, QStringLiteral("piotr@example.com"));

        // Never sent: not listed.
        ArchiveRows::Package unsent{QStringLiteral("niewyslany.zip"),
                                    QStringLiteral("/home/ala/niewyslany.zip"),
                                    QStringLiteral("/home/ala/inne.txt\r\n"),
                                    QStringLiteral("abc"),
                                    std::nullopt,
                                    day(4),
                                    {},
                                    {}};
        // Left without any EMAILS row, so the search never lists it even though it is the newest
        // package.
        ArchiveRows::insertPackage(*m_db, unsent);
    }

    // Closes the shared module's connections after the last test.
    void cleanupTestCase() { m_db->disconnectAll(); }

    void init()
    {
        // A fresh directory for every test, so the databases tests create there never carry over.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // The search text is matched as given, never as SQL; "%" and "_" are wildcards and
    // letter case counts. Rows come newest package first, one per e-mail.
    void search_data()
    {
        // Each row gives the search text and the package names expected, one per e-mail row,
        // newest first.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");

        const QString raport = QStringLiteral("raport_2024.zip");
        const QString zdjecia = QStringLiteral("zdjecia.zip");
        const QString rabat = QStringLiteral("rabat50.zip");
        // The empty text lists every sent package: rabat50 for month 3 twice (two e-mails), then
        // zdjecia for month 2, then raport for month 1. The unsent package for month 4 is missing.
        QTest::newRow("empty text lists all") << QString() << QStringList{rabat, rabat, zdjecia, raport};
        // Only zdjecia's source list holds a blank, so one blank matches only it, and no column
        // holds two blanks in a row.
        QTest::newRow("a blank filters") << QStringLiteral(" ") << QStringList{zdjecia};
        QTest::newRow("two blanks") << QStringLiteral("  ") << QStringList{};
        // "_" stands for the single letter "o", and the match needs no leading or trailing "%", so
        // the text is found anywhere in a column.
        QTest::newRow("underscore as wildcard") << QStringLiteral("rap_rt") << QStringList{raport};
        QTest::newRow("percent as wildcard") << QStringLiteral("ewa%example") << QStringList{zdjecia};
        QTest::newRow("single quote literally") << QStringLiteral("O'Brien") << QStringList{zdjecia};
        // The quote and comment markers are matched as characters; no column contains them, so
        // nothing is found.
        QTest::newRow("SQL in the text") << QStringLiteral("' OR 1=1 --") << QStringList{};
        QTest::newRow("source list") << QStringLiteral("Umowa") << QStringList{raport};
        QTest::newRow("capitals do not match") << QStringLiteral("UMOWA") << QStringList{};
        QTest::newRow("archive path") << QStringLiteral("wyniki") << QStringList{raport};
        // Found through the SMSES phone number, not through any e-mail column.
        QTest::newRow("phone number") << QStringLiteral("600100") << QStringList{raport};
        // The address lives in SMSES, so both of rabat50's e-mail rows match.
        QTest::newRow("password e-mail recipient") << QStringLiteral("piotr@") << QStringList{rabat, rabat};
        // The text matches only one of rabat50's two e-mail addresses, so only that row is listed.
        QTest::newRow("one of two e-mails") << QStringLiteral("tomek") << QStringList{rabat};
        QTest::newRow("package never sent") << QStringLiteral("niewyslany") << QStringList{};
        // 300 letters fit the search but exceed every column, so nothing can match.
        QTest::newRow("longer than every column") << QString(300, QLatin1Char('x')) << QStringList{};
        // A character the columns' code page cannot hold matches nothing rather than failing.
        QTest::newRow("outside the code page") << QStringLiteral("\U0001F600") << QStringList{};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);

        // A list not yet attached to any database; setDataModule attaches it to the shared one.
        ArchiveList list;
        list.setDataModule(m_db.get());
        list.search(text);
        QStringList found;
        for (int row = 0; row < list.rowCount(); ++row)
            found << list.data(list.index(row, ArchiveList::Name)).toString();
        QCOMPARE(found, names);
        // The list keeps the text verbatim, including blanks and the 300-letter text.
        QCOMPARE(list.searchText(), text);

        // Reopening keeps the search.
        list.reopen();
        QCOMPARE(list.rowCount(), names.size());
    }

    // A text longer than the search can take is refused with the reason and changes
    // nothing; the longest it takes is searched.
    void overlongSearchIsRefused()
    {
        ArchiveList list;
        list.setDataModule(m_db.get());
        // A first search sets the state that the refused texts below must leave untouched.
        QVERIFY(list.search(QStringLiteral("rabat50")));
        QCOMPARE(list.rowCount(), 2);

        // ArchiveQuery::longestSearchText is the bound: a text of exactly that length gets an
        // empty refusal.
        const QString longest(ArchiveQuery::longestSearchText, QLatin1Char('x'));
        QVERIFY(ArchiveList::searchRefusal(longest).isEmpty());
        // One letter over the bound and a far longer text are both refused.
        for (const QString& text : {longest + QLatin1Char('x'), QString(100000, QLatin1Char('x'))}) {
            QVERIFY(!list.search(text));
            QVERIFY2(list.errorString().startsWith(QStringLiteral("Tekst do wyszukania jest za długi")),
                     qPrintable(list.errorString()));
            // The list's error is the same text the static searchRefusal gives, so callers can
            // check a text before searching.
            QCOMPARE(list.errorString(), ArchiveList::searchRefusal(text));
            // After a refusal the previous search text and its two rows stay in place.
            QCOMPARE(list.searchText(), QStringLiteral("rabat50"));
            QCOMPARE(list.rowCount(), 2);
        }

        // Two bytes a letter on the way to the database, one in the column's code page.
        for (const QString& text : {longest, QString(ArchiveQuery::longestSearchText, QChar(0x0105))}) {
            // Both the longest plain text and the longest text of two-byte letters are accepted
            // and run.
            QVERIFY2(list.search(text), qPrintable(list.errorString()));
            QCOMPARE(list.rowCount(), 0);
            QVERIFY(list.errorString().isEmpty());
        }
    }

    // A database that cannot be read gives a message of its own and an empty list, never
    // an exception out of the list.
    void unreadableDatabaseGivesAMessage()
    {
        MemoryEventLog log;
        // The module points at a file in a folder that does not exist and never creates it, so
        // every read fails.
        TDataModule1 missing(log);
        missing.setDatabase(m_dir->filePath(QStringLiteral("brak/VELMORA.FDB")));
        ArchiveList list;
        list.setDataModule(&missing);
        // Both the unfiltered and the filtered query must fail the same way.
        for (const QString& text : {QString(), QStringLiteral("jan")}) {
            QVERIFY(!list.search(text));
            QVERIFY2(list.errorString().startsWith(
                         QStringLiteral("Nie udało się odczytać listy wysłanych wiadomości z bazy danych programu.")),
                     qPrintable(list.errorString()));
            QCOMPARE(list.rowCount(), 0);
            // After a failure the view must not be offered more pages.
            QVERIFY(!list.canFetchMore(QModelIndex()));
        }
    }

    // The search's second connection stays attached between searches: it still sees what
    // is committed after it attached, and it neither keeps the database from being dropped
    // nor survives a disconnect.
    void searchConnectionFollowsTheDatabase()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        const QString path = m_dir->filePath(QStringLiteral("VELMORA.FDB"));
        // A separate database, so the rows added here do not change the shared one's search
        // results.
        db.createdatabase(path);
        ArchiveRows::Package first{QStringLiteral("pierwsza.zip"),
                                   QStringLiteral("/home/ala/pierwsza.zip"),
                                   QStringLiteral("/home/ala/a.txt\r\n"),
                                   QStringLiteral("abc"),
                                   std::nullopt,
                                   day(1),
                                   {},
                                   {}};
        ArchiveRows::insertEmail(db, ArchiveRows::insertPackage(db, first), QStringLiteral("ala@example.com"));

        ArchiveList list;
        list.setDataModule(&db);
        // reopen attaches the search before the second package exists, which is the situation the
        // test needs.
        QVERIFY2(list.reopen(), qPrintable(list.errorString()));
        QVERIFY2(list.search(QStringLiteral("ala@")), qPrintable(list.errorString()));
        QCOMPARE(list.rowCount(), 1);

        ArchiveRows::Package second{QStringLiteral("druga.zip"),
                                    QStringLiteral("/home/ala/druga.zip"),
                                    QStringLiteral("/home/ala/b.txt\r\n"),
                                    QStringLiteral("abc"),
                                    std::nullopt,
                                    day(2),
                                    {},
                                    {}};
        // Committed through the module after the list attached; the searches below must still see
        // it.
        const qint32 id = ArchiveRows::insertPackage(db, second);
        ArchiveRows::insertEmail(db, id, QStringLiteral("ola@example.com"));
        ArchiveRows::insertSms(db, id, QStringLiteral("+48500600700"));
        // Both the e-mail and the SMSES phone number find the package that was added later.
        for (const QString& text : {QStringLiteral("ola@"), QStringLiteral("500600")}) {
            QVERIFY2(list.search(text), qPrintable(list.errorString()));
            QCOMPARE(list.rowCount(), 1);
            QCOMPARE(list.data(list.index(0, ArchiveList::Name)).toString(), QStringLiteral("druga.zip"));
        }

        // The packages' own texts, which the search keeps in memory, follow too: a package
        // added later, and one committed late under a lower key than one already read.
        const auto listedWithId = [&db](qint32 id, const QString& name) {
            db.insertRow(QStringLiteral("FILES"), {{QStringLiteral("ID"), id},
                                                   {QStringLiteral("NAME"), name},
                                                   {QStringLiteral("SOURCE_FILE"), QStringLiteral("/home/ala/") + name},
                                                   {QStringLiteral("PASSWORD"), QStringLiteral("x")}});
            db.commitWriteTransaction();
            ArchiveRows::insertEmail(db, id, QStringLiteral("ula@example.com"));
        };
        const auto found = [&list](const QString& text) {
            if (!list.search(text))
                return QStringLiteral("error: ") + list.errorString();
            QStringList names;
            for (int row = 0; row < list.rowCount(); ++row)
                names << list.data(list.index(row, ArchiveList::Name)).toString();
            return names.join(QLatin1Char(','));
        };
        QCOMPARE(found(QStringLiteral("druga")), QStringLiteral("druga.zip"));
        // Key 1000 is above every key the copy has read so far.
        listedWithId(1000, QStringLiteral("trzecia.zip"));
        QCOMPARE(found(QStringLiteral("trzecia")), QStringLiteral("trzecia.zip"));
        // Key 500 is below the 1000 already read yet committed afterwards, so the copy must not
        // read only keys above the highest it holds.
        listedWithId(500, QStringLiteral("czwarta.zip"));
        QCOMPARE(found(QStringLiteral("czwarta")), QStringLiteral("czwarta.zip"));
        // Each package has a ".zip" source path under the same folder, so all four match. The
        // expected order, czwarta, trzecia, druga, pierwsza, is the newest-first archive order.
        QCOMPARE(found(QStringLiteral("/home/ala/%.zip")),
                 QStringLiteral("czwarta.zip,trzecia.zip,druga.zip,pierwsza.zip"));

        // Dropped while the list is still open, as the settings page does.
        db.executeDropDatabaseScript();
        // The file is gone, so neither the list's connection nor the copy's held it open.
        QVERIFY(!QFile::exists(path));
        // The list fails cleanly after the drop and empties its rows.
        QVERIFY(!list.search(QStringLiteral("ola@")));
        QCOMPARE(list.rowCount(), 0);
    }

    // The packages' texts are matched in memory exactly as the database's LIKE matches
    // them: one byte a character in the columns' code page, letter case counted, "_" one
    // character, "%" any run, anchored where the pattern has no "%", nulls never matched.
    void packageTextsMatchAsTheDatabaseDoes()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        db.createdatabase(m_dir->filePath(QStringLiteral("VELMORA.FDB")));
        // Each entry is NAME, SOURCE_FILE and FILE_CONTENT. They cover Polish letters, an empty
        // text beside nulls, blanks, a backslash, a quote, "%" in a file name, and texts too long
        // to read at once.
        const QList<QVariantList> packages{
            {QStringLiteral("Łódź_raport ąę.zip"), QStringLiteral("/home/ala/Łódź_raport ąę.zip"),
             QStringLiteral("/home/ala/ZAŻÓŁĆ gęślą jaźń.txt\r\n/home/ala/50% rabatu.pdf\r\n")},
            {QStringLiteral("abc"), QStringLiteral("/tmp/abc"), QString(QLatin1String(""))},
            {QStringLiteral("abab"), QVariant(), QVariant()},
            {QVariant(), QStringLiteral("x\\y it's"), QStringLiteral("   ")},
            {QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("Ab")},
            // Longer than the search reads of a text at once; what it seeks is at the end.
            {QStringLiteral("duża.zip"), QString(9000, QLatin1Char('k')) + QStringLiteral("ostatni"),
             QString(20000, QChar(0x017C)) + QStringLiteral("/home/ala/ostatni.txt\r\n")},
        };
        for (const QVariantList& texts : packages) {
            db.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME"), texts.at(0)},
                                                   {QStringLiteral("SOURCE_FILE"), texts.at(1)},
                                                   {QStringLiteral("FILE_CONTENT"), texts.at(2)},
                                                   {QStringLiteral("PASSWORD"), QStringLiteral("x")}});
            db.commitWriteTransaction();
        }
        // The copy reads from the same database file; start begins reading before any match is
        // asked for.
        PackageTexts texts(db.database());
        texts.start();
        // The first match returns results, and the next line checks that all six rows were read.
        QVERIFY(texts.matching(QStringLiteral("%")).size() > 0);
        QCOMPARE(texts.rowCount(), packages.size());

        const QStringList patterns{
            QStringLiteral("%"),
            QStringLiteral("%%"),
            QString(QLatin1String("")),
            QStringLiteral("_"),
            QStringLiteral("%_%"),
            QStringLiteral("___"),
            QStringLiteral("%ł%"),
            QStringLiteral("%Ł%"),
            QStringLiteral("%ó%"),
            QStringLiteral("%Ó%"),
            QStringLiteral("%ą_%"),
            QStringLiteral("%_ę%"),
            QStringLiteral("abc"),
            QStringLiteral("ab"),
            QStringLiteral("a%"),
            QStringLiteral("%c"),
            QStringLiteral("a%c"),
            QStringLiteral("%b%b%"),
            QStringLiteral("aba%ab"),
            QStringLiteral("ab%ab"),
            QStringLiteral("a_a%"),
            QStringLiteral("% "),
            QStringLiteral("%   %"),
            QStringLiteral("%    %"),
            QStringLiteral("%\r\n%"),
            QStringLiteral("%50\%%"),
            QStringLiteral("%50%%"),
            QStringLiteral("%x\\y%"),
            QStringLiteral("%'%"),
            QStringLiteral("%.zip"),
            QStringLiteral("%gęślą%"),
            QStringLiteral("%GĘŚLĄ%"),
            QStringLiteral("%rabatu.pdf\r\n"),
            QStringLiteral("%ZAŻÓŁĆ%jaźń%"),
            QStringLiteral("%jaźń%ZAŻÓŁĆ%"),
            QStringLiteral("/home/ala/_ódź%"),
            QStringLiteral("%a%a%a%"),
            QStringLiteral("%a%a%a%a%"),
            QStringLiteral("%ab"),
            QStringLiteral("%AB%"),
            QStringLiteral("%\U0001F600%"),
            QStringLiteral("%kostatni"),
            QStringLiteral("%żż/home/ala/ostatni.txt%"),
            QStringLiteral("ż%"),
        };
        QSqlQuery query(db.default_trans());
        // Casting each parameter to VARCHAR(100) gives the database a pattern of a fixed text type
        // to compare against every column. ORDER BY ID gives the same order as the sorted
        // in-memory result.
        QVERIFY(query.prepare(QStringLiteral("SELECT ID FROM FILES WHERE NAME LIKE CAST(? AS VARCHAR(100)) "
                                             "OR SOURCE_FILE LIKE CAST(? AS VARCHAR(100)) "
                                             "OR FILE_CONTENT LIKE CAST(? AS VARCHAR(100)) ORDER BY ID")));
        for (const QString& pattern : patterns) {
            QList<qint32> expected;
            // A pattern the code page cannot represent unchanged is not sent to the database, and
            // its expected list stays empty. For example "%\U0001F600%" must match nothing in
            // memory either.
            if (Ansi::representable(pattern) == pattern) {
                for (int i = 0; i < 3; ++i)
                    query.bindValue(i, pattern);
                QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
                while (query.next())
                    expected << query.value(0).toInt();
            }
            QList<qint32> matched = texts.matching(pattern);
            // matching returns rows in archive order, so it is sorted by key before being compared
            // with the query's ID order.
            std::sort(matched.begin(), matched.end());
            QVERIFY2(matched == expected, qPrintable(pattern));
        }
        // The text read whole after the others.
        QCOMPARE(texts.matching(QStringLiteral("%kostatni")).size(), 1);
    }

    // A copy of many packages is kept packed in blocks; what a search finds, in the
    // packed blocks and in the one being filled, comes newest first: by INSERT_DATE, then
    // by ID where dates are equal, and the packages without a date last. The packed texts
    // take far less memory than the texts.
    void packageTextsInPackedBlocksComeInTheArchivesOrder()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        db.createdatabase(m_dir->filePath(QStringLiteral("VELMORA.FDB")));
        // 10000 rows are enough to fill several packed blocks plus a partly filled one.
        constexpr int packages = 10000;
        db.startWriteTransaction();
        QSqlQuery fill(db.default_write_trans());
        QVERIFY(fill.prepare(QStringLiteral(
            "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 0; DECLARE K INTEGER; DECLARE LIST VARCHAR(2000);\n"
            "BEGIN WHILE (I < N) DO BEGIN LIST = ''; K = 0;\n"
            "  WHILE (K < 6) DO BEGIN LIST = LIST || '/home/ala/Dokumenty/sprawa_' || I || '/zalacznik_' || K || "
            "'.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10); K = K + 1; END\n"
            "  INSERT INTO FILES (NAME, FILE_CONTENT, INSERT_DATE) VALUES ('paczka_' || :I || '.zip', :LIST,\n"
            "    IIF(MOD(:I, 100) = 99, NULL, DATEADD(MOD(:I, 1000) MINUTE TO TIMESTAMP '2024-01-01 08:00:00')));\n"
            "  I = I + 1; END END")));
        // Binds N, the number of rows the block inserts.
        fill.addBindValue(packages);
        QVERIFY2(fill.exec(), qPrintable(fill.lastError().text()));
        // The statement is released before the write transaction commits.
        fill.finish();
        db.commitWriteTransaction();

        PackageTexts texts(db.database());
        texts.start();
        // Every package whose number ends in 7: in every block.
        const QList<qint32> found = texts.matching(QStringLiteral("%7/zalacznik_5.pdf\r\n"));
        QVERIFY(texts.isReady());
        QCOMPARE(texts.rowCount(), packages);
        QList<qint32> expected;
        for (int i = 0; i < packages; ++i) {
            if (i % 10 == 7)
                expected << i + 1; // IDs from 1, in the order of the rows
        }
        // dateOf restates the fill's rule in minutes, with -1 for a null date: id 98 means I = 97
        // and minute 97, while id 100 means I = 99 and no date.
        const auto dateOf = [](qint32 id) { return (id - 1) % 100 == 99 ? -1 : (id - 1) % 1000; };
        // Later minute first, and larger ID first on a tie. For example ids 1018 and 18 both fall
        // on minute 17, so 1018 comes first.
        std::sort(expected.begin(), expected.end(),
                  [&](qint32 a, qint32 b) { return dateOf(a) != dateOf(b) ? dateOf(a) > dateOf(b) : a > b; });
        QCOMPARE(found, expected);
        // About 280 bytes of texts a package.
        QVERIFY2(texts.textBytes() < packages * 280 / 2, qPrintable(QString::number(texts.textBytes())));
        // The same order for keys found elsewhere; a key the copy lacks first.
        QList<qint32> keys{expected.at(5), 99999, expected.at(0), expected.at(3)};
        // order sorts the list in place into the copy's archive order and puts unknown keys first.
        texts.order(keys);
        QCOMPARE(keys, (QList<qint32>{99999, expected.at(0), expected.at(3), expected.at(5)}));
        db.disconnectAll();
    }

    // Once read, the copy is told of every FILES row the program commits, by an insert of
    // the write transaction or one streamed on a thread of its own, and of no row rolled
    // back; a row told of while the copy is still read is there once.
    void packageTextsFollowTheProgramsInserts()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        db.createdatabase(m_dir->filePath(QStringLiteral("VELMORA.FDB")));
        // insertRow goes into the module's write transaction, so the row counts only after a
        // commit. The cast keeps the new key.
        const auto insert = [&db](const QString& name) {
            return qint32(db.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME"), name}}));
        };
        const qint32 early = insert(QStringLiteral("early.zip"));
        db.commitWriteTransaction();
        // The copy is taken from the module rather than built alone, so the module can tell it
        // about later commits.
        std::shared_ptr<PackageTexts> texts = db.packageTexts();
        texts->start();
        // Committed while the copy is being read, or just before: found once.
        const qint32 meanwhile = insert(QStringLiteral("meanwhile.zip"));
        db.commitWriteTransaction();
        // The expected list puts meanwhile before early, the newer insert first.
        QCOMPARE(texts->matching(QStringLiteral("%.zip")), (QList<qint32>{meanwhile, early}));

        const qint32 later = insert(QStringLiteral("later.zip"));
        db.commitWriteTransaction();
        // Rolled back, so the copy must never list it.
        insert(QStringLiteral("rolled.zip"));
        db.rollbackWriteTransaction();
        // The file's two bytes become the FILE column of the streamed insert.
        QTemporaryFile bytes;
        QVERIFY(bytes.open() && bytes.write("PK") == 2 && bytes.flush());
        // The insert is prepared on this thread and run on another. The join ensures the new key
        // is known before the copy is checked.
        const StreamedRowInsert streamed = db.prepareStreamedInsert(
            QStringLiteral("FILES"), {{QStringLiteral("NAME"), QStringLiteral("streamed.zip")}}, QStringLiteral("FILE"),
            bytes.fileName());
        qint32 streamedId = 0;
        std::thread worker([&] { streamedId = qint32(streamed.run()); });
        worker.join();
        QCOMPARE(texts->matching(QStringLiteral("%.zip")), (QList<qint32>{streamedId, later, meanwhile, early}));
        QCOMPARE(texts->matching(QStringLiteral("rolled%")), QList<qint32>{});

        // The connections closing stop the copy and close its connection: the file can go.
        const QString path = db.database();
        db.executeDropDatabaseScript();
        QVERIFY(!QFile::exists(path));
        bool cancelled = false;
        // After the drop, matching returns nothing and sets the cancelled flag instead of waiting
        // on a closed connection.
        QVERIFY(texts->matching(QStringLiteral("%"), {}, &cancelled).isEmpty());
        QVERIFY(cancelled);
    }

    // A large archive is read a page at a time as the view asks: every row once, newest
    // package first, each row with its own password recipients; its file list is read
    // only for the row asked for. A search reads pages the same way.
    void readsPagesAsTheViewAsks()
    {
        MemoryEventLog log;
        TDataModule1 db(log);
        db.createdatabase(m_dir->filePath(QStringLiteral("VELMORA.FDB")));
        // Two full pages plus 30 rows, so the third fetch is a partial page and ends the paging.
        constexpr int packages = 2 * ArchiveList::pageSize + 30;
        // Each package is one minute later than the previous one, so the highest i is the newest.
        const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
        QList<qint32> ids;
        for (int i = 0; i < packages; ++i) {
            FileList files;
            // One file row per package, with size i and its own source path, so the file list read
            // back shows which package it came from.
            files.rows << FileListRow::fileRow(QStringLiteral("plik%1.txt").arg(i), QStringLiteral("Tekst"), i,
                                               QStringLiteral("/home/ala/plik%1.txt").arg(i), -1);
            const qint32 id = qint32(
                db.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME"), QStringLiteral("paczka%1.zip").arg(i)},
                                                       {QStringLiteral("INSERT_DATE"), start.addSecs(60 * i)},
                                                       {QStringLiteral("LISTVIEW_STREAM"), LVSaveToStream(files)}}));
            ids << id;
            // Every third package went to two recipients; every package but the even ones
            // has a password recipient.
            for (int e = 0; e < (i % 3 == 0 ? 2 : 1); ++e)
                db.insertRow(QStringLiteral("EMAILS"), {{QStringLiteral("FILE_ID"), id},
                                                        {QStringLiteral("MAIL_ADDRESS"),
                                                         QStringLiteral("odbiorca%1_%2@example.com").arg(i).arg(e)}});
            // Odd i get an SMSES row, so their rows show "+48" followed by i.
            if (i % 2)
                db.insertRow(QStringLiteral("SMSES"),
                             {{QStringLiteral("FILE_ID"), id},
                              {QStringLiteral("PHONE_NUMBER"), QStringLiteral("+48%1").arg(i)}});
        }
        db.commitWriteTransaction();

        // Each fetch must add rows or end the paging. A failed check returns from the lambda, so a
        // fetch that adds nothing fails the test instead of looping forever.
        const auto readAll = [](ArchiveList& list) {
            while (list.canFetchMore(QModelIndex())) {
                const int before = list.rowCount();
                list.fetchMore(QModelIndex());
                QVERIFY(list.rowCount() > before || !list.canFetchMore(QModelIndex()));
            }
        };

        ArchiveList list;
        list.setDataModule(&db);
        QVERIFY(list.search(QString()));
        // A search loads exactly one page and leaves the rest to fetchMore.
        QCOMPARE(list.rowCount(), ArchiveList::pageSize);
        QVERIFY(list.canFetchMore(QModelIndex()));
        readAll(list);
        QVERIFY(list.errorString().isEmpty());
        QStringList expected;
        // Built newest first, with two rows where i % 3 == 0 and the phone shown only for odd i.
        // For example i = 3 gives two rows "paczka3.zip +483", and i = 2 gives "paczka2.zip " with
        // an empty phone part.
        for (int i = packages - 1; i >= 0; --i) {
            for (int e = 0; e < (i % 3 == 0 ? 2 : 1); ++e)
                expected
                    << QStringLiteral("paczka%1.zip %2").arg(i).arg(i % 2 ? QStringLiteral("+48%1").arg(i) : QString());
        }
        QStringList read;
        for (int row = 0; row < list.rowCount(); ++row)
            read << list.row(row).NAME + QLatin1Char(' ') + list.row(row).PHONE_NUMBERS;
        QCOMPARE(read, expected);

        // The last row belongs to the oldest package, i = 0, whose key was inserted first.
        const int last = list.rowCount() - 1;
        QCOMPARE(list.row(last).FILE_ID, ids.first());
        // The file list is read only now, for this single row, from the stored stream.
        const FileList files = list.fileList(last);
        QCOMPARE(files.rows.size(), 1);
        QCOMPARE(files.rows.first().sourcePath(), QStringLiteral("/home/ala/plik0.txt"));

        // Half the packages by their password recipients.
        QVERIFY(list.search(QStringLiteral("+48")));
        QCOMPARE(list.rowCount(), ArchiveList::pageSize);
        readAll(list);
        QCOMPARE(list.rowCount(), int(expected.filter(QStringLiteral("+48")).size()));

        // Many packages by their names and none by a recipient: every e-mail of each.
        QVERIFY(list.search(QStringLiteral("paczka1")));
        readAll(list);
        QStringList named;
        for (int row = 0; row < list.rowCount(); ++row)
            named << list.row(row).NAME + QLatin1Char(' ') + list.row(row).PHONE_NUMBERS;
        QCOMPARE(named, expected.filter(QRegularExpression(QStringLiteral("^paczka1"))));

        // Many packages by one of their two recipients: only that e-mail of each.
        QVERIFY(list.search(QStringLiteral("_1@")));
        readAll(list);
        QStringList second;
        for (int i = packages - 1; i >= 0; i -= 1) {
            if (i % 3 == 0)
                second << QStringLiteral("odbiorca%1_1@example.com").arg(i);
        }
        QStringList addresses;
        for (int row = 0; row < list.rowCount(); ++row)
            addresses << list.row(row).MAIL_ADDRESS;
        QCOMPARE(addresses, second);

        // Closing keeps the rows read and reads no more.
        QVERIFY(list.search(QString()));
        list.close();
        QVERIFY(!list.canFetchMore(QModelIndex()));
        QCOMPARE(list.rowCount(), ArchiveList::pageSize);
        db.disconnectAll();
    }

    // Both e-mails of a package sent twice list the password recipients of both shipments.
    void phoneNumbersOfBothShipments()
    {
        // rabat50 has two e-mail rows, and each must carry both SMSES recipients of the package.
        const QList<ArchiveQuery::Row> rows = ArchiveQuery(*m_db).rows(QStringLiteral("rabat50"));
        QCOMPARE(rows.size(), 2);
        for (const ArchiveQuery::Row& row : rows)
            QCOMPARE(sorted(row.PHONE_NUMBERS.split(QLatin1Char(','))),
                     (QStringList{QStringLiteral("+48700800900"), QStringLiteral("piotr@example.com")}));
        // The grid reads neither the package bytes nor the file lists.
        for (const bool searching : {false, true}) {
            // The check covers both the plain and the searching form of the statement text.
            QVERIFY(!ArchiveQuery::statement(searching).contains(QStringLiteral("\"FILE\"")));
            QVERIFY(!ArchiveQuery::statement(searching).contains(QStringLiteral("LISTVIEW")));
        }
    }

    void starCount_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("stars");
        // Expected counts per length. Lengths 13, 15, 16 and 32 are the deciphered lengths that
        // passwordColumn_data shows as 6, 8, 8 and 16 stars.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("3") << 3 << 2;
        QTest::newRow("13") << 13 << 6;
        QTest::newRow("15") << 15 << 8;
        QTest::newRow("16") << 16 << 8;
        QTest::newRow("32") << 32 << 16;
    }

    void starCount()
    {
        QFETCH(int, length);
        QFETCH(int, stars);
        QCOMPARE(ArchivePassword::starCount(length), stars);
    }

    // The column shows the deciphered text with its padding, or half as many stars; the
    // copy and the resend get the password without the padding.
    void passwordColumn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("deciphered");
        QTest::addColumn<QString>("stars");

        // The cipher pads its UTF-8 bytes to 16 with blanks; two-byte letters make texts
        // of fewer characters.
        QTest::newRow("8 letters, 16 deciphered")
            << QStringLiteral("abcdefgh") << QStringLiteral("abcdefgh        ") << QStringLiteral("********");
        // Three two-byte letters plus ten plain ones make 16 bytes exactly, so no padding: 13
        // characters and 6 stars.
        QTest::newRow("13 deciphered") << QStringLiteral("ąęćabcdefghij") << QStringLiteral("ąęćabcdefghij")
                                       << QStringLiteral("******");
        // One two-byte letter plus seven plain ones make 9 bytes, padded with 7 blanks to 16: 15
        // characters and 8 stars.
        QTest::newRow("15 deciphered") << QStringLiteral("ąbcdefgh") << QStringLiteral("ąbcdefgh       ")
                                       << QStringLiteral("********");
        // 13 one-byte characters get 3 blanks of padding; the blank inside must survive the
        // restore.
        QTest::newRow("blank inside") << packagePassword << packagePassword + QStringLiteral("   ")
                                      << QStringLiteral("********");
        // 20 bytes are padded past 16 to 32, which shows as 16 stars.
        QTest::newRow("20 letters, 32 deciphered")
            << QStringLiteral("abcdefghijklmnopqrst") << QStringLiteral("abcdefghijklmnopqrst            ")
            << QString(16, QLatin1Char('*'));
    }

    void passwordColumn()
    {
        QFETCH(QString, password);
        QFETCH(QString, deciphered);
        QFETCH(QString, stars);

        // The stored form that the FILES PASSWORD column holds for this password.
        const QString stored = ArchiveRows::enciphered(password);
        QCOMPARE(ArchivePassword::columnText(stored, true), deciphered);
        QCOMPARE(ArchivePassword::columnText(stored, false), stars);
        // copyText drops the padding; trimmed gives the same result for every row here because no
        // password starts or ends with a blank.
        QCOMPARE(ArchivePassword::copyText(stored), password.trimmed());
        QString restored;
        // restore succeeds and gives back the password itself, with its inner blank but without
        // the padding.
        QVERIFY(ArchivePassword::restore(stored, restored));
        QCOMPARE(restored, password);

        // An empty stored value and a text that is not a cipher both show as an empty cell, never
        // as stars.
        QCOMPARE(ArchivePassword::columnText(QString(), true), QString());
        QCOMPARE(ArchivePassword::columnText(QStringLiteral("nie szyfrogram"), false), QString());
    }

    // The grid's column follows the option, and the grid is told to draw it again.
    void passwordColumnFollowsTheOption()
    {
        ArchiveList list;
        list.setDataModule(m_db.get());
        // Only zdjecia matches, and its stored password is "abc".
        list.search(QStringLiteral("zdjecia"));
        QCOMPARE(list.rowCount(), 1);
        const QModelIndex cell = list.index(0, ArchiveList::Password);
        QCOMPARE(list.data(cell).toString(), QStringLiteral("********"));

        // Counts dataChanged emissions so the test can check that the view is told to redraw.
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        list.setShowPasswords(true);
        // One emission for the switch.
        QCOMPARE(changed.size(), 1);
        // "abc" is 3 bytes padded with 13 blanks to 16.
        QCOMPARE(list.data(cell).toString(), QStringLiteral("abc") + QString(13, QLatin1Char(' ')));
        list.setShowPasswords(false);
        QCOMPARE(list.data(cell).toString(), QStringLiteral("********"));
    }

    void columnCaptions()
    {
        ArchiveList list;
        QStringList captions;
        // The captions run in column order, ten in all.
        for (int column = 0; column < list.columnCount(); ++column)
            captions << list.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Adres odbiorcy"), QStringLiteral("Nazwa pliku"), QStringLiteral("Hasło"),
                              QStringLiteral("Data wysłania"), QStringLiteral("Treść"), QStringLiteral("Temat"),
                              QStringLiteral("ID pliku"), QStringLiteral("Rozmiar pliku"), QStringLiteral("SHA1 pliku"),
                              QStringLiteral("Odbiorcy wiadomości z hasłem")}));
    }

    // A package built by the program comes back whole: the same bytes in the temporary
    // folder, readable by the user alone, and everything the sending page needs, the
    // file-content list as the build made it included.
    void resendStoredPackage_data()
    {
        QTest::addColumn<bool>("hideNames");
        QTest::newRow("names shown") << false;
        QTest::newRow("names hidden") << true;
    }

    void resendStoredPackage()
    {
        QFETCH(bool, hideNames);

        // A folder name with Polish letters and a blank checks that names survive the build and
        // the resend.
        const QString folder = m_dir->filePath(QStringLiteral("Łódź dane"));
        QVERIFY(writeFile(folder + QStringLiteral("/a.txt"), QByteArray("a")));
        const QString report = m_dir->filePath(QStringLiteral("raport końcowy.pdf"));
        QVERIFY(writeFile(report, QByteArray(5000, 'r')));
        FileList files;
        // The first image belongs to no row, so the image count compared after the resend covers
        // more than the rows use.
        files.images.add(testIcon(QColor(230, 180, 30)));
        files.rows << FileListRow::fileRow(QStringLiteral("raport końcowy.pdf"), QStringLiteral("Dokument"), 5000,
                                           report, files.images.add(testIcon(Qt::red)));
        files.rows << FileListRow::folderEntry(QStringLiteral("Łódź dane"), folder);
        // Focus and selection are set so the round trip of the stored file list can be checked.
        files.focusedIndex = 1;
        files.rows.last().selected = true;

        AppState state;
        // A reference into the state; after the build it holds the new FILES key and the
        // file-content list.
        const PackageState& built = state.package;
        state.package.g_current_password = packagePassword;
        ScriptedDialogs buildDialogs;
        RecordingStatusReport silent;
        const QString archive = m_dir->filePath(QStringLiteral("paczka 1.zip"));
        PackageSession session(state.package, buildDialogs, silent);
        FilesTable filesTable(*m_db);
        // The build inserts the FILES row through filesTable and writes the archive, in the mode
        // the data row chooses.
        QVERIFY(PackageBuilder(state.settings, session, filesTable, buildDialogs, silent)
                    .buildPackage(PackageSource{files, archive, screenWidth}, hideNames));
        const QByteArray bytes = readFile(archive);
        QVERIFY(!bytes.isEmpty());
        // One EMAILS row holds two addresses, and the resend must give them back as stored.
        ArchiveRows::insertEmail(*m_db, built.g_file_id, QStringLiteral("jan@example.com,ewa@example.com"));
        ArchiveRows::insertSms(*m_db, built.g_file_id, QStringLiteral("+48600100200"));
        ArchiveRows::insertSms(*m_db, built.g_file_id, QStringLiteral("hasla@example.com"));

        // An earlier file of that name is replaced.
        const QString target = temporaryPath(QStringLiteral("paczka 1.zip"));
        QVERIFY(writeFile(target, QByteArray("stary plik")));

        // Counted before the resend, which must add no FILES row.
        const int before = filesRows();
        ScriptedDialogs dialogs;
        RecordingOpener opener;
        const ArchiveQuery::Row row = rowOf(built.g_file_id);
        // false means no other package is ready; resendRefused shows what true does.
        const std::optional<ResendResult> result = ArchivePackages(*m_db, dialogs, opener).resend(&row, false);
        QVERIFY(dialogs.allAnswered());
        QVERIFY(result);
        // A resend writes the file but opens nothing.
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(filesRows(), before);

        QCOMPARE(result->fileName, target);
        QCOMPARE(readFile(target), bytes);
        // Only the owner may read and write the written package.
        QCOMPARE(modeOf(target), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(result->fileId, built.g_file_id);
        QCOMPARE(result->password, packagePassword);
        // The stored content list equals what the build recorded, hidden names included.
        QCOMPARE(result->fileContent, built.g_file_content);
        QCOMPARE(result->fileContent,
                 hideNames ? QStringList{QStringLiteral("Nazwy plików zostały ukryte")}
                           : (QStringList{QStringLiteral("raport końcowy.pdf"), QStringLiteral("Łódź dane")}));
        QCOMPARE(result->files.rows, files.rows);
        QCOMPARE(result->files.focusedIndex, 1);
        QCOMPARE(result->files.images.count(), files.images.count());
        QCOMPARE(result->mailAddress, QStringLiteral("jan@example.com,ewa@example.com"));
        QCOMPARE(sorted(result->phoneNumbers.split(QLatin1Char(','))),
                 (QStringList{QStringLiteral("+48600100200"), QStringLiteral("hasla@example.com")}));
    }

    // The resend gives the recipients back as the first send had them: each password
    // recipient once, in the order first recorded. A recipient list that lost addresses
    // (marked by the send, or cut at the column's end by an older one), and a password
    // address that filled its column, come back ending in the mark, with a word to the
    // user, and never as a cut address; the send refuses the mark.
    void resendRecipients_data()
    {
        // MAIL_ADDRESS is the stored e-mail value, smses the SMSES values in insert order, fileTo
        // and passTo the fields expected back, and messages the texts the user must be shown.
        QTest::addColumn<QString>("mailAddress"); // as EMAILS holds it
        QTest::addColumn<QStringList>("smses");   // PHONE_NUMBER of the SMSES rows, in order
        QTest::addColumn<QString>("fileTo");
        QTest::addColumn<QString>("passTo");
        QTest::addColumn<QStringList>("messages");

        const QString mark = QStringLiteral("\u2026");
        const QString fileListIncomplete = QStringLiteral("Lista odbiorców pliku zapisana w archiwum jest niepełna");
        const QString passwordAddressCut = QStringLiteral("Adres odbiorcy hasła zapisany w archiwum był zbyt długi");
        // Each address is 47 characters, with its number padded to two digits. Eleven addresses
        // with ten commas make 527 characters, well over 255.
        QStringList eleven;
        for (int i = 1; i <= 11; ++i)
            eleven << QStringLiteral("odbiorca.numer.%1@dluga-domena-firmy-%1.example").arg(i, 2, 10, QLatin1Char('0'));
        const QString whole = eleven.join(QLatin1Char(','));
        QVERIFY(whole.size() > 255);
        // Five addresses and four commas make 239 characters, which fits.
        const QString fitting = QStringList(eleven.mid(0, 5)).join(QLatin1Char(','));
        const QString longAddress = QStringLiteral("haslo.dla.odbiorcy.o.bardzo.dlugiej.nazwie@bardzo-dluga.example");

        QTest::newRow("QR fallback: each number once, first-seen order")
            << QStringLiteral("jan@example.com")
            << QStringList{"+48602000111", "hasla@example.com", "+48601234567", "+48602000111", "+48601234567"}
            << QStringLiteral("jan@example.com") << QStringLiteral("+48602000111,hasla@example.com,+48601234567")
            << QStringList{};
        QTest::newRow("a list marked as shortened")
            << fitting + QLatin1Char(',') + mark << QStringList{} << fitting + QLatin1Char(',') + mark << QString()
            << QStringList{fileListIncomplete};
        // The first 255 characters are the five fitting addresses, their five commas and 15
        // characters of the sixth. The cut one is dropped and the five come back followed by a
        // comma and the mark.
        QTest::newRow("an older list cut inside an address")
            << whole.left(255) << QStringList{"+48601234567"}
            << QStringList(eleven.mid(0, whole.left(255).count(QLatin1Char(',')))).join(QLatin1Char(',')) +
                   QLatin1Char(',') + mark
            << QStringLiteral("+48601234567") << QStringList{fileListIncomplete};
        QTest::newRow("an older single address filling the column")
            << QString(243, QLatin1Char('a')) + QStringLiteral("@example.com") << QStringList{} << mark << QString()
            << QStringList{fileListIncomplete};
        QTest::newRow("a list shorter than the column")
            << fitting << QStringList{} << fitting << QString() << QStringList{};
        QTest::newRow("a password address cut at its column")
            << QStringLiteral("jan@example.com") << QStringList{"+48601234567", longAddress.left(50), "+48601234567"}
            << QStringLiteral("jan@example.com") << QStringLiteral("+48601234567,") + mark
            << QStringList{passwordAddressCut};
    }

    void resendRecipients()
    {
        QFETCH(QString, mailAddress);
        QFETCH(QStringList, smses);
        QFETCH(QString, fileTo);
        QFETCH(QString, passTo);
        QFETCH(QStringList, messages);

        // The static counter makes each data row's package name unique in the shared database and
        // varies its month.
        static int number = 0;
        ArchiveRows::Package package;
        package.name = QStringLiteral("odbiorcy%1.zip").arg(++number);
        package.sourceFile = QStringLiteral("/home/ala/") + package.name;
        package.fileContent = QStringLiteral("/home/ala/plik.txt\r\n");
        package.password = packagePassword;
        package.bytes = QByteArray("PK");
        package.insertDate = day(number % 12 + 1);
        const qint32 id = ArchiveRows::insertPackage(*m_db, package);
        ArchiveRows::insertEmail(*m_db, id, mailAddress);
        for (const QString& recipient : smses)
            ArchiveRows::insertSms(*m_db, id, recipient);
        const ArchiveQuery::Row row = rowOf(id);
        // Proves the EMAILS column kept the value unchanged, so the case tests the resend and not
        // the insert.
        QCOMPARE(row.MAIL_ADDRESS, mailAddress);

        ScriptedDialogs dialogs;
        for (const QString& message : messages)
            dialogs.expectMessage(message);
        RecordingOpener opener;
        const std::optional<ResendResult> result = ArchivePackages(*m_db, dialogs, opener).resend(&row, false);
        QVERIFY(dialogs.allAnswered());
        QVERIFY(result);
        QCOMPARE(result->mailAddress, fileTo);
        QCOMPARE(result->phoneNumbers, passTo);

        // Left as they are, the fields hold only addresses of the first send, and a field
        // with the mark is refused by the send until the user has completed it.
        const QString mark = QStringLiteral("\u2026");
        QStringList addresses;
        // The split fails exactly when the field holds the mark, so the send refuses it until
        // completed.
        QCOMPARE(split_email_addresses(result->mailAddress, addresses), !fileTo.contains(mark));
        for (const QString& address : std::as_const(addresses))
            QVERIFY2(mailAddress.split(QLatin1Char(',')).contains(address), qPrintable(address));
        QStringList phones;
        QStringList passwordMails;
        QCOMPARE(split_phone_numbers_and_mail_addresses(result->phoneNumbers, phones, passwordMails),
                 !passTo.contains(mark));
        for (const QString& address : std::as_const(passwordMails))
            QVERIFY2(smses.contains(address), qPrintable(address));
    }

    // While a package is ready nothing is fetched or written; without a row nothing happens.
    void resendRefused()
    {
        // The package has stored bytes, so only the ready flag can explain a refusal.
        const qint32 id = listedPackage(QStringLiteral("gotowy.zip"), QByteArray("PK bytes"), 5);
        const ArchiveQuery::Row row = rowOf(id);
        RecordingOpener opener;

        ScriptedDialogs dialogs;
        dialogs.expectMessage(anotherReady);
        // true, another package ready, shows the message and returns nothing, and no file is
        // written.
        QVERIFY(!ArchivePackages(*m_db, dialogs, opener).resend(&row, true));
        QVERIFY(dialogs.allAnswered());
        QVERIFY(!QFile::exists(temporaryPath(QStringLiteral("gotowy.zip"))));

        ScriptedDialogs none;
        // With no row, no dialog is shown at all.
        QVERIFY(!ArchivePackages(*m_db, none, opener).resend(nullptr, false));
        QVERIFY(none.allAnswered());
        QVERIFY(none.shown.isEmpty());
    }

    // Open hands the written package to the opener.
    void openStoredPackage()
    {
        const QByteArray bytes("PK\x03\x04 stored package bytes", 26);
        // Listed under its own name with stored bytes, so open can write it.
        const qint32 id = listedPackage(QStringLiteral("otwarty.zip"), bytes, 6);
        ScriptedDialogs dialogs;
        RecordingOpener opener;
        // open takes the FILES key, not a grid row.
        QVERIFY(ArchivePackages(*m_db, dialogs, opener).open(id));
        QVERIFY(dialogs.allAnswered());
        const QString target = temporaryPath(QStringLiteral("otwarty.zip"));
        // The opener got exactly the written path, once.
        QCOMPARE(opener.opened, QStringList{target});
        QCOMPARE(readFile(target), bytes);
        QCOMPARE(modeOf(target), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Packages not kept in the database, names that are no plain file name and a temporary
    // folder that takes no file: a message, nothing opened, nothing handed back, nothing
    // written outside the temporary folder.
    void refusedPackages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("blocked"); // a folder of that name stands in the way
        QTest::addColumn<QString>("message");

        // No bytes stored, so open and resend both show notArchived.
        QTest::newRow("not kept") << QStringLiteral("niezachowany.zip") << false << false << notArchived;
        // The expected text is a fragment of the message shown.
        QTest::newRow("empty name") << QString() << true << false << QStringLiteral("nie jest poprawną nazwą");
        QTest::newRow("dot") << QStringLiteral(".") << true << false << QStringLiteral("nie jest poprawną nazwą");
        QTest::newRow("dot dot") << QStringLiteral("..") << true << false << QStringLiteral("nie jest poprawną nazwą");
        QTest::newRow("climbing out") << QStringLiteral("../../ucieczka.zip") << true << false
                                      << QStringLiteral("nie jest poprawną nazwą");
        QTest::newRow("absolute") << QStringLiteral("/tmp/ucieczka.zip") << true << false
                                  << QStringLiteral("nie jest poprawną nazwą");
        // The expected message is the blocked target path itself.
        QTest::newRow("unwritable") << QStringLiteral("zablokowany.zip") << true << true
                                    << temporaryPath(QStringLiteral("zablokowany.zip"));
    }

    void refusedPackages()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        QFETCH(bool, blocked);
        QFETCH(QString, message);

        // The counter continues across data rows, giving each package a different month.
        static int month = 7;
        // "Kept" packages get two bytes; the rest get none.
        const qint32 id =
            listedPackage(name, kept ? std::optional<QByteArray>(QByteArray("PK")) : std::nullopt, month++ % 12 + 1);
        // A folder of the package's name is made so no file can be written there.
        if (blocked)
            QVERIFY(QDir().mkpath(temporaryPath(name)));
        // The temporary folder and its parent are listed before and compared after, to prove
        // nothing was written in either.
        const QStringList before = QDir(Paths::tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList parentBefore =
            QDir(Paths::tempFolder() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const ArchiveQuery::Row row = rowOf(id);

        RecordingOpener opener;
        ScriptedDialogs openDialogs;
        openDialogs.expectMessage(message);
        // open is refused with the message and returns false.
        QVERIFY(!ArchivePackages(*m_db, openDialogs, opener).open(id));
        QVERIFY(openDialogs.allAnswered());

        ScriptedDialogs resendDialogs;
        resendDialogs.expectMessage(message);
        // resend is refused with the same message.
        QVERIFY(!ArchivePackages(*m_db, resendDialogs, opener).resend(&row, false));
        QVERIFY(resendDialogs.allAnswered());

        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(QDir(Paths::tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(Paths::tempFolder() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 parentBefore);
        // The absolute name must not have been written at its own path either.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/ucieczka.zip")));
        if (blocked)
            QVERIFY(QFileInfo(temporaryPath(name)).isDir());
    }

    void temporaryName_data()
    {
        QTest::addColumn<QString>("NAME");
        QTest::addColumn<QString>("name");
        // The name is the part after the last backslash, or empty when that part is no plain file
        // name.
        QTest::newRow("plain") << QStringLiteral("paczka.zip") << QStringLiteral("paczka.zip");
        // Only the part after the last backslash remains.
        QTest::newRow("Windows path") << QStringLiteral("C:\\Temp\\vel1F.zip") << QStringLiteral("vel1F.zip");
        QTest::newRow("Polish and blanks") << QStringLiteral("zażółć gęślą.zip") << QStringLiteral("zażółć gęślą.zip");
        // Nothing follows the last backslash, so the name is empty.
        QTest::newRow("backslash at the end") << QStringLiteral("C:\\Temp\\") << QString();
        QTest::newRow("dot dot after backslash") << QStringLiteral("a\\..") << QString();
        // A slash is refused rather than split on.
        QTest::newRow("slash") << QStringLiteral("a/b.zip") << QString();
        // An embedded NUL is refused.
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.zip") << QString();
    }

    void temporaryName()
    {
        QFETCH(QString, NAME);
        QFETCH(QString, name);
        QCOMPARE(ArchivePackages::temporaryName(NAME), name);
    }

    // Only a package whose single entry is the inner archive counts as hidden; a package
    // of one file that bears that name shows the name.
    void fileContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");

        const QString hidden = QStringLiteral("Nazwy plików zostały ukryte");
        // Each content line ends in CR LF, and a folder's trailing slash is dropped, so the folder
        // shows as "Dane".
        QTest::newRow("files and a folder") << QStringLiteral("/a/raport.pdf\r\n/a/Dane/\r\n")
                                            << QStringList{QStringLiteral("raport.pdf"), QStringLiteral("Dane/x.txt")}
                                            << QStringList{QStringLiteral("raport.pdf"), QStringLiteral("Dane")};
        // The single entry is the inner archive named after "paczka.zip", so the names count as
        // hidden.
        QTest::newRow("hidden") << QStringLiteral("/a/raport.pdf\r\n/a/b.txt\r\n")
                                << QStringList{QStringLiteral("paczka-.zip")} << QStringList{hidden};
        // The one file is named like the inner archive, but the content list names it too, so it
        // is shown.
        QTest::newRow("one file named like the inner archive")
            << QStringLiteral("/a/paczka-.zip\r\n") << QStringList{QStringLiteral("paczka-.zip")}
            << QStringList{QStringLiteral("paczka-.zip")};
        // Without readable entries the names come from the content list.
        QTest::newRow("entries unreadable")
            << QStringLiteral("/a/raport.pdf\r\n") << QStringList{} << QStringList{QStringLiteral("raport.pdf")};
    }

    void fileContent()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        QCOMPARE(ArchivePackages::fileContent(content, entries, QStringLiteral("paczka.zip")), expected);
    }
};

// The macro supplies main for this test class, and the moc include provides Q_OBJECT's code.
VELMORA_TEST_MAIN(TestArchive)
#include "tst_archive.moc"
