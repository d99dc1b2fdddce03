#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/runtime.h"

// A runtime with an empty running scene, stepped at 60 frames a second.
struct RuntimeFixture : ::testing::Test {
    eng::Runtime rt;
    eng::Scene* scene = &rt.resetEmptyScene("test");
    // Unload while the test's own members (journals) are still alive.
    void TearDown() override { rt.unloadAll(); }
    void frames(int n, float dt = 1.f / 60.f) {
        for (int i = 0; i < n; ++i) rt.step(dt);
    }
};

// Records every step it gets into a shared journal, as "<name>.<step>".
struct Recorder : eng::Component {
    std::vector<std::string>* journal = nullptr;
    std::string tag;
    void note(const char* step) { if (journal) journal->push_back(tag + "." + step); }
    void onCreate() override { note("create"); }
    void onEnable() override { note("enable"); }
    void beforeFirstFrame() override { note("start"); }
    void update() override { note("update"); }
    void afterUpdate() override { note("late"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
};
