#pragma once
// The phrases the game's code names, and the phrase files they are looked up
// in (i18n/<language>.json, one per language the main menu offers). Scenes and
// templates name the rest in their localised texts' `phrase` fields and in
// mission fields named `...Phrase` (or `...Phrases`, a list). `brask
// --check-assets` finds every phrase named either way in every phrase file.
#include <string>
#include <string_view>
#include <vector>

namespace brask::phrase {

// The languages of the main menu's language buttons, in button order.
inline constexpr std::string_view kLanguages[] = {"English", "Ukrainian"};

// Objectives of the campaign's order menus.
inline constexpr std::string_view DefendPositions = "UI/DefendPositions";
inline constexpr std::string_view SupportAttack = "UI/SupportAttack";
inline constexpr std::string_view DestroyConvoy = "UI/DestroyConvoy";
inline constexpr std::string_view DestroyCheckpoint = "UI/DestroyCheckpoint";
inline constexpr std::string_view MeatAssault = "UI/MeatAssault";
inline constexpr std::string_view ClearWindbreak = "UI/ClearWindbreak";
// The lost menu's title when the convoy got through (the key is spelt so).
inline constexpr std::string_view ConvoyGotThrough = "UI/ConvoySurived";

// Help texts: the lessons of levels 1 and 3, and survival's opening line.
inline constexpr std::string_view HelpText1 = "HelpMessage/Text_1";
inline constexpr std::string_view HelpText2 = "HelpMessage/Text_2";
inline constexpr std::string_view HelpText3 = "HelpMessage/Text_3";
inline constexpr std::string_view HelpText4 = "HelpMessage/Text_4";
inline constexpr std::string_view HelpText5 = "HelpMessage/Text_5";

// The HUD's ammunition notices.
inline constexpr std::string_view NoAmmo = "HelpMessage/NoAmmo";
inline constexpr std::string_view StandardHE = "HelpMessage/StandardHE";
inline constexpr std::string_view RemoteMines = "HelpMessage/RemoteMines";
inline constexpr std::string_view Cluster = "HelpMessage/Cluster";
inline constexpr std::string_view BonusAmmo = "HelpMessage/BonusAmmo";

// The result menus' summary of a battle.
inline constexpr std::string_view SummaryTime = "Summary/Time";
inline constexpr std::string_view SummaryShells = "Summary/Shells";
inline constexpr std::string_view SummaryStandardHE = "Summary/StandardHE";
inline constexpr std::string_view SummaryMines = "Summary/Mines";
inline constexpr std::string_view SummaryCluster = "Summary/Cluster";
inline constexpr std::string_view SummaryHits = "Summary/Hits";
inline constexpr std::string_view SummaryDestroyed = "Summary/Destroyed";
inline constexpr std::string_view SummaryLosses = "Summary/Losses";
// "Summary/Kind/" + a kind of the run statistics (tank, carrier, truck, vehicle, soldier).
inline constexpr std::string_view SummaryKindPrefix = "Summary/Kind/";
inline constexpr std::string_view SummaryKinds[] = {"Summary/Kind/tank", "Summary/Kind/carrier", "Summary/Kind/truck",
                                                    "Summary/Kind/vehicle", "Summary/Kind/soldier"};

// Survival: the clock's label, and the game-over menu with the time held out,
// the best time and the leaderboard button (its script fills in the numbers).
inline constexpr std::string_view SurvivalTime = "Survival/Time";
inline constexpr std::string_view GameOver = "Survival/GameOver";
inline constexpr std::string_view TimeSurvived = "Survival/TimeSurvived";
inline constexpr std::string_view BestTime = "Survival/BestTime";
inline constexpr std::string_view Minutes = "Survival/Minutes";
inline constexpr std::string_view Seconds = "Survival/Seconds";
inline constexpr std::string_view Leaderboard = "Survival/Leaderboard";
// The leaderboard screen: which board it shows, the player's best ({time},
// {rank}) or none yet, and that a new name could not be saved.
inline constexpr std::string_view LeaderboardLocal = "Leaderboard/Local";
// The web build keeps no board (docs/web.md).
inline constexpr std::string_view LeaderboardBrowser = "Leaderboard/Browser";
inline constexpr std::string_view LeaderboardOnline = "Leaderboard/Online";
inline constexpr std::string_view LeaderboardWaiting = "Leaderboard/Waiting";
inline constexpr std::string_view LeaderboardOffline = "Leaderboard/Offline";
inline constexpr std::string_view LeaderboardYourBest = "Leaderboard/YourBest";
inline constexpr std::string_view LeaderboardNoRun = "Leaderboard/NoRun";
inline constexpr std::string_view LeaderboardNameNotSaved = "Leaderboard/NameNotSaved";

// Every phrase above: each must be in every phrase file.
// clang-format off
inline constexpr std::string_view kNamedInCode[] = {
    DefendPositions, SupportAttack, DestroyConvoy, DestroyCheckpoint, MeatAssault, ClearWindbreak, ConvoyGotThrough,
    HelpText1, HelpText2, HelpText3, HelpText4, HelpText5,
    NoAmmo, StandardHE, RemoteMines, Cluster, BonusAmmo,
    SummaryTime, SummaryShells, SummaryStandardHE, SummaryMines, SummaryCluster, SummaryHits, SummaryDestroyed,
    SummaryLosses, SummaryKinds[0], SummaryKinds[1], SummaryKinds[2], SummaryKinds[3], SummaryKinds[4],
    SurvivalTime, GameOver, TimeSurvived, BestTime, Minutes, Seconds, Leaderboard,
    LeaderboardLocal, LeaderboardBrowser, LeaderboardOnline, LeaderboardWaiting, LeaderboardOffline, LeaderboardYourBest,
    LeaderboardNoRun, LeaderboardNameNotSaved,
};
// clang-format on

// The phrase file of a language, under the asset folder.
std::string fileOf(std::string_view language);

// A phrase the game uses and where: "game code", or a file and the place in it.
struct Use {
    std::string phrase;
    std::string where;
};
// Every phrase the scene and template files name, in file order.
std::vector<Use> usedInFiles();

// The phrase files' problems, one line each naming the file and the place: a
// file missing, not UTF-8, no JSON object, a value no string, or a phrase the
// game uses (in code or in a file) absent.
std::vector<std::string> problems();

}  // namespace brask::phrase
