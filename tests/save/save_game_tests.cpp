// The save file end to end: three layers, damaged files, failed writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "game/save/cryptography.h"
#include "game/save/save_cipher.h"
#include "game/save/save_game.h"
#include "game/save/save_xml.h"
#include "save_test_support.h"

namespace brask {
namespace {

namespace fs = std::filesystem;
using test::kTestKey;
using test::LogCapture;
using test::readAll;
using test::TempDir;
using test::writeAll;

// Shared by the expected output and by the hand-made damaged files, so a change to the declaration
// the store writes must be made here too.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
// These three texts are compared as prefixes, including the line break, so a logged error may go
// on with details such as the file's path.
const std::string kLoadingError = "Error while loading: Read ERRORS-file.\n";
const std::string kDecryptingError = "Error while decrypting: Read ERRORS-file.\n";
const std::string kSavingError = "Error while saving: Read ERRORS-file.\n";

// The record held by data/golden_save.xml (made with openssl from its plain text).
SaveClass goldenRecord() {
    // Must stay in step with the golden file, since one test compares bytes. It has eight levels,
    // so it also gives a shorter file than campaignRecord(). 83.25 is exact in binary and so
    // survives the trip through text.
    return SaveClass({"000", "111", "110", "100", "000", "000", "000", "000"}, true, {7, 3, 2}, 2, 83.25f);
}

// Starts from the first-run defaults to get the full 31 levels, then changes some fields of each
// kind so that a field lost on the way shows up in the comparison.
SaveClass campaignRecord() {
    SaveClass r = firstRunDefaults();
    r.levelStars[1] = "111";
    r.levelStars[2] = "110";
    r.levelStars[7] = "101";
    r.noAds = true;
    r.ammoAllTypes = {15, 3, 2};
    r.bonusAtStartStandardHEammo = 4;
    r.survivalBestTime = 83.25f;
    return r;
}

// The text goes in unescaped, so it must hold no markup characters unless a test wants broken XML.
std::string outerFile(const std::string& text) { return kDecl + "\n<string>" + text + "</string>"; }

// Needs a file with both tags present. The 8 is the length of "<string>", so the result starts
// right after the opening tag and ends before the last closing one.
std::string base64Of(const fs::path& saveFile) {
    const std::string f = readAll(saveFile);
    const auto a = f.find("<string>") + 8;
    return f.substr(a, f.rfind("</string>") - a);
}

// Each test gets a folder, a log capture and a store of its own, so leftover copies or log lines
// can't leak from one test to the next.
class SaveGameTest : public ::testing::Test {
protected:
    TempDir dir;
    LogCapture log;
    // Must stay below dir: members are initialised in the order they are declared, and the store
    // takes its path from dir.
    SaveGameStore store{dir.path(), Cryptography(kTestKey)};

    void expectNoSecretsLogged() {
        for (const auto& l : log.lines) {
            EXPECT_EQ(l.text.find(kTestKey), std::string::npos);
            EXPECT_EQ(l.text.find("<levelStars>"), std::string::npos);
            // The check for empty text matters: an empty search string is found at position 0 of
            // every line, which would fail the test for no reason.
            if (fs::exists(store.filePath()) && !base64Of(store.filePath()).empty()) {
                EXPECT_EQ(l.text.find(base64Of(store.filePath()).substr(0, 16)), std::string::npos);
            }
        }
    }
};

TEST_F(SaveGameTest, SavedRecordReadsBackFieldByField) {
    const SaveClass r = campaignRecord();
    ASSERT_EQ(r.levelStars.size(), 31u);
    ASSERT_TRUE(store.SaveGame(r));
    EXPECT_EQ(store.SaveGameFile(), r);
    EXPECT_TRUE(log.anyContains("Game Saved"));
    EXPECT_TRUE(log.errors().empty());
    expectNoSecretsLogged();
    EXPECT_EQ(store.filePath(), fs::path(dir.path().string() + "/Brask_Howitzer_save.xml"));
}

TEST_F(SaveGameTest, FileHoldsExactlyTheThreeLayers) {
    const SaveClass r = campaignRecord();
    ASSERT_TRUE(store.SaveGameWithSaveClass(r));
    const std::string file = readAll(store.filePath());
    // Layer 1: declaration, line break, one <string> with Base64 and nothing else.
    ASSERT_EQ(file.rfind(kDecl + "\n<string>", 0), 0u);
    // 9 is the length of "</string>"; the file has to end right there, without a final line break.
    ASSERT_EQ(file.substr(file.size() - 9), "</string>");
    const std::string b64 = base64Of(store.filePath());
    // The allowed set has no white space, so this also proves that the Base64 is not wrapped into
    // lines.
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Layers 2 and 3: the cipher text decrypts to the one-line record document.
    std::string plain, error;
    ASSERT_TRUE(savexml::writeRecord(r, false, plain, error));
    // A fresh Cryptography with the same key must be enough to read the text; nothing may depend
    // on the state of the store's own object.
    EXPECT_EQ(Cryptography(kTestKey).DecryptString(b64), plain);
    EXPECT_EQ(plain.find('\n'), std::string::npos);
}

TEST_F(SaveGameTest, MatchesAFileMadeWithOpenSsl) {
    const std::string golden = readAll(fs::path(BRASK_TEST_DATA) / "golden_save.xml");
    ASSERT_FALSE(golden.empty());
    ASSERT_TRUE(store.SaveGameWithSaveClass(goldenRecord()));
    // Whole files can be compared because nothing in the encryption is random: key and vector both
    // come from the password's digest, so equal records give equal bytes.
    EXPECT_EQ(readAll(store.filePath()), golden);
    // Puts the openssl bytes in place even if the comparison above failed, so loading is tested on
    // them and not on the store's own output.
    writeAll(store.filePath(), golden);
    EXPECT_EQ(store.SaveGameFile(), goldenRecord());
}

TEST_F(SaveGameTest, NoSaveFileIsAFirstRunWithNothingLogged) {
    EXPECT_EQ(store.SaveGameFile(), std::nullopt);
    // A missing file is the normal state of a new player, so not even an informational line is
    // expected.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(store.unreadableCopies().empty());
}

TEST_F(SaveGameTest, ShorterRecordLeavesNoTrailingBytes) {
    ASSERT_TRUE(store.SaveGameWithSaveClass(campaignRecord()));
    // Eight levels after 31 make the second file shorter. Writing over the old one without cutting
    // it would leave the old tail behind.
    ASSERT_TRUE(store.SaveGameWithSaveClass(goldenRecord()));
    EXPECT_EQ(readAll(store.filePath()), readAll(fs::path(BRASK_TEST_DATA) / "golden_save.xml"));
    EXPECT_EQ(store.SaveGameFile(), goldenRecord());
}

// Every way a file can be unusable: nothing loaded, one error line naming the
// file, and the bytes kept as ".unreadable.<n>" before the next save replaces them.
TEST_F(SaveGameTest, DamagedFileCountsAsNoSaveAndIsKeptBeforeTheNextSave) {
    const std::string goodB64 = base64Of(fs::path(BRASK_TEST_DATA) / "golden_save.xml");
    std::string goodCipher;
    ASSERT_TRUE(savecipher::base64Decode(goodB64, goodCipher));
    std::string flipped = goodCipher;
    // In CBC a flipped bit in one cipher block flips the same bit of the next plain block. The
    // last block takes the final 8 bytes, so size - 9 is the last byte of the block before it; in
    // a 32-byte text that is byte 23, which changes plain byte 31.
    flipped[flipped.size() - 9] ^= 0x01;  // last plain byte: the padding length
    // Well-formed XML with too few levels and fields. It is encrypted with the right key below, so
    // only the check of the record itself can turn it down.
    const std::string shortRecord =
        kDecl + "<SaveClass><levelStars><string>111</string></levelStars><ammoAllTypes><int>1</int>"
                "<int>2</int><int>3</int></ammoAllTypes></SaveClass>";
    // Sound Base64 over whole blocks, so this case differs from a good file in nothing but the
    // key.
    const std::string otherKeyB64 = Cryptography("not the test key").Encrypt(goldenRecord());
    ASSERT_FALSE(otherKeyB64.empty());

    struct Case {
        const char* name;
        std::string bytes;
        const std::string& message;
    };
    // The message tells which layer failed. Trouble with the outer XML or its size is a loading
    // error; once a <string> element has been read, whatever is wrong with its text is a
    // decrypting error, down to the record inside. Several cases carry the good Base64 on purpose:
    // nested, behind an internal entity, or followed by a mebibyte of spaces, which the decoder
    // would skip. A reader that is too lenient would load those and fail the test.
    const Case cases[] = {
        {"empty string element", kDecl + "\n<string />", kDecryptingError},
        {"bad Base64", outerFile("not*base64!"), kDecryptingError},
        {"Base64 cut mid-quad", outerFile(goodB64.substr(0, goodB64.size() - 2)), kDecryptingError},
        {"wrong key", outerFile(otherKeyB64), kDecryptingError},
        {"ciphertext cut to whole blocks",
         outerFile(savecipher::base64Encode(goodCipher.substr(0, goodCipher.size() - 8))), kDecryptingError},
        {"ciphertext cut mid-block", outerFile(savecipher::base64Encode(goodCipher.substr(0, goodCipher.size() - 3))),
         kDecryptingError},
        {"bad padding", outerFile(savecipher::base64Encode(flipped)), kDecryptingError},
        {"record too short", outerFile(savecipher::base64Encode(savecipher::encryptBytes(shortRecord, kTestKey))),
         kDecryptingError},
        {"plain text not XML", outerFile(savecipher::base64Encode(savecipher::encryptBytes("hello", kTestKey))),
         kDecryptingError},
        {"not XML", "Brask save, honest", kLoadingError},
        {"XML cut short", outerFile(goodB64).substr(0, 200), kLoadingError},
        {"another root", kDecl + "<int>5</int>", kLoadingError},
        {"nested element", kDecl + "<string><b>" + goodB64 + "</b></string>", kLoadingError},
        {"external entity",
         kDecl + "\n<!DOCTYPE string [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<string>&x;</string>",
         kLoadingError},
        {"internal entity", kDecl + "\n<!DOCTYPE string [<!ENTITY x \"" + goodB64 + "\">]>\n<string>&x;</string>",
         kLoadingError},
        {"over 1 MiB", outerFile(goodB64 + std::string(1024 * 1024, ' ')), kLoadingError},
        {"empty file", "", kLoadingError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears the copy left by the case before, so that the count of one below belongs to this
        // case alone.
        for (const fs::path& p : store.unreadableCopies()) fs::remove(p, ec);
        writeAll(store.filePath(), c.bytes);
        log.lines.clear();

        EXPECT_EQ(store.SaveGameFile(), std::nullopt);
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text.rfind(c.message, 0), 0u) << errors[0].text;
        EXPECT_NE(errors[0].text.find(store.filePath().string()), std::string::npos) << errors[0].text;
        EXPECT_EQ(errors[0].text.find(kTestKey), std::string::npos);
        EXPECT_EQ(errors[0].text.find(goodB64.substr(0, 16)), std::string::npos);

        // The failed load leaves the file where it was; it is this save that sets the bytes aside
        // before writing the new record.
        ASSERT_TRUE(store.SaveGame(campaignRecord()));
        ASSERT_EQ(store.unreadableCopies().size(), 1u);
        EXPECT_EQ(readAll(store.unreadableCopies().back()), c.bytes);
        EXPECT_EQ(store.SaveGameFile(), campaignRecord());
    }
}

TEST_F(SaveGameTest, UnreadableCopyIsMadeOnlyBeforeTheFirstSave) {
    writeAll(store.filePath(), "damaged");
    ASSERT_EQ(store.SaveGameFile(), std::nullopt);
    ASSERT_TRUE(store.SaveGame(campaignRecord()));
    ASSERT_EQ(store.unreadableCopies().size(), 1u);
    ASSERT_EQ(readAll(store.unreadableCopies().back()), "damaged");
    log.lines.clear();
    SaveClass later = campaignRecord();
    // Makes the second record differ from the first, so the last check can tell that the second
    // save really reached the file.
    later.levelStars[3] = "100";
    ASSERT_TRUE(store.SaveGame(later));
    // The first save has already put a good file in place, so the second finds nothing to keep.
    ASSERT_EQ(store.unreadableCopies().size(), 1u);
    EXPECT_EQ(readAll(store.unreadableCopies().back()), "damaged");
    EXPECT_FALSE(log.anyContains(".unreadable"));
    EXPECT_EQ(store.SaveGameFile(), later);
}

// Each damaged file gets a copy of its own; only the oldest beyond the last
// few are removed.
TEST_F(SaveGameTest, SeveralDamagedFilesAreAllKeptAsideUpToTheLastFew) {
    // Two more than are kept, so the removal of the oldest copy happens twice.
    const size_t damaged = SaveGameStore::kKeptUnreadable + 2;
    for (size_t i = 1; i <= damaged; ++i) {
        SCOPED_TRACE(i);
        writeAll(store.filePath(), "damaged " + std::to_string(i));
        // There is no load before this save, so the save has to find out by itself that the file
        // is damaged.
        ASSERT_TRUE(store.SaveGame(campaignRecord()));
        const auto copies = store.unreadableCopies();
        ASSERT_EQ(copies.size(), std::min(i, SaveGameStore::kKeptUnreadable));
        // Copies are listed oldest first. In the last round i is the kept number plus 2, so
        // copies[0] must hold "damaged 3": 1 and 2 are gone.
        for (size_t k = 0; k < copies.size(); ++k)
            EXPECT_EQ(readAll(copies[k]), "damaged " + std::to_string(i - copies.size() + 1 + k));
    }
    EXPECT_EQ(store.SaveGameFile(), campaignRecord());
}

// A save killed mid-write leaves ".<file>.XXXXXX"; the start of the next run
// removes those, but not a write going on (it holds its file locked), nor
// anything else.
TEST_F(SaveGameTest, StaleTemporaryFilesAreRemovedAtStart) {
    const std::string base = "." + store.filePath().filename().string() + ".";
    for (const char* suffix : {"Ab3xY9", "000000", "zzzzzz"}) writeAll(dir.path() / (base + suffix), "half a save");
    const fs::path live = dir.path() / (base + "LiVe42");
    writeAll(live, "being written");
    // A lock from flock belongs to this open descriptor, so a second open of the file meets it
    // even within the same process. It lasts until the descriptor is closed.
    const int liveFd = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    // Near misses: a suffix of eight characters, a suffix with a hyphen, an unrelated name, and
    // the temporary file of another file.
    const std::vector<fs::path> others = {dir.path() / (base + "toolong1"), dir.path() / (base + "ab-def"),
                                          dir.path() / "notes.txt", dir.path() / ".settings.json.Ab3xY9"};
    for (const fs::path& p : others) writeAll(p, "not ours");
    // The name fits the pattern, but it is a link and not a regular file, so it has to stay.
    fs::create_symlink(dir.path() / "notes.txt", dir.path() / (base + "LinK01"));
    ASSERT_TRUE(store.SaveGame(campaignRecord()));

    EXPECT_EQ(SaveGameStore::removeStaleTemporaries(dir.path()), 3);
    EXPECT_TRUE(log.anyContains("removed 3 temporary"));
    for (const char* suffix : {"Ab3xY9", "000000", "zzzzzz"}) EXPECT_FALSE(fs::exists(dir.path() / (base + suffix)));
    EXPECT_TRUE(fs::exists(live));
    for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(dir.path() / (base + "LinK01")));
    EXPECT_EQ(store.SaveGameFile(), campaignRecord());
    ::close(liveFd);
    // Closing the descriptor dropped the lock, so LiVe42 now counts as stale; the link is still
    // left alone.
    EXPECT_EQ(SaveGameStore::removeStaleTemporaries(dir.path()), 1) << "no longer locked";
}

// A huge sparse file in the save's place is kept aside as it is, not copied
// byte by byte onto the disk.
TEST_F(SaveGameTest, ALargeSparseUnreadableFileIsKeptWithoutACopy) {
    {
        // The inner block closes the stream, so the text is on disk before the file is resized.
        std::ofstream(store.filePath(), std::ios::binary) << "damaged";
    }
    const std::uintmax_t huge = std::uintmax_t{2} << 30;
    // Growing a file this way adds a hole that reads as zeros, so 2 GiB take up almost no disk
    // space where the file system supports it.
    fs::resize_file(store.filePath(), huge);
    ASSERT_EQ(store.SaveGameFile(), std::nullopt);
    ASSERT_TRUE(store.SaveGame(campaignRecord()));
    const auto copies = store.unreadableCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::file_size(copies[0]), huge);
    struct stat st{};
    ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. A dense 2 GiB copy would need 4194304 of them, while
    // the limit of 1 MiB allows fewer than 2048.
    EXPECT_LT(static_cast<std::uintmax_t>(st.st_blocks) * 512u, std::uintmax_t{1} << 20) << "written densely";
    EXPECT_EQ(store.SaveGameFile(), campaignRecord());
}

TEST_F(SaveGameTest, NoSaveWhenTheUnreadableFileCannotBeKept) {
    writeAll(store.filePath(), "damaged");
    // A directory with something in it stands where the first copy would go, so a file can't be
    // renamed over it. The save must then give up and not lose the damaged bytes.
    fs::create_directories(store.unreadableCopyPath(1) / "in the way");
    EXPECT_FALSE(store.SaveGame(campaignRecord()));
    EXPECT_EQ(readAll(store.filePath()), "damaged");
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].text.find(store.filePath().string()), std::string::npos);
}

// Makes every write past a few bytes fail (as a full disk would) for one call.
void withTinyFileLimit(const std::function<void()>& body) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error the store can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    // Only the soft limit is lowered. The hard limit stays, or an unprivileged process could not
    // raise the soft one again afterwards.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(SaveGameTest, FailedWriteLeavesTheOldFile) {
    const SaveClass first = campaignRecord();
    ASSERT_TRUE(store.SaveGame(first));
    const std::string before = readAll(store.filePath());
    SaveClass second = first;
    second.ammoAllTypes = {1, 1, 1};
    // Starts as true so that the check below also fails if the body never ran.
    bool saved = true;
    withTinyFileLimit([&] { saved = store.SaveGame(second); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(store.filePath()), before);
    EXPECT_EQ(store.SaveGameFile(), first);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0].text.rfind(kSavingError, 0), 0u);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SaveGameTest, FailedEncryptionNeverReplacesAGoodFile) {
    ASSERT_TRUE(store.SaveGame(campaignRecord()));
    const std::string before = readAll(store.filePath());
    log.lines.clear();

    // Works on the same folder as store, but an empty password makes encryption return nothing, so
    // this save has no text to write.
    const SaveGameStore keyless(dir.path(), Cryptography(std::string()));
    EXPECT_FALSE(keyless.SaveGame(goldenRecord()));
    EXPECT_EQ(readAll(store.filePath()), before);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].text.find("could not be encrypted"), std::string::npos);
    // The good file must not be set aside either, although the keyless store could not decrypt it.
    EXPECT_TRUE(store.unreadableCopies().empty());
    EXPECT_EQ(store.SaveGameFile(), campaignRecord());
}

TEST_F(SaveGameTest, UnsoundLiveRecordIsNotSaved) {
    ASSERT_TRUE(store.SaveGame(campaignRecord()));
    const std::string before = readAll(store.filePath());
    SaveClass bad = campaignRecord();
    // Other entries are three characters of 0 or 1. This record and the one with a negative time
    // must each be refused with one error line, before the file is touched.
    bad.levelStars[4] = "2";
    EXPECT_FALSE(store.SaveGame(bad));
    bad = campaignRecord();
    bad.survivalBestTime = -1.0f;
    EXPECT_FALSE(store.SaveGame(bad));
    EXPECT_EQ(readAll(store.filePath()), before);
    EXPECT_EQ(log.errors().size(), 2u);
}

TEST_F(SaveGameTest, DeleteSaveRemovesOnlyTheSaveFile) {
    writeAll(store.filePath(), "damaged");
    ASSERT_TRUE(store.SaveGame(campaignRecord()));
    EXPECT_TRUE(store.DeleteSave());
    EXPECT_TRUE(log.anyContains("Savegame deleted"));
    EXPECT_FALSE(fs::exists(store.filePath()));
    // The copy of the damaged file is not part of the save and outlives its deletion.
    EXPECT_EQ(store.unreadableCopies().size(), 1u);
    log.lines.clear();
    EXPECT_EQ(store.SaveGameFile(), std::nullopt);
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(store.DeleteSave()) << "deleting nothing is no failure";
}

TEST_F(SaveGameTest, RewardsAddedWithTheHelperStaySaveable) {
    SaveClass r = campaignRecord();
    r.ammoAllTypes[1] = kMaxAmmoCount - 1;
    // A plain sum would be kMaxAmmoCount + 4. The helper's result has to be a count that the save
    // accepts and reads back unchanged.
    r.ammoAllTypes[1] = addAmmoSaturating(r.ammoAllTypes[1], 5);
    r.bonusAtStartStandardHEammo = addAmmoSaturating(r.bonusAtStartStandardHEammo, 1);
    ASSERT_TRUE(store.SaveGame(r));
    EXPECT_EQ(store.SaveGameFile(), r);
}

TEST_F(SaveGameTest, MissingDataFolderIsCreatedOnSave) {
    const SaveGameStore nested(dir.path() / "a" / "b", Cryptography(kTestKey));
    // Loading from a folder that doesn't exist is a first run as well; the save below then has to
    // create both levels of it.
    EXPECT_EQ(nested.SaveGameFile(), std::nullopt);
    ASSERT_TRUE(nested.SaveGame(goldenRecord()));
    EXPECT_EQ(nested.SaveGameFile(), goldenRecord());
}

}  // namespace
}  // namespace brask
