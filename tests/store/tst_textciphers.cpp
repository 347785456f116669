/*
 * Checks TextCiphers against the openssl command-line tool under the fixed keys of CipherKeys and
 * EnvelopeKeys. Three schemes are covered: the stored-data cipher of szyfrowanie and
 * deszyfrowanie, and the key wrap of EnDeCrypt. The third is the envelope of crypt_dynamic_iv and
 * decrypt_dynamic_iv, laid out as 16 IV letters, a 32-character MD5 digest and then Base64
 * ciphertext. Expected output comes from opensslEnc and opensslMd5, not from the class, and each
 * scheme is also run both ways. RandomSourceOverride swaps the process-wide RandomSource so IV
 * letters can be made to count up or to fail.
 */
#include "platform/RandomSource.h"
#include "platform/TextTrim.h"
#include "store/CipherKeys.h"
#include "store/TextCiphers.h"
#include "support/EnvelopeKeys.h"
#include "support/ExternalTool.h"
#include "support/TestMain.h"

#include <QSet>

#include <cstring>

namespace {

// Hands out 0, 1, 2, ... as random words, so IV letters follow the alphabet.
class CountingRandomSource : public RandomSource
{
public:
    // Writes one counter value per whole four-byte word; a tail shorter than four bytes is left as
    // it was, so a 10-byte buffer gets two words.
    bool fill(void* buffer, qsizetype size) override
    {
        for (qsizetype i = 0; i + 4 <= size; i += 4) {
            // The counter carries over between calls, so successive IVs keep counting.
            const quint32 value = m_next++;
            std::memcpy(static_cast<char*>(buffer) + i, &value, 4);
        }
        return true;
    }

private:
    quint32 m_next = 0;
};

class FailingRandomSource : public RandomSource
{
public:
    // Always fails, so the sealing code's failure path can be reached.
    bool fill(void*, qsizetype) override { return false; }
};

// Installs the source for the scope and sets nullptr when the scope ends, so the source must
// outlive the override.
struct RandomSourceOverride
{
    explicit RandomSourceOverride(RandomSource* source) { RandomSource::setInstance(source); }
    ~RandomSourceOverride() { RandomSource::setInstance(nullptr); }
};

// The key text's bytes, zero-filled to the AES size that its length selects.
QByteArray aesKey(const QByteArray& text, QString& cipher)
{
    // A 20-character key gives 24 bytes and aes-192-cbc, 29 characters give 32 and aes-256-cbc, 10
    // give 16 and aes-128-cbc; longer texts are cut to 32.
    const int size = text.size() <= 16 ? 16 : text.size() <= 24 ? 24 : 32;
    cipher = QStringLiteral("aes-%1-cbc").arg(size * 8);
    return text.leftJustified(size, '\0', true);
}

QString opensslMd5(const QByteArray& bytes)
{
    QByteArray out;
    // With -r the digest leads the output, so its first 32 characters are the hex digest; a failed
    // tool gives a marker that matches no digest.
    if (!runExternalTool(QStringLiteral("openssl"), {QStringLiteral("md5"), QStringLiteral("-r")}, bytes, out))
        return QStringLiteral("<openssl failed>");
    return QString::fromLatin1(out.left(32));
}

const QByteArray storedKey(CipherKeys::g_EncodedKey);
// The 8-character IV text plus 8 zero bytes makes the 16-byte AES block IV.
const QByteArray storedIv = QByteArray(CipherKeys::g_EncodedIV) + QByteArray(8, '\0');

} // namespace

class TestTextCiphers : public QObject
{
    Q_OBJECT

private slots:
    void fixedTextsHaveTheirForms()
    {
        QCOMPARE(qstrlen(CipherKeys::g_EncodedKey), 24u);
        QCOMPARE(qstrlen(CipherKeys::g_EncodedIV), 8u);
        QCOMPARE(qstrlen(CipherKeys::g_config_key), 16u);
        // 44 Base64 characters hold 31 to 33 bytes, and the only whole number of 16-byte blocks
        // among these is 32: two blocks.
        QCOMPARE(qstrlen(CipherKeys::g_EncodedKey_commercial), 44u);
        QCOMPARE(qstrlen(CipherKeys::g_EncodedKey_web), 44u);
        for (const char* key : {EnvelopeKeys::defaultKey, EnvelopeKeys::registrationKey})
            QVERIFY(qstrlen(key) >= 25 && qstrlen(key) <= 32); // AES-256
    }

    // Stored-data cipher: AES-192-CBC, IV of 8 letters and 8 zero bytes, blank padding
    // by UTF-8 byte count that deciphering keeps.
    void storedDataCipher_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("blanksAdded");
        // Blanks fill the UTF-8 byte count up to a multiple of 16. Empty text gets none, 16 bytes
        // none, 17 bytes 15, and the 10 bytes of the Polish word 6. "hasło  " is 8 bytes and gets
        // 8, and the 36-byte script gets 12.
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("16 ASCII") << QStringLiteral("0123456789abcdef") << 0;
        QTest::newRow("17 ASCII") << QStringLiteral("0123456789abcdefg") << 15;
        QTest::newRow("Polish, padded by bytes") << QStringLiteral("zażółć") << 6; // 6 letters, 10 bytes
        QTest::newRow("trailing blanks") << QStringLiteral("hasło  ") << 8;
        QTest::newRow("multi-line script") << QStringLiteral("UPDATE CONFIG SET A='ą';\r\nCOMMIT;\r\n") << 12;
    }

    void storedDataCipher()
    {
        QFETCH(QString, text);
        QFETCH(int, blanksAdded);
        const QByteArray padded = text.toUtf8() + QByteArray(blanksAdded, ' ');
        QCOMPARE(padded.size() % 16, 0);
        QByteArray expected;
        // openssl enciphers the already padded bytes, so both sides must agree on the blank
        // padding.
        QVERIFY(opensslEnc(QStringLiteral("aes-192-cbc"), storedKey, storedIv, false, true, padded, expected));

        TextCiphers ciphers;
        // A stale value checks that szyfrowanie replaces the output instead of appending to it.
        QString cipher = QStringLiteral("stale");
        QVERIFY(ciphers.szyfrowanie(text, cipher));
        QCOMPARE(cipher.toLatin1(), expected);

        QString plain;
        QVERIFY(ciphers.deszyfrowanie(cipher, plain));
        // Deciphering hands back the padding blanks with the text.
        QCOMPARE(plain, text + QString(blanksAdded, u' '));
    }

    // An export file whose Base64 was broken into lines still deciphers.
    void storedDataCipherReadsBrokenLines()
    {
        TextCiphers ciphers;
        const QString text = QStringLiteral("INSERT INTO CONFIG VALUES ('długi tekst ustawień', 'T', 'F');");
        QString cipher;
        QVERIFY(ciphers.szyfrowanie(text, cipher));
        QString broken;
        // A line break after every 20 characters must be skipped when the Base64 is read.
        for (qsizetype i = 0; i < cipher.size(); i += 20)
            broken += cipher.mid(i, 20) + QStringLiteral("\r\n");
        QString plain;
        QVERIFY(ciphers.deszyfrowanie(broken, plain));
        QCOMPARE(TextTrim::trimControls(plain), text);
    }

    void storedDataCipherRefusesDamagedText_data()
    {
        QTest::addColumn<QString>("text");
        // Both inputs decode to lengths that are not whole 16-byte blocks: 4 characters hold 3
        // bytes, 32 hold 24.
        QTest::newRow("three bytes") << QStringLiteral("QUJD");
        QTest::newRow("block and a half") << QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3");
    }

    void storedDataCipherRefusesDamagedText()
    {
        QFETCH(QString, text);
        TextCiphers ciphers;
        QString plain;
        QVERIFY(!ciphers.deszyfrowanie(text, plain));
        // A refusal returns false and also leaves an error text.
        QVERIFY(!ciphers.lastErrorText().isEmpty());
    }

    // The wrapped keys are the configuration-key cipher's output (AES-128-CBC, zero IV,
    // zero padding) of the two envelope key texts.
    void wrappedKeysUnwrap_data()
    {
        QTest::addColumn<QByteArray>("wrapped");
        QTest::addColumn<QString>("plain");
        QTest::newRow("default envelope key")
            << QByteArray(CipherKeys::g_EncodedKey_commercial) << QString::fromLatin1(EnvelopeKeys::defaultKey);
        QTest::newRow("registration key")
            << QByteArray(CipherKeys::g_EncodedKey_web) << QString::fromLatin1(EnvelopeKeys::registrationKey);
    }

    void wrappedKeysUnwrap()
    {
        QFETCH(QByteArray, wrapped);
        QFETCH(QString, plain);
        QByteArray bytes;
        QVERIFY(opensslEnc(QStringLiteral("aes-128-cbc"), QByteArray(CipherKeys::g_config_key), QByteArray(16, '\0'),
                           true, true, wrapped, bytes));
        // Zero padding is taken off at the first NUL.
        const qsizetype zero = bytes.indexOf('\0');
        QCOMPARE(QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero)), plain);

        TextCiphers ciphers;
        // The IV is fixed at zero, so wrapping the plain key again must give back exactly the
        // stored text.
        QCOMPARE(ciphers.EnDeCrypt(QString::fromLatin1(wrapped), QStringLiteral("aes"), QStringLiteral("d")), plain);
        QCOMPARE(ciphers.EnDeCrypt(plain, QStringLiteral("aes"), QStringLiteral("e")), QString::fromLatin1(wrapped));
        QCOMPARE(ciphers.defaultEnvelopeKey(), QString::fromLatin1(EnvelopeKeys::defaultKey));
        QCOMPARE(ciphers.registrationKey(), QString::fromLatin1(EnvelopeKeys::registrationKey));
    }

    void unwrapFailureGivesNoKey_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("direction");
        // Empty input, a partial block, an unknown algorithm and an unknown direction all give an
        // empty string, not an error.
        QTest::newRow("empty") << QString() << "aes"
                               << "d";
        QTest::newRow("partial block") << "QUJD"
                                       << "aes"
                                       << "d";
        QTest::newRow("other algorithm") << QString::fromLatin1(CipherKeys::g_EncodedKey_web) << "des"
                                         << "d";
        QTest::newRow("other direction") << QString::fromLatin1(CipherKeys::g_EncodedKey_web) << "aes"
                                         << "x";
    }

    void unwrapFailureGivesNoKey()
    {
        QFETCH(QString, value);
        QFETCH(QString, algorithm);
        QFETCH(QString, direction);
        TextCiphers ciphers;
        QCOMPARE(ciphers.EnDeCrypt(value, algorithm, direction), QString());
    }

    // Our envelope, taken apart and checked with openssl: IV letters, MD5 of the windows-1250
    // bytes in lower case, AES-256-CBC of the UTF-8 bytes under the default key.
    void envelopeOpensWithOpenssl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("ansi");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("smtp.example.com") << QByteArray("smtp.example.com");
        QTest::newRow("Polish") << QStringLiteral("Przesyłka dla Łucji") << QByteArray("Przesy\xB3ka dla \xA3ucji");
        QTest::newRow("JSON record") << QStringLiteral("{\"message_to\":\"a@b.pl\\r\\nc@d.pl\",\"x\":\"ż\"}")
                                     << QByteArray("{\"message_to\":\"a@b.pl\\r\\nc@d.pl\",\"x\":\"\xBF\"}");
    }

    void envelopeOpensWithOpenssl()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, ansi);
        TextCiphers ciphers;
        QString envelope;
        // With no key given, sealing uses the default envelope key.
        QVERIFY2(ciphers.crypt_dynamic_iv(text, envelope), qPrintable(ciphers.lastErrorText()));

        const QString iv = envelope.left(16);
        // g_EncodedIV_dynamic reports the IV of the last seal or opening.
        QCOMPARE(ciphers.g_EncodedIV_dynamic(), iv);
        // The digest is taken over the windows-1250 bytes of the ansi column, in lower case.
        QCOMPARE(envelope.mid(16, 32), opensslMd5(ansi));
        const QByteArray base64 = envelope.mid(48).toLatin1();
        if (text.isEmpty())
            QCOMPARE(base64.size(), 24); // one block of padding

        QString cipherName;
        const QByteArray key = aesKey(EnvelopeKeys::defaultKey, cipherName);
        QByteArray plain;
        // The 16 IV letters serve as the raw IV bytes.
        QVERIFY(opensslEnc(cipherName, key, iv.toLatin1(), true, false, base64, plain));
        QCOMPARE(QString::fromUtf8(plain), text);

        QCOMPARE(ciphers.decrypt_dynamic_iv(envelope), text);
    }

    // An envelope made by openssl under each key size opens with us.
    void envelopeFromOpensslOpens_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<bool>("passKey");
        // An empty key makes decrypt_dynamic_iv open with the default key.
        QTest::newRow("default key, by empty key") << QString::fromLatin1(EnvelopeKeys::defaultKey) << false;
        QTest::newRow("registration key, 29 characters") << QString::fromLatin1(EnvelopeKeys::registrationKey) << true;
        // Shorter keys must select AES-192 or AES-128 the way aesKey does.
        QTest::newRow("20 characters: AES-192") << QStringLiteral("klucz20znakowABCDEFG") << true;
        QTest::newRow("10 characters: AES-128") << QStringLiteral("klucz10zna") << true;
    }

    void envelopeFromOpensslOpens()
    {
        QFETCH(QString, keyText);
        QFETCH(bool, passKey);
        const QString text = QStringLiteral("Zażółć gęślą jaźń: mail.example.pl");
        const QByteArray ansi("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1: mail.example.pl");
        const QByteArray iv("abcdefghijkmnopq");
        QString cipherName;
        const QByteArray key = aesKey(keyText.toLatin1(), cipherName);
        QByteArray base64;
        QVERIFY(opensslEnc(cipherName, key, iv, false, false, text.toUtf8(), base64));
        // The envelope is built by hand from the IV, the digest and openssl's Base64.
        const QString envelope = QString::fromLatin1(iv) + opensslMd5(ansi) + QString::fromLatin1(base64);

        TextCiphers ciphers;
        QCOMPARE(ciphers.decrypt_dynamic_iv(envelope, passKey ? keyText : QString()), text);
        QCOMPARE(ciphers.g_EncodedIV_dynamic(), QString::fromLatin1(iv));
    }

    void envelopeEdgeCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("opened");
        const QString value = QStringLiteral("smtp.dostawca.pl");
        // Only the upper-case digest opens. A leading blank or a trailing line break seals but
        // does not open back to the text, and every other row damages the envelope or the key.
        QTest::newRow("upper-case digest opens") << value << "upper-case digest" << value;
        QTest::newRow("leading blank") << QStringLiteral(" ") + value << ""
                                       << "";
        QTest::newRow("trailing line break") << value + QStringLiteral("\r\n") << ""
                                             << "";
        QTest::newRow("wrong key") << value << "wrong key"
                                   << "";
        QTest::newRow("registration key for the default") << value << "registration key"
                                                          << "";
        // The text plus one letter is 17 bytes and takes two blocks, 44 Base64 characters;
        // chopping 22 leaves just the first block.
        QTest::newRow("ciphertext cut to its first block") << value + QStringLiteral("x") << "cut 22"
                                                           << "";
        QTest::newRow("ciphertext cut by two characters") << value << "cut 2"
                                                          << "";
        // 40 characters keep the IV and 24 of the 32 digest characters.
        QTest::newRow("only IV and part of the digest") << value << "cut to 40"
                                                        << "";
        // Character 20 lies in the digest and character 0 in the IV.
        QTest::newRow("digest changed") << value << "digest"
                                        << "";
        QTest::newRow("IV changed") << value << "iv"
                                    << "";
        QTest::newRow("empty text") << value << "empty"
                                    << "";
    }

    void envelopeEdgeCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QString, opened);
        TextCiphers ciphers;
        QString envelope;
        QVERIFY(ciphers.crypt_dynamic_iv(text, envelope));
        QString key;
        if (change == QLatin1String("upper-case digest"))
            envelope = envelope.left(16) + envelope.mid(16, 32).toUpper() + envelope.mid(48);
        else if (change == QLatin1String("wrong key"))
            key = QStringLiteral("m9HPqSaHsOWKGt4nFe7qIM0Yyx3Xp2C3");
        else if (change == QLatin1String("registration key"))
            key = ciphers.registrationKey();
        else if (change == QLatin1String("cut to 40"))
            envelope.truncate(40);
        else if (change.startsWith(QLatin1String("cut ")))
            envelope.chop(change.mid(4).toInt());
        else if (change == QLatin1String("digest"))
            envelope[20] = envelope.at(20) == u'0' ? u'1' : u'0';
        else if (change == QLatin1String("iv"))
            envelope[0] = envelope.at(0) == u'a' ? u'b' : u'a';
        else if (change == QLatin1String("empty"))
            envelope.clear();
        // Every failed opening gives an empty string.
        QCOMPARE(ciphers.decrypt_dynamic_iv(envelope, key), opened);
    }

    // Same text, same key: only the IV and the ciphertext differ.
    void twoSealsDifferInIvAndCiphertext()
    {
        TextCiphers ciphers;
        const QString text = QStringLiteral("{\"message_guid\":\"0123456789ABCDEF0123456789ABCDEF\"}");
        QString first, second;
        QVERIFY(ciphers.crypt_dynamic_iv(text, first, ciphers.registrationKey()));
        QVERIFY(ciphers.crypt_dynamic_iv(text, second, ciphers.registrationKey()));
        QVERIFY(first.left(16) != second.left(16));
        // The digest depends on the text alone, so it matches; a new random IV changes the
        // ciphertext.
        QCOMPARE(first.mid(16, 32), second.mid(16, 32));
        QVERIFY(first.mid(48) != second.mid(48));
        QCOMPARE(ciphers.decrypt_dynamic_iv(first, ciphers.registrationKey()), text);
        QCOMPARE(ciphers.decrypt_dynamic_iv(second, ciphers.registrationKey()), text);
    }

    void sealingRefusesWhatItCannotDo()
    {
        TextCiphers ciphers;
        QString envelope = QStringLiteral("untouched");
        // A fourth argument of "hex" makes sealing fail with an error text.
        QVERIFY(!ciphers.crypt_dynamic_iv(QStringLiteral("x"), envelope, QString(), QStringLiteral("hex")));
        QVERIFY(!ciphers.lastErrorText().isEmpty());

        FailingRandomSource failing;
        RandomSourceOverride override(&failing);
        // When the random source fails, no IV is made, sealing fails and the output string keeps
        // its old value.
        QCOMPARE(TextCiphers::g_EncodedIV_random(), QString());
        QVERIFY(!ciphers.crypt_dynamic_iv(QStringLiteral("x"), envelope));
        QVERIFY(!ciphers.lastErrorText().isEmpty());
        QCOMPARE(envelope, QStringLiteral("untouched"));
    }

    // IV letters come from the random source, over an alphabet of 49 letters without l, I, O.
    void ivLetters()
    {
        {
            CountingRandomSource counting;
            RandomSourceOverride override(&counting);
            QString letters;
            for (int i = 0; i < 4; ++i) {
                const QString iv = TextCiphers::g_EncodedIV_random();
                QCOMPARE(iv.size(), 16);
                letters += iv;
            }
            // Counting words 0 to 63, one per letter, give the alphabet in order and then wrap:
            // word 49 gives "a" again.
            QCOMPARE(letters.left(49), QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"));
            QCOMPARE(letters.mid(49), letters.left(64 - 49));
        }
        QSet<QChar> seen;
        for (int i = 0; i < 500; ++i) {
            const QString iv = TextCiphers::g_EncodedIV_random();
            QCOMPARE(iv.size(), 16);
            for (QChar c : iv)
                seen.insert(c);
        }
        QCOMPARE(seen.size(), 49);
        QVERIFY(!seen.contains(u'l') && !seen.contains(u'I') && !seen.contains(u'O'));
    }
};

VELMORA_TEST_MAIN(TestTextCiphers)
#include "tst_textciphers.moc"
