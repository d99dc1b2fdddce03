#include "game/ui/game_menu_holder.h"

#include <cmath>

#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "game/audio/sound_manager.h"
#include "game/core/aiming_script.h"
#include "game/core/brask_script.h"
#include "game/core/camera_script.h"
#include "game/core/find.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/save/save_class.h"
#include "game/units/asset_holder.h"

namespace brask {

namespace {

// Interface sounds by index of the sound manager's UISounds.
constexpr size_t kNoAmmoSound = 4;
constexpr size_t kBonusSound = 5;

template <class T>
T* item(const std::vector<eng::Ref<T>>& list, size_t i) {
    return i < list.size() ? list[i].get() : nullptr;
}

}  // namespace

void GameMenuHolder::onCreate() {
    GMS = findComponent<GameManagerScript>(*this, vocab::path::GameManager, "GameManagerScript");
    AH = findComponent<AssetHolder>(*this, vocab::path::AssetHolder, "AssetHolder");
    AimS = findComponent<AimingScript>(*this, vocab::path::AimCursor, "AimingScript");
    BraskSrpt = findComponent<BraskScript>(*this, vocab::path::Brask, "BraskScript");
    if (const eng::AnchoredRect* rt = touchImageRT.get()) defaultTouchImagePos = rt->anchoredPosition;

    // The buttons call their handlers through the ordinary click path, so a
    // finger and a press by scene path do the same thing.
    const eng::Ref<GameMenuHolder> self(this);
    if (eng::Button* b = fireButton.get())
        b->addListener([self] { if (self) self->FireButton(); });
    void (GameMenuHolder::*const handlers[])() = {&GameMenuHolder::StandardHE_Button,
                                                  &GameMenuHolder::RemoteMines_Button,
                                                  &GameMenuHolder::Cluster_Button};
    for (size_t i = 0; i < 3; ++i)
        if (eng::Button* b = item(changeAmmoButtons, i))
            b->addListener([self, h = handlers[i]] { if (self) (self.get()->*h)(); });
}

CameraScript* GameMenuHolder::camera() {
    if (!CamS)
        if (eng::Camera* cam = eng::Camera::main()) CamS = cam->sceneObject().component<CameraScript>();
    return CamS.get();
}

void GameMenuHolder::TurnOnBraskButtons(bool isOn) {
    if (eng::Button* b = fireButton.get()) b->sceneObject().setActive(isOn);
    const BraskScript* brask = BraskSrpt.get();
    if (!brask) return;
    for (size_t i = 0; i < brask->ammoAllTypes.size(); ++i) {
        eng::Button* b = item(changeAmmoButtons, i);
        if (!b) continue;
        if (!isOn) b->sceneObject().setActive(false);
        else if (brask->ammoAllTypes[i] > 0) b->sceneObject().setActive(true);
    }
}

void GameMenuHolder::InteractableBraskButtons(bool isOn) {
    const BraskScript* brask = BraskSrpt.get();
    // Whoever gives the controls back, the fire button waits for its refill.
    if (eng::Button* b = fireButton.get()) b->interactable = isOn && (!brask || brask->reloaded);
    const size_t types = brask ? brask->ammoAllTypes.size() : 0;
    for (size_t i = 0; i < types; ++i)
        if (eng::Button* b = item(changeAmmoButtons, i)) b->interactable = isOn;
}

void GameMenuHolder::InteractableMenuButtons(bool isOn) {
    for (const auto& ref : menuButtons)
        if (eng::Button* b = ref.get()) b->interactable = isOn;
}

void GameMenuHolder::UpdateAmmo(int num) {
    const BraskScript* brask = BraskSrpt.get();
    if (!brask || num < 0 || num >= static_cast<int>(brask->ammoAllTypes.size())) return;
    const auto i = static_cast<size_t>(num);
    if (eng::Text* t = item(ammoValues, i)) t->text = std::to_string(brask->ammoAllTypes[i]);
}

void GameMenuHolder::playUiSound(size_t index) {
    if (SoundManager* sm = SoundManager::instance.get(); sm && index < sm->UISounds.size())
        sm->PlaySingle(1.f, sm->UISounds[index]);
}

void GameMenuHolder::FireButton() {
    GameManagerScript* gms = GMS.get();
    BraskScript* brask = BraskSrpt.get();
    if (!gms || !brask || !gms->inputEnabled) return;
    // A press that reaches the handler some other way still waits for the refill.
    if (!brask->reloaded) return;
    const int type = brask->shellType;
    const bool inStock = type >= 0 && type < static_cast<int>(brask->ammoAllTypes.size()) &&
                         brask->ammoAllTypes[static_cast<size_t>(type)] >= 1;
    if (inStock) {
        gms->inputEnabled = false;
        if (AimingScript* aim = AimS.get()) aim->aimingInputEnabled = false;
        InteractableBraskButtons(false);
        if (eng::Button* b = fireButton.get())
            if (auto* img = b->sceneObject().component<eng::Image>()) img->setFillAmount(0.f);
        if (CameraScript* cam = camera()) cam->setEnabled(true);
        else reportMissing(*this, "CameraScript", "the main camera");
        return;
    }
    if (noAmmoCor) stopRoutine(noAmmoCor);
    playUiSound(kNoAmmoSound);
    noAmmoCor = startRoutine(AmmoHelpTextCoroutine(noAmmoTextObj, gms->Txt(kNoAmmoPhrase)));
}

void GameMenuHolder::selectType(int type, const char* phrase) {
    BraskScript* brask = BraskSrpt.get();
    if (!brask) return;
    if (AimingScript* aim = AimS.get())
        if (eng::SceneObject* sphere = aim->aimCursorSphere.get()) sphere->setActive(type > 0);
    if (brask->shellType >= 0)
        if (eng::SceneObject* g = item(selectionImages, static_cast<size_t>(brask->shellType))) g->setActive(false);
    brask->shellType = type;
    if (eng::SceneObject* g = item(selectionImages, static_cast<size_t>(type))) g->setActive(true);
    const GameManagerScript* gms = GMS.get();
    startRoutine(AmmoHelpTextCoroutine(ammoTypeTextObj, gms ? gms->Txt(phrase) : std::string()));
}

void GameMenuHolder::StandardHE_Button() { selectType(0, kStandardHEPhrase); }
void GameMenuHolder::RemoteMines_Button() { selectType(1, kRemoteMinesPhrase); }
void GameMenuHolder::Cluster_Button() { selectType(2, kClusterPhrase); }

eng::Routine GameMenuHolder::AmmoHelpTextCoroutine(eng::Ref<eng::SceneObject> textObj, std::string ammoText) {
    eng::SceneObject* obj = textObj.get();
    if (!obj) co_return;
    eng::Ref<eng::Text> text(obj->component<eng::Text>());
    if (eng::Text* t = text.get()) {
        t->text = ammoText;
        t->color.a = 1.f;
    }
    obj->setActive(true);
    co_await eng::wait(kNoticeHold);
    float fade = 1.f;
    for (;;) {
        fade -= eng::deltaTime();
        if (eng::Text* t = text.get()) t->color.a = fade;
        co_await eng::nextFrame();
        if (fade <= 0.f) break;
    }
    if (eng::SceneObject* o = textObj.get()) o->setActive(false);
}

eng::Routine GameMenuHolder::AddBonusAtStartAmmoCoroutine() {
    // Runs on the battle manager: this holder may be gone by the time it wakes.
    const eng::Ref<GameMenuHolder> self(this);
    co_await eng::wait(0.5);
    if (!self) co_return;
    playUiSound(kBonusSound);
    if (const GameManagerScript* gms = GMS.get()) {
        const std::string text =
            "+" + std::to_string(gms->bonusAtStartStandardHEammo) + "\n" + gms->Txt(kBonusAmmoPhrase);
        startRoutine(AmmoHelpTextCoroutine(bonusAmmoTextObj, text));
    }
    co_await eng::wait(0.7);
    if (!self) co_return;
    const GameManagerScript* gms = GMS.get();
    if (BraskScript* brask = BraskSrpt.get(); brask && gms) {
        brask->ammoAllTypes[0] = addAmmoSaturating(brask->ammoAllTypes[0], gms->bonusAtStartStandardHEammo);
        UpdateAmmo(0);
    }
    InteractableBraskButtons(true);
}

eng::Routine GameMenuHolder::TouchImageRoundingCoroutine(float time) {
    const eng::Ref<eng::AnchoredRect> image = touchImageRT;
    if (!image) co_return;
    image->sceneObject().setActive(true);
    float angle = 0.f, timer = 0.f;
    while (timer < time) {
        timer += eng::deltaTime();
        if (eng::AnchoredRect* r = image.get())
            r->setAnchoredPosition(defaultTouchImagePos + eng::Vec2(40.f * std::cos(angle), 40.f * std::sin(angle)));
        angle += 7.f * eng::deltaTime();
        co_await eng::nextFrame();
    }
    if (eng::AnchoredRect* r = image.get()) r->sceneObject().setActive(false);
}

void GameMenuHolder::MissionComplete() {
    if (GameManagerScript* gms = GMS.get()) gms->InputEnabled(false);
    InteractableBraskButtons(false);
    if (eng::SceneObject* menu = missionCompleteMenuObj.get()) {
        menu->transform().moveLastAmongSiblings();
        menu->setActive(true);
    }
    RunStats::current().result = "victory";
}

eng::Routine GameMenuHolder::LostCoroutine() {
    co_await eng::wait(3.0);
    if (eng::SceneObject* menu = lostMenuObj.get()) {
        menu->transform().moveLastAmongSiblings();
        menu->setActive(true);
    }
    RunStats::current().result = "defeat";
}

}  // namespace brask
