/*
 * Turns stored settings, an override and the locale into values the game can use, and limits what
 * is stored back. Nothing is kept here: the functions work on the Settings passed in, and stored
 * languages are checked against the caller's list. The setters pass on the result of the store's
 * own write.
 */
#include "engine/services/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/services/log.h"
#include "engine/services/settings.h"

namespace eng::prefs {

namespace {
bool listed(const std::vector<std::string>& available, const std::string& name) {
    return std::find(available.begin(), available.end(), name) != available.end();
}
}  // namespace

std::string localeLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* v : {lcAll, lcMessages, lang}) {
        // An empty variable counts as unset: with LC_ALL "" and LANG "uk_UA.UTF-8" the answer is
        // Ukrainian.
        if (!v || !*v) continue;
        const std::string s = v;
        return s.rfind("uk", 0) == 0 ? "Ukrainian" : "English";
    }
    return "English";
}

std::string systemLanguage() {
    return localeLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string startLanguage(const Settings& s, const std::string& override, const std::vector<std::string>& available,
                          const std::string& localeChoice) {
    // The override is not checked against the list; the caller gets it as given.
    if (!override.empty()) return override;
    if (s.hasKey("language")) {
        const std::string stored = s.getString("language");
        if (listed(available, stored)) return stored;
        log::warn("settings: language \"" + stored + "\" is not one of the game's; ignored");
    }
    // An asset folder without the locale's table still starts.
    if (!listed(available, localeChoice) && listed(available, "English")) return "English";
    // Reached when the locale's language is listed, or when neither it nor English is.
    return localeChoice;
}

std::string languageAt(const std::vector<std::string>& available, int index) {
    // The sign is tested before the cast, since -1 as size_t would be a huge number.
    if (index >= 0 && static_cast<size_t>(index) < available.size()) return available[static_cast<size_t>(index)];
    log::warn("language " + std::to_string(index) + " is not one of the game's " + std::to_string(available.size()) +
              "; ignored");
    return {};
}

bool storeLanguage(Settings& s, const std::string& language, const std::vector<std::string>& available) {
    if (!listed(available, language)) {
        log::warn("language \"" + language + "\" is not one of the game's; not stored");
        return false;
    }
    return s.setString("language", language);
}

float uiScale(const Settings& s) {
    if (!s.hasKey("uiScale")) return 1.f;
    const float v = s.getFloat("uiScale", 1.f);
    // A NaN would pass through clamp unchanged, because comparisons with it are false.
    if (!std::isfinite(v)) return 1.f;
    const float c = std::clamp(v, kUiScaleMin, kUiScaleMax);
    // A stored 2 gives 1.5 and a warning; the stored value stays. The limits are typed out in the
    // message, so they must follow kUiScaleMin and kUiScaleMax.
    if (c != v) {
        char line[96];
        std::snprintf(line, sizeof line, "settings: uiScale %g is outside 0.75 to 1.5; using %g", v, c);
        log::warn(line);
    }
    return c;
}

bool setUiScale(Settings& s, float scale) {
    // setFloat refuses such values, so without this nothing would be stored.
    if (!std::isfinite(scale)) scale = 1.f;
    return s.setFloat("uiScale", std::clamp(scale, kUiScaleMin, kUiScaleMax));
}

// Any non-zero int means on; a value stored as a float reads as off, since getInt does not
// convert.
bool fullscreen(const Settings& s) { return s.getInt("fullscreen", 0) != 0; }

bool setFullscreen(Settings& s, bool on) { return s.setInt("fullscreen", on ? 1 : 0); }

}  // namespace eng::prefs
