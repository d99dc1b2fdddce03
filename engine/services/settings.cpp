/*
 * Keeps the settings as a map from key to int, float or string, backed by one JSON file. The
 * constructor loads the file through readValues, and a damaged one leaves the map empty, so the
 * getters hand back their callers' defaults. A setter changes the map first and then has save
 * rewrite the whole file, returning whether that worked. Booleans exist only in the file's text
 * and are ints once loaded.
 */
#include "engine/services/settings.h"
#include "engine/core/compat.h"

#include <charconv>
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
    // A missing file is no damage: a first run starts with an empty map and no log line.
    if (!std::filesystem::exists(file_, ec)) return;
    const auto size = std::filesystem::file_size(file_, ec);
    if (ec || size > (1u << 20)) {
        damaged_ = true;
        problem_ = "can't be read or larger than 1 MiB";
        if (logDamage) log::error("settings " + file_.string() + ": can't be read or too large; using defaults");
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Read into a separate map, because readValues may have filled part of it before it meets a
    // bad entry; values_ gets all the entries or none.
    std::map<std::string, Value> vals;
    problem_ = readValues(ss.str(), vals);
    if (problem_.empty()) {
        values_ = std::move(vals);
        return;
    }
    damaged_ = true;
    if (logDamage) log::error("settings " + file_.string() + ": damaged (" + problem_ + "); using defaults");
}

namespace {

bool inIntRange(const json& v) {
    if (!v.is_number_integer()) return false;
    // Compared as unsigned first: 18446744073709551615 would turn into -1 as int64_t and pass the
    // range check below.
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t{std::numeric_limits<int>::max()};
    const int64_t n = v.get<int64_t>();
    return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
}

// Beyond float range the conversion is undefined.
bool inFloatRange(const json& v) {
    return v.is_number() && std::fabs(v.get<double>()) <= std::numeric_limits<float>::max();
}

}  // namespace

std::string Settings::readValues(const std::string& text, std::map<std::string, Value>& vals) {
    json j;
    jsontext::Problem problem;
    if (!jsontext::parse(text, j, problem)) return problem.text();
    if (!j.is_object()) return "expected an object";
    for (auto& [k, v] : j.items()) {
        const std::string bad = "entry \"" + k + "\" has a bad value";
        if (v.is_object()) {
            // The typed form earlier versions wrote: {"soundVol": {"float": 0.5}}.
            if (v.size() != 1) return "entry \"" + k + "\" is not a value or {type: value}";
            auto it = v.begin();
            if (it.key() == "float" && inFloatRange(*it)) vals[k] = static_cast<float>(it->get<double>());
            else if (it.key() == "int" && inIntRange(*it)) vals[k] = static_cast<int>(it->get<int64_t>());
            else if (it.key() == "string" && it->is_string()) vals[k] = it->get<std::string>();
            else return bad;
        } else if (inIntRange(v)) {
            vals[k] = static_cast<int>(v.get<int64_t>());
        } else if (inFloatRange(v)) {
            // Whole numbers too big for int land here too: 3000000000 fails inIntRange and is kept
            // as the float 3e9.
            vals[k] = static_cast<float>(v.get<double>());
        } else if (v.is_boolean()) {
            vals[k] = v.get<bool>() ? 1 : 0;
        } else if (v.is_string()) {
            vals[k] = v.get<std::string>();
        } else {
            // Null and arrays end here, as do numbers beyond float range; one such entry rejects
            // the whole file.
            return bad;
        }
    }
    return {};
}

float Settings::getFloat(const std::string& key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    if (auto* i = std::get_if<int>(&it->second)) return static_cast<float>(*i);
    return def;
}

int Settings::getInt(const std::string& key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    // Only a whole float converts: 3.0 gives 3, while 2.5 gives def. The limit is 2^24, up to
    // which a float holds every whole number exactly, and it keeps the cast well inside int.
    if (auto* f = std::get_if<float>(&it->second))
        if (std::trunc(*f) == *f && std::fabs(*f) <= 16777216.f) return static_cast<int>(*f);
    return def;
}

std::string Settings::getString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return def;
}

bool Settings::setFloat(const std::string& key, float v) {
    // JSON has no NaN or infinity: the library would write null, and readValues would refuse the
    // whole file at the next start.
    if (!std::isfinite(v)) return false;
    values_[key] = v;
    // The new value stays in memory for this run even when the write fails.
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
    // Nothing to remove counts as success and spares a write.
    if (!values_.erase(key)) return true;
    return save();
}

bool Settings::save() const {
    // Plain values, so the file reads and edits as the README shows it. A float
    // goes out in its shortest form (0.7, not 0.699999988) and keeps its point
    // (1.0), so it reads back as the same float.
    json j = json::object();
    for (auto& [k, v] : values_) {
        if (auto* f = std::get_if<float>(&v)) {
            char buf[32];
            const auto r = eng::compat::toChars(buf, buf + sizeof buf, *f);
            double d = *f;
            // The stored double has to come from the short text: dump prints the double 0.7 as
            // 0.7, but a directly widened 0.7f with all its extra digits. The widened value is
            // just what d starts with.
            eng::compat::fromChars(buf, r.ptr, d);
            j[k] = d;
        } else if (auto* i = std::get_if<int>(&v)) {
            j[k] = *i;
        } else {
            j[k] = std::get<std::string>(v);
        }
    }
    const bool ok = paths::writeFileAtomic(file_, j.dump(2) + "\n");
    if (!ok) log::error("settings " + file_.string() + ": can't be written");
    return ok;
}

}  // namespace eng
