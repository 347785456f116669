#pragma once

// Every fixed text of the three text ciphers, in one place. They are the same in every
// installation: stored ciphertexts, exported settings files and the maker's service
// depend on them, so none of them may ever change.
namespace CipherKeys {

// Stored-data cipher: 24-character key text (AES-192) and 8-letter IV text.
inline constexpr char g_EncodedKey[] = "Luw33SU44FVbDCfHAkosPHqm";
inline constexpr char g_EncodedIV[] = "LCSdxLVZ";

// Configuration-key cipher: the 16-character key (AES-128) that unwraps the two
// envelope keys below.
inline constexpr char g_config_key[] = "!6efeNJBlsbUQ!UK";

// The envelope keys, kept only in wrapped form (the configuration-key cipher's output).
// The default envelope key seals the maker-supplied settings of the update file; the
// registration key seals the shipment record for the maker's service.
inline constexpr char g_EncodedKey_commercial[] = "PlNxMQO3hfUXl7uyEqQ36ozZeqGk9cuGtu9QU7CFYdg=";
inline constexpr char g_EncodedKey_web[] = "Fah1JxrhgcnokCfwZKc7ybPf1WbKa4TDsgeM/uiSPEM=";

// How the envelope names its cipher, key length and key encoding.
inline constexpr char g_crypt_algorithm[] = "aes";
inline constexpr int g_crypt_algorithm_length = 256;
inline constexpr char g_crypt_key_encoding[] = "quoted-printable";

// The letters of an envelope IV: no "l", "I" or "O", which read alike.
inline constexpr char ivAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr int ivLength = 16;

} // namespace CipherKeys
