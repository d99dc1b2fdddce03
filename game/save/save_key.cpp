#include "game/save/save_key.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/scene/assets.h"
#include "engine/services/log.h"

namespace brask {

std::optional<std::string> readSaveKey(const std::filesystem::path& configFile) {
    if (const char* env = std::getenv(kSaveKeyEnv); env && *env) return std::string(env);

    const std::string where = configFile.string();
    std::ifstream in(configFile, std::ios::binary);
    if (!in) {
        eng::log::error(where + ": cannot be read, so there is no save-file key");
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Only the position: the parser's own message may quote the file, key included.
        eng::log::error(where + ": not valid JSON (at byte " + std::to_string(e.byte) + ")");
        return std::nullopt;
    }
    const auto it = j.is_object() ? j.find("saveKey") : j.end();
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        eng::log::error(where + ": \"saveKey\" is missing or not a non-empty text");
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::string> readSaveKey() { return readSaveKey(eng::assets::root() / kConfigFileName); }

}  // namespace brask
