/*
 * Tests the engine's services against real files, a real pipe and the process's real CPU affinity.
 * Tests that need files make a TempDir, which empties a folder on entry and deletes it on exit,
 * and read results back from disk with slurp() or a second object rather than from the one that
 * wrote them. LogCapture collects log lines while it lives. The localisation test moves the shared
 * asset root and the platform test narrows the affinity, so both put back what they changed.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "engine/scene/assets.h"
#include "engine/services/localisation.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/platform.h"
#include "engine/services/settings.h"

using namespace eng;
namespace fs = std::filesystem;

namespace {

// The folder is named after the process and the running test, so a second TempDir alive in the
// same test would empty the first one's folder.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("brask-svc-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A file that can't be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct LogCapture {
    std::vector<std::string> lines;
    int id;
    LogCapture() {
        log::setQuiet(true);
        // The sink holds this object's address, so the object must stay where it is until the
        // destructor has removed the sink. The line is copied because a string_view doesn't own
        // its text.
        id = log::addSink([this](log::Level, std::string_view l) { lines.emplace_back(l); });
    }
    ~LogCapture() {
        log::removeSink(id);
        log::setQuiet(false);
    }
};

}  // namespace

TEST(Settings, RoundTripKeepsTypes) {
    TempDir d;
    // The cfg folder doesn't exist yet, so the first write has to create it.
    const fs::path file = d.path / "cfg" / "settings.json";
    {
        Settings s(file);
        EXPECT_FLOAT_EQ(s.getFloat("soundVol", 1.f), 1.f);  // default for a missing key
        EXPECT_TRUE(s.setFloat("soundVol", 0.25f));
        EXPECT_TRUE(s.setInt("level", 4));
        EXPECT_TRUE(s.setString("language", "Ukrainian"));
    }
    // A new object on the same path can know the values only from the file.
    Settings s(file);
    EXPECT_FLOAT_EQ(s.getFloat("soundVol", 1.f), 0.25f);
    EXPECT_EQ(s.getInt("level"), 4);
    EXPECT_EQ(s.getString("language"), "Ukrainian");
    EXPECT_EQ(s.getInt("language", -1), -1);  // a string read as int gives the default
    EXPECT_FALSE(s.damaged());
}

TEST(Settings, PlainValuesAsAPersonWritesThemAndTheTypedFormOfEarlierVersions) {
    TempDir d;
    const fs::path file = d.path / "settings.json";
    // Mixes bare values with the form that wraps a value in an object naming its type.
    std::ofstream(file) << R"({"soundVol": 0.5, "musicVol": 1, "language": "Ukrainian", "fullscreen": true,
                               "uiScale": {"float": 1.25}, "level": {"int": 3}, "playerName": {"string": "Ann"},
                               "whole": 2.0})";
    Settings s(file);
    EXPECT_FALSE(s.damaged());
    EXPECT_FLOAT_EQ(s.getFloat("soundVol", -1.f), 0.5f);
    EXPECT_FLOAT_EQ(s.getFloat("musicVol", -1.f), 1.f);  // a whole number reads as a float too
    EXPECT_EQ(s.getString("language"), "Ukrainian");
    EXPECT_EQ(s.getInt("fullscreen", -1), 1);
    EXPECT_FLOAT_EQ(s.getFloat("uiScale", -1.f), 1.25f);
    EXPECT_EQ(s.getInt("level", -1), 3);
    EXPECT_EQ(s.getString("playerName"), "Ann");
    // 2.0 reads as an int because it is whole; 0.5, below, gives the default.
    EXPECT_EQ(s.getInt("whole", -1), 2);
    EXPECT_EQ(s.getInt("soundVol", -1), -1);  // not a whole number

    // The next write puts plain values, short floats that read back the same.
    EXPECT_TRUE(s.setFloat("soundVol", 0.7f));
    const std::string text = slurp(file);
    // The comma is part of the search so that a longer number doesn't pass: 0.7f widened to a
    // double is about 0.699999988.
    EXPECT_NE(text.find("\"soundVol\": 0.7,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"uiScale\": 1.25"), std::string::npos) << text;
    EXPECT_NE(text.find("\"language\": \"Ukrainian\""), std::string::npos) << text;
    // Only soundVol was set, yet the wrapped entries are rewritten as plain values too.
    EXPECT_EQ(text.find("{\"float\""), std::string::npos) << text;
    Settings again(file);
    // Compared exactly, so the short text has to read back as the very same float.
    EXPECT_EQ(again.getFloat("soundVol"), 0.7f);
    EXPECT_EQ(again.getFloat("musicVol"), 1.f);
    EXPECT_EQ(again.getInt("level"), 3);
}

TEST(Settings, DamagedFileReadsAsDefaultsAndIsKeptUntilTheNextWrite) {
    // In order: text cut off midway, a list at the top, a list as a value, a null value, two types
    // for one value, and bytes that aren't JSON.
    const char* damaged[] = {"{\"soundVol\": {\"float\": 0.5", "[1, 2]", "{\"soundVol\": [3]}",
                             "{\"soundVol\": null}", "{\"soundVol\": {\"float\": 1, \"int\": 1}}", "\x01\x02garbage"};
    for (const char* text : damaged) {
        TempDir d;
        const fs::path file = d.path / "settings.json";
        std::ofstream(file) << text;
        // Made before the Settings object, whose constructor reads the file and logs the damage.
        LogCapture cap;
        Settings s(file);
        EXPECT_TRUE(s.damaged()) << text;
        EXPECT_FLOAT_EQ(s.getFloat("soundVol", 1.f), 1.f);
        ASSERT_EQ(cap.lines.size(), 1u);
        EXPECT_NE(cap.lines[0].find(file.string()), std::string::npos);
        EXPECT_EQ(slurp(file), text);  // not replaced by defaults on its own
        // Setting a value is what finally replaces the damaged text; the next line reopens the
        // file to show it is readable again.
        s.setFloat("musicVol", 0.5f);
        EXPECT_EQ(Settings(file).getFloat("musicVol"), 0.5f);
    }
}

TEST(Paths, AtomicWriteReplacesWholeAndFailsCleanly) {
    TempDir d;
    const fs::path file = d.path / "save.xml";
    ASSERT_TRUE(paths::writeFileAtomic(file, "first"));
    ASSERT_TRUE(paths::writeFileAtomic(file, "second"));
    EXPECT_EQ(slurp(file), "second");
    // No temporary files are left behind.
    int n = 0;
    for (auto& e : fs::directory_iterator(d.path)) { (void)e; ++n; }
    EXPECT_EQ(n, 1);
    if (::geteuid() != 0) {  // root ignores permissions
        // Without write permission on the folder no file can be created or renamed in it. The
        // permission is given back below so that TempDir can delete the folder.
        fs::permissions(d.path, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(paths::writeFileAtomic(file, "third"));
        fs::permissions(d.path, fs::perms::owner_all);
        EXPECT_EQ(slurp(file), "second");
    }
    // A path whose folder is a file can't be written, and says so.
    EXPECT_FALSE(paths::writeFileAtomic(file / "inner.txt", "x"));
}

// A report sent to a pipe or a device is written into it; the rename of a
// whole-file write would have put a plain file in its place.
TEST(Paths, AtomicWriteIntoAPipeLeavesThePipe) {
    TempDir d;
    const fs::path pipe = d.path / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string got;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader needs its
    // own thread.
    std::thread reader([&] {
        std::ifstream in(pipe);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    EXPECT_TRUE(paths::writeFileAtomic(pipe, "report"));
    // The join also makes it correct to read got here, as the other thread has finished with it.
    reader.join();
    EXPECT_EQ(got, "report");
    EXPECT_TRUE(fs::is_fifo(pipe));
    int n = 0;
    for (auto& e : fs::directory_iterator(d.path)) { (void)e; ++n; }
    EXPECT_EQ(n, 1);
    // A folder is no file to write.
    EXPECT_FALSE(paths::writeFileAtomic(d.path, "x"));
    EXPECT_TRUE(fs::is_directory(d.path));
}

TEST(Localisation, UnknownPhraseIsNothingAndTokensAreSubstituted) {
    TempDir d;
    fs::create_directories(d.path / "i18n");
    std::ofstream(d.path / "i18n" / "English.json") << R"({"UI/Hello": "Hello, {player}!", "UI/Plain": "Fire"})";
    std::ofstream(d.path / "i18n" / "Ukrainian.json") << R"({"UI/Plain": "Вогонь"})";
    assets::setRoot(d.path);
    Localisation loc;
    loc.setLanguage("English");
    loc.setToken("player", "Brask");
    EXPECT_EQ(loc.text("UI/Hello").value_or(""), "Hello, Brask!");
    EXPECT_FALSE(loc.text("UI/Missing").has_value());
    loc.setLanguage("Ukrainian");
    EXPECT_EQ(loc.text("UI/Plain").value_or(""), "Вогонь");
    EXPECT_FALSE(loc.text("UI/Hello").has_value());  // no fallback to English
    EXPECT_THROW(loc.setLanguage("Klingon"), AssetError);
    EXPECT_THROW(loc.setLanguage("../English"), AssetError);
    // The two refused languages leave the earlier choice in place.
    EXPECT_EQ(loc.language(), "Ukrainian");
    EXPECT_EQ(loc.languages(), (std::vector<std::string>{"English", "Ukrainian"}));
    assets::setRoot(assets::defaultRoot());
}

// The cores the process may use follow its CPU affinity (`taskset -c 3` is one
// core, where the game keeps no builder thread), not the machine's count.
TEST(Platform, UsableCoresFollowTheAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(eng::platform::usableCores(), CPU_COUNT(&all));
    // A running thread has at least one core in its mask, so the search ends.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Kept in a variable so that the full mask is restored before the result is checked and later
    // tests aren't left on one core.
    const int pinned = eng::platform::usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1);
}
