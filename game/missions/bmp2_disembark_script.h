#pragma once
// A BMP-2's troops: the rear doors open over a second, the soldiers get out one
// by one behind the hull, the doors close and the carrier drives on.
#include <vector>

#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "game/units/troop_carrier.h"

namespace brask {

class BotScript;
class GameManagerScript;

class BMP2DisembarkScript final : public TroopCarrier {
public:
    eng::Ref<eng::SceneObject> exit;           // shown only while the troops get out
    std::vector<eng::Ref<eng::Transform>> doorTs;  // left rear door, right rear door
    int troopsNum = 0;
    eng::TemplateRef troopPrefab;

    static constexpr float kBehind = 3.6f;
    static constexpr float kSoldierGap = 1.4f;

    void beforeFirstFrame() override;
    Kind carrierKind() const override { return Kind::bmp2; }
    void Disembark() override;
    // Soldiers of the unloading under way not yet out (0 when none is under way).
    int stillAboard() const { return stillAboard_; }

    template <class F>
    static void describe(F& f) {
        f.add("exit", &BMP2DisembarkScript::exit);
        f.add("doorTs", &BMP2DisembarkScript::doorTs);
        f.add("troopsNum", &BMP2DisembarkScript::troopsNum);
        f.add("troopPrefab", &BMP2DisembarkScript::troopPrefab);
    }

private:
    eng::Ref<BotScript> BS;
    eng::Ref<GameManagerScript> GMS;

    int stillAboard_ = 0;

    eng::Routine DisembarkCoroutine();
    // A carrier whose object or bot has gone counts as dead.
    bool carrierDead() const;
    void setDoors(float t, const eng::Vec3& rightStart);
};

}  // namespace brask
