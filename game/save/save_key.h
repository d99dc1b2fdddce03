#pragma once
// The save-file key is a setting, not code: "saveKey" in config.json under the
// asset folder, overridden by the environment variable BRASK_SAVE_KEY. A build
// that must read existing save files needs the value that wrote them.
#include <filesystem>
#include <optional>
#include <string>

namespace brask {

inline constexpr const char* kSaveKeyEnv = "BRASK_SAVE_KEY";
inline constexpr const char* kConfigFileName = "config.json";

// $BRASK_SAVE_KEY when set and not empty, else "saveKey" of `configFile`.
// Nothing, with one error line naming the file, when neither gives a key.
// The key itself is never logged.
std::optional<std::string> readSaveKey(const std::filesystem::path& configFile);
// The same without logging: `problem` gets the line instead.
std::optional<std::string> readSaveKey(const std::filesystem::path& configFile, std::string& problem);
// The same with config.json under eng::assets::root().
std::optional<std::string> readSaveKey();

}  // namespace brask
