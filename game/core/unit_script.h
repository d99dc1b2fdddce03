#pragma once
// What every combatant shares: side, life, health, armour, reload state and the
// references damage handling and the AI need. Soldiers, vehicles and the
// howitzer derive from it.
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/scene/fields.h"

namespace brask {

class GameManagerScript;
class GameMenuHolder;
class AssetHolder;
class HealthBarScript;

class UnitScript : public eng::Component {
public:
    int team = 0;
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

protected:
    eng::Ref<eng::Rigidbody> rb;
    eng::Ref<eng::Transform> rigT;
    eng::Ref<eng::Collider> mainCol;
    eng::Ref<eng::Transform> braskT;
    eng::Ref<eng::Transform> ukrT;
    eng::Ref<eng::Transform> rusT;
    eng::LayerMask obstacleLayers;
    std::vector<eng::Ref<eng::GameObject>> firingParticles;

public:
    eng::Ref<HealthBarScript> HBS;  // optional: a unit without a bar lives and dies the same
    eng::Ref<eng::Transform> firePosT;

protected:
    static constexpr const char* _Player = "Player";
    static constexpr const char* _Vehicle = "Vehicle";
    static constexpr const char* _Obstacle = "Obstacle";
    static constexpr const char* _BMP2 = "BMP-2";
    static constexpr const char* _Kamaz = "Kamaz";

public:
    eng::Ref<eng::AudioSource> unitAS;

protected:
    eng::Ref<GameManagerScript> GMS;
    eng::Ref<GameMenuHolder> GMH;
    eng::Ref<AssetHolder> AH;

public:
    // Creation step; the kinds of unit override it and only call it.
    void awake() override;

    // Loses `damage` health (a negative value heals), updates the bar and, at
    // zero, dies. `bulletPos` is the projectile's position, or zero for blasts.
    void GetDamage(float damage, bool ammoRackExp, eng::Vec3 bulletPos);

    // The group whose direct children are this unit's enemies.
    eng::Transform* enemiesT() const { return team == 0 ? rusT.get() : ukrT.get(); }
    GameManagerScript* gms() const { return GMS.get(); }
    eng::Rigidbody* body() const { return rb.get(); }
    eng::Collider* collider() const { return mainCol.get(); }

    template <class F>
    static void describe(F& f) {
        f.add("team", &UnitScript::team);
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
    }

private:
    void die();
};

}  // namespace brask
