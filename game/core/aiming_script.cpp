#include "game/core/aiming_script.h"

#include <cmath>

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/battle_hud.h"
#include "game/core/game_manager_script.h"

namespace brask {

void AimingScript::beforeFirstFrame() {
    if (eng::Camera* cam = eng::Camera::main()) camT = &cam->transform();
    const eng::Vec2 screen = eng::Camera::screenSize();
    screenWidth = static_cast<int>(screen.x);
    screenHeight = static_cast<int>(screen.y);
    bottomBorder = static_cast<float>(screenHeight / 4);
    const BattleContext& b = battle();
    // The strip is sized for the HUD, which scales with its canvas: a fixed 220
    // pixels would leave a small screen almost nothing to aim with.
    float referenceHeight = 0.f;
    if (const BattleHud* hud = b.GMH.get())
        for (const eng::Transform* t = &hud->transform(); t && referenceHeight <= 0.f; t = t->parent())
            if (const auto* canvas = t->sceneObject().component<eng::Canvas>();
                canvas && canvas->renderMode == eng::CanvasMode::ScreenSpace)
                referenceHeight = canvas->referenceResolution.y;
    noAimStrip = noAimStripFor(screen.y, referenceHeight);
    if (eng::SceneObject* sprite = b.aimCursorSprite.get())
        aimCursorSprite = sprite->component<eng::SpriteRenderer>();
    aimCursorSphere = b.aimCursorSphere;
    braskLafetT = b.braskLafetT;
    aiminigAS = sceneObject().component<eng::AudioSource>();
    if (eng::AudioSource* as = aiminigAS.get())
        if (const SoundManager* sm = SoundManager::instance.get())
            as->setVolume(sm->masterSoundVolume * SoundManager::kWinchShare);
    GMS = b.GMS;
    if (const GameManagerScript* gms = GMS.get()) groundMask = gms->groundLayers;
}

void AimingScript::onEnable() { startRoutine(AimingInputCoroutine()); }

eng::Routine AimingScript::AimingInputCoroutine() {
    for (;;) {
        const eng::Input& in = eng::rt().input();
        // Before the first frame there is no camera to aim with yet. A drag cut
        // by input going off (a menu, a shot) is over: the same finger pressing
        // OK or Resume must not aim when input comes back.
        if (!aimingInputEnabled || in.touchCount() == 0 || !started() || !camT) {
            if (dragging_) DragEnd();
            co_await eng::nextFrame();
            continue;
        }
        const eng::Touch touch = in.touch(0);
        if (touch.phase == eng::TouchPhase::Began) {
            if (dragging_) DragEnd();
            dragging_ = touch.position.y > noAimStrip && !eng::ui::isPointerOverUi(touch.position);
            screenShift_ = eng::Vec2(0.f);
            anchored_ = false;
        }
        if (!dragging_) {
            co_await eng::nextFrame();
            continue;
        }
        const bool ends = touch.phase == eng::TouchPhase::Ended || touch.phase == eng::TouchPhase::Canceled;
        if (touch.position.y > noAimStrip) {
            const eng::Vec2 at = touch.position + screenShift_;
            touchPos = eng::Vec3(at.x, at.y, kTouchDepth);
            // Not anchored yet: the finger may have come onto the ground.
            if (touch.phase == eng::TouchPhase::Began || !anchored_) DragStart();
            if (anchored_) UpdateCursorPos();
        }
        if (ends) DragEnd();
        co_await eng::nextFrame();
    }
}

// On a miss or without a camera hitPoint is left as it was; DragStart relies on that for its zero
// default.
bool AimingScript::groundRay(eng::Vec3& hitPoint) const {
    const eng::Transform* cam = camT.get();
    const eng::Camera* camera = cam ? cam->sceneObject().component<eng::Camera>() : nullptr;
    if (!camera) return false;
    const eng::Vec3 w = camera->screenToWorld(touchPos);
    const eng::Vec3 c = cam->position();
    // The z of the touch's world point is not used: the ray's z runs towards
    // the field's middle line whatever the finger does, as the game always did.
    const eng::Vec3 dir(w.x - c.x, w.y - c.y, -c.z);
    eng::RaycastHit hit;
    if (!eng::physics::raycast(c, dir, hit, kRayLength, groundMask)) return false;
    hitPoint = hit.point;
    return true;
}

void AimingScript::DragStart() {
    const eng::Vec3 cursor = transform().position();
    eng::Vec3 g;
    if (!groundRay(g)) {
        // Off the ground: go on as if the finger had begun on the cursor itself.
        const eng::Transform* cam = camT.get();
        const eng::Camera* camera = cam ? cam->sceneObject().component<eng::Camera>() : nullptr;
        if (!camera) return;
        const eng::Vec3 s = camera->worldToScreen(cursor);
        const eng::Vec2 finger = eng::Vec2(touchPos.x, touchPos.y) - screenShift_;
        screenShift_ = eng::Vec2(s.x, s.y) - finger;
        touchPos = eng::Vec3(s.x, s.y, kTouchDepth);
        if (!groundRay(g)) return;  // not anchored yet; tried again on the next frame
    }
    anchored_ = true;
    dragOffset = eng::Vec3(cursor.x - movementMultiplier * g.x, cursor.y, cursor.z - movementMultiplier * g.z);
    setSpriteColor(aimCursorAimingColor);
}

void AimingScript::DragEnd() {
    dragging_ = false;
    anchored_ = false;
    setSpriteColor(idleColor());
    if (eng::AudioSource* as = aiminigAS.get(); as && as->isPlaying()) as->stop();
}

void AimingScript::UpdateCursorPos() {
    eng::Vec3 g;
    if (!groundRay(g)) return;
    const eng::Transform* cam = camT.get();
    const eng::Vec3 c = cam->position();
    const eng::Vec3 cursor = transform().position();
    // This second ray passes through the cursor's current position, not the new one, and supplies
    // the slope and height.
    eng::RaycastHit below;
    if (!eng::physics::raycast(c, cursor - c, below, kRayLength, groundMask)) return;
    transform().setUp(below.normal);
    const eng::Vec3 p(dragOffset.x + movementMultiplier * g.x, below.point.y,
                      dragOffset.z + movementMultiplier * g.z);
    // Equal as positions go: the ground hit under a still finger wobbles in the last bits.
    if (eng::math::lengthSquared(p - cursor) < 1e-10f) return;
    if (CheckScreenPos(p)) {
        // Refilled before the sound routine can start, because that routine stops at once when it
        // finds the delay used up.
        aiminigAS_StopDelay = kSoundStopDelay;
        eng::AudioSource* as = aiminigAS.get();
        if (as && !as->isPlaying() && !aimingSoundCor.running()) aimingSoundCor = startRoutine(AimingSoundCoroutine());
        transform().setPosition(p);
        // Aiming at the carriage's own height turns it sideways without tilting it.
        if (eng::Transform* lafet = braskLafetT.get())
            lafet->lookAt(eng::Vec3(p.x, lafet->position().y, p.z), eng::math::kUp);
    } else {
        // Re-anchor: the cursor waits at the limit and follows again from here.
        DragStart();
    }
}

float AimingScript::noAimStripFor(float screenHeight, float referenceHeight) {
    // The negated comparisons also catch NaN, which a plain "<= 0" would let through. On a screen
    // half the reference height the strip is 110 pixels.
    if (!(referenceHeight > 0.f) || !(screenHeight > 0.f) || !std::isfinite(screenHeight / referenceHeight))
        return kNoAimStrip;
    return kNoAimStrip * screenHeight / referenceHeight;
}

bool AimingScript::CheckScreenPos(const eng::Vec3& p) const {
    const eng::Transform* cam = camT.get();
    const eng::Camera* camera = cam ? cam->sceneObject().component<eng::Camera>() : nullptr;
    if (!camera) return false;
    const eng::Vec3 s = camera->worldToScreen(p);
    return s.x > 0.f && s.x < static_cast<float>(screenWidth) && s.y > bottomBorder &&
           s.y < static_cast<float>(screenHeight);
}

// Counts down the delay that UpdateCursorPos refills on each accepted move, so short pauses in a
// drag don't cut the sound.
eng::Routine AimingScript::AimingSoundCoroutine() {
    if (eng::AudioSource* as = aiminigAS.get()) as->play();
    for (;;) {
        if (aiminigAS_StopDelay <= 0.f) {
            if (eng::AudioSource* as = aiminigAS.get()) as->stop();
            co_return;
        }
        aiminigAS_StopDelay -= eng::deltaTime();
        co_await eng::nextFrame();
    }
}

void AimingScript::setSpriteColor(const eng::Color& c) {
    if (eng::SpriteRenderer* s = aimCursorSprite.get()) s->color = c;
}

}  // namespace brask
