#pragma once
// A mission whose level routine the test writes, on the range: the shipped
// range with its fight, or the static one where nothing moves unless the test
// says so.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/missions/cut_scene.h"
#include "tests/core/battle_fixture.h"

namespace brask::test {

struct TestMission final : CutScene {
    std::function<eng::Routine(TestMission&)> level;
    // Set: the loss is heard here instead of the base's lost menu (as survival hears it).
    std::function<void(Loss)> heard;

    void BattleLost(Loss why) override {
        if (heard) heard(why);
        else CutScene::BattleLost(why);
    }

protected:
    eng::Routine LevelCoroutine() override { return level ? level(*this) : idle(); }

private:
    static eng::Routine idle() { co_return; }
};

struct Missions : Battle {
    TestMission* mission = nullptr;

    // The shipped range with its fight, and a sound manager of its own.
    void start(std::function<eng::Routine(TestMission&)> level) {
        writeSave(firstRunDefaults());
        loadBattlefield();
        eng::instantiate(eng::assets::loadTemplate("templates/sound_manager.json"));
        frames(1);
        addMission(std::move(level));
    }
    // The static range: nobody fights, nothing moves.
    void startStill(std::function<eng::Routine(TestMission&)> level = {}) {
        writeSave(firstRunDefaults());
        load();
        frames(1);
        addMission(std::move(level));
    }
    void addMission(std::function<eng::Routine(TestMission&)> level) {
        eng::SceneObject* g = rt->activeScene().createObject("CutScene");
        g->setActive(false);
        mission = g->addComponent<TestMission>();
        mission->level = std::move(level);
        g->setActive(true);
        frames(1);
    }

    double now() const { return rt->time().time; }
    int gameOverLines() const {
        int n = 0;
        for (const std::string& e : errors) n += e.find("Game Over") != std::string::npos;
        return n;
    }
    // A bare bot under "Rus": no body, no agent, never started.
    BotScript* bot(const std::string& name) {
        eng::SceneObject* g = rt->activeScene().createObject(name, &obj("Rus")->transform());
        g->setActive(false);
        return g->addComponent<BotScript>();
    }
    // A unit from its template under its team's group, standing where it is put
    // and shooting at nobody.
    BotScript* unitFrom(const std::string& file, eng::Vec3 pos, const std::string& name) {
        eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(file), &obj("Rus")->transform(), pos,
                                               eng::Quat(1.f, 0.f, 0.f, 0.f));
        g->setName(name);
        auto* b = g->component<BotScript>();
        b->order = BotScript::Order::keepPosAndDefend;
        b->noAttack = true;
        b->canNotMove = true;
        b->canPanic = false;
        b->panicThreshold = 0.f;
        return b;
    }
    // A bare object to serve as an exit or a waypoint.
    eng::Transform& point(const std::string& name, eng::Vec3 pos) {
        eng::SceneObject* g = rt->activeScene().createObject(name);
        g->transform().setPosition(pos);
        return g->transform();
    }
    bool until(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0) && !done(); ++i) frames(1);
        return done();
    }
};

}  // namespace brask::test
