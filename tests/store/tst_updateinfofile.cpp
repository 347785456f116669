/*
 * Checks how UpdateInfoFile reads a profile of [section] headers and key=value lines, and how
 * sprawdz_parametr reads, fetches and deletes such a file. One fixed sample, encoded by
 * Ansi::fromUnicode, drives a table of lookups. Each row of that table names a section, a key and
 * the value the parser must return. Further cases check the cut of long values, byte order marks,
 * deleting the file after a read, and fetching it first through an injected UpdateInfoDownloader,
 * also when that download fails.
 */
#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "store/UpdateInfoFile.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Each line serves a row of profileRules_data: the orphan line before any header, the commented
// url, the second url, the flag line with no equals sign, and the later [mail] and [ sms ] headers
// that repeat earlier names.
const QByteArray sample = Ansi::fromUnicode(QStringLiteral("; informacje o aktualizacji\r\n"
                                                           "orphan=before any section\r\n"
                                                           "[update]\r\n"
                                                           "version=1.01\r\n"
                                                           "  Info  =   dGVzdA==   \r\n"
                                                           ";url=http://comment.example\r\n"
                                                           "url=\"https://www.velmora.example/setup.exe\"\r\n"
                                                           "url=second\r\n"
                                                           "[Mail]\r\n"
                                                           "mail_from='nadawca@velmora.example'\r\n"
                                                           "mail_replyto=\"\"\r\n"
                                                           "mail_smtp_user=\"unbalanced\r\n"
                                                           "mail_smtp_server=\"a\" \"b\"\r\n"
                                                           "mail_from_friendly_name=Zażółć gęślą jaźń\r\n"
                                                           "flag\r\n"
                                                           "[sms]\r\n"
                                                           "sms_api_domain=\r\n"
                                                           "[mail]\r\n"
                                                           "mail_smtp_port=587\r\n"
                                                           "[ sms ]\r\n"
                                                           "sms_api_from=later\r\n"));

// Replaces any file at path. QVERIFY returns only from this helper, so the calling test goes on
// even when the open failed.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestUpdateInfoFile : public QObject
{
    Q_OBJECT

private slots:
    // The expected values set out the parser's rules. Names match without regard to case. Blanks
    // around key and value are dropped, and so is one outer pair of matching quotes. A line
    // starting with a semicolon is a comment. The first key of a name wins, and only the first
    // section of a name counts, so keys under the later [mail] and [ sms ] headers come back
    // empty. A missing key or section gives an empty string, and so does a key that comes before
    // any header.
    void profileRules_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "update"
                               << "version"
                               << "1.01";
        QTest::newRow("names ignore case") << "UPDATE"
                                           << "VERSION"
                                           << "1.01";
        QTest::newRow("blanks around key and value") << "update"
                                                     << "info"
                                                     << "dGVzdA==";
        QTest::newRow("quotes removed, comment skipped, first key wins") << "update"
                                                                         << "url"
                                                                         << "https://www.velmora.example/setup.exe";
        QTest::newRow("single quotes") << "mail"
                                       << "mail_from"
                                       << "nadawca@velmora.example";
        QTest::newRow("empty quotes") << "mail"
                                      << "mail_replyto"
                                      << "";
        // "unbalanced has only its opening quote, so nothing is stripped. On the next row both
        // ends are quotes, so just those two go and the inner " " stays.
        QTest::newRow("one quote stays") << "mail"
                                         << "mail_smtp_user"
                                         << "\"unbalanced";
        QTest::newRow("only the outer pair") << "mail"
                                             << "mail_smtp_server"
                                             << "a\" \"b";
        QTest::newRow("windows-1250 text") << "mail"
                                           << "mail_from_friendly_name"
                                           << "Zażółć gęślą jaźń";
        QTest::newRow("key without value") << "mail"
                                           << "flag"
                                           << "";
        QTest::newRow("empty value") << "sms"
                                     << "sms_api_domain"
                                     << "";
        QTest::newRow("only the first section of a name") << "mail"
                                                          << "mail_smtp_port"
                                                          << "";
        QTest::newRow("a later section of the same name") << "sms"
                                                          << "sms_api_from"
                                                          << "";
        QTest::newRow("missing key") << "update"
                                     << "brak"
                                     << "";
        QTest::newRow("missing section") << "brak"
                                         << "version"
                                         << "";
        QTest::newRow("lines before any section") << ""
                                                  << "orphan"
                                                  << "";
        QTest::newRow("comment is no key") << "update"
                                           << ";url"
                                           << "";
    }

    void profileRules()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(UpdateInfoFile::fromBytes(sample).value(section, key), expected);
    }

    // A 3000-character value comes back as its first 2047 characters. The line after it still
    // parses, so the part past the cut is dropped and not read as the next key. The lines here end
    // in LF alone.
    void longValuesAreCut()
    {
        const QByteArray value(3000, 'x');
        const UpdateInfoFile file = UpdateInfoFile::fromBytes("[mail]\nmail_smtp_password=\"" + value + "\"\nlf=1");
        QCOMPARE(file.value(QStringLiteral("mail"), QStringLiteral("mail_smtp_password")), QString(2047, 'x'));
        QCOMPARE(file.value(QStringLiteral("mail"), QStringLiteral("lf")), QStringLiteral("1"));
    }

    // Both rows hold the same text behind a byte order mark. One is UTF-8. The other is UTF-16
    // code units copied in the host's byte order after FF FE. The non-ASCII value must decode
    // correctly either way.
    void byteOrderMarks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF[update]\r\nversion=żółw\r\n");
        const QString text = QStringLiteral("[update]\r\nversion=żółw\r\n");
        QTest::newRow("utf-16") << QByteArray("\xFF\xFE") +
                                       QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }

    void byteOrderMarks()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(UpdateInfoFile::fromBytes(bytes).value(QStringLiteral("update"), QStringLiteral("version")),
                 QStringLiteral("żółw"));
    }

    // Uses the program's own update-info path. The fifth and sixth arguments of sprawdz_parametr
    // are the download switch and the delete-after-read switch. The first call keeps the file. The
    // second reads it and then deletes it. A third finds no file and returns an empty string, and
    // a new UpdateInfoFile on that path reports isRead false.
    void readsTheFileAndDeletesItWhenAsked()
    {
        const QString path = Paths::updateInfoPath();
        write(path, sample);
        QCOMPARE(sprawdz_parametr(path, QString(), QStringLiteral("mail"), QStringLiteral("mail_from"), false, false),
                 QStringLiteral("nadawca@velmora.example"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(sprawdz_parametr(path, QString(), QStringLiteral("update"), QStringLiteral("version"), false, true),
                 QStringLiteral("1.01"));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(sprawdz_parametr(path, QString(), QStringLiteral("update"), QStringLiteral("version"), false, true),
                 QString());
        QVERIFY(!UpdateInfoFile(path).isRead());
    }

    // The file lives in a temporary folder that is removed with dir. The downloader logs each call
    // as url and destination and writes a small profile there. With the download switch off it is
    // never called, and the missing file gives an empty value. With the switch on it is called
    // once with the given url and path, and the value it wrote comes back.
    void downloadsFirstWhenAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.ini");
        QStringList calls;
        const UpdateInfoDownloader download = [&](const QString& url, const QString& destination) {
            calls.append(url + QLatin1Char(' ') + destination);
            write(destination, "[sms]\nsms_api_path=/api");
            return true;
        };
        const QString url = QStringLiteral("https://www.velmora.example/update/velmora.txt");
        QCOMPARE(
            sprawdz_parametr(path, url, QStringLiteral("sms"), QStringLiteral("sms_api_path"), false, false, download),
            QString());
        QVERIFY(calls.isEmpty());
        QCOMPARE(
            sprawdz_parametr(path, url, QStringLiteral("sms"), QStringLiteral("sms_api_path"), true, true, download),
            QStringLiteral("/api"));
        QCOMPARE(calls, QStringList{url + QLatin1Char(' ') + path});
        QVERIFY(!QFile::exists(path));

        // Whatever a failed download leaves in place is read, and deleted all the same.
        const UpdateInfoDownloader failing = [&](const QString&, const QString& destination) {
            write(destination, "[sms]\nsms_api_path=/half");
            return false;
        };
        QCOMPARE(
            sprawdz_parametr(path, url, QStringLiteral("sms"), QStringLiteral("sms_api_path"), true, true, failing),
            QStringLiteral("/half"));
        QVERIFY(!QFile::exists(path));
    }
};

// The moc include below is needed because TestUpdateInfoFile is declared with Q_OBJECT inside this
// .cpp file.
VELMORA_TEST_MAIN(TestUpdateInfoFile)
#include "tst_updateinfofile.moc"
