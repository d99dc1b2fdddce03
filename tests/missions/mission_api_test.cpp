// The mission API a level is written against, verb by verb: what it asks of a
// unit, bringing any kind of handle into play, commanding with a replaced or an
// appended route, the two ways a hold moves on and its bound, the three exit
// watches on a wheeled and a tracked vehicle, handing out and taking back
// rounds, and the one defeat path.
#include <array>
#include <map>
#include <string>

#include "engine/audio/audio.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/effect_pools.h"
#include "game/core/run_stats.h"
#include "tests/missions/mission_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;

// Dead, retreating and destroyed units as a level sees them; a shell of a type in the air.
TEST_F(Missions, TheUnitPredicatesAndTheShellsInTheAir) {
    startStill();
    enum class Kind { live, dead, retreating, objectDestroyed, componentDestroyed, none };
    struct Case {
        const char* name;
        Kind kind;
        bool gone, deadOrGone, retreating;
    };
    const Case cases[] = {
        {"live", Kind::live, false, false, false},
        {"dead", Kind::dead, false, true, false},
        {"retreating", Kind::retreating, false, false, true},
        {"its object destroyed", Kind::objectDestroyed, true, true, false},
        {"its script destroyed", Kind::componentDestroyed, true, true, false},
        {"no unit", Kind::none, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotScript* b = c.kind == Kind::none ? nullptr : bot(c.name);
        if (c.kind == Kind::dead) b->dead = true;
        if (c.kind == Kind::retreating) b->order = Order::retreating;
        if (c.kind == Kind::objectDestroyed) eng::destroy(&b->sceneObject());
        if (c.kind == Kind::componentDestroyed) eng::destroy(b);
        // Asked in the frame of the request, and through a handle once it is done.
        const eng::Ref<BotScript> ref = b;
        EXPECT_EQ(CutScene::gone(b), c.gone);
        EXPECT_EQ(CutScene::deadOrGone(b), c.deadOrGone);
        EXPECT_EQ(CutScene::retreating(b), c.retreating);
        frames(1);
        EXPECT_EQ(CutScene::gone(ref), c.gone);
        EXPECT_EQ(CutScene::deadOrGone(ref), c.deadOrGone);
        EXPECT_EQ(CutScene::retreating(ref), c.retreating);
    }
    // A unit that is no bot never retreats.
    EXPECT_FALSE(CutScene::retreating(&brask()));

    const EffectPools& pools = *battle().AH;
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(mission->shellActive(type));
        pools.braskProjectile(static_cast<size_t>(type))->setActive(true);
        for (int other = 0; other < 3; ++other) EXPECT_EQ(mission->shellActive(other), other == type);
        pools.braskProjectile(static_cast<size_t>(type))->setActive(false);
    }
    EXPECT_FALSE(mission->shellActive(3));
    EXPECT_FALSE(mission->shellActive(-1));
}

// One verb for every kind of handle a level holds: all members in one call, in
// one frame, null and destroyed ones skipped.
TEST_F(Missions, ActivateGroupTakesAnyKindOfHandle) {
    startStill();
    std::vector<eng::SceneObject*> all;
    auto off = [&](const std::string& name) {
        BotScript* b = bot(name);
        all.push_back(&b->sceneObject());
        return b;
    };
    const std::vector<eng::Ref<eng::SceneObject>> objects = {&off("O1")->sceneObject(), nullptr,
                                                             &off("O2")->sceneObject()};
    const std::vector<eng::Ref<BotScript>> bots = {off("B1"), off("B2")};
    const std::vector<eng::Ref<UnitScript>> units = {off("U1")};
    const std::array<BotScript*, 2> raw = {off("R1"), nullptr};
    const std::vector<eng::Ref<eng::Transform>> transforms = {&off("T1")->transform()};
    const eng::Ref<BotScript> single = off("S1");
    BotScript* destroyed = bot("Destroyed");
    eng::destroy(&destroyed->sceneObject());

    const uint64_t frame = rt->time().frameCount;
    CutScene::ActivateGroup(objects);
    CutScene::ActivateGroup(bots);
    CutScene::ActivateGroup(units);
    CutScene::ActivateGroup(raw);
    CutScene::ActivateGroup(transforms);
    CutScene::ActivateGroup(std::vector<eng::Ref<BotScript>>{destroyed});
    CutScene::Activate(single);
    EXPECT_EQ(rt->time().frameCount, frame);
    for (const eng::SceneObject* g : all) EXPECT_TRUE(g->switchedOn()) << g->name();
    EXPECT_FALSE(destroyed->sceneObject().switchedOn());
}

// An order now: the route replaced or appended to, then carried out unless the
// bot is knocked (it takes the order up itself once it stands); a dead bot is
// left as it is.
TEST_F(Missions, CommandReplacesOrAppendsTheRouteAndSparesAKnockedBot) {
    startStill();
    int executed = 0;
    const int sink2 = eng::log::addSink(
        [&](eng::log::Level, std::string_view line) { executed += line == "Commanded ExecuteOrder"; });
    eng::Transform& a = point("A", eng::Vec3(-10.f, 0.f, 40.f));
    eng::Transform& b = point("B", eng::Vec3(-10.f, 0.f, 50.f));
    eng::Transform& c = point("C", eng::Vec3(10.f, 0.f, 45.f));
    using Wps = std::vector<eng::Ref<eng::Transform>>;
    struct Case {
        const char* name;
        Wps given;
        Route route;
        bool knocked, dead;
        Wps expected;
        bool executes;
    };
    const Case cases[] = {
        {"replaced", {&c}, Route::replace, false, false, {&c}, true},
        {"none given keeps the route", {}, Route::replace, false, false, {&a, &b}, true},
        {"appended", {&c}, Route::append, false, false, {&a, &b, &c}, true},
        {"appended to by a knocked bot", {&c}, Route::append, true, false, {&a, &b, &c}, false},
        {"replaced for a knocked bot", {&c}, Route::replace, true, false, {&c}, false},
        {"a dead bot", {&c}, Route::append, false, true, {&a, &b}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BotScript* s = unitFrom("templates/units/soldier_bot_rus.json", eng::Vec3(0.f, 0.f, 40.f), "Commanded");
        s->waypointTsList = {&a, &b};
        frames(2);
        s->canNotMove = false;
        s->knocked = k.knocked;
        s->dead = k.dead;
        executed = 0;
        CutScene::Command(s, Order::moveToWaypointAndAttack, k.given, k.route);
        EXPECT_EQ(s->order, k.dead ? Order::keepPosAndDefend : Order::moveToWaypointAndAttack);
        ASSERT_EQ(s->waypointTsList.size(), k.expected.size());
        for (size_t i = 0; i < k.expected.size(); ++i) EXPECT_EQ(s->waypointTsList[i].get(), k.expected[i].get());
        EXPECT_EQ(executed > 0, k.executes) << executed;
        eng::destroy(&s->sceneObject());
        frames(1);
    }
    eng::log::removeSink(sink2);
}

// A hold on a beaten wave: level 1 moves on at the pruning that empties the
// wave, the others a second later; both stop after their bound of polls, and an
// empty wave moves on at once.
TEST_F(Missions, AHoldMovesOnAtTheEmptyingPruneOrASecondLaterAndStopsAtItsBound) {
    enum class Wave { lastDiesAt2_5, lastRetreatsAt2_5, holdsOut, emptyFromTheStart };
    struct Case {
        const char* name;
        MoveOn moveOn;
        Wave wave;
        int maxPolls;
        double movesOnAt;  // seconds after the hold began; < 0 still holding at 20 s
    };
    const Case cases[] = {
        {"at the prune, last dies", MoveOn::atEmptyingPrune, Wave::lastDiesAt2_5, 35, 3.0},
        {"a second later, last dies", MoveOn::secondAfter, Wave::lastDiesAt2_5, 50, 4.0},
        {"at the prune, last retreats", MoveOn::atEmptyingPrune, Wave::lastRetreatsAt2_5, -1, 3.0},
        {"a second later, last retreats", MoveOn::secondAfter, Wave::lastRetreatsAt2_5, -1, 4.0},
        {"at the prune, holds out", MoveOn::atEmptyingPrune, Wave::holdsOut, 5, 5.0},
        {"a second later, holds out", MoveOn::secondAfter, Wave::holdsOut, 5, 5.0},
        {"at the prune, no bound", MoveOn::atEmptyingPrune, Wave::holdsOut, -1, -1.0},
        {"a second later, no bound", MoveOn::secondAfter, Wave::holdsOut, -1, -1.0},
        {"at the prune, empty", MoveOn::atEmptyingPrune, Wave::emptyFromTheStart, 35, 0.0},
        {"a second later, empty", MoveOn::secondAfter, Wave::emptyFromTheStart, 50, 0.0},
    };
    startStill();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<eng::Ref<BotScript>> wave;
        BotScript* last = nullptr;
        if (c.wave != Wave::emptyFromTheStart) {
            BotScript* first = bot("First");
            first->dead = true;
            last = bot("Last");
            wave = {first, last, bot("Retreated")};
            wave.back()->order = Order::retreating;
        }
        double began = now(), ended = -1.0;
        auto hold = [&]() -> eng::Routine {
            co_await mission->WaitGroupBeaten(wave, c.maxPolls, c.moveOn);
            ended = now();
        };
        mission->startRoutine(hold());
        seconds(2.5);
        if (c.wave == Wave::lastDiesAt2_5) last->dead = true;
        if (c.wave == Wave::lastRetreatsAt2_5) last->order = Order::retreating;
        until([&] { return ended >= 0.0; }, 17.5);
        if (c.movesOnAt < 0) {
            EXPECT_LT(ended, 0.0);
            mission->stopAllRoutines();
        } else {
            ASSERT_GE(ended, 0.0);
            EXPECT_NEAR(ended - began, c.movesOnAt, 1.5 / 60.0);
        }
    }
}

// The three exits on a wheeled and a tracked vehicle. Convoy: detached and
// switched off at once, an escape, the motor left alone. Checkpoint: the motor
// fades, off at 1.3 s, destroyed at 3 s, still in its group until then, an
// escape. Survival: past z 125, destroyed 12 s later with a navigation update,
// no escape. The convoy's wheeled form leaves at its last waypoint once only one
// is left; a tracked one keeps the exit point.
TEST_F(Missions, TheExitWatchInEachFormForAWheeledAndATrackedVehicle) {
    enum class Form { convoy, convoyLastWaypoint, checkpoint, survival };
    struct Kind {
        const char* file;
        bool wheeled;
    };
    const Kind wheeled{"templates/units/uaz_bot_rus.json", true};
    const Kind tracked{"templates/units/t72_bot_rus.json", false};
    struct Case {
        Form form;
        Kind kind;
        bool leaves;  // by the last-waypoint rule, without the exit moving
    };
    const Case cases[] = {
        {Form::convoy, wheeled, true},
        {Form::convoy, tracked, true},
        {Form::checkpoint, wheeled, true},
        {Form::checkpoint, tracked, true},
        {Form::survival, wheeled, true},
        {Form::survival, tracked, true},
        {Form::convoyLastWaypoint, wheeled, true},
        {Form::convoyLastWaypoint, tracked, false},
    };
    const char* names[] = {"convoy", "convoy, last waypoint", "checkpoint", "survival"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[static_cast<int>(c.form)]) + (c.kind.wheeled ? ", wheeled" : ", tracked"));
        startStill();
        const eng::Vec3 at(30.f, 0.f, c.form == Form::survival ? 118.f : 100.f);
        BotScript* v = unitFrom(c.kind.file, at, "Leaver");
        eng::Transform& exit = point("Exit", at + eng::Vec3(0.f, 0.f, 20.f));
        eng::Transform& last = point("LastWaypoint", at + eng::Vec3(3.f, 0.f, 0.f));
        if (c.form == Form::convoyLastWaypoint) v->waypointTsList = {&last};
        frames(2);
        eng::AudioSource& motor = *v->movingAS;
        motor.play();
        const float loud = motor.volume();
        ExitSteps steps = c.form == Form::checkpoint ? ExitSteps::checkpoint()
                          : c.form == Form::survival ? ExitSteps::survival()
                                                     : ExitSteps::convoy();
        steps.wheeledLastWaypoint = c.form == Form::convoyLastWaypoint;
        int left = 0;
        double leftAt = -1.0;
        mission->startRoutine(mission->ExitWatchCoroutine(v, &exit, steps, [&](BotScript& who) {
            EXPECT_EQ(&who, v);
            ++left;
            leftAt = now();
        }));
        const eng::Ref<eng::SceneObject> g = &v->sceneObject();
        seconds(2.5);
        if (c.form == Form::convoyLastWaypoint) {
            if (!c.leaves) {
                seconds(5.0);
                EXPECT_EQ(left, 0);
                EXPECT_TRUE(g->switchedOn());
                exit.setPosition(v->transform().position() + eng::Vec3(0.f, 0.f, 5.f));  // exactly at reach: out
                ASSERT_TRUE(until([&] { return left > 0; }, 1.1));
            }
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_EQ(RunStats::current().escaped, 0);
            if (c.form == Form::survival) v->transform().setPosition(eng::Vec3(at.x, at.y, 125.5f));
            else exit.setPosition(at + eng::Vec3(4.f, 0.f, 0.f));
            ASSERT_TRUE(until([&] { return left > 0; }, 1.1));
        }
        ASSERT_EQ(left, 1);
        const bool escape = c.form != Form::survival;
        const bool detached = c.form == Form::convoy || c.form == Form::convoyLastWaypoint;
        EXPECT_EQ(gms().killAllEnemies, !escape);
        EXPECT_EQ(RunStats::current().escaped, escape ? 1 : 0);
        EXPECT_EQ(g->transform().parent() == nullptr, detached);
        EXPECT_EQ(g->switchedOn(), !detached);
        seconds(0.7);
        const bool fades = c.form == Form::checkpoint || c.form == Form::survival;
        EXPECT_EQ(motor.volume() < loud, fades) << motor.volume();
        until([&] { return now() - leftAt >= 1.4; }, 2.0);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->switchedOn(), c.form == Form::survival);
        EXPECT_EQ(g->transform().parent() == nullptr, detached);
        until([&] { return now() - leftAt >= 3.1; }, 2.0);
        EXPECT_EQ(g.get() == nullptr, c.form == Form::checkpoint);
        until([&] { return now() - leftAt >= 11.9; }, 9.0);
        EXPECT_EQ(g.get() == nullptr, c.form == Form::checkpoint);
        // Nothing else asks for navigation updates by now: the field has stood still for seconds.
        const int rebakes = gms().rebakeCount();
        until([&] { return now() - leftAt >= 12.5; }, 1.0);
        EXPECT_EQ(g.get() == nullptr, c.form == Form::checkpoint || c.form == Form::survival);
        EXPECT_EQ(gms().rebakeCount() > rebakes, c.form == Form::survival);
        EXPECT_EQ(left, 1);
    }
}

// What ends a watch before its exit: a dead vehicle at the exit does not get out
// (survival takes it away 12 s later, still no escape), a checkpoint watch lets a
// bot that turned to fight go, and a destroyed one ends every watch.
TEST_F(Missions, AnExitWatchEndsForTheDeadTheTurnedAndTheGone) {
    enum class Form { convoy, checkpoint, survival };
    enum class End { diesAtTheExit, turnsToFight, destroyed };
    struct Case {
        const char* name;
        Form form;
        End end;
        bool removed;  // the watch destroys it 12 s later
        bool leaves;  // it still gets out
    };
    const Case cases[] = {
        {"convoy, dead at the exit", Form::convoy, End::diesAtTheExit, false, false},
        {"checkpoint, dead at the exit", Form::checkpoint, End::diesAtTheExit, false, false},
        {"survival, dead", Form::survival, End::diesAtTheExit, true, false},
        {"checkpoint, turned to fight", Form::checkpoint, End::turnsToFight, false, false},
        {"convoy, turned to fight", Form::convoy, End::turnsToFight, false, true},
        {"convoy, destroyed", Form::convoy, End::destroyed, false, false},
        {"survival, destroyed", Form::survival, End::destroyed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startStill();
        const eng::Vec3 at(30.f, 0.f, 100.f);
        BotScript* v = unitFrom("templates/units/uaz_bot_rus.json", at, "Leaver");
        eng::Transform& exit = point("Exit", at + eng::Vec3(0.f, 0.f, 20.f));
        frames(2);
        const ExitSteps steps = c.form == Form::checkpoint ? ExitSteps::checkpoint()
                                : c.form == Form::survival ? ExitSteps::survival()
                                                           : ExitSteps::convoy();
        int left = 0;
        const eng::RoutineHandle watch =
            mission->startRoutine(mission->ExitWatchCoroutine(v, &exit, steps, [&](BotScript&) { ++left; }));
        const eng::Ref<eng::SceneObject> g = &v->sceneObject();
        seconds(1.5);
        if (c.end == End::diesAtTheExit) v->GetDamage(1000.f, false, eng::Vec3(0.f));
        if (c.end == End::turnsToFight) v->order = Order::moveAndAttackNearest;
        if (c.end == End::destroyed) eng::destroy(g.get());
        exit.setPosition(at + eng::Vec3(2.f, 0.f, 0.f));
        seconds(1.1);
        EXPECT_EQ(left, c.leaves ? 1 : 0);
        EXPECT_EQ(RunStats::current().escaped, c.leaves ? 1 : 0);
        EXPECT_EQ(gms().killAllEnemies, !c.leaves);
        EXPECT_EQ(watch.running(), c.removed);
        seconds(12.0);
        if (c.end != End::destroyed) { EXPECT_EQ(g.get() == nullptr, c.removed); }
        EXPECT_FALSE(watch.running());
    }
}

// Rounds handed out for a lesson and taken back when the player fired something
// else: a stock kept from earlier battles stays, the count never goes below 0,
// the button hides only when none is left. Survival sets its stock outright.
TEST_F(Missions, HandingOutAndTakingBackRounds) {
    enum class Then { firesIt, switchesToStandard, spentMeanwhile };
    struct Case {
        const char* name;
        int type;
        int earlier;
        Then then;
        int left;
        bool buttonShown;
    };
    const Case cases[] = {
        {"a mine fired", 1, 0, Then::firesIt, 0, true},
        {"a mine not fired", 1, 0, Then::switchesToStandard, 0, false},
        {"a mine not fired, two kept", 1, 2, Then::switchesToStandard, 2, true},
        {"a cluster shell not fired", 2, 0, Then::switchesToStandard, 0, false},
        {"a cluster shell not fired, one kept", 2, 1, Then::switchesToStandard, 1, true},
        {"a cluster shell fired, one kept", 2, 1, Then::firesIt, 1, true},
        {"a mine spent meanwhile", 1, 0, Then::spentMeanwhile, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveClass s = firstRunDefaults();
        s.ammoAllTypes[static_cast<size_t>(c.type)] = c.earlier;
        writeSave(s);
        load();
        frames(1);
        addMission({});
        ASSERT_TRUE(until([&] { return mission->FireButtonUsable(); }, 10.0));
        const size_t t = static_cast<size_t>(c.type);
        auto shown = [&] { return hud().changeAmmoButtons[t]->sceneObject().switchedOn(); };
        EXPECT_EQ(shown(), c.earlier > 0);

        mission->HandOut(c.type);
        EXPECT_EQ(mission->ammo(c.type), c.earlier + 1);
        EXPECT_EQ(hud().ammoValues[t]->text, std::to_string(c.earlier + 1));
        EXPECT_TRUE(shown());
        EXPECT_EQ(brask().shellType, c.type);

        if (c.then == Then::firesIt) brask().ammoAllTypes[t] -= 1;  // as the launch takes it
        else hud().StandardHE_Button();
        if (c.then == Then::spentMeanwhile) brask().ammoAllTypes[t] = 0;
        mission->TakeBackUnfired(c.type);
        EXPECT_EQ(mission->ammo(c.type), c.left);
        EXPECT_EQ(shown(), c.buttonShown);
        if (c.then != Then::firesIt) { EXPECT_EQ(hud().ammoValues[t]->text, std::to_string(c.left)); }
    }
    mission->SetAmmo(0, 1000000);
    EXPECT_EQ(brask().ammoAllTypes[0], 1000000);
    EXPECT_EQ(hud().ammoValues[0]->text, "1000000");
    mission->SetAmmo(2, -4);
    EXPECT_EQ(brask().ammoAllTypes[2], 0);
}

// One defeat path for the howitzer's death and the convoy defeat: whichever
// comes first acts, once; the lost menu is titled for the convoy only when the
// convoy lost the battle; the report says "game-over" for the howitzer and
// "defeat" for the convoy. A script that hears the loss itself (as survival
// does) gets it once and shows no lost menu; with no script the battle shows it.
TEST_F(Missions, TheOneDefeatPathActsOnceWhateverComesFirst) {
    enum class Event { howitzer, convoy };
    enum class Script { campaign, hearsItself, none };
    struct Case {
        const char* name;
        std::vector<Event> events;
        Script script;
        const char* result;
    };
    const Case cases[] = {
        {"howitzer, then convoy", {Event::howitzer, Event::convoy}, Script::campaign, "game-over"},
        {"convoy, then howitzer", {Event::convoy, Event::howitzer}, Script::campaign, "defeat"},
        {"convoy twice", {Event::convoy, Event::convoy}, Script::campaign, "defeat"},
        {"howitzer, survival hears it", {Event::howitzer, Event::convoy}, Script::hearsItself, ""},
        {"howitzer, no script", {Event::howitzer}, Script::none, "game-over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunStats::current().reset();
        errors.clear();
        mission = nullptr;
        if (c.script == Script::none) {
            writeSave(firstRunDefaults());
            loadBattlefield();
            frames(1);
        } else {
            start({});
        }
        std::vector<Loss> heard;
        if (c.script == Script::hearsItself) mission->heard = [&](Loss why) { heard.push_back(why); };
        gms().stopAllRoutines();  // the range's own victory watch
        // The lost menu's own title, as its localiser shows it.
        const std::string authoredTitle =
            gms().Txt(obj("Canvas/GameMenuHolder/LostMenu/Title")->component<eng::LocalizedText>()->phrase);
        ASSERT_FALSE(authoredTitle.empty());
        BraskScript& gun = brask();  // it leaves "Ukr" when it dies
        const int gunLayer = gun.sceneObject().layer();
        for (Event e : c.events) {
            if (e == Event::howitzer) gun.GetDamage(1e6f, false, eng::Vec3(0.f));
            else mission->GameOverConvoyNotStopped();
            frames(1);
        }
        const Loss first = c.events[0] == Event::howitzer ? Loss::howitzerDestroyed : Loss::convoyEscaped;
        EXPECT_TRUE(gms().gameOver);
        EXPECT_EQ(gms().loss, first);
        EXPECT_FALSE(gms().inputEnabled);
        EXPECT_FALSE(comp<AimingScript>(vocab::path::AimCursor)->aimingInputEnabled);
        EXPECT_FALSE(hud().fireButton->sceneObject().switchedOn());
        EXPECT_EQ(gun.sceneObject().layer() == vocab::layer::Dead, first == Loss::howitzerDestroyed);
        if (first != Loss::howitzerDestroyed) { EXPECT_EQ(gun.sceneObject().layer(), gunLayer); }
        seconds(3.5);
        EXPECT_EQ(gameOverLines(), 1);
        EXPECT_EQ(RunStats::current().result, c.result);
        const bool menu = c.script != Script::hearsItself;
        EXPECT_EQ(obj("Canvas/GameMenuHolder/LostMenu")->switchedOn(), menu);
        const eng::SceneObject* titleObj = obj("Canvas/GameMenuHolder/LostMenu/Title");
        if (first == Loss::convoyEscaped) {
            EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/LostMenu/Title")->text, gms().Txt("UI/ConvoySurived"));
            EXPECT_NE(comp<eng::Text>("Canvas/GameMenuHolder/LostMenu/Title")->text, authoredTitle);
            EXPECT_EQ(titleObj->component<eng::LocalizedText>(), nullptr);
        } else {
            EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/LostMenu/Title")->text, menu ? authoredTitle : "");
            EXPECT_NE(titleObj->component<eng::LocalizedText>(), nullptr);
        }
        if (c.script == Script::hearsItself) { EXPECT_EQ(heard, std::vector<Loss>{Loss::howitzerDestroyed}); }
    }
}

// A battle won is over: the gun destroyed afterwards (a late ammunition blast)
// or a convoy vehicle leaving loses nothing and leaves the result as it is.
TEST_F(Missions, ABattleWonIsNotLostAfterwards) {
    for (bool byGun : {true, false}) {
        SCOPED_TRACE(byGun ? "the gun destroyed" : "a convoy vehicle out");
        RunStats::current().reset();
        errors.clear();
        start({});
        gms().stopAllRoutines();
        hud().MissionComplete();
        ASSERT_EQ(RunStats::current().result, "victory");
        if (byGun) brask().GetDamage(1e6f, false, eng::Vec3(0.f));
        else mission->GameOverConvoyNotStopped();
        seconds(3.5);
        EXPECT_FALSE(gms().gameOver);
        EXPECT_EQ(gameOverLines(), 0);
        EXPECT_EQ(RunStats::current().result, "victory");
        EXPECT_FALSE(obj("Canvas/GameMenuHolder/LostMenu")->switchedOn());
        EXPECT_TRUE(obj("Canvas/GameMenuHolder/MissionComplete")->switchedOn());
    }
}

}  // namespace
}  // namespace brask::test
