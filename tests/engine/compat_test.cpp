// The web build's float text (printf and strtod) against the standard
// to_chars/from_chars the desktop uses: the same text, the same values.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/core/compat.h"

namespace pt = eng::compat::portable;

namespace {

// The float overload matters: widened to double first, 0.7f would come out as 0.699999988079071
// instead of 0.7.
std::string standard(float v, bool fixed) {
    char buf[128];
    const auto r = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string standard(double v) {
    char buf[128];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Takes floats widened to double, which is exact; `single` is set for those so the text is still
// the float's.
std::string portable(double v, bool fixed, bool single) {
    char buf[400];
    const auto r = pt::toChars(buf, buf + sizeof buf, v, fixed, single);
    EXPECT_EQ(r.ec, std::errc());
    return std::string(buf, r.ptr);
}

}  // namespace

TEST(FloatText, PortableWritesWhatToCharsWrites) {
    std::vector<float> values = {0.f, -0.f, 1.f, -1.f, 0.7f, 0.1f, 1.5f, 100000.f, 1e-4f, 1e-5f, 123456.7f,
                                 1e15f, 3.4e38f, 1.17549435e-38f, 16777216.f, 0.3f, 2.5e-3f, 42.f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> wide(-1000.f, 1000.f);
    for (int i = 0; i < 300; ++i) values.push_back(wide(rng));
    // Exponents run from -40 to 39, so magnitudes stay below about 5.5e14 and all of these also
    // reach the fixed comparison.
    for (int i = 0; i < 100; ++i) values.push_back(std::ldexp(wide(rng), static_cast<int>(rng() % 80) - 40));
    for (float v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(portable(v, false, true), standard(v, false));
        // Infinities, 1e15f and 3.4e38f skip the fixed form and are compared only in the default
        // one.
        if (std::isfinite(v) && std::fabs(v) < 1e15f) {
            EXPECT_EQ(portable(v, true, true), standard(v, true));
        }
        // Multiplying in double gives values that mostly no float holds, so the double path gets
        // digits of its own.
        const double d = static_cast<double>(v) * 1.1;
        EXPECT_EQ(portable(d, false, false), standard(d));
    }
}

TEST(FloatText, PortableReadsWhatFromCharsReads) {
    struct Case {
        const char* text;
    } cases[] = {{"0.7"}, {"-2.5"}, {"1e5"}, {"1E-3"}, {"12abc"}, {".5"}, {"+1"}, {" 1"}, {""}, {"-"}, {"abc"},
                 {"0x1p3"}, {"inf"}, {"-nan"}, {"1e999"}, {"5."}, {"1e"}, {"3.25e+2x"}};
    // strtod takes "+1", " 1" and "0x1p3" whole; from_chars rejects the first two and reads only
    // the 0 of the third.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string t = c.text;
        // No case reads as -7, so a success that never stores its result shows up.
        double want = -7, got = -7;
        const auto a = std::from_chars(t.data(), t.data() + t.size(), want);
        const auto b = pt::fromChars(t.data(), t.data() + t.size(), got, false);
        EXPECT_EQ(b.ec, a.ec);
        // Offsets show how much was consumed: 2 for "12abc", 1 for "1e", whose exponent has no
        // digits, and 0 where nothing matches.
        EXPECT_EQ(b.ptr - t.data(), a.ptr - t.data());
        // After an error such as 1e999 only code and end are compared; NaN is left out because it
        // never equals itself.
        if (a.ec == std::errc() && !std::isnan(want)) {
            EXPECT_EQ(got, want);
        }
    }
}
