// Navigation rebuilds after blasts: single flight, and waiting for thrown
// bodies to come to rest.
#include "blast_fixture.h"

namespace brask::test {
namespace {

struct Rebuild : Blast {
    void SetUp() override {
        Blast::SetUp();
        seconds(1.0);  // the first update, asked for before the first frame, is over
        ASSERT_FALSE(gm->navMeshIsBusy);
        base = gm->rebakeCount();
    }
    int base = 0;
    int rounds() const { return gm->rebakeCount() - base; }
};

TEST_F(Rebuild, SeveralBlastsGiveOneUpdateAndOneMore) {
    // Three shells land in the same frame, nothing is thrown.
    for (int i = 0; i < 3; ++i) gm->Explosion(eng::Vec3(10.f * float(i), 0.f, 50.f), &ground->transform(), 8.f, 3);
    seconds(0.55);
    EXPECT_EQ(rounds(), 0);
    seconds(0.1);  // 0.6 s after the blasts: all three watches ask at once
    EXPECT_EQ(rounds(), 1);
    EXPECT_TRUE(gm->navMeshIsBusy);
    seconds(0.5);
    EXPECT_EQ(rounds(), 2);  // the requests during the update collapse into one
    seconds(0.6);
    EXPECT_EQ(rounds(), 2);
    EXPECT_FALSE(gm->navMeshIsBusy);
}

TEST_F(Rebuild, ThrownObstacleIsWaitedForUntilItRests) {
    eng::SceneObject* crate = obstacle("Crate", eng::Vec3(1.f, 0.5f, 0.f));
    frames(1);
    eng::Ref<eng::Rigidbody> body(crate->component<eng::Rigidbody>());
    gm->Explosion(eng::Vec3(0.f, 0.f, 0.f), &ground->transform(), 8.f, 3);
    seconds(0.7);
    ASSERT_FALSE(body->isSleeping());  // still flying
    EXPECT_EQ(rounds(), 0);
    // Sampled each frame: the request follows the body's rest within the watch's 0.1 s.
    for (int frame = 0; frame < 60 * 20 && rounds() == 0; ++frame) {
        const bool restingBefore = body->isSleeping();
        frames(1);
        if (rounds() > 0) {
            EXPECT_TRUE(restingBefore || body->isSleeping());
        }
    }
    EXPECT_EQ(rounds(), 1);
}

TEST_F(Rebuild, DestroyedThrownBodyEndsTheWait) {
    eng::SceneObject* crate = obstacle("Crate", eng::Vec3(1.f, 0.5f, 0.f));
    frames(1);
    gm->Explosion(eng::Vec3(0.f, 0.f, 0.f), &ground->transform(), 8.f, 3);
    seconds(0.3);
    eng::destroy(crate);
    seconds(0.45);
    EXPECT_EQ(rounds(), 1);
}

}  // namespace
}  // namespace brask::test
