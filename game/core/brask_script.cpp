/*
 * Carries one shot of the howitzer from the spent round to the camera's return, as a chain of
 * routines. FireBraskCoroutine takes the round, starts the reload, sound and recoil beside itself,
 * and moves a pooled shell along its arc frame by frame. Type 0 detonates through the shell's own
 * component; types 1 and 2 are handed over near the cursor to AirBlastCoroutine, which spreads the
 * load and finishes the shot in the first routine's place. Whichever finishes sets shellType and
 * then calls returnCamera, through which the player gets the controls back.
 */
#include "game/core/brask_script.h"

#include <algorithm>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/physics/physics.h"
#include "engine/physics/terrain.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_manager.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/battle_hud.h"
#include "game/core/braskstandart_shell_script.h"
#include "game/core/camera_script.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/mine_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"

namespace brask {

namespace {

SoundManager* sounds() { return SoundManager::instance.get(); }

float masterSound() {
    const SoundManager* sm = sounds();
    return sm ? sm->masterSoundVolume : 1.f;
}

// Below this the muzzle sits on the cursor: the flight is over at once.
constexpr float kNoDistance = 1e-4f;

}  // namespace

void BraskScript::beforeFirstFrame() {
    const BattleContext& b = battle();
    CamS = b.CamS;
    terrain = b.terrain;
    if (AimingScript* aim = b.AimS.get()) aimCursorT = &aim->transform();
    if (eng::SceneObject* sprite = b.aimCursorSprite.get())
        aimCursorSprite = sprite->component<eng::SpriteRenderer>();
    AimS = b.AimS;
}

// A quadratic curve by repeated interpolation. The control point b pulls the curve but is not
// reached: with a (0,0), b (5,10), c (10,0) and t 0.5 the inner points are (2.5,5) and (7.5,5),
// and the result is (5,5).
eng::Vec2 BraskScript::BezierCurve(eng::Vec2 a, eng::Vec2 b, eng::Vec2 c, float t) {
    t = eng::math::clamp01(t);
    const eng::Vec2 ab = a + (b - a) * t;
    const eng::Vec2 bc = b + (c - b) * t;
    return ab + (bc - ab) * t;
}

void BraskScript::returnCamera() {
    if (CameraScript* cam = CamS.get()) cam->ReturnToDefaultPos();
}

void BraskScript::setCursorAlpha(float a) {
    if (eng::SpriteRenderer* s = aimCursorSprite.get()) s->color.a = a;
}

eng::Routine BraskScript::FireBraskCoroutine() {
    BattleHud* hud = GMH.get();
    EffectPools* pools = AH.get();
    // Kept for the whole shot, since the member may change while the shell is in the air.
    const int type = shellType;
    const auto typeIndex = static_cast<size_t>(type);
    if (type < 0 || typeIndex >= ammoAllTypes.size()) co_return;

    // 1-3: the round, and which type follows once this shot is over.
    ammoAllTypes[typeIndex] -= 1;
    if (hud) hud->UpdateAmmo(type);
    ++RunStats::current().shots[typeIndex];
    const bool airburst = type > 0;
    int nextType = type;
    // The type has run out: its button goes and the lowest type with stock takes over. With {0, 4,
    // 2} left after a shot of type 0, nextType becomes 1; with nothing left it stays at the type
    // just fired.
    if (ammoAllTypes[typeIndex] == 0 && hud) {
        hud->showSelection(type, false);
        hud->showAmmoButton(type, false);
        for (size_t i = 0; i < ammoAllTypes.size(); ++i) {
            if (ammoAllTypes[i] >= 1) {
                nextType = static_cast<int>(i);
                hud->showSelection(nextType, true);
                break;
            }
        }
    }

    // 4-5: the reload and the muzzle sound.
    reloaded = false;
    startRoutine(FireButtonRefillCoroutine());
    if (SoundManager* sm = sounds(); sm && unitAS) sm->RandomizeSfx(unitAS.get(), 1.f, {fireSound});

    // 6-7: the shell leaves the muzzle.
    eng::SceneObject* shell = pools ? pools->braskProjectile(typeIndex) : nullptr;
    eng::Transform* muzzle = barrelEndT.get();
    eng::Transform* cursorT = aimCursorT.get();
    if (!shell || !muzzle || !cursorT) {
        eng::log::error(eng::Component::describe() + ": no shell object, muzzle or aim cursor for type " + std::to_string(type));
        co_return;
    }
    // shellT below is a plain reference into this object, so shellRef is tested after each wait
    // before shellT is used.
    const eng::Ref<eng::SceneObject> shellRef(shell);
    eng::Transform& shellT = shell->transform();
    // Placed before it is switched on, or the pooled shell would appear where its last flight
    // ended.
    shellT.setPositionAndRotation(muzzle->position(), muzzle->rotation());
    if (eng::AudioSource* as = shell->component<eng::AudioSource>(); as && masterSound() > 0.f)
        startRoutine(ShellSoundCoroutine(as));
    shell->setActive(true);
    // An earlier explosion leaves this collider off, and while it is off HitSomething returns
    // without exploding the shell.
    if (auto* capsule = shell->component<eng::CapsuleCollider>()) capsule->setEnabled(true);
    if (CameraScript* cam = CamS.get()) cam->shellT = &shellT;
    for (const auto& p : firingParticles)
        if (eng::SceneObject* g = p.get()) g->setActive(true);
    startRoutine(BarrelRecoilCoroutine());
    if (AimingScript* aim = AimS.get())
        if (eng::SceneObject* sphere = aim->aimCursorSphere.get()) sphere->setActive(false);

    // 8: the arc.
    const eng::Vec3 startPos = shellT.position();
    const eng::Vec3 endPos = cursorT->position();
    const float dist = eng::math::distance(muzzle->position(), endPos);
    // Height of the curve's control point: midway between muzzle and cursor, raised by two thirds
    // of the distance. Muzzle at 2, cursor at 0 and distance 30 give 1 + 20 = 21, and halfway
    // along the shell is at 0.25 * 2 + 0.5 * 21 = 11.
    const float h = muzzle->position().y + (endPos.y - muzzle->position().y) * 0.5f + dist / 1.5f;
    eng::Vec3 lastPos = muzzle->position();
    // The share of the way flown. It grows by shellSpeed / dist per second, so speed 10 over
    // distance 30 takes 3 seconds.
    float t = 0.f;

    const eng::Ref<eng::Transform> muzzleRef(muzzle), cursorRef(cursorT);
    // Once the player may aim again (the view came home early), the carriage
    // and the cursor move under a shell already on its way: it flies on from
    // where they last stood.
    eng::Vec3 m = startPos, c = endPos;
    auto playerAims = [this] {
        const CameraScript* cam = CamS.get();
        return cam && cam->returnedEarly();
    };
    for (;;) {
        // A cursor on the muzzle gives no distance to divide by: the shell is there.
        if (dist <= kNoDistance) t = 1.f;
        else t += shellSpeed / dist * eng::deltaTime();
        const float tc = eng::math::clamp01(t);
        const bool aims = playerAims();
        if (!aims) {
            m = muzzleRef ? muzzleRef->position() : startPos;
            c = cursorRef ? cursorRef->position() : endPos;
        }
        const eng::Vec2 arc = BezierCurve({m.x, m.y}, {(m.x + c.x) * 0.5f, h}, {c.x, c.y}, tc);
        // Only the height comes from the curve. x and z run straight from startPos to endPos, so a
        // muzzle or cursor that shifts during the flight changes the height and not the course.
        const eng::Vec3 pos(eng::math::lerp(startPos.x, endPos.x, tc), arc.y, eng::math::lerp(startPos.z, endPos.z, tc));
        shellT.setPosition(pos);
        if (eng::math::lengthSquared(pos - lastPos) > 0.f) shellT.setRotation(eng::math::lookRotation(pos - lastPos));
        lastPos = pos;
        if (!aims) setCursorAlpha(1.f - tc);
        // Tested before the first wait, so an airburst shot aimed well inside this distance bursts
        // in the frame it is fired. AirBlastCoroutine takes over the ending, which is why this
        // routine leaves without calling returnCamera.
        if (airburst && eng::math::distance(endPos, pos) < kAirburstDistance) {
            startRoutine(AirBlastCoroutine(eng::Ref<eng::Transform>(&shellT), type, nextType, c));
            co_return;
        }
        co_await eng::nextFrame();
        // Tested only after a frame has passed, so the shell spends one at the end point, where a
        // contact can still be reported. HitSomething switches the shell off, which also ends the
        // flight.
        if (!shellRef || t >= 1.f || !shellRef->switchedOn()) break;
    }

    if (shellRef && shellRef->switchedOn()) {
        if (auto* impact = shellRef->component<BraskStandartShellScript>()) {
            if (eng::SceneObject* ground = terrain.get()) impact->HitSomething(*ground);
        }
    }
    co_await eng::wait(1.0);
    if (shellType != nextType) shellType = nextType;
    returnCamera();
}

// Hides the shell, scatters points round the cursor and works through them in turn. At each point
// a downward ray picks the outcome: something in the mask is blown up, otherwise type 1 lays a
// mine and type 2 does nothing.
eng::Routine BraskScript::AirBlastCoroutine(eng::Ref<eng::Transform> shellT, int _shellType, int _nextShellType,
                                            eng::Vec3 target) {
    EffectPools* pools = AH.get();
    if (eng::Transform* s = shellT.get()) {
        const eng::Vec3 burstPos = s->position();
        s->sceneObject().setActive(false);
        if (eng::SceneObject* flash = pools ? pools->specialProjectile(0) : nullptr) {
            flash->transform().setPosition(burstPos);
            flash->setActive(true);
            SoundManager* sm = sounds();
            if (sm && sm->blast30mmSounds.size() > 1)
                sm->RandomizeSfx(flash->component<eng::AudioSource>(), 0.5f, {sm->blast30mmSounds[1]});
        }
    }
    co_await eng::wait(0.6);

    // The cursor where the shell was sent, unless the player aims meanwhile.
    const CameraScript* cam = CamS.get();
    const eng::Vec3 cursor = cam && cam->returnedEarly() ? target : aimCursorT ? aimCursorT->position() : target;
    const int count = _shellType == 1 ? kMineCount : kBombletCount;
    pools = AH.get();
    const GameManagerScript* gms = GMS.get();
    const eng::LayerMask ground = gms ? gms->groundLayers : eng::LayerMask{};
    const eng::Terrain* land = terrain ? terrain->component<eng::Terrain>() : nullptr;
    std::vector<eng::Vec3> points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const eng::Vec2 r = eng::Random::pointInsideUnitCircle();
        const float x = cursor.x + kDropRadius * r.x, z = cursor.z + kDropRadius * r.y;
        eng::RaycastHit hit;
        // The terrain gives the height, or the cursor when there is no terrain; ground met by the
        // ray overrides both. With the cursor at 5 the ray runs from 25 down to -15.
        float y = land ? land->heightAt(x, z) : cursor.y;
        if (eng::physics::raycast({x, cursor.y + 20.f, z}, {0.f, -1.f, 0.f}, hit, 40.f, ground)) y = hit.point.y;
        points.emplace_back(x, y, z);
    }
    std::stable_sort(points.begin(), points.end(), [](const eng::Vec3& a, const eng::Vec3& b) { return a.z < b.z; });
    // Both loads take the same 1.5 seconds: 9 mines come about 0.17 seconds apart, 15 bomblets
    // 0.1.
    const double interval = kDropDuration / count;

    const eng::LayerMask mask = _shellType == 2 ? subMunitionDisperseExplosionLayers : mineDisperseExplosionLayers;
    const float power = _shellType == 2 ? 6.f : 8.f;
    const int blastSound = _shellType == 2 ? 1 : 3;
    for (int i = 0; i < count; ++i) {
        const eng::Vec3 p = points[static_cast<size_t>(i)];
        pools = AH.get();
        eng::RaycastHit hit;
        if (eng::physics::raycast(p + eng::Vec3(0.f, 20.f, 0.f), {0.f, -1.f, 0.f}, hit, 40.f, mask)) {
            eng::SceneObject* what = hit.sceneObject();
            if (what && what->layer() == vocab::layer::Mine)
                // The mine itself is what was hit: naming the howitzer would give it a direct hit from afar.
                if (auto* mine = what->component<MineScript>()) mine->HitSomething(*what);
            const DamageScope by(DamageSide::player);
            // A point adds at most one hit whatever number Explosion returns, yet one round can
            // score at several points while counting as a single shot.
            if (GameManagerScript* g = GMS.get(); g && g->Explosion(hit.point, hit.transform(), power, blastSound) > 0)
                ++RunStats::current().hits;
        } else if (_shellType == 1 && pools) {
            // Slot 0 is the burst flash, 1 to 9 are the mines, and the drop effects lie nine
            // further on, 10 to 18: point 8 uses mine 9 and effect 18. A larger kMineCount would
            // make the two ranges overlap.
            const auto slot = static_cast<size_t>(1 + i);
            eng::SceneObject* mine = pools->specialProjectile(slot);
            if (mine && !mine->switchedOn()) {
                mine->transform().setPosition(p);
                mine->setActive(true);
            } else if (mine && pools->mineCopy()) {
                // The pooled mine still lies from an earlier volley: lay a new one.
                eng::instantiate(pools->mineCopy(), mine->transform().parent(), p, eng::Quat(1.f, 0.f, 0.f, 0.f));
            }
            if (eng::SceneObject* drop = pools->specialProjectile(slot + 9)) {
                drop->transform().setPosition(p);
                drop->setActive(true);
            }
        }
        co_await eng::wait(interval);
    }

    co_await eng::wait(1.0);
    if (shellType != _nextShellType) shellType = _nextShellType;
    returnCamera();
}

eng::Routine BraskScript::ShellSoundCoroutine(eng::Ref<eng::AudioSource> AS) {
    co_await eng::wait(0.5);
    eng::AudioSource* as = AS.get();
    if (!as) co_return;
    // The whistle is an effect: it rises to 0.35 of the effects volume, never to the source's authored one.
    const float volume = 0.35f * masterSound();
    if (SoundManager* sm = sounds()) sm->FadeIn(as, 5.f, volume);
    as->setVolume(volume);
    as->play();
}

// t is the loaded share: with a reloadTime of 4 a frame of 0.02 seconds adds 0.005. Without a HUD
// the reload still runs to its end.
eng::Routine BraskScript::FireButtonRefillCoroutine() {
    const BattleHud* hud = GMH.get();
    const eng::Ref<eng::Image> image(hud ? hud->fireButtonImage() : nullptr);
    float t = 0.f;
    // No reload time authored: the button is full at once rather than never.
    if (reloadTime <= 0.f) t = 1.f;
    while (t < 1.f) {
        t += eng::deltaTime() / reloadTime;
        if (eng::Image* img = image.get()) img->setFillAmount(t);
        co_await eng::nextFrame();
    }
    if (eng::Image* img = image.get()) img->setFillAmount(1.f);
    // Set before the HUD is asked, because the fire button stays unusable while the reload is
    // incomplete.
    reloaded = true;
    if (BattleHud* h = GMH.get()) h->InteractableBraskButtons(true);
}

// Moves the barrel to barrelRecoilEndPos, a local position and not an offset, in 0.25 seconds and
// back in about 0.77. The barrel must be at rest when this starts, since p0 is read from where it
// stands.
eng::Routine BraskScript::BarrelRecoilCoroutine() {
    const eng::Ref<eng::Transform> barrel = barrelT;
    if (!barrel) co_return;
    const eng::Vec3 p0 = barrel->localPosition();
    float t = 0.f;
    while (t < 1.f) {
        t += eng::deltaTime() * 4.f;
        if (!barrel) co_return;
        barrel->setLocalPosition(eng::math::lerp(p0, barrelRecoilEndPos, t));
        co_await eng::nextFrame();
    }
    while (t > 0.f) {
        t -= eng::deltaTime() * 1.3f;
        if (!barrel) co_return;
        barrel->setLocalPosition(eng::math::lerp(p0, barrelRecoilEndPos, t));
        co_await eng::nextFrame();
    }
}

}  // namespace brask
