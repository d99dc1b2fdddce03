// Level 4 played in this process by a test standing in for the player and the
// enemy: the first escape loses; the carriers unload once the column is under
// fire; the attack wave and the friendly BMP-2 come only once "Rus" is empty,
// the soldiers who got out included, after the road's shaping is taken away;
// the order menu holds the waits and, over a lost battle, gives no input back.
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "game/autoplay/autoplay.h"
#include "game/core/campaign.h"
#include "game/missions/cut_scene4.h"
#include "game/units/vehicle_script.h"
#include "tests/core/battle_fixture.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

constexpr int kLevel4Scene = 6;

struct Level4 : Level<CutScene4> {
    void start() { Level::start("scenes/level4.json", "level4", {}, kLevel4Scene); }
    void playToTheColumn() {
        ASSERT_TRUE(untilStep(2, 5.0));
        ASSERT_TRUE(hud().orderMenuObj->switchedOn());
        hud().OrderMenuOkButton();
        ASSERT_TRUE(untilStep(4, 5.0));
    }
    BotScript& vehicle(size_t k) const { return *cs->convoyVehicle_BSs[k].get(); }
    // Every switched-on unit of "Rus" killed until the routine sees the group empty.
    void killRus() {
        for (int f = 0; f < 600 && cs->step() < 5; ++f) {
            for (eng::Transform* t : obj(vocab::path::Rus)->transform().children())
                if (auto* u = t->sceneObject().component<UnitScript>(); u && !u->dead && t->sceneObject().switchedOn())
                    u->GetDamage(1000.f, false, eng::Vec3(0.f));
            frames(1);
        }
    }
};

// The first vehicle through the exit loses the battle, the lost menu titled
// for the convoy; one destroyed there first does not count.
TEST_F(Level4, TheFirstEscapeLoses) {
    for (bool deadFirst : {false, true}) {
        SCOPED_TRACE(deadFirst ? "one destroyed at the exit first" : "the first through");
        start();
        playToTheColumn();
        if (deadFirst) {
            vehicle(0).GetDamage(1000.f, false, eng::Vec3(0.f));
            cs->exitWaypointT->setPosition(vehicle(0).transform().position());
            seconds(1.05);
            EXPECT_EQ(cs->convoyCompletedVeliclesNum, 0);
            EXPECT_FALSE(gms().gameOver);
        }
        BotScript& v = vehicle(deadFirst ? 2 : 0);
        cs->exitWaypointT->setPosition(v.transform().position());
        seconds(1.05);
        EXPECT_EQ(cs->convoyCompletedVeliclesNum, 1);
        EXPECT_FALSE(v.sceneObject().switchedOn());
        EXPECT_TRUE(gms().gameOver);
        EXPECT_EQ(gms().loss, Loss::convoyEscaped);
        seconds(3.1);
        const eng::Transform* title = hud().lostMenuObj->transform().find("Title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->sceneObject().component<eng::Text>()->text, gms().Txt(CutScene::kConvoyLostTitle));
    }
}

// A hit on any convoy vehicle makes both carriers unload at the next poll; a
// carrier that is dead or fleeing by then keeps its troops.
TEST_F(Level4, TheCarriersUnloadOnceTheColumnIsHit) {
    for (bool bmpFlees : {false, true}) {
        SCOPED_TRACE(bmpFlees ? "the BMP-2 flees first" : "both there");
        start();
        playToTheColumn();
        auto& kamaz = dynamic_cast<VehicleScript&>(vehicle(0));
        auto& bmp = dynamic_cast<VehicleScript&>(vehicle(1));
        seconds(2.0);
        EXPECT_TRUE(kamaz.hasTroops);
        EXPECT_TRUE(bmp.hasTroops);
        if (bmpFlees) bmp.order = BotScript::Order::retreating;
        vehicle(2).GetDamage(0.5f, false, eng::Vec3(0.f));
        seconds(1.05);
        EXPECT_FALSE(kamaz.hasTroops);
        EXPECT_EQ(bmp.hasTroops, bmpFlees);
    }
}

// The attack wave comes only when no unit of "Rus" is switched on, the
// soldiers out of the carriers included: the road's shaping is gone first and
// the wave follows 3 s later with the friendly BMP-2 and a new objective.
TEST_F(Level4, TheAttackWaveComesOnlyOnceTheCarriersSoldiersAreGone) {
    start();
    playToTheColumn();
    vehicle(2).GetDamage(0.5f, false, eng::Vec3(0.f));  // sets the unloading off
    seconds(1.05);
    ASSERT_TRUE(until(
        [&] {
            for (eng::Transform* t : obj(vocab::path::Rus)->transform().children())
                if (t->sceneObject().name().find(" from ") != std::string::npos) return true;
            return false;
        },
        15.0));
    for (const eng::Ref<BotScript>& v : cs->convoyVehicle_BSs) v->GetDamage(1000.f, false, eng::Vec3(0.f));
    seconds(3.0);
    // The soldiers who got out still stand.
    EXPECT_EQ(cs->step(), 4);
    std::vector<eng::Ref<eng::SceneObject>> volumes(cs->roadModifierVolumes.begin(), cs->roadModifierVolumes.end());
    ASSERT_FALSE(volumes.empty());
    killRus();
    ASSERT_EQ(cs->step(), 5);
    const double emptied = now();
    frames(1);
    for (const auto& v : volumes) EXPECT_EQ(v.get(), nullptr);
    eng::SceneObject* wave = obj("Rus/Attack_Soldier1");
    ASSERT_TRUE(until([&] { return wave->switchedOn(); }, 5.0));
    EXPECT_NEAR(now() - emptied, cs->afterRebakeWait, 0.05);
    EXPECT_TRUE(obj("Ukr/BMP-2_Ukr")->switchedOn());
    EXPECT_TRUE(hud().orderMenuObj->switchedOn());
}

// The order menu stops the battle: the time it stays open adds nothing to the
// release after it. The objective given after a loss (the convoy beaten after
// an escape) gives the time back with its OK, never the input.
TEST_F(Level4, TheOrderMenuHoldsTheWaitsAndGivesNoInputAfterADefeat) {
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "after a defeat" : "in play");
        start();
        ASSERT_TRUE(untilStep(2, 5.0));
        const double opened = now();
        frames(300);
        EXPECT_DOUBLE_EQ(now(), opened);
        hud().OrderMenuOkButton();
        ASSERT_TRUE(untilStep(3, 1.0));
        const double ok = now();
        ASSERT_TRUE(until([&] { return vehicle(1).sceneObject().switchedOn(); }, 2.0));
        EXPECT_NEAR(now() - ok, cs->releaseGap, 0.05);
        if (!lost) continue;
        cs->exitWaypointT->setPosition(vehicle(0).transform().position());
        seconds(1.05);
        ASSERT_TRUE(gms().gameOver);
        killRus();
        ASSERT_TRUE(untilStep(7, 10.0));
        ASSERT_TRUE(hud().orderMenuObj->switchedOn());
        hud().OrderMenuOkButton();
        EXPECT_EQ(rt->time().timeScale, 1.f);
        EXPECT_FALSE(gms().inputEnabled);
    }
}

// The campaign from launch with one save: main menu, map, each level, the map
// again, until the campaign's last level is won (a lost level restarted); the
// save read back holds a star for each of them.
// Mines on the convoy road. From a first-run record the gun holds none (the
// convoys hand none out; only the rewards of won levels bring them), and its
// mine button stays hidden; holding some from earlier battles, the built-in
// player's first shot at the column is a mine on the course of its lead vehicle,
// ahead of it by the few seconds of the shell's flight and the mines' fall.
TEST_F(Battle, TheBuiltInPlayerMinesTheRoadAheadOfTheLeadVehicleWhenItHoldsMines) {
    struct Case {
        const char* file;
        const char* name;
        int index;
    };
    for (const Case& c : {Case{"scenes/level3.json", "level3", 5}, Case{"scenes/level4.json", "level4", kLevel4Scene}}) {
        SCOPED_TRACE(c.name);
        writeSave(firstRunDefaults());
        loadFile(c.file, c.index, c.name);
        frames(2);
        EXPECT_EQ(brask().ammoAllTypes[1], 0);
        EXPECT_FALSE(hud().changeAmmoButtons[1]->sceneObject().switchedOn());

        SaveClass held = firstRunDefaults();
        held.ammoAllTypes = {0, 3, 0};
        writeSave(held);
        loadFile(c.file, c.index, c.name);
        brask().health = 1e6f;
        autoplay::attach(*rt, autoplay::Mode::play);
        const autoplay::Status* st = autoplay::status(*rt);
        ASSERT_NE(st, nullptr);
        // The first mine shot at the column (level 3's lone lesson truck is no
        // column): where it aims and where its target then is, going.
        bool fired = false, wasFiring = false;
        eng::Vec3 aim(0.f), at(0.f), going(0.f);
        int minesBefore = 0;
        for (int f = 0; f < 300 * 60 && !fired; ++f) {
            minesBefore = brask().ammoAllTypes[1];
            frames(1);
            const bool firing = st->phase == autoplay::Phase::Firing;
            const bool shot = firing && !wasFiring;
            wasFiring = firing;
            if (!shot || st->wantedType != 1 || st->target == "Kamaz_Lesson") continue;
            eng::SceneObject* lead = obj("Rus/" + st->target);
            ASSERT_NE(lead, nullptr) << st->target;
            EXPECT_TRUE(lead->hasTag(vocab::tag::Vehicle)) << st->target;
            const auto* agent = lead->component<eng::NavMeshAgent>();
            ASSERT_NE(agent, nullptr);
            fired = true;
            aim = st->aimPoint;
            at = lead->transform().position();
            going = agent->velocity();
        }
        ASSERT_TRUE(fired);
        ASSERT_GT(glm::length(eng::Vec2(going.x, going.z)), 0.5f) << st->target;
        const eng::Vec2 ahead(aim.x - at.x, aim.z - at.z), dir = glm::normalize(eng::Vec2(going.x, going.z));
        const float along = glm::dot(ahead, dir);
        EXPECT_GT(along, 2.f) << st->target;
        EXPECT_LT(along, 40.f) << st->target;
        // On its course, so on the road it keeps to.
        EXPECT_LT(std::abs(ahead.x * dir.y - ahead.y * dir.x), 4.f) << st->target;
        for (int f = 0; f < 10 * 60 && brask().ammoAllTypes[1] == minesBefore; ++f) frames(1);
        EXPECT_EQ(brask().ammoAllTypes[1], minesBefore - 1);
        autoplay::detach(*rt);
    }
}

TEST_F(Battle, TheCampaignFromLaunchIsWonLevelByLevel) {
    const testsupport::CommandResult r = testsupport::runCommand(
        std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --seed 1 --max-time 3600 --autoplay --campaign " +
        "--report - --log /dev/null --data-dir " + dataDir.string() + " --config-dir " + dataDir.string() +
        " 2>/dev/null");
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["result"], "victory") << j.dump(2);
    // Each level comes from the map, in order; a restart shows as the level twice.
    std::vector<std::string> levels;
    const auto& scenes = j["scenes"];
    ASSERT_GE(scenes.size(), 3u);
    EXPECT_EQ(scenes[0], "main_menu");
    for (size_t i = 1; i < scenes.size(); ++i) {
        const std::string s = scenes[i];
        if (s == "campaign_map") continue;
        if (levels.empty() || levels.back() != s) {
            EXPECT_EQ(scenes[i - 1], "campaign_map") << s;
            levels.push_back(s);
        }
    }
    // Every level of the campaign table, in order.
    std::vector<std::string> campaign;
    const std::string tableFile = std::string(BRASK_SOURCE_ASSETS) + "/scenes/campaign.json";
    std::ifstream in(tableFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const campaign::Table table = campaign::Table::parse(text, tableFile);
    for (const auto& [n, scene] : table.levels()) campaign.push_back(scene);
    ASSERT_GE(campaign.size(), 4u);
    EXPECT_EQ(levels, campaign);
    const std::optional<SaveClass> save = store().SaveGameFile();
    ASSERT_TRUE(save.has_value());
    for (size_t n = 1; n <= campaign.size(); ++n) {  // stars are kept by level number
        SCOPED_TRACE(n);
        ASSERT_GT(save->levelStars.size(), n);
        EXPECT_NE(save->levelStars[n].find('1'), std::string::npos) << save->levelStars[n];
    }
}

}  // namespace
}  // namespace brask::test
