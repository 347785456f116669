/*
 * Checks the password generator, the password length field, the masking stars and the archive file
 * name helper. A FixedRandom installed through RandomSource::setInstance makes one test's draws
 * predictable and is removed straight after. The other password tests use the normal source and
 * check the shape of many draws. The archive name tests run in temporary folders. They check that
 * generate_file_name returns a free name without creating it, avoids names whose .zip or .tmp
 * exists, differs from the path in use, and reports an error when it cannot find a name.
 */
#include "package/ArchiveName.h"
#include "package/Password.h"
#include "platform/RandomSource.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Every draw gives the same value, so a password's characters are known in advance.
class FixedRandom : public RandomSource
{
public:
    explicit FixedRandom(quint32 value) : m_value(value) {}
    // Asserts that each request is exactly four bytes, so this double only serves callers that
    // draw one 32-bit value at a time.
    bool fill(void* buffer, qsizetype size) override
    {
        Q_ASSERT(size == sizeof m_value);
        memcpy(buffer, &m_value, sizeof m_value);
        return true;
    }

private:
    quint32 m_value;
};

QSet<QChar> charSet(const QString& text)
{
    return QSet<QChar>(text.begin(), text.end());
}

// There are 49 letters. In the full alphabet the letters, ten digits and lIO fill indexes 0 to 61,
// so the blank lands at 62, followed by 32 punctuation marks for 95 in all.
const QString letters = QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ");
const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");

} // namespace

class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    void alphabetPerOption_data()
    {
        QTest::addColumn<bool>("digits");
        QTest::addColumn<bool>("special");
        QTest::addColumn<bool>("ambiguous");
        QTest::addColumn<QString>("expected");
        // The expected strings are compared exactly, so each option must append its characters in
        // the order letters, digits, lIO, blank, punctuation.
        QTest::newRow("start options") << false << false << false << letters;
        QTest::newRow("digits") << true << false << false << letters + QStringLiteral("1234567890");
        QTest::newRow("ambiguous allowed") << false << false << true << letters + QStringLiteral("lIO");
        QTest::newRow("special") << false << true << false << letters + QLatin1Char(' ') + punctuation;
        QTest::newRow("everything") << true << true << true << letters + QStringLiteral("1234567890lIO ") + punctuation;
    }

    void alphabetPerOption()
    {
        QFETCH(bool, digits);
        QFETCH(bool, special);
        QFETCH(bool, ambiguous);
        QFETCH(QString, expected);
        const QString alphabet = passwordAlphabet(digits, special, ambiguous);
        QCOMPARE(alphabet, expected);
        // The alphabet must hold no character twice.
        QCOMPARE(charSet(alphabet).size(), alphabet.size());

        // Many draws stay within the alphabet and reach all of it.
        QSet<QChar> seen;
        // 300 passwords of 40 give 12000 draws, ample to reach each of at most 95 characters; one
        // that is never drawn makes the set comparison fail.
        for (int i = 0; i < 300; ++i) {
            const QString password = RandomPassword(40, digits, special, ambiguous);
            QCOMPARE(password.size(), 40);
            seen.unite(charSet(password));
        }
        QCOMPARE(seen, charSet(alphabet));
    }

    void everyPrintableAsciiCharacterWithAllOptions()
    {
        QString printable;
        for (char16_t c = 0x20; c <= 0x7E; ++c)
            printable += QChar(c);
        QCOMPARE(charSet(passwordAlphabet(true, true, true)), charSet(printable));
        QCOMPARE(passwordAlphabet(true, true, true).size(), 95);
    }

    void neverABlankAtEitherEnd_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        // Index 62 of the full alphabet is the blank; without the blank it is "!".
        QTest::newRow("one") << 1 << "!";
        QTest::newRow("two") << 2 << "!!";
        // The three middle places take the blank at index 62, while both ends draw from the
        // alphabet without it and get "!".
        QTest::newRow("five") << 5 << "!   !";
    }

    void neverABlankAtEitherEnd()
    {
        QFETCH(int, length);
        QFETCH(QString, expected);
        QCOMPARE(passwordAlphabet(true, true, true).at(62), QLatin1Char(' '));
        FixedRandom fixed(62);
        RandomSource::setInstance(&fixed);
        const QString password = RandomPassword(length, true, true, true);
        // The fixed source is removed before the comparison so a failed row cannot leave it
        // installed for later tests.
        RandomSource::setInstance(nullptr);
        QCOMPARE(password, expected);
    }

    void blanksStayInsideOverManyPasswords()
    {
        int inner = 0;
        for (int i = 0; i < 2000; ++i) {
            // Only the special option is on, so blank and punctuation are added. Across 2000 tries
            // the middle place must be a blank at least once, which shows blanks are kept out of
            // the ends only.
            const QString password = RandomPassword(3, false, true, false);
            QVERIFY2(password.front() != QLatin1Char(' ') && password.back() != QLatin1Char(' '), qPrintable(password));
            inner += password.at(1) == QLatin1Char(' ');
        }
        QVERIFY(inner > 0);
    }

    void startOptionsGiveEightLetters()
    {
        const QString password = pass_generate(PasswordOptions{});
        QCOMPARE(password.size(), 8);
        for (const QChar c : password)
            QVERIFY2(letters.contains(c), qPrintable(password));
    }

    void lengthIsKeptWithinBounds_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expected");
        // pass_generate clamps lengths into 1 to 40, while RandomPassword itself returns an empty
        // string for length 0.
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("forty") << 40 << 40;
        QTest::newRow("forty-one") << 41 << 40;
    }

    void lengthIsKeptWithinBounds()
    {
        QFETCH(int, length);
        QFETCH(int, expected);
        PasswordOptions options;
        options.length = length;
        QCOMPARE(pass_generate(options).size(), expected);
        QVERIFY(RandomPassword(0, true, true, true).isEmpty());
    }

    void lengthField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // Empty, zero, negative and non-numeric text all read as 1. Anything above 40 reads as 40,
        // even a value far beyond int range.
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("twelve") << "12" << 12;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("forty-one") << "41" << 40;
        QTest::newRow("huge") << "99999999999999999999" << 40;
        QTest::newRow("negative") << "-5" << 1;
        QTest::newRow("no number") << "abc" << 1;
    }

    void lengthField()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(readPasswordLength(text), expected);
    }

    void stars_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("negative") << -3 << "";
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("twelve") << 12 << "************";
    }

    void stars()
    {
        QFETCH(int, length);
        QFETCH(QString, expected);
        QCOMPARE(generate_stars(length), expected);
    }

    void fileNameCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plain") << "vel1A2B.zip" << true;
        QTest::newRow("plus and polish letters") << "raport+żółć.zip" << true;
        QTest::newRow("blank") << "mój raport.zip" << true;
        // Adds one row per character from LongForbiddenChars, each set between two letters of an
        // otherwise valid name.
        for (const QChar c : LongForbiddenChars())
            QTest::addRow("refuses %c", char(c.unicode())) << QStringLiteral("a%1b.zip").arg(c) << false;
        QTest::newRow("only a forbidden character") << "?" << false;
    }

    void fileNameCheck()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(TestFilename(name), valid);
    }

    void defaultArchiveName()
    {
        QTemporaryDir dir;
        // error starts non-empty to prove that success clears it.
        QString error = QStringLiteral("stale");
        const QString path = generate_file_name(dir.path(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), dir.path());
        QVERIFY(info.fileName().startsWith(QStringLiteral("vel")));
        QVERIFY(path.endsWith(QStringLiteral(".zip")));
        QVERIFY(TestFilename(info.fileName()));
        QVERIFY(!info.exists());
        // The folder must still be empty, so the name comes back without the file or any
        // reservation being left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void archiveNameSkipsExistingFiles()
    {
        QTemporaryDir dir;
        const auto name = [&](quint32 n, const char* extension) {
            return dir.path() + QStringLiteral("/vel") + QString::number(n, 16).toUpper() + QLatin1String(extension);
        };
        // Every name is taken by an earlier archive but one, whose reservation is taken.
        const quint32 free = 0x1A2B;
        // Takes all 65535 names from 1 to 0xFFFF; the test expects this to leave no candidate. The
        // one free slot is blocked by a .tmp alone, which must be enough to refuse it.
        for (quint32 n = 1; n <= 0xFFFF; ++n) {
            QFile taken(n == free ? name(n, ".tmp") : name(n, ".zip"));
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
        QString error;
        QVERIFY(generate_file_name(dir.path(), &error).isEmpty());
        QVERIFY2(error.startsWith(QStringLiteral("Nie udało się wygenerować nazwy pliku ")), qPrintable(error));
        // The prefix is 38 characters, so this checks that something follows it.
        QVERIFY(error.size() > 38);

        QVERIFY(QFile::remove(name(free, ".tmp")));
        // Once the .tmp is gone, that slot is the only free one, and no .tmp may be left behind
        // after the call.
        QCOMPARE(generate_file_name(dir.path(), &error), name(free, ".zip"));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFile::exists(name(free, ".tmp")));
    }

    void archiveNameDiffersFromThePathInUse()
    {
        // Within one tick of the clock the same free name would come back.
        QTemporaryDir dir;
        QString error;
        const QString first = generate_file_name(dir.path(), &error);
        QVERIFY(!first.isEmpty());
        for (int i = 0; i < 50; ++i) {
            // The third argument is the path in use, which must never be returned again even when
            // it is still free.
            const QString next = generate_file_name(dir.path(), &error, first);
            QVERIFY(!next.isEmpty());
            QVERIFY(next != first);
        }
    }

    void archiveNameInAMissingFolder()
    {
        QTemporaryDir dir;
        QString error;
        // A missing folder gives an empty name and the same error prefix as a full one.
        QVERIFY(generate_file_name(dir.path() + QStringLiteral("/brak"), &error).isEmpty());
        QVERIFY2(error.startsWith(QStringLiteral("Nie udało się wygenerować nazwy pliku ")), qPrintable(error));
    }
};

VELMORA_TEST_MAIN(TestPassword)
#include "tst_password.moc"
