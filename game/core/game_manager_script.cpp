#include "game/core/game_manager_script.h"

#include <type_traits>

#include "engine/core/runtime.h"
#include "engine/services/paths.h"
#include "engine/services/services.h"
#include "game/core/aiming_script.h"
#include "game/core/brask_script.h"
#include "game/core/find.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/ui/game_menu_holder.h"
#include "game/units/asset_holder.h"

namespace brask {

namespace {

// Shows or hides element i of an authored list, if the list has one.
template <class T>
void show(const std::vector<eng::Ref<T>>& list, size_t i, bool on) {
    if (i >= list.size()) return;
    if (T* t = list[i].get()) {
        if constexpr (std::is_same_v<T, eng::GameObject>) t->setActive(on);
        else t->gameObject().setActive(on);
    }
}

}  // namespace

void GameManagerScript::awake() {
    GMH = findComponent<GameMenuHolder>(*this, vocab::path::GameMenuHolder, "GameMenuHolder");
    AH = findComponent<AssetHolder>(*this, vocab::path::AssetHolder, "AssetHolder");
    AimS = findComponent<AimingScript>(*this, vocab::path::AimCursor, "AimingScript");
    BraskSrpt = findComponent<BraskScript>(*this, vocab::path::Brask, "BraskScript");
    rusT = findTransform(*this, vocab::path::Rus);

    // Built from the colliders enabled so far: the scene puts the ground before
    // this object, and the first update before the first frame catches the rest.
    navMeshSurfaceHumanoid =
        findComponent<eng::NavMeshSurface>(*this, vocab::path::NavMeshSurfaceHumanoid, "NavMeshSurface");
    if (eng::NavMeshSurface* s = navMeshSurfaceHumanoid.get()) s->buildNavMesh();
    navMeshSurfaceVehicle =
        findComponent<eng::NavMeshSurface>(*this, vocab::path::NavMeshSurfaceVehicle, "NavMeshSurface");
    if (eng::NavMeshSurface* s = navMeshSurfaceVehicle.get()) s->buildNavMesh();

    BraskScript* brask = BraskSrpt.get();
    if (std::optional<SaveClass> save = SaveGameFile()) {
        noAds = save->noAds;
        levelStars = save->levelStars;
        if (brask) {
            brask->ammoAllTypes = save->ammoAllTypes;
            // Standard rounds never carry over between battles; mines and cluster do.
            brask->ammoAllTypes[0] = addAtStartStandardHEammo;
        }
        bonusAtStartStandardHEammo = save->bonusAtStartStandardHEammo;
        survivalBestTime = save->survivalBestTime;
        level = gameObject().scene()->buildIndex() - vocab::kLevelSceneOffset;
    } else {
        level = 1;
        for (auto& s : levelStars) s = "000";
        if (brask) brask->ammoAllTypes = {20, 0, 0};
    }
    // A scene outside the campaign's build order (a test range, say) has no
    // entry of its own: it counts as no campaign level, like survival.
    if (level < 0 || level >= static_cast<int>(levelStars.size())) level = 0;
}

void GameManagerScript::start() {
    InitLevel();
    CheckRebake();
}

void GameManagerScript::update() {
    if (const BraskScript* brask = BraskSrpt.get()) {
        auto& stats = RunStats::current();
        for (size_t i = 0; i < stats.ammo.size(); ++i) stats.ammo[i] = brask->ammoAllTypes[i];
        stats.ammoKnown = true;
    }
}

void GameManagerScript::InitLevel() {
    BraskScript* brask = BraskSrpt.get();
    GameMenuHolder* hud = GMH.get();
    if (!brask || !hud) return;  // already reported on creation
    bool selected = false;
    for (size_t type = 0; type < brask->ammoAllTypes.size(); ++type) {
        if (brask->ammoAllTypes[type] < 1) continue;
        if (!selected) {
            selected = true;
            brask->shellType = static_cast<int>(type);
            show(hud->selectionImages, type, true);
        }
        show(hud->changeAmmoButtons, type, true);
        hud->UpdateAmmo(static_cast<int>(type));
    }
    if (bonusAtStartStandardHEammo >= 1) startRoutine(hud->AddBonusAtStartAmmoCoroutine());
    else hud->InteractableBraskButtons(true);
}

void GameManagerScript::InputEnabled(bool isOn) {
    inputEnabled = isOn;
    if (AimingScript* aim = AimS.get()) aim->aimingInputEnabled = isOn;
}

std::string GameManagerScript::Txt(const std::string& name) const {
    return eng::services().localisation().text(name).value_or(std::string());
}

SaveGameStore GameManagerScript::saveStore() const { return SaveGameStore(eng::paths::dataDir(), cryptography); }

std::optional<SaveClass> GameManagerScript::SaveGameFile() const { return saveStore().SaveGameFile(); }

bool GameManagerScript::SaveGame() {
    SaveClass record;
    record.levelStars = levelStars;
    record.noAds = noAds;
    if (const BraskScript* brask = BraskSrpt.get()) record.ammoAllTypes = brask->ammoAllTypes;
    record.bonusAtStartStandardHEammo = bonusAtStartStandardHEammo;
    record.survivalBestTime = survivalBestTime;
    return saveStore().SaveGame(record);
}

bool GameManagerScript::SaveGameWithSaveClass(const SaveClass& save) const {
    return saveStore().SaveGameWithSaveClass(save);
}

bool GameManagerScript::DeleteSave() const { return saveStore().DeleteSave(); }

void GameManagerScript::CheckRebake() {
    if (!navMeshIsBusy) {
        navMeshIsBusy = true;
        startRoutine(RebakeNavMeshCoroutine());
    } else {
        rebakeAgain = true;
    }
}

eng::Routine GameManagerScript::RebakeNavMeshCoroutine() {
    if (eng::NavMeshSurface* s = navMeshSurfaceHumanoid.get()) s->updateNavMesh();
    if (eng::NavMeshSurface* s = navMeshSurfaceVehicle.get()) s->updateNavMesh();
    co_await eng::wait(0.5);
    if (rebakeAgain) {
        rebakeAgain = false;
        startRoutine(RebakeNavMeshCoroutine());
    } else {
        navMeshIsBusy = false;
    }
}

int GameManagerScript::liveEnemyCount() const {
    const eng::Transform* rus = rusT.get();
    if (!rus) return 0;
    int n = 0;
    for (const eng::Transform* child : rus->children())
        if (!child->gameObject().destroyRequested()) ++n;
    return n;
}

eng::Routine GameManagerScript::CheckRusActiveCoroutine() {
    for (;;) {
        const int count = liveEnemyCount();
        co_await eng::wait(1.0);
        // A battle that is lost stays lost, even once no enemy is left in it.
        if (gameOver) co_return;
        if (count <= 0) {
            if (GameMenuHolder* hud = GMH.get()) hud->MissionComplete();
            co_return;
        }
    }
}

eng::Routine GameManagerScript::RusRetreatCheckerCoroutine(eng::Ref<UnitScript> unit) {
    for (;;) {
        UnitScript* u = unit.get();
        // A unit that other code destroyed has gone; it did not escape.
        if (!u || u->destroyRequested() || u->gameObject().destroyRequested()) co_return;
        if (u->transform().position().z < vocab::kEscapeZ) {
            if (u->dead) co_return;
            co_await eng::wait(1.0);
            continue;
        }
        if (!u->dead) {
            u->transform().setParent(nullptr, true);
            killAllEnemies = false;
            ++RunStats::current().escaped;
        }
        co_return;
    }
}

}  // namespace brask
