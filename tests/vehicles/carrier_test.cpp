// Troop carriers of both kinds and sides, built from the unit templates: what sets
// the unloading off, its timing (doors, a soldier every 1.4 s), where and under
// what name each soldier appears, what a carrier destroyed or knocked down on the
// way does, and that a carrier unloads once.
#include <filesystem>
#include <fstream>
#include <map>

#include "game/missions/bmp2_disembark_script.h"
#include "game/missions/cut_scene.h"
#include "game/missions/kamaz_disembark_script.h"
#include "game/core/run_stats.h"
#include "tests/support/test_dir.h"
#include "tests/vehicles/vehicles_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;

struct Carriers : Vehicles {
    struct Seen {
        double time;
        eng::Vec3 pos;
        Order order;
        eng::SceneObject* g;
    };
    std::map<std::string, Seen> seen;  // soldiers by name, when and where first seen
    VehicleScript* v = nullptr;
    eng::SceneObject* g = nullptr;
    eng::Transform* group = nullptr;

    VehicleScript& carrier(const std::string& file, int team, eng::Vec3 pos, int troops) {
        group = &at(team == 0 ? "Ukr" : "Rus")->transform();
        g = eng::instantiate(eng::assets::loadTemplate(file), group, pos, eng::Quat(1.f, 0.f, 0.f, 0.f));
        v = g->component<VehicleScript>();
        v->canPanic = false;
        v->panicThreshold = 0.f;
        v->noAttack = true;
        v->hasTroops = true;
        if (auto* b = g->component<BMP2DisembarkScript>()) b->troopsNum = troops;
        if (auto* k = g->component<KamazDisembarkScript>()) k->troopsNum = troops;
        frames(1);
        return *v;
    }
    // Steps `s` seconds, noting every soldier the moment it appears in the carrier's group.
    void watch(double s) {
        for (int i = 0; i < static_cast<int>(s * 60.0 + 0.5); ++i) {
            rt->step(1.f / 60.f);
            for (eng::Transform* c : group->children()) {
                const std::string& name = c->sceneObject().name();
                if (name.rfind("Soldier_", 0) != 0 || seen.count(name)) continue;
                const auto* bot = c->sceneObject().component<BotScript>();
                seen[name] = Seen{now(), c->position(), bot ? bot->order : Order::retreating, &c->sceneObject()};
            }
        }
    }
    eng::Transform* door(int i) const {
        return g->transform().find(i == 0 ? "Rig/DoorL" : "Rig/DoorR");
    }
    static float off(const eng::Transform* t, eng::Vec3 euler) {
        return eng::math::angle(t->localRotation(), eng::math::fromEuler(euler));
    }
};

struct Kind {
    const char* file;
    int team;
    bool bmp;
};
const Kind kKinds[] = {{"templates/units/bmp2_bot.json", 0, true},
                       {"templates/units/bmp2_bot_rus.json", 1, true},
                       {"templates/units/kamaz_bot.json", 0, false},
                       {"templates/units/kamaz_bot_rus.json", 1, false}};

// A hit the carrier lives through unloads it: doors over a second (or a second's
// pause), three soldiers 1.4 s apart behind the hull on the soldiers' mesh, in the
// carrier's own side's group, sent forward; then the carrier takes up its order.
TEST_F(Carriers, AHitCarrierLetsItsSoldiersOutOneByOneBehindTheHullAndDrivesOn) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.file);
        seen.clear();
        carrier(k.file, k.team, eng::Vec3(0.f, 0.f, 50.f), 3);
        v->disembarkWhenGetDamage = true;
        const Order before = v->order;
        const eng::Vec3 p = g->transform().position();
        const eng::Vec3 f = g->transform().forward();
        const double t0 = now();
        v->GetDamage(1.f, false, eng::Vec3(0.f));
        EXPECT_FALSE(v->hasTroops);
        eng::SceneObject* exit = k.bmp ? &g->transform().find("Exit")->sceneObject() : nullptr;
        if (k.bmp) {
            frames(1);
            EXPECT_TRUE(exit->switchedOn());
        }
        watch(1.5);
        if (k.bmp) {
            EXPECT_LT(off(door(0), {0.f, 105.f, 0.f}), 0.5f);
            EXPECT_LT(off(door(1), {0.f, -105.f, 180.f}), 0.5f);
            // Both doors swing out behind the hull.
            for (int i : {0, 1}) EXPECT_LT(door(i)->find("Mesh")->position().z, door(i)->position().z - 0.3f);
        }
        watch(4.5);
        ASSERT_EQ(seen.size(), 3u);
        const float behind = k.bmp ? 3.6f : 4.3f;
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            const std::string name = "Soldier_" + std::to_string(n) + " from " + g->name();
            ASSERT_EQ(seen.count(name), 1u) << name;
            const Seen& s = seen[name];
            EXPECT_NEAR(s.time - t0, 1.0 + 1.4 * n, 2.0 / 60.0);
            EXPECT_EQ(s.order, Order::advanceForward);
            EXPECT_EQ(&s.g->transform().parent()->sceneObject(), &group->sceneObject());
            EXPECT_EQ(s.g->component<UnitScript>()->team, k.team);
            const eng::Vec3 want = p - behind * f;
            EXPECT_NEAR(s.pos.x, want.x, 0.2f);
            EXPECT_NEAR(s.pos.z, want.z, 0.2f);
            eng::NavMeshHit hit;
            EXPECT_TRUE(eng::nav::nearestPoint(s.pos, hit, 0.5f, eng::kAllAreas, "Humanoid"));
        }
        watch(2.0);  // the doors close a second after the last soldier's 1.4 s
        if (k.bmp) {
            EXPECT_LT(off(door(0), {0.f, 0.f, 0.f}), 0.5f);
            EXPECT_LT(off(door(1), {0.f, 0.f, 180.f}), 0.5f);
            EXPECT_FALSE(exit->switchedOn());
            // No waypoint left: the BMP-2 goes forward after its troops.
            EXPECT_EQ(v->order, Order::advanceForward);
        } else {
            EXPECT_EQ(v->order, before);
        }
        // Once only: a second hit lets no one else out.
        v->GetDamage(1.f, false, eng::Vec3(0.f));
        watch(6.0);
        EXPECT_EQ(seen.size(), 3u);
        for (auto& [name, s] : seen) eng::destroy(s.g);
        eng::destroy(g);
        frames(1);
    }
}

// A carrier destroyed on the way leaves exactly the soldiers already out; a BMP-2
// killed while its doors move keeps them where they were, its exit still shown.
TEST_F(Carriers, ACarrierDestroyedWhileUnloadingLeavesExactlyTheSoldiersAlreadyOut) {
    struct Case {
        const char* file;
        bool bmp;
        double killAfter;
        size_t out;
    };
    const Case cases[] = {{"templates/units/bmp2_bot_rus.json", true, 0.5, 0},
                          {"templates/units/bmp2_bot_rus.json", true, 1.0 + 1.4 + 0.7, 2},
                          {"templates/units/kamaz_bot_rus.json", false, 1.0 + 1.4 + 0.7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.killAfter));
        seen.clear();
        carrier(c.file, 1, eng::Vec3(0.f, 0.f, 50.f), 5);
        v->disembarkWhenGetDamage = true;
        v->GetDamage(0.5f, false, eng::Vec3(0.f));
        watch(c.killAfter);
        const eng::Quat left = c.bmp ? door(0)->localRotation() : eng::Quat(1.f, 0.f, 0.f, 0.f);
        v->GetDamage(v->health, false, eng::Vec3(0.f));
        ASSERT_TRUE(v->dead);
        watch(10.0);
        EXPECT_EQ(seen.size(), c.out);
        for (size_t n = 0; n < c.out; ++n)
            EXPECT_EQ(seen.count("Soldier_" + std::to_string(n) + " from " + g->name()), 1u) << n;
        if (c.bmp) {
            EXPECT_LT(eng::math::angle(door(0)->localRotation(), left), 0.01f);
            if (c.out == 0) {
                EXPECT_GT(off(door(0), {0.f, 0.f, 0.f}), 10.f);
            }
            EXPECT_TRUE(g->transform().find("Exit")->sceneObject().switchedOn());
        }
        for (auto& [name, s] : seen) eng::destroy(s.g);
        eng::destroy(g);
        frames(1);
    }
    // A carrier whose object is taken away (a retreat's exit) mid-unloading: nothing more comes out.
    seen.clear();
    carrier("templates/units/kamaz_bot_rus.json", 1, eng::Vec3(0.f, 0.f, 50.f), 5);
    v->disembarkWhenGetDamage = true;
    v->GetDamage(0.5f, false, eng::Vec3(0.f));
    watch(1.0 + 1.4 + 0.7);
    eng::destroy(g);
    watch(10.0);
    EXPECT_EQ(seen.size(), 2u);
}

// The other triggers: a mine that breaks a BMP-2's track, and the stop at the end
// of a move for a carrier that does not wait to be hit. Cleared troops never get out.
TEST_F(Carriers, AMineAndTheEndOfAMoveUnloadButClearedTroopsNeverDo) {
    seen.clear();
    carrier("templates/units/bmp2_bot_rus.json", 1, eng::Vec3(0.f, 0.f, 50.f), 2);
    v->TrackHit(g->transform().position() + eng::Vec3(2.f, 0.f, 0.f));
    EXPECT_FALSE(v->hasTroops);
    watch(4.0);
    EXPECT_EQ(seen.size(), 2u);
    eng::destroy(g);
    for (auto& [name, s] : seen) eng::destroy(s.g);
    frames(1);

    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared);
        seen.clear();
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 35.f));
        carrier("templates/units/kamaz_bot_rus.json", 1, eng::Vec3(0.f, 0.f, 60.f), 2);
        v->hasTroops = !cleared;
        v->waypointTsList = {&wp->transform()};
        v->order = Order::moveToWaypointAndAttack;
        v->ExecuteOrder();
        ASSERT_TRUE(until([&] { return v->pathDistanceReached && v->state == State::idle && !v->agent->enabled(); },
                          40.0));
        watch(6.0);
        EXPECT_EQ(seen.size(), cleared ? 0u : 2u);
        EXPECT_FALSE(v->hasTroops);
        for (auto& [name, s] : seen) eng::destroy(s.g);
        eng::destroy(g);
        eng::destroy(wp);
        frames(1);
    }
}

// A carrier knocked down while it unloads does not take up its order while it lies
// knocked; it does so itself once it stands again.
TEST_F(Carriers, AKnockedCarrierTakesUpItsOrderOnlyWhenItStandsAgain) {
    for (const char* file : {"templates/units/bmp2_bot_rus.json", "templates/units/kamaz_bot_rus.json"}) {
        SCOPED_TRACE(file);
        seen.clear();
        carrier(file, 1, eng::Vec3(0.f, 0.f, 50.f), 1);
        v->order = Order::advanceForward;
        v->disembarkWhenGetDamage = true;
        v->GetDamage(0.5f, false, eng::Vec3(0.f));
        watch(1.2);
        v->Knocked();
        bool movedWhileKnocked = false;
        for (int i = 0; i < 60 * 8 && v->knocked; ++i) {
            watch(1.0 / 60.0);
            if (v->knocked && (v->state != State::idle || v->moving)) movedWhileKnocked = true;
        }
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_FALSE(movedWhileKnocked);
        ASSERT_FALSE(v->knocked);
        EXPECT_TRUE(until([&] { return v->state != State::idle || v->moving; }, 5.0));
        for (auto& [name, s] : seen) eng::destroy(s.g);
        eng::destroy(g);
        frames(1);
    }
}

// A mission's token damage unloads a carrier at once; on one that has unloaded it
// only takes 0.01 of its health. A mission's order to a knocked carrier waits for it
// to stand again.
TEST_F(Carriers, TokenDamageUnloadsOnceAndAnOrderWaitsForAKnockedCarrier) {
    seen.clear();
    carrier("templates/units/kamaz_bot_rus.json", 1, eng::Vec3(0.f, 0.f, 50.f), 1);
    v->disembarkWhenGetDamage = true;
    const float health = v->health;
    CutScene::TokenDamage(v);
    EXPECT_FALSE(v->hasTroops);
    watch(3.0);
    EXPECT_EQ(seen.size(), 1u);
    CutScene::TokenDamage(v);
    watch(3.0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_NEAR(v->health, health - 0.02f, 1e-4f);

    v->Knocked();
    const int executed = count(g->name() + " ExecuteOrder");
    CutScene::Command(v, Order::advanceForward);
    EXPECT_EQ(v->order, Order::advanceForward);
    EXPECT_EQ(count(g->name() + " ExecuteOrder"), executed);
    ASSERT_TRUE(until([&] { return !v->knocked; }, 10.0));
    EXPECT_TRUE(until([&] { return v->state != State::idle || v->moving; }, 5.0));
}

// A soldier a BMP-2 lets out is named after it ("Soldier_0 from BMP-2") but is a
// soldier: his muzzle effect stays on after his burst, as every soldier's does,
// and the battle summary counts him as a soldier; the carrier itself counts as a
// carrier and puts its own muzzle flash out.
TEST_F(Carriers, ASoldierLetOutOfABmpIsASoldierWhateverHisName) {
    // The side's soldier with a muzzle effect of his own, so that putting it out shows.
    const std::filesystem::path dir = testsupport::freshTestDir("brask-carrier");
    const std::filesystem::path flashed = dir / "soldier_with_flash.json";
    std::ofstream(flashed) << R"({"object": {"template": "templates/units/soldier_bot_rus.json",
        "components": [{"component": "HumanScript", "firingParticles": ["MuzzleFlash"]}],
        "children": [{"name": "MuzzleFlash", "active": false}]}})";
    seen.clear();
    carrier("templates/units/bmp2_bot_rus.json", 1, eng::Vec3(0.f, 0.f, 50.f), 1);
    ASSERT_EQ(v->kind, UnitScript::Kind::carrier);
    g->component<BMP2DisembarkScript>()->troopPrefab = eng::assets::loadTemplate(flashed.string());
    v->disembarkWhenGetDamage = true;
    // Someone to shoot at, behind the carrier and in the soldier's way.
    UnitScript& foe = target("Foe", 0, eng::Vec3(4.f, 0.f, 30.f));
    foe.health = 1e6f;
    v->GetDamage(0.5f, false, eng::Vec3(0.f));
    watch(1.2);
    const std::string name = "Soldier_0 from " + g->name();
    ASSERT_EQ(seen.count(name), 1u);
    eng::SceneObject* soldier = seen[name].g;
    auto* bot = soldier->component<BotScript>();
    ASSERT_NE(bot, nullptr);
    EXPECT_EQ(bot->kind, UnitScript::Kind::none);
    eng::SceneObject* flash = &soldier->transform().find("MuzzleFlash")->sceneObject();
    const size_t before = firedShots.size();
    ASSERT_TRUE(until([&] { return firedShots.size() > before; }, 15.0));
    EXPECT_TRUE(flash->switchedOn());
    // His burst is over well within a second and a half (at most 7 rounds, 0.1 s apart).
    watch(1.5);
    EXPECT_TRUE(flash->switchedOn());

    // Both die; the summary tells them apart by kind.
    RunStats::current().destroyed.clear();
    bot->GetDamage(bot->health, false, eng::Vec3(0.f));
    v->GetDamage(v->health, false, eng::Vec3(0.f));
    ASSERT_TRUE(bot->dead && v->dead);
    const std::map<std::string, int64_t> want{{"carrier", 1}, {"soldier", 1}};
    EXPECT_EQ(RunStats::current().destroyed, want);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brask::test
