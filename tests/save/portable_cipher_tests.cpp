// The web build's own cipher primitives against OpenSSL's (the desktop's path):
// the same bytes for every input, so a save moves between the two builds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "game/save/save_cipher.h"
#include "game/save/save_cipher_portable.h"

namespace sc = brask::savecipher;
namespace pc = brask::savecipher::portable;

namespace {

std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

}  // namespace

TEST(PortableCipher, SameBytesAsOpenSslOverLengthsAroundBlockEdges) {
    std::mt19937 rng(7);
    // Lengths either side of MD5's 56/64-byte padding edge and DES's 8-byte blocks.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 4099u}) {
        SCOPED_TRACE(n);
        const std::string data = randomBytes(rng, n);
        EXPECT_EQ(pc::md5(data), sc::md5(data));
        const std::string key = randomBytes(rng, 16), iv = randomBytes(rng, 8);
        const std::string enc = sc::tripleDesCbc(true, data, key, iv);
        ASSERT_FALSE(enc.empty());
        EXPECT_EQ(pc::tripleDesCbc(true, data, key, iv), enc);
        EXPECT_EQ(pc::tripleDesCbc(false, enc, key, iv), data);
        EXPECT_EQ(pc::base64Encode(data), sc::base64Encode(data));
        EXPECT_EQ(pc::base64Decode(sc::base64Encode(data)), data);
    }
}

TEST(PortableCipher, RefusesWhatOpenSslRefuses) {
    const std::string key(16, 'k'), iv(8, 'i');
    std::string enc = sc::tripleDesCbc(true, "a save's text", key, iv);
    struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"empty", ""},
        {"not whole blocks", enc.substr(0, enc.size() - 1)},
        {"bad padding", enc.substr(0, enc.size() - 8) + sc::tripleDesCbc(true, std::string(8, 'x'), key, iv).substr(0, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pc::tripleDesCbc(false, c.input, key, iv), sc::tripleDesCbc(false, c.input, key, iv));
    }
    EXPECT_TRUE(pc::tripleDesCbc(true, "x", key.substr(0, 15), iv).empty());
    EXPECT_TRUE(pc::tripleDesCbc(true, "x", key, iv.substr(0, 7)).empty());
}

TEST(PortableCipher, KnownAnswers) {
    // RFC 1321's MD5 of "abc" and the standard Base64 of "foobar".
    EXPECT_EQ(sc::base64Encode(pc::md5("abc")), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_EQ(pc::base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(pc::base64Decode("Zm9vYg=="), "foob");
}
