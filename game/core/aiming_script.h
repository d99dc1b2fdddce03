#pragma once
// The aim cursor on "EnvironmentStatic/AimCursor": the player drags a finger
// over the upper part of the screen and the cursor slides over the ground at
// twice the distance the finger covers, tilted to the slope, never leaving the
// visible battlefield. The howitzer's carriage follows it; the howitzer fires
// at it.
#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/render/components.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"

namespace brask {

class GameManagerScript;

class AimingScript : public eng::Component {
public:
    // Follows touches only while true; always set with GameManagerScript::inputEnabled.
    bool aimingInputEnabled = true;

private:
    eng::Vec3 dragOffset{0.f};
    // The touch aims: it began above the bottom strip, off the controls, while
    // aiming was on. A touch that began anywhere else never aims, whatever it does later.
    bool dragging_ = false;
    // dragOffset holds a ground anchor for this drag.
    bool anchored_ = false;
    // Added to the finger's screen point: a drag that began where no ground is
    // (the sky) moves the cursor from where it stands by the finger's movement.
    eng::Vec2 screenShift_{0.f};

public:
    // Children "Sprite" (its colour shows the cursor's state) and "Sphere"
    // (shown while an airburst type is selected); found before the first frame.
    eng::Ref<eng::SpriteRenderer> aimCursorSprite;
    eng::Ref<eng::SceneObject> aimCursorSphere;

    // Yellow: not dragging.
    static eng::Color idleColor() { return {1.f, 0.92f, 0.016f, 1.f}; }

private:
    const eng::Color aimCursorAimingColor{1.f, 0.53f, 0.f, 1.f};  // orange: dragging
    eng::Vec3 touchPos{0.f};
    eng::LayerMask groundMask;
    static constexpr float movementMultiplier = 2.f;
    eng::Ref<eng::Transform> camT;
    int screenWidth = 0;
    int screenHeight = 0;
    float bottomBorder = 0.f;
    float noAimStrip = kNoAimStrip;
    eng::Ref<eng::Transform> braskLafetT;
    float aiminigAS_StopDelay = 0.2f;

public:
    eng::Ref<eng::AudioSource> aiminigAS;

private:
    eng::Ref<GameManagerScript> GMS;
    eng::RoutineHandle aimingSoundCor;

public:
    void beforeFirstFrame() override;
    void onEnable() override;

    // The bottom strip of the screen that never aims, in pixels at the HUD
    // canvas's reference height; in proportion on other screens.
    static constexpr float kNoAimStrip = 220.f;
    static float noAimStripFor(float screenHeight, float referenceHeight);
    float noAimStripPixels() const { return noAimStrip; }
    // Depth in front of the camera at which an aiming touch is unprojected.
    static constexpr float kTouchDepth = 10.f;
    static constexpr float kRayLength = 150.f;
    static constexpr float kSoundStopDelay = 0.2f;

    // Inspection for tests and the autoplay.
    float soundStopDelay() const { return aiminigAS_StopDelay; }
    int bottomBorderPixels() const { return static_cast<int>(bottomBorder); }
    bool CheckScreenPos(const eng::Vec3& p) const;

    template <class F>
    static void describe(F& f) {
        f.add("aimingInputEnabled", &AimingScript::aimingInputEnabled);
        f.add("aiminigAS", &AimingScript::aiminigAS);
    }

private:
    eng::Routine AimingInputCoroutine();
    void DragStart();
    void DragEnd();
    void UpdateCursorPos();
    eng::Routine AimingSoundCoroutine();
    // The ground under the current touch: a ray from the camera towards the
    // touch's world point (see the cpp for its odd z).
    bool groundRay(eng::Vec3& hitPoint) const;
    void setSpriteColor(const eng::Color& c);
};

}  // namespace brask
