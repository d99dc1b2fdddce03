#include "game/ui/player_name.h"

#include <filesystem>
#include <optional>

#include "engine/leaderboard/protocol.h"
#include "engine/services/log.h"
#include "engine/services/services.h"
#include "engine/services/settings.h"
#include "engine/ui/text_field.h"

namespace brask::player_name {

namespace {

// A name that could not be stored, with the settings file it was meant for:
// another store (a test's, another run's) never sees it.
struct SessionName {
    std::filesystem::path file;
    std::string name;
};
std::optional<SessionName>& sessionName() {
    static std::optional<SessionName> n;
    return n;
}

std::filesystem::path settingsFile() {
    const eng::Settings* s = eng::services().settings.get();
    return s ? s->file() : std::filesystem::path();
}

}  // namespace

std::string current() {
    const auto& kept = sessionName();
    if (kept && kept->file == settingsFile()) return kept->name;
    const eng::Settings* s = eng::services().settings.get();
    const std::string stored = s ? eng::lb::tidyPlayerName(s->getString(kSetting, kDefault)) : std::string();
    return stored.empty() ? kDefault : stored;
}

std::string tidy(std::string_view typed) {
    // The cut may leave a space at the end: tidied again.
    return eng::lb::tidyPlayerName(
        eng::ui::firstCodePoints(eng::lb::tidyPlayerName(eng::ui::typableText(typed)), kMaxLength));
}

std::string shown(std::string_view name) {
    if (eng::ui::codePointCount(name) <= kMaxLength) return std::string(name);
    return eng::ui::firstCodePoints(name, kMaxLength) + "\u2026";
}

Outcome change(std::string_view typed) {
    const std::string name = tidy(typed);
    if (name.empty() || name == current()) return Outcome::Unchanged;
    Outcome outcome = Outcome::NotSaved;
    eng::Settings* s = eng::services().settings.get();
    if (s) {
        // The file read well at start (the game stops on one that does not);
        // one damaged since is left as it is rather than written over.
        const eng::Settings onDisk(s->file(), /*logDamage=*/false);
        if (onDisk.damaged())
            eng::log::error("settings " + s->file().string() + ": " + onDisk.problem() +
                            "; the new player name is kept for this session only");
        else if (s->setString(kSetting, name))  // a write that fails logs its own line
            outcome = Outcome::Saved;
    }
    if (outcome == Outcome::Saved) sessionName().reset();
    else sessionName() = SessionName{settingsFile(), name};
    if (eng::Leaderboard* lb = eng::services().leaderboard.get()) lb->setPlayerName(name);
    return outcome;
}

}  // namespace brask::player_name
