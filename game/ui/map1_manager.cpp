/*
 * Builds the map from the save before the first frame, then reacts to buttons and to Escape or
 * Back. The start copies stars and stock out of the save, walks the level buttons in order and
 * sets the pulse on the first level not yet won. LevelButton keeps the chosen number in
 * selectedLevel and fills the panel; StartLevelOkButton reads that number to load the scene, so a
 * choice has to come first. Every new pulse goes through startFlashing, which ends the one before
 * it.
 */
#include "game/ui/map1_manager.h"

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/platform.h"
#include "engine/services/services.h"
#include "engine/time/time.h"
#include "game/core/campaign.h"
#include "game/save/save_game.h"
#include "game/ui/scene_links.h"

namespace brask {

namespace {

// A null parent or a path that leads nowhere gives null, so lookups can be chained and tested once
// at the end.
eng::SceneObject* child(eng::SceneObject* parent, std::string_view path) {
    eng::Transform* t = parent ? parent->transform().find(path) : nullptr;
    return t ? &t->sceneObject() : nullptr;
}

void show(eng::SceneObject* parent, std::string_view path, bool on) {
    if (eng::SceneObject* g = child(parent, path)) g->setActive(on);
}

const eng::Color kWhite{1.f, 1.f, 1.f, 1.f};

}  // namespace

std::optional<SaveClass> Map1_Manager::SaveGameFile() const {
    // The save module only hands back records that passed its checks.
    return SaveGameStore(eng::paths::dataDir(), cryptography).SaveGameFile();
}

// Null stands both for a number outside the list and for an empty reference, so callers have one
// test to make.
eng::Button* Map1_Manager::button(int num) const {
    if (num < 0 || num >= static_cast<int>(levelButtons.size())) return nullptr;
    return levelButtons[static_cast<size_t>(num)].get();
}

std::string Map1_Manager::starsOf(int lvl) const {
    if (lvl < 0 || lvl >= static_cast<int>(levelStars.size())) return "000";
    std::string s = levelStars[static_cast<size_t>(lvl)];
    // A short entry is filled up with '0', so "1" becomes "100" and callers can read digits 0 to 2
    // without a length check.
    if (s.size() < 3) s.resize(3, '0');
    return s;
}

const eng::Sprite& Map1_Manager::starSprite(size_t i) const {
    // Static, so the reference handed back for an index past the list stays valid after the call.
    static const eng::Sprite none;
    return i < starSprites.size() ? starSprites[i] : none;
}

void Map1_Manager::setSprite(std::string_view path, const eng::Sprite& sprite) const {
    if (eng::SceneObject* g = child(startLevelMenuObj.get(), path))
        if (eng::Image* img = g->component<eng::Image>()) img->sprite = sprite;
}

void Map1_Manager::beforeFirstFrame() {
    save = SaveGameFile();
    if (save) {
        levelStars = save->levelStars;
        ammoAllTypes = save->ammoAllTypes;
        // The map shows the bonus rounds a battle starts with, not the last battle's stock.
        ammoAllTypes[0] = save->bonusAtStartStandardHEammo;
    } else {
        // Stars set in the scene data must not count as progress when there is no save, so they
        // are cleared and the walk below stops at the first button it finds.
        for (std::string& s : levelStars) s = "000";
    }

    // Starts at 1 because slot 0 is unused, and stops at the first level whose first star is
    // missing. With "111", "100" and "000" for levels 1 to 3, levels 1 and 2 get their flags,
    // level 3 is unlocked and pulses, and the buttons after it keep the state the scene gave them.
    for (int j = 1; j < static_cast<int>(levelButtons.size()); ++j) {
        eng::Button* b = button(j);
        if (!b) continue;
        b->interactable = true;
        show(&b->sceneObject(), "Locked", false);
        const std::string stars = starsOf(j);
        if (stars[0] != '1') {
            startFlashing(j);
            break;
        }
        if (eng::Image* img = b->sceneObject().component<eng::Image>()) img->sprite = ukrFlagImage;
        eng::SceneObject* starsObj = child(&b->sceneObject(), "Stars");
        // The first star needs no entry, as its digit is known to be '1' here. The number serves
        // twice: as the digit's place in the star string and as the slot of the earned sprite.
        const std::pair<const char*, size_t> earned[] = {{"Star2", 1}, {"Star3", 2}};
        for (const auto& [name, i] : earned) {
            if (stars[i] != '1') continue;
            if (eng::SceneObject* g = child(starsObj, name))
                if (eng::Image* img = g->component<eng::Image>()) {
                    img->sprite = starSprite(i);
                    img->color = kWhite;
                }
        }
        if (starsObj) starsObj->setActive(true);
    }

    // The shorter of the two lists sets the count, so a scene with fewer texts than ammunition
    // types still works.
    for (size_t i = 0; i < ammoAllTypes.size() && i < ammoValues.size(); ++i)
        if (eng::Text* t = ammoValues[i].get()) t->text = std::to_string(ammoAllTypes[i]);
}

void Map1_Manager::update() {
    const eng::Input& in = eng::rt().input();
    if (!in.keyPressedThisFrame(eng::Key::Escape) && !in.keyPressedThisFrame(eng::Key::Back)) return;
    eng::SceneObject* panel = startLevelMenuObj.get();
    eng::SceneObject* notice = gameInDevelopmentMenuObj.get();
    // One press closes one thing, the panel before the notice; the main menu is loaded when
    // neither is switched on.
    if (panel && panel->switchedOn()) StartLevelCancelButton();
    else if (notice && notice->switchedOn()) GameInDevelopmentMenuOkButton();
    else MainMenuButton();
}

void Map1_Manager::resetButton(int buttonNum) {
    eng::Button* b = button(buttonNum);
    if (!b) return;
    if (eng::Image* img = b->sceneObject().component<eng::Image>()) img->color = kWhite;
    b->sceneObject().transform().setLocalScale(eng::Vec3(1.f));
}

void Map1_Manager::startFlashing(int buttonNum) {
    // Stopped by its handle rather than left to notice the flag, so the
    // hand-over does not hang on the order routines resume in.
    doFlashing = false;
    if (flashCor) {
        stopRoutine(flashCor);
        // A stopped routine never reaches the reset after its loop, so the old button gets its
        // colour and size back here, while flashingNum still names it.
        resetButton(flashingNum);
    }
    flashingNum = buttonNum;
    flashCor = startRoutine(LevelButtonFlashingCoroutine(buttonNum));
}

eng::Routine Map1_Manager::LevelButtonFlashingCoroutine(int buttonNum) {
    co_await eng::nextFrame();
    // Raised a frame after the start, so flashing() reads false until then.
    doFlashing = true;
    float c = 1.f, s = 1.f;
    bool falling = true;
    while (doFlashing) {
        const float dt = eng::deltaTime();
        // c swings between 1 and about 0.5 at one unit per second, a full cycle taking about a
        // second, and s moves the other way at a fifth of the speed, up to about 1.1. They stay
        // tied as s = 1 + (1 - c) / 5: at c = 0.5, s is 1.1. The turn comes on the frame that
        // reaches a limit, so a long frame overshoots it a little.
        if (falling) {
            c -= dt;
            s += dt / 5.f;
            if (c <= 0.5f) falling = false;
        } else {
            c += dt;
            s -= dt / 5.f;
            if (c >= 1.f) falling = true;
        }
        if (eng::Button* b = button(buttonNum)) {
            // Red stays full while green and blue fall together, which takes the button from white
            // to light red and back.
            if (eng::Image* img = b->sceneObject().component<eng::Image>()) img->color = eng::Color(1.f, c, c, 1.f);
            b->sceneObject().transform().setLocalScale(eng::Vec3(s));
        }
        co_await eng::nextFrame();
    }
    resetButton(buttonNum);
}

void Map1_Manager::LevelButton(int lvl) {
    // Levels 1 to 7 pass; button 8 has its own handler, GameInDevelopmentMenu.
    if (lvl < 1 || lvl >= kMoreLevelsButton) {
        eng::log::warn("campaign map: no level " + std::to_string(lvl));
        return;
    }
    startFlashing(lvl);
    // A level the campaign does not hold yet has nothing to start.
    if (!campaign::table().sceneOf(lvl)) {
        // Drops an earlier choice, which StartLevelOkButton would otherwise still load.
        selectedLevel = 0;
        showInDevelopment();
        return;
    }
    if (eng::SceneObject* n = gameInDevelopmentMenuObj.get()) n->setActive(false);
    selectedLevel = lvl;

    const std::string S = starsOf(lvl);
    eng::SceneObject* panel = startLevelMenuObj.get();
    setSprite("Stars/Star1", starSprite(S[0] == '1' ? 0 : 3));
    struct Condition {
        const char *yes, *no, *star, *reward, *crossing, *claimed;
        size_t earned, unearned;
    };
    // Row i goes with digit i + 1 of the star string, and the unearned sprite lies three slots
    // after the earned one. With "110" the first row shows Yes and a claimed reward, the second No
    // and a reward still on offer.
    const Condition conditions[] = {
        {"NoCasualties/Yes", "NoCasualties/No", "Stars/Star2", "Rewards/StandardHE", "Rewards/StandardHE/Crossing",
         "Rewards/Claimed1", 1, 4},
        {"KillAllEnemies/Yes", "KillAllEnemies/No", "Stars/Star3", "Rewards/MineAndCluster",
         "Rewards/MineAndCluster/Crossing", "Rewards/Claimed2", 2, 5},
    };
    for (size_t i = 0; i < 2; ++i) {
        const Condition& c = conditions[i];
        const bool got = S[i + 1] == '1';
        show(panel, c.yes, got);
        show(panel, c.no, !got);
        setSprite(c.star, starSprite(got ? c.earned : c.unearned));
        show(panel, c.reward, !got);
        // Earned: the reward marked as claimed. Not earned: offered, not crossed out.
        if (!got) show(panel, c.crossing, false);
        show(panel, c.claimed, got);
    }
    if (eng::SceneObject* g = child(panel, "Number"))
        if (eng::Text* t = g->component<eng::Text>()) t->text = std::to_string(lvl);
    if (panel) panel->setActive(true);
}

void Map1_Manager::StartLevelOkButton() {
    const std::optional<std::string> scene = campaign::table().sceneOf(selectedLevel);
    // The test of scene comes first, so an empty optional is never read. A level without a scene
    // and a load that returns false both end at the notice.
    if (scene && loadSceneIfBuilt(campaign::buildIndexOf(selectedLevel), *scene,
                                  "level " + std::to_string(selectedLevel)))
        return;
    // Not built yet: the same notice as the levels to come.
    showInDevelopment();
}

void Map1_Manager::showInDevelopment() {
    if (eng::SceneObject* p = startLevelMenuObj.get()) p->setActive(false);
    if (eng::SceneObject* n = gameInDevelopmentMenuObj.get()) n->setActive(true);
}

void Map1_Manager::StartLevelCancelButton() {
    if (eng::SceneObject* p = startLevelMenuObj.get()) p->setActive(false);
}

void Map1_Manager::GameInDevelopmentMenu() {
    startFlashing(kMoreLevelsButton);
    showInDevelopment();
}

void Map1_Manager::GameInDevelopmentMenuOkButton() {
    if (eng::SceneObject* n = gameInDevelopmentMenuObj.get()) n->setActive(false);
}

void Map1_Manager::RateItButton() {
    const eng::Settings* store = eng::services().settings.get();
    const std::string url = store ? store->getString(kRateUrlKey, "") : std::string();
    // rfind with position 0 tests the start of the string alone. Without a settings store the
    // address is empty, fails both tests and ends in the same warning.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        eng::log::warn(std::string("store page: setting \"") + kRateUrlKey + "\" holds no http(s) address");
        return;
    }
    eng::platform::openUrl(url);
}

void Map1_Manager::MainMenuButton() {
    loadSceneIfBuilt(campaign::kMainMenuScene, campaign::kMainMenuName, "main menu");
}

void Map1_Manager::MainMenuButtonSound() { playInterfaceSound(0); }
void Map1_Manager::ButtonClickSound() { playInterfaceSound(1, 0.6f); }
void Map1_Manager::SliderClickSound() { playInterfaceSound(2); }
void Map1_Manager::ChangeAmmoSound() { playInterfaceSound(3); }

}  // namespace brask
