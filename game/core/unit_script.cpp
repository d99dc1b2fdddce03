#include "game/core/unit_script.h"

#include <charconv>

#include "engine/core/runtime.h"
#include "engine/services/log.h"
#include "game/core/find.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/ui/game_menu_holder.h"
#include "game/units/asset_holder.h"

namespace brask {

namespace {

// Shortest text that reads back as the same float, as the log lines show it.
std::string floatText(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void UnitScript::awake() {
    maxHealth = health;
    rb = gameObject().getComponent<eng::Rigidbody>();
    mainCol = gameObject().getComponent<eng::Collider>();
    unitAS = gameObject().getComponent<eng::AudioSource>();
    braskT = findTransform(*this, vocab::path::Brask);
    ukrT = findTransform(*this, vocab::path::Ukr);
    rusT = findTransform(*this, vocab::path::Rus);
    GMS = findComponent<GameManagerScript>(*this, vocab::path::GameManager, "GameManagerScript");
    GMH = findComponent<GameMenuHolder>(*this, vocab::path::GameMenuHolder, "GameMenuHolder");
    AH = findComponent<AssetHolder>(*this, vocab::path::AssetHolder, "AssetHolder");
}

// Health, the bar and leaving the team group. What else a death does depends on
// the kind of unit and the blast (wreck, fire, ragdoll, defeat) and is added there.
void UnitScript::GetDamage(float damage, bool ammoRackExp, eng::Vec3 bulletPos) {
    (void)ammoRackExp;
    (void)bulletPos;
    eng::log::info(objectName() + " GetDamage " + floatText(damage));
    const float left = health - damage;
    bool diedNow = false;
    if (left > 0.f) {
        health = left;
    } else {
        health = 0.f;
        diedNow = !dead;
        if (diedNow) die();
    }
    const bool isPlayer = gameObject().compareTag(_Player);
    if (HealthBarScript* bar = HBS.get()) {
        if (isPlayer) bar->gameObject().setActive(true);
        // A unit authored with no health has no share to show: treat it as empty.
        bar->UpdateHealthBar(maxHealth > 0.f ? health / maxHealth : 0.f, dead);
    }
    if (diedNow && !isPlayer) {
        if (team == vocab::kTeamUkr)
            if (GameManagerScript* gms = GMS.get()) gms->noCasualties = false;
        setEnabled(false);
    }
}

void UnitScript::die() {
    dead = true;
    knocked = true;
    if (!gameObject().compareTag(_Player)) stopAllRoutines();
    // Leaving the team group is what makes the unit stop counting for its side.
    eng::GameObject* deads = eng::find(vocab::path::Deads);
    if (!deads) reportMissing(*this, "object", vocab::path::Deads);
    transform().setParent(deads ? &deads->transform() : nullptr, true);

    auto& stats = RunStats::current();
    if (team >= 0 && team < static_cast<int>(stats.deaths.size())) ++stats.deaths[static_cast<size_t>(team)];
}

}  // namespace brask
