#pragma once
// The range scene loaded into a runtime of its own, as if it sat at a chosen
// build index under a chosen name, with a fresh data folder for the save file.
// The campaign of these tests makes the range its level 3.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/scene_lookup.h"
#include "tests/support/static_range.h"
#include "tests/support/test_dir.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/services.h"
#include "game/core/brask_script.h"
#include "game/core/campaign.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/types.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/register.h"
#include "game/save/save_game.h"
#include "game/ui/game_menu_holder.h"

namespace brask::test {

// Builds a range scene file under whatever build index it is asked for.
class RangeAt final : public eng::SceneSource {
public:
    RangeAt(int index, std::string file, std::string name = "range")
        : index_(index), file_(std::move(file)), name_(std::move(name)) {}
    int sceneCount() const override { return index_ + 1; }
    int indexOf(const std::string& name) const override { return name == name_ ? index_ : -1; }
    std::string nameOf(int) const override { return name_; }
    void build(eng::Scene& scene, int) override { eng::assets::loadSceneFile(scene, file_); }

private:
    int index_;
    std::string file_;
    std::string name_;
};

// Level 3 is the range; levels 1 and 2 are named for what they would be.
inline campaign::Table rangeCampaign() { return campaign::Table({"level1", "level2", "range"}); }

struct Battle : ::testing::Test {
    // Where the range sits as campaign level 3.
    static constexpr int kLevel3Scene = 5;
    campaign::ScopedTable campaignTable{rangeCampaign()};

    std::filesystem::path dataDir;
    std::unique_ptr<eng::Runtime> rt;
    std::vector<std::string> errors;
    int sink = 0;

    void SetUp() override {
        static const bool registered = (registerGameTypes(), true);
        (void)registered;
        dataDir = testsupport::freshTestDir("brask-core");
        eng::paths::setDataDir(dataDir);
        eng::services().localisation().setLanguage("English");
        RunStats::current().reset();
        sink = eng::log::addSink([this](eng::log::Level l, std::string_view line) {
            if (l == eng::log::Level::Error) errors.emplace_back(line);
        });
        eng::log::setQuiet(true);
    }
    // The scene is unloaded first so that every component gets its disable
    // step: the render world of a runtime outlives it otherwise.
    void dropRuntime() {
        if (rt) rt->resetEmptyScene();
        rt.reset();
    }
    void TearDown() override {
        dropRuntime();
        eng::log::removeSink(sink);
        eng::log::setQuiet(false);
        std::filesystem::remove_all(dataDir);
    }

    // Loads the range before its battle (see static_range.h): creation steps
    // run, nothing has had its first frame.
    // `name` is the scene's name: "range" is level 3, "survival" survival,
    // "main_menu" a menu's backdrop, any other name a skirmish.
    void load(int buildIndex = kLevel3Scene, const std::string& name = "range") {
        loadFile(testsupport::staticRangeScene().string(), buildIndex, name);
    }
    // The range the game ships, with its fight.
    void loadBattlefield() { loadFile("scenes/range.json", kLevel3Scene); }
    void loadFile(const std::string& file, int buildIndex, const std::string& name = "range") {
        dropRuntime();
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = 0.02f;
        eng::installSystems(*rt, eng::RuntimeSetup{});  // headless: physics, navigation, UI, null renderer
        rt->setSceneSource(std::make_shared<RangeAt>(buildIndex, file, name));
        rt->loadSceneNow(buildIndex);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt->step(1.f / 60.f);
    }
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }

    SaveGameStore store() const { return SaveGameStore(dataDir, Cryptography()); }
    void writeSave(const SaveClass& s) const { ASSERT_TRUE(store().SaveGameWithSaveClass(s)); }

    eng::SceneObject* obj(std::string_view path) const { return testsupport::objectAt(*rt, path); }
    template <class T>
    T* comp(std::string_view path) const {
        return testsupport::componentAt<T>(*rt, path);
    }
    GameManagerScript& gms() const { return *comp<GameManagerScript>(vocab::path::GameManager); }
    BraskScript& brask() const { return *comp<BraskScript>(vocab::path::Brask); }
    GameMenuHolder& hud() const { return *comp<GameMenuHolder>(vocab::path::GameMenuHolder); }
    UnitScript& unit(std::string_view path) const { return *comp<UnitScript>(path); }
};

// A record as a player might have it after a few missions.
inline SaveClass playedRecord() {
    SaveClass s = firstRunDefaults();
    s.levelStars[1] = "111";
    s.levelStars[3] = "110";
    s.noAds = true;
    s.ammoAllTypes = {7, 3, 2};
    s.bonusAtStartStandardHEammo = 2;
    s.survivalBestTime = 83.25f;
    return s;
}

}  // namespace brask::test
