#pragma once
// A campaign level's scene loaded by its file and name (not by its place in the
// build list), the gun made to outlast every case, and the test standing in for
// the player and the enemy.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "game/units/bot_script.h"
#include "tests/core/battle_fixture.h"

namespace brask::test {

template <class Script>
struct Level : Battle {
    Script* cs = nullptr;

    // Any index will do: the scene is served by its file under that index.
    static constexpr int kAnyIndex = 9;

    // `author` edits the script before its first frame; `index` is the build index
    // it is served under, for tests that follow the scene's place in the list.
    void start(const std::string& file, const std::string& name, const std::function<void(Script&)>& author = {},
               int index = kAnyIndex) {
        writeSave(firstRunDefaults());
        loadFile(file, index, name);
        cs = comp<Script>(vocab::path::CutScene);
        ASSERT_NE(cs, nullptr);
        if (author) author(*cs);
        brask().health = 1e6f;
    }
    double now() const { return rt->time().time; }
    bool until(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0) && !done(); ++i) frames(1);
        return done();
    }
    bool untilStep(int step, double seconds = 60.0) {
        return until([&] { return cs->step() >= step; }, seconds);
    }
    // The battle stopped (as a menu stops it) for `realSeconds` of frames.
    void pause(double realSeconds) {
        const float was = rt->time().timeScale;
        rt->time().timeScale = 0.f;
        seconds(realSeconds);
        rt->time().timeScale = was;
    }
    // Confirms the objective on show; the game time of the confirmation.
    double confirmOrder() {
        EXPECT_TRUE(hud().orderMenuObj->switchedOn());
        hud().OrderMenuOkButton();
        return now();
    }
    static void kill(UnitScript* u) {
        if (u && !u->dead) u->GetDamage(1e4f, false, eng::Vec3(0.f));
    }
    // Every unit now under "Rus" dies.
    void killAllRus() {
        std::vector<UnitScript*> all;
        for (eng::Transform* t : obj(vocab::path::Rus)->transform().children())
            if (auto* u = t->sceneObject().component<UnitScript>(); u && t->sceneObject().switchedOn())
                all.push_back(u);
        for (UnitScript* u : all) kill(u);
    }
    bool missionComplete() const { return obj("Canvas/GameMenuHolder/MissionComplete")->switchedOn(); }
};

}  // namespace brask::test
