// The record's XML form and the rules a loaded record must meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/save/save_class.h"
#include "game/save/save_xml.h"

namespace brask {
namespace {

// Checks how savexml turns a SaveClass into XML and back, and which loaded records count as sound.
// The string helpers assemble input and expected documents from the same declaration and root tag,
// with sound defaults so that a case can spoil one part and leave the rest intact. Exact-text
// tests pin down the written form, while reading tests cover tolerated variations and refusals
// whose error must name the culprit. The last tests leave XML aside and check the record rules,
// the first-run values and the clamped ammo arithmetic directly.
const std::string kDecl = R"(<?xml version="1.0" encoding="utf-8"?>)";
// The xsi prefix declared here is the one used by the xsi:nil case among the malformed records.
const std::string kOpen =
    R"(<SaveClass xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">)";

// Has the same noAds, ammo, bonus and best time as the defaults of doc(), because the exact
// one-line test compares the two. Change them together.
SaveClass eightLevelRecord() {
    return SaveClass({"000", "111", "110", "100", "000", "000", "000", "000"}, true, {7, 3, 2}, 2, 83.25f);
}

// Builds n entries without the surrounding levelStars element, so calls can be joined with
// hand-written entries; zero gives an empty string. Eight entries are the fewest the reader
// accepts.
std::string stars(int n, const std::string& each = "000") {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<string>" + each + "</string>";
    return s;
}

// A one-line document with the given parts in place of the sound ones.
std::string doc(const std::string& levelStars, const std::string& ammo = "<int>7</int><int>3</int><int>2</int>",
                const std::string& rest = "<bonusAtStartStandardHEammo>2</bonusAtStartStandardHEammo>"
                                          "<survivalBestTime>83.25</survivalBestTime>") {
    // noAds is fixed to true here, so a case that needs another value edits the finished text with
    // replaced(). An empty levelStars argument leaves that element out altogether.
    return kDecl + kOpen + levelStars + "<noAds>true</noAds><ammoAllTypes>" + ammo + "</ammoAllTypes>" + rest +
           "</SaveClass>";
}

// Changes the first match in its own copy of the text. The searched text must occur: otherwise
// find() gives npos and std::string::replace throws std::out_of_range.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
}

TEST(SaveRecordXml, OneLineFormIsExact) {
    std::string out, error;
    ASSERT_TRUE(savexml::writeRecord(eightLevelRecord(), false, out, error)) << error;
    EXPECT_EQ(out, doc("<levelStars>" + stars(1) +
                       "<string>111</string><string>110</string><string>100</string>" + stars(4) + "</levelStars>"));
}

TEST(SaveRecordXml, IndentedFormIsExact) {
    // A record without levels would be refused on reading, yet it can be written: writeRecord does
    // not demand a sound record. The empty list shows the self-closing form.
    SaveClass r({}, false, {20, 0, 0}, 0, 0.0f);
    std::string out, error;
    ASSERT_TRUE(savexml::writeRecord(r, true, out, error)) << error;
    EXPECT_EQ(out, kDecl + "\n" + kOpen +
                       "\n  <levelStars />"
                       "\n  <noAds>false</noAds>"
                       "\n  <ammoAllTypes>\n    <int>20</int>\n    <int>0</int>\n    <int>0</int>\n  </ammoAllTypes>"
                       "\n  <bonusAtStartStandardHEammo>0</bonusAtStartStandardHEammo>"
                       "\n  <survivalBestTime>0</survivalBestTime>"
                       "\n</SaveClass>");
}

TEST(SaveRecordXml, RoundTripsBothForms) {
    SaveClass r = firstRunDefaults();
    r.levelStars[3] = "101";
    // 0.1 has no exact binary form, so the written text must be precise enough to lead back to the
    // same float.
    r.survivalBestTime = 0.1f;
    for (bool indent : {false, true}) {
        std::string text, error;
        ASSERT_TRUE(savexml::writeRecord(r, indent, text, error));
        SaveClass back;
        ASSERT_TRUE(savexml::readRecord(text, back, error)) << error;
        EXPECT_EQ(back, r);
    }
}

TEST(SaveRecordXml, FloatTextReadsBackTheSameFloat) {
    struct Case {
        float value;
        const char* text;
    };
    // Large whole numbers differ in form: 1e9 is written out as 1000000000, while 1e20 gets an
    // exponent. The negative value is fine here because formatting does not apply the record
    // rules.
    const Case cases[] = {
        {83.25f, "83.25"}, {0.0f, "0"}, {1.0f, "1"}, {0.1f, "0.1"},
        {16777216.0f, "16777216"}, {1e20f, "1E+20"}, {3.4028235e38f, "3.4028235E+38"},
        // Whole values of a best time: written out, never with an exponent.
        {100000.0f, "100000"}, {3600000.0f, "3600000"}, {-200.0f, "-200"}, {1e9f, "1000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savexml::formatFloat(c.value), c.text);
        float back = -1;
        ASSERT_TRUE(savexml::parseFloat(c.text, back)) << c.text;
        // Compares the bits and not the values, since == would treat 0 and -0 as equal.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
    }
    // These check the round trip without fixing the text: a repeating fraction, very small values
    // down to the smallest denormal, and one just below a whole number.
    for (float v : {1.0f / 3.0f, 123.456f, 1e-30f, std::numeric_limits<float>::denorm_min(), 5999.999f}) {
        float back = -1;
        ASSERT_TRUE(savexml::parseFloat(savexml::formatFloat(v), back)) << savexml::formatFloat(v);
        EXPECT_EQ(back, v);
    }
    // These are the XML Schema spellings. The formatter can produce them, although a record whose
    // best time is NaN or infinite is refused on reading.
    EXPECT_EQ(savexml::formatFloat(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(savexml::formatFloat(-std::numeric_limits<float>::infinity()), "-INF");
}

TEST(SaveRecordXml, NumberTextsAcceptedAndRefused) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Surrounding white space and a single sign are accepted. The limits are tested at the edge:
    // 2147483647 fits in int32 and 2147483648 does not, and -2147483649 is one below the smallest
    // value.
    const Case ints[] = {
        {"20", true, 20},        {" 7\n", true, 7},      {"+5", true, 5},       {"-3", true, -3},
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"1.5", false, 0},       {"", false, 0},         {"0x10", false, 0},    {"+-1", false, 0}, {"12a", false, 0},
    };
    for (const Case& c : ints) {
        int32_t v = 0;
        EXPECT_EQ(savexml::parseInt32(c.text, v), c.ok) << c.text;
        // The value is checked after success only; nothing is promised about v when parsing fails.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    float f = 0;
    EXPECT_TRUE(savexml::parseFloat(" +2.5E1 ", f));
    EXPECT_EQ(f, 25.0f);
    // 1e50 is well formed but too large for a float. The others are not accepted as decimal
    // numbers: a decimal comma, lower-case inf, a hexadecimal float and a doubled sign among them.
    for (const char* bad : {"", "abc", "1,5", "1e50", "inf", "0x1p3", "--1"})
        EXPECT_FALSE(savexml::parseFloat(bad, f)) << bad;
}

TEST(SaveRecordXml, ToleratesWhatTheFormatAllows) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Eight star entries and three ammo counts are present in each case; what varies is the
    // material around them. The second case is picked out again by its index below, so keep its
    // position when adding cases. The last one sits exactly on the ammo limit of 1000000.
    const Case cases[] = {
        {"unknown element", doc("<levelStars>" + stars(8) + "</levelStars><future>1</future>")},
        {"scalars missing", kDecl + kOpen + "<levelStars>" + stars(8) +
                                "</levelStars><ammoAllTypes><int>1</int><int>2</int><int>3</int></ammoAllTypes>"
                                "</SaveClass>"},
        {"no declaration, no namespaces", "<SaveClass><levelStars>" + stars(8) +
                                              "</levelStars><ammoAllTypes><int>1</int><int>2</int><int>3</int>"
                                              "</ammoAllTypes></SaveClass>"},
        {"indented", std::string("<SaveClass>\n  <levelStars>\n") + "    <string>000</string>\n" +
                         "    <string>000</string>\n    <string>000</string>\n    <string>000</string>\n"
                         "    <string>000</string>\n    <string>000</string>\n    <string>000</string>\n"
                         "    <string>000</string>\n  </levelStars>\n  <ammoAllTypes>\n    <int> 1 </int>\n"
                         "    <int>2</int>\n    <int>3</int>\n  </ammoAllTypes>\n</SaveClass>\n"},
        {"largest count", doc("<levelStars>" + stars(8) + "</levelStars>", "<int>1000000</int><int>0</int><int>0</int>")},
    };
    for (const Case& c : cases) {
        SaveClass r;
        std::string error;
        EXPECT_TRUE(savexml::readRecord(c.text, r, error)) << c.name << ": " << error;
    }
    SaveClass r;
    std::string error;
    ASSERT_TRUE(savexml::readRecord(cases[1].text, r, error));
    // Absent scalars are no fault: noAds ends up false, and the bonus and the best time end up
    // zero. The two lists have no such default and must be present.
    EXPECT_FALSE(r.noAds);
    EXPECT_EQ(r.bonusAtStartStandardHEammo, 0);
    EXPECT_EQ(r.survivalBestTime, 0.0f);
}

TEST(SaveRecordXml, MalformedRecordsAreRefusedNamingTheField) {
    const std::string good8 = "<levelStars>" + stars(8) + "</levelStars>";
    struct Case {
        const char* name;
        std::string text;
        const char* field;  // expected in the error
    };
    // Entry numbers count from zero, so a bad string after stars(7) is entry 7. Cases near a limit
    // miss it by one: seven levels instead of eight, and a count of 1000001 instead of 1000000.
    // The document type case also lacks its lists, yet the error must speak of the document type,
    // so that is refused before the fields are judged. The cut at 120 bytes falls inside the
    // root's start tag, after 38 bytes of declaration.
    const Case cases[] = {
        {"levelStars missing", doc(""), "levelStars"},
        {"levelStars empty", doc("<levelStars />"), "levelStars"},
        {"levelStars short", doc("<levelStars>" + stars(7) + "</levelStars>"), "levelStars"},
        {"stars too short", doc("<levelStars>" + stars(7) + "<string>11</string></levelStars>"), "entry 7"},
        {"stars too long", doc("<levelStars><string>1100</string>" + stars(7) + "</levelStars>"), "entry 0"},
        {"stars not 0/1", doc("<levelStars>" + stars(2) + "<string>102</string>" + stars(5) + "</levelStars>"),
         "entry 2"},
        {"stars empty", doc("<levelStars>" + stars(3) + "<string />" + stars(4) + "</levelStars>"), "entry 3"},
        {"stars nil", doc("<levelStars>" + stars(7) + "<string xsi:nil=\"true\" /></levelStars>"), "entry 7"},
        {"stars hold an element", doc("<levelStars>" + stars(7) + "<string><b>1</b></string></levelStars>"),
         "entry 7"},
        {"ammo missing", kDecl + kOpen + good8 + "</SaveClass>", "ammoAllTypes"},
        {"ammo two counts", doc(good8, "<int>1</int><int>2</int>"), "ammoAllTypes"},
        {"ammo four counts", doc(good8, "<int>1</int><int>2</int><int>3</int><int>4</int>"), "ammoAllTypes"},
        {"ammo negative", doc(good8, "<int>1</int><int>-2</int><int>3</int>"), "ammoAllTypes entry 1"},
        {"ammo huge", doc(good8, "<int>1</int><int>2</int><int>1000001</int>"), "ammoAllTypes entry 2"},
        {"ammo past int32", doc(good8, "<int>99999999999</int><int>2</int><int>3</int>"), "ammoAllTypes entry 0"},
        {"ammo not a number", doc(good8, "<int>many</int><int>2</int><int>3</int>"), "ammoAllTypes entry 0"},
        {"bonus negative", doc(good8, "<int>1</int><int>2</int><int>3</int>",
                               "<bonusAtStartStandardHEammo>-1</bonusAtStartStandardHEammo>"),
         "bonusAtStartStandardHEammo"},
        {"best time NaN", doc(good8, "<int>1</int><int>2</int><int>3</int>", "<survivalBestTime>NaN</survivalBestTime>"),
         "survivalBestTime"},
        {"best time INF", doc(good8, "<int>1</int><int>2</int><int>3</int>", "<survivalBestTime>INF</survivalBestTime>"),
         "survivalBestTime"},
        {"best time negative",
         doc(good8, "<int>1</int><int>2</int><int>3</int>", "<survivalBestTime>-0.5</survivalBestTime>"),
         "survivalBestTime"},
        {"best time text", doc(good8, "<int>1</int><int>2</int><int>3</int>", "<survivalBestTime>x</survivalBestTime>"),
         "survivalBestTime"},
        {"noAds text", replaced(doc(good8), "<noAds>true</noAds>", "<noAds>yes</noAds>"), "noAds"},
        {"another root", kDecl + "<Other>" + good8 + "</Other>", "SaveClass"},
        {"two roots", doc(good8) + "<SaveClass />", "SaveClass"},
        {"document type", kDecl + "<!DOCTYPE SaveClass [<!ENTITY s \"000\">]>" + kOpen + "</SaveClass>",
         "document type"},
        {"not XML", "level stars: 111", "XML"},
        {"cut short", doc(good8).substr(0, 120), "XML"},
    };
    for (const Case& c : cases) {
        SaveClass r;
        std::string error;
        EXPECT_FALSE(savexml::readRecord(c.text, r, error)) << c.name;
        // Searches for a part of the message, so the wording around the field name may change
        // without breaking the test.
        EXPECT_NE(error.find(c.field), std::string::npos) << c.name << ": " << error;
    }
}

TEST(SaveRecordXml, TextsXmlCannotCarryAreRefusedOnWrite) {
    SaveClass r = firstRunDefaults();
    std::string out, error;
    // The literal is split because a \x escape swallows all hex digits that follow; in one piece
    // the final 1 would become part of the escape.
    r.levelStars[1] = std::string("0\x01" "1");
    EXPECT_FALSE(savexml::writeRecord(r, false, out, error));
    // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte.
    r.levelStars[1] = "\xC3";
    EXPECT_FALSE(savexml::writeRecord(r, false, out, error));
    // Markup characters are escaped and come back as they were.
    std::string s;
    // The carriage return needs a character reference: an XML parser turns a bare one into a line
    // feed, so the text would come back changed.
    ASSERT_TRUE(savexml::writeString("a<b>&c\r", false, out, error));
    EXPECT_EQ(out, kDecl + "<string>a&lt;b&gt;&amp;c&#xD;</string>");
    ASSERT_TRUE(savexml::readString(out, s, error));
    EXPECT_EQ(s, "a<b>&c\r");
}

TEST(SaveRecord, RulesOfASoundRecord) {
    EXPECT_EQ(findRecordFault(firstRunDefaults()), std::nullopt);
    // The minimum number of levels is itself allowed; one fewer is a fault.
    EXPECT_EQ(findRecordFault(firstRunDefaults(kMinLevelStarsCount)), std::nullopt);
    EXPECT_NE(findRecordFault(firstRunDefaults(kMinLevelStarsCount - 1)), std::nullopt);
    SaveClass r = firstRunDefaults();
    r.survivalBestTime = std::numeric_limits<float>::infinity();
    EXPECT_NE(findRecordFault(r), std::nullopt);
    // Starts again from a sound record, so the ammo count is the sole fault and the infinite time
    // cannot hide a missing check.
    r = firstRunDefaults();
    // Fits the field's type but exceeds the permitted count, so the type's own range is not enough
    // of a check.
    r.ammoAllTypes[0] = std::numeric_limits<int32_t>::max();
    EXPECT_NE(findRecordFault(r), std::nullopt);
}

TEST(SaveRecord, FirstRunDefaults) {
    const SaveClass d = firstRunDefaults();
    // Called without an argument, firstRunDefaults gives 31 levels, each with no star earned.
    EXPECT_EQ(d.levelStars, std::vector<std::string>(31, "000"));
    EXPECT_FALSE(d.noAds);
    EXPECT_EQ(d.ammoAllTypes, (std::array<int32_t, 3>{20, 0, 0}));
    EXPECT_EQ(d.bonusAtStartStandardHEammo, 0);
    EXPECT_EQ(d.survivalBestTime, 0.0f);
}

TEST(SaveRecord, AmmoAddSaturates) {
    constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
    constexpr int64_t i64min = std::numeric_limits<int64_t>::min();
    struct Case {
        int32_t count;
        int64_t delta;
        int32_t result;
    };
    // Results are held between 0 and kMaxAmmoCount: kMaxAmmoCount - 1 plus 5 stops at the maximum,
    // and 0 minus 1 stays 0. A starting count outside that range is pulled in too. With i64max,
    // the plain sum 3 + delta would overflow even int64, so the function must not simply add and
    // clamp afterwards.
    const Case cases[] = {
        {5, 3, 8},
        {0, -1, 0},
        {20, -1, 19},
        {kMaxAmmoCount - 1, 5, kMaxAmmoCount},
        {std::numeric_limits<int32_t>::max(), 1, kMaxAmmoCount},
        {std::numeric_limits<int32_t>::min(), 1, 0},
        {3, i64max, kMaxAmmoCount},
        {3, i64min, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(addAmmoSaturating(c.count, c.delta), c.result) << c.count << " + " << c.delta;
}

}  // namespace
}  // namespace brask
