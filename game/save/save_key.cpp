/*
 * Finds the save-file key by trying the environment first and then a JSON settings file. The
 * overload with a `problem` argument does the work and reports failure through that text; the one
 * without it logs the text, and the one with no arguments supplies the path under the asset root.
 */
#include "game/save/save_key.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/scene/assets.h"
#include "engine/services/json_text.h"
#include "engine/services/log.h"

namespace brask {

std::optional<std::string> readSaveKey(const std::filesystem::path& configFile, std::string& problem) {
    // A variable set to an empty text counts as unset. When it holds a value, the file is never
    // touched, so a broken config does no harm.
    if (const char* env = std::getenv(kSaveKeyEnv); env && *env) return std::string(env);

    const std::string where = configFile.string();
    // A folder can't be read, a FIFO would block for ever, a device never end.
    std::error_code ec;
    // A missing file is let through here, and the failed open below reports it as unreadable.
    if (const auto kind = std::filesystem::status(configFile, ec).type();
        !ec && kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::not_found) {
        problem = where + ": not a regular file, so there is no save-file key";
        return std::nullopt;
    }
    std::ifstream in(configFile, std::ios::binary);
    if (!in) {
        problem = where + ": cannot be read, so there is no save-file key";
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json j;
    eng::jsontext::Problem bad;
    if (!eng::jsontext::parse(text, j, bad)) {
        // Only the place: the parser's own message may quote the file, key included.
        problem = where + ": " + bad.place() + ": not valid JSON";
        return std::nullopt;
    }
    // A top-level array or number gives end() as well, so it gets the same message as a missing
    // key.
    const auto it = j.is_object() ? j.find("saveKey") : j.end();
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        problem = where + ": \"saveKey\" is missing or not a non-empty text";
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::string> readSaveKey(const std::filesystem::path& configFile) {
    std::string problem;
    auto key = readSaveKey(configFile, problem);
    if (!key) eng::log::error(problem);
    return key;
}

std::optional<std::string> readSaveKey() { return readSaveKey(eng::assets::root() / kConfigFileName); }

}  // namespace brask
