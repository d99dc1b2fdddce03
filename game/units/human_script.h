#pragma once
// A soldier: aims his body at the target and fires, runs his path and notices
// arrival or a covered destination, swaps rifle and grenade launcher by the
// target's armour, and dies when a fast vehicle or obstacle runs into him.
#include <vector>

#include "engine/physics/rigidbody.h"
#include "game/units/bot_script.h"

namespace brask {

class HumanScript : public BotScript {
public:
    bool usingAK47 = true;
    std::vector<eng::Ref<eng::SceneObject>> realWeaponObjs;  // 0 the rifle, 1 the launcher

private:
    int weaponNum = 0;

public:
    std::vector<eng::Ref<eng::Rigidbody>> rbs;

private:
    eng::Ref<eng::SceneObject> hips;

public:
    std::vector<eng::Ref<eng::SceneObject>> equipObjs;  // 0 shown with the rifle, 1 with the launcher

    void onCreate() override;
    void update() override;
    void onContactBegin(const eng::Collision& c) override;

    eng::Routine ChangeWeaponCoroutine();
    int weapon() const { return weaponNum; }
    // The rig's bodies in the authored order; the first takes a blast's spin.
    std::vector<eng::Rigidbody*> ragdollBodies() const override;

    template <class F>
    static void describe(F& f) {
        BotScript::describe(f);
        f.add("usingAK47", &HumanScript::usingAK47);
        f.add("realWeaponObjs", &HumanScript::realWeaponObjs);
        f.add("rbs", &HumanScript::rbs);
        f.add("hips", &HumanScript::hips);
        f.add("equipObjs", &HumanScript::equipObjs);
    }

protected:
    float AngleToTarget() const;
    eng::Quat GetRotationZeroY() const;
    void RotateToTarget();

    void chooseWeapon(const UnitScript& target) override;
    int weaponInUse() const override { return weaponNum; }
    // Beyond his grenade's blast of an armoured target, where he may fire it.
    float standOff(const UnitScript& target) const override;
    void onDeath(bool ammoRackExp, eng::Vec3 bulletPos) override;

private:
    eng::Routine WaitToFullStopAndExecuteOrderCouroutine();
};

}  // namespace brask
