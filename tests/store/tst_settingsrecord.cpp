/*
 * Exercises the settings record that loads, creates, enciphers and saves the single CONFIG row of
 * a test database, and checks what each load leaves in a Settings object. Each test builds a
 * Program around a fresh database file, loads the record, changes values, saves, and then reads
 * the file back with the external isql tool to compare stored text. The maker's settings file is
 * rewritten before every test and may be altered per test to steer the load. A load on an empty
 * table inserts a default row inside a write transaction that only a later save or post commits,
 * so the tests track when that transaction is open.
 */
#include "BuildConfig.h"
#include "model/Settings.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "store/CipherKeys.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "support/ExternalTool.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/SettingsFixture.h"
#include "support/TestDatabases.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <memory>

using namespace SettingsFixture;

namespace {

// Message the load must show when a stored SMS method 3 lacks the maker's gateway settings it
// needs and method 1 is taken instead; compared as exact text.
const QString kFallback =
    QStringLiteral("Nie udało się pobrać ustawień do wysyłania wiadomości sms poprzez api. Wybrano metodę kodów QR");

// The program's pieces around one database file: the data module and the settings record.
struct Program
{
    // The members are built in declaration order, so the log exists before the module that takes
    // it and the dialogs exist before the record built on them; the record is then attached to the
    // module that has just been pointed at the file.
    explicit Program(const QString& path) : record(dialogs)
    {
        module.setDatabase(path);
        record.setDataModule(&module);
    }
    // Collects the module's entries; the failed upgrade test counts its lines and how many were
    // shown.
    MemoryEventLog log;
    TDataModule1 module{log};
    // Scripted answers for every message the record shows; a test lists the messages it expects
    // and checks that all were answered.
    ScriptedDialogs dialogs;
    SettingsRecord record;
    // Filled by each load; tests preset fields to see which ones a load overwrites and which it
    // leaves as they were.
    Settings state;
};

// What the stored-data cipher's ciphertext opens to with openssl, padding blanks included.
QByteArray opensslOpened(const QString& ciphertext)
{
    QByteArray plain;
    // The key and IV must match the record's own cipher, or the byte comparisons in the
    // enciphering test cannot hold; the IV constant is extended by eight zero bytes before use.
    const QByteArray key(CipherKeys::g_EncodedKey);
    const QByteArray iv = QByteArray(CipherKeys::g_EncodedIV) + QByteArray(8, '\0');
    // The record's trailing blanks are kept in the result, so the caller can check them byte for
    // byte.
    if (!opensslEnc(QStringLiteral("aes-192-cbc"), key, iv, true, true, ciphertext.toLatin1(), plain))
        return QByteArrayLiteral("<openssl failed>");
    return plain;
}

} // namespace

class TestSettingsRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstLoadWritesTheDefaultRow();
    void defaultRowIsGoneWhenNothingCommits();
    void passwordIsStoredEnciphered_data();
    void passwordIsStoredEnciphered();
    void passwordTooLongForItsColumnIsRefused();
    void failedWriteLeavesThePasswordAsTyped();
    void makerMailSettingsAreOpenedForMethod4();
    void smsMethod_data();
    void smsMethod();
    void mailMethod_data();
    void mailMethod();
    void numbersOfTheRow_data();
    void numbersOfTheRow();
    void postingHooks_data();
    void postingHooks();
    void afterPostCommitsOnlyWithPassword_data();
    void afterPostCommitsOnlyWithPassword();
    void textsOutsideTheCodePageAreStoredAsQuestionMarks();
    void saveRewritesARowThatWasRolledBack();
    void failedUpgradeChangesNothing();

private:
    // A database whose settings row is the default row changed by `changes`, committed.
    QString databaseWithRow(const QVariantMap& changes);

    // Recreated by init before every test function and every data row, so no test sees another's
    // database files.
    std::unique_ptr<TestDatabases> m_databases;
};

void TestSettingsRecord::init()
{
    // Runs before each data row as well, giving every row fresh databases.
    m_databases = std::make_unique<TestDatabases>();
    // Every test starts from the complete maker's settings file; tests that need a damaged or
    // shortened file write their own after this.
    writeUpdateInfoFile(makerSettings());
}

QString TestSettingsRecord::databaseWithRow(const QVariantMap& changes)
{
    // The first load on the new file inserts the default row, each change is applied to it, and
    // the save commits it, so the returned file already holds one committed row.
    const QString path = m_databases->newDatabase();
    Program program(path);
    program.record.load(program.state);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        program.record.setValue(it.key(), it.value());
    if (!program.record.save())
        QTest::qFail("the settings row could not be saved", __FILE__, __LINE__);
    return path;
}

void TestSettingsRecord::firstLoadWritesTheDefaultRow()
{
    const QString path = m_databases->newDatabase();
    {
        Program program(path);
        // Counts how often the record enters editing during the load.
        QSignalSpy editing(&program.record, &SettingsRecord::editingStarted);
        program.record.load(program.state);

        // Exactly one entry, from inserting the default row; a second load on an existing row
        // enters editing zero times.
        QCOMPARE(editing.count(), 1); // the after-insert hook enables the save button
        QCOMPARE(program.record.state(), SettingsRecord::State::Browse);
        // The inserted row is visible to this connection but still uncommitted; the test below
        // shows it disappears if nothing commits.
        QVERIFY(program.module.writeTransactionActive()); // not committed by the load itself

        const Settings& s = program.state;
        QCOMPARE(s.mail.g_mail_method, MailMethod::MakerSmtp);
        QCOMPARE(s.sms.g_sms_method, SmsMethod::MakerGateway);
        QCOMPARE(s.mail.g_mail_template, SettingsRecord::defaultMailTemplate());
        QCOMPARE(s.sms.g_sms_template, SettingsRecord::defaultSmsTemplate());
        QCOMPARE(s.mail.g_pass_outside_template, SettingsRecord::defaultPassOutsideTemplate());
        // 15000000 is the default attachment limit; a null limit in the row also reads as this
        // value.
        QCOMPARE(s.mail.g_mail_max_attachment_size, 15000000);
        QVERIFY(s.g_file_save_to_db);
        QVERIFY(!s.mail.g_mail_start_tls);
        QVERIFY(!s.mail.g_mail_sign);
        QVERIFY(s.mail.g_mail_smtp_password.isEmpty());
        QVERIFY(s.mail.g_mail_smtp_port.isEmpty());
        QVERIFY(s.mail.g_mail_from.isEmpty());

        // The user's save makes it durable, although the row holds no SMTP password.
        QVERIFY(program.record.save());
        QVERIFY(!program.module.writeTransactionActive());
        QVERIFY(program.dialogs.allAnswered());
    }

    // The build's web domain macro appears in the default SMS template and mail subject.
    const QString web = QStringLiteral(VELMORA_WEB_DOMAIN);
    // storedConfig shows line breaks as <CR><LF>, so the expected template is written in that
    // form; the record's default template holds real CR LF pairs.
    const QString mailTemplate =
        QStringLiteral("W załączeniu zaszyfrowany plik. Hasło zostanie przesłane na {numer_telefonu}<CR><LF>"
                       "Zawartość pliku:<CR><LF>{zawartość pliku}<CR><LF>{opis pliku}<CR><LF>{link do pliku}<CR><LF>"
                       "{link potwierdzający}<CR><LF>Do wysłania użyto programu ze strony https://") +
        QStringLiteral(VELMORA_MAKER_HOST) +
        QStringLiteral("<CR><LF>Do odszyfrowania pliku można użyć bezpłatnego programu 7zip ze strony "
                       "https://www.7-zip.org");
    // Expected text of every column as isql prints it: <null> for a null column, T or F for flags,
    // codes 4 and 3 for the maker's mail and SMS methods.
    const QMap<QString, QString> expected{
        {QStringLiteral("ID"), QStringLiteral("1")},
        {QStringLiteral("MAIL_METHOD"), QStringLiteral("4")},
        {QStringLiteral("MAIL_FROM"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_FROM_FRIENDLY_NAME"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_SMTP_SERVER"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_SMTP_USER"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_SMTP_PASSWORD"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_REPLYTO"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_SMTP_PORT"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_START_TLS"), QStringLiteral("F")},
        {QStringLiteral("MAIL_TEMPLATE"), mailTemplate},
        {QStringLiteral("SMS_TEMPLATE"), QStringLiteral("Hasło do pliku {plik}: {hasło} wysłane przez program ") + web},
        {QStringLiteral("MAIL_SUBJECT"), QStringLiteral("Zaszyfrowany plik z programu ") + web},
        {QStringLiteral("SMS_METHOD"), QStringLiteral("3")},
        {QStringLiteral("SMS_API_DOMAIN"), QStringLiteral("<null>")},
        {QStringLiteral("SMS_API_PATH"), QStringLiteral("<null>")},
        {QStringLiteral("SMS_API_FROM"), QStringLiteral("<null>")},
        {QStringLiteral("MAIL_SIGN"), QStringLiteral("F")},
        {QStringLiteral("FILE_SAVE_TO_DB"), QStringLiteral("T")},
        {QStringLiteral("PASS_OUTSIDE_TEMPLATE"),
         QStringLiteral("(w celu uzyskania hasła należy się skontaktować z nadawcą tej wiadomości)")},
        {QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE"), QStringLiteral("15000000")},
    };
    const QMap<QString, QString> stored = storedConfig(path);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(stored.value(it.key(), QStringLiteral("<missing>")), it.value());
    QCOMPARE(Isql::query(path, QStringLiteral("SELECT COUNT(*) FROM CONFIG;")), QStringList{QStringLiteral("1")});

    // The next start finds the row and inserts nothing.
    Program again(path);
    QSignalSpy editing(&again.record, &SettingsRecord::editingStarted);
    again.record.load(again.state);
    // The row already exists, so nothing is inserted and editing is not entered.
    QCOMPARE(editing.count(), 0);
    QCOMPARE(again.state.mail.g_mail_template, SettingsRecord::defaultMailTemplate());
    // The connection is closed before the file is read by the external tool, as other tests do by
    // ending the Program's scope.
    again.module.disconnectAll();
    QCOMPARE(Isql::query(path, QStringLiteral("SELECT COUNT(*) FROM CONFIG;")), QStringList{QStringLiteral("1")});
}

void TestSettingsRecord::defaultRowIsGoneWhenNothingCommits()
{
    const QString path = m_databases->newDatabase();
    {
        Program program(path);
        program.record.load(program.state);
    } // the program ends before anything commits
    QCOMPARE(Isql::query(path, QStringLiteral("SELECT COUNT(*) FROM CONFIG;")), QStringList{QStringLiteral("0")});

    Program next(path);
    // With the table empty again, this load inserts the default row once more, so MAIL_METHOD
    // reads 4.
    next.record.load(next.state);
    QCOMPARE(next.record.value(QStringLiteral("MAIL_METHOD")).toInt(), 4);
    QCOMPARE(next.state.mail.g_mail_method, MailMethod::MakerSmtp);
}

void TestSettingsRecord::passwordIsStoredEnciphered_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("short") << QStringLiteral("tajne");
    // Exactly 16 bytes: the padding adds nothing, as the 176-byte row below shows.
    QTest::newRow("one whole block") << QStringLiteral("0123456789abcdef");
    // The cipher works on UTF-8 bytes; these letters take two bytes each, so blank padding is
    // counted in bytes, not characters.
    QTest::newRow("Polish letters, padded by bytes") << QStringLiteral("Zażółć gęślą jaźń");
    // Enciphered text is Base64, so characters the column's code page would turn into question
    // marks survive intact.
    QTest::newRow("outside the code page") << QStringLiteral("hasło☃日本");
    // 176 bytes are 11 whole blocks and encipher to 176 bytes, 236 Base64 characters, which the
    // column still accepts.
    QTest::newRow("longest that fits the column") << QString(176, u'x');
}

void TestSettingsRecord::passwordIsStoredEnciphered()
{
    QFETCH(QString, password);
    const QString path = databaseWithRow({});
    QString ciphertext;
    {
        Program program(path);
        program.record.load(program.state);
        program.record.setValue(QStringLiteral("MAIL_SMTP_PASSWORD"), password);
        QVERIFY(program.record.save());
        // After the save the record shows the stored ciphertext rather than the typed password.
        ciphertext = program.record.text(QStringLiteral("MAIL_SMTP_PASSWORD"));
        QVERIFY(ciphertext != password);
        // The reload opens it again, without the padding blanks.
        program.record.load(program.state);
        QCOMPARE(program.state.mail.g_mail_smtp_password, password);
    }
    QCOMPARE(storedConfig(path).value(QStringLiteral("MAIL_SMTP_PASSWORD")), ciphertext);
    const QByteArray opened = opensslOpened(ciphertext);
    // Padding with blanks brings the plaintext to a multiple of the 16-byte block; for example 5
    // bytes of "tajne" open to 16 bytes, 11 of them blanks.
    QCOMPARE(opened.size() % 16, 0);
    QCOMPARE(opened.left(password.toUtf8().size()), password.toUtf8());
    // Everything after the password's own bytes must be blanks, not PKCS-style padding bytes.
    QCOMPARE(opened.mid(password.toUtf8().size()), QByteArray(opened.size() - password.toUtf8().size(), ' '));

    // Saving again without touching the password keeps its ciphertext.
    {
        Program program(path);
        program.record.load(program.state);
        QCOMPARE(program.state.mail.g_mail_smtp_password, password);
        // Only an unrelated column changes, so the save must keep the existing ciphertext instead
        // of enciphering it a second time.
        program.record.setValue(QStringLiteral("MAIL_FROM"), QStringLiteral("jan@example.com"));
        QVERIFY(program.record.save());
        program.record.load(program.state);
        QCOMPARE(program.state.mail.g_mail_smtp_password, password);
    }
    const QMap<QString, QString> stored = storedConfig(path);
    QCOMPARE(stored.value(QStringLiteral("MAIL_SMTP_PASSWORD")), ciphertext);
    QCOMPARE(stored.value(QStringLiteral("MAIL_FROM")), QStringLiteral("jan@example.com"));
}

void TestSettingsRecord::passwordTooLongForItsColumnIsRefused()
{
    const QString path = databaseWithRow({});
    {
        Program program(path);
        program.record.load(program.state);
        // 177 bytes need a twelfth block, 192 bytes, which is 256 Base64 characters and too long
        // for the column.
        const QString tooLong = QString(177, u'x'); // 192 bytes enciphered: 256 Base64 characters
        program.record.setValue(QStringLiteral("MAIL_SMTP_PASSWORD"), tooLong);
        program.record.setValue(QStringLiteral("MAIL_FROM"), QStringLiteral("jan@example.com"));
        program.dialogs.expectMessage(QStringLiteral("Hasło SMTP jest za długie"));
        // The length check runs before writing, shows the message and returns false, so no
        // database error is raised.
        QVERIFY(!program.record.save(MailMethod::OwnSmtp, SmsMethod::QrCode));
        QVERIFY(program.dialogs.allAnswered());

        // Nothing was written; the row stays as the user typed it.
        QVERIFY(program.record.isEditing());
        QCOMPARE(program.record.value(QStringLiteral("MAIL_SMTP_PASSWORD")).toString(), tooLong);
        program.module.disconnectAll();
        const QMap<QString, QString> stored = storedConfig(path);
        // The committed row is unchanged: no password, no sender and the maker's mail method 4.
        QCOMPARE(stored.value(QStringLiteral("MAIL_SMTP_PASSWORD")), QStringLiteral("<null>"));
        QCOMPARE(stored.value(QStringLiteral("MAIL_FROM")), QStringLiteral("<null>"));
        QCOMPARE(stored.value(QStringLiteral("MAIL_METHOD")), QStringLiteral("4"));

        // A shorter password then saves.
        program.record.setValue(QStringLiteral("MAIL_SMTP_PASSWORD"), QStringLiteral("krótkie"));
        // The pending MAIL_FROM change is saved together with the shorter password and the chosen
        // mail method.
        QVERIFY(program.record.save(MailMethod::OwnSmtp, SmsMethod::QrCode));
        program.record.load(program.state);
        QCOMPARE(program.state.mail.g_mail_smtp_password, QStringLiteral("krótkie"));
        QCOMPARE(program.state.mail.g_mail_method, MailMethod::OwnSmtp);
    }
    QCOMPARE(storedConfig(path).value(QStringLiteral("MAIL_FROM")), QStringLiteral("jan@example.com"));
}

void TestSettingsRecord::failedWriteLeavesThePasswordAsTyped()
{
    const QString path = databaseWithRow({});
    Program program(path);
    program.record.load(program.state);
    program.record.setValue(QStringLiteral("MAIL_SMTP_PASSWORD"), QStringLiteral("sekret"));
    // Longer than its column: the database refuses the row.
    program.record.setValue(QStringLiteral("SMS_API_DOMAIN"), QString(101, u'd'));
    QVERIFY_THROWS_EXCEPTION(PlatformError, program.record.save());
    QVERIFY(program.record.isEditing());
    // The record was rolled back to the typed text, so the password is still plain; the next save
    // enciphers it once rather than enciphering the ciphertext.
    QCOMPARE(program.record.text(QStringLiteral("MAIL_SMTP_PASSWORD")), QStringLiteral("sekret"));

    // Put right and saved, the password is enciphered once.
    program.record.setValue(QStringLiteral("SMS_API_DOMAIN"), QStringLiteral("sms.example.com"));
    QVERIFY(program.record.save());
    program.record.load(program.state);
    QCOMPARE(program.state.mail.g_mail_smtp_password, QStringLiteral("sekret"));
    QCOMPARE(program.state.sms.g_sms_api_domain, QStringLiteral("sms.example.com"));
}

void TestSettingsRecord::makerMailSettingsAreOpenedForMethod4()
{
    // One value is damaged on its way (a digit of its digest): it opens to nothing.
    Sections sections = makerSettings();
    // The fourth key of the first section is the port; changing one digit of its digest makes only
    // that value fail to open.
    QString& port = sections[0].second[3].second;
    // Flips between '0' and '1' so the digit always changes, whatever it was.
    port[16] = port.at(16) == u'0' ? u'1' : u'0';
    writeUpdateInfoFile(sections);

    Program program(m_databases->newDatabase());
    program.record.load(program.state);
    QVERIFY(program.dialogs.allAnswered());
    const Settings& s = program.state;
    QCOMPARE(s.mail.g_mail_method, MailMethod::MakerSmtp);
    const Keys plain = makerMailPlain();
    QCOMPARE(s.mail.g_mail_vendor_smtp_server, plain[0].second);
    QCOMPARE(s.mail.g_mail_vendor_smtp_user, plain[1].second);
    QCOMPARE(s.mail.g_mail_vendor_smtp_password, plain[2].second);
    // The damaged value opens to an empty string without a message, and the other six values still
    // open.
    QCOMPARE(s.mail.g_mail_vendor_smtp_port, QString());
    QCOMPARE(s.mail.g_mail_vendor_from, plain[4].second);
    QCOMPARE(s.mail.g_mail_vendor_replyto, plain[5].second);
    QCOMPARE(s.mail.g_mail_vendor_from_friendly_name, plain[6].second);

    // The gateway settings stay sealed, exactly as the file holds them.
    QCOMPARE(s.sms.g_sms_method, SmsMethod::MakerGateway);
    // SMS gateway values are copied as the file holds them, not opened during the load.
    QCOMPARE(s.sms.g_sms_vendor_api_domain, sections[1].second[0].second);
    QCOMPARE(s.sms.g_sms_vendor_api_path, sections[1].second[1].second);
    QCOMPARE(s.sms.g_sms_vendor_api_from, sections[1].second[2].second);
}

void TestSettingsRecord::smsMethod_data()
{
    QTest::addColumn<QVariant>("stored");
    // Keys kept in the file's [sms] section; the others are removed before the load.
    QTest::addColumn<QStringList>("smsKeys"); // keys of [sms] in the file
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fallback");

    const QStringList all{QStringLiteral("sms_api_domain"), QStringLiteral("sms_api_path"),
                          QStringLiteral("sms_api_from")};
    QTest::newRow("3 with the maker's settings") << QVariant(3) << all << 3 << false;
    // With no [sms] section, method 3 cannot be used: the load shows the fallback message and uses
    // 1.
    QTest::newRow("3 without [sms]") << QVariant(3) << QStringList() << 1 << true;
    // The path is required: without it method 3 falls back to 1 with the message.
    QTest::newRow("3 without a path") << QVariant(3)
                                      << QStringList{QStringLiteral("sms_api_domain"), QStringLiteral("sms_api_from")}
                                      << 1 << true;
    // The sender is not required: without it method 3 stays in use and no message is shown.
    QTest::newRow("3 without a sender") << QVariant(3)
                                        << QStringList{QStringLiteral("sms_api_domain"), QStringLiteral("sms_api_path")}
                                        << 3 << false;
    // Method 2 does not read the gateway settings, so an empty [sms] section changes nothing.
    QTest::newRow("2") << QVariant(2) << QStringList() << 2 << false;
    QTest::newRow("1") << QVariant(1) << all << 1 << false;
    // Codes the load does not know leave the state's initial method 1, with no message.
    QTest::newRow("5 keeps the initial value") << QVariant(5) << all << 1 << false;
    QTest::newRow("null keeps the initial value") << QVariant() << all << 1 << false;
}

void TestSettingsRecord::smsMethod()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, smsKeys);
    QFETCH(int, expected);
    QFETCH(bool, fallback);

    const QString path = databaseWithRow({{QStringLiteral("SMS_METHOD"), stored}});
    Sections sections = makerSettings();
    Keys& sms = sections[1].second;
    // Keeps only the listed keys of the [sms] section.
    sms.erase(std::remove_if(sms.begin(), sms.end(), [&](const auto& key) { return !smsKeys.contains(key.first); }),
              sms.end());
    if (sms.isEmpty())
        sections.removeLast();
    writeUpdateInfoFile(sections);

    {
        Program program(path);
        if (fallback)
            program.dialogs.expectMessage(kFallback);
        program.record.load(program.state);
        QVERIFY(program.dialogs.allAnswered());
        if (fallback)
            QCOMPARE(program.dialogs.shown.first().text, kFallback);
        QCOMPARE(program.state.sms.g_sms_method, SmsMethod(expected));
        // The row keeps its own code.
        QCOMPARE(program.record.value(QStringLiteral("SMS_METHOD")), stored.isNull() ? QVariant() : stored);
    }
    // The load does not rewrite the column either.
    QCOMPARE(storedConfig(path).value(QStringLiteral("SMS_METHOD")),
             stored.isNull() ? QStringLiteral("<null>") : stored.toString());
}

void TestSettingsRecord::mailMethod_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("1 Outlook") << QVariant(1) << 1;
    QTest::newRow("2 Simple MAPI") << QVariant(2) << 2;
    QTest::newRow("3 own server") << QVariant(3) << 3;
    // Unknown codes and null leave the state's initial method 2 untouched.
    QTest::newRow("7 keeps the initial value") << QVariant(7) << 2;
    QTest::newRow("null keeps the initial value") << QVariant() << 2;
}

void TestSettingsRecord::mailMethod()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    Program program(databaseWithRow({{QStringLiteral("MAIL_METHOD"), stored}}));
    program.record.load(program.state);
    QCOMPARE(program.state.mail.g_mail_method, MailMethod(expected));
    // The maker's SMTP settings are read for code 4 only.
    QVERIFY(program.state.mail.g_mail_vendor_smtp_server.isEmpty());
}

void TestSettingsRecord::numbersOfTheRow_data()
{
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QVariant>("limit");
    QTest::addColumn<QString>("expectedPort");
    QTest::addColumn<int>("expectedLimit");
    // The state held port "25" and limit 1234 before the load.
    QTest::newRow("both set") << QVariant(465) << QVariant(2000000) << "465" << 2000000;
    // A null port leaves the previous text, while a null limit is replaced by the default.
    QTest::newRow("null port keeps the previous text") << QVariant() << QVariant(100) << "25" << 100;
    QTest::newRow("null limit reads as the default") << QVariant(587) << QVariant() << "587" << 15000000;
    QTest::newRow("negative and zero") << QVariant(-1) << QVariant(0) << "-1" << 0;
    // The port column's integer is turned into text as it is, and the limit is taken without range
    // checks; -2147483647 - 1 avoids a literal outside int.
    QTest::newRow("32-bit extremes") << QVariant(2147483647) << QVariant(-2147483647 - 1) << "2147483647"
                                     << (-2147483647 - 1);
}

void TestSettingsRecord::numbersOfTheRow()
{
    QFETCH(QVariant, port);
    QFETCH(QVariant, limit);
    QFETCH(QString, expectedPort);
    QFETCH(int, expectedLimit);
    Program program(databaseWithRow(
        {{QStringLiteral("MAIL_SMTP_PORT"), port}, {QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE"), limit}}));
    // Preset values that the load overwrites only where the row has a value.
    program.state.mail.g_mail_smtp_port = QStringLiteral("25");
    program.state.mail.g_mail_max_attachment_size = 1234;
    program.record.load(program.state);
    QCOMPARE(program.state.mail.g_mail_smtp_port, expectedPort);
    QCOMPARE(program.state.mail.g_mail_max_attachment_size, expectedLimit);
}

void TestSettingsRecord::postingHooks_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QStringList>("expected"); // MAIL_START_TLS, MAIL_SIGN, FILE_SAVE_TO_DB as stored
    QTest::addColumn<QList<bool>>("flags");    // g_mail_start_tls, g_mail_sign, g_file_save_to_db after the load

    const QString server = QStringLiteral("MAIL_SMTP_SERVER");
    const QString tls = QStringLiteral("MAIL_START_TLS");
    const QString sign = QStringLiteral("MAIL_SIGN");
    const QString save = QStringLiteral("FILE_SAVE_TO_DB");
    // Each row sets the three flag columns; saving stores T only for exactly "T", anything else as
    // F.
    QTest::newRow("T stays T") << QVariantMap{{server, "smtp.example.com"}, {tls, "T"}, {sign, "T"}, {save, "T"}}
                               << QStringList{"T", "T", "T"} << QList<bool>{true, true, true};
    QTest::newRow("anything else becomes F")
        << QVariantMap{{server, "smtp.example.com"}, {tls, "t"}, {sign, "X"}, {save, QVariant()}}
        << QStringList{"F", "F", "F"} << QList<bool>{false, false, false};
    // Without a server, entering editing switches start TLS off before the user's value.
    QTest::newRow("no server: start TLS as set after editing began")
        << QVariantMap{{tls, "T"}} << QStringList{"T", "F", "T"} << QList<bool>{true, false, true};
}

void TestSettingsRecord::postingHooks()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QStringList, expected);
    QFETCH(QList<bool>, flags);
    const QString path = databaseWithRow(changes);
    {
        Program program(path);
        program.record.load(program.state);
        QCOMPARE(program.state.mail.g_mail_start_tls, flags[0]);
        QCOMPARE(program.state.mail.g_mail_sign, flags[1]);
        QCOMPARE(program.state.g_file_save_to_db, flags[2]);

        // Entering editing again: start TLS is switched off only where no server is set.
        program.record.edit();
        const bool hasServer = !program.record.value(QStringLiteral("MAIL_SMTP_SERVER")).isNull();
        QCOMPARE(program.record.text(QStringLiteral("MAIL_START_TLS")), hasServer ? expected[0] : QStringLiteral("F"));
        // Cancelling returns the column to its stored value, undoing the hook's change.
        program.record.cancel();
        QCOMPARE(program.record.text(QStringLiteral("MAIL_START_TLS")), expected[0]);
    }
    const QMap<QString, QString> stored = storedConfig(path);
    QCOMPARE((QStringList{stored.value(QStringLiteral("MAIL_START_TLS")), stored.value(QStringLiteral("MAIL_SIGN")),
                          stored.value(QStringLiteral("FILE_SAVE_TO_DB"))}),
             expected);
}

void TestSettingsRecord::afterPostCommitsOnlyWithPassword_data()
{
    QTest::addColumn<QVariant>("password");
    QTest::addColumn<bool>("committed");
    QTest::newRow("with a password") << QVariant(QStringLiteral("sekret")) << true;
    QTest::newRow("without a password") << QVariant() << false;
}

void TestSettingsRecord::afterPostCommitsOnlyWithPassword()
{
    QFETCH(QVariant, password);
    QFETCH(bool, committed);
    const QString path = databaseWithRow({});
    Program program(path);
    program.record.load(program.state);
    program.record.setValue(QStringLiteral("MAIL_FROM"), QStringLiteral("jan@example.com"));
    program.record.setValue(QStringLiteral("MAIL_SMTP_PASSWORD"), password);
    // The after-post hook commits only when a password is set; otherwise the write transaction
    // stays open.
    program.record.post();
    QCOMPARE(program.module.writeTransactionActive(), !committed);
    // Closing the connection discards an uncommitted post, so MAIL_FROM reads null when there was
    // no password.
    program.module.disconnectAll();
    QCOMPARE(storedConfig(path).value(QStringLiteral("MAIL_FROM")),
             committed ? QStringLiteral("jan@example.com") : QStringLiteral("<null>"));
}

void TestSettingsRecord::textsOutsideTheCodePageAreStoredAsQuestionMarks()
{
    const QString path = databaseWithRow({});
    {
        Program program(path);
        program.record.load(program.state);
        // The snowman is outside the database's code page and is stored as '?', while the Polish
        // letters survive.
        program.record.setValue(QStringLiteral("MAIL_FROM_FRIENDLY_NAME"), QStringLiteral("Jan ☃ Łęcki"));
        program.record.setValue(QStringLiteral("SMS_TEMPLATE"), QStringLiteral("Hasło: {hasło}\r\n日本"));
        QVERIFY(program.record.save());
        // The row shows what the database holds.
        QCOMPARE(program.record.text(QStringLiteral("MAIL_FROM_FRIENDLY_NAME")), QStringLiteral("Jan ? Łęcki"));
        program.record.load(program.state);
        QCOMPARE(program.state.mail.g_mail_from_friendly_name, QStringLiteral("Jan ? Łęcki"));
        QCOMPARE(program.state.sms.g_sms_template, QStringLiteral("Hasło: {hasło}\r\n??"));
    }
    const QMap<QString, QString> stored = storedConfig(path);
    QCOMPARE(stored.value(QStringLiteral("MAIL_FROM_FRIENDLY_NAME")), QStringLiteral("Jan ? Łęcki"));
    // The CR LF pair is stored unchanged; storedConfig shows it as <CR><LF>.
    QCOMPARE(stored.value(QStringLiteral("SMS_TEMPLATE")), QStringLiteral("Hasło: {hasło}<CR><LF>??"));
}

void TestSettingsRecord::saveRewritesARowThatWasRolledBack()
{
    // The default row was never committed and its transaction was rolled back (as a
    // failed upgrade or drop does); the record still shows it, and a save must not be lost.
    const QString path = m_databases->newDatabase();
    {
        Program program(path);
        program.record.load(program.state);
        // Discards the default row inserted by the load while the record still holds it in its
        // buffer.
        program.module.rollbackWriteTransaction();
        program.record.setValue(QStringLiteral("MAIL_FROM"), QStringLiteral("jan@example.com"));
        // The save must write the whole row again, not just the changed column, and commit it.
        QVERIFY(program.record.save(MailMethod::OwnSmtp, SmsMethod::QrCode));
    }
    const QMap<QString, QString> stored = storedConfig(path);
    QCOMPARE(stored.value(QStringLiteral("MAIL_FROM")), QStringLiteral("jan@example.com"));
    // The methods passed to save are stored: own SMTP as 3 and QR codes as 1.
    QCOMPARE(stored.value(QStringLiteral("MAIL_METHOD")), QStringLiteral("3"));
    QCOMPARE(stored.value(QStringLiteral("SMS_METHOD")), QStringLiteral("1"));
    // The default limit from the rolled-back row is written too, proving the row was written as a
    // whole.
    QCOMPARE(stored.value(QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE")), QStringLiteral("15000000"));
    QCOMPARE(Isql::query(path, QStringLiteral("SELECT COUNT(*) FROM CONFIG;")), QStringList{QStringLiteral("1")});
}

void TestSettingsRecord::failedUpgradeChangesNothing()
{
    Program program(databaseWithRow({{QStringLiteral("MAIL_FROM"), QStringLiteral("jan@example.com")}}));
    // Replaces the upgrade script with a statement that must fail, so the load stops during the
    // upgrade.
    program.module.update_database_script().setText(QStringLiteral("ALTER TABLE NO_SUCH_TABLE ADD X INTEGER;"));
    program.state.mail.g_mail_from = QStringLiteral("poprzedni@example.com");
    // The failure surfaces as a silent abort after it has been logged and shown.
    QVERIFY_THROWS_EXCEPTION(SilentAbort, program.record.load(program.state));
    // The load stops before filling the state, so the preset sender and the initial mail method 2
    // remain.
    QCOMPARE(program.state.mail.g_mail_from, QStringLiteral("poprzedni@example.com"));
    QCOMPARE(program.state.mail.g_mail_method, MailMethod::SimpleMapi);
    // Exactly one log entry is written, and it is shown to the user once.
    QCOMPARE(program.log.lines.size(), 1);
    QCOMPARE(program.log.shown, 1);
}

VELMORA_TEST_MAIN(TestSettingsRecord)

#include "tst_settingsrecord.moc"
