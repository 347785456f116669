/*
 * Checks ZipWriting::pbkdf2HmacSha1 against fixed PBKDF2-HMAC-SHA1 outputs. Each row gives a
 * password, a salt, a round count and the expected bytes. The output buffer takes its size from
 * the expected value, so the rows also vary the length of key asked for.
 */
#include "platform/ZipAesEncryptor.h"
#include "support/TestMain.h"

class TestZipAesEncryptor : public QObject
{
    Q_OBJECT

private slots:
    // The key derivation against RFC 6070's vectors and values from Python's hashlib: one
    // round, several, an output that ends inside a block, WinZip AES's 66 bytes, more than
    // the four blocks derived side by side, an empty password and one longer than SHA-1's
    // block, which HMAC hashes first.
    void pbkdf2MatchesKnownValues_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<unsigned>("rounds");
        QTest::addColumn<QByteArray>("expected");
        // Sixteen salt bytes counting from 00 to 0f, shared by the last two rows.
        const QByteArray counting = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        QTest::newRow("one round") << QByteArray("password") << QByteArray("salt") << 1u
                                   << QByteArray::fromHex("0c60c80f961f0e71f3a9b524af6012062fe037a6");
        QTest::newRow("two rounds") << QByteArray("password") << QByteArray("salt") << 2u
                                    << QByteArray::fromHex("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
        QTest::newRow("4096 rounds") << QByteArray("password") << QByteArray("salt") << 4096u
                                     << QByteArray::fromHex("4b007901b765489abead49d926f721d065a429c1");
        // Twenty-five bytes: one full block, then five bytes into the second.
        QTest::newRow("25 bytes, long salt")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096u
            << QByteArray::fromHex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
        // Built with explicit lengths so the zero bytes stay inside. The function must take the
        // lengths given, not stop at a terminator. The 16-byte output ends inside the first block.
        QTest::newRow("zero bytes inside") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096u
                                           << QByteArray::fromHex("56fa6aa75548099dcc37d7f03425e0c3");
        // One hundred bytes: five 20-byte blocks, one more than the four derived side by side.
        QTest::newRow("five blocks") << QByteArray("password") << QByteArray("salt") << 3u
                                     << QByteArray::fromHex(
                                            "6b4e26125c25cf21ae35ead955f479ea2e71f6ff9e400029f04810eece31355533bb2ed3"
                                            "48e604da707cc4562f85fe120c5c3f28ae007805d5e5fa11c0aa19fbfd399d4346298c4d"
                                            "98ad3f7af428400a1c420c887a81f168d3ae12d89112f6e7f205b7f3");
        // Sixty-six bytes need four blocks, the last ending 6 bytes into its 20. The password is
        // empty.
        QTest::newRow("empty password, WinZip's 66 bytes")
            << QByteArray() << counting << 1000u
            << QByteArray::fromHex("18d5ccf5e2756473f72fb16646195467a1467e252587c74af37ac193669a0fdcc42c93e4e57659c876"
                                   "a30c98bcb3353021c60898bf7c68296c898150e2f0d9973bc9");
        // The phrase is 27 UTF-8 bytes, so five copies make 135. That is longer than SHA-1's
        // 64-byte block.
        QTest::newRow("password past a block")
            << QStringLiteral("Zażółć gęślą jaźń ").repeated(5).toUtf8() << counting << 1000u
            << QByteArray::fromHex("fc78869c98ae67fb1b505eaa7b5f4f9072a9907cf240d1878a0bde7231e788e0f4e774850528708d"
                                   "46f04dd92f7efb66204afe7e467f8ff03f76eff95d6b176e7b46");
    }

    void pbkdf2MatchesKnownValues()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(unsigned, rounds);
        QFETCH(QByteArray, expected);
        // Zero-filled, and exactly as long as the key the row expects.
        QByteArray out(expected.size(), '\0');
        // The salt goes in as a raw pointer and length; the password stays a QByteArray.
        ZipWriting::pbkdf2HmacSha1(password, reinterpret_cast<const unsigned char*>(salt.constData()),
                                   static_cast<size_t>(salt.size()), rounds,
                                   reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(out.size()));
        // Comparing hex shows both values readably when they differ.
        QCOMPARE(out.toHex(), expected.toHex());
    }
};

VELMORA_TEST_MAIN(TestZipAesEncryptor)
#include "tst_zipaesencryptor.moc"
