#include "game/core/game_manager_script.h"
#include "engine/core/compat.h"

#include <algorithm>
#include <charconv>

#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/physics/physics.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/services.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/battle_hud.h"
#include "game/core/brask_script.h"
#include "game/core/campaign.h"
#include "game/core/effect_pools.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"

namespace brask {

namespace {

std::string floatText(float v) {
    char buf[32];
    const auto r = eng::compat::toChars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void GameManagerScript::onCreate() {
    const BattleContext& b = battle();
    GMH = b.GMH;
    AH = b.AH;
    AimS = b.AimS;
    BraskSrpt = b.BraskSrpt;
    rusT = b.rusT;

    // Built from the colliders enabled so far: the scene puts the ground before
    // this object, and the first update before the first frame catches the rest.
    navMeshSurfaceHumanoid = b.navMeshSurfaceHumanoid;
    if (eng::NavMeshSurface* s = navMeshSurfaceHumanoid.get()) s->buildNavMesh();
    navMeshSurfaceVehicle = b.navMeshSurfaceVehicle;
    if (eng::NavMeshSurface* s = navMeshSurfaceVehicle.get()) s->buildNavMesh();

    BraskScript* brask = BraskSrpt.get();
    const std::string& scene = sceneObject().scene()->name();
    kind_ = campaign::kindOf(scene);
    level = campaign::table().levelOf(scene);
    if (kind_ == campaign::SceneKind::Menu) {
        // A menu's battle is a backdrop: the same every visit, whatever the save holds,
        // so nothing of the player's progress (the bonus and its sound) shows there.
        for (auto& s : levelStars) s = "000";
        if (brask) brask->ammoAllTypes = {addAtStartStandardHEammo, 0, 0};
        return;
    }
    if (std::optional<SaveClass> save = SaveGameFile()) {
        noAds = save->noAds;
        levelStars = save->levelStars;
        if (brask) {
            brask->ammoAllTypes = save->ammoAllTypes;
            // Standard rounds never carry over between battles; mines and cluster do.
            brask->ammoAllTypes[0] = addAtStartStandardHEammo;
        }
        bonusAtStartStandardHEammo = save->bonusAtStartStandardHEammo;
        survivalBestTime = save->survivalBestTime;
    } else {
        for (auto& s : levelStars) s = "000";
        if (brask) brask->ammoAllTypes = {20, 0, 0};
    }
    // A save's stars list may end before this level: it grows rather than be read past.
    if (level >= static_cast<int>(levelStars.size())) levelStars.resize(static_cast<size_t>(level) + 1, "000");
}

void GameManagerScript::beforeFirstFrame() {
    InitLevel();
    CheckRebake();
}

void GameManagerScript::afterUpdate() {
    if (const BraskScript* brask = BraskSrpt.get()) {
        auto& stats = RunStats::current();
        for (size_t i = 0; i < stats.ammo.size(); ++i) stats.ammo[i] = brask->ammoAllTypes[i];
        stats.ammoKnown = true;
        stats.shellType = brask->shellType;
    }
}

void GameManagerScript::InitLevel() {
    BraskScript* brask = BraskSrpt.get();
    BattleHud* hud = GMH.get();
    if (!brask || !hud) return;  // gone with the scene
    bool selected = false;
    for (size_t type = 0; type < brask->ammoAllTypes.size(); ++type) {
        if (brask->ammoAllTypes[type] < 1) continue;
        if (!selected) {
            selected = true;
            brask->shellType = static_cast<int>(type);
            hud->showSelection(static_cast<int>(type), true);
        }
        hud->showAmmoButton(static_cast<int>(type), true);
        hud->UpdateAmmo(static_cast<int>(type));
    }
    if (bonusAtStartStandardHEammo >= 1) startRoutine(hud->AddBonusAtStartAmmoCoroutine());
    else hud->InteractableBraskButtons(true);
}

BattleHud* GameManagerScript::gmh() const { return GMH.get(); }

void GameManagerScript::InputEnabled(bool isOn) {
    inputEnabled = isOn;
    if (AimingScript* aim = AimS.get()) aim->aimingInputEnabled = isOn;
}

bool GameManagerScript::LoseBattle(Loss why) {
    // A battle already won stays won: a late blast on the gun changes nothing.
    if (gameOver || battleFinished) return false;
    gameOver = true;
    loss = why;
    eng::log::error("Game Over");
    InputEnabled(false);
    BattleHud* hud = GMH.get();
    if (hud) hud->TurnOnBraskButtons(false);
    if (MissionListener* mission = battle().mission.get()) mission->BattleLost(why);
    else if (hud && !survivalMode) hud->startRoutine(hud->LostCoroutine());
    return true;
}

std::string GameManagerScript::Txt(std::string_view name) const {
    return eng::services().localisation().text(std::string(name)).value_or(std::string());
}

SaveGameStore GameManagerScript::saveStore() const { return SaveGameStore(eng::paths::dataDir(), cryptography); }

std::optional<SaveClass> GameManagerScript::SaveGameFile() const { return saveStore().SaveGameFile(); }

bool GameManagerScript::SaveGame() {
    if (!keepsProgress()) {
        eng::log::info("scene \"" + sceneObject().scene()->name() + "\" keeps no progress: nothing saved");
        return false;
    }
    SaveClass record;
    record.levelStars = levelStars;
    record.noAds = noAds;
    if (const BraskScript* brask = BraskSrpt.get()) record.ammoAllTypes = brask->ammoAllTypes;
    record.bonusAtStartStandardHEammo = bonusAtStartStandardHEammo;
    record.survivalBestTime = survivalBestTime;
    return saveStore().SaveGame(record);
}

bool GameManagerScript::SaveGameWithSaveClass(const SaveClass& save) const {
    return saveStore().SaveGameWithSaveClass(save);
}

bool GameManagerScript::DeleteSave() const { return saveStore().DeleteSave(); }

void GameManagerScript::CheckRebake() {
    if (!navMeshIsBusy) {
        navMeshIsBusy = true;
        startRoutine(RebakeNavMeshCoroutine());
    } else {
        rebakeAgain = true;
    }
}

eng::Routine GameManagerScript::RebakeNavMeshCoroutine() {
    // Not waited for: the tiles are built beside the battle and go in a set number of frames later.
    if (eng::NavMeshSurface* s = navMeshSurfaceHumanoid.get()) s->updateNavMeshAsync();
    if (eng::NavMeshSurface* s = navMeshSurfaceVehicle.get()) s->updateNavMeshAsync();
    ++rebakes;
    co_await eng::wait(0.5);
    if (rebakeAgain) {
        rebakeAgain = false;
        startRoutine(RebakeNavMeshCoroutine());
    } else {
        navMeshIsBusy = false;
    }
}

int GameManagerScript::liveEnemyCount() const {
    const eng::Transform* rus = rusT.get();
    if (!rus) return 0;
    int n = 0;
    for (const eng::Transform* child : rus->children())
        if (!child->sceneObject().destroyRequested()) ++n;
    return n;
}

eng::Routine GameManagerScript::CheckRusActiveCoroutine() {
    for (;;) {
        const int count = liveEnemyCount();
        co_await eng::wait(1.0);
        // A battle that is lost stays lost, even once no enemy is left in it.
        if (gameOver) co_return;
        if (count <= 0) {
            if (BattleHud* hud = GMH.get()) hud->MissionComplete();
            co_return;
        }
    }
}

eng::Routine GameManagerScript::RusRetreatCheckerCoroutine(eng::Ref<UnitScript> unit) {
    for (;;) {
        UnitScript* u = unit.get();
        // A unit that other code destroyed has gone; it did not escape.
        if (!u || u->destroyRequested() || u->sceneObject().destroyRequested()) co_return;
        if (u->transform().position().z < vocab::kEscapeZ) {
            if (u->dead) co_return;
            co_await eng::wait(1.0);
            continue;
        }
        if (!u->dead) {
            u->transform().setParent(nullptr, true);
            killAllEnemies = false;
            ++RunStats::current().escaped;
        }
        co_return;
    }
}

int GameManagerScript::explosionSize(float power) {
    return std::clamp(static_cast<int>(power / 3.f) - 1, 0, 3);
}

int GameManagerScript::Explosion(eng::Vec3 explosionPos, eng::Transform* hitObjT, float power, int blastSoundType) {
    ++RunStats::current().explosions;
    if (EffectPools* ah = AH.get()) ah->ExplosionParticles(explosionSize(power), explosionPos, blastSoundType);

    const float radius = blastRadius(power);
    eng::Rigidbody* hitBody = nullptr;
    if (hitObjT)
        if (const auto* c = hitObjT->sceneObject().component<eng::Collider>()) hitBody = c->owningBody();

    // Handles, not pointers: damage below destroys a dying soldier's body and collider.
    std::vector<eng::Ref<eng::Collider>> hits;
    for (eng::Collider* c : eng::physics::overlapSphere(explosionPos, radius, explosionLayers)) hits.emplace_back(c);
    std::vector<eng::Ref<eng::Rigidbody>> seen;
    std::vector<eng::Ref<eng::Rigidbody>> movedBodies;
    int enemiesReached = 0;

    for (const eng::Ref<eng::Collider>& ref : hits) {
        eng::Collider* col = ref.get();
        if (!col || col->destroyRequested()) continue;
        eng::SceneObject& go = col->sceneObject();
        eng::Rigidbody* body = go.component<eng::Rigidbody>();
        if (!body || body->destroyRequested()) continue;
        // A body with several colliders on its own object is one target.
        if (std::any_of(seen.begin(), seen.end(), [&](const auto& r) { return r.get() == body; })) continue;
        const eng::Ref<eng::Rigidbody> bodyRef(body);
        seen.push_back(bodyRef);

        if (UnitScript* unit = go.component<UnitScript>()) {
            const bool enemy = unit->team == vocab::kTeamRus;
            if (blastUnit(*unit, body == hitBody, hitObjT, explosionPos, power, radius) && enemy) ++enemiesReached;
        }

        // A soldier who died just now has lost this body (destroyed at the end
        // of the frame); his ragdoll got its spin instead.
        body = bodyRef.get();
        if (!body || body->destroyRequested()) continue;
        if (go.hasTag(_Player)) continue;
        body->addExplosionForce(power * 10000.f, explosionPos, radius, 3.f);
        if (go.hasTag(_Vehicle) || go.hasTag(_Obstacle)) movedBodies.push_back(bodyRef);
    }
    startRoutine(CheckRebakeAfterExplosionCoroutine(std::move(movedBodies)));
    return enemiesReached;
}

bool GameManagerScript::blastUnit(UnitScript& unit, bool direct, eng::Transform* hitObjT, eng::Vec3 explosionPos,
                                  float power, float radius) {
    if (unit.dead) return false;
    const float d = eng::math::distance(explosionPos, unit.transform().position());
    if (d > radius && !direct) return false;

    const eng::Vec3 zero(0.f);
    if (direct && hitObjT && vocab::nameHas(hitObjT->sceneObject().name(), vocab::marker::Turret) &&
        power / 3.f >= static_cast<float>(unit.armorClass)) {
        eng::log::info(unit.objectName() + " Turret hit");
        // Renamed so that the same turret can never count as a turret kill again.
        hitObjT->sceneObject().setName(std::string(vocab::marker::DestroyedTurret));
        unit.GetDamage(unit.health, true, zero);
        startRoutine(AmmoRackExplosionCcoroutine(&unit.transform(), 0.5f));
    } else {
        if (direct) {
            eng::log::info(unit.objectName() + " Direct hit");
            // Armour stronger than the blast stops it; it never heals.
            const float damage =
                std::max(0.f, (power - static_cast<float>(unit.armorClass)) / eng::Random::range(2.f, 3.f));
            unit.GetDamage(damage, unit.hasExplosions, zero);
            if (unit.hasExplosions && unit.dead) startRoutine(AmmoRackExplosionCcoroutine(&unit.transform(), 0.5f));
        } else {
            eng::log::info(unit.objectName() + " Distance " + floatText(d));
            const float share = radius > 0.f ? d / radius : 0.f;
            unit.GetDamage(explosionDamageCurve.evaluate(share) * power, false, zero);
        }
        if (!unit.dead && !unit.sceneObject().hasTag(_Player)) unit.Knocked();
    }
    if (unit.dead && unit.sceneObject().hasTag(_Human)) {
        const std::vector<eng::Rigidbody*> bones = unit.ragdollBodies();
        if (!bones.empty()) {
            const float x = eng::Random::range(-8.f, 8.f);
            const float y = eng::Random::range(-8.f, 8.f);
            const float z = eng::Random::range(-8.f, 8.f);
            bones.front()->addTorque(eng::Vec3(x, y, z));
        }
    }
    return true;
}

eng::Routine GameManagerScript::AmmoRackExplosionCcoroutine(eng::Ref<eng::Transform> hitObjT, float delay) {
    co_await eng::wait(delay);
    eng::Transform* t = hitObjT.get();
    if (!t) co_return;  // the wreck was removed meanwhile
    eng::Vec3 firePos = t->position();
    const UnitScript* unit = t->sceneObject().component<UnitScript>();
    const UnitScript::Kind kind = unit ? unit->kind : UnitScript::Kind::none;
    // The wreck's blast is the doing of whoever destroyed it.
    const DamageScope by(unit ? static_cast<DamageSide>(unit->killedBy) : DamageSide::none);
    if (kind == UnitScript::Kind::tank || kind == UnitScript::Kind::carrier) {
        if (eng::Transform* turret = unit->turret()) {
            const eng::Vec3 q = turret->position();
            if (kind == UnitScript::Kind::tank)
                if (eng::Transform* barrel = turret->find(vocab::marker::Barrel)) barrel->sceneObject().setActive(true);
            // The turret becomes a body of its own, and the blast under it throws it off.
            eng::Rigidbody* body = turret->sceneObject().component<eng::Rigidbody>();
            if (!body) body = turret->sceneObject().addComponent<eng::Rigidbody>();
            body->setMass(100.f);
            const eng::Vec2 r = eng::math::normalizeSafe(eng::Random::pointInsideUnitCircle());
            Explosion(eng::Vec3(q.x + 1.8f * r.x, q.y - 0.5f, q.z + 1.8f * r.y), turret, 10.f, 4);
            firePos = q;
        }
    } else if (kind == UnitScript::Kind::truck) {
        Explosion(firePos, t, 16.f, 5);
        const eng::Transform* fp = unit->firePosT.get();
        t = hitObjT.get();
        if (!t) co_return;
        firePos = fp ? fp->position() : t->position();
    }
    if (EffectPools* ah = AH.get()) ah->FireParticles(0, t, firePos);
}

namespace {

// The simulated bodies in a subtree, into `out` (kept by the caller for its room).
void simulatedBodies(const eng::Transform& t, std::vector<eng::Rigidbody*>& out) {
    for (const auto& c : t.sceneObject().components())
        if (auto* rb = dynamic_cast<eng::Rigidbody*>(c.get()); rb && rb->isLive() && !rb->destroyRequested())
            out.push_back(rb);
    for (const eng::Transform* child : t.children()) simulatedBodies(*child, out);
}

}  // namespace

// Settled is judged by where the bodies are, not how fast they turn: limbs lying
// against their joint limits and the head spin and jitter at one or two radians per
// second for ever, above Bullet's sleep threshold, yet stay where they are.
eng::Routine GameManagerScript::FreezeWhenSettledCoroutine(eng::Ref<eng::Transform> deadT, float after) {
    co_await eng::wait(after);
    constexpr float kCheck = 0.1f, kDrift = 0.05f;
    std::vector<eng::Rigidbody*> bodies;
    // Where the bodies were, on the whole, when the still time began: a limb or a head
    // creeping against its joint limit keeps a corpse that lies still awake for ever.
    size_t count = 0;
    eng::Vec3 from(0.f);
    float still = 0.f;
    for (;;) {
        co_await eng::wait(kCheck);
        const eng::Transform* t = deadT.get();
        if (!t) co_return;
        bodies.clear();
        simulatedBodies(*t, bodies);
        if (bodies.empty()) co_return;
        eng::Vec3 centre(0.f);
        for (const eng::Rigidbody* b : bodies) centre += b->position();
        centre /= static_cast<float>(bodies.size());
        const bool stayed = count == bodies.size() && eng::math::lengthSquared(centre - from) < kDrift * kDrift;
        if (!stayed) {
            count = bodies.size();
            from = centre;
            still = 0.f;
            continue;
        }
        still += kCheck;
        if (still + 1e-3f < kSettleTime) continue;
        for (eng::Rigidbody* b : bodies) b->setEnabled(false);
        co_return;
    }
}

eng::Routine GameManagerScript::CheckRebakeAfterExplosionCoroutine(std::vector<eng::Ref<eng::Rigidbody>> rbList) {
    co_await eng::wait(0.6);
    for (;;) {
        for (size_t i = rbList.size(); i-- > 0;) {
            const eng::Rigidbody* body = rbList[i].get();
            if (!body || body->destroyRequested() || body->isSleeping()) rbList.erase(rbList.begin() + static_cast<long>(i));
        }
        if (rbList.empty()) {
            CheckRebake();
            co_return;
        }
        co_await eng::wait(0.1);
    }
}

}  // namespace brask
