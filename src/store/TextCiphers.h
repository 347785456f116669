#pragma once

#include <QString>

// The three text ciphers of the local store:
// - the stored-data cipher (szyfrowanie / deszyfrowanie) for what the program keeps about
//   itself: the SMTP password, package passwords, the settings export file;
// - the text envelope (crypt_dynamic_iv / decrypt_dynamic_iv) for what crosses to and from
//   the maker's side: 16 IV letters, the lower-case MD5 of the plaintext, Base64 ciphertext;
// - the configuration-key cipher (EnDeCrypt), which unwraps the two envelope keys.
// Fixed texts live in CipherKeys.h. Nothing throws; failures leave lastErrorText().
class TextCiphers
{
public:
    // The Base64 ciphertext of tekst on one line; an empty text gives an empty text.
    bool szyfrowanie(const QString& tekst, QString& szyfrogram);
    // The plaintext, with the blanks that padding added still at its end (callers that need
    // the exact value trim it). False when tekst is not a ciphertext of whole blocks.
    bool deszyfrowanie(const QString& tekst, QString& tekst_jawny);

    // Seals tekst under optional_key, or the default envelope key when it is empty.
    // encoding_mode must be empty or "base64". False when no key could be had, the random
    // source failed or the cipher failed; the envelope is then left untouched.
    bool crypt_dynamic_iv(const QString& tekst, QString& koperta, const QString& optional_key = {},
                          const QString& encoding_mode = {});
    // The trimmed plaintext of an envelope, or an empty text when it does not open (wrong
    // key, damaged or cut text, digest mismatch, a plaintext with outer blanks).
    QString decrypt_dynamic_iv(const QString& tekst, const QString& optional_key = {});

    // A new IV text of 16 letters from the envelope alphabet; empty when the random source failed.
    static QString g_EncodedIV_random();

    // MD5 of the value's windows-1250 bytes as 32 upper-case hex digits.
    static QString getstringmd5(const QString& value);

    // The configuration-key cipher, algorytm "aes". With cd "d" it unwraps Value (trimmed,
    // at most 255 characters; empty on failure); with cd "e" it wraps Value, which is how the
    // stored wrapped keys were made.
    QString EnDeCrypt(const QString& Value, const QString& algorytm, const QString& cd);

    // The default envelope key and the registration key, unwrapped; empty on failure.
    QString defaultEnvelopeKey();
    QString registrationKey();

    // The IV of the last envelope made or opened.
    QString g_EncodedIV_dynamic() const { return m_EncodedIV_dynamic; }
    QString lastErrorText() const { return m_lastError; }

private:
    QString envelopeKey(const QString& optional_key);

    QString m_EncodedIV_dynamic;
    QString m_lastError;
};
