#pragma once
// A Kamaz's troops: the truck pauses a second, the soldiers jump off behind it
// one by one, and it drives on.
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "game/units/troop_carrier.h"

namespace brask {

class BotScript;
class GameManagerScript;

class KamazDisembarkScript final : public TroopCarrier {
public:
    int troopsNum = 0;
    eng::TemplateRef troopPrefab;

    static constexpr float kBehind = 4.3f;
    static constexpr float kSoldierGap = 1.4f;

    void beforeFirstFrame() override;
    Kind carrierKind() const override { return Kind::kamaz; }
    void Disembark() override;
    // Soldiers of the unloading under way not yet out (0 when none is under way).
    int stillAboard() const { return stillAboard_; }

    template <class F>
    static void describe(F& f) {
        f.add("troopsNum", &KamazDisembarkScript::troopsNum);
        f.add("troopPrefab", &KamazDisembarkScript::troopPrefab);
    }

private:
    eng::Ref<BotScript> BS;
    eng::Ref<GameManagerScript> GMS;

    int stillAboard_ = 0;

    eng::Routine DisembarkCoroutine();
    bool carrierDead() const;
};

}  // namespace brask
