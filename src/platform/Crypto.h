#pragma once

#include <QByteArray>
#include <QString>

// AES-CBC over texts and bytes, digests, Base64 and hex, as the text ciphers and the
// package and upload code need them. One object is set up and used for one operation.
// Operations that can fail return false and leave lastErrorText(); nothing throws.
class Crypto
{
public:
    // How the plaintext is filled up to whole blocks. Only Pkcs7 is removed again on
    // deciphering (and only when all its pad bytes agree); zero bytes and blanks stay.
    enum class Padding { Pkcs7, ZeroBytes, Blanks };
    enum class Charset { Utf8, Windows1250 };
    enum class Hash { Md5, Sha1, Sha256 };

    // The key's byte count picks the AES size: up to 16 bytes AES-128, up to 24 AES-192,
    // more AES-256. Shorter keys are filled with zero bytes; bytes past the 32nd are unused.
    // An empty key is no key: enciphering and deciphering then fail.
    void setKey(const QByteArray& key) { m_key = key; }
    void setEncodedKey(const QString& quotedPrintable) { m_key = decodeQuotedPrintable(quotedPrintable); }

    // An IV shorter than 16 bytes is filled with zero bytes; never set, it is all zeros.
    void setIv(const QByteArray& iv) { m_iv = iv; }
    void setEncodedIv(const QString& quotedPrintable) { m_iv = decodeQuotedPrintable(quotedPrintable); }

    void setPadding(Padding padding) { m_padding = padding; }
    void setCharset(Charset charset) { m_charset = charset; }

    bool encryptBytes(const QByteArray& plain, QByteArray& cipher);
    // Fails when the ciphertext is not a whole number of blocks.
    bool decryptBytes(const QByteArray& cipher, QByteArray& plain);

    // The text in the charset, enciphered, as Base64 on one line.
    bool encryptStringBase64(const QString& text, QString& base64);
    // Base64 read leniently (see fromBase64), deciphered and read back in the charset.
    bool decryptStringBase64(const QString& base64, QString& text);

    QString lastErrorText() const { return m_lastError; }

    // "=" and two hex digits give that byte; every other character its own code.
    static QByteArray decodeQuotedPrintable(const QString& text);

    // Standard alphabet with "=" padding, one line.
    static QString toBase64(const QByteArray& bytes);
    // Skips characters outside the alphabet (line breaks, blanks) and stops at the first "=".
    static QByteArray fromBase64(const QString& text);

    static QString toHexUpper(const QByteArray& bytes);

    static QByteArray hash(Hash algorithm, const QByteArray& bytes);
    // The digest of the text's windows-1250 bytes, as upper-case hex.
    static QString hashAnsiStringHex(Hash algorithm, const QString& text);
    // The digest of a file read from disk piece by piece, as upper-case hex; empty when
    // the file cannot be read (errorText, when given, says why).
    static QString hashFileHex(Hash algorithm, const QString& path, QString* errorText = nullptr);

private:
    bool run(bool encrypt, const QByteArray& in, QByteArray& out);
    QByteArray encodeText(const QString& text) const;
    QString decodeText(const QByteArray& bytes) const;

    QByteArray m_key;
    QByteArray m_iv;
    Padding m_padding = Padding::Pkcs7;
    Charset m_charset = Charset::Utf8;
    QString m_lastError;
};
