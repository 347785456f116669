/*
 * Tests the program's update check against a local HTTPS fixture that answers for the maker's
 * host. Covered are fetching and storing the information file with a backup of the previous one,
 * comparing its version under several locales, offering the update, downloading and handing over
 * the setup program, and the limits and refusals along the way. Most tests build an UpdateCheck
 * over recording fakes for the window, memo, event log, dialogs and setup launcher. They then
 * compare the shaped log lines, the fakes' counters and the files left in the program and temp
 * folders. init resets the client options and the Polish locale and empties both folders, so each
 * test starts with no stored file and no backup.
 */
#include "platform/Ansi.h"
#include "platform/EventLog.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "shell/UpdateCheck.h"
#include "support/Files.h"
#include "support/HttpsFixture.h"
#include "support/RecordingSetupLauncher.h"
#include "support/RecordingUpdateHost.h"
#include "support/ScriptedDialogs.h"
#include "support/SilentPort.h"
#include "support/TestMain.h"
#include "support/TrickleServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Host name the fixture answers for; every URL in the information files is built on it.
const QString host = QStringLiteral("www.velmora.example");
const QString offerText = QStringLiteral("Czy chcesz uruchomić aktualizację programu?");

QString site(const QString& path)
{
    return QStringLiteral("https://") + host + path;
}

QByteArray infoFile(const QString& version, const QString& info = {}, const QString& url = {})
{
    // Builds an information file with CRLF lines and a [mail] section, converted with
    // Ansi::fromUnicode so it reaches the check in the same encoding as a served file.
    return Ansi::fromUnicode(QStringLiteral("[update]\r\nversion=%1\r\ninfo=%2\r\nurl=%3\r\n"
                                            "[mail]\r\nmail_from=nadawca@velmora.example\r\n")
                                 .arg(version, info, url));
}

// Log lines as "@ text" for lines with the date and time in front and "| text" for the
// lines that stand on their own.
QStringList shape(const QStringList& lines)
{
    // DotMatchesEverything lets the captured text run past a line break inside one log entry.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} (.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList shaped;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = stamp.match(line);
        // E.g. "2024-01-02 10:11:12 Pobieranie pliku" becomes "@ Pobieranie pliku", while "Pobrano
        // plik" becomes "| Pobrano plik".
        shaped.append(match.hasMatch() ? QStringLiteral("@ ") + match.captured(1) : QStringLiteral("| ") + line);
    }
    return shaped;
}

QStringList folderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so a stray dot file would fail an exact folder
    // comparison; names are sorted to make the comparison order-stable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Every byte value 0 to 255 once; repeated, it checks that downloads are written byte for byte,
// including NUL and high bytes.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// A port on 127.0.0.1 that refuses connections: bound, so nobody else takes it, but not listening.
class RefusingPort
{
public:
    RefusingPort()
    {
        // If socket, bind or getsockname fails, m_port stays 0, and tests check port() > 0 before
        // using it.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then
        // reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Closing the socket releases the port once the test ends.
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

    HttpsFixture m_server{{host}};
    // The fixture's client options with short timeouts, restored by init before each test.
    HttpClient::Options m_options;
    // Path of the stored information file, velmora.ini in the program folder.
    QString m_info;
    // Path of the backup that an earlier information file is moved to when a new one arrives.
    QString m_backup;

    static HttpsFixture::Reply reply(int status, const QByteArray& body) { return {status, body}; }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        m_options = m_server.clientOptions({host});
        // Short timeouts keep the failure tests quick; startupCheckHasADeadline puts the program's
        // own values back for its case.
        m_options.connectTimeoutSeconds = 3;
        m_options.stallTimeoutSeconds = 1;
        m_info = Paths::updateInfoPath();
        m_backup = Paths::programFolder() + QStringLiteral("/velmora.oldini");
    }

    void init()
    {
        HttpClient::setDefaultOptions(m_options);
        // versionComparison changes the default locale, so each test starts again from Polish.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        m_server.clearReplies();
        m_server.clearRequests();
        for (const QString& folder : {Paths::programFolder(), Paths::tempFolder()}) {
            for (const QString& name : folderEntries(folder)) {
                QFile file(folder + QLatin1Char('/') + name);
                // Write permission is given back first, since fileInUseIsNotReplaced leaves its
                // files read-only.
                file.setPermissions(file.permissions() | QFile::WriteOwner);
                file.remove();
            }
        }
    }

    void noNewerVersion()
    {
        const QByteArray served = infoFile(QStringLiteral("1.001"));
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"), served));
        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;

        // One second of margin either side, because the log stamp has whole seconds only.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QCOMPARE(UpdateCheck(window, window.memo, log, dialogs, launcher).run(), UpdateCheck::Outcome::UpToDate);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        QCOMPARE(shape(log.lines), QStringList({QStringLiteral("@ Pobieranie informacji..."),
                                                QStringLiteral("@ Sprawdzanie, czy jest nowa wersja"),
                                                QStringLiteral("@ Nie znaleziono nowej wersji programu")}));
        const QDateTime stamped =
            QDateTime::fromString(log.lines.first().left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The lower bound drops before's milliseconds, since the stamp is truncated to the second.
        QVERIFY2(stamped >= before.addMSecs(-before.time().msec()) && stamped <= after, qPrintable(log.lines.first()));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].target, QByteArray("/update/velmora.txt"));
        QCOMPARE(requests[0].header("Host"), host.toUtf8());
        // The stored file must be byte-equal to what was served.
        QCOMPARE(readFile(m_info), served);
        // No backup appears, since there was no earlier file to move aside.
        QCOMPARE(folderEntries(Paths::programFolder()), QStringList{QStringLiteral("velmora.ini")});

        QVERIFY(window.memo.lines.isEmpty());
        QVERIFY(!window.linkVisible);
        QCOMPARE(window.showCount, 0);
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(log.shown, 0);
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("verdict"); // the last line of the check

        const QString newer = QStringLiteral("Wersja %1 jest dostępna");
        const QString same = QStringLiteral("Nie znaleziono nowej wersji programu");
        const QString invalid = QStringLiteral("Wystąpił błąd (pobrany plik nie jest poprawny)");
        for (const QString& locale : {QStringLiteral("pl_PL"), QStringLiteral("en_US")}) {
            // Only in pl_PL is the comma the decimal separator.
            const bool comma = locale == QLatin1String("pl_PL");
            auto row = [&](const char* name, const QString& version, const QString& verdict) {
                QTest::addRow("%s %s", qPrintable(locale), name) << locale << infoFile(version) << verdict;
            };
            // These rows compare against the running version, which the "equal with a point" row
            // shows reads as 1.001.
            row("1.01 with a point", QStringLiteral("1.01"), newer.arg(QStringLiteral("1.01")));
            // A comma converts only where it is the decimal separator; elsewhere the version is 0.
            row("1,01 with a comma", QStringLiteral("1,01"), comma ? newer.arg(QStringLiteral("1,01")) : same);
            // In en_US the comma groups thousands, yet "1,001" must not be read as 1001, so it is
            // not newer.
            row("1,001 is not a thousand", QStringLiteral("1,001"), same);
            row("equal with a point", QStringLiteral("1.001"), same);
            row("older", QStringLiteral("1.0"), same);
            row("2 without decimals", QStringLiteral("2"), newer.arg(QStringLiteral("2")));
            row("not a number", QStringLiteral("abc"), same);
            // An empty version, a missing key and a missing file all count as an invalid file, not
            // as an older version.
            row("empty version", QString(), invalid);
            QTest::addRow("%s no version key", qPrintable(locale))
                << locale << QByteArray("[update]\r\nurl=https://www.velmora.example/x.sh\r\n") << invalid;
            // Empty contents make the test skip writing m_info, and init has already removed it.
            QTest::addRow("%s no file", qPrintable(locale)) << locale << QByteArray() << invalid;
        }
        // Where the point groups thousands, "1.001" must not read as a thousand and one.
        QTest::newRow("de_DE 1.001 equal") << QStringLiteral("de_DE") << infoFile(QStringLiteral("1.001")) << same;
        QTest::newRow("de_DE 1.01 with a point")
            << QStringLiteral("de_DE") << infoFile(QStringLiteral("1.01")) << newer.arg(QStringLiteral("1.01"));
    }

    void versionComparison()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, contents);
        QFETCH(QString, verdict);
        QLocale::setDefault(QLocale(locale));
        // The check works on the file already in place, so nothing is fetched here.
        if (!contents.isEmpty())
            QVERIFY(writeFile(m_info, contents));

        RecordingUpdateHost window;
        window.windowVisible = true; // the window is up, as when the user runs the check
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        // Only a "Wersja ... jest dostępna" verdict leads to the offer; it is answered No.
        const bool offered = verdict.startsWith(QLatin1String("Wersja"));
        if (offered)
            dialogs.expectUpdateOffer(offerText, false);
        RecordingSetupLauncher launcher;
        const UpdateCheck::Outcome outcome = UpdateCheck(window, window.memo, log, dialogs, launcher)
                                                 .sprawdz_uaktualnienie(m_info, Paths::tempFolder() + "/setup");

        // Mapping from verdict to outcome: an offer declined gives Declined, "Nie znaleziono"
        // gives UpToDate, and the invalid-file verdict gives Failed.
        UpdateCheck::Outcome expected = UpdateCheck::Outcome::Failed;
        if (offered)
            expected = UpdateCheck::Outcome::Declined;
        else if (verdict.startsWith(QLatin1String("Nie znaleziono")))
            expected = UpdateCheck::Outcome::UpToDate;
        QCOMPARE(outcome, expected);
        QCOMPARE(shape(log.lines),
                 QStringList({QStringLiteral("@ Sprawdzanie, czy jest nowa wersja"), QStringLiteral("@ ") + verdict}));
        QVERIFY(dialogs.allAnswered());
        QCOMPARE(window.linkVisible, offered);
        // Declining the offer closes the window, and only then.
        QCOMPARE(window.closeCount, offered ? 1 : 0);
        QVERIFY(launcher.started.isEmpty() && launcher.opened.isEmpty());
        QCOMPARE(window.quitCount, 0);
    }

    void newerVersionDeclined_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("infoLines");
        QTest::newRow("no information") << QString() << QStringList();
        // Windows-1250 text with CRLF line ends, Base64-encoded as it would stand in the info key.
        const QByteArray text = Ansi::fromUnicode(QStringLiteral("Nowości:\r\n- szybsze wysyłanie\r\n- łatki\r\n"));
        QString encoded = QString::fromLatin1(text.toBase64());
        // Stray characters are inserted inside the Base64 text; the expected lines show the
        // decoder must pass over them.
        encoded.insert(8, QStringLiteral(" *"));
        QTest::newRow("lines in windows-1250")
            << encoded
            << QStringList{QStringLiteral("Nowości:"), QStringLiteral("- szybsze wysyłanie"),
                           QStringLiteral("- łatki")};
        QTest::newRow("one line") << QString::fromLatin1(
                                         Ansi::fromUnicode(QStringLiteral("Poprawki błędów")).toBase64())
                                  << QStringList{QStringLiteral("Poprawki błędów")};
    }

    // At start-up the update window is hidden: a newer version brings it up with the offer,
    // and No hides it again while the main window keeps its link.
    void newerVersionDeclined()
    {
        QFETCH(QString, info);
        QFETCH(QStringList, infoLines);
        const QString url = site(QStringLiteral("/pobierz/velmora-1.01.sh"));
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"), infoFile(QStringLiteral("1.01"), info, url)));

        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        dialogs.expectUpdateOffer(offerText, false);
        RecordingSetupLauncher launcher;
        // run() fetches the file from the fixture first, which adds the "Pobieranie informacji..."
        // line.
        QCOMPARE(UpdateCheck(window, window.memo, log, dialogs, launcher).run(), UpdateCheck::Outcome::Declined);

        QStringList expected{QStringLiteral("@ Pobieranie informacji..."),
                             QStringLiteral("@ Sprawdzanie, czy jest nowa wersja"),
                             QStringLiteral("@ Wersja 1.01 jest dostępna")};
        // Each decoded information line follows the verdict as an unstamped "| " line.
        for (const QString& line : infoLines)
            expected.append(QStringLiteral("| ") + line);
        QCOMPARE(shape(log.lines), expected);
        QVERIFY(dialogs.allAnswered());

        // The main window's memo gets its own wording, distinct from the log's verdict line.
        QCOMPARE(window.memo.lines, QStringList{QStringLiteral("Wersja 1.01 programu jest dostępna")});
        QVERIFY(window.linkVisible);
        QCOMPARE(window.linkUrl, url);
        // The hidden window is shown once for the offer and closed once by No, so it ends hidden.
        QCOMPARE(window.showCount, 1);
        QCOMPARE(window.closeCount, 1);
        QVERIFY(!window.windowVisible);
        QCOMPARE(window.quitCount, 0);
        QCOMPARE(m_server.requests().size(), 1); // nothing but the information file
        QVERIFY(folderEntries(Paths::tempFolder()).isEmpty());
    }

    void windowThatStaysHiddenGetsNoOffer()
    {
        QVERIFY(writeFile(m_info, infoFile(QStringLiteral("1.01"), {}, site(QStringLiteral("/setup.sh")))));
        RecordingUpdateHost window;
        // windowCanShow false models a window that fails to come up: no offer is asked, and the
        // outcome is Available rather than Declined.
        window.windowCanShow = false;
        MemoryEventLog log;
        ScriptedDialogs dialogs; // no offer expected
        RecordingSetupLauncher launcher;
        QCOMPARE(UpdateCheck(window, window.memo, log, dialogs, launcher)
                     .sprawdz_uaktualnienie(m_info, Paths::tempFolder() + "/setup"),
                 UpdateCheck::Outcome::Available);
        // The check still tried once to show the window and still sets the link.
        QCOMPARE(window.showCount, 1);
        QVERIFY(window.linkVisible);
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(window.closeCount, 0);
    }

    void failedDownloadKeepsPreviousFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<QString>("errorContains");
        for (const bool previous : {true, false}) {
            const char* which = previous ? "over a previous file" : "first download";
            // Each failure runs twice, over an existing file and backup and with neither, to show
            // that a failed download never touches them.
            QTest::addRow("404 %s", which) << QStringLiteral("404") << previous << QStringLiteral("404");
            // The maker's host is no setting: the advice is the internet connection.
            QTest::addRow("refused %s", which)
                << QStringLiteral("refused") << previous
                << ErrorCauses::sentence(ErrorCauses::Cause::NoConnection, ErrorCauses::Peer::Maker);
            QTest::addRow("stalled %s", which)
                << QStringLiteral("stall") << previous << QStringLiteral("zatrzymało się");
            // An empty errorContains accepts any reason, since contains() of an empty string is
            // always true; the line must still be non-empty.
            QTest::addRow("cut short %s", which) << QStringLiteral("partial") << previous << QString();
        }
    }

    void failedDownloadKeepsPreviousFile()
    {
        QFETCH(QString, failure);
        QFETCH(bool, previous);
        QFETCH(QString, errorContains);
        const QByteArray previousContents = infoFile(QStringLiteral("1.0"));
        const QByteArray olderBackup = infoFile(QStringLiteral("0.9"));
        if (previous) {
            QVERIFY(writeFile(m_info, previousContents));
            QVERIFY(writeFile(m_backup, olderBackup));
        }

        RefusingPort refusing;
        HttpsFixture::Reply answer = reply(404, "<html>Nie ma takiej strony</html>");
        if (failure == QLatin1String("refused")) {
            QVERIFY(refusing.port() > 0);
            HttpClient::Options options = m_options;
            // The maker's host on port 443 is sent to the bound port that does not listen, so the
            // connection is refused.
            options.connectTo = {QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(refusing.port())};
            HttpClient::setDefaultOptions(options);
        } else if (failure == QLatin1String("stall")) {
            answer = reply(200, infoFile(QStringLiteral("9.0")));
            answer.stall = HttpsFixture::Reply::Stall::Silent;
            // The server stays silent for 4 s, past the 1 s stall timeout set in initTestCase.
            answer.stallSeconds = 4;
        } else if (failure == QLatin1String("partial")) {
            answer = reply(200, infoFile(QStringLiteral("9.0")));
            answer.stall = HttpsFixture::Reply::Stall::Partial;
            // After 12 bytes of the body the server goes silent, so the download ends cut short.
            answer.partBytes = 12;
            answer.stallSeconds = 4;
        }
        m_server.setReply("GET", QStringLiteral("/update/velmora.txt"), answer);

        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;
        QCOMPARE(UpdateCheck(window, window.memo, log, dialogs, launcher).run(), UpdateCheck::Outcome::Failed);

        const QStringList lines = shape(log.lines);
        // Exactly three lines: the fetch, the failure, and one unstamped line with the reason.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("@ Pobieranie informacji..."));
        QCOMPARE(lines[1], QStringLiteral("@ Wystąpił błąd pobierania pliku"));
        QVERIFY2(lines[2].startsWith(QLatin1String("| ")) && lines[2].size() > 2, qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(errorContains), qPrintable(lines[2]));

        if (previous) {
            QCOMPARE(readFile(m_info), previousContents);
            // The backup is not rotated on failure; the older backup keeps its contents.
            QCOMPARE(readFile(m_backup), olderBackup);
            QCOMPARE(folderEntries(Paths::programFolder()),
                     QStringList({QStringLiteral("velmora.ini"), QStringLiteral("velmora.oldini")}));
        } else {
            // With no earlier file, no partial file is left behind either.
            QVERIFY(folderEntries(Paths::programFolder()).isEmpty());
        }
        QVERIFY(window.memo.lines.isEmpty());
        // The memo also stays empty, since only an available version writes to it.
        QCOMPARE(window.showCount, 0); // failures go to the log without bringing the window up
    }

    void successfulDownloadKeepsBackup_data()
    {
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("olderBackup");
        QTest::newRow("first download") << false << false;
        QTest::newRow("over a previous file") << true << false;
        QTest::newRow("replacing an older backup") << true << true;
    }

    void successfulDownloadKeepsBackup()
    {
        QFETCH(bool, previous);
        QFETCH(bool, olderBackup);
        const QByteArray previousContents = infoFile(QStringLiteral("1.0"));
        if (previous)
            QVERIFY(writeFile(m_info, previousContents));
        if (olderBackup)
            QVERIFY(writeFile(m_backup, infoFile(QStringLiteral("0.9"))));
        // 25600 bytes of every byte value follow the information text, so the stored file must
        // match exactly.
        const QByteArray served = infoFile(QStringLiteral("1.001"), {}, {}) + allBytes().repeated(100);
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"), served));

        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;
        UpdateCheck check(window, window.memo, log, dialogs, launcher);
        // get_html_file is called directly, without the version step, and a success writes nothing
        // to the log.
        QVERIFY(check.get_html_file(check.sourceUrl(), m_info));
        QVERIFY(log.lines.isEmpty());

        QCOMPARE(readFile(m_info), served);
        if (previous) {
            // The earlier file becomes the backup, replacing any older backup.
            QCOMPARE(readFile(m_backup), previousContents);
            QCOMPARE(folderEntries(Paths::programFolder()),
                     QStringList({QStringLiteral("velmora.ini"), QStringLiteral("velmora.oldini")}));
        } else {
            // A first download creates no backup.
            QCOMPARE(folderEntries(Paths::programFolder()), QStringList{QStringLiteral("velmora.ini")});
        }
    }

    // The information file has a deadline and a size cap, the setup program a size cap; a
    // download past either ends with its reason in the log and leaves the file in place as it was.
    void downloadsAreBounded()
    {
        // The trickle server's answer takes longer than the 2 s deadline set below.
        TrickleServer slow;
        QVERIFY2(slow.start(), qPrintable(slow.errorText()));
        const QByteArray previousContents = infoFile(QStringLiteral("1.0"));
        QVERIFY(writeFile(m_info, previousContents));
        // 2048 bytes, over the 1000-byte cap for the information file.
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"), allBytes().repeated(8)));
        // 10240 bytes, over the 5000-byte cap for the setup program.
        QVERIFY(m_server.addFile(QStringLiteral("pobierz/setup.sh"), allBytes().repeated(40)));
        const QString setup = Paths::tempFolder() + QStringLiteral("/setup_velmora.sh");

        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;
        UpdateCheck check(window, window.memo, log, dialogs, launcher);
        // Limits in order: the information file's deadline in seconds, its size cap and the setup
        // program's size cap, as the logged reasons below show.
        check.setDownloadLimits({2, 1000, 5000});

        // Runs past the 2 s deadline; the stored file must survive.
        QVERIFY(!check.get_html_file(slow.url(QStringLiteral("/trickle/1000/300")), m_info));
        QVERIFY(!check.get_html_file(check.sourceUrl(), m_info));
        QVERIFY(!check.get_html_file_task(site(QStringLiteral("/pobierz/setup.sh")), setup, {}));

        const QString logged = log.lines.join(QLatin1Char('\n'));
        QVERIFY2(logged.contains(QStringLiteral("w ciągu 2 s")), qPrintable(logged));
        QVERIFY2(logged.contains(QStringLiteral("większa niż 1000 bajtów")), qPrintable(logged));
        QVERIFY2(logged.contains(QStringLiteral("większa niż 5000 bajtów")), qPrintable(logged));
        // None of the three failures replaced the stored file or left a backup or setup file.
        QCOMPARE(readFile(m_info), previousContents);
        QCOMPARE(folderEntries(Paths::programFolder()), QStringList{QStringLiteral("velmora.ini")});
        QVERIFY(!QFileInfo::exists(setup));
    }

    void fileInUse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inUse");
        // A missing file and a writable one are free; a read-only file or a folder in its place
        // counts as in use.
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("writable") << QStringLiteral("writable") << false;
        QTest::newRow("read-only") << QStringLiteral("read-only") << true;
        QTest::newRow("folder") << QStringLiteral("folder") << true;
    }

    void fileInUse()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inUse);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velmora.ini"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind != QLatin1String("missing"))
            QVERIFY(writeFile(path, "[update]\r\n"));
        if (kind == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(IsFileInUse(path), inUse);
    }

    // A file in use is refused before anything is fetched, and it stays as it was.
    void fileInUseIsNotReplaced()
    {
        const QByteArray previousContents = infoFile(QStringLiteral("1.0"));
        QVERIFY(writeFile(m_info, previousContents));
        // Read-only for the owner, so IsFileInUse reports it as in use.
        QVERIFY(QFile::setPermissions(m_info, QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"), infoFile(QStringLiteral("1.01"))));
        const QString setup = Paths::tempFolder() + QStringLiteral("/setup_velmora.sh");
        QVERIFY(writeFile(setup, "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(setup, QFile::ReadOwner));

        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;
        UpdateCheck check(window, window.memo, log, dialogs, launcher);
        // The refusal comes before any request, so the fixture records nothing.
        QCOMPARE(check.run(), UpdateCheck::Outcome::Failed);
        // The same refusal holds for a setup program already present and read-only.
        QVERIFY(!check.get_html_file_task(site(QStringLiteral("/update/velmora.txt")), setup, {}));

        const QString refusal = QStringLiteral("@ Wystąpił błąd pobierania pliku (plik jest w użyciu)");
        // One refusal line for each of the two refused downloads.
        QCOMPARE(shape(log.lines), QStringList({QStringLiteral("@ Pobieranie informacji..."), refusal, refusal}));
        QVERIFY(m_server.requests().isEmpty());
        QCOMPARE(readFile(m_info), previousContents);
        QCOMPARE(readFile(setup), QByteArray("#!/bin/sh\n"));
        QCOMPARE(folderEntries(Paths::programFolder()), QStringList{QStringLiteral("velmora.ini")});
    }

    void acceptedUpdate_data()
    {
        QTest::addColumn<QString>("urlPath");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("launcherSucceeds");
        QTest::addColumn<QString>("setupName");
        QTest::addColumn<QString>("handedTo"); // "program", "opener" or nothing
        QTest::addColumn<QString>("lastEvent");

        // 1,536,000 bytes, long enough for the progress bar to report several steps.
        const QByteArray body = allBytes().repeated(6000); // enough for a few progress steps
        const QString started = QStringLiteral("Uruchamianie aktualizacji");
        const QString windows = QStringLiteral("Nie można uruchomić tego pliku w tym systemie");
        const QByteArray elf("\x7F"
                             "ELF\x02\x01\x01",
                             7);
        const QByteArray mz("MZ\x90\x00", 4);
        // The saved name keeps the URL's extension: .sh becomes setup_velmora.sh, and it is
        // started as a program.
        QTest::newRow("script") << "/pobierz/velmora-1.01.sh" << QByteArray("#!/bin/sh\n# ") + body << true
                                << "setup_velmora.sh"
                                << "program" << started;
        QTest::newRow("native program without extension")
            << "/pobierz/velmora-setup" << elf + body << true << "setup_velmora"
            << "program" << started;
        // A package is handed to the system opener instead of being run, and gets no execute bit.
        QTest::newRow("package for its installer")
            << "/pobierz/velmora_1.01_amd64.deb" << QByteArray("!<arch>\n") + body << true << "setup_velmora.deb"
            << "opener" << started;
        // The launcher reports failure, so the outcome is Failed and the program does not quit.
        QTest::newRow("start fails") << "/pobierz/velmora-1.01.sh" << QByteArray("#!/bin/sh\n") << false
                                     << "setup_velmora.sh"
                                     << "program"
                                     << "Nie udało się uruchomić aktualizacji";
        // Windows files are refused after the download; handedTo is empty, so nothing is started
        // or opened.
        QTest::newRow("windows setup program")
            << "/pobierz/setup.exe" << mz + body << true << "setup_velmora.exe" << QString() << windows;
        QTest::newRow("windows installer") << "/pobierz/velmora.MSI" << QByteArray("\xD0\xCF\x11\xE0") + body << true
                                           << "setup_velmora.MSI" << QString() << windows;
        // The .bin name does not hide a Windows program, so the refusal must come from the
        // content.
        QTest::newRow("windows program under another name")
            << "/pobierz/setup.bin" << mz + body << true << "setup_velmora.bin" << QString() << windows;
        // The percent-decoded extension "s h" holds a space, so it is dropped and the file is
        // saved as setup_velmora.
        QTest::newRow("odd extension is dropped")
            << "/pobierz/setup.s%20h" << QByteArray("#!/bin/sh\n") << true << "setup_velmora"
            << "program" << started;
    }

    void acceptedUpdate()
    {
        QFETCH(QString, urlPath);
        QFETCH(QByteArray, content);
        QFETCH(bool, launcherSucceeds);
        QFETCH(QString, setupName);
        QFETCH(QString, handedTo);
        QFETCH(QString, lastEvent);
        // The fixture is given the decoded path without its leading slash, e.g. "pobierz/setup.s
        // h", to match the request for the encoded URL.
        QVERIFY(m_server.addFile(QUrl::fromPercentEncoding(urlPath.mid(1).toUtf8()), content));
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"),
                                 infoFile(QStringLiteral("1.01"), {}, site(urlPath))));
        const QString setup = Paths::tempFolder() + QLatin1Char('/') + setupName;

        RecordingUpdateHost window;
        window.windowVisible = true;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        // The offer is accepted this time, so the setup program is downloaded.
        dialogs.expectUpdateOffer(offerText, true);
        RecordingSetupLauncher launcher;
        launcher.succeeds = launcherSucceeds;
        // Only a setup actually started gives SetupStarted; a launcher failure or a Windows file
        // gives Failed.
        QCOMPARE(UpdateCheck(window, window.memo, log, dialogs, launcher).run(),
                 lastEvent == QLatin1String("Uruchamianie aktualizacji") ? UpdateCheck::Outcome::SetupStarted
                                                                         : UpdateCheck::Outcome::Failed);

        QStringList expected{QStringLiteral("@ Pobieranie informacji..."),
                             QStringLiteral("@ Sprawdzanie, czy jest nowa wersja"),
                             QStringLiteral("@ Wersja 1.01 jest dostępna"),
                             QStringLiteral("@ Pobieranie pliku"),
                             QStringLiteral("| Pobrano plik"),
                             QStringLiteral("@ Pobieranie zakończone sukcesem"),
                             QStringLiteral("@ Uruchamianie aktualizacji")};
        // "Uruchamianie aktualizacji" is always logged; a different last event follows it as an
        // extra line, e.g. the Windows refusal.
        if (lastEvent != expected.last().mid(2))
            expected.append(QStringLiteral("@ ") + lastEvent);
        QCOMPARE(shape(log.lines), expected);
        QVERIFY(dialogs.allAnswered());

        QVERIFY2(readFile(setup) == content, qPrintable(setup));
        // Programs go to started, packages to opened, and Windows files to neither.
        QCOMPARE(launcher.started, handedTo == QLatin1String("program") ? QStringList{setup} : QStringList());
        QCOMPARE(launcher.opened, handedTo == QLatin1String("opener") ? QStringList{setup} : QStringList());
        if (handedTo == QLatin1String("program"))
            QVERIFY(QFileInfo(setup).permissions() & QFile::ExeOwner);
        else
            QVERIFY(!(QFileInfo(setup).permissions() & QFile::ExeOwner));
        // The program quits only after a setup has been started.
        QCOMPARE(window.quitCount, lastEvent == QLatin1String("Uruchamianie aktualizacji") ? 1 : 0);

        QVERIFY(!window.progress.isEmpty());
        // The bar ends at 100 and never moves backwards in between.
        QCOMPARE(window.progress.last(), 100);
        for (int i = 1; i < window.progress.size(); ++i)
            QVERIFY2(window.progress[i] >= window.progress[i - 1], "the progress bar went back");
    }

    // A setup program that cannot be fetched, or may not be fetched over plain http, is
    // never started and leaves nothing behind; an address that may not be fetched is
    // refused before the user is asked.
    void setupNotFetchedStartsNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("failureLine");
        QTest::addColumn<QString>("errorPart");
        const QString refused = QStringLiteral("@ Aktualizacja nie zostanie pobrana: adres programu instalacyjnego nie "
                                               "zaczyna się od https. Pobierz ją ze strony producenta.");
        // The address is accepted, the user says Yes, and the download fails with a 404.
        QTest::newRow("not found") << site(QStringLiteral("/pobierz/velmora-1.01.sh")) << true
                                   << QStringLiteral("@ Zadanie pobierania pliku nie powiodło się: completed")
                                   << QStringLiteral("404");
        // Plain http and an address without a scheme are refused before the offer, so no question
        // is scripted for them.
        QTest::newRow("plain http") << QStringLiteral("http://www.velmora.example/pobierz/velmora-1.01.sh") << false
                                    << refused << QStringLiteral("http://www.velmora.example/pobierz/velmora-1.01.sh");
        QTest::newRow("no scheme") << QStringLiteral("www.velmora.example/pobierz/velmora-1.01.sh") << false << refused
                                   << QStringLiteral("www.velmora.example/pobierz/velmora-1.01.sh");
    }

    void setupNotFetchedStartsNothing()
    {
        QFETCH(QString, url);
        QFETCH(bool, offered);
        QFETCH(QString, failureLine);
        QFETCH(QString, errorPart);
        QVERIFY(writeFile(m_info, infoFile(QStringLiteral("1.01"), {}, url)));
        // 404 for the setup path; only the "not found" row gets as far as requesting it.
        m_server.setReply("GET", QStringLiteral("/pobierz/velmora-1.01.sh"), reply(404, "<html>brak</html>"));

        RecordingUpdateHost window;
        window.windowVisible = true;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        if (offered)
            dialogs.expectUpdateOffer(offerText, true);
        RecordingSetupLauncher launcher;
        const UpdateCheck::Outcome outcome =
            UpdateCheck(window, window.memo, log, dialogs, launcher)
                .sprawdz_uaktualnienie(m_info, Paths::tempFolder() + QStringLiteral("/setup_velmora"));
        QVERIFY(dialogs.allAnswered());
        // Only a download that was tried and failed is a failure; an address refused up front leaves the link.
        QCOMPARE(outcome, offered ? UpdateCheck::Outcome::Failed : UpdateCheck::Outcome::Available);

        QStringList expected{QStringLiteral("@ Sprawdzanie, czy jest nowa wersja"),
                             QStringLiteral("@ Wersja 1.01 jest dostępna")};
        if (offered)
            expected << QStringLiteral("@ Pobieranie pliku");
        expected << failureLine;
        const QStringList lines = shape(log.lines);
        // The expected lines come first, and then exactly one unstamped line with the detail.
        QCOMPARE(lines.mid(0, expected.size()), expected);
        QCOMPARE(lines.size(), expected.size() + 1);
        QVERIFY2(lines.last().startsWith(QLatin1String("| ")) && lines.last().contains(errorPart),
                 qPrintable(lines.last()));
        // The page's link leads the user to the setup in a browser; only plain http is not offered.
        QCOMPARE(window.linkVisible, !url.startsWith(QLatin1String("http:")));
        QVERIFY(launcher.started.isEmpty() && launcher.opened.isEmpty());
        QCOMPARE(window.quitCount, 0);
        // No setup file or partial download stays in the temp folder.
        QVERIFY(folderEntries(Paths::tempFolder()).isEmpty());
        // A refused address was never requested from the server.
        if (!offered)
            QVERIFY(m_server.requests().isEmpty());
    }

    // A maker's host that takes the connection and never answers, in the handshake or after
    // the request: the start-up's check gives up within its deadline, logs why as any failed
    // download, and keeps the stored file; the menu's check waits longer.
    void startupCheckHasADeadline_data()
    {
        QTest::addColumn<bool>("handshake"); // silent already in the TLS handshake
        QTest::newRow("silent in the handshake") << true;
        QTest::newRow("silent after the request") << false;
    }

    void startupCheckHasADeadline()
    {
        QFETCH(bool, handshake);
        const QByteArray stored = infoFile(QStringLiteral("1.0"));
        QVERIFY(writeFile(m_info, stored));

        // The program's own limits, which alone would hold the start-up for 10 s and more.
        HttpClient::Options options = m_options;
        options.connectTimeoutSeconds = HttpClient::Options().connectTimeoutSeconds;
        options.stallTimeoutSeconds = HttpClient::Options().stallTimeoutSeconds;
        SilentPort silent;
        QVERIFY(silent.port() > 0);
        if (handshake) {
            // The TLS handshake goes to a port that accepts the connection but never answers.
            options.connectTo = {QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(silent.port())};
        } else {
            HttpsFixture::Reply never;
            never.stall = HttpsFixture::Reply::Stall::Silent;
            // 20 s of silence, far longer than the start-up deadline.
            never.stallSeconds = 20;
            m_server.setReply("GET", QStringLiteral("/update/velmora.txt"), never);
        }
        HttpClient::setDefaultOptions(options);

        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;
        UpdateCheck check(window, window.memo, log, dialogs, launcher);
        QElapsedTimer timer;
        timer.start();
        const UpdateCheck::Outcome outcome = check.startupCheck();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(outcome, UpdateCheck::Outcome::Failed);

        // At most two seconds over the start-up deadline is allowed for set-up and teardown.
        QVERIFY2(elapsed < (UpdateCheck::startupDeadlineSeconds + 2) * 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(dialogs.allAnswered());
        const QStringList lines = shape(log.lines);
        QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("@ Pobieranie informacji..."),
                                               QStringLiteral("@ Wystąpił błąd pobierania pliku")}));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(readFile(m_info), stored);
        QCOMPARE(folderEntries(Paths::programFolder()), QStringList{QStringLiteral("velmora.ini")});
        // The start-up deadline does not stay in the check's limits: the information file's
        // deadline is still the default afterwards.
        QCOMPARE(check.downloadLimits().infoFileDeadlineSeconds, UpdateCheck::DownloadLimits().infoFileDeadlineSeconds);

        // The menu's check is not cut short: it waits until the server lets go of it.
        if (!handshake) {
            m_server.clearRequests();
            HttpsFixture::Reply briefly;
            briefly.stall = HttpsFixture::Reply::Stall::Silent;
            // Silence two seconds past the start-up deadline, which the menu's check must wait
            // through.
            briefly.stallSeconds = UpdateCheck::startupDeadlineSeconds + 2;
            m_server.setReply("GET", QStringLiteral("/update/velmora.txt"), briefly);
            timer.restart();
            QCOMPARE(check.run(), UpdateCheck::Outcome::Failed);
            // The menu's run lasts at least deadline plus one second, so it was not cut short at
            // the start-up deadline.
            QVERIFY2(timer.elapsed() >= (UpdateCheck::startupDeadlineSeconds + 1) * 1000,
                     qPrintable(QString::number(timer.elapsed())));
            QCOMPARE(readFile(m_info), stored);
        }
    }

    void settingFetchedThroughTheCheck()
    {
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"), infoFile(QStringLiteral("1.0"))));
        // The stored file has an older mail_from than the served one.
        QVERIFY(writeFile(m_info, "[mail]\r\nmail_from=stary@velmora.example\r\n"));
        RecordingUpdateHost window;
        MemoryEventLog log;
        ScriptedDialogs dialogs;
        RecordingSetupLauncher launcher;
        UpdateCheck check(window, window.memo, log, dialogs, launcher);
        // With the fifth argument false, the value is read from the stored file without fetching.
        QCOMPARE(check.sprawdz_parametr(m_info, check.sourceUrl(), QStringLiteral("mail"), QStringLiteral("mail_from"),
                                        false, false),
                 QStringLiteral("stary@velmora.example"));
        // With true, the file is fetched first and the served value is returned.
        QCOMPARE(check.sprawdz_parametr(m_info, check.sourceUrl(), QStringLiteral("mail"), QStringLiteral("mail_from"),
                                        true, false),
                 QStringLiteral("nadawca@velmora.example"));
        // The fetch moved the earlier stored file to the backup.
        QCOMPARE(readFile(m_backup), QByteArray("[mail]\r\nmail_from=stary@velmora.example\r\n"));
    }

    void base64Texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("ascii") << QStringLiteral("test") << QStringLiteral("dGVzdA==");
        // windows-1250: ą is 0xB9, ł 0xB3
        QTest::newRow("polish letters") << QStringLiteral("ął") << QStringLiteral("ubM=");
        QTest::newRow("lines") << QStringLiteral("Nowa wersja\r\nZażółć gęślą jaźń")
                               << QString::fromLatin1(
                                      Ansi::fromUnicode(QStringLiteral("Nowa wersja\r\nZażółć gęślą jaźń")).toBase64());
        // Empty text and empty Base64 map to each other.
        QTest::newRow("empty") << QString() << QString();
    }

    void base64Texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        // Encoding goes through windows-1250, so the Polish letters give single bytes.
        QCOMPARE(base64encode(text), encoded);
        QCOMPARE(base64decode(encoded), text);
        // what the maintainer pastes may carry line breaks and blanks
        QString spread = encoded;
        // Separators are inserted every four characters from the end backwards, so the positions
        // still to be visited do not shift.
        for (qsizetype i = spread.size() - 1; i > 0; i -= 4)
            spread.insert(i, i % 8 ? QStringLiteral(" ") : QStringLiteral("\r\n"));
        QCOMPARE(base64decode(spread), text);
    }
};

VELMORA_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
