/*
 * Builds and drives the small battle that the shot tests run in. SetUp prepares a fresh data
 * folder and a log sink, load() makes a runtime and builds the one scene from JSON, and frames()
 * steps it by hand at 1/60 s. The accessors look their object up by scene path on every call, so
 * they follow the current scene after a reload. They need load() first, since the runtime pointer
 * is null until then.
 */
#include "tests/support/test_dir.h"
#include "shot_fixture.h"

#include <unistd.h>

#include "engine/core/system.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/services.h"
#include "game/core/blast_types.h"
#include "game/core/register.h"
#include "game/core/run_stats.h"
#include "game/core/types.h"

namespace brask::test {

namespace {

class ShotBattle final : public eng::SceneSource {
public:
    int sceneCount() const override { return 1; }
    int indexOf(const std::string& name) const override { return name == "shot" ? 0 : -1; }
    std::string nameOf(int) const override { return "shot"; }
    void build(eng::Scene& scene, int) override {
        eng::assets::loadSceneFile(scene, BRASK_TEST_DATA "/shot_battle.json");
    }
};

}  // namespace

void Shot::SetUp() {
    // A static initialiser runs once per process, so the types are registered a single time
    // however many tests run.
    static const bool registered = (registerGameTypes(), true);
    (void)registered;
    dataDir = testsupport::freshTestDir("brask-shot");
    eng::paths::setDataDir(dataDir);
    eng::services().localisation().setLanguage("English");
    RunStats::current().reset();
    // The sink captures this fixture, so TearDown has to remove it before the fixture dies.
    sink = eng::log::addSink([this](eng::log::Level l, std::string_view line) {
        if (l == eng::log::Level::Error) errors.emplace_back(line);
        lines.emplace_back(line);
    });
    eng::log::setQuiet(true);
}

void Shot::TearDown() {
    // The scene is emptied while its runtime still exists and the sink still listens, so lines
    // logged during teardown are captured too.
    if (rt) rt->resetEmptyScene();
    rt.reset();
    eng::log::removeSink(sink);
    eng::log::setQuiet(false);
    std::filesystem::remove_all(dataDir);
}

void Shot::load() {
    // One runtime per thread: the old one goes before the new one is made.
    if (rt) rt->resetEmptyScene();
    rt.reset();
    rt = std::make_unique<eng::Runtime>();
    rt->time().fixedDeltaTime = 1.f / 60.f;
    rt->input().screenSize = eng::Vec2(1280.f, 720.f);
    eng::installSystems(*rt, eng::RuntimeSetup{});
    rt->setSceneSource(std::make_shared<ShotBattle>());
    rt->loadSceneNow(0);
}

void Shot::frames(int n) {
    for (int i = 0; i < n; ++i) rt->step(1.f / 60.f);
}

eng::SceneObject* Shot::obj(std::string_view path) const {
    eng::SceneObject* go = rt->find(path);
    EXPECT_NE(go, nullptr) << path;
    return go;
}

GameManagerScript& Shot::gms() const { return *comp<GameManagerScript>("GameManager"); }
BraskScript& Shot::brask() const { return *comp<BraskScript>("Ukr/Brask"); }
GameMenuHolder& Shot::hud() const { return *comp<GameMenuHolder>("Canvas/GameMenuHolder"); }
AimingScript& Shot::aim() const { return *comp<AimingScript>("EnvironmentStatic/AimCursor"); }
CameraScript& Shot::cam() const { return *comp<CameraScript>("Main Camera"); }
AssetHolder& Shot::pools() const { return *comp<AssetHolder>("EnvironmentStatic/AssetHolder"); }

void Shot::stock(std::array<int32_t, 3> ammo, int type) {
    brask().ammoAllTypes = ammo;
    for (int i = 0; i < 3; ++i) {
        obj(kAmmoPaths[i])->setActive(ammo[static_cast<size_t>(i)] > 0);
        // The selection does not depend on the count: {0, 2, 0} with type 0 hides the first button
        // but keeps its image active.
        hud().selectionImages[static_cast<size_t>(i)]->setActive(i == type);
        hud().UpdateAmmo(i);
    }
    brask().shellType = type;
    hud().InteractableBraskButtons(true);
}

void Shot::press(const char* path) {
    rt->input().press(path);
    frames(1);
}

void Shot::fireNow() { brask().startRoutine(brask().FireBraskCoroutine()); }

}  // namespace brask::test
