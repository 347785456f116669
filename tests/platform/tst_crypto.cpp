/*
 * Checks Crypto against the openssl, sha1sum and sha256sum command-line tools, run while the test
 * runs. Most cases first have opensslEnc encipher the expected bytes with a named AES-CBC cipher.
 * Crypto then enciphers the same input, its Base64 text is compared with the tool's output, and it
 * deciphers the result back. Further cases cover how key and IV text become bytes and which AES
 * size they choose, three padding schemes, reported failures, charset conversion of text, lenient
 * Base64 reading and one-line writing, and MD5, SHA-1 and SHA-256 digests of text and of files.
 */
#include "platform/Crypto.h"
#include "support/ExternalTool.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

// Expected values come from the openssl, sha1sum and sha256sum tools at test time.
class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    // The AES size follows the number of key bytes; short keys and IVs are filled with zeros.
    void keySizeFollowsKeyBytes_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("ivText");
        QTest::addColumn<QString>("opensslCipher");
        QTest::addColumn<QByteArray>("opensslKey");
        QTest::addColumn<QByteArray>("opensslIv");
        // This IV stands for a Crypto whose IV was never set, which must encipher as if given
        // sixteen zero bytes.
        const QByteArray zeroIv(16, '\0');
        // A one-byte key is zero-filled to 16 bytes and picks AES-128, and an IV of exactly 16
        // bytes is used as it is.
        QTest::newRow("1 byte: AES-128") << "k"
                                         << "abcdefghijklmnop"
                                         << "aes-128-cbc" << QByteArray("k").leftJustified(16, '\0')
                                         << QByteArray("abcdefghijklmnop");
        QTest::newRow("16 bytes: AES-128")
            << "0123456789abcdef"
            << "iv"
            << "aes-128-cbc" << QByteArray("0123456789abcdef") << QByteArray("iv").leftJustified(16, '\0');
        // One byte past 16 moves the cipher to AES-192, with the key zero-filled to 24 bytes.
        QTest::newRow("17 bytes: AES-192, IV never set")
            << "0123456789abcdefg"
            << ""
            << "aes-192-cbc" << QByteArray("0123456789abcdefg").leftJustified(24, '\0') << zeroIv;
        QTest::newRow("24 bytes: AES-192") << "0123456789abcdefghijklmn"
                                           << "ivtext12"
                                           << "aes-192-cbc" << QByteArray("0123456789abcdefghijklmn")
                                           << QByteArray("ivtext12").leftJustified(16, '\0');
        // One byte past 24 moves the cipher to AES-256, with the key zero-filled to 32 bytes.
        QTest::newRow("25 bytes: AES-256")
            << "0123456789abcdefghijklmno"
            << "ivtext12"
            << "aes-256-cbc" << QByteArray("0123456789abcdefghijklmno").leftJustified(32, '\0')
            << QByteArray("ivtext12").leftJustified(16, '\0');
        // The 40-byte key is cut to its first 32 bytes and the 19-byte IV to its first 16.
        QTest::newRow("40 bytes: first 32 used")
            << "0123456789abcdefghijklmnopqrstuvWXYZWXYZ"
            << "sixteen letters!xyz"
            << "aes-256-cbc" << QByteArray("0123456789abcdefghijklmnopqrstuv") << QByteArray("sixteen letters!");
        // Key and IV text are decoded as quoted-printable before use: "=41" and "=3d" become
        // single bytes, while "=zz", which is no hex pair, stays as three literal characters, so
        // the key is the 7 bytes "AB=C=zz" zero-filled to 16.
        QTest::newRow("quoted-printable escapes") << "=41B=3dC=zz"
                                                  << "=00=FFx"
                                                  << "aes-128-cbc" << QByteArray("AB=C=zz").leftJustified(16, '\0')
                                                  << QByteArray("\x00\xFFx", 3).leftJustified(16, '\0');
    }

    void keySizeFollowsKeyBytes()
    {
        QFETCH(QString, keyText);
        QFETCH(QString, ivText);
        QFETCH(QString, opensslCipher);
        QFETCH(QByteArray, opensslKey);
        QFETCH(QByteArray, opensslIv);
        // 41 bytes is not a multiple of 16, so the last block needs padding and the default
        // padding must match what openssl produces.
        const QByteArray plain("Forty-one bytes of text, over two blocks.");
        QByteArray expected;
        QVERIFY(opensslEnc(opensslCipher, opensslKey, opensslIv, false, false, plain, expected));

        Crypto crypto;
        crypto.setEncodedKey(keyText);
        // The IV is set only for a non-empty text, so that the "IV never set" row exercises the
        // default IV.
        if (!ivText.isEmpty())
            crypto.setEncodedIv(ivText);
        QByteArray cipher;
        QVERIFY2(crypto.encryptBytes(plain, cipher), qPrintable(crypto.lastErrorText()));
        QCOMPARE(Crypto::toBase64(cipher).toLatin1(), expected);

        QByteArray back;
        QVERIFY(crypto.decryptBytes(cipher, back));
        QCOMPARE(back, plain);
    }

    // Zero and blank padding fill to whole blocks only when needed and stay after deciphering;
    // PKCS#7 always adds and is removed again.
    void paddingSchemes_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("padded");
        const auto zeros = int(Crypto::Padding::ZeroBytes);
        const auto blanks = int(Crypto::Padding::Blanks);
        const auto pkcs7 = int(Crypto::Padding::Pkcs7);
        // Zero padding adds nothing to empty input or to a whole block, and so the 16-byte row
        // stays 16 bytes.
        QTest::newRow("zeros, empty") << zeros << QByteArray() << QByteArray();
        QTest::newRow("zeros, 5 bytes") << zeros << QByteArray("abcde") << QByteArray("abcde").leftJustified(16, '\0');
        QTest::newRow("zeros, 16 bytes") << zeros << QByteArray(16, 'x') << QByteArray(16, 'x');
        // leftJustified fills with spaces by default, so 17 bytes are blank-padded to 32.
        QTest::newRow("blanks, 17 bytes") << blanks << QByteArray(17, 'x') << QByteArray(17, 'x').leftJustified(32);
        QTest::newRow("blanks, 16 bytes") << blanks << QByteArray(16, 'x') << QByteArray(16, 'x');
        // PKCS#7 always adds a pad: empty input gets a full block of 0x10 (16) bytes, a 16-byte
        // input gets a second block, and 13 bytes get three 0x03 bytes.
        QTest::newRow("pkcs7, empty") << pkcs7 << QByteArray() << QByteArray(16, '\x10');
        QTest::newRow("pkcs7, 16 bytes") << pkcs7 << QByteArray(16, 'x')
                                         << QByteArray(16, 'x') + QByteArray(16, '\x10');
        QTest::newRow("pkcs7, 13 bytes") << pkcs7 << QByteArray(13, 'x') << QByteArray(13, 'x') + "\x03\x03\x03";
    }

    void paddingSchemes()
    {
        QFETCH(int, padding);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, padded);
        const QByteArray key("0123456789abcdefghijklmn");
        const QByteArray iv("sixteen byte iv!");

        QByteArray expected;
        // openssl is handed the already padded bytes, so its ciphertext is what Crypto must
        // produce from the unpadded plain text under the chosen scheme.
        QVERIFY(opensslEnc(QStringLiteral("aes-192-cbc"), key, iv, false, true, padded, expected));

        Crypto crypto;
        crypto.setKey(key);
        crypto.setIv(iv);
        crypto.setPadding(Crypto::Padding(padding));
        QByteArray cipher;
        QVERIFY(crypto.encryptBytes(plain, cipher));
        QCOMPARE(Crypto::toBase64(cipher).toLatin1(), expected);

        QByteArray back;
        QVERIFY(crypto.decryptBytes(cipher, back));
        // Only PKCS#7 is stripped on deciphering; zero and blank padding remain in the output.
        QCOMPARE(back, padding == int(Crypto::Padding::Pkcs7) ? plain : padded);
    }

    // A PKCS#7 pad is removed only when all its bytes agree; otherwise the bytes stay as they are.
    void pkcs7PadRemovedOnlyWhenConsistent_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray head(13, 'h');
        QTest::newRow("consistent") << head + "\x03\x03\x03" << head;
        QTest::newRow("disagreeing bytes") << head + "\x01\x02\x03" << head + "\x01\x02\x03";
        // A final byte of 0 is no valid pad length, so nothing is removed.
        QTest::newRow("pad of zero") << head + QByteArray("\x03\x03\x00", 3) << head + QByteArray("\x03\x03\x00", 3);
        // 0x11 is 17, longer than the 16-byte block, so nothing is removed.
        QTest::newRow("pad longer than a block") << head + "\x11\x11\x11" << head + "\x11\x11\x11";
    }

    void pkcs7PadRemovedOnlyWhenConsistent()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, expected);
        const QByteArray key("0123456789abcdef");
        QByteArray base64;
        // The block is enciphered exactly as given with a zero IV, so on deciphering Crypto sees
        // this trailing pattern as the final block.
        QVERIFY(opensslEnc(QStringLiteral("aes-128-cbc"), key, QByteArray(16, '\0'), false, true, block, base64));

        Crypto crypto;
        crypto.setKey(key);
        QByteArray plain;
        // A Crypto with only a key set deciphers with the zero IV, and the round trip through
        // fromBase64 also exercises the Base64 reader.
        QVERIFY(crypto.decryptBytes(Crypto::fromBase64(QString::fromLatin1(base64)), plain));
        QCOMPARE(plain, expected);
    }

    // No key is never an all-zero key; a ciphertext of partial blocks is refused.
    void failuresAreReported()
    {
        Crypto crypto;
        QByteArray out;
        // With no key, enciphering fails, leaves the output empty and sets the error text.
        QVERIFY(!crypto.encryptBytes("secret", out));
        QVERIFY(!crypto.lastErrorText().isEmpty());
        QVERIFY(out.isEmpty());
        // Setting an empty encoded key still leaves Crypto without a usable key, so deciphering
        // fails.
        crypto.setEncodedKey(QString());
        QVERIFY(!crypto.decryptBytes(QByteArray(16, 'c'), out));

        crypto.setKey("0123456789abcdef");
        // 15 bytes is not a whole 16-byte block, so it is refused even with a key.
        QVERIFY(!crypto.decryptBytes(QByteArray(15, 'c'), out));
        QVERIFY(!crypto.lastErrorText().isEmpty());
        QString text;
        // "QUJD" decodes to the 3 bytes "ABC", which are no whole block, so deciphering the string
        // fails.
        QVERIFY(!crypto.decryptStringBase64(QStringLiteral("QUJD"), text));
        // An empty ciphertext succeeds, gives empty output and clears the error text left by the
        // failure before it.
        QVERIFY(crypto.decryptBytes(QByteArray(), out)); // nothing to decipher is no error
        QVERIFY(out.isEmpty());
        QVERIFY(crypto.lastErrorText().isEmpty());
    }

    // The text is turned into bytes in the charset before enciphering and read back in it.
    void charsets_data()
    {
        QTest::addColumn<int>("charset");
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("Zażółć gęślą jaźń €");
        QTest::newRow("utf8") << int(Crypto::Charset::Utf8) << text.toUtf8();
        // The same text gives different bytes in each charset, so each row's expected ciphertext
        // differs and the chosen charset is proven to be used.
        QTest::newRow("windows-1250") << int(Crypto::Charset::Windows1250)
                                      << QByteArray("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \x80");
    }

    void charsets()
    {
        QFETCH(int, charset);
        QFETCH(QByteArray, bytes);
        const QString text = QStringLiteral("Zażółć gęślą jaźń €");
        const QByteArray key("0123456789abcdef");
        QByteArray expected;
        QVERIFY(opensslEnc(QStringLiteral("aes-128-cbc"), key, QByteArray(16, '\0'), false, false, bytes, expected));

        Crypto crypto;
        crypto.setKey(key);
        crypto.setCharset(Crypto::Charset(charset));
        QString base64;
        // encryptStringBase64 converts the text to the charset's bytes, enciphers them and returns
        // Base64, and decryptStringBase64 reverses every step.
        QVERIFY(crypto.encryptStringBase64(text, base64));
        QCOMPARE(base64.toLatin1(), expected);
        QString back;
        QVERIFY(crypto.decryptStringBase64(base64, back));
        QCOMPARE(back, text);
    }

    void lenientBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << "QUJD" << QByteArray("ABC");
        QTest::newRow("empty") << "" << QByteArray();
        // Blanks and line breaks are skipped, so the remaining "QUJDREVG" gives "ABCDEF".
        QTest::newRow("line breaks and blanks") << " QU\r\nJD\n RE VG\r\n" << QByteArray("ABCDEF");
        // Characters outside the Base64 alphabet are skipped like blanks.
        QTest::newRow("foreign characters") << "Q!U*J\tD-" << QByteArray("ABC");
        // Reading ends at the first '=', so the "QUJD" after it is ignored and "QUI" gives "AB".
        QTest::newRow("stops at first =") << "QUI=QUJD" << QByteArray("AB");
        QTest::newRow("missing padding") << "QUI" << QByteArray("AB");
        // '+' is 62 and '/' is 63, so the bits 111110 111111 111110 111111 regroup into bytes 0xFB
        // 0xFF 0xBF.
        QTest::newRow("plus and slash") << "+/+/" << QByteArray("\xFB\xFF\xBF");
    }

    void lenientBase64()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Crypto::fromBase64(text), bytes);
    }

    void base64IsOneLine()
    {
        QByteArray data;
        // 300 bytes of i·7 truncated to char cover a wide range of byte values, and their 400
        // Base64 characters are enough for a line-wrapping writer to break the line.
        for (int i = 0; i < 300; ++i)
            data.append(char(i * 7));
        QByteArray expected;
        QVERIFY(runExternalTool(QStringLiteral("openssl"), {QStringLiteral("base64"), QStringLiteral("-A")}, data,
                                expected));
        // openssl base64 -A writes one line plus a newline, which trimmed() removes before the
        // comparison.
        QCOMPARE(Crypto::toBase64(data).toLatin1(), expected.trimmed());
        QCOMPARE(Crypto::fromBase64(Crypto::toBase64(data)), data);
    }

    // MD5 of a text is taken over its windows-1250 bytes, never over UTF-8.
    void md5OfAnsiText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("ansi");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("{\"a\":\"b\"}") << QByteArray("{\"a\":\"b\"}");
        QTest::newRow("polish") << QStringLiteral("Łódź, zażółć")
                                << QByteArray("\xA3\xF3"
                                              "d\x9F, za\xBF\xF3\xB3\xE6");
    }

    void md5OfAnsiText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, ansi);
        QByteArray out;
        QVERIFY(runExternalTool(QStringLiteral("openssl"), {QStringLiteral("md5"), QStringLiteral("-r")}, ansi, out));
        // openssl md5 -r prints the 32 hex digits first, in lower case, while Crypto's hex is
        // upper case.
        const QString expected = QString::fromLatin1(out.left(32)).toUpper();
        const QString md5 = Crypto::hashAnsiStringHex(Crypto::Hash::Md5, text);
        QCOMPARE(md5, expected);
        // Where the UTF-8 bytes differ from the ANSI ones, the digest over UTF-8 must differ,
        // which shows the text is converted before hashing.
        if (text.toUtf8() != ansi)
            QVERIFY(md5 != Crypto::toHexUpper(Crypto::hash(Crypto::Hash::Md5, text.toUtf8())));
    }

    void fileDigests_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<qint64>("size");
        // The sizes cover an empty file, a tiny one and one of 196615 bytes, several times 65536
        // plus 7 more.
        for (qint64 size : {qint64(0), qint64(3), qint64(3 * 65536 + 7)}) {
            QTest::addRow("sha1, %lld bytes", size) << int(Crypto::Hash::Sha1) << "sha1sum" << size;
            QTest::addRow("sha256, %lld bytes", size) << int(Crypto::Hash::Sha256) << "sha256sum" << size;
        }
    }

    void fileDigests()
    {
        QFETCH(int, algorithm);
        QFETCH(QString, tool);
        QFETCH(qint64, size);
        QTemporaryDir dir;
        // The file name holds non-ASCII letters and a space, so it must reach both the tool and
        // hashFileHex unchanged.
        const QString path = dir.filePath(QStringLiteral("paczka ąę.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            data[i] = char((i * 31 + i / 251) & 0xFF);
        file.write(data);
        file.close();

        QByteArray out;
        QVERIFY(runExternalTool(tool, {path}, {}, out));
        // The tools print the digest, a space, then the path; only the part before the first space
        // is kept, upper-cased.
        const QString expected = QString::fromLatin1(out.left(out.indexOf(' '))).toUpper();
        // The error string starts non-empty, so the later check shows that hashFileHex clears it
        // on success.
        QString error = QStringLiteral("stale");
        QCOMPARE(Crypto::hashFileHex(Crypto::Hash(algorithm), path, &error), expected);
        QVERIFY(error.isEmpty());
    }

    void unreadableFileGivesEmptyDigest()
    {
        QTemporaryDir dir;
        QString error;
        // A missing file gives an empty digest and a non-empty error text.
        QCOMPARE(Crypto::hashFileHex(Crypto::Hash::Sha1, dir.filePath(QStringLiteral("missing")), &error), QString());
        QVERIFY(!error.isEmpty());
    }
};

VELMORA_TEST_MAIN(TestCrypto)
#include "tst_crypto.moc"
