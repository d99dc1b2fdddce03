#pragma once
// Phrase tables, one JSON file per language in the asset folder's i18n/
// ("English.json", "Ukrainian.json"): {"PhraseName": "text", ...}.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace eng {

class Localisation {
public:
    // Reads i18n/<language>.json. Throws AssetError on a broken table.
    void setLanguage(const std::string& language);
    const std::string& language() const { return language_; }
    std::vector<std::string> languages() const;  // from the files present

    // The phrase in the current language with {tokens} substituted; nothing
    // when the phrase is unknown (no fallback to another language).
    std::optional<std::string> text(const std::string& phrase) const;
    void setToken(const std::string& name, const std::string& value) { tokens_[name] = value; }

    static Localisation& instance();

private:
    std::string language_;
    std::map<std::string, std::string> phrases_;
    std::map<std::string, std::string> tokens_;
};

}  // namespace eng
