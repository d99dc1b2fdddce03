#pragma once
// The save operations the battle manager and the campaign map call.
//
//     SaveGameStore store = SaveGameStore::fromSettings();  // data folder, configured key
//     std::optional<SaveClass> saved = store.SaveGameFile();
//     if (!saved) { /* first run, or a file that cannot be used: firstRunDefaults() */ }
//     ...
//     store.SaveGame(record);  // on mission complete / survival end; false if not saved
//
// SaveGameFile() -> optional<SaveClass>
//     Nothing when there is no save file (no log line), or when the file cannot
//     be used: unreadable, over 1 MiB, not the expected XML, a DOCTYPE, not
//     Base64, wrong key, damaged cipher text, or a record that fails
//     findRecordFault (one error line naming the file; a damaged record is not
//     repaired, the whole file counts as unreadable). A returned record always
//     passes findRecordFault, so the callers may index levelStars[1..7].
// SaveGameWithSaveClass(record) -> bool
//     True when the file now holds the record. Refuses, with one error line and
//     the old file untouched, a record that fails findRecordFault or cannot be
//     encrypted. The file is replaced atomically, so a failed write keeps the
//     old one. Before the first save replaces a file that cannot be read, that
//     file is kept as "<file>.unreadable.<n>" for recovery by hand (a second
//     name for the same bytes, never a dense copy of a large file), n one more
//     than the newest copy's, so no copy overwrites another; the newest
//     kKeptUnreadable copies stay, older ones go (no save if the copy fails).
// SaveGame(record) -> bool
//     Logs "Game Saved", then SaveGameWithSaveClass. The caller builds the
//     record from its live values (stars, noAds, the howitzer's stock, bonus,
//     best time); add rewards with addAmmoSaturating so counts stay valid.
// DeleteSave() -> bool
//     Logs "Savegame deleted" and removes the save file (not the .unreadable copies).
// removeStaleTemporaries(dataDir) -> int
//     At start: removes the temporary files that saves killed mid-write left
//     beside the save file (a save still going on keeps its own).
//
// Game thread only; every call is synchronous.
#include <filesystem>
#include <optional>
#include <vector>

#include "game/save/cryptography.h"
#include "game/save/save_class.h"

namespace brask {

class SaveGameStore {
public:
    static constexpr const char* kSaveFileName = "/Brask_Howitzer_save.xml";
    static constexpr const char* kUnreadableSuffix = ".unreadable.";
    static constexpr std::size_t kKeptUnreadable = 5;

    // The save file is kSaveFileName appended to `dataDir`.
    SaveGameStore(const std::filesystem::path& dataDir, Cryptography cryptography);
    // eng::paths::dataDir() and the key from readSaveKey().
    static SaveGameStore fromSettings();
    static int removeStaleTemporaries(const std::filesystem::path& dataDir);

    std::optional<SaveClass> SaveGameFile() const;
    bool SaveGameWithSaveClass(const SaveClass& save) const;
    bool SaveGame(const SaveClass& save) const;
    bool DeleteSave() const;

    const std::filesystem::path& filePath() const { return file_; }
    std::filesystem::path unreadableCopyPath(unsigned long n) const;  // "<file>.unreadable.<n>"
    std::vector<std::filesystem::path> unreadableCopies() const;      // the kept copies, oldest first

private:
    std::error_code keepAs(const std::filesystem::path& copy) const;
    bool fileIsUnusable() const;
    bool keepUnreadableCopy() const;

    std::filesystem::path file_;
    Cryptography cryptography_;
};

}  // namespace brask
