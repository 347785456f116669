#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_st EVP_MAC;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace ZipWriting {

constexpr size_t saltSize = 16;    // AES-256
constexpr size_t keySize = 32;     // AES-256 key, and as long a key for the HMAC
constexpr size_t verifierSize = 2; // password verification value
constexpr size_t macSize = 10;     // the HMAC-SHA1 kept, truncated

// PBKDF2 with HMAC-SHA1 (RFC 8018), as WinZip AES derives its keys.
void pbkdf2HmacSha1(const QByteArray& password, const unsigned char* salt, size_t saltLength, unsigned rounds,
                    unsigned char* out, size_t length);

// Each entry has a salt of its own, filled at random, and keys PBKDF2 derives from it and
// the password (UTF-8): the AES key, the HMAC key, then the password verification value.
bool deriveKeys(const QByteArray& password, unsigned char (&salt)[saltSize],
                unsigned char (&keys)[2 * keySize + verifierSize]);

// WinZip AES: AES-256 in counter mode with a little-endian counter that starts at 1 (which
// OpenSSL's CTR, counting big-endian, does not do), so the key stream is ECB over a block
// of counters, many blocks per call; and HMAC-SHA1 over the ciphertext.
class WinZipAesEncryptor
{
public:
    // The algorithms are looked up once: a lookup per entry costs more than a small entry's
    // encryption.
    WinZipAesEncryptor();
    ~WinZipAesEncryptor();
    WinZipAesEncryptor(const WinZipAesEncryptor&) = delete;
    WinZipAesEncryptor& operator=(const WinZipAesEncryptor&) = delete;

    // keys: the AES key, then the HMAC key, as PBKDF2 derived them.
    bool start(const unsigned char* keys);
    bool encrypt(unsigned char* data, size_t size);
    bool finish(unsigned char* mac);

private:
    // Makes key stream for the next bytes, as much as wanted up to the buffer's size.
    bool refill(size_t wanted);

    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC* m_macAlgorithm = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    bool m_ready = false;
    quint64 m_counter = 0;
    unsigned char m_counters[65536];
    unsigned char m_stream[65536];
    size_t m_streamSize = 0;
    size_t m_streamUsed = 0;
};

} // namespace ZipWriting
