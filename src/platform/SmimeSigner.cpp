/*
 * Loads a signing certificate, its key and its chain from a folder, preferring a passphrase-free
 * PKCS#12 file over a PEM file, and keeps them in a Keys holder that frees them when it is
 * replaced or destroyed. writeSigned needs a successful load first. It reads the content file and
 * appends to the output through a filter BIO that adds a CR before each bare LF, while OpenSSL
 * signs the content as it streams it out as a detached multipart/signed entity. OpenSSL reports
 * errors through its per-thread error queue, and each step clears that queue so an old error does
 * not end up in lastErrorText().
 */
#include "platform/SmimeSigner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

// Takes the most recent queued error and empties the queue; when nothing is queued it returns a
// fixed text instead.
QString opensslError()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("nieznana przyczyna");
    char buffer[256] = {};
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

// A key that asks for a passphrase is refused instead of prompting on a terminal.
int noPassphrase(char*, int, int, void*)
{
    // Returning -1 makes reading an encrypted PEM key fail, so load then finds no key and reports
    // the file as incomplete.
    return -1;
}

struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

// OpenSSL's base64 output ends its lines with LF alone; SMTP wants CRLF everywhere. The
// content is already canonical, so only a bare LF gains its CR.
struct CrlfState
{
    char last = 0;
};

// CrlfState keeps the last byte across calls, so a CR that ends one write still counts for an LF
// that starts the next; "a\nb\r\n" becomes "a\r\nb\r\n". The result is the caller's size, not the
// grown size, and anything short of a full write to the next BIO is -1.
int crlfWrite(BIO* bio, const char* data, int size)
{
    auto* state = static_cast<CrlfState*>(BIO_get_data(bio));
    BIO* next = BIO_next(bio);
    if (!state || !next || size < 0)
        return -1;
    QByteArray out;
    out.reserve(size + size / 32 + 2);
    for (int i = 0; i < size; ++i) {
        if (data[i] == '\n' && state->last != '\r')
            out += '\r';
        out += data[i];
        state->last = data[i];
    }
    if (!out.isEmpty() && BIO_write(next, out.constData(), int(out.size())) != int(out.size()))
        return -1;
    return size;
}

int crlfPuts(BIO* bio, const char* text)
{
    return crlfWrite(bio, text, int(std::strlen(text)));
}

// Passes every control command, flush among them, on to the next BIO; without one it returns 0.
long crlfCtrl(BIO* bio, int command, long number, void* pointer)
{
    BIO* next = BIO_next(bio);
    return next ? BIO_ctrl(next, command, number, pointer) : 0;
}

// Each filter instance gets its own state, which crlfDestroy deletes.
int crlfCreate(BIO* bio)
{
    BIO_set_data(bio, new CrlfState);
    BIO_set_init(bio, 1);
    return 1;
}

int crlfDestroy(BIO* bio)
{
    delete static_cast<CrlfState*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* crlfMethod()
{
    // Built once on first use and kept for the rest of the process.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "velmora crlf");
        BIO_meth_set_write(m, crlfWrite);
        BIO_meth_set_puts(m, crlfPuts);
        BIO_meth_set_ctrl(m, crlfCtrl);
        BIO_meth_set_create(m, crlfCreate);
        BIO_meth_set_destroy(m, crlfDestroy);
        return m;
    }();
    return method;
}

struct Pkcs7Deleter
{
    void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};

} // namespace

struct SmimeSigner::Keys
{
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    STACK_OF(X509) * chain = nullptr;

    ~Keys()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
        sk_X509_pop_free(chain, X509_free);
    }

    // Complete only when both are present and the key belongs to the certificate.
    bool complete() const { return certificate && key && X509_check_private_key(certificate, key) == 1; }
};

SmimeSigner::SmimeSigner() = default;
SmimeSigner::~SmimeSigner() = default;

bool SmimeSigner::load(const QString& folder)
{
    // The old keys go first, so a failed load leaves the signer unloaded and writeSigned refuses.
    m_keys.reset();
    m_lastError.clear();
    ERR_clear_error();
    const QString p12Path = QDir(folder).filePath(p12FileName());
    const QString pemPath = QDir(folder).filePath(pemFileName());
    auto keys = std::make_unique<Keys>();

    if (QFileInfo::exists(p12Path)) {
        Bio in(BIO_new_file(QFile::encodeName(p12Path).constData(), "rb"));
        PKCS12* p12 = in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr;
        bool parsed = false;
        if (p12) {
            // OpenSSL treats an empty password and no password differently, so both are tried; the
            // error left by the first attempt is cleared.
            parsed = PKCS12_parse(p12, "", &keys->key, &keys->certificate, &keys->chain) == 1;
            if (!parsed) {
                ERR_clear_error();
                parsed = PKCS12_parse(p12, nullptr, &keys->key, &keys->certificate, &keys->chain) == 1;
            }
            PKCS12_free(p12);
        }
        if (!parsed || !keys->complete()) {
            m_lastError = QStringLiteral("%1 nie otwiera się jako plik PKCS#12 bez hasła z certyfikatem i jego "
                                         "kluczem (%2).")
                              .arg(QDir::toNativeSeparators(p12Path), opensslError());
            return false;
        }
    } else if (QFileInfo::exists(pemPath)) {
        Bio in(BIO_new_file(QFile::encodeName(pemPath).constData(), "rb"));
        if (in) {
            keys->chain = sk_X509_new_null();
            // The read that ends the loop fails and leaves an error behind; the file is then
            // rewound so the key is found wherever it stands.
            while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, noPassphrase, nullptr))
                sk_X509_push(keys->chain, certificate);
            ERR_clear_error(); // the end of the certificates
            BIO_reset(in.get());
            keys->key = PEM_read_bio_PrivateKey(in.get(), nullptr, noPassphrase, nullptr);
        }
        // The signing certificate is the one that goes with the key; the others are its chain.
        for (int i = 0; keys->key && i < sk_X509_num(keys->chain); ++i) {
            if (X509_check_private_key(sk_X509_value(keys->chain, i), keys->key) == 1) {
                // Removing the certificate from the stack makes Keys its owner and leaves only the
                // rest of the chain in the stack.
                keys->certificate = sk_X509_delete(keys->chain, i);
                break;
            }
        }
        if (!keys->complete()) {
            m_lastError = QStringLiteral("%1 nie zawiera certyfikatu razem z jego niezaszyfrowanym kluczem (%2).")
                              .arg(QDir::toNativeSeparators(pemPath), opensslError());
            return false;
        }
    } else {
        m_lastError = QStringLiteral("Nie ma ani pliku %1, ani %2.")
                          .arg(QDir::toNativeSeparators(p12Path), QDir::toNativeSeparators(pemPath));
        return false;
    }
    ERR_clear_error();
    m_keys = std::move(keys);
    return true;
}

bool SmimeSigner::writeSigned(const QString& contentFile, const QString& outFile)
{
    m_lastError.clear();
    if (!m_keys) {
        m_lastError = QStringLiteral("Nie wczytano certyfikatu do podpisywania.");
        return false;
    }
    ERR_clear_error();
    Bio content(BIO_new_file(QFile::encodeName(contentFile).constData(), "rb"));
    // Appending keeps whatever the caller already wrote ahead of the entity. Once pushed, the file
    // BIO is owned by the filter chain, and BIO_free_all frees both.
    BIO* file = BIO_new_file(QFile::encodeName(outFile).constData(), "ab");
    Bio out(file ? BIO_new(crlfMethod()) : nullptr);
    if (out)
        BIO_push(out.get(), file);
    else
        BIO_free(file);
    if (!content || !out) {
        // Names whichever of the two files failed to open.
        m_lastError = QStringLiteral("Nie można otworzyć %1: %2").arg(content ? outFile : contentFile, opensslError());
        return false;
    }
    // Streaming: the signature is made while SMIME_write_PKCS7 copies the content out.
    const int flags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_STREAM | PKCS7_PARTIAL | PKCS7_NOOLDMIMETYPE;
    std::unique_ptr<PKCS7, Pkcs7Deleter> p7(PKCS7_sign(nullptr, nullptr, m_keys->chain, content.get(), flags));
    if (!p7 || !PKCS7_sign_add_signer(p7.get(), m_keys->certificate, m_keys->key, EVP_sha256(), flags)) {
        m_lastError = QStringLiteral("Nie można podpisać wiadomości: %1").arg(opensslError());
        return false;
    }
    // SMIME_CRLFEOL gives OpenSSL's own lines CRLF ends; the flush pushes buffered bytes through
    // the filter, and a failed flush counts as a failure.
    if (SMIME_write_PKCS7(out.get(), p7.get(), content.get(), flags | SMIME_CRLFEOL) != 1 ||
        BIO_flush(out.get()) != 1) {
        m_lastError = QStringLiteral("Nie można podpisać wiadomości: %1").arg(opensslError());
        return false;
    }
    return true;
}
