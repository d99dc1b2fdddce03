#pragma once
// What every combatant shares: side, life, health, armour, reload state and the
// references damage handling and the AI need. Soldiers, vehicles and the
// howitzer derive from it.
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/material.h"
#include "engine/scene/fields.h"
#include "game/core/vocabulary.h"

namespace brask {

class GameManagerScript;
class BattleHud;
class EffectPools;
class HealthBarScript;

class UnitScript : public eng::Component {
public:
    // The vehicles the battle's rules tell apart: a tank's wreck throws its
    // turret and barrel, a carrier puts out its looped muzzle flash after each
    // burst, a truck's wreck goes up with a bigger blast, and the battle summary
    // counts each apart. Soldiers, the howitzer and every other vehicle are
    // `none`. Authored on the vehicle templates: a unit's name never decides it,
    // so a soldier called "Soldier_3 from BMP-2" stays a soldier.
    enum class Kind { none, tank, carrier, truck };

    int team = 0;
    Kind kind = Kind::none;
    bool dead = false;
    bool knocked = false;
    bool moving = false;
    float health = 100.f;
    float maxHealth = 0.f;  // set from health on creation
    float viewPosY = 1.f;
    bool reloaded = true;
    float reloadTime = 1.f;

protected:
    float reloadTimeLeft = 0.f;

public:
    int armorClass = 0;
    bool hasExplosions = false;
    // Whose fire hit the unit last and whose killed it (DamageSide, run_stats.h):
    // a death with no blow of its own (a turn-over, a wreck's ammunition going
    // up) is laid at their door.
    int8_t lastHitBy = 0;
    int8_t killedBy = 0;

protected:
    eng::Ref<eng::Rigidbody> rb;
    eng::Ref<eng::Transform> rigT;
    eng::Ref<eng::Collider> mainCol;
    eng::Ref<eng::Transform> braskT;
    eng::Ref<eng::Transform> ukrT;
    eng::Ref<eng::Transform> rusT;
    eng::LayerMask obstacleLayers;
    std::vector<eng::Ref<eng::SceneObject>> firingParticles;

public:
    eng::Ref<HealthBarScript> HBS;  // optional: a unit without a bar lives and dies the same
    eng::Ref<eng::Transform> firePosT;

protected:
    // The unit's own wreck material; shader "" means none was authored and the
    // pool holder's common one is used.
    eng::MaterialDesc destroyedMat = noMaterial();

protected:
    static constexpr const char* _Player = vocab::tag::Player.data();
    static constexpr const char* _Vehicle = vocab::tag::Vehicle.data();
    static constexpr const char* _Obstacle = vocab::tag::Obstacle.data();
    static constexpr const char* _BMP2 = vocab::marker::BMP2.data();
    static constexpr const char* _Kamaz = vocab::marker::Kamaz.data();

public:
    eng::Ref<eng::AudioSource> unitAS;

protected:
    eng::Ref<GameManagerScript> GMS;
    eng::Ref<BattleHud> GMH;
    eng::Ref<EffectPools> AH;

public:
    // Creation step: wiring from the battle context. The kinds of unit override
    // it and only call it.
    void onCreate() override;

    // Loses `damage` health, updates the bar and, at zero, dies (once). `ammoRackExp`: the caller sees to the
    // ammunition explosion, so no wreck fire or delayed ammunition blast starts
    // here. `bulletPos` is the projectile's position, or zero for blasts and
    // other causes.
    void GetDamage(float damage, bool ammoRackExp, eng::Vec3 bulletPos);

    // Knock-down of a blast's survivor. Units without AI have nothing to knock
    // down; the AI units override it.
    virtual void Knocked() {}
    // A mine went off under this vehicle and it lived: a tracked vehicle loses
    // the track nearer to `minePos` and stops for good. Others take only the blast.
    virtual void TrackHit(eng::Vec3 minePos) { (void)minePos; }
    // The ragdoll's bodies (a soldier's rig under rigT, shown at death).
    virtual std::vector<eng::Rigidbody*> ragdollBodies() const;
    // A vehicle's turret, or null: the first descendant named "Turret" (or the
    // "DestroyedTurr" a turret kill leaves).
    virtual eng::Transform* turret() const;

    // The group whose direct children are this unit's enemies.
    eng::Transform* enemiesT() const { return team == 0 ? rusT.get() : ukrT.get(); }
    // What blocks this unit's line of fire.
    eng::LayerMask lineOfFireObstacles() const { return obstacleLayers; }
    GameManagerScript* gms() const { return GMS.get(); }
    eng::Rigidbody* body() const { return rb.get(); }
    eng::Collider* collider() const { return mainCol.get(); }

    template <class F>
    static void describe(F& f) {
        f.add("team", &UnitScript::team);
        f.add("kind", &UnitScript::kind);
        f.add("health", &UnitScript::health);
        f.add("viewPosY", &UnitScript::viewPosY);
        f.add("reloaded", &UnitScript::reloaded);
        f.add("reloadTime", &UnitScript::reloadTime);
        f.add("armorClass", &UnitScript::armorClass);
        f.add("hasExplosions", &UnitScript::hasExplosions);
        f.add("rigT", &UnitScript::rigT);
        f.add("obstacleLayers", &UnitScript::obstacleLayers);
        f.add("firingParticles", &UnitScript::firingParticles);
        f.add("HBS", &UnitScript::HBS);
        f.add("firePosT", &UnitScript::firePosT);
        f.add("destroyedMat", &UnitScript::destroyedMat);
    }

protected:
    // Hooks for the kinds of unit. A hit the unit lives through (panic retreat,
    // unloading troops, for the AI); `bulletPos` as in GetDamage.
    virtual void onSurvivedHit(eng::Vec3 bulletPos) { (void)bulletPos; }
    // The kind's own death steps (moving and turret sounds, equipment, stopping
    // its movement); runs after the shared wreck or ragdoll steps.
    virtual void onDeath(bool ammoRackExp, eng::Vec3 bulletPos) { (void)ammoRackExp; (void)bulletPos; }

private:
    static eng::MaterialDesc noMaterial() {
        eng::MaterialDesc m;
        m.shader.clear();
        return m;
    }
    eng::Vec3 firePosition() const;  // where a wreck fire goes
    void die();
    // What the battle summary counts a destroyed enemy as.
    std::string enemyKind() const;
    void wreckLook();
    void dieAsVehicle(bool ammoRackExp);
    void dieAsSoldier(eng::Vec3 bulletPos);
};

}  // namespace brask
