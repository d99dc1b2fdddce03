// Known answers for MD5, two-key Triple DES (CBC, PKCS #7) and Base64, taken
// once from the openssl command line:
//   printf '%s' 'Brask test key: ????' | openssl md5
//   openssl enc -des-ede-cbc -K <md5> -iv <first 8 bytes of md5> -in <plain> | xxd -p
//   printf ... | openssl base64 -A
#include <gtest/gtest.h>

#include "game/save/save_cipher.h"
#include "save_test_support.h"

namespace brask {
namespace {

using namespace savecipher;
using test::fromHex;
using test::kTestKey;
using test::toHex;

const std::string kTestKeyMd5 = "8f8a08e16d0afa8128803474eb68a636";  // MD5("Brask test key: ????")
const std::string kPlain = "Seven stars and 31 levels!";
const std::string kPlainCipherHex = "f3ccebecdbc514c16352ae6cb8e11341bf4369c21c8a25474a32863066d90ab6";

TEST(SaveCipher, Md5KnownAnswers) {
    EXPECT_EQ(toHex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(toHex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(toHex(md5("Brask test key: ????")), kTestKeyMd5);
}

TEST(SaveCipher, KeyTextBecomesSevenBitAscii) {
    struct Case {
        const char* name;
        std::string key;
        std::string bytes;
    };
    const Case cases[] = {
        {"ascii stays", "Brask 42", "Brask 42"},
        {"each Cyrillic letter one '?'", kTestKey, "Brask test key: ????"},
        {"two-byte letter", "a\xC3\xA9z", "a?z"},
        {"four-byte code point", "a\xF0\x9F\x98\x80z", "a?z"},
        {"stray byte", "a\xFFz", "a?z"},
        {"cut-off sequence", "a\xD0", "a?"},
        {"overlong form is not a character", "\xC0\xAF", "??"},
    };
    for (const Case& c : cases) EXPECT_EQ(asciiKeyBytes(c.key), c.bytes) << c.name;
}

TEST(SaveCipher, TripleDesKnownAnswersInBothOpenSslForms) {
    struct Case {
        std::string plain;
        std::string cipherHex;
    };
    const Case cases[] = {
        {kPlain, kPlainCipherHex},
        {"", "ad15b858278a16b5"},                          // a whole block of padding
        {"12345678", "d055d5b54fe776594a1a6a086440cab3"},  // full block, then padding block
    };
    const std::string key = fromHex(kTestKeyMd5);
    const std::string iv = key.substr(0, 8);
    for (DesForm form : {DesForm::Auto, DesForm::TwoKey, DesForm::ThreeKeyK1K2K1}) {
        for (const Case& c : cases) {
            const std::string enc = tripleDesCbc(true, c.plain, key, iv, form);
            EXPECT_EQ(toHex(enc), c.cipherHex) << "form " << static_cast<int>(form) << " plain '" << c.plain << "'";
            EXPECT_EQ(tripleDesCbc(false, enc, key, iv, form), c.plain);
        }
    }
}

TEST(SaveCipher, PasswordDerivesKeyAndVectorFromOneDigest) {
    EXPECT_EQ(toHex(encryptBytes(kPlain, kTestKey)), kPlainCipherHex);
    EXPECT_EQ(decryptBytes(fromHex(kPlainCipherHex), kTestKey), kPlain);
}

TEST(SaveCipher, KeysDifferingOnlyOutsideAsciiAreTheSameKey) {
    const std::string other = "Brask test key: \xC3\x84\xC3\x96\xC3\x9C\xE2\x82\xAC";  // "ÄÖÜ€"
    EXPECT_EQ(encryptBytes(kPlain, other), encryptBytes(kPlain, kTestKey));
    EXPECT_EQ(decryptBytes(encryptBytes(kPlain, kTestKey), other), kPlain);
    EXPECT_NE(encryptBytes(kPlain, "Brask test key: abcd"), encryptBytes(kPlain, kTestKey));
}

TEST(SaveCipher, DecryptFailuresGiveNothing) {
    const std::string good = fromHex(kPlainCipherHex);
    std::string badPadding = good;
    badPadding[badPadding.size() - 9] ^= 0x01;  // flips the last plain byte, the padding length
    struct Case {
        const char* name;
        std::string cipher;
        std::string password;
    };
    const Case cases[] = {
        {"wrong key", good, "another key entirely"},
        {"truncated to a part block", good.substr(0, good.size() - 3), kTestKey},
        {"truncated to whole blocks", good.substr(0, 8), kTestKey},
        {"bad padding", badPadding, kTestKey},
        {"no input", "", kTestKey},
        {"empty password", good, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decryptBytes(c.cipher, c.password), "") << c.name;
    EXPECT_EQ(encryptBytes(kPlain, ""), "") << "a missing key must not encrypt";
}

TEST(SaveCipher, Base64KnownAnswers) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE\x80", 4), "AP/+gA=="},
        {fromHex(kPlainCipherHex), "88zr7NvFFMFjUq5suOETQb9DacIciiVHSjKGMGbZCrY="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        std::string back;
        ASSERT_TRUE(base64Decode(c.text, back)) << c.text;
        EXPECT_EQ(back, c.bytes) << c.text;
    }
}

TEST(SaveCipher, Base64DecodeIsStrict) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"Zm9v\r\nYmFy", true, "foobar"},  // line breaks are skipped
        {" Zg== ", true, "f"},
        {"Zg=", false, ""},
        {"Zg", false, ""},
        {"Zg=a", false, ""},
        {"Z===", false, ""},
        {"=Zm9", false, ""},
        {"Zm9v!A==", false, ""},
        {"Zm-v", false, ""},  // URL-safe alphabet is not ours
        {"Zg==Zg==", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "left over";
        EXPECT_EQ(base64Decode(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(SaveCipher, Utf8Check) {
    EXPECT_TRUE(isUtf8(kTestKey));
    EXPECT_TRUE(isUtf8(""));
    EXPECT_FALSE(isUtf8("\xED\xA0\x80"));  // a surrogate
    EXPECT_FALSE(isUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(isUtf8("ab\xC3"));
}

}  // namespace
}  // namespace brask
