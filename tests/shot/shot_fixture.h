#pragma once
// A small battle of its own (tests/shot/data/shot_battle.json): a flat field,
// the howitzer at the origin with its muzzle 2 units up, the aim cursor, the
// battle camera, the HUD and the shell, mine and effect pools. Stepped at 60
// frames a second with a fresh data folder, so every run is a first run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/ui/ui.h"
#include "game/core/aiming_script.h"
#include "game/core/brask_script.h"
#include "game/core/camera_script.h"
#include "game/core/game_manager_script.h"
#include "game/ui/game_menu_holder.h"
#include "game/units/asset_holder.h"

namespace brask::test {

inline constexpr const char* kFirePath = "Canvas/GameMenuHolder/FireButton";
inline constexpr const char* kAmmoPaths[3] = {"Canvas/GameMenuHolder/AmmoButtons/StandardHE",
                                              "Canvas/GameMenuHolder/AmmoButtons/RemoteMines",
                                              "Canvas/GameMenuHolder/AmmoButtons/Cluster"};

struct Shot : ::testing::Test {
    std::filesystem::path dataDir;
    std::unique_ptr<eng::Runtime> rt;
    std::vector<std::string> errors;
    std::vector<std::string> lines;
    int sink = 0;

    void SetUp() override;
    void TearDown() override;

    // Loads the battle: creation steps run, nothing has had its first frame.
    void load();
    void frames(int n);
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }
    // Steps until `done` holds or `limit` frames passed; returns the frames stepped.
    template <class F>
    int stepUntil(F done, int limit) {
        int n = 0;
        while (!done() && n < limit) {
            frames(1);
            ++n;
        }
        return n;
    }

    eng::SceneObject* obj(std::string_view path) const;
    template <class T>
    T* comp(std::string_view path) const {
        eng::SceneObject* go = obj(path);
        return go ? go->component<T>() : nullptr;
    }
    GameManagerScript& gms() const;
    BraskScript& brask() const;
    GameMenuHolder& hud() const;
    AimingScript& aim() const;
    CameraScript& cam() const;
    AssetHolder& pools() const;
    eng::Button& button(std::string_view path) const { return *comp<eng::Button>(path); }
    eng::Transform& muzzle() const { return obj("Ukr/Brask/Gun/Barrel/BarrelEnd")->transform(); }
    eng::Transform& cursor() const { return obj("EnvironmentStatic/AimCursor")->transform(); }
    eng::SceneObject& shell(int type) const { return *pools().braskProjectilePrefabs.at(static_cast<size_t>(type)).get(); }
    eng::SpriteRenderer& cursorSprite() const { return *comp<eng::SpriteRenderer>("EnvironmentStatic/AimCursor/Sprite"); }
    float fill() const { return comp<eng::Image>(kFirePath)->fillAmount; }

    // Puts rounds in the howitzer, selects `type` and shows the HUD as a battle start would.
    void stock(std::array<int32_t, 3> ammo, int type);
    // Presses a HUD control by scene path, as the autoplay does, and steps a frame.
    void press(const char* path);
    // A shot fired the way the intro fires it: straight into the routine.
    void fireNow();
    bool inputOn() const { return gms().inputEnabled; }
};

}  // namespace brask::test
