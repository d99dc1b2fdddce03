#include "game/units/asset_holder.h"

#include <string>

#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/core/vocabulary.h"

namespace brask {

namespace {

// The first inactive child of a pool parent, ready for reuse.
eng::GameObject* idleChild(const eng::Transform& parent) {
    for (eng::Transform* c : parent.children()) {
        eng::GameObject& g = c->gameObject();
        if (!g.activeSelf() && !g.destroyRequested()) return &g;
    }
    return nullptr;
}

template <class T>
const T* at(const std::vector<T>& list, int i) {
    return i >= 0 && static_cast<size_t>(i) < list.size() ? &list[static_cast<size_t>(i)] : nullptr;
}

eng::GameObject* objectAt(const std::vector<eng::Ref<eng::GameObject>>& list, size_t i) {
    return i < list.size() ? list[i].get() : nullptr;
}

}  // namespace

void AssetHolder::start() { GMS = battle().GMS; }

eng::GameObject* AssetHolder::braskProjectile(size_t type) const { return objectAt(braskProjectilePrefabs, type); }

eng::GameObject* AssetHolder::specialProjectile(size_t slot) const { return objectAt(specialProjectilePrefabs, slot); }

eng::GameObject* AssetHolder::ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType) {
    const eng::Ref<eng::Transform>* parentRef = at(explosionsParentTs, type);
    eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    const eng::TemplateRef* prefab = at(explosionPrefabs, type);
    if (!parent || !prefab || !*prefab) {
        eng::log::error(eng::Component::describe() + ": no explosion pool of size " + std::to_string(type));
        return nullptr;
    }
    const eng::Vec3 where = pos + eng::Vec3(0.f, 0.05f, 0.f);
    eng::GameObject* fx = idleChild(*parent);
    if (!fx) {
        fx = eng::instantiate(*prefab, parent, where, eng::Quat(1.f, 0.f, 0.f, 0.f));
        // The copy is made already shown; it still starts from inactive like a pooled one.
        fx->setActive(false);
    }
    fx->transform().setPosition(where);
    fx->setActive(true);
    if (SoundManager* sm = SoundManager::instance.get())
        if (const SoundManager::Clips* clips = at(sm->blastSoundsList, blastSoundType))
            sm->RandomizeSfx(fx->getComponent<eng::AudioSource>(), 1.f, *clips);
    return fx;
}

eng::GameObject* AssetHolder::FireParticles(int type, eng::Transform* burningObjT, eng::Vec3 pos) {
    const eng::Ref<eng::Transform>* parentRef = at(fireParentTs, type);
    eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    const eng::TemplateRef* prefab = at(firePrefabs, type);
    if (!parent || !prefab || !*prefab) {
        eng::log::error(eng::Component::describe() + ": no fire pool of type " + std::to_string(type));
        return nullptr;
    }
    eng::GameObject* fire = idleChild(*parent);
    if (!fire) {
        fire = eng::instantiate(*prefab, parent, pos, eng::Quat(1.f, 0.f, 0.f, 0.f));
        fire->setActive(false);
    }
    // Rides with the wreck it burns on.
    if (burningObjT) fire->transform().setParent(burningObjT, true);
    fire->transform().setPosition(pos);
    fire->setActive(true);
    return fire;
}

eng::GameObject* AssetHolder::ScorchMark(eng::Transform* parent, eng::Vec3 pos, eng::Vec3 up) {
    const eng::TemplateRef* prefab = at(scorchMarkPrefabs, 0);
    if (!prefab || !*prefab) {
        eng::log::error(eng::Component::describe() + ": no scorch mark template");
        return nullptr;
    }
    eng::GameObject* mark = eng::instantiate(*prefab, parent, pos, eng::Quat(1.f, 0.f, 0.f, 0.f));
    mark->transform().setUp(up);
    return mark;
}

void FireParticlesStoppedScript::start() {
    if (!particleParentT) particleParentT = &transform();
}

void FireParticlesStoppedScript::onParticleSystemStopped() {
    eng::Transform* root = particleParentT ? particleParentT.get() : &transform();
    if (eng::Transform* pool = battle().fireBlackSmokeT.get()) {
        root->setParent(pool, true);
    } else {
        eng::log::error(eng::Component::describe() + ": no fire pool \"" + std::string(vocab::path::FireBlackSmoke) +
                        "\" outside a battle");
    }
    root->gameObject().setActive(false);
}

}  // namespace brask
