#include "game/missions/cut_scene1.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "engine/math/math.h"
#include "game/core/battle_context.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/unit_script.h"
#include "game/save/save_class.h"
#include "game/ui/game_menu_holder.h"

namespace brask {

bool CutScene1::gone(const UnitScript* u) {
    return !u || u->destroyRequested() || u->sceneObject().destroyRequested();
}

bool CutScene1::deadOrGone(const UnitScript* u) { return gone(u) || u->dead; }

bool CutScene1::retreating(const UnitScript* u) {
    const auto* b = dynamic_cast<const BotScript*>(u);
    return b && b->order == BotScript::Order::retreating;
}

bool CutScene1::shellActive(size_t i) const {
    const eng::SceneObject* s = i < braskShells.size() ? braskShells[i].get() : nullptr;
    return s && s->switchedOn();
}

void CutScene1::showFireButton(bool on) const {
    if (GameMenuHolder* h = hud())
        if (eng::Button* b = h->fireButton.get()) b->sceneObject().setActive(on);
}

int32_t CutScene1::ammo(int type) const {
    const BraskScript* brask = battle().BraskSrpt.get();
    return brask ? brask->ammoAllTypes[static_cast<size_t>(type)] : 0;
}

void CutScene1::handOut(int type) {
    BraskScript* brask = battle().BraskSrpt.get();
    GameMenuHolder* h = hud();
    if (!brask || !h) return;
    auto& n = brask->ammoAllTypes[static_cast<size_t>(type)];
    n = addAmmoSaturating(n, 1);
    h->UpdateAmmo(type);
    h->showAmmoButton(type, true);
    if (type == 1) h->RemoteMines_Button();
    else h->Cluster_Button();
}

void CutScene1::takeBackUnfired(int type) {
    BraskScript* brask = battle().BraskSrpt.get();
    GameMenuHolder* h = hud();
    // Three seconds after a launch the fired type is still the selected one.
    if (!brask || !h || brask->shellType == type) return;
    auto& n = brask->ammoAllTypes[static_cast<size_t>(type)];
    n = addAmmoSaturating(n, -1);  // never below 0
    h->UpdateAmmo(type);
    if (n == 0) h->showAmmoButton(type, false);
}

eng::Routine CutScene1::LevelCoroutine() {
    step_ = 1;
    co_await eng::waitUntil([this] { return FireButtonUsable(); });

    step_ = 2;
    ShowHelpText(helpText.get(), "HelpMessage/Text_1");
    if (GameMenuHolder* h = hud()) h->startRoutine(h->TouchImageRoundingCoroutine(4.f));
    co_await eng::waitUntil([this] { return !FireButtonUsable(); });

    step_ = 3;
    HideHelpText(helpText.get());
    co_await eng::waitUntil([this] { return shellActive(0); });
    co_await eng::wait(1.0);
    co_await eng::waitUntil([this] { return !shellActive(0); });

    // The soldier turns towards the car, slowing as he nears its heading.
    step_ = 4;
    float t = 0.f;
    auto standing = [this] {
        const UnitScript* s = uazSoldierUS.get();
        return !deadOrGone(s) && !s->knocked;
    };
    while (standing() && t < 1.f) {
        t += kTurnRate * eng::deltaTime();
        eng::Transform& st = uazSoldierUS.get()->transform();
        eng::Vec3 e = st.eulerAngles();
        e.y = eng::math::lerpUnclamped(e.y, kBoardHeading, std::min(t, 1.f));
        st.setEulerAngles(e);
        co_await eng::nextFrame();
    }

    step_ = 5;
    if (standing()) {
        eng::SceneObject& soldier = uazSoldierUS.get()->sceneObject();
        soldier.setActive(false);
        eng::destroy(&soldier, 3.0);
    }
    TokenDamage(uaz_US.get(), kCarTokenDamage, eng::Vec3(1.f));

    step_ = 6;
    while (!deadOrGone(t72_Damaged_US.get())) co_await eng::wait(1.0);
    ActivateGroup(ukrSoldiers);
    co_await eng::wait(3.0);

    step_ = 7;
    ActivateGroup(rusSoldiersWave1);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 8;
    showFireButton(false);
    if (GameMenuHolder* h = hud()) h->OrderMenu("UI/DefendPositions");
    co_await eng::wait(1.0);

    step_ = 9;
    handOut(1);
    ShowHelpText(helpText.get(), "HelpMessage/Text_2");
    showFireButton(true);
    co_await eng::waitUntil([this] { return !FireButtonShown(); });

    step_ = 10;
    HideHelpText(helpText.get());
    co_await eng::wait(3.0);

    step_ = 11;
    takeBackUnfired(1);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 12;
    if (ammo(1) == 0)
        if (GameMenuHolder* h = hud()) h->StandardHE_Button();
    co_await eng::wait(25.0);

    step_ = 13;
    for (const auto& b : rusSoldiersWave2_BS)
        if (BotScript* bot = b.get()) bot->sceneObject().setActive(true);
    co_await eng::wait(8.0);
    co_await eng::waitUntil([this] { return FireButtonUsable(); });

    step_ = 14;
    showFireButton(false);
    handOut(2);
    ShowHelpText(helpText.get(), "HelpMessage/Text_3");
    co_await eng::wait(2.0);
    showFireButton(true);
    co_await eng::waitUntil([this] { return !FireButtonShown(); });

    step_ = 15;
    HideHelpText(helpText.get());
    co_await eng::wait(3.0);
    takeBackUnfired(2);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 16;
    if (ammo(2) == 0)
        if (GameMenuHolder* h = hud()) h->StandardHE_Button();

    step_ = 17;
    co_await WaitGroupBeaten(rusSoldiersWave2_BS, kWave2HoldPolls);
    if (UnitScript* b = bmp2_US.get()) b->sceneObject().setActive(true);

    // Until the BMP-2 is near; one that dies, panics or goes away out there ends the wait too.
    step_ = 18;
    for (;;) {
        const UnitScript* b = bmp2_US.get();
        if (deadOrGone(b) || retreating(b) || b->transform().position().z <= kBmp2NearZ) break;
        co_await eng::wait(1.0);
    }
    if (GameManagerScript* g = gms()) startRoutine(g->RusRetreatCheckerCoroutine(bmp2_US));
    if (UnitScript* b = bmp2_US.get()) bmp2BS = b->sceneObject().component<BotScript>();

    step_ = 19;
    for (int i = 0;;) {
        const BotScript* b = bmp2BS.get();
        if (deadOrGone(b) || retreating(b)) break;
        co_await eng::wait(1.0);
        if (++i == kBmp2HoldPolls) break;
    }
    co_await eng::wait(2.0);

    step_ = 20;
    if (eng::SceneObject* tank = t72.get()) tank->setActive(true);
    StartVictoryCheck();
    step_ = 21;
}

}  // namespace brask
