/*
 * Loads one language's phrase table at a time and answers lookups from it, replacing tokens at
 * each lookup, so a changed token shows without a reload.
 */
#include "engine/services/localisation.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/scene/assets.h"
#include "engine/services/json_text.h"

namespace eng {

using json = nlohmann::json;

Localisation& Localisation::instance() {
    static Localisation l;
    return l;
}

void Localisation::setLanguage(const std::string& language) {
    // Refusing separators and dots keeps the name a single file name inside i18n; "../x" is
    // rejected here.
    if (language.empty() || language.find_first_of("/\\.") != std::string::npos)
        throw AssetError("no language \"" + language + "\"");
    const std::string rel = "i18n/" + language + ".json";
    if (!std::filesystem::exists(assets::resolve(rel))) throw AssetError(assets::display(rel) + ": no such language file");
    json j;
    jsontext::Problem problem;
    if (!jsontext::parse(assets::readText(rel), j, problem))
        throw AssetError(assets::display(rel) + ": " + problem.text());
    if (!j.is_object()) throw AssetError(assets::display(rel) + ": expected {\"phrase\": \"text\", ...}");
    // Filled apart from phrases_, so an error part way leaves the previous language and its
    // phrases in place.
    std::map<std::string, std::string> table;
    for (auto& [k, v] : j.items()) {
        if (!v.is_string()) throw AssetError(assets::display(rel) + ": " + k + ": expected string");
        table[k] = v.get<std::string>();
    }
    phrases_ = std::move(table);
    language_ = language;
}

std::vector<std::string> Localisation::languages() const {
    std::vector<std::string> out;
    const auto dir = assets::resolve("i18n");
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".json") out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> Localisation::text(const std::string& phrase) const {
    auto it = phrases_.find(phrase);
    if (it == phrases_.end()) return std::nullopt;
    std::string s = it->second;
    for (auto& [name, value] : tokens_) {
        const std::string tok = "{" + name + "}";
        // The search resumes after the inserted value, so a value holding its own token does not
        // loop. Tokens go in name order: with a = "{b}" and b = "x", "{a}" becomes "{b}", then
        // "x".
        for (size_t pos = s.find(tok); pos != std::string::npos; pos = s.find(tok, pos + value.size()))
            s.replace(pos, tok.size(), value);
    }
    return s;
}

}  // namespace eng
