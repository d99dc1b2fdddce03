// Units on the range's hill keep their feet and tracks on the terrain collider:
// soldiers and every vehicle kind of the templates, driving down and across the
// slope and standing where they stop, sampled every frame.
#include <algorithm>
#include <map>

#include "engine/physics/physics.h"
#include "game/units/bot_script.h"
#include "tests/core/battle_fixture.h"
#include "tests/support/battle_parts.h"

namespace brask::test {
namespace {

constexpr float kWithin = 0.05f;

// The terrain collider's height under a point, by a ray on the ground layer alone.
bool groundUnder(eng::Vec3 p, float& y) {
    eng::RaycastHit hit;
    constexpr uint32_t kGround = 1u << 8;
    if (!eng::physics::raycast(p + eng::Vec3(0.f, 30.f, 0.f), eng::Vec3(0.f, -1.f, 0.f), hit, 60.f, kGround,
                               eng::TriggerHits::Skip))
        return false;
    y = hit.point.y;
    return true;
}

struct Walker {
    Walker(std::string f, eng::Vec3 start, std::vector<eng::Vec3> r)
        : file(std::move(f)), from(start), route(std::move(r)) {}
    std::string file;
    eng::Vec3 from;
    std::vector<eng::Vec3> route;  // waypoints; the last is where it stops
    eng::Ref<eng::SceneObject> unit;
    float worstMoving = 0.f, worstStanding = 0.f;
    int movingFrames = 0, standingFrames = 0;
    eng::Vec3 last{0.f};
    float lowest = 1e9f, highest = -1e9f;
};

using GroundContact = Battle;

// The enemy's hill of the range (its top at about x 0, z 160, 9 m high): each
// unit drives from high on it down and across its flank, and stands there.
TEST_F(GroundContact, UnitsStandAndDriveOnTheTerrainOfTheRangesHill) {
    loadBattlefield();
    // The range's own units would fight: only ours take part.
    for (const char* side : {"Ukr", "Rus"})
        for (eng::Transform* t : obj(side)->transform().children()) eng::destroy(&t->sceneObject());
    brask().health = 1e6f;
    frames(2);

    // Down the slope and across it, or up from its foot; every stop is on the
    // hill's rounded upper part (see the note at the end).
    std::vector<Walker> walkers = {
        {"templates/units/soldier_bot_rus.json", {-6.f, 0.f, 163.f}, {{-8.f, 0.f, 150.f}, {-20.f, 0.f, 138.f}}},
        {"templates/units/soldier_bot_rus.json", {8.f, 0.f, 160.f}, {{18.f, 0.f, 140.f}}},
        {"templates/units/t72_bot_rus.json", {14.f, 0.f, 163.f}, {{14.f, 0.f, 146.f}, {24.f, 0.f, 150.f}}},
        {"templates/units/bmp2_bot_rus.json", {-14.f, 0.f, 162.f}, {{-14.f, 0.f, 146.f}, {-24.f, 0.f, 150.f}}},
        {"templates/units/kamaz_bot_rus.json", {-42.f, 0.f, 160.f}, {{-25.f, 0.f, 161.f}}},
        {"templates/units/uaz_bot_rus.json", {42.f, 0.f, 160.f}, {{25.f, 0.f, 161.f}}},
    };
    eng::SceneObject* marks = testsupport::makeObject(*rt, "GroundContactWaypoints", nullptr, eng::Vec3(0.f));
    for (Walker& w : walkers) {
        float y = 0.f;
        ASSERT_TRUE(groundUnder(w.from, y));
        w.from.y = y;
        eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(w.file), &obj("Rus")->transform(), w.from,
                                               eng::Quat(1.f, 0.f, 0.f, 0.f));
        ASSERT_NE(g, nullptr) << w.file;
        auto* bot = g->component<BotScript>();
        ASSERT_NE(bot, nullptr);
        bot->order = BotScript::Order::moveToWaypointAndAttack;
        bot->noAttack = true;
        for (eng::Vec3& p : w.route) {
            ASSERT_TRUE(groundUnder(p, p.y));
            bot->waypointTsList.emplace_back(&testsupport::makeObject(*rt, "Waypoint", marks, p)->transform());
        }
        w.unit = g;
        w.last = g->transform().position();
    }

    for (int f = 0; f < 60 * 30; ++f) {
        frames(1);
        for (Walker& w : walkers) {
            eng::SceneObject* g = w.unit.get();
            ASSERT_NE(g, nullptr) << w.file;
            const eng::Vec3 p = g->transform().position();
            float y = 0.f;
            ASSERT_TRUE(groundUnder(p, y)) << w.file;
            const float off = std::fabs(p.y - y);
            const bool moving = glm::length(eng::Vec2(p.x - w.last.x, p.z - w.last.z)) * 60.f > 0.1f;
            w.last = p;
            w.lowest = std::min(w.lowest, p.y);
            w.highest = std::max(w.highest, p.y);
            if (moving) {
                w.worstMoving = std::max(w.worstMoving, off);
                ++w.movingFrames;
            } else {
                w.worstStanding = std::max(w.worstStanding, off);
                ++w.standingFrames;
            }
        }
    }
    for (const Walker& w : walkers) {
        SCOPED_TRACE(w.file);
        const eng::Vec3 end = w.unit->transform().position();
        // It went the whole way, down or up the hill, and stood there.
        EXPECT_LT(glm::length(eng::Vec2(end.x - w.route.back().x, end.z - w.route.back().z)), 5.f);
        EXPECT_GT(w.highest - w.lowest, 2.f);
        EXPECT_GT(w.movingFrames, 60 * 3);
        EXPECT_GT(w.standingFrames, 60 * 3);
        EXPECT_LE(w.worstMoving, kWithin);
        EXPECT_LE(w.worstStanding, kWithin);
    }
    // A hull is a rigid box: across a hollow it rests on its ends, so at the foot
    // of the hill, where the ground curves up, a T-72's middle stands a few
    // centimetres above the terrain (its 6.9 m over the curve there: about 5 cm).
}

}  // namespace
}  // namespace brask::test
