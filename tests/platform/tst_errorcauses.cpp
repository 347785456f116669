/*
 * Tests ErrorCauses, which maps failures from curl, SMTP replies, errno values and the database
 * engine's status codes onto a small set of causes. Each cause has its own sentence, which explain
 * puts in front of the raw detail; for network causes the sentence also depends on which peer
 * failed. Rows carry the source as text and the code in a QVariant, so one test method can
 * dispatch every kind. Two further tests check that Paths::checkDatabaseWritable and
 * FirebirdFile::create report a refused data folder with its cause and the call that failed. In
 * both, /sys serves as a folder where no file can be made, and they skip where it is absent.
 */
#include "platform/ErrorCauses.h"
#include "platform/Errors.h"
#include "platform/FirebirdFile.h"
#include "platform/Paths.h"
#include "support/TestMain.h"

#include <curl/curl.h>
#include <ibase.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

using Cause = ErrorCauses::Cause;

class TestErrorCauses : public QObject
{
    Q_OBJECT

private slots:
    void mapsEachCause_data();
    void mapsEachCause();
    void sentenceGoesInFrontOfTheDetail();
    void adviceFollowsWhoseServerFailed_data();
    void adviceFollowsWhoseServerFailed();
    void dataFolderFailureNamesTheCallThatFailed_data();
    void dataFolderFailureNamesTheCallThatFailed();
    void refusedFolderIsNamedWithItsCause();
};

// One row per way a failure reaches us: the library's code (or the server's reply) and
// the cause the user is told about.
void TestErrorCauses::mapsEachCause_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<Cause>("cause");

    // Each curl row stores the CURLcode as an int, which mapsEachCause passes to fromCurl.
    const auto curl = [](const char* name, CURLcode code, Cause cause) {
        QTest::newRow(name) << QStringLiteral("curl") << QVariant(int(code)) << cause;
    };
    curl("curl host not found", CURLE_COULDNT_RESOLVE_HOST, Cause::NoNetwork);
    curl("curl proxy not found", CURLE_COULDNT_RESOLVE_PROXY, Cause::NoNetwork);
    curl("curl connection refused", CURLE_COULDNT_CONNECT, Cause::NoConnection);
    curl("curl timed out", CURLE_OPERATION_TIMEDOUT, Cause::NoConnection);
    curl("curl send failure", CURLE_SEND_ERROR, Cause::NoConnection);
    curl("curl receive failure", CURLE_RECV_ERROR, Cause::NoConnection);
    curl("curl certificate", CURLE_PEER_FAILED_VERIFICATION, Cause::Certificate);
    curl("curl login denied", CURLE_LOGIN_DENIED, Cause::LoginRefused);
    // Codes outside the mapped set, and CURLE_OK as well, give no cause.
    curl("curl weird reply", CURLE_WEIRD_SERVER_REPLY, Cause::None);
    curl("curl ok", CURLE_OK, Cause::None);

    const auto smtp = [](const char* reply, Cause cause) {
        // The reply text doubles as the row name.
        QTest::newRow(reply) << QStringLiteral("smtp") << QVariant(QString::fromLatin1(reply)) << cause;
    };
    smtp("535 5.7.8 Error: authentication failed: authentication failure", Cause::LoginRefused);
    smtp("535 Authentication credentials invalid", Cause::LoginRefused);
    smtp("530 5.7.0 Authentication required", Cause::LoginRefused);
    smtp("534 5.7.9 Authentication mechanism is too weak", Cause::LoginRefused);
    // The 552 code alone does not decide the cause: the mailbox-full reply two rows down gives
    // None, so the wording about size is what makes a reply TooLarge.
    smtp("552 Error: Too much mail data", Cause::TooLarge);
    smtp("552 5.3.4 Error: message file too big", Cause::TooLarge);
    smtp("554 5.3.4 Message too big for system", Cause::TooLarge);
    // The multi-line form, with '-' after the code, is recognised like the final line.
    smtp("552-5.2.3 Your message exceeded the limit", Cause::TooLarge);
    smtp("552 5.2.2 Mailbox full", Cause::None); // the recipient's mailbox, not our message
    smtp("550 5.1.1 User unknown", Cause::None);
    // A temporary 4xx refusal gives no cause.
    smtp("451 4.3.0 Try again later", Cause::None);
    // An empty reply gives no cause.
    smtp("", Cause::None);

    const auto system = [](const char* name, int error, Cause cause) {
        QTest::newRow(name) << QStringLiteral("errno") << QVariant(error) << cause;
    };
    system("ENOSPC", ENOSPC, Cause::DiskFull);
    system("EDQUOT", EDQUOT, Cause::DiskFull);
    system("EACCES", EACCES, Cause::NoPermission);
    system("EPERM", EPERM, Cause::NoPermission);
    system("EROFS", EROFS, Cause::NoPermission);
    system("ENOENT", ENOENT, Cause::None);
    system("no error", 0, Cause::None);

    // The engine's codes, with the system error that an I/O error carries after them.
    const auto engine = [](const char* name, QList<qint64> codes, int error, Cause cause) {
        // The engine code is packed as a list holding the status codes and then the errno, in the
        // order mapsEachCause unpacks them.
        QTest::newRow(name) << QStringLiteral("engine")
                            << QVariant::fromValue(QVariantList{QVariant::fromValue(codes), error}) << cause;
    };
    // The same pair of engine codes gives NoPermission with EACCES or EROFS, while an open error
    // with ENOENT gives None, so the errno carried after an I/O error decides the cause.
    engine("engine open O_CREAT, permission denied", {isc_io_error, isc_io_create_err}, EACCES, Cause::NoPermission);
    engine("engine open O_CREAT, read-only file system", {isc_io_error, isc_io_create_err}, EROFS, Cause::NoPermission);
    engine("engine write, disk full", {isc_io_error, isc_io_write_err}, ENOSPC, Cause::DiskFull);
    // These codes mean a refusal by themselves and carry no errno.
    engine("engine no privilege", {isc_no_priv}, 0, Cause::NoPermission);
    engine("engine read-only database", {isc_read_only_database}, 0, Cause::NoPermission);
    engine("engine lock folder", {isc_lock_dir_access}, 0, Cause::NoPermission);
    engine("engine open, no such file", {isc_io_error, isc_io_open_err}, ENOENT, Cause::None);
    engine("engine bad format", {isc_bad_db_format}, 0, Cause::None);
}

void TestErrorCauses::mapsEachCause()
{
    QFETCH(QString, source);
    QFETCH(QVariant, code);
    QFETCH(Cause, cause);

    // Rows whose source is none of the first three are treated as engine rows.
    Cause found = Cause::None;
    if (source == QLatin1String("curl"))
        found = ErrorCauses::fromCurl(code.toInt());
    else if (source == QLatin1String("smtp"))
        found = ErrorCauses::fromSmtpReply(code.toString());
    else if (source == QLatin1String("errno"))
        found = ErrorCauses::fromErrno(code.toInt());
    else
        found = ErrorCauses::fromEngine(code.toList().at(0).value<QList<qint64>>(), code.toList().at(1).toInt());
    QCOMPARE(found, cause);
}

void TestErrorCauses::sentenceGoesInFrontOfTheDetail()
{
    const QString detail = QStringLiteral("Could not resolve host: smtp.example");
    // With no cause the detail is returned untouched.
    QCOMPARE(ErrorCauses::explain(Cause::None, detail), detail);

    // Seven causes giving seven distinct entries in this set show that no two causes share a
    // sentence.
    QSet<QString> sentences;
    for (const Cause cause : {Cause::NoNetwork, Cause::NoConnection, Cause::Certificate, Cause::LoginRefused,
                              Cause::TooLarge, Cause::DiskFull, Cause::NoPermission}) {
        const QString sentence = ErrorCauses::sentence(cause);
        // One sentence of cause and remedy: "what happened: what to do."
        QVERIFY2(sentence.contains(QLatin1String(": ")) && sentence.endsWith(QLatin1Char('.')), qPrintable(sentence));
        sentences.insert(sentence);
        const QString explained = ErrorCauses::explain(cause, detail);
        // explain joins the sentence, " Szczegóły: " and the detail; with an empty detail only the
        // sentence is left, as the next check requires.
        QVERIFY2(explained.startsWith(sentence) && explained.endsWith(QStringLiteral(" Szczegóły: ") + detail),
                 qPrintable(explained));
        QCOMPARE(ErrorCauses::explain(cause, QString()), sentence);
    }
    QCOMPARE(sentences.size(), 7);
}

// Only a server that the settings name can be mended there; the maker's host and the cloud
// are reached through the internet connection, which is what the user can check.
void TestErrorCauses::adviceFollowsWhoseServerFailed_data()
{
    using Peer = ErrorCauses::Peer;
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QStringList>("named");     // in the sentence of every network cause
    QTest::addColumn<QStringList>("notNamed");  // in none of them
    QTest::addColumn<QString>("offlineRemedy"); // in the sentence of a missing network
    // These setting names are required to be absent from the sentences of peers whose addresses
    // the user cannot set.
    const QStringList settingsOfAServer{QStringLiteral("nazwę serwera"), QStringLiteral("adres API"),
                                        QStringLiteral("port")};
    // Every entry in "named" and "notNamed" is matched case-insensitively as a substring of each
    // network sentence.
    QTest::newRow("the user's SMTP server") << Peer::SmtpServer << QStringList{QStringLiteral("SMTP")}
                                            << QStringList{QStringLiteral("producenta"), QStringLiteral("bramk")}
                                            << QStringLiteral("nazwę serwera SMTP w ustawieniach");
    QTest::newRow("the user's SMS gateway") << Peer::SmsGateway << QStringList{QStringLiteral("ramk")}
                                            << QStringList{QStringLiteral("producenta"), QStringLiteral("SMTP")}
                                            << QStringLiteral("adres API bramki SMS w ustawieniach");
    QTest::newRow("the maker's host") << Peer::Maker << QStringList{QStringLiteral("producenta programu")}
                                      << settingsOfAServer << QStringLiteral("sprawdź połączenie z internetem");
    QTest::newRow("the cloud") << Peer::Cloud << QStringList{QStringLiteral("hmur")}
                               << settingsOfAServer + QStringList{QStringLiteral("w ustawieniach")}
                               << QStringLiteral("sprawdź połączenie z internetem");
    // An unknown peer names nothing and gets the same offline remedy as the program's maker and
    // the cloud.
    QTest::newRow("not known") << Peer::None << QStringList()
                               << settingsOfAServer + QStringList{QStringLiteral("w ustawieniach")}
                               << QStringLiteral("sprawdź połączenie z internetem");
}

void TestErrorCauses::adviceFollowsWhoseServerFailed()
{
    QFETCH(ErrorCauses::Peer, peer);
    QFETCH(QStringList, named);
    QFETCH(QStringList, notNamed);
    QFETCH(QString, offlineRemedy);
    // Only these four network causes are checked against the peer.
    for (const Cause cause : {Cause::NoNetwork, Cause::NoConnection, Cause::Certificate, Cause::LoginRefused}) {
        const QString sentence = ErrorCauses::sentence(cause, peer);
        QVERIFY2(sentence.contains(QLatin1String(": ")) && sentence.endsWith(QLatin1Char('.')), qPrintable(sentence));
        for (const QString& word : named)
            QVERIFY2(sentence.contains(word, Qt::CaseInsensitive), qPrintable(sentence));
        for (const QString& word : notNamed)
            QVERIFY2(!sentence.contains(word, Qt::CaseInsensitive), qPrintable(sentence));
        // With a peer, explain composes the message the same way it does without one.
        QCOMPARE(ErrorCauses::explain(cause, QStringLiteral("x"), peer), sentence + QStringLiteral(" Szczegóły: x"));
    }
    QVERIFY2(ErrorCauses::sentence(Cause::NoNetwork, peer).contains(offlineRemedy),
             qPrintable(ErrorCauses::sentence(Cause::NoNetwork, peer)));
    // A file's cause does not depend on any server.
    QCOMPARE(ErrorCauses::sentence(Cause::DiskFull, peer), ErrorCauses::sentence(Cause::DiskFull));
}

// When the data folder cannot be made or written, the user learns which folder, what to do
// about it there (the program offers no other folder), and which call failed with the
// system's own words, not those of a later call on a folder that was never made.
void TestErrorCauses::dataFolderFailureNamesTheCallThatFailed_data()
{
    QTest::addColumn<QString>("folder");   // of the database; "<file>" stands for a plain file
    QTest::addColumn<QString>("headline"); // what the message starts with, up to the colon
    QTest::addColumn<QString>("remedy");
    QTest::addColumn<QString>("detail"); // the failed call, with the system's text
    const QString sys = QStringLiteral("/sys");
    // /sys exists but refuses any new file, so the detail names the failed file creation; the
    // system text after it is left unchecked.
    QTest::newRow("a folder that takes no file")
        << sys << QStringLiteral("Program nie może zapisywać w swoim folderze danych /sys, w którym trzyma bazę danych")
        << QStringLiteral("nadaj swojemu kontu prawo zapisu w tym folderze")
        << QStringLiteral("nie udało się utworzyć pliku w tym folderze: ");
    // The first missing level, /sys/velmora-test, fails with EPERM, so the detail names that level
    // rather than the full path, and the remedy points at /sys, inside which it was to be made.
    QTest::newRow("a folder that cannot be made")
        << QStringLiteral("/sys/velmora-test/dane")
        << QStringLiteral("Program nie może utworzyć swojego folderu danych /sys/velmora-test/dane, w którym trzyma "
                          "bazę danych")
        << QStringLiteral("nadaj swojemu kontu prawo zapisu w folderze /sys")
        << QStringLiteral("nie udało się utworzyć folderu /sys/velmora-test: ") +
               QString::fromLocal8Bit(std::strerror(EPERM));
    // A path running through a plain file fails with ENOTDIR, which gets its own remedy.
    QTest::newRow("a file in the way")
        << QStringLiteral("<file>/dane")
        << QStringLiteral("Program nie może utworzyć swojego folderu danych <file>/dane, w którym trzyma bazę danych")
        << QStringLiteral("sprawdź, czy w tej ścieżce nie ma pliku zamiast folderu")
        << QStringLiteral("nie udało się utworzyć folderu <file>/dane: ") +
               QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

void TestErrorCauses::dataFolderFailureNamesTheCallThatFailed()
{
    QFETCH(QString, folder);
    QFETCH(QString, headline);
    QFETCH(QString, remedy);
    QFETCH(QString, detail);
    if (!QFileInfo(QStringLiteral("/sys")).isDir())
        QSKIP("no /sys here");
    QTemporaryDir temporary;
    const QString file = temporary.filePath(QStringLiteral("plik"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Only these three strings contain the placeholder; the remedy never does.
    for (QString* text : {&folder, &headline, &detail})
        text->replace(QStringLiteral("<file>"), file);

    // Existence is recorded beforehand to show afterwards that the check created nothing it left
    // behind.
    const bool existed = QFileInfo::exists(folder);
    QString error;
    QVERIFY(!Paths::checkDatabaseWritable(folder + QStringLiteral("/VELMORA.FDB"), error));
    // The message must start with headline, remedy, the fixed ending and " Szczegóły: ", in that
    // order.
    QVERIFY2(error.startsWith(headline + QStringLiteral(": ") + remedy +
                              QStringLiteral(", a potem uruchom program "
                                             "ponownie. Szczegóły: ")),
             qPrintable(error));
    QVERIFY2(error.contains(detail), qPrintable(error));
    // The program offers no other folder, so the message must not tell the user to choose one.
    QVERIFY2(!error.contains(QLatin1String("wybierz inny folder")), qPrintable(error));
    // No ENOENT text may appear, since that would come from a later call on a folder that was
    // never made.
    QVERIFY2(!error.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(error));
    QCOMPARE(QFileInfo::exists(folder), existed);
}

// The kernel's own file system refuses new files even to root, as a read-only data folder
// refuses them to a user; no permission bits need to be played with.
void TestErrorCauses::refusedFolderIsNamedWithItsCause()
{
    const QString refusing = QStringLiteral("/sys");
    if (!QFileInfo(refusing).isDir())
        QSKIP("no /sys here");
    const QString noPermission = ErrorCauses::sentence(Cause::NoPermission);

    // The engine's own failure ("I/O error during open O_CREAT") is told with its cause.
    FirebirdFile::CreateOptions options;
    options.user = QStringLiteral("SYSDBA");
    options.password = QStringLiteral("masterkey");
    try {
        // create must throw here; if it returns, the test fails.
        FirebirdFile::create(refusing + QStringLiteral("/velmora-test.fdb"), options);
        QFAIL("the database was created where no file can be");
    } catch (const PlatformError& failure) {
        // The engine's refusal is reported with the NoPermission sentence first, and the engine's
        // own text after it still names O_CREAT.
        QVERIFY2(failure.text().startsWith(noPermission + QStringLiteral(" Szczegóły: ")), qPrintable(failure.text()));
        QVERIFY2(failure.text().contains(QLatin1String("O_CREAT")), qPrintable(failure.text()));
    }
}

VELMORA_TEST_MAIN(TestErrorCauses)
#include "tst_errorcauses.moc"
