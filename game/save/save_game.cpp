#include "game/save/save_game.h"

#include <algorithm>
#include <string>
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

// The name starts with a slash, so it is joined as text: the path operator / would take it as
// absolute and discard dataDir.
SaveGameStore::SaveGameStore(const fs::path& dataDir, Cryptography cryptography)
    : file_(dataDir.native() + kSaveFileName), cryptography_(std::move(cryptography)) {}

SaveGameStore SaveGameStore::fromSettings() { return SaveGameStore(eng::paths::dataDir(), Cryptography()); }

int SaveGameStore::removeStaleTemporaries(const fs::path& dataDir) {
    const fs::path file(dataDir.native() + kSaveFileName);
    const int removed = eng::paths::removeStaleTemporaries(file);
    if (removed > 0)
        eng::log::info(file.string() + ": removed " + std::to_string(removed) +
                       " temporary file(s) left by saves that were cut short");
    return removed;
}

fs::path SaveGameStore::unreadableCopyPath(unsigned long n) const {
    return fs::path(file_.native() + kUnreadableSuffix + std::to_string(n));
}

namespace {
// n of "<file>.unreadable.<n>", 0 when `name` is not such a copy.
unsigned long copyNumber(const std::string& name, const std::string& prefix) {
    // One to nine digits may follow the prefix, so the largest number, 999,999,999, fits a 32-bit
    // unsigned long.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    unsigned long n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return n;
}
}  // namespace

std::vector<fs::path> SaveGameStore::unreadableCopies() const {
    const std::string prefix = file_.filename().string() + kUnreadableSuffix;
    std::vector<std::pair<unsigned long, fs::path>> found;
    std::error_code ec;
    // A folder that cannot be opened sets ec and ends the loop, which gives an empty list. The
    // file-type query has its own error code, so one odd entry does not stop the scan.
    for (auto it = fs::directory_iterator(file_.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code kind;
        const unsigned long n = copyNumber(it->path().filename().string(), prefix);
        if (n > 0 && it->is_regular_file(kind)) found.emplace_back(n, it->path());
    }
    // Sorting by number rather than by name puts copy 10 after copy 9; keepUnreadableCopy relies
    // on the last entry being the newest.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& [n, p] : found) out.push_back(std::move(p));
    return out;
}

std::optional<SaveClass> SaveGameStore::SaveGameFile() const {
    const std::optional<std::string> text = FileSave(FileFormat::Xml).ReadFromFile<std::string>(file_);
    if (!text) return std::nullopt;
    return cryptography_.Decrypt<SaveClass>(*text, file_.string());
}

// Present but not loadable; checked quietly, the load has already said why.
bool SaveGameStore::fileIsUnusable() const {
    const auto read = FileSave(FileFormat::Xml).TryReadFromFile<std::string>(file_);
    // A missing file is not unusable: a first save has nothing to keep.
    if (read.status == FileSave::ReadStatus::Missing) return false;
    if (read.status == FileSave::ReadStatus::Failed) return true;
    SaveClass record;
    std::string error;
    return !cryptography_.TryDecrypt(read.value, record, error);
}

// A second name for the same bytes: the save that replaces the file goes in by
// rename, so the old contents stay under `copy` whatever their size (a sparse
// file stays sparse). Where the file system has no hard links, a file small
// enough to be a save is copied and a larger one is moved aside.
std::error_code SaveGameStore::keepAs(const fs::path& copy) const {
    std::error_code ec;
    fs::create_hard_link(file_, copy, ec);
    if (!ec || ec == std::errc::file_exists) return ec;
    std::error_code sizeEc;
    const auto size = fs::file_size(file_, sizeEc);
    ec.clear();
    if (!sizeEc && size <= FileSave::kMaxFileBytes) {
        fs::copy_file(file_, copy, fs::copy_options::none, ec);
        return ec;
    }
    if (fs::exists(copy, ec) || ec) return ec ? ec : std::make_error_code(std::errc::file_exists);
    fs::rename(file_, copy, ec);
    return ec;
}

bool SaveGameStore::keepUnreadableCopy() const {
    if (!fileIsUnusable()) return true;
    const std::vector<fs::path> before = unreadableCopies();
    unsigned long next = before.empty() ? 1 : copyNumber(before.back().filename().string(),
                                                         file_.filename().string() + kUnreadableSuffix) + 1;
    // A name taken meanwhile (another game on the same folder) moves on to the next.
    fs::path copy;
    std::error_code ec;
    for (int attempt = 0; attempt < 8; ++attempt, ++next) {
        copy = unreadableCopyPath(next);
        ec = keepAs(copy);
        // Only another kept copy moves us on; anything else in the way is a failure.
        std::error_code kind;
        if (ec != std::errc::file_exists || !fs::is_regular_file(copy, kind)) break;
    }
    if (ec) {
        eng::log::error(kSavingError + file_.string() + ": cannot be read and could not be copied to " +
                        copy.string() + "; it was left as it was and nothing was saved");
        return false;
    }
    eng::log::warn(file_.string() + ": could not be read; kept as " + copy.string() + " before saving");
    const std::vector<fs::path> kept = unreadableCopies();
    for (size_t i = 0; i + kKeptUnreadable < kept.size(); ++i) fs::remove(kept[i], ec);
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
    // Comes after the check and the encryption, so a record that is refused leaves no new copy
    // behind.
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
    // remove does not set ec for an absent file, so deleting when there is no save still returns
    // true.
    fs::remove(file_, ec);
    return !ec;
}

}  // namespace brask
