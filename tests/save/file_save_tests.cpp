// FileSave in its three formats.
#include <gtest/gtest.h>

#include "game/save/file_save.h"
#include "game/save/save_class.h"
#include "save_test_support.h"

namespace brask {
namespace {

using test::LogCapture;
using test::readAll;
using test::TempDir;
using test::writeAll;

// Writes strings and whole records through FileSave as Binary, Xml and Json and checks what comes
// back, what lands on disk and what is logged. Each test has its own temporary directory and log
// capture, and all reads and writes go to one path inside it. The cases separate three outcomes of
// a read: a value, a missing file, and a damaged or unsound one that counts as a failure. The
// sample record moves every field away from its first-run default, so a field lost on the way
// shows up as a difference.
SaveClass sampleRecord() {
    SaveClass r = firstRunDefaults();
    r.levelStars[1] = "111";
    r.levelStars[5] = "100";
    r.noAds = true;
    r.ammoAllTypes = {9, 4, 1};
    r.bonusAtStartStandardHEammo = 3;
    r.survivalBestTime = 83.25f;
    return r;
}

class FileSaveTest : public ::testing::Test {
protected:
    TempDir dir;
    LogCapture log;
    // Just a path: no file exists here until a test writes one, which the missing-file test
    // depends on.
    std::filesystem::path file = dir.path() / "value";
};

TEST_F(FileSaveTest, EveryFormatRoundTripsBothValueTypes) {
    // Holds markup characters, a space and a two-byte UTF-8 letter, so a format that forgets to
    // escape or mangles non-ASCII bytes fails.
    const std::string text = "Zm9v <&> \xD0\x9F";
    for (FileFormat f : {FileFormat::Binary, FileFormat::Xml, FileFormat::Json}) {
        const FileSave fs(f);
        ASSERT_TRUE(fs.WriteToFile(file, text));
        EXPECT_EQ(fs.ReadFromFile<std::string>(file), text) << static_cast<int>(f);
        // Goes over the string file just written, so a write must replace the old content and not
        // add to it.
        ASSERT_TRUE(fs.WriteToFile(file, sampleRecord()));
        EXPECT_EQ(fs.ReadFromFile<SaveClass>(file), sampleRecord()) << static_cast<int>(f);
    }
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(FileSaveTest, XmlStringIsTheSaveFileOuterLayer) {
    const FileSave fs(FileFormat::Xml);
    ASSERT_TRUE(fs.WriteToFile(file, std::string("QUJD")));
    EXPECT_EQ(readAll(file), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string>QUJD</string>");
    ASSERT_TRUE(fs.WriteToFile(file, std::string()));
    EXPECT_EQ(readAll(file), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string />");
    // An empty string is a value in its own right: the result must hold "" and not be nullopt,
    // which stands for a failed or missing read.
    EXPECT_EQ(fs.ReadFromFile<std::string>(file), "");
}

TEST_F(FileSaveTest, MissingFileIsNoErrorAndGivesTheDefault) {
    for (FileFormat f : {FileFormat::Binary, FileFormat::Xml, FileFormat::Json}) {
        const FileSave fs(f);
        EXPECT_EQ(fs.ReadFromFile<std::string>(file), std::nullopt);
        EXPECT_EQ(fs.ReadFromFile<std::string>(file, "fallback"), "fallback");
        EXPECT_EQ(fs.TryReadFromFile<SaveClass>(file).status, FileSave::ReadStatus::Missing);
    }
    // Looks at all captured lines, not just errors, so a missing file must not even cause a
    // warning.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FileSaveTest, DamagedFilesAreOneLoadingErrorNamingTheFile) {
    struct Case {
        const char* name;
        FileFormat format;
        std::string bytes;
    };
    // The binary form starts with a four-byte little-endian length: 9 is announced with 3 bytes
    // present, then 1 with 2 present. The explicit sizes 7 and 6 keep the zero bytes, at which a
    // plain literal would end.
    const Case cases[] = {
        {"binary cut short", FileFormat::Binary, std::string("\x09\x00\x00\x00" "abc", 7)},
        {"binary trailing bytes", FileFormat::Binary, std::string("\x01\x00\x00\x00" "ab", 6)},
        {"json not a string", FileFormat::Json, "{\"a\": 1}"},
        {"json broken", FileFormat::Json, "\"abc"},
        {"xml broken", FileFormat::Xml, "<string>abc"},
        {"xml over 1 MiB", FileFormat::Xml, "<string>" + std::string(1024 * 1024, 'A') + "</string>"},
    };
    for (const Case& c : cases) {
        writeAll(file, c.bytes);
        log.lines.clear();
        const FileSave fs(c.format);
        EXPECT_EQ(fs.ReadFromFile<std::string>(file), std::nullopt) << c.name;
        // The fallback stands in for a missing file only; a damaged one still gives nullopt.
        EXPECT_EQ(fs.ReadFromFile<std::string>(file, "fallback"), std::nullopt) << c.name;
        // Two reads were made since the log was cleared, and each must report exactly one error.
        ASSERT_EQ(log.errors().size(), 2u) << c.name;
        EXPECT_EQ(log.errors()[0].text.rfind("Error while loading: Read ERRORS-file.\n", 0), 0u) << c.name;
        EXPECT_NE(log.errors()[0].text.find(file.string()), std::string::npos) << c.name;
    }
}

TEST_F(FileSaveTest, ExactlyOneMebibyteIsStillRead) {
    // The tags bring the file to 1048576 bytes, the largest size still accepted; the limit itself
    // is inclusive.
    const std::string body(1024 * 1024 - 17, 'A');  // 8 + 9 bytes of tags
    writeAll(file, "<string>" + body + "</string>");
    ASSERT_EQ(std::filesystem::file_size(file), FileSave::kMaxFileBytes);
    EXPECT_EQ(FileSave(FileFormat::Xml).ReadFromFile<std::string>(file), body);
}

TEST_F(FileSaveTest, AValueThatCannotBeEncodedLeavesTheOldFile) {
    const FileSave fs(FileFormat::Xml);
    ASSERT_TRUE(fs.WriteToFile(file, std::string("old")));
    const std::string before = readAll(file);
    // XML 1.0 has no way to carry the control character 0x07, and the byte 0xFF on the next check
    // cannot occur in UTF-8. Both writes aim at the existing file, so encoding must fail before
    // that file is touched.
    EXPECT_FALSE(fs.WriteToFile(file, std::string("bell \x07")));
    EXPECT_FALSE(FileSave(FileFormat::Json).WriteToFile(file, std::string("\xFF")));
    EXPECT_EQ(readAll(file), before);
    ASSERT_EQ(log.errors().size(), 2u);
    EXPECT_EQ(log.errors()[0].text.rfind("Error while saving: Read ERRORS-file.\n", 0), 0u);
}

TEST_F(FileSaveTest, UnsoundRecordIsRefusedInEveryFormat) {
    SaveClass bad = sampleRecord();
    bad.ammoAllTypes[2] = -4;
    for (FileFormat f : {FileFormat::Binary, FileFormat::Xml, FileFormat::Json}) {
        const FileSave fs(f);
        // Writing does not apply the record rules, so the negative count reaches the disk; it is
        // the read that refuses it, whichever format is used.
        ASSERT_TRUE(fs.WriteToFile(file, bad));
        const auto r = fs.TryReadFromFile<SaveClass>(file);
        EXPECT_EQ(r.status, FileSave::ReadStatus::Failed) << static_cast<int>(f);
        EXPECT_NE(r.error.find("ammoAllTypes entry 2"), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace brask
