// Level 1 played in this process by a test standing in for the player: the
// first shell and the soldier who boards the car, the handed-out mine and
// cluster shell and their taking back, the two holds, and the watches on units
// that die, retreat or are destroyed where the routine waits for them. Then the
// level played by the game itself, headless.
#include <array>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/math/random.h"
#include "game/autoplay/autoplay.h"
#include "game/missions/cut_scene1.h"
#include "game/ui/objective_marker.h"
#include "game/units/bot_script.h"
#include "tests/core/battle_fixture.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

constexpr int kLevel1Scene = 3;
// Far from every unit and route of the level: shells fired here hurt nobody.
const eng::Vec3 kEmptyGround(45.f, 0.f, 25.f);

struct Level1 : Level<CutScene1> {
    // Mines and cluster rounds the player kept from earlier battles.
    void start(int mines = 0, int cluster = 0) {
        SaveClass s = firstRunDefaults();
        s.ammoAllTypes = {0, mines, cluster};
        writeSave(s);
        loadFile("scenes/level1.json", kLevel1Scene);
        cs = comp<CutScene1>(vocab::path::CutScene);
        ASSERT_NE(cs, nullptr);
        // Nothing but the test decides who dies: the gun outlives every case and
        // the friendly squad stays out of the fight.
        brask().health = 1e6f;
        cs->ukrSoldiers.clear();
    }
    // The player's shot of `type` at empty ground; returns once it has left.
    void fire(int type) {
        obj(vocab::path::AimCursor)->transform().setPosition(kEmptyGround);
        ASSERT_TRUE(until([&] { return cs->FireButtonUsable(); }, 30.0));
        if (brask().shellType != type) {
            if (type == 0) hud().StandardHE_Button();
            if (type == 1) hud().RemoteMines_Button();
            if (type == 2) hud().Cluster_Button();
        }
        hud().FireButton();
        ASSERT_TRUE(until([&] { return !cs->FireButtonShown(); }, 10.0));
    }
    bool ammoButtonShown(int type) const {
        return hud().changeAmmoButtons[static_cast<size_t>(type)]->sceneObject().switchedOn();
    }
    // The first standard shell, the damaged tank's end and the order's OK: the
    // routine then hands out the mine.
    void playToTheMine() {
        ASSERT_TRUE(untilStep(2));
        fire(0);
        ASSERT_TRUE(untilStep(6, 30.0));
        unit("Rus/T72_Damaged").GetDamage(100.f, false, eng::Vec3(0.f));
        ASSERT_TRUE(untilStep(8, 30.0));
        ASSERT_TRUE(hud().orderMenuObj->switchedOn());
        hud().OrderMenuOkButton();
        ASSERT_TRUE(untilStep(9, 5.0));
    }
};

// The first shell: the routine goes on only once a standard shell has flown and
// landed. A soldier it killed or knocked (or who is gone) does not board, and
// the car still takes its token hit and flees. A damaged tank that is removed
// rather than killed lets the battle go on as a dead one does.
// The first shell of any type sends the soldier to the car: a returning player
// who opens with a mine or a cluster round is not left waiting for a standard one.
TEST_F(Level1, TheFirstShellSendsTheSoldierToTheCar) {
    enum class Soldier { boards, killed, knocked, destroyed };
    struct Case {
        const char* name;
        bool mineFirst;
        Soldier soldier;
        bool tankDestroyed;
    };
    const Case cases[] = {
        {"a mine first", true, Soldier::boards, false},
        {"a standard shell first", false, Soldier::boards, false},
        {"the soldier killed by the shell", false, Soldier::killed, false},
        {"the soldier knocked by the shell", false, Soldier::knocked, false},
        {"the soldier gone before it lands", false, Soldier::destroyed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.mineFirst ? 1 : 0);
        ASSERT_TRUE(untilStep(2));
        eng::Ref<eng::SceneObject> soldier = obj("Rus/Soldier_UAZ");
        UnitScript& car = unit("Rus/UAZ");
        const float carHealth = car.health;
        fire(c.mineFirst ? 1 : 0);
        EXPECT_EQ(cs->step(), 3);
        EXPECT_FLOAT_EQ(car.health, carHealth);
        if (c.soldier == Soldier::killed) unit("Rus/Soldier_UAZ").GetDamage(100.f, false, eng::Vec3(0.f));
        if (c.soldier == Soldier::knocked) unit("Rus/Soldier_UAZ").knocked = true;
        if (c.soldier == Soldier::destroyed) eng::destroy(soldier.get());
        ASSERT_TRUE(untilStep(6, 30.0));
        EXPECT_FLOAT_EQ(car.health, carHealth - cs->carTokenDamage);
        EXPECT_EQ(comp<BotScript>("Rus/UAZ")->order, BotScript::Order::retreating);
        if (c.soldier == Soldier::boards) {
            EXPECT_FALSE(soldier->switchedOn());
            EXPECT_NEAR(soldier->transform().eulerAngles().y, cs->boardHeading, 0.01f);
            seconds(3.1);
            EXPECT_EQ(soldier.get(), nullptr);
        } else if (c.soldier != Soldier::destroyed) {
            EXPECT_TRUE(soldier->switchedOn());
            seconds(3.1);
            EXPECT_NE(soldier.get(), nullptr);
        }
        seconds(5.0);
        EXPECT_EQ(cs->step(), 6);
        if (c.tankDestroyed) eng::destroy(obj("Rus/T72_Damaged"));
        else unit("Rus/T72_Damaged").GetDamage(100.f, false, eng::Vec3(0.f));
        EXPECT_TRUE(untilStep(7, 5.0));
    }
}

// Whole runs through the level. Each handed-out shell is fired, or the player
// fires a standard shell instead and loses the unfired one 3 s after the launch
// (never below 0, and a stock from earlier battles keeps its button). The
// holds: the BMP-2 comes 35 s after the hold began while the second wave holds
// out, the T-72 72 s after the BMP-2's retreat watch began while it neither
// dies nor retreats. A BMP-2 that dies, retreats or is destroyed beyond z 103
// ends the wait for it to come near, and the T-72 follows.
TEST_F(Level1, HandedOutShellsAndTheHolds) {
    enum class Bmp2 { holds, diesFar, retreatsFar, destroyedFar };
    struct Case {
        const char* name;
        std::array<int, 3> earlier;  // stock kept from earlier battles
        bool firesHandedOut;
        bool spentBeforeTakeBack;  // the stock is already 0 when the take-back comes
        bool wave2HoldsOut;
        Bmp2 bmp2;
    };
    const Case cases[] = {
        {"fires both, everyone holds", {0, 0, 0}, true, false, true, Bmp2::holds},
        {"keeps earlier rounds, BMP-2 dies far off", {0, 2, 1}, false, false, false, Bmp2::diesFar},
        {"fires standard instead, BMP-2 retreats far off", {0, 0, 0}, false, false, false, Bmp2::retreatsFar},
        {"stock spent before the take-back, BMP-2 destroyed far off", {0, 0, 0}, false, true, false,
         Bmp2::destroyedFar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.earlier[1], c.earlier[2]);
        playToTheMine();
        for (int type : {1, 2}) {
            SCOPED_TRACE(type == 1 ? "mine" : "cluster");
            const int before = c.earlier[static_cast<size_t>(type)];
            if (type == 2) {
                ASSERT_TRUE(untilStep(14, 60.0));
            }
            EXPECT_EQ(brask().ammoAllTypes[static_cast<size_t>(type)], before + 1);
            EXPECT_TRUE(ammoButtonShown(type));
            EXPECT_EQ(brask().shellType, type);
            EXPECT_TRUE(comp<eng::Text>("Canvas/GameMenuHolder/HelpText")->sceneObject().switchedOn());
            fire(c.firesHandedOut ? type : 0);
            seconds(0.5);
            const int launched = brask().ammoAllTypes[static_cast<size_t>(type)];
            EXPECT_EQ(launched, c.firesHandedOut ? before : before + 1);
            if (c.spentBeforeTakeBack) brask().ammoAllTypes[static_cast<size_t>(type)] = 0;
            seconds(2.4);
            EXPECT_EQ(brask().ammoAllTypes[static_cast<size_t>(type)], c.spentBeforeTakeBack ? 0 : launched);
            ASSERT_TRUE(untilStep(type == 1 ? 12 : 16, 30.0));
            const int expected = c.spentBeforeTakeBack ? 0 : before;
            EXPECT_EQ(brask().ammoAllTypes[static_cast<size_t>(type)], expected);
            if (!c.firesHandedOut) {
                EXPECT_EQ(ammoButtonShown(type), expected > 0);
            }
            EXPECT_EQ(hud().ammoValues[static_cast<size_t>(type)]->text, std::to_string(expected));
        }

        ASSERT_TRUE(untilStep(17, 30.0));
        const double holdStart = now();
        eng::SceneObject* bmp2 = obj("Rus/BMP-2");
        if (!c.wave2HoldsOut)
            for (const auto& b : cs->rusSoldiersWave2_BS)
                if (BotScript* bot = b.get()) bot->GetDamage(100.f, false, eng::Vec3(0.f));
        if (c.bmp2 != Bmp2::holds) {
            // Authored beyond the line it must cross, standing.
            bmp2->transform().setPosition(eng::Vec3(25.f, 0.f, 115.f));
            comp<BotScript>("Rus/BMP-2")->canNotMove = true;
        }
        ASSERT_TRUE(until([&] { return bmp2->switchedOn(); }, 40.0));
        const double bmp2At = now() - holdStart;
        // A beaten wave is seen at the next poll, a second after the hold began.
        EXPECT_NEAR(bmp2At, c.wave2HoldsOut ? 35.0 : 1.0, 0.1);
        eng::Ref<eng::SceneObject> bmp2Ref = bmp2;
        frames(1);
        switch (c.bmp2) {
        case Bmp2::holds: break;
        case Bmp2::diesFar: unit("Rus/BMP-2").GetDamage(1000.f, false, eng::Vec3(0.f)); break;
        case Bmp2::retreatsFar: comp<BotScript>("Rus/BMP-2")->order = BotScript::Order::retreating; break;
        case Bmp2::destroyedFar: eng::destroy(bmp2); break;
        }
        EXPECT_TRUE(untilStep(19, c.bmp2 == Bmp2::holds ? 1.0 : 3.0));
        if (cs->step() < 19) continue;
        const double watchStart = now();
        eng::SceneObject* t72 = obj("Rus/T72");
        ASSERT_TRUE(until([&] { return t72->switchedOn(); }, 80.0));
        EXPECT_NEAR(now() - watchStart, c.bmp2 == Bmp2::holds ? 72.0 : 2.0, 0.1);
        EXPECT_EQ(c.bmp2 == Bmp2::destroyedFar, bmp2Ref.get() == nullptr);
        if (c.bmp2 == Bmp2::holds) {
            EXPECT_FALSE(unit("Rus/BMP-2").dead);
        }
        EXPECT_EQ(cs->step(), 21);
    }
}

// The built-in player on the level: it reads the order for a second of real
// time with the battle stopped, taps OK, and the routine hands out the mine.
TEST_F(Level1, TheBuiltInPlayerConfirmsTheOrder) {
    start();
    autoplay::attach(*rt);
    // Its first shell may already have destroyed the damaged tank.
    ASSERT_TRUE(untilStep(6, 60.0));
    if (UnitScript* tank = cs->t72_Damaged_US.get(); tank && !tank->dead) tank->GetDamage(100.f, false, eng::Vec3(0.f));
    ASSERT_TRUE(untilStep(8, 60.0));
    ASSERT_TRUE(hud().orderMenuObj->switchedOn());
    frames(55);
    EXPECT_TRUE(hud().orderMenuObj->switchedOn());
    EXPECT_EQ(rt->time().timeScale, 0.f);
    EXPECT_EQ(cs->step(), 8);
    frames(10);
    EXPECT_FALSE(hud().orderMenuObj->switchedOn());
    EXPECT_EQ(rt->time().timeScale, 1.f);
    EXPECT_TRUE(untilStep(9, 1.1));
    autoplay::detach(*rt);
}

// After each help text the target the level waits for is marked on the field,
// labelled in the player's language, until it is destroyed: the car, and when it
// has fled, the damaged tank; a first shot that misses leaves the car marked.
TEST_F(Level1, TheNextObjectiveIsMarkedOverItsTargetUntilItIsDestroyed) {
    start();
    ObjectiveMarkerScript* marker = comp<ObjectiveMarkerScript>("Canvas/GameMenuHolder/ObjectiveMarker");
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(cs->objectiveMarker.get(), marker);
    EXPECT_EQ(marker->marked(), nullptr);
    ASSERT_TRUE(untilStep(2));
    frames(2);
    UnitScript& car = unit("Rus/UAZ");
    EXPECT_EQ(marker->marked(), &car);
    EXPECT_TRUE(marker->shown());
    const std::string carLabel = marker->text->text;
    EXPECT_EQ(carLabel, gms().Txt("Objective/Car"));
    EXPECT_NE(carLabel, "Objective/Car");  // a phrase of the file, not its key
    // The label stands over the car on the screen.
    const eng::Vec3 carOnScreen = eng::Camera::main()->worldToScreen(car.transform().position());
    const eng::UiRect r = marker->label->component<eng::AnchoredRect>()->screenRect();
    EXPECT_NEAR(r.center().x, carOnScreen.x, 2.f);
    EXPECT_GT(r.min.y, carOnScreen.y);

    fire(0);  // at empty ground: a miss
    EXPECT_EQ(marker->marked(), &car);
    ASSERT_TRUE(untilStep(6, 30.0));
    frames(1);
    UnitScript& tank = unit("Rus/T72_Damaged");
    EXPECT_EQ(marker->marked(), &tank);
    EXPECT_EQ(marker->text->text, gms().Txt("Objective/DamagedTank"));
    EXPECT_TRUE(marker->shown());
    // Paused: no mark over the menu.
    rt->time().timeScale = 0.f;
    frames(1);
    EXPECT_FALSE(marker->shown());
    rt->time().timeScale = 1.f;
    frames(1);
    EXPECT_TRUE(marker->shown());
    tank.GetDamage(100.f, false, eng::Vec3(0.f));
    frames(1);
    EXPECT_EQ(marker->marked(), nullptr);
    EXPECT_FALSE(marker->shown());
}

// A person's play replayed through the command line: the touches of
// data/level1-person-input.json (drags on the field to aim, taps on the ammunition
// buttons, the fire button and the order's OK; every third standard round put
// 9 m beside its target) on a 1280x720 screen at seed 3, from a fresh save. The
// file was written by the built-in player playing as a person does:
//   brask --headless --scene level1 --seed 3 --width 1280 --height 720 --max-time 600
//         --person --record-input tests/missions/data/level1-person-input.json
// A change to the level or its units that moves where things stand by then
// changes what the same touches meet: record it again the same way.
TEST_F(Battle, HeadlessLevel1IsWonByAReplayedPersonLikePlay) {
    const std::string input = std::string(BRASK_TEST_DATA) + "/level1-person-input.json";
    const testsupport::CommandResult r = testsupport::runCommand(
        std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene level1 --seed 3 --width 1280 --height 720" +
        " --max-time 600 --report - --log /dev/null --input " + input + " --data-dir " + dataDir.string() +
        " --config-dir " + dataDir.string() + " 2>/dev/null");
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["result"], "victory") << j.dump(2);
    EXPECT_EQ(j["stars"].get<std::string>().substr(0, 1), "1");
    // Aimed shots, the handed-out mine and cluster round among them, and misses.
    const nlohmann::json& shells = j["summary"]["shells"];
    const int fired = shells["standard_he"].get<int>() + shells["mines"].get<int>() + shells["cluster"].get<int>();
    EXPECT_GE(shells["standard_he"].get<int>(), 6);
    EXPECT_EQ(shells["mines"], 1);
    EXPECT_EQ(shells["cluster"], 1);
    EXPECT_LT(j["summary"]["hits"].get<int>(), fired);
    EXPECT_GE(j["summary"]["enemy_deaths"]["player"].get<int>(), 5);
}

// A person's play, replayed in the process: a few seconds to look and aim at
// the marked target (else the nearest enemy), every third shot landing 9 m
// off, the order confirmed after a moment, the handed-out rounds fired when
// given. From a fresh save the level is won. Unlike the recorded touches above
// it does not depend on where everything stands at each moment, so it holds
// through tuning of the level that the recording must be made again for.
TEST_F(Level1, APersonLikePlayWithSomeMissesWinsTheLevel) {
    // The same battle whatever ran before it in this process (it won on seeds 1-12;
    // one sequence left over from the tests before it lost the gun).
    eng::Random::seed(1);
    writeSave(firstRunDefaults());
    loadFile("scenes/level1.json", kLevel1Scene);
    cs = comp<CutScene1>(vocab::path::CutScene);
    ASSERT_NE(cs, nullptr);
    const ObjectiveMarkerScript* marker = cs->objectiveMarker.get();
    ASSERT_NE(marker, nullptr);
    auto nearestEnemy = [&]() -> const UnitScript* {
        const UnitScript* best = nullptr;
        float bestD = 1e9f;
        for (eng::Transform* t : obj("Rus")->transform().children()) {
            const UnitScript* u = t->sceneObject().component<UnitScript>();
            if (!u || u->dead || !t->sceneObject().switchedOn()) continue;
            const float d = glm::length(t->position());
            if (d < bestD) bestD = d, best = u;
        }
        return best;
    };
    int shots = 0;
    double readyAt = -1.0;
    for (int f = 0; f < 600 * 60 && !gms().battleFinished && !gms().gameOver; ++f) {
        frames(1);
        if (hud().orderMenuObj->switchedOn()) {
            if (readyAt < 0.0) readyAt = f + 90;  // frames: the menu pauses the game time
            if (f >= readyAt) {
                hud().OrderMenuOkButton();
                readyAt = -1.0;
            }
            continue;
        }
        if (!cs->FireButtonUsable()) {
            readyAt = -1.0;
            continue;
        }
        if (readyAt < 0.0) readyAt = f + 150;  // looking and aiming
        if (f < readyAt) continue;
        const UnitScript* aim = marker->marked();
        if (!aim) aim = nearestEnemy();
        if (!aim) continue;
        eng::Vec3 p = aim->transform().position();
        if (++shots % 3 == 0) p.x += 9.f;
        obj(vocab::path::AimCursor)->transform().setPosition(p);
        hud().FireButton();
        readyAt = -1.0;
    }
    EXPECT_TRUE(gms().battleFinished);
    EXPECT_FALSE(gms().gameOver);
    EXPECT_GE(shots, 6);
    EXPECT_EQ(RunStats::current().stars.substr(0, 1), "1");
}

// The level played by the game itself on a fixed seed: the built-in player wins
// it with at least one star, the same seed gives the same report, and with
// nobody at the gun the damaged tank destroys it in the end.
TEST_F(Battle, HeadlessLevel1IsWonByTheBuiltInPlayerAndLostByNobody) {
    auto play = [this](bool autoplay) {
        std::filesystem::remove_all(dataDir);
        std::filesystem::create_directories(dataDir);
        const testsupport::CommandResult r = testsupport::runCommand(
            std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene 3 --seed 6 --max-time 600 --report - " +
            "--log /dev/null" + (autoplay ? " --autoplay" : "") + " --data-dir " + dataDir.string() +
            " --config-dir " + dataDir.string() + " 2>/dev/null");
        EXPECT_EQ(r.code, 0) << r.out;
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        EXPECT_TRUE(j.is_object()) << r.out;
        if (j.is_object()) j.erase("wall_time");
        return j;
    };
    const nlohmann::json won = play(true);
    ASSERT_TRUE(won.is_object());
    EXPECT_EQ(won["scene"], "level1");
    EXPECT_EQ(won["result"], "victory") << won.dump(2);
    EXPECT_EQ(won["stars"].get<std::string>().substr(0, 1), "1") << won.dump(2);
    // Both handed-out rounds were used.
    EXPECT_EQ(won["shots"]["1"], 1);
    EXPECT_EQ(won["shots"]["2"], 1);
    EXPECT_EQ(play(true), won);

    const nlohmann::json lost = play(false);
    ASSERT_TRUE(lost.is_object());
    EXPECT_EQ(lost["result"], "game-over") << lost.dump(2);
    EXPECT_EQ(lost["shots"]["0"], 0);
}

}  // namespace
}  // namespace brask::test
