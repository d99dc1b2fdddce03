/*
 * Keeps typed values in a map backed by one JSON file. The constructor loads the file through
 * readValues and takes the result whole or not at all; the getters read just the map. The setters
 * change the map first and then call save, which rewrites the whole file from it. After a damaged
 * load the map is empty, so the first successful write replaces the old file's entries.
 */
#include "engine/services/settings.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/services/json_text.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"

namespace eng {

using json = nlohmann::json;

std::filesystem::path Settings::defaultFile() { return paths::configDir() / "settings.json"; }

Settings::Settings(std::filesystem::path file, bool logDamage) : file_(std::move(file)) {
    std::error_code ec;
    // An error while looking also ends here, and the store starts empty without being marked
    // damaged.
    if (!std::filesystem::exists(file_, ec)) return;
    const auto size = std::filesystem::file_size(file_, ec);
    // Checked before reading, so an oversized file is not loaded into memory; the limit is
    // 1,048,576 bytes.
    if (ec || size > (1u << 20)) {
        damaged_ = true;
        problem_ = "can't be read or larger than 1 MiB";
        if (logDamage) log::error("settings " + file_.string() + ": can't be read or too large; using defaults");
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::map<std::string, Value> vals;
    // Read into a local map, because readValues stops at the first bad entry and may have filled
    // in some by then.
    problem_ = readValues(ss.str(), vals);
    if (problem_.empty()) {
        values_ = std::move(vals);
        return;
    }
    // These fields describe the file as it was loaded; a later save does not clear them.
    damaged_ = true;
    if (logDamage) log::error("settings " + file_.string() + ": damaged (" + problem_ + "); using defaults");
}

std::string Settings::readValues(const std::string& text, std::map<std::string, Value>& vals) {
    json j;
    jsontext::Problem problem;
    if (!jsontext::parse(text, j, problem)) return problem.text();
    if (!j.is_object()) return "expected an object";
    for (auto& [k, v] : j.items()) {
        // {"soundVol": {"float": 0.5}} keeps the type exact across a round trip.
        if (!v.is_object() || v.size() != 1) return "entry \"" + k + "\" is not {type: value}";
        auto it = v.begin();
        // Signed and unsigned numbers are tested apart: 18446744073709551615 read as int64_t would
        // turn into -1 and pass the range test. 3000000000 is refused, being above the int
        // maximum.
        const bool isInt = it->is_number_integer() &&
                           (it->is_number_unsigned() ? it->get<uint64_t>() <= uint64_t{std::numeric_limits<int>::max()}
                                                     : it->get<int64_t>() >= std::numeric_limits<int>::min() &&
                                                           it->get<int64_t>() <= std::numeric_limits<int>::max());
        // Beyond float range the conversion is undefined.
        if (it.key() == "float" && it->is_number() && std::fabs(it->get<double>()) <= std::numeric_limits<float>::max())
            vals[k] = static_cast<float>(it->get<double>());
        else if (it.key() == "int" && isInt) vals[k] = static_cast<int>(it->get<int64_t>());
        else if (it.key() == "string" && it->is_string()) vals[k] = it->get<std::string>();
        else return "entry \"" + k + "\" has a bad value";
    }
    return {};
}

float Settings::getFloat(const std::string& key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    // A stored int is widened, so 1 reads as 1.0. getInt does not do the reverse: for a stored
    // float it returns the default.
    if (auto* i = std::get_if<int>(&it->second)) return static_cast<float>(*i);
    return def;
}

int Settings::getInt(const std::string& key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return def;
}

std::string Settings::getString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return def;
}

bool Settings::setFloat(const std::string& key, float v) {
    // JSON has no NaN or infinity. The library would write null, and readValues would then reject
    // the whole file on the next start.
    if (!std::isfinite(v)) return false;
    // The map changes before the write, so after a failed save the getters already return the new
    // value.
    values_[key] = v;
    return save();
}

bool Settings::setInt(const std::string& key, int v) {
    values_[key] = v;
    return save();
}

bool Settings::setString(const std::string& key, const std::string& v) {
    values_[key] = v;
    return save();
}

bool Settings::deleteKey(const std::string& key) {
    // A key that was not there leaves nothing to write, which counts as success.
    if (!values_.erase(key)) return true;
    return save();
}

bool Settings::save() const {
    json j = json::object();
    for (auto& [k, v] : values_) {
        // The doubled braces make a one-member object such as {"int": 3}. The type names must
        // match those readValues accepts.
        if (auto* f = std::get_if<float>(&v)) j[k] = {{"float", *f}};
        else if (auto* i = std::get_if<int>(&v)) j[k] = {{"int", *i}};
        else j[k] = {{"string", std::get<std::string>(v)}};
    }
    const bool ok = paths::writeFileAtomic(file_, j.dump(2) + "\n");
    if (!ok) log::error("settings " + file_.string() + ": can't be written");
    return ok;
}

}  // namespace eng
