#pragma once

// The plain texts of the two envelope keys, which the program holds only wrapped
// (CipherKeys::g_EncodedKey_commercial, CipherKeys::g_EncodedKey_web). Peers that play
// the maker's side use them; tst_textciphers checks that they unwrap from the program's
// wrapped forms.
namespace EnvelopeKeys {

inline constexpr char defaultKey[] = "m9HPqSaHsOWKGt4nFe7qIM0Yyx3Xp2C2";   // 32 characters, AES-256
inline constexpr char registrationKey[] = "rLKNOT6ibMj6JbPEMVGbXhHZjT1yx"; // 29 characters, AES-256

} // namespace EnvelopeKeys
