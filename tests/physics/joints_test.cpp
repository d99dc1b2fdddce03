#include <glm/gtc/quaternion.hpp>

#include "physics_fixture.h"

using namespace eng;

namespace {

// A torso and a limb hanging under it, joined at the torso's bottom.
struct Joints : PhysicsFixture {
    SceneObject* torso = nullptr;
    SceneObject* limb = nullptr;
    Rigidbody* torsoBody = nullptr;
    Rigidbody* limbBody = nullptr;
    Joint* joint = nullptr;

    void rig(const Vec3& at, float swingDeg) {
        torso = object("Torso", at);
        box(torso, Vec3(0.4f, 0.6f, 0.3f));
        torsoBody = body(torso, 30.f);
        limb = object("Limb", at + Vec3(0.f, -0.6f, 0.f));
        box(limb, Vec3(0.15f, 0.6f, 0.15f));
        limbBody = body(limb, 8.f);
        joint = limb->addComponent<Joint>();
        joint->setConnectedBody(torsoBody);
        joint->setAnchor(Vec3(0.f, 0.3f, 0.f));
        joint->setLimits(swingDeg, 10.f);
    }

    // Where the limb's end of the joint is against the torso's.
    float gap() const {
        const Vec3 onLimb = limb->transform().position() + limb->transform().rotation() * Vec3(0.f, 0.3f, 0.f);
        const Vec3 onTorso = torso->transform().position() + torso->transform().rotation() * Vec3(0.f, -0.3f, 0.f);
        return glm::length(onLimb - onTorso);
    }
    // Degrees between the limb's long axis and the torso's.
    float bend() const {
        const Vec3 a = limb->transform().rotation() * Vec3(0.f, 1.f, 0.f);
        const Vec3 b = torso->transform().rotation() * Vec3(0.f, 1.f, 0.f);
        return glm::degrees(std::acos(std::clamp(glm::dot(a, b), -1.f, 1.f)));
    }
};

}  // namespace

TEST_F(Joints, JoinedBodiesFallTogetherAndTheLimbStaysWithinItsLimit) {
    ground();
    rig(Vec3(0.f, 4.f, 0.f), 30.f);
    // Spun hard about a level axis, the limb would fold flat without the limit.
    frames(1);
    ASSERT_TRUE(joint->isAttached());
    limbBody->addTorque(Vec3(0.f, 0.f, 3.f), ForceMode::Impulse);
    float worstGap = 0.f, worstBend = 0.f;
    for (int i = 0; i < 150; ++i) {
        frames(1);
        worstGap = std::max(worstGap, gap());
        worstBend = std::max(worstBend, bend());
    }
    EXPECT_LT(torso->transform().position().y, 1.f) << "the pair did not fall";
    EXPECT_LT(worstGap, 0.1f);
    EXPECT_LT(worstBend, 30.f + 8.f);
    EXPECT_GT(worstBend, 5.f) << "the spin did not bend the joint at all";
}

TEST_F(Joints, AJointComesBackWhenABodyIsSwitchedOrReenabledAndGoesWithEitherBody) {
    rig(Vec3(0.f, 10.f, 0.f), 20.f);
    torsoBody->setKinematic(true);
    limbBody->setEnabled(false);
    frames(1);
    EXPECT_FALSE(joint->isAttached()) << "a body out of the world holds no constraint";
    limbBody->setEnabled(true);
    frames(1);
    EXPECT_TRUE(joint->isAttached());
    // The limb hangs from the held torso instead of falling away.
    frames(50);
    EXPECT_LT(gap(), 0.05f);
    EXPECT_NEAR(torso->transform().position().y, 10.f, 1e-4f);
    // A collider added rebuilds the torso's body; the joint follows it.
    SceneObject* pack = object("Pack", torso->transform().position() + Vec3(0.f, 0.f, -0.25f), &torso->transform());
    box(pack, Vec3(0.3f, 0.3f, 0.2f));
    torsoBody->setKinematic(false);
    frames(30);
    EXPECT_TRUE(joint->isAttached());
    EXPECT_LT(gap(), 0.05f);

    // Destroying either side leaves no constraint behind (the sanitizers watch the rest).
    destroy(torsoBody);
    frames(1);
    EXPECT_FALSE(joint->isAttached());
    frames(5);
    EXPECT_FALSE(joint->isAttached());
    destroy(limb);
    frames(2);
    EXPECT_EQ(world->bodyCount(), 0u);
}
