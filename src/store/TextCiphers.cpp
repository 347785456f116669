/*
 * Builds the Crypto objects behind the store's three text ciphers and runs strings through them,
 * keeping each failure's text in m_lastError instead of throwing. szyfrowanie and deszyfrowanie
 * share one fixed, blank-padded cipher. The envelope pair builds a PKCS#7 cipher per call from a
 * fresh or parsed IV and from a key that envelopeKey takes from the caller or unwraps through
 * EnDeCrypt. An envelope is the IV, then the lower-case MD5 hex of the plaintext, then the Base64
 * ciphertext, so opening one slices it at fixed offsets.
 */
#include "store/TextCiphers.h"

#include "platform/Crypto.h"
#include "platform/RandomSource.h"
#include "platform/TextTrim.h"
#include "store/CipherKeys.h"

#include <stdexcept>

namespace {

// Length of the MD5 hex text inside an envelope: 16 digest bytes at two hex digits each.
constexpr qsizetype digestLength = 32;

// A new Crypto per call, so no state carries from one stored-data operation to the next; the blank
// padding is why deszyfrowanie hands back trailing blanks.
Crypto storedDataCipher()
{
    Crypto crypto;
    crypto.setEncodedIv(QLatin1String(CipherKeys::g_EncodedIV));
    crypto.setEncodedKey(QLatin1String(CipherKeys::g_EncodedKey)); // 24 bytes: AES-192
    crypto.setPadding(Crypto::Padding::Blanks);
    crypto.setCharset(Crypto::Charset::Utf8);
    return crypto;
}

// IV and key vary per envelope, and PKCS#7 padding lets decryption restore the exact plaintext
// length.
Crypto envelopeCipher(const QString& ivText, const QString& keyText)
{
    Crypto crypto;
    crypto.setEncodedIv(ivText);
    crypto.setEncodedKey(keyText);
    crypto.setPadding(Crypto::Padding::Pkcs7);
    crypto.setCharset(Crypto::Charset::Utf8);
    return crypto;
}

} // namespace

bool TextCiphers::szyfrowanie(const QString& tekst, QString& szyfrogram)
{
    Crypto crypto = storedDataCipher();
    const bool ok = crypto.encryptStringBase64(tekst, szyfrogram);
    // Overwritten after every call, success included, so the text always belongs to the latest
    // operation.
    m_lastError = crypto.lastErrorText();
    return ok;
}

bool TextCiphers::deszyfrowanie(const QString& tekst, QString& tekst_jawny)
{
    Crypto crypto = storedDataCipher();
    const bool ok = crypto.decryptStringBase64(tekst, tekst_jawny);
    m_lastError = crypto.lastErrorText();
    return ok;
}

bool TextCiphers::crypt_dynamic_iv(const QString& tekst, QString& koperta, const QString& optional_key,
                                   const QString& encoding_mode)
{
    m_lastError.clear();
    // An empty mode counts as Base64, the only encoding produced.
    if (!encoding_mode.isEmpty() && encoding_mode != QLatin1String("base64")) {
        m_lastError = QStringLiteral("Nieobsługiwane kodowanie koperty: %1").arg(encoding_mode);
        return false;
    }
    // The IV is made before the key is resolved, so a failed key lookup still leaves this new IV
    // in m_EncodedIV_dynamic.
    const QString iv = g_EncodedIV_random();
    if (iv.isEmpty()) {
        m_lastError = QStringLiteral("Źródło liczb losowych zawiodło; brak wektora IV koperty.");
        return false;
    }
    m_EncodedIV_dynamic = iv;
    const QString key = envelopeKey(optional_key);
    // envelopeKey has already set m_lastError.
    if (key.isEmpty())
        return false;

    Crypto crypto = envelopeCipher(iv, key);
    QString ciphertext;
    if (!crypto.encryptStringBase64(tekst, ciphertext)) {
        m_lastError = crypto.lastErrorText();
        return false;
    }
    // The digest covers the plaintext, not the ciphertext, so decrypt_dynamic_iv can check the
    // opened text; with a 16-letter IV the ciphertext starts at offset 48.
    koperta = iv + getstringmd5(tekst).toLower() + ciphertext;
    return true;
}

QString TextCiphers::decrypt_dynamic_iv(const QString& tekst, const QString& optional_key)
{
    m_lastError.clear();
    // No length check is made: left and mid return what exists, so a cut text gives short or empty
    // parts rather than an error here.
    const QString iv = tekst.left(CipherKeys::ivLength);
    const QString digest = tekst.mid(CipherKeys::ivLength, digestLength).toLower();
    const QString ciphertext = tekst.mid(CipherKeys::ivLength + digestLength);
    // Recorded before opening, so the IV stays even when the envelope does not open.
    m_EncodedIV_dynamic = iv;

    const QString key = envelopeKey(optional_key);
    if (key.isEmpty())
        return {};
    Crypto crypto = envelopeCipher(iv, key);
    QString plain;
    if (!crypto.decryptStringBase64(ciphertext, plain)) {
        m_lastError = crypto.lastErrorText();
        return {};
    }
    // The trimmed text is what gets hashed, so a sealed plaintext that trimming changes fails the
    // comparison below.
    plain = TextTrim::trimControls(plain);
    // Both sides are lowered, so the case of the hex digits in the envelope does not matter.
    if (digest != getstringmd5(plain).toLower()) {
        m_lastError = QStringLiteral("Koperty nie można otworzyć: jej skrót się nie zgadza.");
        return {};
    }
    return plain;
}

QString TextCiphers::g_EncodedIV_random()
{
    // sizeof counts the character array's terminating zero, hence the minus one.
    static constexpr qsizetype alphabetSize = sizeof CipherKeys::ivAlphabet - 1;
    QString iv;
    iv.reserve(CipherKeys::ivLength);
    // A throw from the random source discards the partial IV; the empty result is what callers
    // treat as failure.
    try {
        RandomSource& random = RandomSource::instance();
        while (iv.size() < CipherKeys::ivLength)
            iv += QLatin1Char(CipherKeys::ivAlphabet[random.below(alphabetSize)]);
    } catch (const std::runtime_error&) {
        return {};
    }
    return iv;
}

QString TextCiphers::getstringmd5(const QString& value)
{
    return Crypto::hashAnsiStringHex(Crypto::Hash::Md5, value);
}

QString TextCiphers::EnDeCrypt(const QString& Value, const QString& algorytm, const QString& cd)
{
    m_lastError.clear();
    // Only the one configured algorithm name is accepted.
    if (algorytm != QLatin1String(CipherKeys::g_crypt_algorithm)) {
        m_lastError = QStringLiteral("Nieobsługiwany szyfr: %1").arg(algorytm);
        return {};
    }
    Crypto crypto;
    crypto.setEncodedKey(QLatin1String(CipherKeys::g_config_key)); // 16 bytes: AES-128, IV all zeros
    crypto.setPadding(Crypto::Padding::ZeroBytes);
    crypto.setCharset(Crypto::Charset::Windows1250);

    QString result;
    if (cd == QLatin1String("e")) {
        if (!crypto.encryptStringBase64(Value, result))
            m_lastError = crypto.lastErrorText();
        return result;
    }
    // Any direction other than "e" or "d" is refused.
    if (cd != QLatin1String("d")) {
        m_lastError = QStringLiteral("Nieznany kierunek szyfrowania: %1").arg(cd);
        return {};
    }
    if (!crypto.decryptStringBase64(Value, result)) {
        m_lastError = crypto.lastErrorText();
        return {};
    }
    // The zero padding ends the text.
    const qsizetype zero = result.indexOf(QChar(u'\0'));
    if (zero >= 0)
        result.truncate(zero);
    // The result is cut to 255 characters after trimming.
    return TextTrim::trimControls(result).left(255);
}

QString TextCiphers::defaultEnvelopeKey()
{
    return EnDeCrypt(QLatin1String(CipherKeys::g_EncodedKey_commercial), QStringLiteral("aes"), QStringLiteral("d"));
}

QString TextCiphers::registrationKey()
{
    return EnDeCrypt(QLatin1String(CipherKeys::g_EncodedKey_web), QStringLiteral("aes"), QStringLiteral("d"));
}

QString TextCiphers::envelopeKey(const QString& optional_key)
{
    // A caller's key is used as given and never unwrapped.
    if (!optional_key.isEmpty())
        return optional_key;
    const QString key = defaultEnvelopeKey();
    // The generic message is set only when EnDeCrypt left none, so a more specific cipher error is
    // kept.
    if (key.isEmpty() && m_lastError.isEmpty())
        m_lastError = QStringLiteral("Nie udało się odpakować domyślnego klucza koperty.");
    return key;
}
