// Survival: waves copied from templates standing in the scene, the shrinking
// delay, the unit watch, the cap, the clock and the end of a run.
#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>

#include "engine/services/leaderboard.h"
#include "game/missions/survival_mode_cut_scene.h"
#include "game/units/vehicle_script.h"
#include "tests/missions/mission_fixture.h"

namespace brask::test {
namespace {

// A soldier template that stands where it is put and shoots at nobody.
std::string soldier(const std::string& name, float x, float z, const std::string& extra = "") {
    // Builds one template as JSON text for start(). The extra text lands inside the HumanScript
    // component, straight after its last field, so it must open with a comma. The result ends in
    // the component's, the list's and the object's closing brackets, and
    // CopiesKeepTheTemplatesNameAndRouteAndComeTurnedRound cuts at exactly that ending to add
    // more.
    std::ostringstream s;
    s << R"({"name": ")" << name << R"(", "template": "templates/units/soldier_bot_rus.json", "position": [)" << x
      << ", 0, " << z << R"(], "components": [{"component": "HumanScript", "order": "keepPosAndDefend", )"
      << R"("noAttack": true, "canNotMove": true, "canPanic": false)" << extra << "}]}";
    return s.str();
}

// Fixture that writes a small survival scene as JSON over the battle scene, loads it through the
// ordinary file loader and then steps it frame by frame. script is null until start() has run, and
// a second start() in the same test points it at the new scene's script.
struct Survival : Battle {
    SurvivalModeCutScene* script = nullptr;
    // Borrowed from the board that eng::services() owns, so it is good only while that board stays
    // installed.
    eng::MemoryLeaderboard* board = nullptr;
    std::unique_ptr<eng::Leaderboard> previousBoard;

    void SetUp() override {
        Battle::SetUp();
        // The services outlive a single test, so the board found there is set aside here and put
        // back in TearDown. Without that, later tests would report into this one's memory board.
        previousBoard = std::move(eng::services().leaderboard);
        auto b = std::make_unique<eng::MemoryLeaderboard>();
        board = b.get();
        eng::services().leaderboard = std::move(b);
    }
    void TearDown() override {
        // The base goes first, so whatever it tears down still finds the test's board in the
        // services. The assignment after it destroys that board and brings the former one back.
        Battle::TearDown();
        eng::services().leaderboard = std::move(previousBoard);
    }

    // A survival scene on the shared battle scene: `templates` stand under the
    // switched-off "WaveTemplates", `lists[k]` names wave k's, `fields` adds
    // to the script's authored fields.
    void start(const std::vector<std::string>& templates, const std::array<std::string, 7>& lists,
               const std::string& fields = "", bool save = true) {
        // Pass save as false when the test has put its own save file in place, since writing the
        // defaults here would replace it before the scene reads it.
        if (save) writeSave(firstRunDefaults());
        // The scene is assembled from pieces of JSON text. The spread of three points under
        // Environment yields the waypoints W1, W2 and W3, at z 80, 60 and 40, which templates name
        // singly or together as W*.
        std::ostringstream s;
        s << R"({"base": "scenes/battle.json", "overrides": [
          {"path": "GameManager", "components": [{"component": "GameManagerScript", "survivalMode": true}]},
          {"path": "Environment", "children": [{"name": "W", "spread": {"points": [[0, 0, 80], [0, 0, 60], [0, 0, 40]]}}]},
          {"path": "Canvas/GameMenuHolder", "children": [
            {"name": "Clock", "components": [{"component": "Text"}]},
            {"name": "GameOver", "active": false, "children": [
              {"name": "M", "components": [{"component": "Text"}]}, {"name": "S", "components": [{"component": "Text"}]},
              {"name": "Best", "children": [{"name": "M", "components": [{"component": "Text"}]},
                                            {"name": "S", "components": [{"component": "Text"}]}]}]}]},
          {"path": "CutScene", "components": [{"component": "SurvivalModeCutScene",
            "helpText": "Canvas/GameMenuHolder/HelpText", "timerValue": "Canvas/GameMenuHolder/Clock",
            "gameOverMunuObj": "Canvas/GameMenuHolder/GameOver",
            "timeSurvivedValuesTexts": ["Canvas/GameMenuHolder/GameOver/M", "Canvas/GameMenuHolder/GameOver/S"],
            "yourBestTimeTextObj": "Canvas/GameMenuHolder/GameOver/Best",
            "bestTimeValuesTexts": ["Canvas/GameMenuHolder/GameOver/Best/M", "Canvas/GameMenuHolder/GameOver/Best/S"])";
        // All seven lists are written out, empty ones too. A test that fills only the first
        // element of the array therefore gets one wave with units followed by waves that spawn
        // nothing.
        for (int k = 0; k < 7; ++k)
            s << R"(, "enemyWaveList_)" << k << R"(": [)" << lists[static_cast<size_t>(k)] << "]";
        // fields follows the last wave list inside the script's component, so like the extra text
        // of soldier() it has to begin with a comma.
        s << fields << R"(}]}],
          "objects": [{"name": "WaveTemplates", "active": false, "children": [)";
        for (size_t i = 0; i < templates.size(); ++i) s << (i ? ", " : "") << templates[i];
        s << "]}]}";
        // The stream in the next statement is a temporary: it is flushed and closed at the
        // semicolon, so loadFile already finds the whole scene on disk.
        const auto file = dataDir / "survival_test.json";
        std::ofstream(file) << s.str();
        loadFile(file.string(), campaign::kSurvivalScene, "survival");
        script = comp<SurvivalModeCutScene>("CutScene");
        ASSERT_NE(script, nullptr);
    }
    // Units now under the Rus group, in the order they joined it. One whose destruction has been
    // requested may still hang there for the moment, so it is left out and counts as gone.
    std::vector<eng::SceneObject*> rus() const {
        std::vector<eng::SceneObject*> out;
        for (eng::Transform* c : obj("Rus")->transform().children())
            if (!c->sceneObject().destroyRequested()) out.push_back(&c->sceneObject());
        return out;
    }
    // Game time of each wave's spawn, from the start, over `seconds`.
    std::vector<double> waveTimes(double seconds) {
        // Steps frame by frame and notes the clock after each frame in which the wave counter
        // rose. The first wave is noted as well, so n gaps need n + 1 entries.
        std::vector<double> at;
        int seen = 0;
        for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
            frames(1);
            // A loop and not an if: should two waves come in a single frame, each gets its own
            // entry with the same time, and the list stays as long as the counter.
            while (seen < script->wavesSpawned()) {
                at.push_back(rt->time().time);
                ++seen;
            }
        }
        return at;
    }
    std::string text(std::string_view path) const { return comp<eng::Text>(path)->text; }
    // Asks before each frame, so a condition that already holds costs no game time. The condition
    // is asked once more for the return value, so a callback with side effects must bear an extra
    // call.
    bool until(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0) && !done(); ++i) frames(1);
        return done();
    }
};

// Seven lists of one soldier each, every one alive throughout.
std::array<std::string, 7> oneEach() {
    std::array<std::string, 7> l;
    // The quotes belong to the entry, because start() pastes each list between JSON brackets as it
    // is.
    for (int k = 0; k < 7; ++k) l[static_cast<size_t>(k)] = "\"WaveTemplates/S" + std::to_string(k) + "\"";
    return l;
}
std::vector<std::string> oneEachTemplates() {
    std::vector<std::string> t;
    // Four units apart along x, from -12 for S0 to 12 for S6, all at z 100.
    for (int k = 0; k < 7; ++k) t.push_back(soldier("S" + std::to_string(k), -12.f + 4.f * k, 100.f));
    return t;
}

}  // namespace

TEST_F(Survival, WavesComeAsTheDelayShrinksAndNeverLessThanASecondApart) {
    struct Case {
        const char* what;
        bool alive;
        float delay;
        std::vector<double> gaps;
    };
    // The script looks once a second, so a wait is rounded up to whole checks. From 10 the delays
    // run 10, 9.52, 9.07, 8.64 and 8.23, which gives 10, 10, 10, 9 and 9 seconds. A delay of 0.5
    // rounds up to one check, however small it shrinks.
    const Case cases[] = {
        {"units alive: ceil(10 / 1.05^k) checks", true, 10.f, {10, 10, 10, 9, 9}},
        {"a delay under a second still waits one check", true, 0.5f, {1, 1, 1}},
        {"an empty field: 3 s after the check that found it so", false, 10.f, {3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::string, 7> lists;
        if (c.alive) lists = oneEach();
        start(c.alive ? oneEachTemplates() : std::vector<std::string>{}, lists,
              ", \"nextWaveDelay\": " + std::to_string(c.delay));
        // The sum starts from 0.5, which leaves half a second after the last expected wave: 48 +
        // 0.5 = 48.5 s for the first case. Being a double, that start value also keeps the whole
        // sum in double.
        const std::vector<double> at = waveTimes(std::accumulate(c.gaps.begin(), c.gaps.end(), 0.5));
        ASSERT_GE(at.size(), c.gaps.size() + 1);
        // 0.05 s is three frames at 60 a second, enough for a check that falls a frame early or
        // late but far too little to hide a whole missed check.
        for (size_t i = 0; i < c.gaps.size(); ++i) EXPECT_NEAR(at[i + 1] - at[i], c.gaps[i], 0.05) << "gap " << i;
    }
    // The delay itself after five waves: 10 / 1.05^5.
    start(oneEachTemplates(), oneEach(), ", \"nextWaveDelay\": 10");
    // Five gaps take 48 s and the sixth would last 8 more, so at 49.5 s exactly six waves are out.
    // The delay has then been divided five times, once for each gap behind it, and stands near
    // 7.835.
    std::vector<double> at = waveTimes(49.5);
    ASSERT_EQ(at.size(), 6u);
    EXPECT_NEAR(script->nextWaveDelay, 10.f / std::pow(1.05f, 5.f), 1e-4f);
}

TEST_F(Survival, ADelayAuthoredAtZeroOrBelowWaitsAFramePerWave) {
    for (const char* delay : {"0", "-5"}) {
        SCOPED_TRACE(delay);
        // No templates and seven empty lists: a wave with nothing in it still counts in
        // wavesSpawned(), so the pace can be measured without any units.
        start({}, {}, std::string(", \"nextWaveDelay\": ") + delay);
        frames(11);
        // One wave per frame from the script's first frame, not an endless loop in one.
        EXPECT_GE(script->wavesSpawned(), 9);
        // The two bounds work together. The lower one fails if such a delay stalls the waves, the
        // upper one if several come in a frame; the slack of a few waves allows for the frames the
        // script needs to start.
        EXPECT_LE(script->wavesSpawned(), 12);
    }
}

TEST_F(Survival, FallenRetreatingAndTrucksOnTheirLastLegLeaveTheSnapshot) {
    struct Case {
        const char* what;
        std::string name;
        std::string unit;
        // Done to the only unit on the field in the frame loop below. Left empty where the unit's
        // kind or name alone decides the gap.
        std::function<void(eng::SceneObject&)> act;  // at 4.5 s
        double gap;
    };
    // Its route holds a single waypoint, W1, and it carries no troops, so it counts as being on
    // its last leg without having to move.
    const std::string kamaz =
        R"({"name": "Truck", "template": "templates/units/kamaz_bot_rus.json", "position": [10, 0, 100],
        "components": [{"component": "WheeledScript", "order": "keepPosAndDefend", "noAttack": true, "canNotMove": true,
        "hasTroops": false, "waypointTsList": ["Environment/W1"]}]})";
    // The gap tells whether the unit was still counted. A counted one keeps the full 10 s. One
    // lost at 4.5 s is missed at the check at 5 s, and 3 s more make 8. One that never counted
    // leaves the field empty from the start, which gives 3.
    const Case cases[] = {
        {"killed at 4.5 s: the check at 5 s finds none, the wave comes at 8 s", "S", soldier("S", 0, 100),
         [](eng::SceneObject& g) { g.component<UnitScript>()->GetDamage(1000.f, false, eng::Vec3(0.f)); }, 8},
        {"retreating", "S", soldier("S", 0, 100),
         [](eng::SceneObject& g) { g.component<BotScript>()->order = BotScript::Order::retreating; }, 8},
        {"destroyed", "S", soldier("S", 0, 100), [](eng::SceneObject& g) { eng::destroy(&g); }, 8},
        // By its kind, not its name: a truck with one waypoint left is on its last leg from the start.
        {"a truck with one waypoint", "Truck", kamaz, {}, 3},
        // A soldier named after the truck that carried him is no truck.
        {"a soldier named after a Kamaz", "Soldier_0 from Kamaz", soldier("Soldier_0 from Kamaz", 0, 100), {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only wave 0 has a unit. The second wave, whose time is measured, comes from an empty
        // list, so nothing but the first unit can hold it back.
        start({c.unit}, {"\"WaveTemplates/" + c.name + "\""}, ", \"nextWaveDelay\": 10");
        std::vector<double> at;
        int seen = 0;
        // Half a second beyond the expected gap, so the second wave fits in and a third does not,
        // which is what the exact count of two below relies on.
        for (int i = 0; i < static_cast<int>((c.gap + 0.5) * 60.0); ++i) {
            frames(1);
            // Frame 270 is 4.5 s at 60 frames a second, midway between two checks, so it is clear
            // which check is the first to see the change. The case with a 3 s gap ends after 210
            // frames and never gets here.
            if (i == 270 && c.act) c.act(*rus().front());
            while (seen < script->wavesSpawned()) {
                at.push_back(rt->time().time);
                ++seen;
            }
        }
        ASSERT_EQ(at.size(), 2u);
        EXPECT_NEAR(at[1] - at[0], c.gap, 0.05);
    }
}

TEST_F(Survival, AddTemplatesJoinOnlyOnceTheWavesHaveWrapped) {
    std::vector<std::string> templates;
    std::array<std::string, 7> lists;
    // Each wave gets a soldier and a twin whose name ends in Add. Both are in the list from the
    // beginning, so it is the script that must hold the twin back during the first pass.
    for (int k = 0; k < 7; ++k) {
        const std::string n = std::to_string(k);
        templates.push_back(soldier("S" + n, -12.f + 4.f * k, 100.f));
        templates.push_back(soldier("S" + n + " Add", -12.f + 4.f * k, 104.f));
        lists[static_cast<size_t>(k)] = "\"WaveTemplates/S" + n + "\", \"WaveTemplates/S" + n + " Add\"";
    }
    // Started at wave 3: the first pass is waves 3 to 6 only.
    start(templates, lists, ", \"nextWaveDelay\": 1, \"enemyWaveNum\": 3");
    // One entry for each wave, holding the names of everybody on the field at that moment. Nobody
    // dies here, so the entries grow and each repeats the one before it.
    std::vector<std::string> order;
    int seen = 0;
    // Twelve seconds is only a ceiling. With a delay of 1 the waves come a second apart, so the
    // seventh is out well before it and the loop ends by itself.
    for (int i = 0; i < 60 * 12 && script->wavesSpawned() < 7; ++i) {
        frames(1);
        if (script->wavesSpawned() == seen) continue;
        seen = script->wavesSpawned();
        std::string names;
        for (eng::SceneObject* g : rus()) names += g->name() + ",";
        order.push_back(names);
    }
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order[3], "S3,S4,S5,S6,");
    EXPECT_EQ(order[4], "S3,S4,S5,S6,S0,S0 Add,");  // the wrap: wave 0 with its reinforcement
    EXPECT_EQ(order[6], "S3,S4,S5,S6,S0,S0 Add,S1,S1 Add,S2,S2 Add,");
    // The pass counts as over at the wrap from wave 6 to wave 0, although waves 0 to 2 had not
    // been seen before it.
    EXPECT_FALSE(script->firstPass());
}

TEST_F(Survival, CopiesKeepTheTemplatesNameAndRouteAndComeTurnedRound) {
    struct Case {
        const char* name;
        float yaw, tilt;
    };
    // The tilted case is there because a half turn about the world's vertical and one about the
    // unit's own axis differ only when the unit leans.
    const Case cases[] = {{"Plain", 0.f, 0.f}, {"Turned", 20.f, 0.f}, {"Tilted", 30.f, 10.f}};
    std::vector<std::string> templates;
    std::string list;
    for (const Case& c : cases) {
        // Half the yaw serves as x, so the three stand apart at 0, 10 and 15. The text's closing
        // brackets are then replaced by the route, the same brackets and a rotation, which puts
        // the route in the component and the rotation on the object.
        std::string t = soldier(c.name, c.yaw / 2.f, 100.f);
        // A rotation of its own and the scene's waypoints on every template.
        t.replace(t.find("}]}"), 3,
                  R"(, "waypointTsList": ["Environment/W*"]}], "rotation": [)" + std::to_string(c.tilt) + ", " +
                      std::to_string(c.yaw) + ", 0]}");
        templates.push_back(t);
        list += std::string(list.empty() ? "" : ", ") + "\"WaveTemplates/" + c.name + "\"";
    }
    start(templates, {list});
    frames(2);
    // The copies come in the order of the wave's list, which is what lets the loop below pair
    // copies[i] with cases[i].
    const std::vector<eng::SceneObject*> copies = rus();
    ASSERT_EQ(copies.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        const eng::SceneObject& copy = *copies[i];
        // The template serves as the reference for place and rotation, so the expectations follow
        // whatever the loader made of the JSON.
        const eng::SceneObject& tmpl = *obj(std::string("WaveTemplates/") + cases[i].name);
        EXPECT_EQ(copy.name(), cases[i].name);
        EXPECT_TRUE(copy.activeWithParents());
        // At the template's place (standing on the ground there).
        EXPECT_FLOAT_EQ(copy.transform().position().x, tmpl.transform().position().x);
        EXPECT_FLOAT_EQ(copy.transform().position().z, tmpl.transform().position().z);
        // Turned 180 degrees about the vertical from the template's own rotation.
        const eng::Quat want = glm::angleAxis(glm::pi<float>(), eng::Vec3(0, 1, 0)) * tmpl.transform().rotation();
        // A quaternion and its negative are the same rotation, so the dot product may come out as
        // 1 or -1; only its size matters.
        EXPECT_NEAR(std::abs(glm::dot(copy.transform().rotation(), want)), 1.f, 1e-4f);
        // The heading in plain degrees: a yaw of 20 becomes 200, and 30 becomes 210 with the tilt
        // left as it was. The fmod keeps the expected value below 360.
        EXPECT_NEAR(eng::math::toEuler(copy.transform().rotation()).y, std::fmod(180.f + cases[i].yaw, 360.f), 0.05f);
        // W* must have become the three waypoints in order, and the copy must point at the scene's
        // own transforms. The addresses are compared because duplicates of the waypoints would
        // have equal positions.
        const auto& route = copy.component<BotScript>()->waypointTsList;
        ASSERT_EQ(route.size(), 3u);
        for (size_t w = 0; w < 3; ++w)
            EXPECT_EQ(route[w].get(), &obj("Environment/W" + std::to_string(w + 1))->transform());
    }
    // The templates stay where they were, switched off with their holder.
    EXPECT_FALSE(obj("WaveTemplates/Plain")->activeWithParents());
}

TEST_F(Survival, TheUnitWatchTakesAwayTheDeadAndThoseBeyondTheFarLine) {
    // A delay of 1000 s keeps further waves out, so these two are the only units for the whole
    // test.
    start({soldier("Far", -6, 100), soldier("Fallen", 6, 100)}, {"\"WaveTemplates/Far\", \"WaveTemplates/Fallen\""},
          ", \"nextWaveDelay\": 1000");
    frames(2);
    const std::vector<eng::SceneObject*> two = rus();
    ASSERT_EQ(two.size(), 2u);
    // Refs and not the raw pointers, because both objects are destroyed while the test is still
    // asking about them; a Ref then tests false.
    eng::Ref<eng::SceneObject> far(two[0]), fallen(two[1]);
    auto* farBot = far->component<BotScript>();
    farBot->sceneObject().transform().setPosition(eng::Vec3(-6, 0, 126));
    // No frame runs between the move and the fatal hit, so both times are the same moment and
    // goneAt can use one deadline for both units.
    const double crossed = rt->time().time;
    fallen->component<UnitScript>()->GetDamage(1000.f, false, eng::Vec3(0.f));
    const double died = rt->time().time;
    // Runs until the object is gone or its destruction has been requested, and returns the time of
    // that frame. It gives up 20 s after the crossing, which lies outside the accepted 12 to 13 s,
    // so a unit that stays makes the bounds fail and not the loop hang.
    auto goneAt = [&](eng::Ref<eng::SceneObject>& r) {
        while (r && !r->destroyRequested() && rt->time().time < crossed + 20) frames(1);
        return rt->time().time;
    };
    const double farGone = goneAt(far);
    // Seen at the next check (within a second), then 12 s.
    EXPECT_GE(farGone - crossed, 12.0 - 0.05);
    EXPECT_LE(farGone - crossed, 13.0 + 0.05);
    const double fallenGone = goneAt(fallen);
    EXPECT_GE(fallenGone - died, 12.0 - 0.05);
    EXPECT_LE(fallenGone - died, 13.0 + 0.05);
    EXPECT_EQ(RunStats::current().escaped, 0);  // the far line is no escape
}

TEST_F(Survival, AWaveThatWouldPassTheUnitCapWaitsForRoom) {
    std::vector<std::string> templates;
    std::array<std::string, 7> lists;
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < 3; ++i) {
            const std::string n = "S" + std::to_string(k) + "_" + std::to_string(i);
            // Waves stand 6 apart in x, and the three soldiers of one wave are staggered by 1 in x
            // and 2 in z, so no two of the 21 share a place.
            templates.push_back(soldier(n, -20.f + 6.f * k + i, 100.f + 2.f * i));
            lists[static_cast<size_t>(k)] += std::string(i ? ", " : "") + "\"WaveTemplates/" + n + "\"";
        }
    start(templates, lists, ", \"nextWaveDelay\": 1, \"maxLiveUnits\": 7");
    // The highest count seen in any frame, so a short overshoot between two checks would show as
    // well.
    int most = 0;
    for (int i = 0; i < 60 * 10; ++i) {
        frames(1);
        most = std::max(most, script->liveUnits());
    }
    EXPECT_EQ(most, 6);  // two waves of three; the third would make 9
    // Ten seconds at a delay of one second would be room for many more waves. The third is put off
    // as a whole: it is neither skipped nor sent in part to fill the one free place.
    EXPECT_EQ(script->wavesSpawned(), 2);
    // Room for one more wave once two fall.
    std::vector<eng::SceneObject*> in = rus();
    for (int i = 0; i < 2; ++i)
        in[static_cast<size_t>(i)]->component<UnitScript>()->GetDamage(1000.f, false, eng::Vec3(0.f));
    // A little over a second, enough for the next check to find the room whatever its phase. 6 - 2
    // = 4 are alive, and the waiting wave of three brings them to 7.
    seconds(1.1);
    EXPECT_EQ(script->wavesSpawned(), 3);
    // The cap itself may be reached: 7 of 7 is allowed, only more is not. The two dead have left
    // the count although the unit watch has not yet removed them.
    EXPECT_EQ(script->liveUnits(), 7);
}

TEST_F(Survival, TheClockCountsGameTimeStandsWhenPausedAndNeverWrapsMinutes) {
    // Fractions are cut off and not rounded: 125.9 gives 125 s, that is 2 minutes and 5 seconds.
    // Minutes run on past 59, so 6000 s reads 100:00, and a negative time reads as zero.
    EXPECT_EQ(SurvivalModeCutScene::clockText(0.f), "00:00");
    EXPECT_EQ(SurvivalModeCutScene::clockText(125.9f), "02:05");
    EXPECT_EQ(SurvivalModeCutScene::clockText(6000.f), "100:00");
    EXPECT_EQ(SurvivalModeCutScene::clockText(-3.f), "00:00");
    start({}, {}, ", \"nextWaveDelay\": 1000");
    // Game time since the script's first frame, in steps of half a second.
    seconds(3.6);
    // The steps are half a second long, so after 3.6 s seven of them have been added. The text
    // drops the half and shows 3.
    EXPECT_NEAR(script->timer, 3.5f, 0.02f);
    EXPECT_EQ(text("Canvas/GameMenuHolder/Clock"), "00:03");
    // With the time scale at zero the frames still run, 120 of them, but game time stands. A clock
    // that counted frames or real time would show here.
    rt->time().timeScale = 0.f;
    frames(120);
    EXPECT_NEAR(script->timer, 3.5f, 0.02f);
    rt->time().timeScale = 1.f;
    seconds(1.0);
    EXPECT_NEAR(script->timer, 4.5f, 0.02f);
    EXPECT_EQ(text("Canvas/GameMenuHolder/Clock"), "00:04");
    // After the end the clock stops at its next step without adding time.
    script->GameOver();
    // Read after GameOver() and compared exactly two seconds later, since even one late
    // half-second step would spoil a time that has already been reported.
    const float atEnd = script->timer;
    seconds(2.0);
    EXPECT_EQ(script->timer, atEnd);
}

TEST_F(Survival, GameOverShowsAndSavesTheBestTimeAndReportsEveryRun) {
    struct Case {
        float best;
        bool saved;
        bool lineShown;
        const char* bestM;
        const char* bestS;
        // The best time expected both in the manager and in the file after the run, whether or not
        // the file was written.
        float savedBest;
    };
    // Each run lasts 125.9 s. With no earlier best the line stays hidden and its texts empty. A
    // best of 100 is beaten, so the line shows the new 2 and 5. A best of 200 stands: 3 and 20 are
    // shown, and the file is not touched. These fields take plain numbers, without the clock's
    // leading zero.
    const Case cases[] = {
        {0.f, true, false, "", "", 125.9f},
        {100.f, true, true, "2", "5", 125.9f},
        {200.f, false, true, "3", "20", 200.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.best);
        SaveClass record = playedRecord();
        record.survivalBestTime = c.best;
        writeSave(record);
        // The next line destroys the board this pointed at. A new one for each case makes the
        // count of one reported run below mean this run alone.
        board = nullptr;
        eng::services().leaderboard = std::make_unique<eng::MemoryLeaderboard>();
        start({}, {}, ", \"nextWaveDelay\": 1000", /*save=*/false);
        frames(2);
        // Taken after the scene has settled, so a write during loading is not mistaken for one by
        // the game over.
        const auto before = std::filesystem::last_write_time(store().filePath());
        // Set by hand so the run needs no two minutes of frames. The battle is lost before another
        // frame runs, so no clock step is added to it.
        script->timer = 125.9f;
        EXPECT_TRUE(gms().LoseBattle(Loss::howitzerDestroyed));  // the howitzer's destruction takes this path
        EXPECT_TRUE(script->gameOver());
        EXPECT_TRUE(obj("Canvas/GameMenuHolder/GameOver")->switchedOn());
        EXPECT_EQ(text("Canvas/GameMenuHolder/GameOver/M"), "2");
        EXPECT_EQ(text("Canvas/GameMenuHolder/GameOver/S"), "5");
        EXPECT_EQ(obj("Canvas/GameMenuHolder/GameOver/Best")->switchedOn(), c.lineShown);
        EXPECT_EQ(text("Canvas/GameMenuHolder/GameOver/Best/M"), c.bestM);
        EXPECT_EQ(text("Canvas/GameMenuHolder/GameOver/Best/S"), c.bestS);
        EXPECT_FLOAT_EQ(gms().survivalBestTime, c.savedBest);
        const std::optional<SaveClass> saved = store().SaveGameFile();
        ASSERT_TRUE(saved);
        EXPECT_FLOAT_EQ(saved->survivalBestTime, c.savedBest);
        EXPECT_EQ(std::filesystem::last_write_time(store().filePath()) != before, c.saved);
        EXPECT_EQ(saved->levelStars, record.levelStars);  // survival never writes campaign stars
        // Every run is reported, in whole milliseconds of the float product.
        const eng::LeaderboardView v = eng::services().leaderboard->view(SurvivalModeCutScene::leaderBoard, 10);
        // Reported even in the case where the old best stands; the board takes all runs, the save
        // file only a better one.
        ASSERT_EQ(v.top.size(), 1u);
        EXPECT_EQ(v.top[0].milliseconds, 125900);
        EXPECT_EQ(RunStats::current().result, "game-over");
        EXPECT_NEAR(RunStats::current().survivalTime, 125.9, 1e-4);
        // The campaign's lost menu never comes, and a second cause changes nothing.
        EXPECT_FALSE(gms().LoseBattle(Loss::convoyEscaped));
        // Time for a late menu to appear, since a check in the same frame would miss one that
        // comes after a delay.
        seconds(4);
        EXPECT_FALSE(hud().lostMenuObj->switchedOn());
        script->GameOverMenuCancelButton();
        EXPECT_FALSE(obj("Canvas/GameMenuHolder/GameOver")->switchedOn());
    }
    // Whole milliseconds for the board. A negative time gives zero, as the clock does, so no run
    // is reported below nothing.
    EXPECT_EQ(SurvivalModeCutScene::scoreOf(125.9f), 125900);
    EXPECT_EQ(SurvivalModeCutScene::scoreOf(0.f), 0);
    EXPECT_EQ(SurvivalModeCutScene::scoreOf(-1.f), 0);
}

TEST_F(Survival, AnUnreadableSaveIsKeptAsideByTheFirstGameOver) {
    // Text that cannot be read as a save, so the game over finds a file in its place that it must
    // neither load nor lose.
    std::ofstream(store().filePath()) << "not a save file";
    start({}, {}, ", \"nextWaveDelay\": 1000", /*save=*/false);
    frames(2);
    script->timer = 42.f;
    gms().LoseBattle(Loss::howitzerDestroyed);
    const std::vector<std::filesystem::path> kept = store().unreadableCopies();
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0]);
    // The copy must hold the old bytes unchanged, so that what the player had can still be looked
    // at or recovered.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a save file");
    const std::optional<SaveClass> saved = store().SaveGameFile();
    ASSERT_TRUE(saved);
    // With no readable record there is no earlier best, so the 42 s become it, and the new file is
    // a proper save again.
    EXPECT_FLOAT_EQ(saved->survivalBestTime, 42.f);
}

TEST_F(Survival, TheHelpTextShowsUntilTheFirstShotAndTheStockIsAMillion) {
    start({}, {}, ", \"nextWaveDelay\": 1000");
    // The stock is filled some time after the scene starts, so it is waited for, and so is the
    // usable fire button further down. The ten seconds are only a limit.
    ASSERT_TRUE(until([this] { return brask().ammoAllTypes[0] == 1000000; }, 10));
    EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/AmmoButtons/StandardHE/Count")->text, "1000000");
    EXPECT_TRUE(obj("Canvas/GameMenuHolder/HelpText")->switchedOn());
    EXPECT_EQ(text("Canvas/GameMenuHolder/HelpText"), gms().Txt("HelpMessage/Text_5"));
    ASSERT_TRUE(until([this] { return script->FireButtonUsable(); }, 10));
    // A second with the gun ready and no shot fired: the text has to wait for the shot, not for
    // the gun or the clock.
    seconds(1);
    EXPECT_TRUE(obj("Canvas/GameMenuHolder/HelpText")->switchedOn());
    hud().FireButton();
    EXPECT_TRUE(until([this] { return !obj("Canvas/GameMenuHolder/HelpText")->switchedOn(); }, 2));
}

}  // namespace brask::test

namespace brask::test {

TEST_F(Survival, ACarrierUnloadsNearItsRoutesEndAndItsSoldiersAreWatched) {
    // Two carriers alike but for their routes, W3 alone against all three waypoints. Both have
    // orders to stay, so the difference in what they do comes from the number of waypoints left
    // and not from driving.
    const std::string carrier = R"({"name": "Carrier BMP-2", "template": "templates/units/bmp2_bot_rus.json",
        "position": [8, 0, 100], "components": [
          {"component": "TrackedScript", "order": "keepPosAndDefend", "noAttack": true, "canNotMove": true,
           "canPanic": false, "hasTroops": true, "disembarkWhenGetDamage": true, "waypointTsList": ["Environment/W3"]},
          {"component": "BMP2DisembarkScript", "troopsNum": 2}]})";
    const std::string loaded = R"({"name": "Loaded BMP-2", "template": "templates/units/bmp2_bot_rus.json",
        "position": [-8, 0, 100], "components": [
          {"component": "TrackedScript", "order": "keepPosAndDefend", "noAttack": true, "canNotMove": true,
           "canPanic": false, "hasTroops": true, "disembarkWhenGetDamage": true, "waypointTsList": ["Environment/W*"]},
          {"component": "BMP2DisembarkScript", "troopsNum": 2}]})";
    start({carrier, loaded}, {"\"WaveTemplates/Carrier BMP-2\", \"WaveTemplates/Loaded BMP-2\""},
          ", \"nextWaveDelay\": 1000");
    frames(2);
    std::vector<eng::SceneObject*> two = rus();
    ASSERT_EQ(two.size(), 2u);
    // The cast gives null for a unit that is no vehicle, and the assertion below stops the test
    // before either pointer is used.
    auto* near = dynamic_cast<VehicleScript*>(two[0]->component<BotScript>());
    auto* far = dynamic_cast<VehicleScript*>(two[1]->component<BotScript>());
    ASSERT_TRUE(near && far);
    // One waypoint left: slowed and sent to unload at once; three left: still aboard.
    EXPECT_FLOAT_EQ(near->agent->speed, 1.7f);
    EXPECT_FALSE(near->hasTroops);
    EXPECT_TRUE(far->hasTroops);
    EXPECT_NE(far->agent->speed, 1.7f);
    EXPECT_GT(near->health, 0.f);
    // While they get out the count holds: those not yet out are still counted aboard.
    std::set<int> counts;
    ASSERT_TRUE(until(
        [&] {
            counts.insert(script->liveUnits());
            return rt->activeScene().find("Rus/Soldier_1 from Carrier BMP-2") != nullptr;
        },
        5));
    EXPECT_EQ(counts, std::set<int>{6});
    EXPECT_EQ(script->liveUnits(), 6);  // the empty carrier and its two soldiers, the loaded one with its two aboard
    // Each soldier let out is watched like a spawned unit: past the far line, gone 12 to 13 s later.
    eng::Ref<eng::SceneObject> soldier(obj("Rus/Soldier_0 from Carrier BMP-2"));
    soldier->transform().setPosition(eng::Vec3(8, 0, 130));
    const double crossed = rt->time().time;
    while (soldier && !soldier->destroyRequested() && rt->time().time < crossed + 20) frames(1);
    EXPECT_GE(rt->time().time - crossed, 12.0 - 0.05);
    EXPECT_LE(rt->time().time - crossed, 13.0 + 0.05);
}

}  // namespace brask::test

#include "engine/leaderboard/online_leaderboard.h"
#include "engine/leaderboard/sqlite_db.h"
#include "engine/leaderboard/sqlite_leaderboard.h"
#include "game/ui/leaderboard_screen.h"
#include "game/ui/player_name.h"

namespace brask::test {

// Adds the leaderboard screen, which the small test scene does not have, by loading the shipped
// survival scene. Tests here reach the board through eng::services(), because startShipped()
// replaces the one SetUp() made, and with it goes what the inherited board pointer referred to.
struct SurvivalScreens : Survival {
    static constexpr const char* kScreen = "Canvas/GameMenuHolder/LeaderboardScreen";
    // The shipped survival scene with a board of its own in the data folder.
    void startShipped(std::unique_ptr<eng::Leaderboard> lb) {
        // Installed before the scene is loaded, so the scene's scripts find the test's board from
        // their first frame on.
        eng::services().leaderboard = std::move(lb);
        writeSave(firstRunDefaults());
        loadFile("scenes/survival.json", campaign::kSurvivalScene, "survival");
        script = comp<SurvivalModeCutScene>("CutScene");
        frames(2);
    }
    // Rows are numbered from 1, so the row number is also the place in the list; part is Rank,
    // Name or Time.
    std::string row(int i, const char* part) const {
        return text(std::string(kScreen) + "/Rows/Row" + std::to_string(i) + "/" + part);
    }
};

TEST_F(SurvivalScreens, TheLocalBoardShowsRanksNamesTimesAndTheOwnBestInBothLanguages) {
    {
        // Bob's runs come from a board of his own, closed at the end of the block before Ann opens
        // the same file, as two players taking turns on one machine would have it.
        auto bob = eng::SqliteLeaderboard::open(dataDir / "board.sqlite", "Bob");
        bob->reportScore(200000, SurvivalModeCutScene::leaderBoard);
        bob->reportScore(30000, SurvivalModeCutScene::leaderBoard);
    }
    auto ann = eng::SqliteLeaderboard::open(dataDir / "board.sqlite", "Ann");
    ann->reportScore(99000, SurvivalModeCutScene::leaderBoard);
    startShipped(std::move(ann));
    EXPECT_FALSE(obj(kScreen)->switchedOn());
    // A 125.9 s run ends and the game-over menu's button opens the board.
    script->timer = 125.9f;
    gms().LoseBattle(Loss::howitzerDestroyed);
    ASSERT_TRUE(obj("Canvas/GameMenuHolder/GameOverMenu")->switchedOn());
    ASSERT_TRUE(comp<eng::Button>("Canvas/GameMenuHolder/GameOverMenu/LeaderboardButton")->click());
    frames(1);
    ASSERT_TRUE(obj(kScreen)->switchedOn());
    // Ordered by each player's best: Bob's 200000 ms is 03:20, and his 30000 ms run gets no row.
    // Ann's 99000 ms gives way to the 125900 ms she has just made, shown as 02:05.
    EXPECT_EQ(row(1, "Rank"), "1");
    EXPECT_EQ(row(1, "Name"), "Bob");
    EXPECT_EQ(row(1, "Time"), "03:20");
    EXPECT_EQ(row(2, "Rank"), "2");
    EXPECT_EQ(row(2, "Name"), "Ann");
    EXPECT_EQ(row(2, "Time"), "02:05");  // her best, not her first run
    EXPECT_FALSE(obj(std::string(kScreen) + "/Rows/Row3")->switchedOn());
    EXPECT_EQ(text(std::string(kScreen) + "/Own"), "Your best: 02:05, rank 2");
    EXPECT_EQ(text(std::string(kScreen) + "/Status"), gms().Txt("Leaderboard/Local"));
    // The screen stays open while the language changes. It refreshes its texts about once a
    // second, hence the wait of 1.1 s before they are read again.
    eng::services().localisation().setLanguage("Ukrainian");
    seconds(1.1);
    EXPECT_EQ(text(std::string(kScreen) + "/Own"), "Ваш найкращий час: 02:05, місце 2");
    EXPECT_EQ(text(std::string(kScreen) + "/Status"), gms().Txt("Leaderboard/Local"));
    // The language sits in the shared services, so it is set back here and not left for whatever
    // runs next.
    eng::services().localisation().setLanguage("English");
    ASSERT_TRUE(comp<eng::Button>(std::string(kScreen) + "/CloseButton")->click());
    EXPECT_FALSE(obj(kScreen)->switchedOn());
}

TEST_F(SurvivalScreens, WithTheServerDownTheScreenWaitsThenSaysSoAndTheGameGoesOn) {
    auto local = eng::SqliteLeaderboard::open(dataDir / "board.sqlite", "Ann");
    // Short waits, so that the failed attempts happen within the test's patience: 300 ms to
    // connect, then pauses of 50 to 200 ms between tries.
    eng::OnlineOptions o;
    o.serverUrl = "http://127.0.0.1:9";  // nobody listens
    o.connectTimeout = std::chrono::milliseconds(300);
    o.retryMin = std::chrono::milliseconds(50);
    o.retryMax = std::chrono::milliseconds(200);
    // The online board wraps the local one and takes ownership of it. Reports and rows go through
    // the local board, which is why the screen can fill without the server.
    startShipped(std::make_unique<eng::OnlineLeaderboard>(std::move(local), o));
    script->timer = 61.f;
    gms().LoseBattle(Loss::howitzerDestroyed);
    script->ShowLB();
    const double opened = rt->time().time;
    // The run is on the local board at once; the server's answer never comes.
    EXPECT_EQ(row(1, "Time"), "01:01");
    const std::string waiting = gms().Txt("Leaderboard/Waiting"), offline = gms().Txt("Leaderboard/Offline");
    // The worker runs on a thread of its own and may have failed already by the time the text is
    // read, so either message is right here. Only the later one is fixed.
    const std::string first = text(std::string(kScreen) + "/Status");
    EXPECT_TRUE(first == waiting || first == offline) << first;
    // Frames go on while the worker fails to connect.
    for (int i = 0; i < 600 && text(std::string(kScreen) + "/Status") != offline; ++i) {
        // Frames use game time, the worker real time. Without the 2 ms sleep, 600 frames could be
        // over before the connection attempt had failed; with it they last at least 1.2 s.
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(text(std::string(kScreen) + "/Status"), offline);
    // Half a second of game time more, which the clock must show as having passed, with the row
    // still in place: the failure has stopped neither the game nor the screen.
    frames(30);
    EXPECT_GT(rt->time().time, opened + 0.4);
    EXPECT_EQ(row(1, "Time"), "01:01");
    auto* online = dynamic_cast<eng::OnlineLeaderboard*>(eng::services().leaderboard.get());
    EXPECT_EQ(online->pendingReports(), 1);  // kept for the next try
}


// The player's name on the leaderboard screen, typed as a player would: taps
// and typing through the input queue, the settings file it is stored in.
struct NameOnScreen : SurvivalScreens {
    // The settings are shared like the board and are handled the same way: set aside in SetUp, put
    // back in TearDown once the base is done.
    std::unique_ptr<eng::Settings> oldSettings;
    std::filesystem::path settingsFile;
    static constexpr const char* kField = "Canvas/GameMenuHolder/LeaderboardScreen/NameRow/NameField";

    void SetUp() override {
        SurvivalScreens::SetUp();
        oldSettings = std::move(eng::services().settings);
        settingsFile = dataDir / "settings.json";
        // Holds a second key beside the name, so a test can tell whether storing the name keeps
        // the rest of the file. The temporary stream closes the file before Settings opens it.
        std::ofstream(settingsFile) << R"({"playerName": "Ann", "soundVol": 0.4})";
        eng::services().settings = std::make_unique<eng::Settings>(settingsFile);
    }
    void TearDown() override {
        SurvivalScreens::TearDown();
        eng::services().settings = std::move(oldSettings);
    }
    // The board file holds a run of Ann's; a run ends and its menu opens the screen.
    void openAfterARun() {
        // The name is taken from the settings SetUp installed, so the board is opened as Ann.
        // After this there are two runs of hers on file, 99000 ms and the 61000 ms of the run just
        // ended.
        auto ann = eng::SqliteLeaderboard::open(dataDir / "board.sqlite", player_name::current());
        ann->reportScore(99000, SurvivalModeCutScene::leaderBoard);
        startShipped(std::move(ann));
        script->timer = 61.f;
        gms().LoseBattle(Loss::howitzerDestroyed);
        ASSERT_TRUE(comp<eng::Button>("Canvas/GameMenuHolder/GameOverMenu/LeaderboardButton")->click());
        frames(1);
        ASSERT_TRUE(obj(kScreen)->switchedOn());
    }
    // Press and release each get a frame of their own, since the interface handles input once a
    // frame and has to see the finger down before it goes up. The point is the middle of the
    // element's rectangle on the screen.
    void tap(const std::string& path) {
        const eng::Vec2 p = comp<eng::AnchoredRect>(path)->screenRect().center();
        rt->input().touchDown(0, p);
        frames(1);
        rt->input().touchUp(0, p);
        frames(1);
    }
    void type(const std::string& t) {
        rt->input().typeText(t);
        frames(1);
    }
    // Each press and each release has its own frame, so three times Backspace are three separate
    // strokes and not one key held down.
    void key(eng::Key k, int times = 1) {
        for (int i = 0; i < times; ++i) {
            rt->input().keyDown(k);
            frames(1);
            rt->input().keyUp(k);
            frames(1);
        }
    }
    static std::string readFile(const std::filesystem::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string shownName() const { return text(std::string(kField) + "/Text"); }
    bool editing() const { return comp<eng::TextField>(kField)->editing(); }
    // Opens the file afresh on each call, so it tells what is on disk and not what the running
    // game holds in memory.
    std::string stored() const { return eng::Settings(settingsFile).getString("playerName"); }
    // Looks through a second board on the same file. The name x is only needed to open it, as
    // nothing is reported there. The runs are joined in the order the board returns them.
    std::string runsOnTheBoard() {
        auto b = eng::SqliteLeaderboard::open(dataDir / "board.sqlite", "x");
        std::string out;
        for (const auto& r : b->runs(SurvivalModeCutScene::leaderBoard)) out += r.player + " " + std::to_string(r.milliseconds) + "; ";
        return out;
    }
};

TEST(PlayerName, WhatIsTypedIsTidiedIntoAName) {
    // Length is counted in characters and not bytes: the Cyrillic name keeps 16 of its 18.
    // Trimming comes after the cut as well: of the 17 in the last long one the cut leaves 15
    // letters and a space, and then the space goes.
    const std::pair<std::string, std::string> cases[] = {
        {"  Олена  ", "Олена"},
        {"\u200BAnn\u00A0", "Ann"},                   // invisible and blank ends
        {"An\tn\u202E", "Ann"},                       // a tab, an override
        {"Щасливий_Панас_17x", "Щасливий_Панас_1"},   // 16 characters at most
        {"abcdefghijklmno p", "abcdefghijklmno"},     // the cut leaves no space at the end
        {"   ", ""},
        {"\u200B\uFEFF", ""},
    };
    for (const auto& [typed, name] : cases) EXPECT_EQ(player_name::tidy(typed), name) << typed;
}

TEST_F(NameOnScreen, ANameTypedOnTheScreenIsStoredAndNewRunsGoUnderIt) {
    openAfterARun();
    EXPECT_EQ(shownName(), "Ann");
    EXPECT_TRUE(obj(std::string(kScreen) + "/NameRow/ChangeNameButton")->switchedOn());
    EXPECT_FALSE(obj(std::string(kScreen) + "/NameRow/ConfirmNameButton")->switchedOn());

    // Escape while typing gives the old name back and leaves the screen open.
    tap(kField);
    ASSERT_TRUE(editing());
    EXPECT_TRUE(obj(std::string(kScreen) + "/NameRow/ConfirmNameButton")->switchedOn());
    // Three strokes for the three letters of Ann; typing adds to what is in the field, it does not
    // replace it.
    key(eng::Key::Backspace, 3);
    type("Олена");
    EXPECT_EQ(shownName(), "Олена");
    // The same key could also close the screen, so both are checked: while a name is being typed,
    // Escape ends only the typing.
    key(eng::Key::Escape);
    EXPECT_TRUE(obj(kScreen)->switchedOn());
    EXPECT_FALSE(editing());
    EXPECT_EQ(shownName(), "Ann");
    EXPECT_EQ(stored(), "Ann");

    // The change button, a name with spaces around it, the confirm button.
    tap(std::string(kScreen) + "/NameRow/ChangeNameButton");
    ASSERT_TRUE(editing());
    key(eng::Key::Backspace, 3);
    type("  Олена ");
    tap(std::string(kScreen) + "/NameRow/ConfirmNameButton");
    EXPECT_FALSE(editing());
    EXPECT_EQ(shownName(), "Олена");
    // In the file, beside what was there, and read back as a restarted game reads it.
    EXPECT_EQ(stored(), "Олена");
    // Storing the name must rewrite only its own entry; the volume written in SetUp has to
    // survive.
    EXPECT_FLOAT_EQ(eng::Settings(settingsFile).getFloat("soundVol"), 0.4f);
    EXPECT_EQ(text(std::string(kScreen) + "/Status"), gms().Txt("Leaderboard/Local"));

    // An empty name keeps the one there was.
    tap(kField);
    // One stroke more than the five letters. On an empty field it does nothing.
    key(eng::Key::Backspace, 6);
    EXPECT_EQ(shownName(), "");
    key(eng::Key::Return);
    EXPECT_EQ(shownName(), "Олена");
    EXPECT_EQ(stored(), "Олена");

    // Runs made go under the new name; the earlier ones keep theirs.
    eng::services().leaderboard->reportScore(42000, SurvivalModeCutScene::leaderBoard);
    // A run keeps the name it was made under. The new one bears the new name although the board
    // was opened as Ann, so the board follows the rename without being opened again.
    EXPECT_EQ(runsOnTheBoard(), "Ann 99000; Ann 61000; Олена 42000; ");
    seconds(1.1);
    EXPECT_EQ(row(2, "Name"), "Олена");  // each name has its own best: Ann 01:39, then Олена
    EXPECT_EQ(text(std::string(kScreen) + "/Own"), "Your best: 00:42, rank 2");
}

TEST_F(NameOnScreen, ASettingsFileDamagedMeanwhileIsNotWrittenOver) {
    openAfterARun();
    // Damaged after the game had read it, so the name in memory is good while the file can no
    // longer be parsed. Adding the new name would mean replacing all that the player might still
    // repair by hand.
    std::ofstream(settingsFile, std::ios::trunc) << "{\"playerName\": \"Ann\", broken";
    tap(kField);
    key(eng::Key::Backspace, 3);
    type("Богдан");
    key(eng::Key::Return);
    // Compared byte for byte, with a plain read, since the Settings class cannot tell what a
    // broken file contains.
    EXPECT_EQ(readFile(settingsFile), "{\"playerName\": \"Ann\", broken");
    // In use for this session, and the screen says it was not saved.
    EXPECT_EQ(shownName(), "Богдан");
    EXPECT_EQ(player_name::current(), "Богдан");
    EXPECT_EQ(text(std::string(kScreen) + "/Status"), gms().Txt("Leaderboard/NameNotSaved"));
    // The name holds for the board too, though it could not be saved: the new run goes under it.
    eng::services().leaderboard->reportScore(42000, SurvivalModeCutScene::leaderBoard);
    EXPECT_EQ(runsOnTheBoard(), "Ann 99000; Ann 61000; Богдан 42000; ");
}

}  // namespace brask::test

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "tests/support/free_port.h"
#include "tests/support/run_command.h"
#include "tests/support/test_dir.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the children
// get the environment of the test.
extern char** environ;

namespace brask::test {
namespace {

using testsupport::freeLoopbackPort;

// The score server as its own process on loopback, stopped by its id.
struct ScoreServer {
    // -1 means there is no process to stop, either because it could not be started or because
    // stop() has already collected it.
    pid_t pid = -1;
    ScoreServer(const std::filesystem::path& db, int port) {
        const std::string bin = std::string(BRASK_BINARY_DIR) + "/bin/brask-leaderboard";
        const std::string portText = std::to_string(port), dbText = db.string();
        // argv points into these strings, so they must stay alive and unchanged until posix_spawn
        // has returned. The list has to end in a null pointer.
        std::vector<std::string> args = {bin,      "--board", SurvivalModeCutScene::leaderBoard,
                                         "--db",   dbText,    "--port",
                                         portText, "--quiet"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Success means only that the process exists, not that it accepts connections yet, so
        // callers wait with listening() before they use it.
        if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    }
    // Tries to connect until somebody answers, at most 200 times with 25 ms between, about five
    // seconds. Each try takes a new socket, because one whose connect failed cannot be relied on
    // for another.
    bool listening(int port) const {
        for (int i = 0; i < 200; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    void stop() {
        // kill() with zero or a negative number addresses whole groups of processes, so it must
        // not be reached without a real id.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Waiting for the end collects the child, and it means the port and the database file are
        // released once stop() returns. Clearing the id then lets the destructor call stop() again
        // without harm.
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~ScoreServer() { stop(); }
};

// Plays the built game as a process of its own and judges it by its report and its files. All runs
// of one test share the data and config folders, so a later run finds the earlier one's board and
// unsent scores.
struct HeadlessSurvival : ::testing::Test {
    std::filesystem::path dir = testsupport::freshTestDir("brask-survival");
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The report goes to standard output and the error output is dropped, so what is captured is
    // the JSON alone. Parsing without exceptions turns bad text into a value that is no object;
    // callers that index the result deeply assert on that first.
    nlohmann::json run(const std::string& extra, double maxTime = 900) {
        const testsupport::CommandResult r = testsupport::runCommand(
            std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene 2 --seed 3 --autoplay --max-time " +
            std::to_string(maxTime) + " --report - --log /dev/null --data-dir " + (dir / "data").string() +
            " --config-dir " + (dir / "config").string() + " " + extra + " 2>/dev/null");
        EXPECT_EQ(r.code, 0) << r.out;
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        EXPECT_TRUE(j.is_object()) << r.out;
        return j;
    }
    // Must come before run(), because the game reads its server and the player's name from this
    // file when it starts.
    void useServer(int port) {
        std::filesystem::create_directories(dir / "config");
        std::ofstream(dir / "config/settings.json")
            << "{\"leaderboardServer\": \"http://127.0.0.1:" << port << "\", \"playerName\": \"Ann\"}\n";
    }
    // An empty view if the board cannot be opened, so the caller's check on the number of rows
    // fails in place of a null pointer being used.
    eng::LeaderboardView localBoard() {
        auto b = eng::SqliteLeaderboard::open(dir / "data/leaderboard.sqlite", "Ann");
        return b ? b->view(SurvivalModeCutScene::leaderBoard, 10) : eng::LeaderboardView{};
    }
};

}  // namespace

TEST_F(HeadlessSurvival, ARunEndsInGameOverAndLandsOnTheLocalBoard) {
    const nlohmann::json j = run("");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["scene"], "survival");
    // The time limit may end a run that the player is still surviving. Such a run has no game over
    // and so no score, which is why the board is looked at only in the other case.
    EXPECT_TRUE(j["result"] == "game-over" || j["result"] == "timeout") << j.dump(2);
    const double t = j["survival_time"].get<double>();
    EXPECT_GT(t, 0.0);
    EXPECT_GE(j["survival_waves"].get<int>(), 1);
    EXPECT_GT(j["shots"]["0"].get<int>(), 0);  // the built-in player fights
    if (j["result"] == "game-over") {
        const eng::LeaderboardView v = localBoard();
        ASSERT_EQ(v.top.size(), 1u);
        // The report gives seconds and the board milliseconds, so the time goes through the game's
        // own scoreOf(), as a float, to get the same rounding.
        EXPECT_EQ(v.top[0].milliseconds, SurvivalModeCutScene::scoreOf(static_cast<float>(t)));
    }
    // No server is named in the settings here, so nothing may be waiting to be sent.
    EXPECT_EQ(j["scores_unsent"], 0);
}

TEST_F(HeadlessSurvival, TheScoreReachesAServerAndWaitsWhileItIsDown) {
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    useServer(port);
    {
        ScoreServer server(dir / "scores.sqlite", port);
        ASSERT_TRUE(server.listening(port));
        const nlohmann::json j = run("");
        ASSERT_TRUE(j.is_object());
        // Has to be a game over and not a timeout, for only then is there a score that could reach
        // the server.
        ASSERT_EQ(j["result"], "game-over") << j.dump(2);
        EXPECT_EQ(j["scores_unsent"], 0);
        // The server is ended before its database is opened, so the count is taken from a file
        // nobody is writing any more.
        server.stop();
        eng::sql::Db db(dir / "scores.sqlite", false, false);
        eng::sql::Stmt count(db, "SELECT COUNT(*), MAX(ms) FROM scores");
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.getInt(0), 1);
        EXPECT_EQ(count.getInt(1), SurvivalModeCutScene::scoreOf(j["survival_time"].get<float>()));
    }
    // The server killed while a run goes on: the run goes on to its end, its
    // score kept and said to be unsent.
    {
        ScoreServer server(dir / "scores.sqlite", port);
        ASSERT_TRUE(server.listening(port));
        const std::string out = (dir / "report.json").string();
        const std::string cmd = std::string(BRASK_BINARY_DIR) +
                                "/bin/brask --headless --scene 2 --seed 4 --autoplay --max-time 900 --report " + out +
                                " --log /dev/null --data-dir " + (dir / "data").string() + " --config-dir " +
                                (dir / "config").string() + " 2>/dev/null";
        // Started without waiting, unlike run(), because the server has to go away while the game
        // is running. The shell is there for the redirection in the command.
        std::vector<std::string> args = {"/bin/sh", "-c", cmd};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t game = -1;
        ASSERT_EQ(posix_spawn(&game, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
        // Real time, not game time: long enough for the game to get going with the server present,
        // and meant to be short against the whole run.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        server.stop();
        int status = 0;
        ASSERT_EQ(::waitpid(game, &status, 0), game);
        // Losing the server must not show in the exit code either: the game ends by itself and
        // with success.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::ifstream in(out);
        const nlohmann::json down = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(down.is_object());
        EXPECT_EQ(down["result"], "game-over") << down.dump(2);
        EXPECT_EQ(down["scores_unsent"], 1);
    }
    // Back up: the next session sends it.
    ScoreServer again(dir / "scores.sqlite", port);
    // Same port and same database as before, so the address in the settings still fits.
    ASSERT_TRUE(again.listening(port));
    const nlohmann::json next = run("");
    // This run makes a score of its own and finds the one left over in the data folder. Zero
    // unsent means that both have gone out.
    EXPECT_EQ(next["scores_unsent"], 0);
}

// A replay types the name on the main menu's board, as a window run by the
// same file would; the next run, started afresh, plays under it.
TEST_F(HeadlessSurvival, AReplaySetsTheNameAndTheNextRunGoesUnderIt) {
    std::filesystem::create_directories(dir / "config");
    // No playerName here, so the replay starts from the game's default name, and the volume is
    // there to show that the rest of the file is kept.
    std::ofstream(dir / "config/settings.json") << R"({"soundVol": 0.3})";
    const std::string field = "MenuCanvas/LeaderboardScreen/NameRow/NameField";
    // Two rounds on the same field. The first clears the default name with six Backspaces, types
    // the new one and confirms it. The second removes its five letters and confirms an empty
    // field, which must change nothing. The last event is at 2.5 s, inside the 3 s the game is
    // given.
    std::ofstream(dir / "name.json") << R"({"events": [
        {"t": 0.5, "press": "MenuCanvas/MainMenu/LeaderboardButton"},
        {"t": 1.0, "press": ")" << field << R"("},
        {"t": 1.1, "key": "Backspace"}, {"t": 1.1, "key": "Backspace"}, {"t": 1.1, "key": "Backspace"},
        {"t": 1.1, "key": "Backspace"}, {"t": 1.1, "key": "Backspace"}, {"t": 1.1, "key": "Backspace"},
        {"t": 1.5, "text": "Олена"}, {"t": 1.6, "key": "Return"},
        {"t": 2.0, "press": ")" << field << R"("},
        {"t": 2.1, "key": "Backspace"}, {"t": 2.1, "key": "Backspace"}, {"t": 2.1, "key": "Backspace"},
        {"t": 2.1, "key": "Backspace"}, {"t": 2.1, "key": "Backspace"}, {"t": 2.5, "key": "Return"}]})";
    // Error output is captured here, not dropped as in run(), so that the check below can find a
    // complaint about a press that met no element.
    const testsupport::CommandResult r = testsupport::runCommand(
        std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene 0 --max-time 3 --input " +
        (dir / "name.json").string() + " --log /dev/null --data-dir " + (dir / "data").string() + " --config-dir " +
        (dir / "config").string() + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("nothing to press"), std::string::npos) << r.out;
    std::ifstream in(dir / "config/settings.json");
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    EXPECT_EQ(settings.value("playerName", ""), "Олена") << settings.dump();  // the empty second try kept it
    EXPECT_FLOAT_EQ(settings.value("soundVol", 0.f), 0.3f);

    const nlohmann::json j = run("");
    ASSERT_EQ(j["result"], "game-over") << j.dump(2);
    auto b = eng::SqliteLeaderboard::open(dir / "data/leaderboard.sqlite", "x");
    // Exactly one run: the replay stayed in the menu and reported nothing, so this one belongs to
    // the battle that followed in a fresh process.
    const auto runs = b->runs(SurvivalModeCutScene::leaderBoard);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].player, "Олена");
}

}  // namespace brask::test
