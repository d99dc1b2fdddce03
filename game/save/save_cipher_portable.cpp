/*
 * Computes MD5, two-key Triple DES in CBC mode and Base64 with plain integer arithmetic and no
 * library. md5 pads the message and feeds it to md5Block 64 bytes at a time. tripleDesCbc expands
 * both key halves into round keys once, then runs three DES passes on each block, chaining through
 * the previous cipher block. Bytes are assembled by shifts, so results don't depend on the
 * machine's byte order. No state outlives a call.
 */
#include "game/save/save_cipher_portable.h"

#include <array>
#include <cstdint>

namespace brask::savecipher::portable {

namespace {

// --- MD5 (RFC 1321) ---

constexpr std::array<uint32_t, 64> kMd5K = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 64> kMd5R = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// `c` must be from 1 to 31, since a shift by 32 is undefined; the amounts in kMd5R run from 4 to
// 23.
uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Mixes one 64-byte block into the running state `h`, in place, so blocks must be fed in message
// order.
void md5Block(uint32_t h[4], const unsigned char* p) {
    uint32_t m[16];
    // MD5 words are little-endian: bytes 01 02 03 04 give 0x04030201. Widening before the shift
    // keeps the top byte out of signed overflow.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each group of sixteen steps uses all sixteen words once, in its own order: step 16 takes
        // word (5 * 16 + 1) % 16 = 1 and step 17 takes word 6.
        if (i < 16) { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
        else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
        else { f = c ^ (b | ~d); g = (7 * i) % 16; }
        // The old `d` becomes the next `a`, but the sum below still needs the old `a`, so it waits
        // in `t`. `b` changes after it has been copied to `c`. Sums wrap modulo 2^32, as MD5
        // requires.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5K[static_cast<std::size_t>(i)] + m[g], kMd5R[static_cast<std::size_t>(i)]);
        a = t;
    }
    // Adding to the earlier state, not replacing it, carries the previous blocks into the digest.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
}

// --- DES (FIPS 46-3), bit 1 the most significant of the 64 ---

constexpr unsigned char kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                   62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                   57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                   61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of kIp: that table moves bit 58 to place 1, and this one takes place 58 from bit 1.
constexpr unsigned char kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                   38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                   36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                   34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by using the bits at the edges of each group of four twice, so neighbouring
// S-boxes share input bits.
constexpr unsigned char kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                  12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                  22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Bits 8, 16 and so on up to 64 are absent: the lowest bit of each key byte is parity and has no
// effect on the result.
constexpr unsigned char kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr unsigned char kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The amounts add up to 28, so both key halves are back where they began after the last round.
constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Eight boxes of 4 rows by 16 columns, flattened; entries are 0 to 15, so each lookup yields four
// bits.
constexpr unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit `pos` (1 = most significant of `width`) of x, moved by table into a new word.
uint64_t permute(uint64_t x, const unsigned char* table, int outBits, int inBits) {
    uint64_t r = 0;
    // Table entries count from the most significant bit, so entry 58 of a 64-bit input means a
    // right shift by 6. Entries must lie between 1 and `inBits`, or the shift goes out of range.
    for (int i = 0; i < outBits; ++i) r = (r << 1) | ((x >> (inBits - table[i])) & 1u);
    return r;
}

using Schedule = std::array<uint64_t, 16>;  // 48-bit round keys

Schedule schedule(uint64_t key) {
    const uint64_t cd = permute(key, kPc1, 56, 64);
    // The 56 chosen bits split into two halves of 28, which rotate separately from here on.
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0fffffff, d = static_cast<uint32_t>(cd) & 0x0fffffff;
    Schedule ks{};
    for (int i = 0; i < 16; ++i) {
        for (int s = 0; s < kShifts[i]; ++s) {
            // A 28-bit rotation in a 32-bit word: the bit leaving at the top comes back through `c
            // >> 27`, and the mask removes its copy above bit 27.
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        // Rotations accumulate from round to round, so the keys have to be made in this order even
        // though decryption reads them backwards.
        ks[static_cast<std::size_t>(i)] = permute((uint64_t(c) << 28) | d, kPc2, 48, 56);
    }
    return ks;
}

uint32_t feistel(uint32_t r, uint64_t k) {
    const uint64_t x = permute(r, kE, 48, 32) ^ k;
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        // Takes the 48 bits six at a time from the top: box 0 shifts by 42, box 7 by 0.
        const unsigned six = static_cast<unsigned>(x >> (42 - 6 * i)) & 0x3f;
        // The two outer bits choose the row and the middle four the column. For 101101 the row is
        // 3 and the column 6, which is entry 54.
        const unsigned row = ((six & 0x20) >> 4) | (six & 1), col = (six >> 1) & 0xf;
        out = (out << 4) | kS[i][row * 16 + col];
    }
    return static_cast<uint32_t>(permute(out, kP, 32, 32));
}

// One function serves both directions; decrypting differs just in taking the round keys from last
// to first.
uint64_t des(uint64_t block, const Schedule& ks, bool decrypt) {
    const uint64_t x = permute(block, kIp, 64, 64);
    uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = r;
        r = l ^ feistel(r, ks[static_cast<std::size_t>(decrypt ? 15 - i : i)]);
        l = t;
    }
    // The halves go out swapped, which cancels the last round's exchange; without it the reversed
    // key order would not undo an encryption.
    return permute((uint64_t(r) << 32) | l, kFp, 64, 64);
}

uint64_t load(const char* p) {
    uint64_t v = 0;
    // First byte to the top, as DES numbers its bits. The unsigned cast matters: a negative char
    // would be sign-extended and overwrite the bytes already loaded.
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void store(uint64_t v, char* p) {
    // Works from the last byte back, so that what `load` read is written in the same order.
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<char>(v & 0xff);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string md5(std::string_view data) {
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::string msg(data);
    // Counted from the original data, because `msg` grows with the padding below.
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    msg += static_cast<char>(0x80);
    while (msg.size() % 64 != 56) msg += '\0';
    // Eight bytes of length, low byte first, complete the last block. Three input bytes give 3 + 1
    // + 52 + 8 = 64; 56 input bytes no longer leave room for the length and grow to 128.
    for (int i = 0; i < 8; ++i) msg += static_cast<char>((bits >> (8 * i)) & 0xff);
    for (std::size_t off = 0; off < msg.size(); off += 64)
        md5Block(h, reinterpret_cast<const unsigned char*>(msg.data() + off));
    std::string out(16, '\0');
    for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((h[i / 4] >> (8 * (i % 4))) & 0xff);
    return out;
}

std::string tripleDesCbc(bool encrypt, std::string_view input, std::string_view key16, std::string_view iv8) {
    if (key16.size() != 16 || iv8.size() != 8) return {};
    // Two schedules do for three passes because the third uses the first key again.
    const Schedule k1 = schedule(load(key16.data())), k2 = schedule(load(key16.data() + 8));
    auto ede = [&](uint64_t b) { return des(des(des(b, k1, false), k2, true), k1, false); };
    // Undoes `ede` from the outside in, with each pass's direction reversed.
    auto ded = [&](uint64_t b) { return des(des(des(b, k1, true), k2, false), k1, true); };
    // The IV stands in for the cipher block before the first one.
    uint64_t chain = load(iv8.data());
    std::string out;
    if (encrypt) {
        std::string padded(input);
        // From 1 to 8, never 0: five bytes get three bytes of value 3, and a full block of eight
        // gets another eight of value 8. Decryption can therefore rely on finding padding.
        const std::size_t pad = 8 - padded.size() % 8;
        padded.append(pad, static_cast<char>(pad));
        out.resize(padded.size());
        for (std::size_t i = 0; i < padded.size(); i += 8) {
            // The previous cipher block enters before encryption, so equal plain blocks give
            // different output; the new value is stored and chained on.
            chain = ede(load(padded.data() + i) ^ chain);
            store(chain, out.data() + i);
        }
        return out;
    }
    // Encryption emits at least one whole block, even for empty input, so other lengths can't be
    // its output.
    if (input.empty() || input.size() % 8 != 0) return {};
    out.resize(input.size());
    for (std::size_t i = 0; i < input.size(); i += 8) {
        const uint64_t c = load(input.data() + i);
        store(ded(c) ^ chain, out.data() + i);
        // CBC needs the cipher block here, not the decrypted one.
        chain = c;
    }
    const auto pad = static_cast<unsigned char>(out.back());
    // The range test comes first: a count above 8 could reach back before the start of a short
    // output. Text that was nothing but padding also comes back empty, the same as a failure.
    if (pad < 1 || pad > 8) return {};
    for (std::size_t i = out.size() - pad; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) != pad) return {};
    out.resize(out.size() - pad);
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The last group may hold one or two bytes. The single byte 0x41 gives v = 0x410000, the
        // indices 16 and 16, and so "QQ==".
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Expects checked text without white space. A character outside the alphabet maps to -1, which the
// mask below turns into 63, so it would decode as '/'.
std::string base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return c == '=' ? 0 : -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    // A tail shorter than four characters is left out.
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 6) | static_cast<uint32_t>(value(text[i + k]) & 63);
        // The first byte is complete after two characters; the other two depend on whether their
        // character is padding. "QQ==" gives v = 0x410000 and the single byte 0x41.
        out += static_cast<char>((v >> 16) & 0xff);
        if (text[i + 2] != '=') out += static_cast<char>((v >> 8) & 0xff);
        if (text[i + 3] != '=') out += static_cast<char>(v & 0xff);
    }
    return out;
}

}  // namespace brask::savecipher::portable
