/*
 * Fires the AI's projectiles and hands out explosion, fire and scorch effects, reusing inactive
 * objects where a pool has them. A shot's hit is decided by one ray as it is fired and kept in a
 * Shot, shared by the tracer's arrival handler and the return timer. The handler applies the
 * damage or the explosion; the timer puts the projectile back in its list whether it hit, missed
 * or is still flying. Fires leave their pool while they burn on a wreck, and
 * FireParticlesStoppedScript brings them back.
 */
#include "game/core/run_stats.h"
#include "game/units/asset_holder.h"

#include <string>

#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/physics/physics.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/tracer/bullet.h"

namespace brask {

namespace {

// The first inactive child of a pool parent, ready for reuse.
eng::SceneObject* idleChild(const eng::Transform& parent) {
    // An object already marked for destruction is passed over even when inactive, since it would
    // vanish in use. Null tells the caller to make a copy.
    for (eng::Transform* c : parent.children()) {
        eng::SceneObject& g = c->sceneObject();
        if (!g.switchedOn() && !g.destroyRequested()) return &g;
    }
    return nullptr;
}

// Bounds-checked access: null for a negative index or one past the end, so with four elements only
// 0 to 3 give a pointer. The sign is tested before the cast, which would turn -1 into a huge
// index. The pointer lasts only until the vector changes.
template <class T>
const T* at(const std::vector<T>& list, int i) {
    return i >= 0 && static_cast<size_t>(i) < list.size() ? &list[static_cast<size_t>(i)] : nullptr;
}

// AI shots see this far, and the tracer of a miss flies as far.
constexpr float kProjectileRange = 200.f;
// Every tracer is meant to have arrived by then (200 units at 100 units/s).
constexpr double kProjectileReturnSeconds = 2.0;

// Guards each index into the array of idle lists, which has no bounds check of its own.
bool validProjectileType(int type) { return type >= 0 && type < AssetHolder::kProjectileTypes; }

// What a copy takes over from its pool's template besides the template file.
void copyProjectileValues(const tracer::Bullet& from, tracer::Bullet& to) {
    to.projectileType = from.projectileType;
    to.armorPiercing = from.armorPiercing;
    to.damage = from.damage;
    to.explosionPower = from.explosionPower;
    to.blastSoundType = from.blastSoundType;
}

eng::SceneObject* objectAt(const std::vector<eng::Ref<eng::SceneObject>>& list, size_t i) {
    return i < list.size() ? list[i].get() : nullptr;
}

}  // namespace

// One shot in flight: the hit decided at the shot and its impact handler while subscribed.
struct AssetHolder::Shot {
    eng::RaycastHit hit;
    DamageSide by = DamageSide::none;  // the shooter's side
    eng::Ref<tracer::Bullet> bullet;
    eng::Ref<eng::Transform> projectileT;
    // The subscription's id; 0 means no handler is subscribed, which makes a second dropImpact do
    // nothing.
    uint64_t impact = 0;

    void dropImpact() {
        if (tracer::Bullet* b = bullet.get(); b && impact != 0) b->Arrived.unsubscribe(impact);
        impact = 0;
    }
};

void AssetHolder::beforeFirstFrame() { GMS = battle().GMS; }

eng::SceneObject* AssetHolder::braskProjectile(size_t type) const { return objectAt(braskProjectilePrefabs, type); }

eng::SceneObject* AssetHolder::specialProjectile(size_t slot) const { return objectAt(specialProjectilePrefabs, slot); }

eng::Transform* AssetHolder::TakeProjectile(int projectileType) {
    // Takes the projectile that has been idle longest, or makes a copy when the list runs out.
    // Either way the result is inactive and in no list, so the caller must see that it gets back
    // into one.
    if (!validProjectileType(projectileType)) {
        eng::log::error(eng::Component::describe() + ": no projectile type " + std::to_string(projectileType));
        return nullptr;
    }
    ProjectileList& idle = *inactiveProjectilePrefabTsListsArray[static_cast<size_t>(projectileType)];
    while (!idle.empty()) {
        eng::Ref<eng::Transform> t = idle.front();
        idle.erase(idle.begin());
        // A pooled projectile destroyed meanwhile is passed over.
        if (t && !t->sceneObject().destroyRequested()) return t.get();
    }
    const eng::Ref<eng::Transform>* parentRef = at(projectileParentTs, projectileType);
    eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    const eng::TemplateRef* tmpl = at(projectilePrefabs, projectileType);
    // Child 0 supplies the projectile values for every copy, so a parent without children, or
    // whose first child has no Bullet, counts as no pool.
    const tracer::Bullet* model = nullptr;
    if (parent && !parent->children().empty())
        model = parent->children().front()->sceneObject().component<tracer::Bullet>();
    if (!parent || !tmpl || !*tmpl || !model) {
        eng::log::error(eng::Component::describe() + ": no projectile pool of type " + std::to_string(projectileType) +
                        " (a parent whose child 0 has a Bullet, and its template)");
        return nullptr;
    }
    eng::SceneObject* copy = eng::instantiate(*tmpl, parent);
    // The copy is made already shown; the shot places it before showing it again.
    copy->setActive(false);
    if (tracer::Bullet* b = copy->component<tracer::Bullet>()) copyProjectileValues(*model, *b);
    return &copy->transform();
}

void AssetHolder::FireProjectile(int projectileType, eng::Vec3 pos, eng::Vec3 dir, float speed) {
    // Raised before a projectile is taken, so listeners hear of the shot even when the pool can
    // supply none.
    ProjectileFired.raise(*this, FiredShot{projectileType, pos, dir, speed});
    eng::Transform* projectileT = TakeProjectile(projectileType);
    if (!projectileT) return;
    tracer::Bullet* bullet = projectileT->sceneObject().component<tracer::Bullet>();
    if (!bullet) {
        eng::log::error(eng::Component::describe() + ": projectile " + projectileT->sceneObject().name() +
                        " has no Bullet");
        // Already taken out of the list, so it has to be put back here or the pool would lose it.
        inactiveProjectilePrefabTsListsArray[static_cast<size_t>(projectileType)]->emplace_back(projectileT);
        return;
    }
    projectileT->setPosition(pos);
    projectileT->setForward(dir);
    projectileT->sceneObject().setActive(true);
    // Somewhere within one frame's flight, so a burst's tracers don't strobe in step.
    const float strobeOffset = eng::Random::range(0.f, eng::time().smoothedFrameDelta * speed);
    // Starts as a free flight over the full range. When the ray below finds a hit, DrawLine
    // replaces this flight with one that ends at the hit point, using the same strobe offset.
    bullet->DrawRay(pos, dir, speed, kProjectileRange, strobeOffset, true);

    auto shot = std::make_shared<Shot>();
    // The cause is copied now because the shooter's DamageScope has ended by the time the tracer
    // arrives; OnProjectileArrived opens a new one from this value.
    shot->by = RunStats::current().cause;
    shot->bullet = bullet;
    shot->projectileT = projectileT;
    // The bullet's own type chooses the list it returns to. It is checked here because the timer
    // later indexes the array with it unchecked.
    int returnType = bullet->projectileType;
    if (!validProjectileType(returnType)) {
        eng::log::error(eng::Component::describe() + ": " + projectileT->sceneObject().name() + " has projectile type " +
                        std::to_string(returnType) + "; it goes back to pool " + std::to_string(projectileType));
        returnType = projectileType;
    }
    // Started before the hit is known, so that a miss returns to the pool as well.
    startRoutine(DisableOnTimerCoroutine(projectileT, returnType, shot));

    // The hit is decided now: it lands on what is in the line of fire, even if it moves meanwhile.
    // A miss keeps the free flight under gravity and does nothing when it ends.
    if (!shotHit(pos, dir, shot->hit)) return;
    bullet->DrawLine(pos, shot->hit.point, speed, strobeOffset);
    // The holder may be destroyed while the tracer flies, so the handler keeps a Ref and looks it
    // up on arrival instead of capturing this.
    eng::Ref<AssetHolder> self(this);
    shot->impact = bullet->Arrived.subscribe([self, shot](tracer::TracerObject& sender, const EventArgs&) {
        if (AssetHolder* holder = self.get()) holder->OnProjectileArrived(sender, *shot);
        shot->dropImpact();
        // Only hidden here. The timer alone puts it back in the list, so an early arrival cannot
        // enter it twice.
        if (eng::Transform* t = shot->projectileT.get()) t->sceneObject().setActive(false);
    });
}

bool AssetHolder::shotHit(eng::Vec3 pos, eng::Vec3 dir, eng::RaycastHit& hit) const {
    // Bots call this same ray before firing to see whom a round would strike, so a change here
    // alters both their caution and the real hits.
    return eng::physics::raycast(pos, dir, hit, kProjectileRange, eng::physics::defaultRayMask());
}

// A damage of 0 marks a projectile that explodes, the same test OnProjectileArrived uses. The
// answer is 0 for one that does direct damage and for a type without a pool.
float AssetHolder::blastRadius(int projectileType) const {
    const eng::Ref<eng::Transform>* parentRef = at(projectileParentTs, projectileType);
    const eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    if (!parent || parent->children().empty()) return 0.f;
    const auto* model = parent->children().front()->sceneObject().component<tracer::Bullet>();
    if (!model || model->damage != 0.f) return 0.f;
    return GameManagerScript::blastRadius(model->explosionPower);
}

void AssetHolder::OnProjectileArrived(tracer::TracerObject& sender, const Shot& shot) {
    // Everything damaged below is credited to the shooter's side until this goes out of scope.
    const DamageScope by(shot.by);
    // What the shot hit may have been destroyed while the tracer flew.
    eng::Collider* hitCol = shot.hit.collider.get();
    if (hitCol && (hitCol->destroyRequested() || hitCol->sceneObject().destroyRequested())) hitCol = nullptr;
    const auto* bullet = dynamic_cast<const tracer::Bullet*>(&sender);
    if (!hitCol || !bullet) return;
    const eng::Vec3 where = sender.Tracker() ? sender.Tracker()->Position() : sender.Transform().position();
    // Explosive projectiles go off on whatever they hit; the ones with direct damage go on to the
    // unit checks below.
    if (bullet->damage == 0.f) {
        if (GameManagerScript* gms = GMS.get())
            gms->Explosion(where, &hitCol->transform(), bullet->explosionPower, bullet->blastSoundType);
        return;
    }
    eng::SceneObject& target = hitCol->sceneObject();
    if (target.layer() != vocab::layer::UnitUkrNumber && target.layer() != vocab::layer::UnitRusNumber) return;
    UnitScript* unit = target.component<UnitScript>();
    if (!unit) {
        eng::log::error(eng::Component::describe() + ": " + target.name() +
                        " is on a unit layer but has no UnitScript");
        return;
    }
    // Armour lets a round through whole or not at all. Piercing 2 against class 3 does nothing;
    // piercing 3 against class 3 with damage 20 deals 20 plus a random part of up to 1.
    if (bullet->armorPiercing >= unit->armorClass)
        unit->GetDamage(bullet->damage + eng::Random::range(0.f, 1.f), false, where);
}

eng::Routine AssetHolder::DisableOnTimerCoroutine(eng::Ref<eng::Transform> projectileT, int projectileType,
                                                  std::shared_ptr<Shot> shot) {
    co_await eng::wait(kProjectileReturnSeconds);
    // A tracer still on the way must not take this shot's hit into its next flight.
    shot->dropImpact();
    eng::Transform* t = projectileT.get();
    // A projectile destroyed during the wait is not returned; TakeProjectile makes a copy when the
    // list runs short.
    if (!t) co_return;
    t->sceneObject().setActive(false);
    inactiveProjectilePrefabTsListsArray[static_cast<size_t>(projectileType)]->emplace_back(t);
}

eng::SceneObject* AssetHolder::ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType) {
    const eng::Ref<eng::Transform>* parentRef = at(explosionsParentTs, type);
    eng::Transform* parent = parentRef ? parentRef->get() : nullptr;
    const eng::TemplateRef* tmpl = at(explosionPrefabs, type);
    if (!parent || !tmpl || !*tmpl) {
        eng::log::error(eng::Component::describe() + ": no explosion pool of size " + std::to_string(type));
        return nullptr;
    }
    // Lifted 0.05 above the given point.
    const eng::Vec3 where = pos + eng::Vec3(0.f, 0.05f, 0.f);
    eng::SceneObject* fx = idleChild(*parent);
    if (!fx) {
        fx = eng::instantiate(*tmpl, parent, where, eng::Quat(1.f, 0.f, 0.f, 0.f));
        // The copy is made already shown; it still starts from inactive like a pooled one.
        fx->setActive(false);
    }
    // Placed before it is switched on, so a reused effect does not start at its last position.
    fx->transform().setPosition(where);
    fx->setActive(true);
    // The effect is still returned, only silent, when there is no sound manager or the sound type
    // is out of range.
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
    // Set after the change of parent, so the fire ends up at pos whichever parent it has. Under a
    // wreck it is no longer a child of the pool, and idleChild cannot find it until it has burnt
    // out.
    fire->transform().setPosition(pos);
    fire->setActive(true);
    return fire;
}

// Makes a new mark on each call, with no pool behind it, and turns it so that its up axis follows
// the given direction.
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
    // An effect with no authored root moves its own object.
    if (!particleParentT) particleParentT = &transform();
}

void FireParticlesStoppedScript::onParticlesFinished() {
    eng::Transform* root = particleParentT ? particleParentT.get() : &transform();
    // Every burnt-out effect goes to this one battle pool. Outside a battle it stays under its
    // present parent, but is switched off all the same.
    if (eng::Transform* pool = battle().fireBlackSmokeT.get()) {
        root->setParent(pool, true);
    } else {
        eng::log::error(eng::Component::describe() + ": no fire pool \"" + std::string(vocab::path::FireBlackSmoke) +
                        "\" outside a battle");
    }
    root->sceneObject().setActive(false);
}


}  // namespace brask
