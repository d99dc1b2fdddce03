// What every battle scene takes from the shared battle scene: the help text the
// missions show (hidden, where level 1 shows it, movable by a level) and the two
// advance lines, the enemy's at z 10 and the player's side's at z 90, so that a
// bot of either side sent forward keeps its order and walks to its own line.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/nav/components.h"
#include "engine/ui/ui.h"
#include "game/units/bot_script.h"
#include "tests/core/battle_fixture.h"

namespace brask::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHelpText = "Canvas/GameMenuHolder/HelpText";

struct SharedBattleScene : Battle {
    fs::path dir;
    void SetUp() override {
        Battle::SetUp();
        dir = testsupport::freshTestDir("brask-shared-scene");
    }
    void TearDown() override {
        Battle::TearDown();
        fs::remove_all(dir);
    }
    // A scene file on the shared battle scene with these override entries.
    std::string sceneOnBattle(const std::string& name, const std::string& overrides) const {
        const fs::path file = dir / (name + ".json");
        std::ofstream(file) << R"({"base": "scenes/battle.json", "overrides": [)" << overrides << "]}";
        return file.string();
    }
    std::vector<const eng::NavMeshModifierVolume*> advanceLines() const {
        std::vector<const eng::NavMeshModifierVolume*> out;
        std::function<void(const eng::Transform&)> walk = [&](const eng::Transform& t) {
            for (const auto* v : t.sceneObject().componentsOf<eng::NavMeshModifierVolume>())
                if (v->area == "Advance") out.push_back(v);
            for (const eng::Transform* c : t.children()) walk(*c);
        };
        for (const eng::Transform* r : rt->activeScene().roots()) walk(*r);
        return out;
    }
};

// Each battle scene has the lines and the help text once: from the shared scene,
// with no copy of its own beside them.
TEST_F(SharedBattleScene, EveryBattleSceneHoldsTheHelpTextAndBothAdvanceLinesOnce) {
    struct Case {
        const char* file;
        int index;
    };
    const Case cases[] = {{"scenes/level1.json", 3}, {"scenes/range.json", kLevel3Scene}, {"scenes/main_menu.json", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        loadFile(c.file, c.index);
        const auto lines = advanceLines();
        ASSERT_EQ(lines.size(), 2u);
        std::vector<float> zs;
        for (const auto* v : lines) zs.push_back(v->transform().position().z + v->center.z);
        std::sort(zs.begin(), zs.end());
        EXPECT_FLOAT_EQ(zs[0], 10.f);
        EXPECT_FLOAT_EQ(zs[1], 90.f);

        eng::SceneObject* help = obj(kHelpText);
        ASSERT_NE(help, nullptr);
        EXPECT_FALSE(help->switchedOn());
        ASSERT_NE(help->component<eng::Text>(), nullptr);
        const auto* rect = help->component<eng::AnchoredRect>();
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->anchorOffset, eng::Vec2(0.f, 0.f));
        int named = 0;
        for (const eng::Transform* t : obj(vocab::path::GameMenuHolder)->transform().children())
            if (t->sceneObject().name() == "HelpText") ++named;
        EXPECT_EQ(named, 1);
    }
}

// A level moves the help text by editing the shared one (level 3 shows it higher
// up); the rest of its look stays.
TEST_F(SharedBattleScene, ALevelMovesTheSharedHelpText) {
    loadFile(sceneOnBattle("moved", R"({"path": "Canvas/GameMenuHolder/HelpText",
        "components": [{"component": "AnchoredRect", "anchorOffset": [0, -100]}]})"),
             kLevel3Scene);
    const auto* rect = comp<eng::AnchoredRect>(kHelpText);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->anchorOffset, eng::Vec2(0.f, -100.f));
    EXPECT_EQ(rect->anchorMin, eng::Vec2(0.f, 0.62f));
    EXPECT_EQ(rect->extraSize, eng::Vec2(-440.f, 180.f));
    EXPECT_FALSE(obj(kHelpText)->switchedOn());
}

// A soldier of each side sent forward in a scene on the shared battle scene keeps
// his order and walks to a point on his own side's line, straight ahead of him:
// z 90 for the player's side, z 10 for the enemy. (Both walk off the seams of
// the soldiers' surface tiles, every 16 from the terrain's corner: a walk straight
// along a seam catches on a tile corner, a navigation fault of its own.)
TEST_F(SharedBattleScene, EachSideAdvancesToItsOwnLine) {
    loadFile(sceneOnBattle("advance", R"(
        {"path": "Ukr", "children": [{"name": "Forward", "template": "templates/units/soldier_bot.json",
            "position": [-18, 0, 40],
            "components": [{"component": "HumanScript", "order": "advanceForward", "noAttack": true}]}]},
        {"path": "Rus", "children": [{"name": "Forward", "template": "templates/units/soldier_bot_rus.json",
            "position": [20, 0, 60],
            "components": [{"component": "HumanScript", "order": "advanceForward", "noAttack": true}]}]})"),
             kLevel3Scene);
    struct Case {
        const char* path;
        float x;
        float lineZ;
    };
    const Case cases[] = {{"Ukr/Forward", -18.f, 90.f}, {"Rus/Forward", 20.f, 10.f}};
    frames(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* bot = comp<BotScript>(c.path);
        ASSERT_NE(bot, nullptr);
        EXPECT_EQ(bot->order, BotScript::Order::advanceForward);
        ASSERT_NE(bot->agent.get(), nullptr);
        // The point drawn lies 0.5 to 2 before or behind the line, ahead of him in x.
        const eng::Vec3 dest = bot->agent->destination();
        EXPECT_NEAR(dest.z, c.lineZ, 2.05f);
        EXPECT_NEAR(dest.x, c.x, 0.5f);
    }
    auto near = [&](const Case& c) {
        const auto* bot = comp<BotScript>(c.path);
        return bot->order == BotScript::Order::advanceForward &&
               std::abs(bot->transform().position().z - c.lineZ) < 3.f;
    };
    bool reached[2] = {false, false};
    for (int i = 0; i < 60 * 40 && !(reached[0] && reached[1]); ++i) {
        frames(1);
        for (int k = 0; k < 2; ++k) reached[k] = reached[k] || near(cases[k]);
    }
    EXPECT_TRUE(reached[0]) << "the player's soldier never came near z 90";
    EXPECT_TRUE(reached[1]) << "the enemy soldier never came near z 10";
}

}  // namespace
}  // namespace brask::test
