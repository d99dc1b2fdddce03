#include "game/autoplay/autoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/core/system.h"
#include "engine/nav/components.h"
#include "engine/render/components.h"
#include "engine/services/log.h"
#include "engine/ui/ui.h"
#include "game/core/aiming_script.h"
#include "game/core/brask_script.h"
#include "game/core/campaign.h"
#include "game/core/game_manager_script.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/ui/game_menu_holder.h"
#include "game/ui/main_menu_manager.h"
#include "game/ui/map1_manager.h"
#include "game/ui/objective_marker.h"

namespace brask::autoplay {
namespace {

using eng::Vec2;
using eng::Vec3;

constexpr int kFinger = 0;
// Close enough on the ground: a blast's radius is 4 and more.
constexpr float kAimTolerance = 0.35f;
// Screen pixels the finger travels at most per frame, like a quick hand.
constexpr float kMaxFingerStep = 40.f;
// Of the remaining screen distance, the part closed each frame. The cursor
// goes twice as far as the finger on the ground, hence well below a half.
constexpr float kAimGain = 0.35f;
// The bottom strip of the screen never aims (the aiming script's, in proportion
// to the screen); stay this far clear of it and of the edges.
constexpr float kAimAreaMargin = 16.f;
// Give up aiming after this long (a target the cursor can't reach) and fire.
constexpr double kAimTimeout = 4.0;
// A cursor that hasn't moved at all in this long doesn't follow the finger.
constexpr double kStuckTime = 0.75;
// A tap that changed nothing by then didn't take.
constexpr double kTapTimeout = 0.5;
// Real seconds spent reading an order before tapping its OK.
constexpr double kReadOrderTime = 1.0;
// Mines go where a vehicle will be: its course this many seconds ahead (the
// shell's flight and the mines' fall).
constexpr float kMineLeadSeconds = 3.f;
// Standard rounds at one target before the next nearest gets them.
constexpr int kRoundsBeforePassingOver = 3;
// Special rounds are kept for targets in reach, not for a column still far off.
constexpr float kSpecialReach = 110.f;
// A cluster round is worth it on this many enemies standing this close together.
constexpr int kClusterGroup = 3;
constexpr float kGroupRadius = 6.f;
// Against a convoy: shells aimed this far ahead of a moving vehicle, beyond
// their flight (the tap and the launch).
constexpr float kShellLeadSeconds = 0.2f;
// ... unless an enemy has come this close to the gun.
constexpr float kConvoyThreatReach = 50.f;
// A convoy target the cursor stops this far short of is left alone for a while.
constexpr float kOutOfReachOff = 2.f;
constexpr double kOutOfReachMemory = 15.0;
// How long it looks at a menu before it taps.
constexpr double kMenuLook = 0.5;
// As a person: seconds of looking at the field once the gun is ready, and how
// far beside its target every third standard round goes.
constexpr double kPersonLook = 2.5;
constexpr float kPersonMiss = 9.f;
constexpr int kPersonMissEvery = 3;

class AutoplaySystem final : public eng::System {
public:
    const char* systemName() const override { return "autoplay"; }
    int order() const override { return 800; }

    void restart() {
        // A finger still down from the last scene is lifted first. The mode and
        // the tries at each scene outlast the scene.
        const bool wasDown = fingerDown_;
        const Vec2 at = finger_;
        const Mode mode = mode_;
        std::map<std::string, int> tries = std::move(tries_);
        const int restarts = status_.restarts;
        *this = AutoplaySystem(active_);
        mode_ = mode;
        tries_ = std::move(tries);
        status_.restarts = restarts;
        if (wasDown) eng::rt().input().touchUp(kFinger, at);
    }
    void setMode(Mode m) { mode_ = m; }
    int restartsOf(const std::string& scene) const {
        const auto it = tries_.find(scene);
        return it == tries_.end() ? 0 : it->second;
    }
    void setActive(bool on) {
        if (!on && fingerDown_) lift();
        active_ = on;
    }
    const Status& status() const { return status_; }

    // After the frame's routines and after-update steps: what the player sees now
    // decides the touches of the next frame.
    void lateFrame() override {
        if (!active_) return;
        if (tap_ != Tap::None) {
            stepTap();
            return;
        }
        GameMenuHolder* hud = findHud();
        if (!hud) {
            menus();
            return;
        }
        const double now = eng::rt().time().time;
        if (confirmOrder(*hud)) return;
        if (mode_ == Mode::passive) {
            passive(*hud);
            return;
        }
        if ((mode_ != Mode::person && restartLost(*hud)) || leaveWon(*hud)) return;
        switch (status_.phase) {
        case Phase::Waiting: waiting(*hud, now); break;
        case Phase::Selecting: selecting(*hud, now); break;
        case Phase::Aiming: aiming(*hud, now); break;
        case Phase::Firing: firing(*hud, now); break;
        }
    }

private:
    enum class Tap { None, Down, Up };

    explicit AutoplaySystem(bool active) : active_(active) {}

public:
    AutoplaySystem() = default;

private:
    bool active_ = true;
    Mode mode_ = Mode::play;
    // Lost battles restarted, by scene.
    std::map<std::string, int> tries_;
    bool firstShotFired_ = false;
    double lostSeenAt_ = -1.0;
    Status status_;
    eng::Ref<eng::SceneObject> target_;
    double phaseStart_ = 0;
    bool fingerDown_ = false;
    Vec2 finger_{0.f};
    Tap tap_ = Tap::None;
    Vec2 tapAt_{0.f};
    // Aiming: where the cursor was when it last moved, and since when.
    Vec3 lastCursor_{0.f};
    double cursorMovedAt_ = 0;
    // Seconds ahead along the target's course to aim (mines); 0 aims at it.
    float lead_ = 0.f;
    // Real time the order menu was first seen open; negative while it is closed.
    double orderSeenAt_ = -1.0;
    // The order said to stop a convoy: its lead vehicle comes first.
    bool convoy_ = false;

    // --- the menus before a battle ----------------------------------------
    // The main menu: campaign. The map: the campaign's next level (the one
    // that pulses; once the campaign's levels are all done, the last of them),
    // then the panel's OK. Each a tap on the control, after a short look at
    // the screen.
    void menus() {
        const double now = eng::rt().time().time;
        if (menuSeenAt_ < 0) menuSeenAt_ = now;
        if (now - menuSeenAt_ < kMenuLook) return;
        eng::Scene& scene = eng::rt().activeScene();
        if (findIn<MainMenuManager>(scene)) {
            tapBound("MainMenuManager.CampaingButton");
            return;
        }
        Map1_Manager* map = findIn<Map1_Manager>(scene);
        if (!map) return;
        // A level not built yet ends the way here.
        if (const eng::SceneObject* notice = map->gameInDevelopmentMenuObj.get(); notice && notice->activeWithParents())
            return;
        const eng::SceneObject* panel = map->startLevelMenuObj.get();
        if (panel && panel->activeWithParents()) {
            tapBound("Map1_Manager.StartLevelOkButton");
            return;
        }
        const eng::Button* pick = nullptr;
        for (size_t lvl = 1; lvl < map->levelButtons.size() && lvl < Map1_Manager::kMoreLevelsButton; ++lvl) {
            const eng::Button* b = map->levelButtons[lvl].get();
            if (!b || !b->interactable || !b->sceneObject().activeWithParents()) continue;
            if (!campaign::table().sceneOf(static_cast<int>(lvl))) continue;
            pick = b;
            if (static_cast<int>(lvl) == map->flashingButton()) break;
        }
        if (pick) {
            startTap(pick->sceneObject());
            menuSeenAt_ = now;
        }
    }
    template <class T>
    static T* findIn(eng::Scene& scene) {
        for (eng::Transform* root : scene.roots())
            for (T* c : root->sceneObject().componentsInSubtree<T>())
                if (c->enabled()) return c;
        return nullptr;
    }
    // Taps the shown, usable button whose click calls `call`.
    void tapBound(const std::string& call) {
        for (eng::Transform* root : eng::rt().activeScene().roots())
            for (const eng::Button* b : root->sceneObject().componentsInSubtree<eng::Button>()) {
                if (!b->interactable) continue;
                for (const eng::UiAction& a : b->onClick)
                    if (a.call == call) {
                        startTap(b->sceneObject());
                        menuSeenAt_ = eng::rt().time().time;
                        return;
                    }
            }
    }
    double menuSeenAt_ = -1;

    static GameMenuHolder* findHud() {
        eng::SceneObject* go = eng::rt().find(vocab::path::GameMenuHolder);
        return go && go->activeWithParents() ? go->component<GameMenuHolder>() : nullptr;
    }
    static eng::Transform* cursor() {
        eng::SceneObject* go = eng::rt().find(vocab::path::AimCursor);
        return go && go->activeWithParents() ? &go->transform() : nullptr;
    }
    static bool shown(const eng::SceneObject* go) { return go && go->activeWithParents(); }

    void enter(Phase p) {
        status_.phase = p;
        phaseStart_ = eng::rt().time().time;
    }

    // --- touches ---------------------------------------------------------
    void press(Vec2 p) {
        eng::rt().input().touchDown(kFinger, p);
        fingerDown_ = true;
        finger_ = p;
    }
    void move(Vec2 p) {
        eng::rt().input().touchMove(kFinger, p);
        finger_ = p;
    }
    void lift() {
        eng::rt().input().touchUp(kFinger, finger_);
        fingerDown_ = false;
    }
    // A tap: down this frame, up the next; the click lands in the frame after.
    void startTap(const eng::SceneObject& control) {
        const auto* rect = control.component<eng::AnchoredRect>();
        tapAt_ = rect ? rect->screenRect().center() : Vec2(0.f);
        press(tapAt_);
        tap_ = Tap::Down;
    }
    void stepTap() {
        if (tap_ == Tap::Down) {
            lift();
            tap_ = Tap::Up;
        } else {
            tap_ = Tap::None;  // the click has happened by now
            phaseStart_ = eng::rt().time().time;
        }
    }

    // --- what the HUD shows ----------------------------------------------
    static bool fireReady(const GameMenuHolder& hud) {
        const eng::Button* fire = hud.fireButton.get();
        if (!fire || !fire->sceneObject().activeWithParents() || !fire->interactable) return false;
        const auto* image = fire->sceneObject().component<eng::Image>();
        return !image || image->fillAmount >= 0.999f;
    }
    // Rounds of a type as its button shows them; a hidden button has none.
    static int roundsShown(const GameMenuHolder& hud, int type) {
        const auto i = static_cast<size_t>(type);
        if (i >= hud.changeAmmoButtons.size() || i >= hud.ammoValues.size()) return 0;
        const eng::Button* b = hud.changeAmmoButtons[i].get();
        const eng::Text* t = hud.ammoValues[i].get();
        if (!b || !shown(&b->sceneObject()) || !t) return 0;
        return static_cast<int>(std::strtol(t->text.c_str(), nullptr, 10));
    }
    static bool selected(const GameMenuHolder& hud, int type) {
        const auto i = static_cast<size_t>(type);
        return i < hud.selectionImages.size() && shown(hud.selectionImages[i].get());
    }

    // --- the choice --------------------------------------------------------
    // The live enemies in play.
    static std::vector<eng::SceneObject*> enemies() {
        std::vector<eng::SceneObject*> out;
        eng::SceneObject* rus = eng::rt().find(vocab::path::Rus);
        if (!rus) return out;
        for (eng::Transform* t : rus->transform().children()) {
            eng::SceneObject& go = t->sceneObject();
            if (!go.activeWithParents()) continue;
            const auto* u = go.component<UnitScript>();
            if (u && !u->dead) out.push_back(&go);
        }
        return out;
    }
    static Vec3 gunPosition() {
        eng::SceneObject* brask = eng::rt().find(vocab::path::Brask);
        return brask ? brask->transform().position() : Vec3(0.f);
    }
    // The nearest live enemy to the howitzer, a vehicle within `reach` if asked.
    static eng::SceneObject* nearestEnemy(bool vehicleOnly, float reach = 1e9f) {
        const Vec3 from = gunPosition();
        eng::SceneObject* best = nullptr;
        float bestDist = 0.f;
        for (eng::SceneObject* go : enemies()) {
            if (vehicleOnly && !go->hasTag(vocab::tag::Vehicle)) continue;
            const float d = eng::math::distance(from, go->transform().position());
            if (d > reach) continue;
            if (!best || d < bestDist) {
                best = go;
                bestDist = d;
            }
        }
        return best;
    }
    static eng::SceneObject* nearestSoldier() {
        const Vec3 from = gunPosition();
        eng::SceneObject* best = nullptr;
        float bestDist = 0.f;
        for (eng::SceneObject* go : enemies()) {
            if (go->hasTag(vocab::tag::Vehicle)) continue;
            const float d = eng::math::distance(from, go->transform().position());
            if (!best || d < bestDist) {
                best = go;
                bestDist = d;
            }
        }
        return best;
    }
    // The enemy with the most others close around it, and how many stand there with it.
    static std::pair<eng::SceneObject*, int> densestGroup() {
        const std::vector<eng::SceneObject*> all = enemies();
        const Vec3 from = gunPosition();
        std::pair<eng::SceneObject*, int> best{nullptr, 0};
        float bestDist = 0.f;
        for (eng::SceneObject* a : all) {
            const Vec3 pa = a->transform().position();
            const float d = eng::math::distance(from, pa);
            if (d > kSpecialReach) continue;
            int n = 0;
            for (eng::SceneObject* b : all) {
                const Vec3 pb = b->transform().position();
                n += glm::length(Vec2(pa.x - pb.x, pa.z - pb.z)) <= kGroupRadius;
            }
            if (n > best.second || (n == best.second && d < bestDist)) {
                best = {a, n};
                bestDist = d;
            }
        }
        return best;
    }
    // Where a special round does most: mines on a vehicle's course, else on the
    // course of the thickest group; cluster on a group, else on a vehicle. With
    // `mustFire` (the round was handed out for this shot) any enemy will do.
    eng::SceneObject* specialTarget(int type, bool mustFire) {
        eng::SceneObject* vehicle = nearestEnemy(true, kSpecialReach);
        const auto [group, size] = densestGroup();
        eng::SceneObject* target = nullptr;
        if (type == 1) target = vehicle ? vehicle : (mustFire ? group : nullptr);
        else target = size >= kClusterGroup ? group : (vehicle ? vehicle : (mustFire ? group : nullptr));
        if (!target && mustFire) target = nearestEnemy(false);
        lead_ = type == 1 ? kMineLeadSeconds : 0.f;
        return target;
    }
    // Standard rounds for ordinary targets. A special round goes when it was
    // handed out for this shot (the mission selected it), when a target worth
    // it is in reach, or when standard rounds have run out.
    bool choose(const GameMenuHolder& hud) {
        const int counts[3] = {roundsShown(hud, 0), roundsShown(hud, 1), roundsShown(hud, 2)};
        int type = -1;
        eng::SceneObject* target = nullptr;
        // Soldiers who came close are the first danger even then.
        eng::SceneObject* near = nearestSoldier();
        const bool threat =
            near && eng::math::distance(gunPosition(), near->transform().position()) < kConvoyThreatReach;
        if (convoy_ && !threat)
            if (eng::SceneObject* lead = leadVehicle()) {
                // Mines on the road ahead of it, else a shell where it will be.
                type = counts[1] > 0 ? 1 : counts[0] > 0 ? 0 : counts[2] > 0 ? 2 : -1;
                if (type >= 0) {
                    target = lead;
                    lead_ = 1.f;  // worked out as it aims
                }
            }
        for (int special : {1, 2})
            if (!target && counts[special] > 0 && selected(hud, special)) {
                target = specialTarget(special, true);
                type = special;
            }
        for (int special : {1, 2})
            if (!target && counts[special] > 0) {
                target = specialTarget(special, counts[0] == 0);
                type = special;
            }
        if (!target && counts[0] > 0) {
            target = mode_ == Mode::person ? markedTarget() : nullptr;
            if (!target) target = standardTarget();
            type = 0;
            lead_ = 0.f;
        }
        if (!target) return false;
        status_.wantedType = type;
        status_.target = target->name();
        target_ = target;
        return true;
    }
    // The nearest live enemy that a few rounds have not already failed to end (one
    // under cover, say), so that endless rounds don't all go on it; the nearest
    // of all when every one has had its rounds.
    eng::SceneObject* standardTarget() {
        std::erase_if(shotsAt_, [](const auto& e) { return !e.first; });
        const Vec3 from = gunPosition();
        eng::SceneObject* best = nullptr;
        float bestDist = 0.f;
        for (eng::SceneObject* go : enemies()) {
            const auto it = std::find_if(shotsAt_.begin(), shotsAt_.end(), [go](const auto& e) { return e.first.get() == go; });
            if (it != shotsAt_.end() && it->second >= kRoundsBeforePassingOver) continue;
            const float d = eng::math::distance(from, go->transform().position());
            if (!best || d < bestDist) {
                best = go;
                bestDist = d;
            }
        }
        return best ? best : nearestEnemy(false);
    }
    // The unit the field's objective marker stands over, while it is shown.
    static eng::SceneObject* markedTarget() {
        for (eng::Transform* root : eng::rt().activeScene().roots())
            for (const ObjectiveMarkerScript* m : root->sceneObject().componentsInSubtree<ObjectiveMarkerScript>())
                if (m->shown())
                    if (const UnitScript* u = m->marked(); u && !u->dead)
                        return const_cast<eng::SceneObject*>(&u->sceneObject());
        return nullptr;
    }
    void noteShotAt(eng::SceneObject* target) {
        if (!target) return;
        for (auto& e : shotsAt_)
            if (e.first.get() == target) {
                ++e.second;
                return;
            }
        shotsAt_.emplace_back(eng::Ref<eng::SceneObject>(target), 1);
    }
    // The moving enemy vehicle furthest along the way the column drives; a
    // standing one when none moves.
    eng::SceneObject* leadVehicle() const {
        std::vector<std::pair<eng::SceneObject*, Vec3>> moving;
        Vec3 heading(0.f);
        eng::SceneObject* standing = nullptr;
        for (eng::SceneObject* go : enemies()) {
            if (!go->hasTag(vocab::tag::Vehicle) || outOfReach(go)) continue;
            const auto* agent = go->component<eng::NavMeshAgent>();
            const Vec3 v = agent && agent->enabled() ? agent->velocity() : Vec3(0.f);
            if (glm::length(Vec2(v.x, v.z)) < 0.5f) {
                if (!standing) standing = go;
                continue;
            }
            moving.emplace_back(go, go->transform().position());
            heading += v;
        }
        eng::SceneObject* best = nullptr;
        float bestAlong = 0.f;
        for (const auto& [go, p] : moving) {
            const float along = p.x * heading.x + p.z * heading.z;
            if (!best || along > bestAlong) {
                best = go;
                bestAlong = along;
            }
        }
        return best ? best : standing;
    }
    // How long a shell flies to the target: a player learns it in a few shots.
    static float flightSeconds(Vec3 to) {
        eng::SceneObject* gun = eng::rt().find(vocab::path::Brask);
        const auto* b = gun ? gun->component<BraskScript>() : nullptr;
        if (!b || b->speed() <= 0.f) return 0.f;
        return eng::math::distance(gunPosition(), to) / b->speed();
    }
    Vec3 aimPointFor(const eng::SceneObject& target) {
        Vec3 p = target.transform().position();
        if (convoy_ && lead_ > 0.f) {
            // Where it will be when a shell fired now lands there, found in two steps.
            const Vec3 v = seenVelocity(target);
            const float extra = status_.wantedType == 1 ? kMineLeadSeconds : kShellLeadSeconds;
            Vec3 at = p + v * (flightSeconds(p) + extra);
            at = p + v * (flightSeconds(at) + extra);
            return at;
        }
        if (lead_ > 0.f) {
            if (const auto* agent = target.component<eng::NavMeshAgent>()) p += agent->velocity() * lead_;
        }
        return p;
    }
    // The target's speed over the ground as the eye follows it: its movement
    // over the last half second or so.
    Vec3 seenVelocity(const eng::SceneObject& target) {
        const double now = eng::rt().time().time;
        const Vec3 p = target.transform().position();
        if (&target != watched_.get() || now < watchedAt_) {
            watched_ = const_cast<eng::SceneObject*>(&target);
            watchedAt_ = now;
            watchedFrom_ = p;
            watchedVelocity_ = Vec3(0.f);
            watchedMeasured_ = false;
        } else if (now - watchedAt_ >= 0.5) {
            watchedVelocity_ = (p - watchedFrom_) / static_cast<float>(now - watchedAt_);
            watchedVelocity_.y = 0.f;
            watchedAt_ = now;
            watchedFrom_ = p;
            watchedMeasured_ = true;
        }
        return watchedVelocity_;
    }
    eng::Ref<eng::SceneObject> watched_;
    double watchedAt_ = 0.0;
    Vec3 watchedFrom_{0.f};
    Vec3 watchedVelocity_{0.f};
    bool watchedMeasured_ = false;
    // Convoy targets the cursor could not reach, and when that was seen.
    std::vector<std::pair<eng::Ref<eng::SceneObject>, double>> outOfReach_;
    bool outOfReach(const eng::SceneObject* go) const {
        const double now = eng::rt().time().time;
        for (const auto& [r, at] : outOfReach_)
            if (r.get() == go && now - at < kOutOfReachMemory) return true;
        return false;
    }

    // An order stops the battle until its OK: read it, then tap OK.
    bool confirmOrder(const GameMenuHolder& hud) {
        const eng::SceneObject* menu = hud.orderMenuObj.get();
        if (!shown(menu)) {
            orderSeenAt_ = -1.0;
            return false;
        }
        if (fingerDown_) lift();
        const double now = eng::rt().time().unscaledTime;
        if (orderSeenAt_ < 0.0) orderSeenAt_ = now;
        if (now - orderSeenAt_ < kReadOrderTime) return true;
        if (const eng::Transform* ok = menu->transform().find("OkButton"))
            if (const auto* b = ok->sceneObject().component<eng::Button>(); b && b->interactable) {
                eng::log::info("autoplay: confirmed the order");
                readOrder(hud);
                startTap(ok->sceneObject());
                orderSeenAt_ = now;
                enter(Phase::Waiting);
            }
        return true;
    }

    void readOrder(const GameMenuHolder& hud) {
        const eng::SceneObject* menu = hud.orderMenuObj.get();
        const eng::Transform* t = menu ? menu->transform().find("Text") : nullptr;
        const auto* text = t ? t->sceneObject().component<eng::Text>() : nullptr;
        eng::SceneObject* gm = eng::rt().find(vocab::path::GameManager);
        const GameManagerScript* gms = gm ? gm->component<GameManagerScript>() : nullptr;
        if (text && gms) convoy_ = text->text == gms->Txt("UI/DestroyConvoy");
    }

    // --- the passive player: one shell where the level waits for it ---
    void passive(const GameMenuHolder& hud) {
        if (fingerDown_) lift();
        if (firstShotFired_ || !fireReady(hud)) return;
        // A level that waits for the first shot waits with a lesson shown (levels 1
        // and 3) or quietly (the checkpoint's alarm): the one shell goes when the gun
        // is first ready, and changes nothing where the battle runs on its own.
        // The cursor rests on the ground in front of the gun until someone drags it.
        eng::log::info("autoplay: the passive player fires its one shell");
        startTap(hud.fireButton->sceneObject());
        firstShotFired_ = true;
        ++status_.shotsFired;
    }

    // --- a lost battle: Restart, up to three times a scene ---
    bool restartLost(const GameMenuHolder& hud) {
        const eng::SceneObject* lost = hud.lostMenuObj.get();
        if (!shown(lost)) {
            lostSeenAt_ = -1.0;
            return false;
        }
        if (fingerDown_) lift();
        const double now = eng::rt().time().unscaledTime;
        if (lostSeenAt_ < 0.0) lostSeenAt_ = now;
        if (now - lostSeenAt_ < kMenuLook) return true;
        int& tries = tries_[eng::rt().activeScene().name()];
        if (tries >= kMaxRestarts) return true;
        for (const eng::Button* b : lost->componentsInSubtree<eng::Button>()) {
            if (!b->interactable || !shown(&b->sceneObject())) continue;
            for (const eng::UiAction& a : b->onClick)
                if (a.call == "GameMenuHolder.RestartButton") {
                    ++tries;
                    ++status_.restarts;
                    eng::log::info("autoplay: restarting the lost battle, try " + std::to_string(tries + 1));
                    startTap(b->sceneObject());
                    lostSeenAt_ = now;
                    return true;
                }
        }
        return true;
    }

    // --- a battle won: the result's OK, to the map ---
    bool leaveWon(const GameMenuHolder& hud) {
        const eng::SceneObject* done = hud.missionCompleteMenuObj.get();
        if (!shown(done)) {
            wonSeenAt_ = -1.0;
            return false;
        }
        if (fingerDown_) lift();
        const double now = eng::rt().time().unscaledTime;
        if (wonSeenAt_ < 0.0) wonSeenAt_ = now;
        if (now - wonSeenAt_ < kReadOrderTime) return true;
        for (const eng::Button* b : done->componentsInSubtree<eng::Button>()) {
            if (!b->interactable || !shown(&b->sceneObject())) continue;
            for (const eng::UiAction& a : b->onClick)
                if (a.call == "GameMenuHolder.MissionCompletedOkButton") {
                    startTap(b->sceneObject());
                    wonSeenAt_ = now;
                    return true;
                }
        }
        return true;
    }
    double wonSeenAt_ = -1.0;

    // --- phases ----------------------------------------------------------
    void waiting(const GameMenuHolder& hud, double now) {
        if (fingerDown_) lift();
        if (!fireReady(hud)) {
            readySince_ = -1.0;
            return;
        }
        if (mode_ == Mode::person) {
            if (readySince_ < 0.0) readySince_ = now;
            if (now - readySince_ < kPersonLook) return;
        }
        if (!choose(hud)) return;
        readySince_ = -1.0;
        // Every third standard round of a person goes wide.
        missBy_ = Vec3(0.f);
        if (mode_ == Mode::person && status_.wantedType == 0 && ++standardChosen_ % kPersonMissEvery == 0)
        {
            missBy_ = Vec3(kPersonMiss, 0.f, 0.f);
            eng::log::info("autoplay: this round goes " + std::to_string(static_cast<int>(kPersonMiss)) +
                           " m beside " + status_.target);
        }
        if (selected(hud, status_.wantedType)) {
            enter(Phase::Aiming);
            return;
        }
        enter(Phase::Selecting);
        const eng::Button* b = hud.changeAmmoButtons[static_cast<size_t>(status_.wantedType)].get();
        if (b && b->interactable) startTap(b->sceneObject());
    }

    void selecting(const GameMenuHolder& hud, double now) {
        // A button that didn't take: fire what is selected rather than stall.
        if (selected(hud, status_.wantedType) || now - phaseStart_ >= kTapTimeout) enter(Phase::Aiming);
    }

    static float aimAreaBottom() {
        const eng::SceneObject* go = eng::rt().find(vocab::path::AimCursor);
        const AimingScript* a = go ? go->component<AimingScript>() : nullptr;
        return (a ? a->noAimStripPixels() : AimingScript::kNoAimStrip) + kAimAreaMargin;
    }
    // A point to put the finger down: on the screen above the strip, off every control.
    static bool aimArea(Vec2 p) {
        const Vec2 s = eng::Camera::screenSize();
        return p.x > kAimAreaMargin && p.x < s.x - kAimAreaMargin && p.y > aimAreaBottom() &&
               p.y < s.y - kAimAreaMargin && !eng::ui::isPointerOverUi(p);
    }
    // Where to start a drag that must carry the cursor `need` pixels on the
    // screen: the finger travels about half of that, so it starts that far
    // behind the middle of the aiming area and has room on a small screen too.
    static Vec2 dragStartPoint(Vec2 need) {
        const Vec2 s = eng::Camera::screenSize();
        const float bottom = aimAreaBottom();
        const Vec2 lo(kAimAreaMargin + 8.f, bottom + 8.f), hi(s.x - kAimAreaMargin - 8.f, s.y - kAimAreaMargin - 8.f);
        const Vec2 mid = (lo + hi) * 0.5f;
        const Vec2 want = glm::clamp(mid - need * 0.25f, lo, glm::max(lo, hi));
        if (aimArea(want)) return want;
        for (float fy : {0.5f, 0.35f, 0.65f, 0.8f, 0.2f}) {
            const Vec2 p(mid.x, lo.y + (hi.y - lo.y) * fy);
            if (aimArea(p)) return p;
        }
        return mid;
    }

    void aiming(const GameMenuHolder& hud, double now) {
        eng::Transform* cur = cursor();
        eng::SceneObject* target = target_.get();
        const auto* unit = target ? target->component<UnitScript>() : nullptr;
        const eng::Camera* cam = eng::Camera::main();
        if (!cur || !cam || !unit || unit->dead || !fireReady(hud)) {
            // Target gone, nothing to aim with, or the controls went away
            // (a menu): choose again once they are back.
            if (fingerDown_) lift();
            enter(Phase::Waiting);
            return;
        }
        const Vec3 c = cur->position();
        const Vec3 t = aimPointFor(*target) + missBy_;
        status_.aimPoint = t;
        if (!fingerDown_) {
            const Vec3 sc = cam->worldToScreen(c), st = cam->worldToScreen(t);
            press(dragStartPoint(Vec2(st.x - sc.x, st.y - sc.y)));
            lastCursor_ = c;
            cursorMovedAt_ = now;
            return;
        }
        if (c != lastCursor_) {
            lastCursor_ = c;
            cursorMovedAt_ = now;
        }
        const float off = glm::length(Vec2(t.x - c.x, t.z - c.z));
        const bool stuck = now - cursorMovedAt_ >= kStuckTime;
        // Against a column the eye first needs its speed.
        const bool settled = !convoy_ || lead_ <= 0.f || watchedMeasured_;
        if (convoy_ && (stuck || now - phaseStart_ >= kAimTimeout) && off > kOutOfReachOff) {
            eng::log::info("autoplay: " + status_.target + " out of reach at x " + std::to_string(t.x) + " z " +
                           std::to_string(t.z));
            outOfReach_.emplace_back(target, now);
            lift();
            enter(Phase::Waiting);
            return;
        }
        if ((off <= kAimTolerance && settled) || stuck || now - phaseStart_ >= kAimTimeout) {
            eng::log::info("autoplay: cursor " + std::to_string(off) + " m from " + status_.target +
                           (off <= kAimTolerance ? "" : stuck ? " (the cursor doesn't follow)" : " (out of time)"));
            lift();
            enter(Phase::Firing);
            return;
        }
        const Vec3 sc = cam->worldToScreen(c);
        const Vec3 st = cam->worldToScreen(t);
        Vec2 step = Vec2(st.x - sc.x, st.y - sc.y) * kAimGain;
        const float len = glm::length(step);
        if (len > kMaxFingerStep) step *= kMaxFingerStep / len;
        // Closer than a pixel on screen but not yet on target: nudge.
        if (len < 0.5f && len > 0.f) step *= 0.5f / len;
        const Vec2 next = finger_ + step;
        if (aimArea(next)) {
            move(next);
        } else {
            lift();  // out of room: pick the finger up and drag again from the middle
        }
    }

    void firing(const GameMenuHolder& hud, double now) {
        const eng::Button* fire = hud.fireButton.get();
        if (!fire) {
            enter(Phase::Waiting);
            return;
        }
        if (!tapped_) {
            if (!fireReady(hud)) {
                enter(Phase::Waiting);
                return;
            }
            startTap(fire->sceneObject());
            tapped_ = true;
            return;
        }
        // The tap is done: the shot has started when the controls locked.
        if (!fireReady(hud)) {
            ++status_.shotsFired;
            if (status_.wantedType == 0) noteShotAt(target_.get());
            eng::log::info("autoplay: fired type " + std::to_string(status_.wantedType) + " at " + status_.target);
            tapped_ = false;
            enter(Phase::Waiting);
        } else if (now - phaseStart_ >= kTapTimeout) {
            tapped_ = false;
            enter(Phase::Waiting);
        }
    }
    bool tapped_ = false;
    // As a person: since when the gun has been ready, the standard rounds chosen
    // so far and how far beside its target this one goes.
    double readySince_ = -1.0;
    int standardChosen_ = 0;
    Vec3 missBy_{0.f};
    // Standard rounds fired at each target still standing.
    std::vector<std::pair<eng::Ref<eng::SceneObject>, int>> shotsAt_;
};

AutoplaySystem* find(eng::Runtime& rt) { return rt.system<AutoplaySystem>(); }

}  // namespace

const char* phaseName(Phase p) {
    switch (p) {
    case Phase::Waiting: return "waiting";
    case Phase::Selecting: return "selecting";
    case Phase::Aiming: return "aiming";
    case Phase::Firing: return "firing";
    }
    return "?";
}

void attach(eng::Runtime& rt, Mode mode) {
    if (AutoplaySystem* s = find(rt)) {
        s->restart();
        s->setMode(mode);
        s->setActive(true);
        return;
    }
    auto s = std::make_shared<AutoplaySystem>();
    s->setMode(mode);
    rt.addSystem(s);
    // Every later load starts the player afresh on the new scene.
    rt.onSceneLoaded([&rt](eng::Scene&) {
        if (AutoplaySystem* s = find(rt)) s->restart();
    });
}

void detach(eng::Runtime& rt) {
    if (AutoplaySystem* s = find(rt)) s->setActive(false);
}

int restartsOf(eng::Runtime& rt, const std::string& scene) {
    const AutoplaySystem* s = find(rt);
    return s ? s->restartsOf(scene) : 0;
}

const Status* status(eng::Runtime& rt) {
    const AutoplaySystem* s = find(rt);
    return s ? &s->status() : nullptr;
}

}  // namespace brask::autoplay
