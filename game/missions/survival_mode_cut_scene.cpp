/*
 * Runs the endless mode as routines side by side: one keeps the clock, one spawns waves from the
 * templates, and each spawned unit gets its own watch, plus an unloading routine if it is a
 * carrier. They share _gameOver, which the clock and the spawner test after their waits, so a
 * single call to GameOver stops both. The unit cap is measured by walking the children of the
 * enemy root, not by a counter that would have to be kept in step.
 */
#include "game/missions/survival_mode_cut_scene.h"

#include <cmath>
#include <cstdio>

#include "engine/core/runtime.h"
#include "engine/nav/components.h"
#include "engine/scene/copy.h"
#include "engine/services/log.h"
#include "engine/services/services.h"
#include "engine/services/settings.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/core/phrases.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/missions/bmp2_disembark_script.h"
#include "game/missions/kamaz_disembark_script.h"
#include "game/ui/leaderboard_screen.h"
#include "game/units/vehicle_script.h"

namespace brask {

namespace {

// Soldiers a carrier template or copy will still let out: all while it carries
// them, those not yet out while it unloads.
int troopsAboard(const eng::SceneObject& g) {
    const auto* v = g.component<VehicleScript>();
    if (!v) return 0;
    if (const auto* b = g.component<BMP2DisembarkScript>())
        return v->hasTroops ? std::max(b->troopsNum, 0) : b->stillAboard();
    if (const auto* k = g.component<KamazDisembarkScript>())
        return v->hasTroops ? std::max(k->troopsNum, 0) : k->stillAboard();
    return 0;
}

}  // namespace

// The array points at this object's own lists and is null until now, so this must run before the
// spawning routine indexes it.
void SurvivalModeCutScene::onCreate() {
    enemyWavesListsArray = {&enemyWaveList_0, &enemyWaveList_1, &enemyWaveList_2, &enemyWaveList_3,
                            &enemyWaveList_4, &enemyWaveList_5, &enemyWaveList_6};
}

void SurvivalModeCutScene::update() {
    if (eng::Leaderboard* lb = eng::services().leaderboard.get()) lb->poll();
}

void SurvivalModeCutScene::beforeFirstFrame() {
    CutScene::beforeFirstFrame();
    if (eng::Leaderboard* lb = eng::services().leaderboard.get()) {
        // The service's own log is off unless the player's settings ask for it.
        const eng::Settings* s = eng::services().settings.get();
        lb->activate(s && s->getInt("leaderboardDebugLog", 0) != 0);
        // The sign-in result is ignored, so the run starts whether or not it succeeds.
        lb->signIn([](bool) {});
    }
    startRoutine(TimerCoroutine());
    startRoutine(SpawnEnemyWavesCoroutine());
}

eng::Routine SurvivalModeCutScene::LevelCoroutine() {
    co_await eng::waitUntil([this] { return FireButtonShown(); });
    SetAmmo(0, 1000000);
    ShowHelpText(helpText.get(), std::string(phrase::HelpText5));
    co_await eng::waitUntil([this] { return FireButtonUsable(); });
    // The help text stays until the fire button has been usable and then stops being so.
    co_await eng::waitUntil([this] { return !FireButtonUsable(); });
    HideHelpText(helpText.get());
}

std::string SurvivalModeCutScene::clockText(float seconds) {
    // Negative and NaN times fail the comparison and show as 00:00.
    const int64_t s = seconds > 0.f ? static_cast<int64_t>(seconds) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return buf;
}

int64_t SurvivalModeCutScene::scoreOf(float seconds) {
    const float ms = seconds * 1000.f;
    // Written as a negation so that NaN also gives 0. The next test caps huge values before the
    // cast, which is undefined for a float outside the int64 range. 61.5 s gives 61500.
    if (!(ms > 0.f)) return 0;
    if (ms >= 9.2e18f) return INT64_MAX;
    return static_cast<int64_t>(ms);
}

eng::Routine SurvivalModeCutScene::TimerCoroutine() {
    for (;;) {
        const double start = eng::time().time;
        co_await eng::wait(0.5);
        if (_gameOver) co_return;
        // Adds the time really elapsed, since a wait can end later than the half second asked for.
        // The test above comes first, so the interval in which the run ended is not added.
        timer += static_cast<float>(eng::time().time - start);
        RunStats::current().survivalTime = timer;
        if (eng::Text* t = timerValue.get()) t->text = clockText(timer);
    }
}

int SurvivalModeCutScene::unitsOf(const eng::SceneObject& unitTemplate) { return 1 + troopsAboard(unitTemplate); }

int SurvivalModeCutScene::liveUnits() const {
    const eng::Transform* rus = battle().rusT.get();
    if (!rus) return 0;
    int n = 0;
    for (const eng::Transform* c : rus->children()) {
        const eng::SceneObject& g = c->sceneObject();
        const auto* u = g.component<UnitScript>();
        if (!u || u->dead || g.destroyRequested() || !g.activeWithParents()) continue;
        // A carrier still holding 8 soldiers counts as 9, so the room they need is taken before
        // they get out.
        n += 1 + troopsAboard(g);
    }
    return n;
}

void SurvivalModeCutScene::spawn(const eng::SceneObject& unitTemplate) {
    eng::Transform* rus = battle().rusT.get();
    if (!rus) return;
    // Turned round from the template's own heading: a template authored facing
    // away from the gun comes at it, and one turned a little keeps that turn.
    const eng::Transform& t = unitTemplate.transform();
    // Half a turn about the vertical axis, applied on the left so it acts in world space: a
    // template heading of 10 degrees becomes 190.
    const eng::Quat turn = glm::angleAxis(glm::pi<float>(), eng::Vec3(0.f, 1.f, 0.f));
    eng::SceneObject* copy = nullptr;
    // A template that cannot be copied is logged and skipped, and the rest of the wave still
    // comes.
    try {
        copy = eng::instantiate(unitTemplate, rus, t.position(), turn * t.rotation());
    } catch (const std::invalid_argument& e) {
        eng::log::error(std::string("survival: ") + e.what());
        return;
    }
    copy->setActive(true);
    auto* bot = copy->component<BotScript>();
    if (!bot) return;
    startRoutine(CheckUnitToDeleteCoroutine(eng::Ref<BotScript>(bot)));
    if (bot->kind == UnitScript::Kind::carrier)
        if (auto* v = dynamic_cast<VehicleScript*>(bot))
            startRoutine(BMP_DisembarkCoroutine(eng::Ref<VehicleScript>(v)));
}

eng::Routine SurvivalModeCutScene::SpawnEnemyWavesCoroutine() {
    firstPass_ = true;
    // The number indexes the seven-entry array below, so an authored value out of range is
    // corrected before the loop.
    if (enemyWaveNum < 0 || enemyWaveNum > 6) {
        eng::log::warn(objectName() + ": enemyWaveNum " + std::to_string(enemyWaveNum) +
                       " is outside 0..6; starting at wave 0");
        enemyWaveNum = 0;
    }
    for (;;) {
        if (_gameOver) co_return;
        std::vector<eng::Ref<eng::SceneObject>> wave;
        int size = 0;
        for (const eng::Ref<eng::SceneObject>& m : *enemyWavesListsArray[static_cast<size_t>(enemyWaveNum)]) {
            const eng::SceneObject* g = m.get();
            if (!g || g->destroyRequested()) continue;
            // Templates with "Add" in their name are left out until the seven lists have been
            // played through once.
            if (firstPass_ && g->name().find(_Add) != std::string::npos) continue;
            wave.push_back(m);
            size += unitsOf(*g);
        }
        // A wave that would pass the cap waits for room (one larger than the cap
        // comes once the field is clear, cut to the cap).
        while (liveUnits() > 0 && liveUnits() + size > maxLiveUnits) {
            co_await eng::wait(1.0);
            if (_gameOver) co_return;
        }
        for (const eng::Ref<eng::SceneObject>& m : wave) {
            const eng::SceneObject* g = m.get();
            // Recounted for each template because every spawn changes the total. One that does not
            // fit is passed over, and a smaller one later in the list may still come. The template
            // may also have gone during the wait.
            if (!g || liveUnits() + unitsOf(*g) > maxLiveUnits) continue;
            spawn(*g);
        }
        ++waves_;
        RunStats::current().survivalWaves = waves_;

        // Holds the active units of earlier waves too, so survivors also delay the early start of
        // the next wave.
        std::vector<eng::Ref<BotScript>> snapshot;
        if (const eng::Transform* rus = battle().rusT.get())
            for (const eng::Transform* c : rus->children())
                if (c->sceneObject().activeWithParents())
                    if (auto* b = c->sceneObject().component<BotScript>()) snapshot.emplace_back(b);
        float countdown = nextWaveDelay;
        bool waited = false;
        // Counts in whole polls of a second, so a delay of 9.52 still takes ten polls and 8.64
        // takes nine.
        while (countdown > 0.f) {
            countdown -= 1.f;
            // Walks backwards so that erasing an entry does not shift those still to be checked.
            for (size_t i = snapshot.size(); i-- > 0;) {
                // Retreating units and trucks with fewer than two waypoints left no longer hold
                // the next wave back.
                const BotScript* b = snapshot[i].get();
                if (deadOrGone(b) || b->order == BotScript::Order::retreating ||
                    (b->kind == UnitScript::Kind::truck && b->waypointTsList.size() < 2))
                    snapshot.erase(snapshot.begin() + static_cast<long>(i));
            }
            waited = true;
            // A cleared field replaces the rest of the countdown with the short emptyFieldWait.
            if (snapshot.empty()) {
                co_await eng::wait(emptyFieldWait);
                break;
            }
            co_await eng::wait(1.0);
        }
        // A delay authored at 0 or below would spawn every wave in one frame.
        if (!waited) co_await eng::nextFrame();
        // From 10 s the delay goes to about 9.52, then 9.07. It is not reset when the lists start
        // over. A factor of 0 or below leaves it unchanged.
        if (delayFactor > 0.f) nextWaveDelay /= delayFactor;
        if (++enemyWaveNum > 6) {
            enemyWaveNum = 0;
            firstPass_ = false;
        }
    }
}

eng::Routine SurvivalModeCutScene::CheckUnitToDeleteCoroutine(eng::Ref<BotScript> BS) {
    return ExitWatchCoroutine(std::move(BS), {}, unitWatch);
}

eng::Routine SurvivalModeCutScene::BMP_DisembarkCoroutine(eng::Ref<VehicleScript> VS) {
    // The copy and its troop component have their first frame (their wiring) before any test.
    co_await eng::nextFrame();
    for (;;) {
        // Fetched again after each wait, because the unit may have been destroyed meanwhile.
        const VehicleScript* v = VS.get();
        if (deadOrGone(v)) co_return;
        if (v->waypointTsList.size() <= 1 || !v->hasTroops) break;
        co_await eng::wait(1.0);
    }
    VehicleScript* v = VS.get();
    if (v->dead) co_return;
    if (eng::NavMeshAgent* a = v->agent.get()) a->speed = disembarkSpeed;
    // The tiny hit is the cue to unload, and is skipped if the troops are already out.
    if (v->hasTroops) TokenDamage(v, 0.01f, eng::Vec3(0.f));
}

void SurvivalModeCutScene::BattleLost(Loss) { GameOver(); }

void SurvivalModeCutScene::GameOver() {
    if (_gameOver) return;
    // Set before anything else, so a repeated call returns at once and neither saves nor reports
    // again.
    _gameOver = true;
    // Minutes and seconds go to separate texts without padding: 125.7 s gives "2" and "5".
    const auto minutes = [](float t) { return std::to_string(static_cast<int64_t>(std::max(t, 0.f)) / 60); };
    const auto secs = [](float t) { return std::to_string(static_cast<int64_t>(std::max(t, 0.f)) % 60); };
    auto put = [](std::vector<eng::Ref<eng::Text>>& texts, size_t i, const std::string& s) {
        if (i < texts.size())
            if (eng::Text* t = texts[i].get()) t->text = s;
    };
    put(timeSurvivedValuesTexts, 0, minutes(timer));
    put(timeSurvivedValuesTexts, 1, secs(timer));

    GameManagerScript* g = GMS.get();
    if (g) {
        const float b = g->survivalBestTime;
        // A stored best of 0 or less means there is no record yet: this run is saved as the best
        // and the best-time label is hidden.
        if (b > 0.f) {
            // Saved before the texts are filled, so a beaten record shows the new time.
            if (b < timer) {
                g->survivalBestTime = timer;
                g->SaveGame();
            }
            put(bestTimeValuesTexts, 0, minutes(g->survivalBestTime));
            put(bestTimeValuesTexts, 1, secs(g->survivalBestTime));
            if (eng::SceneObject* o = yourBestTimeTextObj.get()) o->setActive(true);
        } else {
            if (eng::SceneObject* o = yourBestTimeTextObj.get()) o->setActive(false);
            g->survivalBestTime = timer;
            g->SaveGame();
        }
    }
    if (eng::Leaderboard* lb = eng::services().leaderboard.get()) lb->reportScore(scoreOf(timer), leaderBoard);

    RunStats& stats = RunStats::current();
    stats.survivalTime = timer;
    stats.survivalWaves = waves_;
    // A negative battleTime means not yet set; a value already there is kept.
    if (stats.battleTime < 0) stats.battleTime = eng::time().time;
    // Without a game manager the loss is put down to the howitzer.
    stats.result = lossResult(g ? g->loss : Loss::howitzerDestroyed);
    if (eng::SceneObject* menu = gameOverMunuObj.get()) {
        menu->transform().moveLastAmongSiblings();
        menu->setActive(true);
    }
}

void SurvivalModeCutScene::ShowLB() {
    // The game's own leaderboard screen is preferred; the service's is the fallback.
    if (LeaderboardScreen* s = leaderboardScreen.get()) s->Open();
    else if (eng::Leaderboard* lb = eng::services().leaderboard.get()) lb->show(leaderBoard);
}

void SurvivalModeCutScene::GameOverMenuCancelButton() {
    // Only hides the menu; the run stays over.
    if (eng::SceneObject* menu = gameOverMunuObj.get()) menu->setActive(false);
}

}  // namespace brask
