/*
 * Runs the battle's buttons and menus: firing, ammo choice, pause, orders, victory and loss.
 * References to the other battle scripts are taken once in onCreate and tested for null at use, as
 * their objects may be gone. The pause and order menus both set the time scale to 0 and share one
 * record of the fire and ammo buttons, made by holdControls and used up by releaseControls;
 * triggersOn tells that the pause menu is open and so decides which of the two resumes the battle.
 * Victory and loss both fill RunStats before building the summary text from it.
 */
#include "game/ui/game_menu_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/services/log.h"
#include "engine/services/platform.h"
#include "engine/services/services.h"
#include "engine/time/time.h"
#include "game/audio/sound_manager.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/brask_script.h"
#include "game/core/camera_script.h"
#include "game/core/campaign.h"
#include "game/core/phrases.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/save/save_class.h"

namespace brask {

namespace {

// Interface sounds by index of the sound manager's UISounds.
constexpr size_t kNoAmmoSound = 4;
constexpr size_t kBonusSound = 5;
// Resumed looping sounds get the sound volume times the factor their owners use.
constexpr float kMovingFactor = 0.25f;
constexpr float kTurretFactor = 0.5f;

// Null for a null menu as well as for a path that is not there, so callers can pass an empty
// reference straight through and test only the result.
eng::SceneObject* child(eng::SceneObject* menu, std::string_view path) {
    eng::Transform* t = menu ? menu->transform().find(path) : nullptr;
    return t ? &t->sceneObject() : nullptr;
}

void show(eng::SceneObject* menu, std::string_view path, bool on) {
    if (eng::SceneObject* g = child(menu, path)) g->setActive(on);
}

void showMenuOnTop(eng::SceneObject* menu) {
    if (!menu) return;
    menu->transform().moveLastAmongSiblings();
    menu->setActive(true);
}

// `def` counts only when the slider itself is gone; an existing slider at 0 gives 0.
float sliderValue(const eng::Ref<eng::Slider>& s, float def) {
    const eng::Slider* sl = s.get();
    return sl ? sl->value() : def;
}

// Null both for an index past the end and for an entry whose object is gone, so lists shorter than
// the number of ammo types do no harm.
template <class T>
T* item(const std::vector<eng::Ref<T>>& list, size_t i) {
    return i < list.size() ? list[i].get() : nullptr;
}

}  // namespace

// Needs battle() to be filled already, since the references are copied here and not looked up
// again. The touch image's authored offset is kept as the centre that TouchImageRoundingCoroutine
// circles around.
void GameMenuHolder::onCreate() {
    const BattleContext& b = battle();
    GMS = b.GMS;
    AH = b.AH;
    AimS = b.AimS;
    BraskSrpt = b.BraskSrpt;
    CamS = b.CamS;
    if (const eng::AnchoredRect* rt = touchImageRT.get()) defaultTouchImagePos = rt->anchorOffset;

    // The buttons call their handlers through the ordinary click path, so a
    // finger and a press by scene path do the same thing.
    const eng::Ref<GameMenuHolder> self(this);
    // The listener holds a Ref and not a bare `this`, so a click that comes after the holder is
    // gone does nothing.
    if (eng::Button* b = fireButton.get())
        b->addListener([self] { if (self) self->FireButton(); });
    // The position in this table is the ammo type: entry i goes to changeAmmoButtons[i] and must
    // select type i, the index also used for ammoAllTypes, ammoValues and selectionImages.
    // Reordering one of them alone would make a button select another type than the one it shows.
    void (GameMenuHolder::*const handlers[])() = {&GameMenuHolder::StandardHE_Button,
                                                  &GameMenuHolder::RemoteMines_Button,
                                                  &GameMenuHolder::Cluster_Button};
    for (size_t i = 0; i < 3; ++i)
        if (eng::Button* b = item(changeAmmoButtons, i))
            b->addListener([self, h = handlers[i]] { if (self) (self.get()->*h)(); });
}

// Switching on shows only the types in stock and leaves the others as they were, it does not hide
// them. With stocks of 5, 0 and 2, buttons 0 and 2 appear and button 1 keeps its state. Switching
// off hides the button of every type.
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

// The ammo buttons are counted by the howitzer script's stock list, so without that script they
// keep their state and only the fire button follows `isOn`.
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

void GameMenuHolder::showSelection(int type, bool on) {
    if (type < 0) return;
    if (eng::SceneObject* g = item(selectionImages, static_cast<size_t>(type))) g->setActive(on);
}

void GameMenuHolder::showAmmoButton(int type, bool on) {
    if (type < 0) return;
    if (eng::Button* b = item(changeAmmoButtons, static_cast<size_t>(type))) b->sceneObject().setActive(on);
}

eng::Image* GameMenuHolder::fireButtonImage() const {
    const eng::Button* b = fireButton.get();
    return b ? b->sceneObject().component<eng::Image>() : nullptr;
}

// A menu under an inactive parent does not count. While this is true MainMenuOpenButton refuses to
// open the pause menu.
bool GameMenuHolder::resultMenuShown() const {
    for (const eng::SceneObject* menu : {missionCompleteMenuObj.get(), lostMenuObj.get()})
        if (menu && menu->activeWithParents()) return true;
    return false;
}

// Only copies the stock into its label; whoever changes ammoAllTypes has to call this afterwards
// with the same type. A type out of range is ignored.
void GameMenuHolder::UpdateAmmo(int num) {
    const BraskScript* brask = BraskSrpt.get();
    if (!brask || num < 0 || num >= static_cast<int>(brask->ammoAllTypes.size())) return;
    const auto i = static_cast<size_t>(num);
    if (eng::Text* t = item(ammoValues, i)) t->text = std::to_string(brask->ammoAllTypes[i]);
}

void GameMenuHolder::playUiSound(size_t index, float volMultiplier) {
    if (SoundManager* sm = SoundManager::instance.get(); sm && index < sm->UISounds.size())
        sm->PlaySingle(volMultiplier, sm->UISounds[index]);
}

// A press with stock neither creates a shell nor lowers the count here: it closes input and
// aiming, turns the buttons off, empties the fire button's fill and enables the camera script. A
// press without stock leaves the controls alone and only shows the notice.
void GameMenuHolder::FireButton() {
    GameManagerScript* gms = GMS.get();
    BraskScript* brask = BraskSrpt.get();
    if (!gms || !brask || !gms->inputEnabled) return;
    // A press that reaches the handler some other way still waits for the refill.
    if (!brask->reloaded) return;
    const int type = brask->shellType;
    // A negative shellType, or one past the list, counts as out of stock and leads to the notice,
    // never to an index outside the list.
    const bool inStock = type >= 0 && type < static_cast<int>(brask->ammoAllTypes.size()) &&
                         brask->ammoAllTypes[static_cast<size_t>(type)] >= 1;
    if (inStock) {
        gms->inputEnabled = false;
        if (AimingScript* aim = AimS.get()) aim->aimingInputEnabled = false;
        InteractableBraskButtons(false);
        if (eng::Image* img = fireButtonImage()) img->setFillAmount(0.f);
        if (CameraScript* cam = CamS.get()) cam->setEnabled(true);
        return;
    }
    // The earlier notice has to be stopped first: it works on the same text object, and its end
    // would hide the new notice too early.
    if (noAmmoCor) stopRoutine(noAmmoCor);
    playUiSound(kNoAmmoSound);
    noAmmoCor = startRoutine(AmmoHelpTextCoroutine(noAmmoTextObj, gms->Txt(phrase::NoAmmo)));
}

// Moves the selection from the old type to the new one. The aim sphere is shown for types 1 and 2
// and hidden for type 0.
void GameMenuHolder::selectType(int type, std::string_view notice) {
    BraskScript* brask = BraskSrpt.get();
    if (!brask) return;
    if (AimingScript* aim = AimS.get())
        if (eng::SceneObject* sphere = aim->aimCursorSphere.get()) sphere->setActive(type > 0);
    // The old image is found through shellType, so it must be hidden before shellType is
    // overwritten. Choosing the current type again hides its image and shows it once more.
    if (brask->shellType >= 0)
        if (eng::SceneObject* g = item(selectionImages, static_cast<size_t>(brask->shellType))) g->setActive(false);
    brask->shellType = type;
    if (eng::SceneObject* g = item(selectionImages, static_cast<size_t>(type))) g->setActive(true);
    const GameManagerScript* gms = GMS.get();
    startRoutine(AmmoHelpTextCoroutine(ammoTypeTextObj, gms ? gms->Txt(notice) : std::string()));
}

void GameMenuHolder::StandardHE_Button() { selectType(0, phrase::StandardHE); }
void GameMenuHolder::RemoteMines_Button() { selectType(1, phrase::RemoteMines); }
void GameMenuHolder::Cluster_Button() { selectType(2, phrase::Cluster); }

// Both arguments are taken by value because the routine goes on after its caller has returned. The
// text and its object are fetched from their references again after each wait, as either may be
// destroyed meanwhile.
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
        // The alpha falls by the frame's delta time, so the fade lasts about one second after the
        // hold. With frames of 0.25 s it goes 0.75, 0.5, 0.25, 0, and the object is hidden one
        // frame after the 0 was set.
        fade -= eng::deltaTime();
        if (eng::Text* t = text.get()) t->color.a = fade;
        co_await eng::nextFrame();
        if (fade <= 0.f) break;
    }
    if (eng::SceneObject* o = textObj.get()) o->setActive(false);
}

// Two steps: after 0.5 s the sound and the notice, 0.7 s later the ammo itself, its label and the
// buttons. `self` is tested after each wait, before any member is touched. The stock list must
// have at least its first entry.
eng::Routine GameMenuHolder::AddBonusAtStartAmmoCoroutine() {
    // Runs on the battle manager: this holder may be gone by the time it wakes.
    const eng::Ref<GameMenuHolder> self(this);
    co_await eng::wait(0.5);
    if (!self) co_return;
    playUiSound(kBonusSound);
    if (const GameManagerScript* gms = GMS.get()) {
        const std::string text =
            "+" + std::to_string(gms->bonusAtStartStandardHEammo) + "\n" + gms->Txt(phrase::BonusAmmo);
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

// Circles the touch image at a radius of 40 around its authored place for `time` seconds, then
// hides it. At 7 radians a second one turn takes about 0.9 s. Each offset is computed from the
// stored centre and not from the last position, so nothing drifts. With a `time` of 0 or less the
// image is hidden again at once.
eng::Routine GameMenuHolder::TouchImageRoundingCoroutine(float time) {
    const eng::Ref<eng::AnchoredRect> image = touchImageRT;
    if (!image) co_return;
    image->sceneObject().setActive(true);
    float angle = 0.f, timer = 0.f;
    while (timer < time) {
        timer += eng::deltaTime();
        if (eng::AnchoredRect* r = image.get())
            r->setAnchorOffset(defaultTouchImagePos + eng::Vec2(40.f * std::cos(angle), 40.f * std::sin(angle)));
        angle += 7.f * eng::deltaTime();
        co_await eng::nextFrame();
    }
    if (eng::AnchoredRect* r = image.get()) r->sceneObject().setActive(false);
}

eng::SceneObject* GameMenuHolder::aimCursorObj() const {
    AimingScript* aim = AimS.get();
    return aim ? &aim->sceneObject() : nullptr;
}

// Records whether the fire and ammo buttons were usable, then turns them off. A second call while
// they are held does nothing: an order that arrives under the pause menu would otherwise record
// the buttons as off, and they would stay off after resuming.
void GameMenuHolder::holdControls() {
    if (controlsHeld) return;
    controlsHeld = true;
    heldControls.clear();
    auto keep = [this](const eng::Ref<eng::Button>& b) {
        if (const eng::Button* btn = b.get()) heldControls.emplace_back(b, btn->interactable);
    };
    keep(fireButton);
    for (const auto& b : changeAmmoButtons) keep(b);
    InteractableBraskButtons(false);
}

// Without `restore` the record is dropped and the buttons stay off, which is how a battle that has
// already ended is left. Either way the next holdControls makes a fresh record.
void GameMenuHolder::releaseControls(bool restore) {
    if (!controlsHeld) return;
    controlsHeld = false;
    // As they were: a shot in flight keeps its controls off until its own end.
    if (restore)
        for (auto& [ref, was] : heldControls)
            if (eng::Button* b = ref.get()) b->interactable = was;
    heldControls.clear();
}

bool GameMenuHolder::orderShown() const {
    const eng::SceneObject* m = orderMenuObj.get();
    return m && m->switchedOn();
}

void GameMenuHolder::update() {
    const eng::Input& in = eng::rt().input();
    if (!in.keyPressedThisFrame(eng::Key::Escape) && !in.keyPressedThisFrame(eng::Key::Back)) return;
    if (triggersOn) {
        MainMenuCloseButton();
        return;
    }
    // Only as the pause button would: not while the menus have it off.
    const eng::Button* pause = menuButtons.empty() ? nullptr : menuButtons.front().get();
    // The first entry of menuButtons is taken to be the pause button, so that list's order
    // matters. If there is none, the key may still open the menu.
    if (!pause || (pause->interactable && pause->sceneObject().activeWithParents())) MainMenuOpenButton();
}

// Stops the battle and silences it. MainMenuCloseButton relies on what is gathered here: the held
// controls and the two lists of audio sources.
void GameMenuHolder::MainMenuOpenButton() {
    // The result or loss menu is the last word: no pause over it.
    if (triggersOn || resultMenuShown()) return;
    eng::rt().time().timeScale = 0.f;
    if (GameManagerScript* gms = GMS.get()) gms->InputEnabled(false);
    holdControls();
    InteractableMenuButtons(false);
    if (eng::SceneObject* cursor = aimCursorObj()) cursor->setActive(false);

    const SoundManager* sm = SoundManager::instance.get();
    // The sliders are set while triggersOn is still false. SetSoundVolume and SetMusicVolume
    // return at once in that state, so a change made here cannot be written back to the masters as
    // if the player had made it.
    if (eng::Slider* s = soundSlider.get()) s->setValue(sm ? sm->masterSoundVolume : s->value());
    if (eng::Slider* s = musicSlider.get()) s->setValue(sm ? sm->masterMusicVolume : s->value());
    if (eng::SceneObject* g = soundForbidObj.get()) g->setActive(sliderValue(soundSlider, 1.f) <= 0.f);
    if (eng::SceneObject* g = musicForbidObj.get()) g->setActive(sliderValue(musicSlider, 1.f) <= 0.f);
    triggersOn = true;

    const eng::AudioSource* music = sm ? sm->musicSource.get() : nullptr;
    ASs_List.clear();
    playingASs_List.clear();
    // Every source but the music goes on the first list, to get the new volume on closing; those
    // that were playing also go on the second, to be started again. The music is skipped and so
    // can be heard while its slider moves.
    for (eng::AudioSource* as : eng::audio::allSources()) {
        if (as == music) continue;
        ASs_List.emplace_back(as);
        if (as->isPlaying()) {
            playingASs_List.emplace_back(as);
            as->stop();
        }
    }
    showMenuOnTop(mainMenuObj.get());
}

// Stores the volumes, restarts the sounds, then resumes the battle unless an order is still shown.
// In that case the controls stay held and OrderMenuOkButton resumes instead.
void GameMenuHolder::MainMenuCloseButton() {
    if (!triggersOn) return;
    storeVolumes();
    if (eng::SceneObject* m = mainMenuObj.get()) m->setActive(false);
    triggersOn = false;
    const float vol = sliderValue(soundSlider, 1.f);
    for (const auto& ref : ASs_List) {
        eng::AudioSource* as = ref.get();
        if (!as) continue;
        const std::string& name = as->objectName();
        // The volume is set before the sources play again, so they resume at the new level. With
        // the slider at 0.8, "MovingAS" gets 0.2, "TurretAS" 0.4 and any other source 0.8.
        as->setVolume(name == "MovingAS" ? vol * kMovingFactor : name == "TurretAS" ? vol * kTurretFactor : vol);
    }
    for (const auto& ref : playingASs_List)
        if (eng::AudioSource* as = ref.get()) as->play();
    ASs_List.clear();
    playingASs_List.clear();
    // An order shown under the pause keeps the battle stopped until its own OK.
    if (orderShown()) return;
    eng::rt().time().timeScale = 1.f;
    GameManagerScript* gms = GMS.get();
    // After a win or loss the time runs again and the menu buttons come back, but input, cursor,
    // fire and ammo buttons stay off.
    const bool goesOn = gms && !gms->gameOver && !gms->battleFinished;
    releaseControls(goesOn);
    if (goesOn) {
        gms->InputEnabled(true);
        if (eng::SceneObject* cursor = aimCursorObj()) cursor->setActive(true);
    }
    InteractableMenuButtons(true);
}

void GameMenuHolder::SetMusicVolume() {
    if (!triggersOn) return;
    const float v = sliderValue(musicSlider, 1.f);
    if (SoundManager* sm = SoundManager::instance.get()) sm->SetMusicVolume(v);
    if (eng::SceneObject* g = musicForbidObj.get()) g->setActive(v <= 0.f);
}

// Only the master value changes here. The sources stopped by the pause get the new volume when
// MainMenuCloseButton restarts them, whereas the music is adjusted at once through SetMusicVolume.
void GameMenuHolder::SetSoundVolume() {
    if (!triggersOn) return;
    const float v = sliderValue(soundSlider, 1.f);
    if (SoundManager* sm = SoundManager::instance.get()) sm->masterSoundVolume = v;
    if (eng::SceneObject* g = soundForbidObj.get()) g->setActive(v <= 0.f);
}

void GameMenuHolder::storeVolumes() const {
    // The masters, not the sliders: those hold authored values until the pause
    // menu has been open in this scene.
    const SoundManager* sm = SoundManager::instance.get();
    eng::Settings* store = eng::services().settings.get();
    if (!sm || !store) return;
    store->setFloat("soundVol", sm->masterSoundVolume);
    store->setFloat("musicVol", sm->masterMusicVolume);
    store->save();
}

void GameMenuHolder::leaveFor(int buildIndex, const char* name, const char* what) {
    const eng::SceneSource* src = eng::rt().sceneSource();
    // The index and the name must both match the build list, since an index alone could load some
    // other scene. The range is tested before nameOf is called. On a mismatch nothing has been
    // changed yet, so an open menu simply stays open.
    if (!src || buildIndex < 0 || buildIndex >= src->sceneCount() || src->nameOf(buildIndex) != name) {
        eng::log::warn(std::string("no ") + what + " (scene " + std::to_string(buildIndex) + ", \"" + name +
                       "\") in the build list yet; staying in the battle");
        return;
    }
    storeVolumes();
    // The menus leave the time scale at 0, so it is put back before the next scene is loaded.
    eng::rt().time().timeScale = 1.f;
    eng::rt().loadScene(buildIndex);
}

void GameMenuHolder::RestartButton() {
    storeVolumes();
    eng::rt().time().timeScale = 1.f;
    eng::rt().loadScene(eng::rt().activeScene().name());
}

void GameMenuHolder::MapButton() { leaveFor(campaign::kCampaignMapScene, campaign::kCampaignMapName, "campaign map"); }
void GameMenuHolder::StartMenuButton() { leaveFor(campaign::kMainMenuScene, campaign::kMainMenuName, "main menu"); }

void GameMenuHolder::openStorePage(const char* key) const {
    const eng::Settings* store = eng::services().settings.get();
    const std::string url = store ? store->getString(key, "") : std::string();
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!web) {
        eng::log::warn(std::string("store page: setting \"") + key + "\" holds no http(s) address");
        return;
    }
    eng::platform::openUrl(url);
}

void GameMenuHolder::Orvane() { openStorePage(kOrvaneUrlKey); }
void GameMenuHolder::Saltreach() { openStorePage(kSaltreachUrlKey); }

// `order` is a phrase key that Txt turns into the shown text. The battle is stopped as for the
// pause menu, but sounds are left playing. If the pause menu is already open, holdControls keeps
// its earlier record.
void GameMenuHolder::OrderMenu(const std::string& order) {
    GameManagerScript* gms = GMS.get();
    if (gms) gms->InputEnabled(false);
    holdControls();
    InteractableMenuButtons(false);
    if (eng::SceneObject* cursor = aimCursorObj()) cursor->setActive(false);
    eng::rt().time().timeScale = 0.f;
    eng::SceneObject* menu = orderMenuObj.get();
    if (eng::SceneObject* t = child(menu, "Text"))
        if (eng::Text* text = t->component<eng::Text>()) text->text = gms ? gms->Txt(order) : std::string();
    showMenuOnTop(menu);
}

void GameMenuHolder::OrderMenuOkButton() {
    if (eng::SceneObject* m = orderMenuObj.get()) m->setActive(false);
    // Under the pause menu the battle stays stopped: resuming is the pause menu's.
    if (triggersOn) return;
    eng::rt().time().timeScale = 1.f;
    InteractableMenuButtons(true);
    GameManagerScript* gms = GMS.get();
    // Unlike the pause menu, a missing game manager counts here as a battle that goes on, so the
    // controls are given back.
    const bool goesOn = !gms || (!gms->gameOver && !gms->battleFinished);
    releaseControls(goesOn);
    if (!goesOn) return;
    if (gms) gms->InputEnabled(true);
    if (eng::SceneObject* cursor = aimCursorObj()) cursor->setActive(true);
}

// Works in a fixed order: the menu is filled from the stars held before this win, then stars and
// rewards are updated, then the summary is shown and the game saved. Updating first would show a
// reward won just now as already claimed.
void GameMenuHolder::MissionComplete() {
    GameManagerScript* gms = GMS.get();
    // A lost battle stays lost, and a won one is won once.
    if (!gms || gms->gameOver || gms->battleFinished) return;
    gms->battleFinished = true;
    if (eng::SceneObject* cursor = aimCursorObj()) cursor->setActive(false);
    gms->InputEnabled(false);
    InteractableBraskButtons(false);
    InteractableMenuButtons(false);

    const bool N = gms->noCasualties, K = gms->killAllEnemies;
    // Only a campaign level has stars to keep and rewards to pay; any other
    // battle shows how it went and leaves the player's progress alone.
    const bool levelOk = gms->campaignLevel() && gms->level >= 1 &&
                         gms->level < static_cast<int>(gms->levelStars.size());
    // One character per star: [0] for the win, [1] for no casualties, [2] for all enemies killed.
    // A short or empty record is padded with '0', so "1" becomes "100" and the fixed indexes below
    // are valid.
    std::string stars = levelOk ? gms->levelStars[static_cast<size_t>(gms->level)] : std::string();
    if (stars.size() < 3) stars.resize(3, '0');
    const bool S1 = stars[1] == '1', S2 = stars[2] == '1';

    eng::SceneObject* menu = missionCompleteMenuObj.get();
    const EffectPools* ah = AH.get();
    auto earned = [&](const char* path, size_t sprite) {
        if (eng::SceneObject* g = child(menu, path))
            if (eng::Image* img = g->component<eng::Image>())
                if (const eng::Sprite* look = ah ? ah->starSprite(sprite) : nullptr) img->sprite = *look;
    };
    // The menu holds both the Yes and the No mark, and the one that does not apply is hidden. A
    // star from an earlier win counts as fulfilled even if this battle missed it. If it was earned
    // earlier the reward gives way to the claimed mark; if it is new, only the crossing over the
    // reward is removed.
    if (N || S1) {
        show(menu, "NoCasualties/No", false);
        earned("Stars/Star2", 0);
        if (S1) {
            show(menu, "Rewards/StandardHE", false);
            show(menu, "Rewards/Claimed1", true);
        } else {
            show(menu, "Rewards/StandardHE/Crossing", false);
        }
    } else {
        show(menu, "NoCasualties/Yes", false);
    }
    // The same scheme for the third star, whose reward is one mine and one cluster shell.
    if (K || S2) {
        show(menu, "KillAllEnemies/No", false);
        earned("Stars/Star3", 1);
        if (S2) {
            show(menu, "Rewards/MineAndCluster", false);
            show(menu, "Rewards/Claimed2", true);
        } else {
            show(menu, "Rewards/MineAndCluster/Crossing", false);
        }
    } else {
        show(menu, "KillAllEnemies/Yes", false);
    }

    // Rewards are the campaign's: a skirmish shows none.
    if (!levelOk) {
        show(menu, "Rewards", false);
        show(menu, "RewardsLabel", false);
    }

    stars[0] = '1';
    // Outside the campaign the marks describe this battle alone and go only to RunStats, not to
    // levelStars.
    if (!levelOk) {
        stars[1] = N ? '1' : '0';
        stars[2] = K ? '1' : '0';
    } else if ((N || S1) && stars[1] != '1') {
        // Paid once per level: with a record of "100", a win without casualties raises the
        // starting bonus by 1 and makes it "110", and a repeat finds the '1' and pays nothing.
        gms->bonusAtStartStandardHEammo = addAmmoSaturating(gms->bonusAtStartStandardHEammo, 1);
        stars[1] = '1';
    }
    BraskScript* brask = BraskSrpt.get();
    if (levelOk && K && stars[2] != '1') {
        if (brask) {
            // Types 1 and 2 must exist in the stock list. The labels are refreshed right after, as
            // UpdateAmmo only shows what is stored.
            brask->ammoAllTypes[1] = addAmmoSaturating(brask->ammoAllTypes[1], 1);
            brask->ammoAllTypes[2] = addAmmoSaturating(brask->ammoAllTypes[2], 1);
            UpdateAmmo(1);
            UpdateAmmo(2);
        }
        stars[2] = '1';
    }
    // Must come before SaveGame below, so that the new stars are in place when the game is saved.
    if (levelOk) gms->levelStars[static_cast<size_t>(gms->level)] = stars;

    RunStats& stats = RunStats::current();
    stats.stars = stars;
    // Set before showSummary, because summaryText uses the current time as long as battleTime is
    // negative.
    stats.battleTime = eng::time().time;
    showSummary(menu);
    showMenuOnTop(menu);
    if (levelOk) gms->SaveGame();
    // Set last, so a result of "victory" appears only once the menu has been shown and SaveGame
    // has been called.
    stats.result = "victory";
}

void GameMenuHolder::MissionCompletedOkButton() {
    leaveFor(campaign::kCampaignMapScene, campaign::kCampaignMapName, "campaign map");
}

eng::Routine GameMenuHolder::LostCoroutine() {
    // The summary's time is the moment of the loss, not of the menu.
    const double lostAt = eng::time().time;
    co_await eng::wait(3.0);
    RunStats& stats = RunStats::current();
    // A negative battleTime means none was recorded; one already there is kept. A loss at 100 s
    // opens the menu at about 103 s, yet the summary reads 1:40.
    if (stats.battleTime < 0) stats.battleTime = lostAt;
    showSummary(lostMenuObj.get());
    showMenuOnTop(lostMenuObj.get());
    // The howitzer destroyed is a game over; any other loss (an escaped convoy) a defeat.
    const GameManagerScript* gms = GMS.get();
    stats.result = lossResult(gms ? gms->loss : Loss::none);
}

// Once hidden, this menu no longer counts in resultMenuShown and so no longer keeps the pause menu
// from opening.
void GameMenuHolder::LostMenuCancelButton() {
    if (eng::SceneObject* m = lostMenuObj.get()) m->setActive(false);
}

// The numbers are positions in UISounds, where 4 and 5 are the constants at the top, so that list
// must keep its order.
void GameMenuHolder::MainMenuButtonSound() { playUiSound(0); }
void GameMenuHolder::ButtonClickSound() { playUiSound(1, 0.6f); }
void GameMenuHolder::SliderClickSound() { playUiSound(2); }
void GameMenuHolder::ChangeAmmoSound() { playUiSound(3); }

std::string GameMenuHolder::summaryText() const {
    const GameManagerScript* gms = GMS.get();
    auto txt = [gms](std::string_view phrase) { return gms ? gms->Txt(phrase) : std::string(); };
    const RunStats& s = RunStats::current();
    const double t = s.battleTime >= 0 ? s.battleTime : eng::time().time;
    // Fractions are cut off and a negative time becomes 0: 125.9 s gives "2:05". Minutes are not
    // split into hours, so 3725 s gives "62:05".
    const long secs = std::max(0L, static_cast<long>(t));
    char clock[32];
    std::snprintf(clock, sizeof clock, "%ld:%02ld", secs / 60, secs % 60);
    std::string out = txt(phrase::SummaryTime) + ": " + clock + "\n";
    out += txt(phrase::SummaryShells) + ": " + txt(phrase::SummaryStandardHE) + " " + std::to_string(s.shots[0]) + ", " +
           txt(phrase::SummaryMines) + " " + std::to_string(s.shots[1]) + ", " + txt(phrase::SummaryCluster) + " " +
           std::to_string(s.shots[2]) + "\n";
    out += txt(phrase::SummaryHits) + ": " + std::to_string(s.hits) + "\n";
    out += txt(phrase::SummaryDestroyed) + ": ";
    if (s.destroyed.empty()) out += "0";
    bool first = true;
    // This list fixes the order and decides which kinds are shown; a kind under any other key is
    // left out, as is one with a count of 0. Two tanks and five soldiers give two entries parted
    // by one comma, since `first` holds back the separator before the first entry printed.
    for (const char* kind : {"tank", "carrier", "truck", "vehicle", "soldier"}) {
        const auto it = s.destroyed.find(kind);
        if (it == s.destroyed.end() || it->second == 0) continue;
        out += (first ? "" : ", ") + txt(std::string(phrase::SummaryKindPrefix) + kind) + " " +
               std::to_string(it->second);
        first = false;
    }
    out += "\n" + txt(phrase::SummaryLosses) + ": " + std::to_string(s.deaths[0]);
    return out;
}

// A menu without a "Summary" child, or one without a text on it, is left as it is.
void GameMenuHolder::showSummary(eng::SceneObject* menu) const {
    if (eng::SceneObject* g = child(menu, "Summary"))
        if (eng::Text* t = g->component<eng::Text>()) t->text = summaryText();
}

}  // namespace brask
