#pragma once
// The leaderboard screen: the best runs with rank, name and time, the player's
// own best and rank, and which board it is (the local one, or the score
// server's). It reads the board the service already holds, so a slow or dead
// network never holds up a frame: the screen says it is waiting, or that the
// server can't be reached and the local board is shown. The player's name is
// shown in a text field: a tap (or the change button) edits it, Return, the
// confirm button or a tap outside the controls keeps it, Escape goes back.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/services/leaderboard.h"
#include "engine/ui/text_field.h"
#include "engine/ui/ui.h"

namespace brask {

class LeaderboardScreen final : public eng::Component {
public:
    // One row per rank shown, top first; each holds the texts "Rank", "Name" and "Time".
    std::vector<eng::Ref<eng::SceneObject>> rows;
    eng::Ref<eng::Text> ownText;  // the player's best and rank
    eng::Ref<eng::Text> statusText;  // which board, and how the server is doing
    eng::Ref<eng::TextField> nameField;  // the name runs are recorded under
    eng::Ref<eng::SceneObject> changeNameButton;   // shown while the name is not being edited
    eng::Ref<eng::SceneObject> confirmNameButton;  // shown while it is
    std::string boardId = "survival_time_best";
    float refreshSeconds = 1.f;  // real time, so it refreshes under a paused battle too

    template <class F>
    static void describe(F& f) {
        f.add("rows", &LeaderboardScreen::rows);
        f.add("ownText", &LeaderboardScreen::ownText);
        f.add("statusText", &LeaderboardScreen::statusText);
        f.add("nameField", &LeaderboardScreen::nameField);
        f.add("changeNameButton", &LeaderboardScreen::changeNameButton);
        f.add("confirmNameButton", &LeaderboardScreen::confirmNameButton);
        f.add("boardId", &LeaderboardScreen::boardId);
        f.add("refreshSeconds", &LeaderboardScreen::refreshSeconds);
    }

    // Shows the screen over its siblings and asks for a fresh copy of the server's board.
    void Open();
    void CloseButton();
    void ChangeNameButton();
    void ConfirmNameButton();
    // The name field's submit: what was typed becomes the player's name
    // (tidied; an empty one keeps the old name).
    void SetPlayerName(const std::string& typed);
    void update() override;
    // Fills the rows from what the service holds now.
    void Refresh();

    // The phrase of the status line: the local board, the server's, waiting
    // for its first copy, or the server not reached (the local board shown).
    std::string_view statusPhrase() const;

private:
    void showNameButtons();
    float sinceRefresh_ = 0.f;
    std::string_view nameNote_;  // why the name was not saved, shown on the status line until closed
};

}  // namespace brask
