/*
 * Derives WinZip AES keys and encrypts entry data. deriveKeys fills a random salt and runs
 * pbkdf2HmacSha1 once for all 66 bytes of AES key, HMAC key and verifier. WinZipAesEncryptor makes
 * its cipher and MAC contexts once and reuses them. For each entry, start rekeys both, encrypt
 * XORs the data with a counter-mode key stream and feeds the resulting ciphertext to the HMAC, and
 * finish gives the truncated MAC. The calls must come in that order.
 */
#include "platform/ZipAesEncryptor.h"

#include <algorithm>
#include <cstring>

#include <nettle/hmac.h>
#include <nettle/sha1.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ZipWriting {

namespace {

// Whoever unpacks the archive must derive with the same count, so changing it makes the keys
// differ from the reader's.
constexpr unsigned pbkdf2Rounds = 1000;

// Turns SHA-1 state words into digest bytes, each word byte-swapped into the order the digest's
// output uses.
inline void putBigEndian(unsigned char* out, const uint32_t* words, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t word = __builtin_bswap32(words[i]);
        std::memcpy(out + 4 * i, &word, 4);
    }
}

} // namespace

// Key derivation is nearly all of a small entry's cost. With the password's inner and
// outer HMAC states made once, a round is two calls of the SHA-1 compression on a padded
// 20-byte digest; the generic HMAC spends half as much again on buffering and byte order.
// The output blocks are independent chains, so a round steps all of them, which lets the
// processor overlap their compressions.
void pbkdf2HmacSha1(const QByteArray& password, const unsigned char* salt, size_t saltLength, unsigned rounds,
                    unsigned char* out, size_t length)
{
    constexpr size_t digestWords = SHA1_DIGEST_SIZE / 4;
    constexpr size_t maxBlocks = 4;
    hmac_sha1_ctx hmac;
    hmac_sha1_set_key(&hmac, static_cast<size_t>(password.size()),
                      reinterpret_cast<const uint8_t*>(password.constData()));
    // The inner and outer hashes' states after their pads, the one block each takes before
    // any message; a key longer than a block is its digest, as HMAC has it.
    unsigned char key[SHA1_BLOCK_SIZE] = {};
    sha1_ctx hash;
    if (static_cast<size_t>(password.size()) > SHA1_BLOCK_SIZE) {
        sha1_init(&hash);
        sha1_update(&hash, static_cast<size_t>(password.size()),
                    reinterpret_cast<const uint8_t*>(password.constData()));
        sha1_digest(&hash, SHA1_DIGEST_SIZE, key);
    } else if (!password.isEmpty()) {
        std::memcpy(key, password.constData(), static_cast<size_t>(password.size()));
    }
    uint32_t inner[digestWords];
    uint32_t outer[digestWords];
    // Each state is the SHA-1 initial state after one compression of the key XOR 0x36 (inner) or
    // 0x5c (outer). Every round resumes from copies of these instead of hashing the pad again.
    for (const auto& [state, fill] : {std::pair{inner, 0x36}, std::pair{outer, 0x5c}}) {
        unsigned char pad[SHA1_BLOCK_SIZE];
        for (size_t i = 0; i < SHA1_BLOCK_SIZE; ++i)
            pad[i] = key[i] ^ fill;
        sha1_init(&hash);
        // Copying the state right after sha1_init takes SHA-1's standard starting values.
        std::memcpy(state, hash.state, sizeof inner);
        nettle_sha1_compress(state, pad);
    }

    // Output is made up to four 20-byte blocks per pass. For the 66 bytes of keys, blocks = min(4,
    // (66 + 19) / 20) = 4, so one pass suffices and the last block gives only 6 bytes.
    for (size_t first = 0; first < length; first += maxBlocks * SHA1_DIGEST_SIZE) {
        const size_t blocks = std::min(maxBlocks, (length - first + SHA1_DIGEST_SIZE - 1) / SHA1_DIGEST_SIZE);
        // Each chain's next message: the previous digest, padded as the second block of a
        // 84-byte message (the pad's block and 20 bytes).
        unsigned char message[maxBlocks][SHA1_BLOCK_SIZE] = {};
        uint32_t sum[maxBlocks][digestWords];
        uint32_t state[maxBlocks][digestWords];
        for (size_t b = 0; b < blocks; ++b) {
            // PBKDF2 numbers its blocks from 1; the first value of each chain is HMAC(password,
            // salt followed by the big-endian index).
            const size_t index = first / SHA1_DIGEST_SIZE + b + 1;
            const unsigned char counter[4] = {
                static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
            hmac_sha1_update(&hmac, saltLength, salt);
            hmac_sha1_update(&hmac, sizeof counter, counter);
            // nettle's digest call resets the context to its keyed state, so the one hmac serves
            // every block.
            hmac_sha1_digest(&hmac, SHA1_DIGEST_SIZE, message[b]);
            for (size_t w = 0; w < digestWords; ++w) {
                uint32_t word;
                std::memcpy(&word, message[b] + 4 * w, 4);
                // The running XOR is kept as native words, so the state words of later rounds can
                // be XORed in directly.
                sum[b][w] = __builtin_bswap32(word);
            }
            // This is the SHA-1 padding: 0x80 after the 20 digest bytes, and the bit length 84 × 8
            // = 672 in the last two bytes. The rest of the block stays zero from the initializer.
            message[b][SHA1_DIGEST_SIZE] = 0x80;
            constexpr unsigned bits = (SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE) * 8;
            message[b][SHA1_BLOCK_SIZE - 2] = static_cast<unsigned char>(bits >> 8);
            message[b][SHA1_BLOCK_SIZE - 1] = static_cast<unsigned char>(bits);
        }
        // Round 1 was the HMAC above, so rounds − 1 follow. Each one compresses the previous value
        // from the inner state, then that digest from the outer state. Only the first 20 bytes of
        // each message are rewritten, so its padding stays in place.
        for (unsigned round = 1; round < rounds; ++round) {
            for (size_t b = 0; b < blocks; ++b) {
                std::memcpy(state[b], inner, sizeof inner);
                nettle_sha1_compress(state[b], message[b]);
                putBigEndian(message[b], state[b], digestWords);
            }
            for (size_t b = 0; b < blocks; ++b) {
                std::memcpy(state[b], outer, sizeof outer);
                nettle_sha1_compress(state[b], message[b]);
                putBigEndian(message[b], state[b], digestWords);
                for (size_t w = 0; w < digestWords; ++w)
                    sum[b][w] ^= state[b][w];
            }
        }
        for (size_t b = 0; b < blocks; ++b) {
            unsigned char block[SHA1_DIGEST_SIZE];
            putBigEndian(block, sum[b], digestWords);
            const size_t at = first + b * SHA1_DIGEST_SIZE;
            // The last block is cut to what remains of the requested length.
            std::memcpy(out + at, block, std::min<size_t>(SHA1_DIGEST_SIZE, length - at));
        }
    }
}

bool deriveKeys(const QByteArray& password, unsigned char (&salt)[saltSize],
                unsigned char (&keys)[2 * keySize + verifierSize])
{
    // RAND_bytes returns 1 on success; otherwise no keys are derived and false is returned.
    if (RAND_bytes(salt, saltSize) != 1)
        return false;
    pbkdf2HmacSha1(password, salt, saltSize, pbkdf2Rounds, keys, sizeof keys);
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
    // The cipher is set to AES-256 in ECB now and keyed later in start. With padding off,
    // EVP_EncryptUpdate returns exactly as many bytes as the counter blocks it is given. When any
    // step fails, m_ready stays false and every start fails.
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
    // The null cipher keeps the ECB setup and changes only the key. The HMAC is keyed with the 32
    // bytes that follow the AES key.
    if (!m_ready || EVP_EncryptInit_ex(m_cipher, nullptr, nullptr, keys, nullptr) != 1 ||
        EVP_MAC_init(m_mac, keys + keySize, keySize, nullptr) != 1)
        return false;
    // refill increments the counter before use, so the first block of each entry uses counter 1.
    // Key stream left from the previous entry is discarded.
    m_counter = 0;
    m_streamUsed = m_streamSize = 0;
    return true;
}

bool WinZipAesEncryptor::encrypt(unsigned char* data, size_t size)
{
    unsigned char* const begin = data;
    const size_t total = size;
    while (size > 0) {
        // New key stream is made only when the buffered stream is used up. It is sized to the
        // bytes still to encrypt, up to the buffer's limit.
        if (m_streamUsed == m_streamSize && !refill(size))
            return false;
        const size_t n = std::min(size, m_streamSize - m_streamUsed);
        const unsigned char* stream = m_stream + m_streamUsed;
        size_t i = 0;
        // Eight bytes are XORed at a time, moved with memcpy so that no alignment of data is
        // assumed.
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
    // The HMAC is updated over the whole ciphertext of this call at once.
    return EVP_MAC_update(m_mac, begin, total) == 1;
}

bool WinZipAesEncryptor::finish(unsigned char* mac)
{
    unsigned char full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // HMAC-SHA1 gives 20 bytes; only the first macSize (10) of them are kept.
    if (EVP_MAC_final(m_mac, full, &length, sizeof full) != 1 || length < macSize)
        return false;
    std::memcpy(mac, full, macSize);
    return true;
}

bool WinZipAesEncryptor::refill(size_t wanted)
{
    // For example, 100 wanted bytes give 7 blocks, 112 bytes of stream. The cap is 65536 / 16 =
    // 4096 blocks per call.
    const size_t blocks = std::min((wanted + 15) / 16, sizeof m_counters / 16);
    std::memset(m_counters, 0, blocks * 16);
    for (size_t b = 0; b < blocks; ++b) {
        // The counter goes little-endian into the first 8 bytes of its block; the other 8 stay
        // zero from the memset.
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
