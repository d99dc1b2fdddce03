/*
 * Each frame turns the gun's health into a fill share and colour, and starts a flash countdown
 * when the share falls below the last one shown.
 */
#include "game/ui/gun_health.h"

#include <algorithm>
#include <cmath>

#include "engine/core/runtime.h"
#include "game/core/battle_context.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"

namespace brask {

void GunHealthScript::beforeFirstFrame() {
    gun_ = battle().BraskSrpt;
    update();
}

void GunHealthScript::update() {
    const BraskScript* gun = gun_.get();
    float share = 0.f;
    // A missing or dead gun, or a zero maximum, gives an empty bar and no division by zero.
    if (gun && !gun->dead && gun->maxHealth > 0.f) share = std::clamp(gun->health / gun->maxHealth, 0.f, 1.f);
    // A drop is a hit; the first reading is not.
    if (shown_ >= 0.f && share < shown_ - 1e-5f) flashLeft_ = flashTime;
    shown_ = share;
    eng::Image* img = fill.get();
    if (!img) return;
    img->setFillAmount(share);
    const eng::Color base = share <= lowShare ? lowColor : color;
    if (flashLeft_ > 0.f) {
        const float period = std::max(flashPeriod, 1e-3f);
        // With the default times, 0.05 s after a hit is lit and 0.15 s is not.
        const bool lit = std::fmod(flashTime - flashLeft_, period) < period * 0.5f;
        img->color = lit ? flashColor : base;
        flashLeft_ -= eng::deltaTime();
    } else {
        img->color = base;
    }
}

}  // namespace brask
