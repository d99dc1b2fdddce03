#pragma once
// Byte-level pieces of the save-file cipher, on OpenSSL libcrypto. Byte strings
// are carried in std::string. Nothing here logs: the callers decide what to say.
#include <string>
#include <string_view>

namespace brask::savecipher {

// 16-byte MD5 digest.
std::string md5(std::string_view data);

// The key text as 7-bit ASCII: every character (code point) outside ASCII, and
// every byte that is not part of valid UTF-8, becomes '?' (0x3F).
std::string asciiKeyBytes(std::string_view utf8Key);

// How two-key Triple DES is asked of OpenSSL. Auto uses DES-EDE-CBC when the
// loaded providers offer it, else DES-EDE3-CBC with the key K1|K2|K1, which is
// the same cipher.
enum class DesForm { Auto, TwoKey, ThreeKeyK1K2K1 };

// Triple DES in CBC mode with PKCS #7 padding; key is 16 bytes (K1 = K3), iv 8.
// Empty on any failure (bad sizes, bad padding, cipher unavailable).
std::string tripleDesCbc(bool encrypt, std::string_view input, std::string_view key16, std::string_view iv8,
                         DesForm form = DesForm::Auto);

// Key = MD5(asciiKeyBytes(password)), IV = its first 8 bytes. Empty on failure,
// and always for an empty password, so a missing key never yields a usable file.
std::string encryptBytes(std::string_view plain, std::string_view password);
std::string decryptBytes(std::string_view cipher, std::string_view password);

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict: standard alphabet, length a multiple of 4 once white space is
// dropped, "=" only as the final padding. False on anything else.
bool base64Decode(std::string_view text, std::string& out);

// True when the bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);

}  // namespace brask::savecipher
