/*
 * Converts floats and doubles to their shortest round-trip text and back. The portable versions
 * build on snprintf, strtof and strtod and imitate std::to_chars and std::from_chars, including
 * their result structs. The overloads at the end forward to them under Emscripten and to the
 * standard functions elsewhere. The `single` flag carries float precision through the shared
 * double parameter.
 */
#include "engine/core/compat.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace eng::compat {

namespace portable {

namespace {

// Writes all of s or nothing, and adds no terminating null.
std::to_chars_result put(char* first, char* last, const std::string& s) {
    if (static_cast<std::size_t>(last - first) < s.size()) return {last, std::errc::value_too_large};
    std::memcpy(first, s.data(), s.size());
    return {first + s.size(), std::errc()};
}

bool readsBack(const char* text, double v, bool single) {
    return single ? std::strtof(text, nullptr) == static_cast<float>(v) : std::strtod(text, nullptr) == v;
}

}  // namespace

std::to_chars_result toChars(char* first, char* last, double v, bool fixed, bool single) {
    if (std::isnan(v)) return put(first, last, std::signbit(v) ? "-nan" : "nan");
    if (std::isinf(v)) return put(first, last, v < 0 ? "-inf" : "inf");
    std::string sign = std::signbit(v) ? "-" : "";
    if (v == 0) return put(first, last, sign + "0");
    // The fewest significant digits that read back as the same value.
    char buf[64];
    // Nine significant digits always identify a float and seventeen a double, so the loop ends
    // with a buf that reads back; 0.1 already stops at p = 1 with 1e-01.
    const int most = single ? 9 : 17;
    for (int p = 1; p <= most; ++p) {
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, v);
        if (readsBack(buf, v, single)) break;
    }
    // buf is [-]d[.ddd]e[+-]xx: split into digits and exponent.
    std::string digits;
    const char* c = buf + (buf[0] == '-' ? 1 : 0);
    for (; *c && *c != 'e'; ++c)
        if (*c != '.') digits += *c;
    const int exp = std::atoi(c + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = static_cast<int>(digits.size());

    std::string plain;  // without an exponent
    // 1234.5 gives digits 12345 and exp 3, below n - 1 = 4, so the point falls inside the digits.
    // 1200 gives 12 and exp 3, and counts as whole.
    if (exp >= n - 1) {
        // A whole number is written with all its digits, as the standard library does.
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", std::fabs(v));
        plain = whole;
    } else if (exp >= 0) {
        plain = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
    } else {
        // 0.00012 has digits 12 and exp -4, so three zeros follow the point.
        plain = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    if (fixed) return put(first, last, sign + plain);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    const std::string sci = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + e;
    // A tie goes to the plain form: 0.00012 and 1.2e-04 both take seven characters, so the first
    // is written, while 100000 becomes 1e+05.
    return put(first, last, sign + (sci.size() < plain.size() ? sci : plain));
}

std::from_chars_result fromChars(const char* first, const char* last, double& v, bool single) {
    // from_chars takes no leading space or '+', and reads "0x1p3" as 0 followed by "x1p3".
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || std::isspace(static_cast<unsigned char>(*p)) || *p == '+') return {first, std::errc::invalid_argument};
    // strtod needs a terminated string, and the range need not have one.
    std::string text(first, last);
    const std::size_t sign = static_cast<std::size_t>(p - first);
    if (text.size() > sign + 1 && text[sign] == '0' && (text[sign + 1] == 'x' || text[sign + 1] == 'X'))
        text.resize(sign + 1);
    errno = 0;
    char* end = nullptr;
    // Reading a float with strtof rounds once; going through a double first could round twice.
    const double d = single ? static_cast<double>(std::strtof(text.c_str(), &end)) : std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    // ERANGE can also come with a subnormal result, which is kept; only overflow to infinity or
    // underflow to zero is an error, and v then stays as it was.
    if (errno == ERANGE && (std::isinf(d) || d == 0)) return {stop, std::errc::result_out_of_range};
    v = d;
    return {stop, std::errc()};
}

}  // namespace portable

#if defined(__EMSCRIPTEN__)
std::to_chars_result toChars(char* first, char* last, float v, bool fixed) {
    return portable::toChars(first, last, v, fixed, true);
}
std::to_chars_result toChars(char* first, char* last, double v, bool fixed) {
    return portable::toChars(first, last, v, fixed, false);
}
std::from_chars_result fromChars(const char* first, const char* last, float& v) {
    double d = 0;
    const auto r = portable::fromChars(first, last, d, true);
    // v changes only on success, as with std::from_chars.
    if (r.ec == std::errc()) v = static_cast<float>(d);
    return r;
}
std::from_chars_result fromChars(const char* first, const char* last, double& v) {
    return portable::fromChars(first, last, v, false);
}
#else
std::to_chars_result toChars(char* first, char* last, float v, bool fixed) {
    return fixed ? std::to_chars(first, last, v, std::chars_format::fixed) : std::to_chars(first, last, v);
}
std::to_chars_result toChars(char* first, char* last, double v, bool fixed) {
    return fixed ? std::to_chars(first, last, v, std::chars_format::fixed) : std::to_chars(first, last, v);
}
std::from_chars_result fromChars(const char* first, const char* last, float& v) {
    return std::from_chars(first, last, v, std::chars_format::general);
}
std::from_chars_result fromChars(const char* first, const char* last, double& v) {
    return std::from_chars(first, last, v, std::chars_format::general);
}
#endif

}  // namespace eng::compat
