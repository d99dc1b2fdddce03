#pragma once
// The persistent key-value store (volumes, the chosen language and the like):
// float, int and string values by key, kept in one small JSON file in the
// config folder and written atomically on every change.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace eng {

class Settings {
public:
    // Reads `file`. A missing file is an empty store; a damaged one logs one
    // line (unless `logDamage` is false), reads as empty and is left as it is
    // until the next write.
    explicit Settings(std::filesystem::path file, bool logDamage = true);
    static std::filesystem::path defaultFile();  // <config dir>/settings.json

    float getFloat(const std::string& key, float def = 0.f) const;
    int getInt(const std::string& key, int def = 0) const;
    std::string getString(const std::string& key, const std::string& def = "") const;
    bool hasKey(const std::string& key) const { return values_.count(key) > 0; }

    // Each returns false when the file could not be written (the value is kept in memory).
    bool setFloat(const std::string& key, float v);
    bool setInt(const std::string& key, int v);
    bool setString(const std::string& key, const std::string& v);
    bool deleteKey(const std::string& key);
    bool save() const;

    const std::filesystem::path& file() const { return file_; }
    bool damaged() const { return damaged_; }
    // Why it is damaged, with the place in the file when known ("line 1, column 9: ...").
    const std::string& problem() const { return problem_; }

private:
    using Value = std::variant<float, int, std::string>;
    // Empty when `text` is a good settings document, else why not.
    static std::string readValues(const std::string& text, std::map<std::string, Value>& vals);
    std::filesystem::path file_;
    std::map<std::string, Value> values_;
    bool damaged_ = false;
    std::string problem_;
};

}  // namespace eng
