/*
 * Checks how the start language, the interface scale and the fullscreen flag are chosen, validated
 * and stored. Values are written through one Settings object and read through a new one on the
 * same path, so they have to pass through the file. The fixture collects log lines above Info
 * level, which lets each test check that a rejected or clamped value is reported once and a good
 * one not at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/log.h"
#include "engine/services/preferences.h"
#include "engine/services/settings.h"
#include "tests/support/test_dir.h"

using namespace eng;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLanguages = {"English", "Ukrainian"};

struct Prefs : ::testing::Test {
    // Declared before file, which is built from it; members are initialised in order of
    // declaration.
    fs::path dir = testsupport::freshTestDir("brask-prefs");
    fs::path file = dir / "settings.json";
    std::vector<std::string> warnings;
    int sink = 0;
    void SetUp() override {
        log::setQuiet(true);
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        sink = log::addSink([this](log::Level level, std::string_view l) {
            if (level != log::Level::Info) warnings.emplace_back(l);
        });
    }
    void TearDown() override {
        log::removeSink(sink);
        log::setQuiet(false);
        fs::remove_all(dir);
    }
};

}  // namespace

TEST(Locale, UkrainianOnlyWhenTheDecidingVariableStartsWithUk) {
    struct Case {
        // In the order of the function's arguments: LC_ALL, LC_MESSAGES, LANG. A null stands for a
        // variable that is not set.
        const char *all, *messages, *lang, *want;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "English"},
        {nullptr, nullptr, "uk_UA.UTF-8", "Ukrainian"},
        {nullptr, nullptr, "uk", "Ukrainian"},
        {nullptr, nullptr, "en_GB.UTF-8", "English"},
        {nullptr, nullptr, "C", "English"},
        {"", "", "uk_UA.UTF-8", "Ukrainian"},            // empty ones are unset
        {"en_US.UTF-8", nullptr, "uk_UA.UTF-8", "English"},  // LC_ALL first
        {nullptr, "uk_UA.UTF-8", "en_US.UTF-8", "Ukrainian"},  // then LC_MESSAGES
        {"uk_UA", "en_US", "en_US", "Ukrainian"},
        {nullptr, nullptr, "ru_UA.UTF-8", "English"},   // the country is not the language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // The first variable that is set and not empty decides alone: an English LC_ALL wins even
        // though LANG is Ukrainian.
        EXPECT_EQ(prefs::localeLanguage(c.all, c.messages, c.lang), c.want);
    }
}

TEST_F(Prefs, StartLanguageTakesOverrideThenStoredThenLocale) {
    struct Case {
        const char* stored;  // null: no setting
        // Empty means that no override was given.
        const char* override;
        const char* locale;
        const char* want;
        bool warns;
    };
    const Case cases[] = {
        {nullptr, "", "Ukrainian", "Ukrainian", false},     // a first run follows the locale
        {nullptr, "", "English", "English", false},
        {"English", "", "Ukrainian", "English", false},     // a stored choice beats the locale
        {"Ukrainian", "", "English", "Ukrainian", false},
        {"Ukrainian", "English", "English", "English", false},  // --lang beats both
        {"Klingon", "", "Ukrainian", "Ukrainian", true},    // outside the list: logged, ignored
        {"", "", "English", "English", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " / " + c.override + " / " + c.locale);
        // Removes what the previous case stored, so that a case with a null setting really starts
        // without one.
        fs::remove(file);
        Settings s(file);
        if (c.stored) {
            ASSERT_TRUE(s.setString("language", c.stored));
        }
        // Cleared after the setup, so only lines logged by startLanguage are counted.
        warnings.clear();
        EXPECT_EQ(prefs::startLanguage(Settings(file), c.override, kLanguages, c.locale), c.want);
        EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            // The log line has to name the rejected value, so that a reader can find it in the
            // settings.
            EXPECT_NE(warnings[0].find(c.stored), std::string::npos) << warnings[0];
        }
    }
    // A locale whose table is missing starts in English.
    EXPECT_EQ(prefs::startLanguage(Settings(dir / "none.json"), "", {"English"}, "Ukrainian"), "English");
}

TEST_F(Prefs, ChosenLanguageSurvivesARestartAndAStrangerIsNotStored) {
    {
        Settings s(file);
        EXPECT_TRUE(prefs::storeLanguage(s, "Ukrainian", kLanguages));
        // The refused name must leave the earlier choice in place, as the reads from the file
        // below confirm.
        EXPECT_FALSE(prefs::storeLanguage(s, "Klingon", kLanguages));
        EXPECT_EQ(warnings.size(), 1u);
    }
    const Settings again(file);
    EXPECT_EQ(again.getString("language"), "Ukrainian");
    EXPECT_EQ(prefs::startLanguage(again, "", kLanguages, "English"), "Ukrainian");
}

TEST_F(Prefs, LanguageByIndexIgnoresOneOutsideTheList) {
    struct Case {
        int index;
        const char* want;  // empty: ignored with a log line
    };
    // The list has two entries, so 2 is the first index past the end. The negative and the very
    // large index check both directions.
    const Case cases[] = {{0, "English"}, {1, "Ukrainian"}, {2, ""}, {-1, ""}, {1 << 30, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        warnings.clear();
        EXPECT_EQ(prefs::languageAt(kLanguages, c.index), c.want);
        // *c.want is the first character, which is zero for an empty string, so an expected empty
        // result also expects one log line.
        EXPECT_EQ(warnings.size(), *c.want ? 0u : 1u);
    }
    // With an empty list even index 0 is outside.
    EXPECT_EQ(prefs::languageAt({}, 0), "");
}

TEST_F(Prefs, UiScaleIsClampedWithOneLogLineAndRoundTrips) {
    struct Case {
        float stored;
        float want;
        bool warns;
    };
    const Case cases[] = {
        {1.f, 1.f, false}, {0.75f, 0.75f, false}, {1.5f, 1.5f, false}, {1.2f, 1.2f, false},
        {0.5f, 0.75f, true}, {2.f, 1.5f, true},   {-3.f, 0.75f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            Settings s(file);
            // setFloat stores the number as it is, without the limits that setUiScale applies, so
            // the clamping on reading is what gets tested: 0.5 reads as 0.75 and 2 as 1.5.
            ASSERT_TRUE(s.setFloat("uiScale", c.stored));  // as a hand-edited file would hold it
        }
        warnings.clear();
        EXPECT_FLOAT_EQ(prefs::uiScale(Settings(file)), c.want);
        EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
    }
    // Stored through the setter, the value is clamped before it is written.
    {
        Settings s(file);
        EXPECT_TRUE(prefs::setUiScale(s, 9.f));
    }
    // Read with getFloat, which bypasses the clamping in prefs::uiScale. The 1.5 therefore shows
    // that 9 was already limited when it was written.
    EXPECT_FLOAT_EQ(Settings(file).getFloat("uiScale"), 1.5f);
    {
        Settings s(file);
        EXPECT_TRUE(prefs::setUiScale(s, 0.8f));
    }
    // A value inside the range must come back unchanged and without a log line.
    warnings.clear();
    EXPECT_FLOAT_EQ(prefs::uiScale(Settings(file)), 0.8f);
    EXPECT_TRUE(warnings.empty());
    EXPECT_FLOAT_EQ(prefs::uiScale(Settings(dir / "none.json")), 1.f);  // no setting
}

TEST_F(Prefs, FullscreenRoundTripsThroughTheFile) {
    EXPECT_FALSE(prefs::fullscreen(Settings(file)));  // windowed by default
    // Going on, off and on again checks that a stored value is overwritten in both directions, and
    // that off is not just the default.
    for (bool on : {true, false, true}) {
        {
            Settings s(file);
            EXPECT_TRUE(prefs::setFullscreen(s, on));
        }
        EXPECT_EQ(prefs::fullscreen(Settings(file)), on);
        // The flag is kept as the integer 1 or 0. The fallback of -1 would expose a key that was
        // never written.
        EXPECT_EQ(Settings(file).getInt("fullscreen", -1), on ? 1 : 0);
    }
}
