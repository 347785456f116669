/*
 * Implements Crypto over OpenSSL: AES in CBC mode, with padding added and removed here rather than
 * by the library; text turned into UTF-8 or windows-1250 bytes before encryption; a lenient base64
 * reader; quoted-printable decoding; and MD5, SHA-1 and SHA-256 digests as upper-case hex.
 * encryptBytes and decryptBytes both go through run(), which sizes the AES key from the key bytes
 * and resets m_lastError, so the message left there belongs to the last call.
 */
#include "platform/Crypto.h"

#include "platform/Ansi.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int blockSize = 16;

// ERR_get_error takes the oldest queued error, and the rest of the queue is cleared so it cannot
// be reported with a later failure. With an empty queue only the caller's text is returned.
QString openSslError(const char* what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromUtf8(what);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QLatin1String(buffer));
}

const EVP_MD* digestOf(Crypto::Hash algorithm)
{
    switch (algorithm) {
    case Crypto::Hash::Md5:
        return EVP_md5();
    case Crypto::Hash::Sha1:
        return EVP_sha1();
    case Crypto::Hash::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// -1 marks a character outside the base64 alphabet, which fromBase64 skips.
int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

bool Crypto::encryptBytes(const QByteArray& plain, QByteArray& cipher)
{
    QByteArray padded = plain;
    // PKCS#7 always adds 1 to 16 bytes: 5 bytes gain 11 bytes of value 11, and 16 bytes gain a
    // whole block of 16s. Zero and blank padding add nothing to a whole block, and decryptBytes
    // does not remove them.
    const int rest = int(plain.size() % blockSize);
    switch (m_padding) {
    case Padding::Pkcs7:
        padded.append(blockSize - rest, char(blockSize - rest));
        break;
    case Padding::ZeroBytes:
        if (rest != 0)
            padded.append(blockSize - rest, '\0');
        break;
    case Padding::Blanks:
        if (rest != 0)
            padded.append(blockSize - rest, ' ');
        break;
    }
    return run(true, padded, cipher);
}

bool Crypto::decryptBytes(const QByteArray& cipher, QByteArray& plain)
{
    // CBC with library padding off works only on whole blocks, so a ragged input is refused before
    // run().
    if (cipher.size() % blockSize != 0) {
        m_lastError = QStringLiteral("Szyfrogram nie składa się z pełnych bloków szyfru.");
        return false;
    }
    if (!run(false, cipher, plain))
        return false;
    if (m_padding == Padding::Pkcs7 && !plain.isEmpty()) {
        // A pad that does not read back consistently is left in place rather than
        // treated as an error: the caller's own checks decide what the bytes are worth.
        const int pad = quint8(plain.back());
        // Plain text ending 03 03 03 loses three bytes; plain text ending 00, or ending in a pad
        // byte above 16, is returned as it is.
        bool consistent = pad >= 1 && pad <= blockSize && pad <= plain.size();
        for (int i = 1; consistent && i <= pad; ++i)
            consistent = quint8(plain.at(plain.size() - i)) == pad;
        if (consistent)
            plain.chop(pad);
    }
    return true;
}

bool Crypto::encryptStringBase64(const QString& text, QString& base64)
{
    QByteArray cipher;
    if (!encryptBytes(encodeText(text), cipher))
        return false;
    base64 = toBase64(cipher);
    return true;
}

bool Crypto::decryptStringBase64(const QString& base64, QString& text)
{
    QByteArray plain;
    if (!decryptBytes(fromBase64(base64), plain))
        return false;
    text = decodeText(plain);
    return true;
}

bool Crypto::run(bool encrypt, const QByteArray& in, QByteArray& out)
{
    m_lastError.clear();
    if (m_key.isEmpty()) {
        m_lastError = QStringLiteral("Nie ustawiono klucza szyfru.");
        return false;
    }
    // At most 32 key bytes count: up to 16 selects AES-128, 17 to 24 AES-192 and more AES-256,
    // each zero-filled to its size, so a 20-byte key becomes a 24-byte AES-192 key.
    QByteArray key = m_key.left(32);
    const EVP_CIPHER* type = nullptr;
    if (key.size() <= 16) {
        type = EVP_aes_128_cbc();
        key.append(16 - key.size(), '\0');
    } else if (key.size() <= 24) {
        type = EVP_aes_192_cbc();
        key.append(24 - key.size(), '\0');
    } else {
        type = EVP_aes_256_cbc();
        key.append(32 - key.size(), '\0');
    }
    // The IV is likewise cut or zero-filled to one block.
    QByteArray iv = m_iv.left(blockSize);
    iv.append(blockSize - iv.size(), '\0');

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) {
        m_lastError = openSslError("Nie można utworzyć kontekstu szyfru");
        return false;
    }
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    // Library padding is off because encryptBytes has already padded; with it on, the library
    // would add another block.
    if (EVP_CipherInit_ex(context.get(), type, nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        m_lastError = openSslError("Nie można przygotować szyfru");
        return false;
    }
    // One spare block of room for the output, as EVP_CipherUpdate may need; with padding off the
    // result is as long as the input.
    QByteArray result(in.size() + blockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(result.data());
    if (EVP_CipherUpdate(context.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), outBytes + written, &finalWritten) != 1) {
        m_lastError = openSslError(encrypt ? "Szyfrowanie nie powiodło się" : "Odszyfrowanie nie powiodło się");
        return false;
    }
    result.truncate(written + finalWritten);
    out = result;
    return true;
}

QByteArray Crypto::encodeText(const QString& text) const
{
    return m_charset == Charset::Utf8 ? text.toUtf8() : Ansi::fromUnicode(text);
}

QString Crypto::decodeText(const QByteArray& bytes) const
{
    return m_charset == Charset::Utf8 ? QString::fromUtf8(bytes) : Ansi::toUnicode(bytes);
}

QByteArray Crypto::decodeQuotedPrintable(const QString& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An "=" followed by two hex digits in either case gives that byte, so "=41" gives the
        // byte 0x41; an "=" without two digits after it is kept as a literal character.
        if (text.at(i) == u'=' && i + 2 < text.size() && hexValue(text.at(i + 1)) >= 0 &&
            hexValue(text.at(i + 2)) >= 0) {
            bytes.append(char(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2))));
            i += 2;
        } else if (text.at(i).unicode() < 0x80) {
            bytes.append(char(text.at(i).unicode()));
        } else {
            // Characters outside ASCII are appended as their UTF-8 bytes.
            bytes.append(QString(text.at(i)).toUtf8());
        }
    }
    return bytes;
}

QString Crypto::toBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray Crypto::fromBase64(const QString& text)
{
    QByteArray bytes;
    quint32 bits = 0;
    int count = 0;
    // Decoding stops at the first "=" and skips characters outside the alphabet, such as line
    // breaks. A byte is emitted each time eight bits are gathered, and fewer than eight bits left
    // at the end are dropped, so "TQ" gives one byte.
    for (const QChar c : text) {
        if (c == u'=')
            break;
        const int value = base64Value(c);
        if (value < 0)
            continue;
        bits = (bits << 6) | quint32(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.append(char((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

QString Crypto::toHexUpper(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

QByteArray Crypto::hash(Hash algorithm, const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty array on failure, which hashAnsiStringHex turns into an empty text.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, digestOf(algorithm), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QString Crypto::hashAnsiStringHex(Hash algorithm, const QString& text)
{
    // The text is hashed as its windows-1250 bytes, so a character the code page lacks is hashed
    // as "?".
    return toHexUpper(hash(algorithm, Ansi::fromUnicode(text)));
}

QString Crypto::hashFileHex(Hash algorithm, const QString& path, QString* errorText)
{
    // Sets errorText when one is given and returns an empty text, so an empty result marks every
    // failure path.
    const auto fail = [errorText](const QString& message) {
        if (errorText)
            *errorText = message;
        return QString();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Nie można otworzyć %1: %2").arg(path, file.errorString()));

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), digestOf(algorithm), nullptr) != 1)
        return fail(openSslError("Nie można przygotować obliczania skrótu"));

    // The file is read in 64 KiB chunks and never loaded whole.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            return fail(QStringLiteral("Nie można odczytać %1: %2").arg(path, file.errorString()));
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(read)) != 1)
            return fail(openSslError("Obliczenie skrótu nie powiodło się"));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return fail(openSslError("Obliczenie skrótu nie powiodło się"));
    // A success clears any message left from an earlier call.
    if (errorText)
        errorText->clear();
    return toHexUpper(QByteArray(reinterpret_cast<const char*>(digest), int(length)));
}
