#pragma once
// The leaderboard screen: the best runs with rank, name and time, the player's
// own best and rank, and which board it is (the local one, or the score
// server's). It reads the board the service already holds, so a slow or dead
// network never holds up a frame: the screen says it is waiting, or that the
// server can't be reached and the local board is shown.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/services/leaderboard.h"
#include "engine/ui/ui.h"

namespace brask {

class LeaderboardScreen final : public eng::Component {
public:
    // One row per rank shown, top first; each holds the texts "Rank", "Name" and "Time".
    std::vector<eng::Ref<eng::SceneObject>> rows;
    eng::Ref<eng::Text> ownText;  // the player's best and rank
    eng::Ref<eng::Text> statusText;  // which board, and how the server is doing
    eng::Ref<eng::Text> playerText;  // the name runs are recorded under
    std::string boardId = "survival_time_best";
    float refreshSeconds = 1.f;  // real time, so it refreshes under a paused battle too

    template <class F>
    static void describe(F& f) {
        f.add("rows", &LeaderboardScreen::rows);
        f.add("ownText", &LeaderboardScreen::ownText);
        f.add("statusText", &LeaderboardScreen::statusText);
        f.add("playerText", &LeaderboardScreen::playerText);
        f.add("boardId", &LeaderboardScreen::boardId);
        f.add("refreshSeconds", &LeaderboardScreen::refreshSeconds);
    }

    // Shows the screen over its siblings and asks for a fresh copy of the server's board.
    void Open();
    void CloseButton();
    void update() override;
    // Fills the rows from what the service holds now.
    void Refresh();

    // The phrase of the status line: the local board, the server's, waiting
    // for its first copy, or the server not reached (the local board shown).
    std::string_view statusPhrase() const;

private:
    float sinceRefresh_ = 0.f;
};

}  // namespace brask
