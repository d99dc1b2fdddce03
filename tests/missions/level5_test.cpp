// Level 5 played in this process: nothing happens at the checkpoint until the
// player's first shell has landed; then the booth's door opens, the officers
// (whose scripts start disabled) run to their car, which flees once the last
// of them is in; with the car gone they flee on foot; dead ones never start; one
// knocked down before the alarm gets up and runs once it starts. The passing
// vehicles: vehicle 0 gone releases the next two; the carrier at the
// checkpoint unloads when the alarm finds it there (not when it died meanwhile);
// the tank stopped behind it attacks, or without the alarm drives out and
// escapes; a tank already at its last point when stopped. The friendly BMP
// unloads with one waypoint left. Then the level played by the game itself.
#include <nlohmann/json.hpp>
#include <string>

#include "game/core/health_bar_script.h"
#include "game/missions/cut_scene5.h"
#include "game/units/vehicle_script.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;

// Far from every unit and route of the level.
const eng::Vec3 kEmptyGround(45.f, 0.f, 25.f);

struct Level5 : Level<CutScene5> {
    std::vector<eng::Ref<BotScript>> officers;

    void start() {
        Level::start("scenes/level5.json", "level5");
        officers = cs->checkpointOfficers;
        ASSERT_EQ(officers.size(), 2u);
        ASSERT_TRUE(untilStep(2, 10.0));
        confirmOrder();
    }
    BotScript* vehicle(size_t i) const { return cs->passingVehicle_BSs[i].get(); }
    BotScript* car() const { return cs->uazBS.get(); }
    // The player's first shot, at `where`, once the routine waits for it.
    void fire(eng::Vec3 where = kEmptyGround) {
        obj(vocab::path::AimCursor)->transform().setPosition(where);
        ASSERT_TRUE(untilStep(3, 30.0));
        ASSERT_TRUE(until([&] { return cs->FireButtonUsable(); }, 30.0));
        hud().FireButton();
    }
    void raiseAlarm() {
        fire();
        ASSERT_TRUE(until([&] { return cs->alarm; }, 30.0));
    }
    float doorAngle() const { return cs->doorT->localEulerAngles().y; }
    static bool on(const UnitScript* u) { return u && u->sceneObject().switchedOn(); }
    bool troopsOut(const std::string& carrier) const { return rt->find("Rus/Soldier_0 from " + carrier) != nullptr; }
    static float distanceTo(const UnitScript* u, const eng::Ref<eng::Transform>& t) {
        return eng::math::distance(u->transform().position(), t->position());
    }
};

// Wherever it falls, only the landing of the first shell raises the alarm:
// before it the door is shut, the officers' scripts are off and the guards stand.
TEST_F(Level5, TheAlarmComesWhenTheFirstShellHasLanded) {
    struct Case {
        const char* name;
        eng::Vec3 where;
    };
    const Case cases[] = {{"on empty ground", kEmptyGround}, {"on the checkpoint", eng::Vec3(2.f, 0.f, 72.f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        seconds(10.0);
        EXPECT_FALSE(cs->alarm);
        fire(c.where);
        ASSERT_TRUE(until([&] { return cs->shellActive(0); }, 5.0));
        while (cs->shellActive(0)) {
            EXPECT_FALSE(cs->alarm);
            EXPECT_FLOAT_EQ(doorAngle(), 0.f);
            for (const auto& o : officers)
                if (o.get()) { EXPECT_FALSE(o->enabled()); }
            frames(1);
        }
        frames(1);
        EXPECT_TRUE(cs->alarm);
        // The door swings open over half a second.
        seconds(0.25);
        EXPECT_NEAR(doorAngle(), 55.f, 12.f);
        seconds(0.3);
        EXPECT_NEAR(doorAngle(), cs->doorOpenAngle, 0.01f);
        for (const auto& o : officers)
            if (BotScript* b = o.get(); b && !b->dead) { EXPECT_TRUE(b->enabled()); }
        // The guards that are left make for their positions.
        for (size_t i = 0; i < cs->checkpointSoldiers.size(); ++i) {
            const BotScript* s = cs->checkpointSoldiers[i].get();
            if (!s || s->dead || s->order == Order::retreating) continue;
            EXPECT_EQ(s->order, Order::moveToWaypointAndAttack);
            ASSERT_FALSE(s->waypointTsList.empty());
            EXPECT_EQ(s->waypointTsList.back().get(), cs->soldiersDefenseWaypointsTs[i].get());
        }
        // The friendly attack 25 s after the alarm.
        ASSERT_TRUE(untilStep(6, 26.0));
        EXPECT_FALSE(on(cs->ukrBMP_VS.get()));
        confirmOrder();
        frames(1);
        EXPECT_TRUE(on(cs->ukrBMP_VS.get()));
        EXPECT_EQ(cs->step(), 8);
    }
}

TEST_F(Level5, TheOfficersRunToTheirCar) {
    enum class Before { nothing, bothKilled, oneKnockedLongBefore, oneKnockedJustBefore };
    struct Case {
        const char* name;
        Before before;  // done to the officers before the alarm
        bool carDestroyed;  // at the alarm, before anyone reached it
    };
    const Case cases[] = {
        {"both get in, the car flees", Before::nothing, false},
        {"both killed: the car never moves", Before::bothKilled, false},
        {"the car destroyed: they flee on foot", Before::nothing, true},
        {"one knocked long before the alarm", Before::oneKnockedLongBefore, false},
        {"one still down at the alarm", Before::oneKnockedJustBefore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        BotScript* first = officers[0].get();
        const eng::Vec3 firstAt = first->transform().position();
        if (c.before == Before::bothKilled)
            for (const auto& o : officers) kill(o.get());
        if (c.before == Before::oneKnockedLongBefore) {
            first->Knocked();
            seconds(6.0);
            // Up again, and standing: its script is still off.
            EXPECT_FALSE(first->knocked);
            EXPECT_LT(eng::math::distance(first->transform().position(), firstAt), 0.5f);
            EXPECT_EQ(first->order, Order::moveToNoAttacking);
        }
        fire();
        if (c.before == Before::oneKnockedJustBefore) first->Knocked();
        ASSERT_TRUE(until([&] { return cs->alarm; }, 30.0));
        if (c.carDestroyed) kill(car());
        seconds(0.6);
        for (const auto& o : officers)
            if (BotScript* b = o.get()) { EXPECT_EQ(b->enabled(), !b->dead); }

        ASSERT_TRUE(until([&] { return cs->checkpointOfficers.empty(); }, 30.0));
        seconds(0.1);
        if (c.before == Before::bothKilled) {
            EXPECT_FALSE(cs->someoneInCar());
            seconds(5.0);
            EXPECT_EQ(car()->order, Order::keepPosAndDefend);
            EXPECT_TRUE(car()->waypointTsList.empty());
        } else if (c.carDestroyed) {
            EXPECT_FALSE(cs->someoneInCar());
            for (const auto& o : officers) {
                BotScript* b = o.get();
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(on(b));
                ASSERT_FALSE(b->waypointTsList.empty());
                EXPECT_EQ(b->waypointTsList.front().get(), cs->exitWaypointsTs[1].get());
            }
            const float before = distanceTo(officers[0].get(), cs->exitWaypointsTs[1]);
            seconds(3.0);
            EXPECT_LT(distanceTo(officers[0].get(), cs->exitWaypointsTs[1]), before - 2.f);
        } else {
            EXPECT_TRUE(cs->someoneInCar());
            for (const auto& o : officers) {
                ASSERT_NE(o.get(), nullptr);
                EXPECT_FALSE(o->sceneObject().switchedOn());
            }
            EXPECT_TRUE(car()->HBS->sceneObject().switchedOn());
            EXPECT_EQ(car()->order, Order::moveToNoAttacking);
            ASSERT_FALSE(car()->waypointTsList.empty());
            EXPECT_EQ(car()->waypointTsList.back().get(), cs->exitWaypointsTs[1].get());
            seconds(3.0);
            for (const auto& o : officers) EXPECT_EQ(o.get(), nullptr);
            // The car gets away by exit 1 and takes the third star with it.
            eng::Ref<BotScript> carRef = car();
            ASSERT_TRUE(until([&] { return !carRef.get() || !carRef->sceneObject().switchedOn(); }, 60.0));
            EXPECT_FALSE(gms().killAllEnemies);
        }
    }
}

// Vehicle 0 out of the way in any manner releases the other two within a second.
TEST_F(Level5, VehicleZeroGoneReleasesTheOthers) {
    enum class Gone { escapes, killed, retreats, destroyed };
    const std::pair<const char*, Gone> cases[] = {{"escapes by exit 0", Gone::escapes},
                                                  {"killed", Gone::killed},
                                                  {"retreats", Gone::retreats},
                                                  {"destroyed", Gone::destroyed}};
    for (const auto& [name, how] : cases) {
        SCOPED_TRACE(name);
        start();
        eng::Ref<BotScript> v0 = vehicle(0);
        ASSERT_TRUE(on(v0.get()));
        EXPECT_FALSE(on(vehicle(1)));
        seconds(3.0);
        switch (how) {
            case Gone::escapes: break;
            case Gone::killed: kill(v0.get()); break;
            case Gone::retreats: v0->order = Order::retreating; break;
            case Gone::destroyed: eng::destroy(&v0->sceneObject()); break;
        }
        const double from = now();
        ASSERT_TRUE(until(
            [&] { return !v0.get() || !v0->sceneObject().switchedOn() || v0->dead || v0->order == Order::retreating; },
            80.0));
        const double goneAt = now();
        ASSERT_TRUE(until([&] { return on(vehicle(1)); }, 2.0));
        EXPECT_TRUE(on(vehicle(2)));
        EXPECT_LE(now() - goneAt, 1.05);
        if (how == Gone::escapes) {
            // It stopped 4 s at the checkpoint first, and its escape costs the third star.
            EXPECT_GT(goneAt - from, 8.0);
            EXPECT_FALSE(gms().killAllEnemies);
        }
    }
}

// The carrier and the tank at the checkpoint, with the alarm while the carrier
// waits there or with no alarm at all.
TEST_F(Level5, TheCarrierAndTheTankAtTheCheckpoint) {
    enum class At { alarmWhileWaiting, carrierDiesBeforeItsHit, noAlarm, tankAtItsLastPoint };
    const std::pair<const char*, At> cases[] = {
        {"the alarm while the carrier waits", At::alarmWhileWaiting},
        {"the carrier dies in the second before its hit", At::carrierDiesBeforeItsHit},
        {"no alarm: both drive out", At::noAlarm},
        {"the tank at its last point when stopped", At::tankAtItsLastPoint},
    };
    for (const auto& [name, at] : cases) {
        SCOPED_TRACE(name);
        start();
        // The alarm is to find the carrier still waiting: a long stop, authored.
        // (and the friendly attack's objective, which would stop the battle, later still).
        if (at == At::alarmWhileWaiting || at == At::carrierDiesBeforeItsHit) {
            cs->checkpointStop = 40.f;
            cs->toSupportAttack = 200.f;
        }
        eng::destroy(&vehicle(0)->sceneObject());
        ASSERT_TRUE(until([&] { return on(vehicle(1)); }, 2.0));
        eng::Ref<BotScript> carrier = vehicle(1);
        eng::Ref<BotScript> tank = vehicle(2);
        // The carrier arrives: the tank behind it is told to stand.
        ASSERT_TRUE(until([&] { return carrier->waypointTsList.empty(); }, 40.0));
        // One that has no waypoint left by then loses none.
        if (at == At::tankAtItsLastPoint) tank->waypointTsList.clear();
        frames(1);
        ASSERT_TRUE(until([&] { return tank->order == Order::keepPosAndDefend; }, 1.5));
        EXPECT_TRUE(tank->waypointTsList.empty());
        seconds(2.0);
        if (at != At::noAlarm && at != At::tankAtItsLastPoint) {
            raiseAlarm();
            ASSERT_TRUE(until([&] { return !carrier->waypointTsList.empty(); }, 45.0));
            // Set off: the unloading hit a second later.
            if (at == At::carrierDiesBeforeItsHit) kill(carrier.get());
            seconds(1.1);
            auto* v = carrier->sceneObject().component<VehicleScript>();
            EXPECT_EQ(v->hasTroops, at == At::carrierDiesBeforeItsHit);
            seconds(3.0);
            EXPECT_EQ(troopsOut("BMP-2_P1"), at != At::carrierDiesBeforeItsHit);
            // The standing tank, stopped again, attacks at its slower speed.
            EXPECT_EQ(tank->order, Order::moveToWaypointAndAttack);
            ASSERT_FALSE(tank->waypointTsList.empty());
            EXPECT_EQ(tank->waypointTsList.back().get(), cs->attackWaypoint1T.get());
            EXPECT_FLOAT_EQ(tank->agent->speed, cs->tankAttackSpeed);
            // From its queue point, 25 away, it has driven up to its attack point.
            EXPECT_LT(distanceTo(tank.get(), cs->attackWaypoint1T), 12.f);
            continue;
        }
        // No alarm: both drive on to exit 1; the tank is watched and gets away too.
        ASSERT_TRUE(until([&] { return !carrier->waypointTsList.empty(); }, 5.0));
        frames(1);
        EXPECT_EQ(tank->order, Order::moveToWaypointAndAttack);
        ASSERT_EQ(tank->waypointTsList.size(), 1u);
        EXPECT_EQ(tank->waypointTsList.front().get(), cs->exitWaypointsTs[1].get());
        ASSERT_TRUE(until([&] { return !tank.get() || !tank->sceneObject().switchedOn(); }, 90.0));
        EXPECT_FALSE(gms().killAllEnemies);
        EXPECT_FALSE(troopsOut("BMP-2_P1"));
    }
}

// The friendly BMP unloads once one waypoint is left, or at once when it was
// authored with fewer than two, and goes on more slowly.
TEST_F(Level5, TheFriendlyBMPUnloadsWithOneWaypointLeft) {
    for (const bool short_route : {false, true}) {
        SCOPED_TRACE(short_route ? "one waypoint authored" : "three waypoints");
        start();
        auto* bmp = cs->ukrBMP_VS.get();
        // It drives its route without stopping to fight on the way, and nobody shoots at it.
        bmp->noAttack = true;
        for (eng::Transform* t : obj(vocab::path::Rus)->transform().children())
            if (auto* b = t->sceneObject().component<BotScript>()) b->noAttack = true;
        if (short_route) bmp->waypointTsList.erase(bmp->waypointTsList.begin(), bmp->waypointTsList.end() - 1);
        raiseAlarm();
        ASSERT_TRUE(untilStep(6, 26.0));
        confirmOrder();
        frames(1);
        if (short_route) {
            frames(1);
            EXPECT_FALSE(bmp->hasTroops);
        } else {
            ASSERT_TRUE(until([&] { return bmp->waypointTsList.size() < 2; }, 40.0));
            EXPECT_TRUE(bmp->hasTroops);
            // At the next of its polls, a second apart.
            EXPECT_TRUE(until([&] { return !bmp->hasTroops; }, 1.1));
        }
        EXPECT_FLOAT_EQ(bmp->agent->speed, cs->bmpUnloadSpeed);
        EXPECT_TRUE(until([&] { return rt->find("Ukr/Soldier_0 from BMP-2") != nullptr; }, 5.0));
    }
}

// The level played by the game itself on a fixed seed: the built-in player wins it.
TEST_F(Battle, HeadlessLevel5IsWonByTheBuiltInPlayer) {
    const testsupport::CommandResult r = testsupport::runCommand(
        std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene level5 --seed 1 --max-time 900 --report - " +
        "--log /dev/null --autoplay --data-dir " + dataDir.string() + " --config-dir " + dataDir.string() +
        " 2>/dev/null");
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["scene"], "level5");
    EXPECT_EQ(j["result"], "victory") << j.dump(2);
}

}  // namespace
}  // namespace brask::test
