#pragma once
// The player's desktop choices kept in the settings file: the language, the
// UI scale and fullscreen. Reading never throws; a bad stored value is logged
// once and a sane one used in its place.
#include <string>
#include <vector>

namespace eng {

class Settings;

namespace prefs {

inline constexpr float kUiScaleMin = 0.75f;
inline constexpr float kUiScaleMax = 1.5f;

// The language a locale asks for: Ukrainian for "uk..." , else English. The
// first set of LC_ALL, LC_MESSAGES and LANG decides, as in POSIX.
std::string localeLanguage(const char* lcAll, const char* lcMessages, const char* lang);
// The same from this process's environment.
std::string systemLanguage();

// The language to start in: `override` (--lang, not stored) when given, else
// the stored "language" when it is one of `available`, else the locale's.
// A stored name outside the list is logged and ignored.
std::string startLanguage(const Settings& s, const std::string& override, const std::vector<std::string>& available,
                          const std::string& localeChoice);
// The language at `index` of `available` (a language button's number); empty,
// with a log line, when the index is outside the list.
std::string languageAt(const std::vector<std::string>& available, int index);
// Stores the player's choice; a name outside `available` is logged and not stored.
bool storeLanguage(Settings& s, const std::string& language, const std::vector<std::string>& available);

// "uiScale", clamped to [kUiScaleMin, kUiScaleMax] (1 when missing or not finite).
float uiScale(const Settings& s);
bool setUiScale(Settings& s, float scale);  // clamped before it is stored

bool fullscreen(const Settings& s);  // "fullscreen" 0/1
bool setFullscreen(Settings& s, bool on);

}  // namespace prefs
}  // namespace eng
