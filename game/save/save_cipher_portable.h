#pragma once
// The save cipher's primitives written out, for the web build, which has no
// OpenSSL: MD5, two-key Triple DES in CBC mode with PKCS #7 padding, Base64.
// Always built, so the desktop's tests hold them to OpenSSL's bytes.
#include <string>
#include <string_view>

namespace brask::savecipher::portable {

std::string md5(std::string_view data);
// key16 = K1|K2 (K3 = K1), iv 8 bytes; empty on bad sizes or, decrypting, bad length or padding.
std::string tripleDesCbc(bool encrypt, std::string_view input, std::string_view key16, std::string_view iv8);
std::string base64Encode(std::string_view bytes);
// `text` holds only the alphabet and final padding, its length a multiple of 4.
std::string base64Decode(std::string_view text);

}  // namespace brask::savecipher::portable
