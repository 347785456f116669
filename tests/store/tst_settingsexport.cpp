/*
 * Tests exporting the settings table to an enciphered file and importing it back. Export writes
 * the committed CONFIG row as a script: a comment header, DELETE FROM CONFIG and one INSERT,
 * enciphered into a Base64 line. Import deciphers the file and checks every statement before
 * running any, then runs them so that a failure undoes them all. It commits, calls a reload
 * callback and only then shows its message. Each test builds the program's pieces around a fresh
 * database, answers dialogs from a script and checks the database with an outside query tool.
 */
#include "model/AppState.h"
#include "platform/EventLog.h"
#include "store/SettingsExport.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/SettingsFixture.h"
#include "support/TestDatabases.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <memory>

#include <sys/stat.h>

using namespace SettingsFixture;

namespace {

// The program's pieces around one database file.
struct Program
{
    // Members are built in declaration order, so dialogs and module exist before record and
    // transfer receive them, and module takes the log declared just before it. The record gets the
    // module only after the module points at the database.
    explicit Program(const QString& path) : record(dialogs), transfer(dialogs, module)
    {
        module.setDatabase(path);
        record.setDataModule(&module);
    }
    MemoryEventLog log;
    TDataModule1 module{log};
    ScriptedDialogs dialogs;
    SettingsRecord record;
    SettingsExport transfer;
    AppState state;
};

// A template with what a script must keep inside a literal: line breaks, quotes,
// semicolons, two hyphens and Polish letters.
const QString kTemplate = QStringLiteral("Dzień dobry,\r\n"
                                         "w załączeniu plik {plik}; hasło: {hasło}\r\n"
                                         "-- nie komentarz ');\r\n"
                                         "DROP TABLE FILES;\r\n"
                                         "Zażółć gęślą jaźń 'cytat'");

// Enciphers a script the way an exported file holds it: one Base64 line ending in CR LF. If
// enciphering fails, the current test is marked as failed.
QByteArray sealed(const QString& script)
{
    TextCiphers ciphers;
    QString base64;
    if (!ciphers.szyfrowanie(script, base64))
        QTest::qFail("the script could not be enciphered", __FILE__, __LINE__);
    return base64.toLatin1() + "\r\n";
}

// The reverse of sealed. The bytes are read as Latin-1, which keeps Base64 text unchanged.
QString opened(const QByteArray& file)
{
    TextCiphers ciphers;
    QString script;
    if (!ciphers.deszyfrowanie(QString::fromLatin1(file), script))
        QTest::qFail("the file could not be deciphered", __FILE__, __LINE__);
    return script;
}

// A file that cannot be opened yields a marker instead of empty bytes, so a comparison with
// expected content fails visibly.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Marks the test as failed if the file cannot be opened or not every byte is written.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QTest::qFail("the file could not be written", __FILE__, __LINE__);
}

// Builds the text an import shows on failure: the common heading, a line break and the reason.
QString failed(const QString& reason)
{
    return SettingsExport::importFailedMessage() + QLatin1Char('\n') + reason;
}

} // namespace

class TestSettingsExport : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function, so every test gets a new database folder.
    void init();

    void roundTrip_data();
    void roundTrip();
    void exportHoldsOnlyCommittedRows();
    void refusedScriptRunsNothing_data();
    void refusedScriptRunsNothing();
    void badFiles_data();
    void badFiles();
    void failingStatementRollsBackTheWholeScript();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void unwritableTargetIsReported();
    void fileIsTheUsersAlone_data();
    void fileIsTheUsersAlone();

private:
    // A database whose committed settings row holds Polish texts and a template of several lines.
    QString databaseWithRow();
    // The script the export writes for the database, as plain text.
    QString exportedScript(const QString& database);
    // Returns one "ID:NAME" line per FILES row, ordered by ID, for comparing the table before and
    // after an import.
    QStringList filesRows(const QString& database);

    // Reset in init, which destroys the previous test's TestDatabases object.
    std::unique_ptr<TestDatabases> m_dir;
};

void TestSettingsExport::init()
{
    m_dir = std::make_unique<TestDatabases>();
    writeUpdateInfoFile(makerSettings());
}

QString TestSettingsExport::databaseWithRow()
{
    const QString path = m_dir->newDatabase();
    Program program(path);
    // load comes first: it fills the record and posts the default row that the setValue calls then
    // change.
    program.record.load(program.state.settings);
    // The values carry quotes, semicolons, two hyphens and CR LF, which the export must keep
    // intact inside literals. The port 465 and the attachment limit -1 are numbers.
    const QVariantMap values{
        {QStringLiteral("MAIL_FROM"), QStringLiteral("ewa@przykład.example")},
        {QStringLiteral("MAIL_FROM_FRIENDLY_NAME"), QStringLiteral("Łukasz O'Brien; -- Żółw")},
        {QStringLiteral("MAIL_SMTP_SERVER"), QStringLiteral("smtp.example")},
        {QStringLiteral("MAIL_SMTP_USER"), QStringLiteral("ewa")},
        {QStringLiteral("MAIL_SMTP_PASSWORD"), QStringLiteral("tajne'hasło;--")},
        {QStringLiteral("MAIL_SMTP_PORT"), 465},
        {QStringLiteral("MAIL_START_TLS"), QStringLiteral("T")},
        {QStringLiteral("MAIL_TEMPLATE"), kTemplate},
        {QStringLiteral("SMS_TEMPLATE"), QStringLiteral("Hasło: {hasło}\r\nDo pliku {plik}")},
        {QStringLiteral("MAIL_SUBJECT"), QStringLiteral("Zaszyfrowany plik – ważne")},
        {QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE"), -1},
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        program.record.setValue(it.key(), it.value());
    if (!program.record.save(MailMethod::OwnSmtp, SmsMethod::OwnGateway))
        QTest::qFail("the settings row could not be saved", __FILE__, __LINE__);
    // A package row, which no import may touch.
    program.module.insertRow(QStringLiteral("FILES"), {{QStringLiteral("NAME"), QStringLiteral("paczka.zip")}});
    // The commit makes both rows visible to later Program instances and to the outside query tool.
    program.module.commitWriteTransaction();
    return path;
}

QString TestSettingsExport::exportedScript(const QString& database)
{
    // Each call uses a fresh Program on the database, as committed so far.
    Program program(database);
    return program.transfer.script();
}

QStringList TestSettingsExport::filesRows(const QString& database)
{
    return Isql::query(database, QStringLiteral("SELECT ID || ':' || NAME FROM FILES ORDER BY ID;"));
}

void TestSettingsExport::roundTrip_data()
{
    QTest::addColumn<bool>("linesOf76");
    QTest::newRow("the file as written") << false;
    QTest::newRow("Base64 cut into lines") << true;
}

void TestSettingsExport::roundTrip()
{
    QFETCH(bool, linesOf76);
    const QString path = databaseWithRow();
    const QMap<QString, QString> before = storedConfig(path);
    // storedConfig shows CR and LF as <CR> and <LF>, so this proves the template was stored with
    // its line breaks.
    QCOMPARE(before.value(QStringLiteral("MAIL_TEMPLATE")), QString(kTemplate)
                                                                .replace(QStringLiteral("\r"), QStringLiteral("<CR>"))
                                                                .replace(QStringLiteral("\n"), QStringLiteral("<LF>")));
    const QString file = m_dir->filePath(QStringLiteral("ustawienia.cfg"));

    {
        Program program(path);
        QVERIFY(program.transfer.exportTo(file));
        QVERIFY(program.dialogs.allAnswered());
        // No dialog appears when the target file does not exist yet.
        QVERIFY(program.dialogs.shown.isEmpty());
    }

    // One Base64 line and CR LF, opening to the script.
    const QByteArray bytes = readFile(file);
    QVERIFY(bytes.endsWith("\r\n"));
    // There is exactly one line break, and it is the final one.
    QCOMPARE(bytes.count('\n'), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*\r\n$")).match(QString::fromLatin1(bytes)).hasMatch());
    const QString script = opened(bytes);
    const QStringList lines = script.split(QStringLiteral("\r\n"));
    QVERIFY(lines.at(0).startsWith(QStringLiteral("-- UniDAC version: ")));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("-- InterBase server version: 3.")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("-- InterBase client version: 3.")));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("-- Script date ")));
    QCOMPARE(lines.at(4), QStringLiteral("-- ") + QString(70, QLatin1Char('-')) + QLatin1Char(' '));
    QCOMPARE(lines.at(5), QStringLiteral("-- Server: "));
    QCOMPARE(lines.at(6), QStringLiteral("-- Database: ") + path);
    QCOMPARE(lines.at(7), QString());
    QCOMPARE(lines.at(8), QString());
    // The script empties CONFIG before inserting, so an import replaces the row instead of adding
    // a second one.
    QCOMPARE(lines.at(9), QStringLiteral("DELETE FROM CONFIG;"));
    const QString id = before.value(QStringLiteral("ID"));
    // The apostrophe in O'Brien is doubled inside the literal, while the semicolon and the two
    // hyphens stay as they are.
    QVERIFY(lines.at(10).startsWith(QStringLiteral("INSERT INTO CONFIG VALUES (%1, 3, 'ewa@przykład.example', "
                                                   "'Łukasz O''Brien; -- Żółw', 'smtp.example', 'ewa', '")
                                        .arg(id)));
    // The template's CR LF is written raw inside its literal, so this statement spans several
    // lines of the script.
    QVERIFY(script.contains(QStringLiteral(", 465, 'T', 'Dzień dobry,\r\n")));
    QVERIFY(script.contains(QStringLiteral(", 2, NULL, NULL, NULL, 'F', 'T', ")));
    QVERIFY(script.trimmed().endsWith(QStringLiteral(", -1);")));
    // There is only one INSERT, because the FILES row is not exported.
    QCOMPARE(script.count(QStringLiteral("INSERT INTO")), 1);

    if (linesOf76) {
        QByteArray cut;
        // Rewrites the Base64 in lines of 76 characters, each ending in CR LF; the import has to
        // accept this cut form too.
        const QByteArray base64 = bytes.trimmed();
        for (qsizetype at = 0; at < base64.size(); at += 76)
            cut += base64.mid(at, 76) + "\r\n";
        writeFile(file, cut);
    }

    // Another installation's settings in the row, then the file imported over them.
    QCOMPARE(Isql::run(path, QStringLiteral("UPDATE CONFIG SET MAIL_FROM = 'inny', MAIL_TEMPLATE = 'inny', "
                                            "MAIL_METHOD = 4; COMMIT;"))
                 .exitCode,
             0);
    {
        Program program(path);
        int reloads = 0;
        program.dialogs.expectMessage(SettingsExport::importedMessage());
        // The callback must run once, after the commit and before the success message is shown.
        QVERIFY(program.transfer.importFrom(file, [&] {
            ++reloads;
            QVERIFY(!program.module.writeTransactionActive()); // committed before the reload
            QVERIFY(program.dialogs.shown.isEmpty());          // the message follows the reload
        }));
        QCOMPARE(reloads, 1);
        QVERIFY(program.dialogs.allAnswered());
        QCOMPARE(program.dialogs.shown.constFirst().text, SettingsExport::importedMessage());
    }
    // Every stored field, including ID, matches the row as it was before the export.
    QCOMPARE(storedConfig(path), before);
}

void TestSettingsExport::exportHoldsOnlyCommittedRows()
{
    // The first load posts the default row without committing it.
    const QString path = m_dir->newDatabase();
    const QString file = m_dir->filePath(QStringLiteral("pusta.cfg"));
    {
        Program program(path);
        program.record.load(program.state.settings);
        QVERIFY(program.module.writeTransactionActive());
        // The export runs while the default row is still uncommitted in this connection, and the
        // script must not include that row.
        QVERIFY(program.transfer.exportTo(file));
        const QString script = opened(readFile(file));
        QVERIFY(script.trimmed().endsWith(QStringLiteral("\r\n\r\nDELETE FROM CONFIG;")));
        QVERIFY(!script.contains(QStringLiteral("INSERT")));

        // Importing it empties the table; the default row that was pending is committed
        // first and then deleted by the script.
        program.dialogs.expectMessage(SettingsExport::importedMessage());
        QVERIFY(program.transfer.importFrom(file, {}));
        QVERIFY(program.dialogs.allAnswered());
    }
    // Checked with the outside tool after the Program is gone, so this count comes from committed
    // data.
    QCOMPARE(Isql::query(path, QStringLiteral("SELECT COUNT(*) FROM CONFIG;")), QStringList{QStringLiteral("0")});
}

void TestSettingsExport::refusedScriptRunsNothing_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("lineInTail");  // 0-based line of the tail where the fault is
    QTest::addColumn<QString>("excerpt"); // empty: several statements in one line

    QTest::newRow("update of FILES") << QStringLiteral("UPDATE FILES SET NAME = 'podmienione';\r\n") << 0
                                     << QStringLiteral("UPDATE FILES SET NAME = 'podmienione'");
    QTest::newRow("drop table") << QStringLiteral("DROP TABLE FILES;\r\n") << 0 << QStringLiteral("DROP TABLE FILES");
    // The apostrophe in the comment must not open a literal, or the DELETE on the next line would
    // be hidden inside it. That is why the fault is reported on the tail's second line.
    QTest::newRow("a quote in a comment")
        << QStringLiteral("-- it's\r\nDELETE FROM FILES;\r\n") << 1 << QStringLiteral("DELETE FROM FILES");
    // Two statements on one line are refused with a message that gives only the line number.
    QTest::newRow("two statements in one line")
        << QStringLiteral("DELETE FROM CONFIG; DELETE FROM FILES;\r\n") << 0 << QString();
}

void TestSettingsExport::refusedScriptRunsNothing()
{
    QFETCH(QString, tail);
    QFETCH(int, lineInTail);
    QFETCH(QString, excerpt);

    const QString path = databaseWithRow();
    // The script the export writes, with its INSERT changed so that it would visibly run,
    // and one more statement after it.
    const QString exported =
        exportedScript(path).replace(QStringLiteral("'ewa@przykład.example'"), QStringLiteral("'z pliku'"));
    const int line = int(exported.count(QStringLiteral("\r\n"))) + 1 + lineInTail;
    const QString reason =
        excerpt.isEmpty()
            ? QStringLiteral("Plik zawiera kilka instrukcji w jednym wierszu (wiersz %1).\n"
                             "Nie wykonano żadnej instrukcji z pliku.")
                  .arg(line)
            : QStringLiteral("Plik zawiera instrukcję, której program nie wykonuje przy wczytywaniu konfiguracji "
                             "(wiersz %1): %2\nNie wykonano żadnej instrukcji z pliku.")
                  .arg(line)
                  .arg(excerpt);
    // Snapshots taken before the import. The changed INSERT would alter MAIL_FROM if any statement
    // ran.
    const QMap<QString, QString> before = storedConfig(path);
    const QStringList files = filesRows(path);
    QCOMPARE(files.size(), 1);
    const QString file = m_dir->filePath(QStringLiteral("obcy.cfg"));
    writeFile(file, sealed(exported + tail));

    {
        Program program(path);
        program.dialogs.expectMessage(failed(reason));
        bool reloaded = false;
        // The reload callback must not run for a refused file.
        QVERIFY(!program.transfer.importFrom(file, [&] { reloaded = true; }));
        QVERIFY(!reloaded);
        QVERIFY(program.dialogs.allAnswered());
        QCOMPARE(program.dialogs.shown.constFirst().text, failed(reason));
    }
    QCOMPARE(storedConfig(path), before);
    QCOMPARE(filesRows(path), files);
}

void TestSettingsExport::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QString script =
        QStringLiteral("-- Server: \r\n\r\nDELETE FROM CONFIG;\r\n"
                       "INSERT INTO CONFIG VALUES (1, 3, 'Szablon wiadomości, który się urywa');\r\n");
    const QByteArray whole = sealed(script);
    const QString notOurs =
        QStringLiteral("Plik nie jest plikiem eksportu konfiguracji programu albo jest uszkodzony.");
    const QString cut = QStringLiteral("Plik jest niekompletny – prawdopodobnie został ucięty.");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("Plik jest pusty.");
    QTest::newRow("a line break only") << QByteArray("\r\n") << QStringLiteral("Plik jest pusty.");
    QTest::newRow("plain text") << QByteArray("DELETE FROM CONFIG;\r\n") << notOurs;
    QTest::newRow("Base64 of something else") << QByteArray(64, 'A').toBase64() + "\r\n" << notOurs;
    QTest::newRow("cut within a cipher block") << whole.left(whole.size() / 2 + 1) << cut;
    // Whole cipher blocks, but the script stops inside the literal.
    QTest::newRow("cut on a block boundary") << sealed(script.left(script.indexOf(QStringLiteral("który")))) << cut;
    // Comments and blank lines alone decipher correctly but hold no statement.
    QTest::newRow("comments only") << sealed(QStringLiteral("-- Server: \r\n\r\n"))
                                   << QStringLiteral("Plik nie zawiera konfiguracji.");
}

void TestSettingsExport::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const QString path = m_dir->newDatabase();
    const QString file = m_dir->filePath(QStringLiteral("zly.cfg"));
    writeFile(file, bytes);

    Program program(path);
    program.dialogs.expectMessage(failed(reason));
    // The callback fails the test if a refused file ever triggers a reload.
    QVERIFY(!program.transfer.importFrom(file, [] { QFAIL("no reload after a refused file"); }));
    QVERIFY(program.dialogs.allAnswered());
    QCOMPARE(program.dialogs.shown.constFirst().text, failed(reason));
    // A refused file leaves no write transaction open.
    QVERIFY(!program.module.writeTransactionActive());

    // A file that is not there at all.
    program.dialogs.expectMessage(SettingsExport::importFailedMessage() + QStringLiteral("\nNie można odczytać pliku"));
    // brak.cfg is never written, so the import fails while reading, before any deciphering.
    QVERIFY(!program.transfer.importFrom(m_dir->filePath(QStringLiteral("brak.cfg")), {}));
    QVERIFY(program.dialogs.allAnswered());
}

void TestSettingsExport::failingStatementRollsBackTheWholeScript()
{
    const QString path = databaseWithRow();
    const QMap<QString, QString> before = storedConfig(path);
    // The DELETE runs, the INSERT does not fit its column: both go.
    QString script = exportedScript(path);
    // The single-character 'T' becomes 'TAK', which the column cannot hold. The INSERT therefore
    // fails after the DELETE has already run.
    script.replace(QStringLiteral(", 465, 'T', "), QStringLiteral(", 465, 'TAK', "));
    const QString file = m_dir->filePath(QStringLiteral("za_dlugie.cfg"));
    writeFile(file, sealed(script));

    {
        Program program(path);
        // Work another writer left pending is kept, not rolled back with the import.
        program.module.insertRow(QStringLiteral("ADDRESS_BOOK"), {{QStringLiteral("NAME"), QStringLiteral("Anna")}});
        // The expected text is only the heading and a line break. The database's error follows it,
        // and a later check requires that error to name a truncation.
        program.dialogs.expectMessage(SettingsExport::importFailedMessage() + QLatin1Char('\n'));
        QVERIFY(!program.transfer.importFrom(file, {}));
        QVERIFY(program.dialogs.allAnswered());
        QVERIFY(program.dialogs.shown.constFirst().text.contains(QStringLiteral("truncation")));
        // The ADDRESS_BOOK row survives the check below, so the import committed it before running
        // the script rather than rolling it back.
        QVERIFY(!program.module.writeTransactionActive());
    }
    // The DELETE was undone together with the INSERT, so the original row is intact.
    QCOMPARE(storedConfig(path), before);
    QCOMPARE(Isql::query(path, QStringLiteral("SELECT NAME FROM ADDRESS_BOOK;")), QStringList{QStringLiteral("Anna")});
}

void TestSettingsExport::overwriteQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestSettingsExport::overwriteQuestion()
{
    QFETCH(bool, yes);
    const QString path = databaseWithRow();
    const QString file = m_dir->filePath(QStringLiteral("istniejący.cfg"));
    writeFile(file, "stara zawartość\r\n");

    Program program(path);
    program.dialogs.expectQuestion(QStringLiteral("Plik %1 już istnieje. Czy zastąpić go nowym plikiem?").arg(file),
                                   yes);
    // exportTo returns the user's answer: yes writes the new script, and no leaves the old bytes
    // untouched.
    QCOMPARE(program.transfer.exportTo(file), yes);
    QVERIFY(program.dialogs.allAnswered());
    if (yes)
        QVERIFY(opened(readFile(file)).contains(QStringLiteral("INSERT INTO CONFIG VALUES (")));
    else
        QCOMPARE(readFile(file), QByteArray("stara zawartość\r\n"));
}

void TestSettingsExport::unwritableTargetIsReported()
{
    const QString path = databaseWithRow();
    // The folders in this path do not exist, so the file cannot be created. exportTo reports this,
    // returns false and leaves no file behind.
    const QString file = m_dir->filePath(QStringLiteral("nie ma/takiego folderu/ustawienia.cfg"));
    Program program(path);
    program.dialogs.expectMessage(QStringLiteral("Nie udało się zapisać pliku %1: ").arg(file));
    QVERIFY(!program.transfer.exportTo(file));
    QVERIFY(program.dialogs.allAnswered());
    QVERIFY(!QFile::exists(file));
}

// The file holds the SMTP password under a key every installation shares: the user's alone,
// also where it replaces a file that others could read.
void TestSettingsExport::fileIsTheUsersAlone_data()
{
    QTest::addColumn<int>("existing"); // the mode of the file it replaces; 0: none
    QTest::newRow("new file") << 0;
    QTest::newRow("replaces a file open to everyone") << 0666;
    QTest::newRow("replaces a file open to the group") << 0640;
}

void TestSettingsExport::fileIsTheUsersAlone()
{
    QFETCH(int, existing);
    const QString path = databaseWithRow();
    const QString file = m_dir->filePath(QStringLiteral("ustawienia.cfg"));
    Program program(path);
    if (existing) {
        writeFile(file, "stara zawartość\r\n");
        // The old file's mode is set explicitly so its permissions differ from 0600 before the
        // export.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(existing)), 0);
        program.dialogs.expectQuestion(QStringLiteral("Plik %1 już istnieje. Czy zastąpić go nowym plikiem?").arg(file),
                                       true);
    }
    // With umask 0 no process mask can narrow the mode, so a 0600 result must come from the export
    // itself. The old mask is restored right after.
    const mode_t previous = ::umask(0);
    const bool written = program.transfer.exportTo(file);
    ::umask(previous);
    QVERIFY(written);
    QVERIFY(program.dialogs.allAnswered());
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    // Only owner read and write are allowed, whether the file is new or replaced a wider one.
    // Masking st_mode with 07777 keeps the permission and special bits and drops the file type.
    QCOMPARE(int(info.st_mode & 07777), 0600);
    // Confirms that the export really wrote the script, not just the permissions.
    QVERIFY(opened(readFile(file)).contains(QStringLiteral("INSERT INTO CONFIG VALUES (")));
}

VELMORA_TEST_MAIN(TestSettingsExport)
#include "tst_settingsexport.moc"
