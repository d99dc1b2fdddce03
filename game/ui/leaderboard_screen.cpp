/*
 * Shows a board of best times with the player's own result, a status line and an editable name.
 * Opening, a changed name and a timer in update() all lead to Refresh(), which rereads the board
 * and rewrites the texts. The name buttons follow the field's editing state instead of keeping a
 * flag of their own. A note about a name that could not be saved is shared between SetPlayerName()
 * and Refresh(), and takes the place of the connection status.
 */
#include "game/ui/leaderboard_screen.h"

#include <cstdio>

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#if !defined(__EMSCRIPTEN__)
#include "engine/leaderboard/online_leaderboard.h"
#endif
#include "engine/services/services.h"
#include "game/core/phrases.h"
#include "game/ui/player_name.h"

namespace brask {

namespace {

std::string phraseText(std::string_view name) {
    return eng::services().localisation().text(std::string(name)).value_or(std::string());
}

std::string clock(int64_t ms) {
    // Whole seconds, cut and not rounded: 125900 ms gives 125 s, shown as "02:05". Negative times
    // show as "00:00", and minutes run on past 59.
    const int64_t s = ms > 0 ? ms / 1000 : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return buf;
}

void replaceAll(std::string& s, const std::string& token, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the token is not
    // replaced again. The token must not be empty, or the loop would never end.
    for (size_t at = s.find(token); at != std::string::npos; at = s.find(token, at + value.size()))
        s.replace(at, token.size(), value);
}

void setChildText(eng::SceneObject& row, const char* child, const std::string& text) {
    if (eng::Transform* t = row.transform().find(child))
        if (auto* tx = t->sceneObject().component<eng::Text>()) tx->text = text;
}

}  // namespace

void LeaderboardScreen::Open() {
    if (eng::Leaderboard* lb = eng::services().leaderboard.get()) lb->show(boardId);
    // Cleared before Refresh(), so that a note from the last visit does not hide the connection
    // status.
    nameNote_ = {};
    sceneObject().transform().moveLastAmongSiblings();
    sceneObject().setActive(true);
    Refresh();
    showNameButtons();
}

// Closing while the name is edited gives the old one back (the field does so as it is switched off).
void LeaderboardScreen::CloseButton() { sceneObject().setActive(false); }

void LeaderboardScreen::ChangeNameButton() {
    if (eng::TextField* f = nameField.get()) f->focus();
    showNameButtons();
}

void LeaderboardScreen::ConfirmNameButton() {
    if (eng::TextField* f = nameField.get()) f->submit();
    showNameButtons();
}

void LeaderboardScreen::SetPlayerName(const std::string& typed) {
    const player_name::Outcome o = player_name::change(typed);
    // Must be set before Refresh() below, which prints it. It then outlasts the timed refreshes,
    // until the next name change or Open().
    nameNote_ = o == player_name::Outcome::NotSaved ? phrase::LeaderboardNameNotSaved : std::string_view();
    // Tidied, or the old name back for an empty one.
    if (eng::TextField* f = nameField.get()) f->setValue(player_name::current());
    Refresh();
}

void LeaderboardScreen::showNameButtons() {
    const eng::TextField* f = nameField.get();
    const bool editing = f && f->editing();
    if (eng::SceneObject* b = changeNameButton.get()) b->setActive(!editing);
    if (eng::SceneObject* b = confirmNameButton.get()) b->setActive(editing);
}

void LeaderboardScreen::update() {
    // Escape while the name is edited reaches the field, not this screen (the input queue sees to it).
    const eng::Input& in = eng::rt().input();
    if (in.keyPressedThisFrame(eng::Key::Escape) || in.keyPressedThisFrame(eng::Key::Back)) {
        CloseButton();
        return;
    }
    showNameButtons();
    if (eng::Leaderboard* lb = eng::services().leaderboard.get()) lb->poll();
    // Unscaled time keeps the refreshes coming while the game's time is stopped.
    sinceRefresh_ += eng::time().unscaledDeltaTime;
    if (sinceRefresh_ >= refreshSeconds) Refresh();
}

std::string_view LeaderboardScreen::statusPhrase() const {
#if defined(__EMSCRIPTEN__)
    return phrase::LeaderboardBrowser;
#else
    eng::Leaderboard* lb = eng::services().leaderboard.get();
    // The cast also gives null when there is no leaderboard at all, so that case reads as local
    // too.
    auto* online = dynamic_cast<eng::OnlineLeaderboard*>(lb);
    if (!online) return phrase::LeaderboardLocal;
    // Tested before the view, so an error shows as offline even if a board was received earlier.
    if (!online->lastError().empty()) return phrase::LeaderboardOffline;
    return online->onlineView(boardId) ? phrase::LeaderboardOnline : phrase::LeaderboardWaiting;
#endif
}

void LeaderboardScreen::Refresh() {
    sinceRefresh_ = 0.f;
    eng::Leaderboard* lb = eng::services().leaderboard.get();
    eng::LeaderboardView view;
    if (lb) view = lb->view(boardId, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        eng::SceneObject* row = rows[i].get();
        if (!row) continue;
        const bool has = i < view.top.size();
        // Rows past the last entry are switched off: with ten rows and three entries, rows 0 to 2
        // stay on.
        row->setActive(has);
        if (!has) continue;
        const eng::LeaderboardEntry& e = view.top[i];
        setChildText(*row, "Rank", std::to_string(e.rank));
        setChildText(*row, "Name", player_name::shown(e.player));
        setChildText(*row, "Time", clock(e.milliseconds));
    }
    if (eng::Text* t = ownText.get()) {
        if (view.own) {
            std::string s = phraseText(phrase::LeaderboardYourBest);
            replaceAll(s, "{time}", clock(view.own->milliseconds));
            replaceAll(s, "{rank}", std::to_string(view.own->rank));
            t->text = s;
        } else {
            t->text = phraseText(phrase::LeaderboardNoRun);
        }
    }
    if (eng::Text* t = statusText.get()) t->text = phraseText(nameNote_.empty() ? statusPhrase() : nameNote_);
    // Left alone during editing, as a timed refresh would otherwise overwrite what the player is
    // typing.
    if (eng::TextField* f = nameField.get(); f && !f->editing()) f->setValue(player_name::current());
}

}  // namespace brask
