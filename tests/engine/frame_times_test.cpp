#include <gtest/gtest.h>

#include "app/frame_times.h"
#include "engine/core/runtime.h"
#include "engine/ui/ui.h"

namespace {

// The overlay's figures cover about the last second of frames, newest first.
TEST(FrameTimes, RecentFramesAreAboutTheLastSecond) {
    brask::FrameTimes t;
    EXPECT_EQ(t.recent().frames, 0);
    EXPECT_EQ(t.recent().fps(), 0.0);
    for (int i = 0; i < 100; ++i) t.add(20.0);  // two seconds at 50 a second
    t.add(40.0);
    const brask::FrameTimes::Recent r = t.recent();
    EXPECT_EQ(r.frames, 49);  // 40 + 48 x 20 make the second
    EXPECT_DOUBLE_EQ(r.worstMs, 40.0);
    EXPECT_NEAR(r.meanMs, 1000.0 / 49.0, 1e-9);
    EXPECT_EQ(brask::FrameTimes::describe(r), "49 fps  20.4 ms  worst 40.0 ms");
    for (int i = 0; i < 1000; ++i) t.add(0.5);  // more than are kept: only those kept count
    EXPECT_EQ(t.recent().frames, 240);
    EXPECT_EQ(t.frames(), 1101);
}

// F3 shows and hides one canvas that outlives scene changes, drawn above the
// game's, its text refreshed a few times a second, not every frame.
TEST(FrameTimes, OverlayTogglesOneCanvasThatOutlivesTheScene) {
    eng::Runtime rt;
    rt.resetEmptyScene("battle");
    brask::FrameTimes t;
    for (int i = 0; i < 60; ++i) t.add(16.0);
    brask::FrameTimeOverlay overlay;
    overlay.toggle(rt);
    ASSERT_TRUE(overlay.shown());
    eng::SceneObject* root = rt.persistentScene().find("FrameTimeOverlay");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->activeWithParents());
    EXPECT_GT(root->component<eng::Canvas>()->sortingOrder, 100);
    eng::Text* text = root->componentInSubtree<eng::Text>();
    ASSERT_NE(text, nullptr);
    overlay.update(t, 1.0);
    EXPECT_EQ(text->text, "62 fps  16.0 ms  worst 16.0 ms");
    t.add(50.0);
    overlay.update(t, 1.1);  // too soon: the figure stays readable
    EXPECT_EQ(text->text, "62 fps  16.0 ms  worst 16.0 ms");
    overlay.update(t, 1.3);
    EXPECT_NE(text->text.find("worst 50.0 ms"), std::string::npos);
    rt.resetEmptyScene("next");
    EXPECT_EQ(rt.persistentScene().find("FrameTimeOverlay"), root);
    overlay.toggle(rt);
    EXPECT_FALSE(overlay.shown());
    EXPECT_FALSE(root->activeWithParents());
}

}  // namespace
