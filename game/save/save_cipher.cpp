/*
 * Turns a password and a byte string into Triple DES output and back, and handles Base64 and UTF-8
 * checks around it. runCipher is the shared path: it reduces the password to ASCII, hashes it with
 * MD5, and passes the digest as key and its first half as IV to tripleDesCbc. Where OpenSSL is
 * absent, the same functions forward to the portable versions after the size and text checks here.
 * Failures come back as empty strings or false, and the OpenSSL error queue is cleared on the way.
 */
#include "game/save/save_cipher.h"

#include <climits>
#include <memory>

// The web build has no OpenSSL: it runs the same primitives written out in
// save_cipher_portable.cpp (the desktop's tests hold them to OpenSSL's bytes).
#if defined(__EMSCRIPTEN__)
#include "game/save/save_cipher_portable.h"
#define BRASK_PORTABLE_CIPHER 1
#else
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#endif

namespace brask::savecipher {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i) {
    // Plain char may be signed, so a byte such as 0xC3 would compare as negative without the cast.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0, 0xC1 and anything above 0xF4 match no branch. The narrowed second-byte ranges refuse
    // overlong forms and values past U+10FFFF: E0 80 80 fails because 0x80 is below 0xA0.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if (c == 0xED) { n = 3; hi = 0x9F; }  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    // Must come before the reads below: a sequence cut off by the end of the text counts as
    // malformed.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

#if !BRASK_PORTABLE_CIPHER
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Fetched once; kept for the life of the process.
const EVP_CIPHER* fetchCipher(const char* name) {
    // Gives null when no loaded provider offers the cipher; the error this queues is cleared so
    // that it can't be mistaken for a later call's.
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    ERR_clear_error();
    return c;
}
const EVP_CIPHER* twoKeyCipher() {
    // The static also keeps a null result, so a provider loaded after the first call is not
    // noticed.
    static const EVP_CIPHER* c = fetchCipher("DES-EDE-CBC");
    return c;
}
const EVP_CIPHER* threeKeyCipher() {
    static const EVP_CIPHER* c = fetchCipher("DES-EDE3-CBC");
    return c;
}

void scrub(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }
#else
void scrub(void* p, std::size_t n) {
    // Writes through volatile can't be optimised away, as a plain fill of memory about to be freed
    // could be.
    volatile char* c = static_cast<volatile char*>(p);
    while (n--) *c++ = 0;
}
#endif

// Scrubs derived key material when it goes out of scope.
struct Secret {
    std::string bytes;
    ~Secret() {
        if (!bytes.empty()) scrub(bytes.data(), bytes.size());
    }
};

}  // namespace

std::string md5(std::string_view data) {
#if BRASK_PORTABLE_CIPHER
    return portable::md5(data);
#else
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // MD5 can be refused by the OpenSSL configuration; the empty digest then stops runCipher at
    // its length check.
    if (EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr) != 1 || len != 16) {
        ERR_clear_error();
        return {};
    }
    std::string digest(reinterpret_cast<const char*>(out), len);
    OPENSSL_cleanse(out, sizeof out);
    return digest;
#endif
}

std::string asciiKeyBytes(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size();) {
        const std::size_t n = utf8SequenceAt(key, i);
        // A whole multi-byte character gives one '?', and so does a stray byte: C3 A9 becomes "?",
        // while C3 followed by 'a' becomes "?a".
        if (n == 1) out += key[i];
        else out += '?';
        i += n == 0 ? 1 : n;
    }
    return out;
}

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string tripleDesCbc(bool encrypt, std::string_view input, std::string_view key16, std::string_view iv8,
                         DesForm form) {
    // OpenSSL takes lengths as int; the 16 held back leaves room for the output buffer's slack.
    if (key16.size() != 16 || iv8.size() != 8 || input.size() > static_cast<std::size_t>(INT_MAX - 16)) return {};
#if BRASK_PORTABLE_CIPHER
    (void)form;
    return portable::tripleDesCbc(encrypt, input, key16, iv8);
#else
    const EVP_CIPHER* cipher = nullptr;
    Secret key;
    // Auto tries the two-key cipher first and falls through to the three-key one if it is missing.
    // An explicit TwoKey has no fallback and ends at the null check.
    if (form != DesForm::ThreeKeyK1K2K1) cipher = twoKeyCipher();
    if (cipher) {
        key.bytes.assign(key16);
    } else if (form != DesForm::TwoKey) {
        cipher = threeKeyCipher();
        key.bytes.assign(key16);
        // Repeating the first 8 bytes makes a 24-byte key whose third part equals its first, which
        // is two-key Triple DES.
        key.bytes.append(key16.substr(0, 8));
    }
    if (!cipher) return {};

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    // Padding adds at most one block of 8: an input of 16 bytes encrypts to 24 and fits the 32
    // reserved.
    std::string out(input.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.bytes.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(iv8.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // PKCS #7 padding is the EVP default; the final call adds it or checks and strips it.
    const bool ok = EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(input.data()),
                                     static_cast<int>(input.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) == 1;
    if (!ok) {
        ERR_clear_error();
        // A failed decryption may already have written plain text for the earlier blocks.
        OPENSSL_cleanse(out.data(), out.size());
        return {};
    }
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
#endif
}

namespace {
std::string runCipher(bool encrypt, std::string_view input, std::string_view password) {
    if (password.empty()) return {};
    // `d` points into this digest, which must therefore outlive the cipher call; its destructor
    // wipes the bytes on return.
    Secret digest{md5(asciiKeyBytes(password))};
    if (digest.bytes.size() != 16) return {};
    const std::string_view d = digest.bytes;
    return tripleDesCbc(encrypt, input, d, d.substr(0, 8));
}
}  // namespace

std::string encryptBytes(std::string_view plain, std::string_view password) {
    return runCipher(true, plain, password);
}

std::string decryptBytes(std::string_view cipher, std::string_view password) {
    return runCipher(false, cipher, password);
}

std::string base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Keeps the encoded length within int: the largest accepted input, 1610612730 bytes, becomes
    // 2147483640 characters.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3 - 3)) return {};
#if BRASK_PORTABLE_CIPHER
    return portable::base64Encode(bytes);
#else
    // The extra byte takes the terminating zero that EVP_EncodeBlock writes. Five input bytes need
    // 8 characters plus that one, and the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
#endif
}

bool base64Decode(std::string_view text, std::string& out) {
    out.clear();
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    if (clean.size() % 4 != 0 || clean.size() > static_cast<std::size_t>(INT_MAX)) return false;
    std::size_t pad = 0;
    // The length is a non-zero multiple of 4 here, so the index is valid. In "Q===" two signs
    // count as padding and the third fails the alphabet test below.
    if (!clean.empty() && clean.back() == '=') pad = clean[clean.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < clean.size() - pad; ++i) {
        const char c = clean[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/';
        if (!alpha) return false;
    }
    if (clean.empty()) return true;
#if BRASK_PORTABLE_CIPHER
    // The portable decoder does no checking of its own and relies on the tests above.
    out = portable::base64Decode(clean);
    return true;
#else
    // Three bytes per four characters, padding included: "QQ==" decodes to 3 bytes, of which the 2
    // padding bytes are cut off below.
    std::string buf(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buf.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0 || static_cast<std::size_t>(n) < pad) {
        ERR_clear_error();
        return false;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    buf.resize(static_cast<std::size_t>(n) - pad);
    out = std::move(buf);
    return true;
#endif
}

}  // namespace brask::savecipher
