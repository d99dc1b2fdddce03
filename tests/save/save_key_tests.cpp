// The save-file key comes from the configuration, never from code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/scene/assets.h"
#include "game/save/cryptography.h"
#include "game/save/save_cipher.h"
#include "game/save/save_key.h"
#include "save_test_support.h"

namespace brask {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::SaveKeyEnvGuard;
using test::TempDir;
using test::writeAll;

// Characters as code points, which is what the key derivation maps to bytes.
std::size_t codePoints(const std::string& s) {
    // Counts the bytes that do not continue a character. In UTF-8 those continuing bytes have the
    // form 10xxxxxx, so "\xD1\x97" counts as one: 0xD1 is a lead byte and 0x97 is skipped.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

class SaveKeyTest : public ::testing::Test {
protected:
    // Declared first, so the variable is cleared before anything else is set up and restored last.
    // config has to follow dir, whose path it uses.
    SaveKeyEnvGuard env;
    TempDir dir;
    LogCapture log;
    fs::path config = dir.path() / "config.json";
};

TEST_F(SaveKeyTest, ShippedSettingIsFortyTwoCharactersOneOutsideAscii) {
    const auto key = readSaveKey(fs::path(BRASK_SOURCE_ASSETS) / "config.json");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(savecipher::isUtf8(*key));
    EXPECT_EQ(codePoints(*key), 42u);
    std::size_t outside = 0;
    for (unsigned char c : *key)
        if (c >= 0xC0) ++outside;  // lead bytes of non-ASCII characters
    EXPECT_EQ(outside, 1u);
    // The cipher sees 42 bytes, the non-ASCII one as '?'.
    const std::string bytes = savecipher::asciiKeyBytes(*key);
    EXPECT_EQ(bytes.size(), 42u);
    // Exactly one also means that the setting has no question mark of its own among its other 41
    // characters.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'), 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SaveKeyTest, DefaultCipherUsesTheSettingUnderTheAssetFolder) {
    // Sets the asset root that both calls below depend on, as neither is given a path.
    eng::assets::setRoot(BRASK_SOURCE_ASSETS);
    const auto key = readSaveKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(Cryptography().Key(), *key);
}

TEST_F(SaveKeyTest, EnvironmentOverridesTheFile) {
    writeAll(config, R"({"saveKey": "from the file"})");
    EXPECT_EQ(readSaveKey(config), "from the file");
    setenv("BRASK_SAVE_KEY", "from the environment \xD1\x97", 1);
    EXPECT_EQ(readSaveKey(config), "from the environment \xD1\x97");
    // With the variable set, the missing file causes no error: the log is still empty at the end
    // of the test.
    EXPECT_EQ(readSaveKey(dir.path() / "missing.json"), "from the environment \xD1\x97");
    setenv("BRASK_SAVE_KEY", "", 1);
    EXPECT_EQ(readSaveKey(config), "from the file") << "an empty variable is no key";
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SaveKeyTest, BadSettingIsOneErrorNamingTheFileAndNeverTheKey) {
    // The check below searches for the middle word only, so an error that quotes just part of the
    // text is caught too.
    const std::string secret = "super secret key text";
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file
    };
    // The raw strings are joined around the key; the second case gives {"saveKey": "super secret
    // key text with no closing quote. In the third the key is complete before the fault, so a
    // parser message quoting what it last read would reveal it.
    const Case cases[] = {
        {"no file", std::nullopt},
        {"broken JSON", R"({"saveKey": ")" + secret},
        {"broken after the key", R"({"saveKey": ")" + secret + R"(", oops})"},
        {"no saveKey", R"({"other": ")" + secret + R"("})"},
        {"not a text", R"({"saveKey": 42})"},
        {"empty", R"({"saveKey": ""})"},
        {"not an object", R"([")" + secret + R"("])"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears the previous case's file, without which the case that has no content would read
        // old bytes.
        fs::remove(config, ec);
        if (c.content) writeAll(config, *c.content);
        log.lines.clear();
        EXPECT_EQ(readSaveKey(config), std::nullopt) << c.name;
        ASSERT_EQ(log.errors().size(), 1u) << c.name;
        EXPECT_NE(log.errors()[0].text.find(config.string()), std::string::npos) << c.name;
        EXPECT_EQ(log.errors()[0].text.find("secret"), std::string::npos) << c.name << ": " << log.errors()[0].text;
    }
}

}  // namespace
}  // namespace brask
