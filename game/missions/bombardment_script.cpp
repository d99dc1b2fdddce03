#include "game/missions/bombardment_script.h"

#include "engine/core/runtime.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"

namespace brask {

void BombardmentScript::beforeFirstFrame() {
    AS = sceneObject().component<eng::AudioSource>();
    startRoutine(BombardmentCoroutine());
}

eng::Routine BombardmentScript::BombardmentCoroutine() {
    co_await eng::wait(delay);
    stage_ = Stage::incoming;
    if (eng::AudioSource* as = AS.get()) {
        // The fade starts the clip from its beginning, so the seek comes after it.
        if (SoundManager* sm = SoundManager::instance.get()) {
            sm->FadeIn(as, fadeSeconds, sm->masterSoundVolume * volumeShare);
        } else {
            as->setVolume(0.f);
            as->play();
        }
        as->setTime(clipStart);
    }
    co_await eng::wait(blastAfter);
    if (eng::AudioSource* as = AS.get()) as->stop();
    stage_ = Stage::blown;
    // The ground is the object hit: every unit takes the blast, none a direct hit.
    const BattleContext& b = battle();
    if (GameManagerScript* g = b.GMS.get()) {
        eng::SceneObject* ground = b.terrain.get();
        g->Explosion(transform().position(), ground ? &ground->transform() : nullptr, power, blastSoundType);
    }
    co_await eng::wait(removeAfter);
    eng::destroy(&sceneObject());
}

}  // namespace brask
