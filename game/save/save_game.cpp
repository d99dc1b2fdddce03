#include "game/save/save_game.h"

#include <system_error>
#include <utility>

#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "game/save/file_save.h"

namespace brask {
namespace {
namespace fs = std::filesystem;
constexpr const char* kSavingError = "Error while saving: Read ERRORS-file.\n";
}  // namespace

SaveGameStore::SaveGameStore(const fs::path& dataDir, Cryptography cryptography)
    : file_(dataDir.native() + kSaveFileName), cryptography_(std::move(cryptography)) {}

SaveGameStore SaveGameStore::fromSettings() { return SaveGameStore(eng::paths::dataDir(), Cryptography()); }

fs::path SaveGameStore::unreadableCopyPath() const { return fs::path(file_.native() + kUnreadableSuffix); }

std::optional<SaveClass> SaveGameStore::SaveGameFile() const {
    const std::optional<std::string> text = FileSave(FileFormat::Xml).ReadFromFile<std::string>(file_);
    if (!text) return std::nullopt;
    return cryptography_.Decrypt<SaveClass>(*text, file_.string());
}

// Present but not loadable; checked quietly, the load has already said why.
bool SaveGameStore::fileIsUnusable() const {
    const auto read = FileSave(FileFormat::Xml).TryReadFromFile<std::string>(file_);
    if (read.status == FileSave::ReadStatus::Missing) return false;
    if (read.status == FileSave::ReadStatus::Failed) return true;
    SaveClass record;
    std::string error;
    return !cryptography_.TryDecrypt(read.value, record, error);
}

bool SaveGameStore::keepUnreadableCopy() const {
    if (!fileIsUnusable()) return true;
    const fs::path copy = unreadableCopyPath();
    std::error_code ec;
    fs::copy_file(file_, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        eng::log::error(kSavingError + file_.string() + ": cannot be read and could not be copied to " +
                        copy.string() + "; it was left as it was and nothing was saved");
        return false;
    }
    eng::log::warn(file_.string() + ": could not be read; kept as " + copy.string() + " before saving");
    return true;
}

bool SaveGameStore::SaveGameWithSaveClass(const SaveClass& save) const {
    if (const auto fault = findRecordFault(save)) {
        eng::log::error(kSavingError + file_.string() + ": not saved, the record is unsound (" + *fault +
                        "); the file was left as it was");
        return false;
    }
    const std::string text = cryptography_.Encrypt(save);
    // An empty text would replace a good save with "<string />".
    if (text.empty()) {
        eng::log::error(kSavingError + file_.string() +
                        ": not saved, the record could not be encrypted; the file was left as it was");
        return false;
    }
    if (!keepUnreadableCopy()) return false;
    return FileSave(FileFormat::Xml).WriteToFile(file_, text);
}

bool SaveGameStore::SaveGame(const SaveClass& save) const {
    eng::log::info("Game Saved");
    return SaveGameWithSaveClass(save);
}

bool SaveGameStore::DeleteSave() const {
    eng::log::info("Savegame deleted");
    std::error_code ec;
    fs::remove(file_, ec);
    return !ec;
}

}  // namespace brask
