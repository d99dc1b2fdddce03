// The incoming shell no unit fires: its sound from 1.3 s into the clip swelling
// to 0.35 of the master volume, the blast at delay + 2.7 s with the ground as
// the object hit, the object gone 6.2 s later; silent at volume 0 but on time,
// and a stopped battle adds nothing to any wait.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/missions/bombardment_script.h"
#include "tests/missions/mission_fixture.h"

namespace brask::test {
namespace {

using Stage = BombardmentScript::Stage;

struct Bombardment : Missions {
    SoundManager* sound = nullptr;

    void begin(float masterVolume) {
        startStill();
        eng::instantiate(eng::assets::loadTemplate("templates/sound_manager.json"));
        frames(1);
        sound = SoundManager::instance.get();
        ASSERT_NE(sound, nullptr);
        sound->masterSoundVolume = masterVolume;
    }
    BombardmentScript* shell(eng::Vec3 at, float delay) {
        eng::SceneObject* g = rt->activeScene().createObject("Bombardment");
        g->setActive(false);
        g->transform().setPosition(at);
        auto* as = g->addComponent<eng::AudioSource>();
        as->clip.file = "sounds/shell_whistle.wav";
        auto* b = g->addComponent<BombardmentScript>();
        b->delay = delay;
        g->setActive(true);
        return b;
    }
    // Game time passes `s` seconds; with `paused`, as much real time again passes
    // first with the battle stopped.
    void pass(double s, bool paused) {
        if (paused) {
            rt->time().timeScale = 0.f;
            seconds(5.0);
            rt->time().timeScale = 1.f;
        }
        seconds(s);
    }
};

TEST_F(Bombardment, TheShellSwellsLandsAndGoes) {
    struct Case {
        const char* name;
        float master;
        bool paused;  // the battle stopped for a while inside every wait
    };
    const Case cases[] = {
        {"full volume", 1.f, false},
        {"half volume, paused in every wait", 0.5f, true},
        {"silent", 0.f, false},
        {"silent, paused in every wait", 0.f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin(c.master);
        const float delay = 3.f;
        // Two soldiers: one 2 from the point of impact, inside the blast's 4, one 6 away.
        BotScript* near = unitFrom("templates/units/soldier_bot_rus.json", eng::Vec3(32.f, 0.f, 40.f), "Near");
        BotScript* far = unitFrom("templates/units/soldier_bot_rus.json", eng::Vec3(36.f, 0.f, 40.f), "Far");
        near->sceneObject().setActive(true);
        far->sceneObject().setActive(true);
        frames(1);
        const float nearHealth = near->health, farHealth = far->health;
        BombardmentScript* b = shell(eng::Vec3(30.f, 0.f, 40.f), delay);
        eng::Ref<eng::SceneObject> object = &b->sceneObject();
        eng::AudioSource* as = b->sceneObject().component<eng::AudioSource>();

        pass(delay - 0.1, c.paused);
        EXPECT_EQ(b->stage(), Stage::waiting);
        EXPECT_FALSE(as->isPlaying());
        seconds(0.15);
        ASSERT_EQ(b->stage(), Stage::incoming);
        EXPECT_TRUE(as->isPlaying());
        // Started 1.3 s in, and about 0.05 s of it played since.
        EXPECT_NEAR(as->time(), 1.35f, 0.03f);
        EXPECT_LT(as->volume(), 0.35f * c.master * 0.1f + 1e-6f);

        pass(2.0, c.paused);
        EXPECT_NEAR(as->volume(), 0.35f * c.master, 0.01f);
        EXPECT_EQ(b->stage(), Stage::incoming);
        EXPECT_FLOAT_EQ(near->health, nearHealth);
        // The blast at delay + 2.7 s: 0.05 s before it, then 0.05 s after.
        seconds(0.6);
        EXPECT_EQ(b->stage(), Stage::incoming);
        seconds(0.1);
        ASSERT_EQ(b->stage(), Stage::blown);
        EXPECT_FALSE(as->isPlaying());
        EXPECT_TRUE(near->dead || near->health < nearHealth);
        EXPECT_FLOAT_EQ(far->health, farHealth);

        pass(6.0, c.paused);
        EXPECT_NE(object.get(), nullptr);
        seconds(0.3);
        EXPECT_EQ(object.get(), nullptr);
    }
}

// The ground is what the shell hits: a tank standing on the very point takes
// the blast by its distance, never as a direct hit.
TEST_F(Bombardment, NoUnitTakesADirectHit) {
    begin(1.f);
    std::vector<std::string> lines;
    const int s = eng::log::addSink([&](eng::log::Level, std::string_view line) { lines.emplace_back(line); });
    BotScript* tank = unitFrom("templates/units/t72_bot_rus.json", eng::Vec3(30.f, 0.f, 40.f), "Tank");
    tank->sceneObject().setActive(true);
    frames(1);
    const float health = tank->health;
    BombardmentScript* b = shell(eng::Vec3(30.f, 0.f, 40.f), 0.f);
    ASSERT_TRUE(until([&] { return b->stage() == Stage::blown; }, 4.0));
    eng::log::removeSink(s);
    EXPECT_LT(tank->health, health);
    auto logged = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("Tank Distance"));
    EXPECT_FALSE(logged("Direct hit"));
}

}  // namespace
}  // namespace brask::test
