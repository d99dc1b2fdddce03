#include "game/units/asset_holder.h"

#include <string>

#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/core/find.h"
#include "game/core/game_manager_script.h"
#include "game/core/vocabulary.h"

namespace brask {

namespace {

// The first inactive child of a pool parent, ready for reuse.
eng::SceneObject* idleChild(const eng::Transform& parent) {
    for (eng::Transform* c : parent.children()) {
        eng::SceneObject& g = c->sceneObject();
        if (!g.activeSelf() && !g.destroyRequested()) return &g;
    }
    return nullptr;
}

template <class T>
const T* at(const std::vector<T>& list, int i) {
    return i >= 0 && static_cast<size_t>(i) < list.size() ? &list[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

void AssetHolder::beforeFirstFrame() {
    GMS = findComponent<GameManagerScript>(*this, vocab::path::GameManager, "GameManagerScript");
}

eng::SceneObject* AssetHolder::ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType) {
    const eng::Ref<eng::Transform>* parentRef = at(explosionsParentTs, type);
    eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    const eng::TemplateRef* tmpl = at(explosionPrefabs, type);
    if (!parent || !tmpl || !*tmpl) {
        eng::log::error(eng::Component::describe() + ": no explosion pool of size " + std::to_string(type));
        return nullptr;
    }
    const eng::Vec3 where = pos + eng::Vec3(0.f, 0.05f, 0.f);
    eng::SceneObject* fx = idleChild(*parent);
    if (!fx) {
        fx = eng::instantiate(*tmpl, parent, where, eng::Quat(1.f, 0.f, 0.f, 0.f));
        // The copy is made already shown; it still starts from inactive like a pooled one.
        fx->setActive(false);
    }
    fx->transform().setPosition(where);
    fx->setActive(true);
    if (SoundManager* sm = SoundManager::instance.get())
        if (const SoundManager::Clips* clips = at(sm->blastSoundsList, blastSoundType))
            sm->RandomizeSfx(fx->component<eng::AudioSource>(), 1.f, *clips);
    return fx;
}

eng::SceneObject* AssetHolder::FireParticles(int type, eng::Transform* burningObjT, eng::Vec3 pos) {
    const eng::Ref<eng::Transform>* parentRef = at(fireParentTs, type);
    eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    const eng::TemplateRef* tmpl = at(firePrefabs, type);
    if (!parent || !tmpl || !*tmpl) {
        eng::log::error(eng::Component::describe() + ": no fire pool of type " + std::to_string(type));
        return nullptr;
    }
    eng::SceneObject* fire = idleChild(*parent);
    if (!fire) {
        fire = eng::instantiate(*tmpl, parent, pos, eng::Quat(1.f, 0.f, 0.f, 0.f));
        fire->setActive(false);
    }
    // Rides with the wreck it burns on.
    if (burningObjT) fire->transform().setParent(burningObjT, true);
    fire->transform().setPosition(pos);
    fire->setActive(true);
    return fire;
}

eng::SceneObject* AssetHolder::ScorchMark(eng::Transform* parent, eng::Vec3 pos, eng::Vec3 up) {
    const eng::TemplateRef* tmpl = at(scorchMarkPrefabs, 0);
    if (!tmpl || !*tmpl) {
        eng::log::error(eng::Component::describe() + ": no scorch mark template");
        return nullptr;
    }
    eng::SceneObject* mark = eng::instantiate(*tmpl, parent, pos, eng::Quat(1.f, 0.f, 0.f, 0.f));
    mark->transform().setUp(up);
    return mark;
}

void FireParticlesStoppedScript::beforeFirstFrame() {
    if (!particleParentT) particleParentT = &transform();
}

void FireParticlesStoppedScript::onParticlesFinished() {
    eng::Transform* root = particleParentT ? particleParentT.get() : &transform();
    eng::SceneObject* pool = eng::find(vocab::path::FireBlackSmoke);
    if (!pool) reportMissing(*this, "object", vocab::path::FireBlackSmoke);
    else root->setParent(&pool->transform(), true);
    root->sceneObject().setActive(false);
}

}  // namespace brask
