/*
 * Moves the camera through one shot and decides when the player's controls come back. Enabling
 * starts the glide that fires the howitzer, afterUpdate then follows the shell while moving is
 * set, and the howitzer's call to ReturnToDefaultPos brings the camera home and disables the
 * component, ready for the next enabling. A tap during the follow starts an early way home that
 * gives back aiming alone.
 */
#include "game/core/camera_script.h"

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/components.h"
#include "engine/ui/ui.h"
#include "engine/scene/fields.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/battle_hud.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"

namespace brask {

CameraScript::CameraScript() = default;

// The resting pose is whatever the scene placed; it must be taken before the first glide moves the
// camera.
void CameraScript::onCreate() {
    defaultPos = transform().position();
    defaultRot = transform().rotation();
}

void CameraScript::beforeFirstFrame() {
    const BattleContext& b = battle();
    BraskSrpt = b.BraskSrpt;
    GMH = b.GMH;
    GMS = b.GMS;
    AimS = b.AimS;
}

// The component is authored disabled, so its first enabling (the first shot)
// comes before its first-frame step; the glide needs no partners until it ends.
void CameraScript::onEnable() { startRoutine(MoveToFiringPosCoroutine()); }

void CameraScript::afterUpdate() {
    if (!moving) return;
    const eng::Input& in = eng::rt().input();
    // A tap on the field, not on a control (the pause button keeps its own meaning).
    if (in.touchCount() > 0 && in.touch(0).phase == eng::TouchPhase::Began &&
        !eng::ui::isPointerOverUi(in.touch(0).position)) {
        // Cleared first, so the follow stops and a second tap cannot start another glide.
        moving = false;
        earlyReturn_ = startRoutine(EarlyReturnCoroutine());
        return;
    }
    const eng::Transform* shell = shellT.get();
    if (!shell) return;
    desiredPosition = shell->position() + locationOffset;
    // A share of the remaining gap, so the camera trails the shell softly: a frame of 0.05 seconds
    // closes 6 percent. The clamp keeps a long frame from overshooting.
    const float k = eng::math::clamp01(smoothSpeed * eng::deltaTime());
    transform().setPosition(eng::math::lerp(transform().position(), desiredPosition, k));
}

// Each step starts from the current pose with a growing share, and the share of 1 at the end lands
// exactly on the viewpoint, after about two thirds of a second.
eng::Routine CameraScript::MoveToFiringPosCoroutine() {
    float t = 0.f;
    while (t < 1.f) {
        t += eng::deltaTime() * 1.5f;
        if (const eng::Transform* view = cameraStartFollowPosT.get()) {
            const float k = eng::math::clamp01(t);
            transform().setPosition(eng::math::lerp(transform().position(), view->position(), k));
            transform().setRotation(eng::math::slerp(transform().rotation(), view->rotation(), k));
        }
        co_await eng::nextFrame();
    }
    BraskScript* brask = BraskSrpt.get();
    if (!brask || brask->dead) co_return;
    brask->startRoutine(brask->FireBraskCoroutine());
    if (BattleHud* hud = GMH.get()) hud->TurnOnBraskButtons(false);
    co_await eng::wait(0.3);
    moving = true;
}

void CameraScript::ReturnToDefaultPos() { startRoutine(ReturnToDefaultPosCoroutine()); }

// A missing howitzer or manager counts as a battle that is over; a missing HUD does not.
bool CameraScript::battleGoesOn() const {
    const BraskScript* brask = BraskSrpt.get();
    if (!brask || brask->dead) return false;
    const GameManagerScript* gms = GMS.get();
    if (!gms || gms->gameOver || gms->battleFinished) return false;
    if (const BattleHud* hud = GMH.get(); hud && hud->resultMenuShown()) return false;
    return true;
}

eng::Routine CameraScript::EarlyReturnCoroutine() {
    float t = 0.f;
    const float span = earlyReturnTime > 0.f ? earlyReturnTime : 1e-3f;
    while (t < 1.f) {
        t += eng::deltaTime() / span;
        const float a = eng::math::clamp01(returnSeedCurve.evaluate(eng::math::clamp01(t)));
        transform().setPosition(eng::math::lerp(transform().position(), defaultPos, a));
        transform().setRotation(eng::math::slerp(transform().rotation(), defaultRot, a));
        co_await eng::nextFrame();
    }
    if (!battleGoesOn()) co_return;
    // Aiming only: the battle manager's input (firing) waits for the regular return.
    returnedEarly_ = true;
    if (AimingScript* aim = AimS.get()) {
        aim->aimingInputEnabled = true;
        // Replaces the alpha that the howitzer faded during the flight.
        if (eng::SpriteRenderer* s = aim->aimCursorSprite.get()) s->color = AimingScript::idleColor();
    }
}

eng::Routine CameraScript::ReturnToDefaultPosCoroutine() {
    moving = false;
    // Otherwise two glides would move the camera at once.
    if (earlyReturn_.running()) stopRoutine(earlyReturn_);
    float t = 0.f;
    while (t < 1.f) {
        // Three seconds, even when an early return has already brought the camera home: it then
        // stays put and the controls still wait.
        t += eng::deltaTime() / 3.f;
        const float a = eng::math::clamp01(returnSeedCurve.evaluate(t));
        transform().setPosition(eng::math::lerp(transform().position(), defaultPos, a));
        transform().setRotation(eng::math::slerp(transform().rotation(), defaultRot, a));
        co_await eng::nextFrame();
    }
    if (battleGoesOn()) {
        if (BattleHud* hud = GMH.get()) hud->TurnOnBraskButtons(true);
        if (GameManagerScript* gms = GMS.get()) gms->InputEnabled(true);
        if (AimingScript* aim = AimS.get()) {
            if (eng::SpriteRenderer* s = aim->aimCursorSprite.get()) s->color = AimingScript::idleColor();
            const BraskScript* brask = BraskSrpt.get();
            if (eng::SceneObject* sphere = aim->aimCursorSphere.get(); sphere && brask && brask->shellType > 0)
                sphere->setActive(true);
        }
    }
    returnedEarly_ = false;
    // The next shot starts in onEnable, which needs the component to be off before it is enabled
    // again.
    setEnabled(false);
}

}  // namespace brask
