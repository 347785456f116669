#include "platform/ZipAesEncryptor.h"

#include <algorithm>
#include <cstring>

#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ZipWriting {

namespace {

constexpr int pbkdf2Rounds = 1000;

} // namespace

bool deriveKeys(const QByteArray& password, unsigned char (&salt)[saltSize],
                unsigned char (&keys)[2 * keySize + verifierSize])
{
    if (RAND_bytes(salt, saltSize) != 1)
        return false;
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.constData()), pbkdf2Rounds, saltSize,
                     salt, sizeof keys, keys);
    return true;
}

WinZipAesEncryptor::WinZipAesEncryptor() : m_cipher(EVP_CIPHER_CTX_new())
{
    m_macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (m_macAlgorithm)
        m_mac = EVP_MAC_CTX_new(m_macAlgorithm);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    m_ready = m_cipher && m_mac && EVP_MAC_CTX_set_params(m_mac, params) == 1 &&
              EVP_EncryptInit_ex(m_cipher, EVP_aes_256_ecb(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(m_cipher, 0) == 1;
}

WinZipAesEncryptor::~WinZipAesEncryptor()
{
    EVP_MAC_CTX_free(m_mac);
    EVP_MAC_free(m_macAlgorithm);
    EVP_CIPHER_CTX_free(m_cipher);
}

bool WinZipAesEncryptor::start(const unsigned char* keys)
{
    if (!m_ready || EVP_EncryptInit_ex(m_cipher, nullptr, nullptr, keys, nullptr) != 1 ||
        EVP_MAC_init(m_mac, keys + keySize, keySize, nullptr) != 1)
        return false;
    m_counter = 0;
    m_streamUsed = m_streamSize = 0;
    return true;
}

bool WinZipAesEncryptor::encrypt(unsigned char* data, size_t size)
{
    unsigned char* const begin = data;
    const size_t total = size;
    while (size > 0) {
        if (m_streamUsed == m_streamSize && !refill(size))
            return false;
        const size_t n = std::min(size, m_streamSize - m_streamUsed);
        const unsigned char* stream = m_stream + m_streamUsed;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 a, b;
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, stream + i, 8);
            a ^= b;
            std::memcpy(data + i, &a, 8);
        }
        for (; i < n; ++i)
            data[i] ^= stream[i];
        m_streamUsed += n;
        data += n;
        size -= n;
    }
    return EVP_MAC_update(m_mac, begin, total) == 1;
}

bool WinZipAesEncryptor::finish(unsigned char* mac)
{
    unsigned char full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(m_mac, full, &length, sizeof full) != 1 || length < macSize)
        return false;
    std::memcpy(mac, full, macSize);
    return true;
}

bool WinZipAesEncryptor::refill(size_t wanted)
{
    const size_t blocks = std::min((wanted + 15) / 16, sizeof m_counters / 16);
    std::memset(m_counters, 0, blocks * 16);
    for (size_t b = 0; b < blocks; ++b) {
        const quint64 counter = ++m_counter;
        for (int i = 0; i < 8; ++i)
            m_counters[b * 16 + i] = static_cast<unsigned char>(counter >> (8 * i));
    }
    int length = 0;
    if (EVP_EncryptUpdate(m_cipher, m_stream, &length, m_counters, static_cast<int>(blocks * 16)) != 1 ||
        length != static_cast<int>(blocks * 16))
        return false;
    m_streamSize = blocks * 16;
    m_streamUsed = 0;
    return true;
}

} // namespace ZipWriting
