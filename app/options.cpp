/*
 * Turns the command line into one Options value, or throws UsageError at the first thing it can't
 * accept. parseOptions walks the arguments once and writes over the defaults that Options starts
 * with, while two helpers turn numeric text into range-checked values. Rules that tie several
 * options together wait until the walk is over, so flags may come in whatever order. Nothing here
 * opens a file or looks up a scene: names and paths are stored as given.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace brask {

// A raw string literal, so line breaks and spaces print as they stand and the pointer stays valid
// for the whole run. The defaults quoted in it (seed 1, 1/60 s, 1280x720) are typed by hand and
// set again in Options, so a change to one needs the other.
const char* usageText() {
    return R"(usage: brask [options]

  brask                                   window, the first scene of the build list
  brask --scene N|NAME                    start in a scene, by build index or name
  brask --headless --scene N --max-time SECONDS [--seed S] [--autoplay|--passive]
        [--person] [--input FILE] [--record-input FILE] [--report FILE|-]
        [--fixed-dt SECONDS] [--width W --height H]
  brask --scene N --screenshot FILE --at SECONDS [--width W --height H]
  brask --check-assets                    check every scene, template and phrase file,
                                          the build list and the campaign table

options:
  --headless          no window and no sound; fixed frame delta; as fast as possible
  --scene N|NAME      scene by build index (the order of scenes/build.json in the
                      asset folder) or by name ("range")
  --seed S            seed of the random source (default 1)
  --max-time SECONDS  stop after this much game time (needed with --headless)
  --fixed-dt SECONDS  frame delta of a headless run (default 1/60)
  --steps-per-frame N in a window (or a browser), step N frames of --fixed-dt
                      for each frame drawn, faster than real time (0: real time)
  --autoplay          a built-in player plays through the touch and button paths,
                      restarting a lost battle up to three times
  --passive           a built-in player that only confirms orders and fires one
                      shell at the ground where a level waits for a first shot
  --campaign          headless with --autoplay: go on after each battle, through
                      the map, until every campaign level is won, one is lost
                      for good (three restarts) or the time is up
  --invulnerable      (tests, --headless only) the howitzer can't be destroyed
  --watch-every SECS  (--headless) print frame times p50/p99, memory and live
                      attackers to stderr every SECS of game time
  --person            (tests) a built-in player that plays as a person might: it
                      looks a few seconds before each shot, aims at the marked
                      target, and puts every third standard round 9 m beside it
  --input FILE        replay timed touches and button presses from a JSON file
  --record-input FILE (--headless) write the run's touches, presses and keys to
                      FILE as --input replays them (of a run with --person, say)
  --report FILE|-     write a JSON summary of the run (- for standard output;
                      a device or a pipe is written into, never replaced)
  --log FILE          also write log lines to FILE (every line)
  --verbose           print the plain diagnostic lines too, not only warnings
                      and errors
  --frame-times FILE  write each frame's time to FILE ("frame,ms" lines; F3 in a
                      window shows the frame rate)
  --data-dir DIR      where the save file lives (default: $XDG_DATA_HOME/brask)
  --config-dir DIR    where the settings live (default: $XDG_CONFIG_HOME/brask)
  --lang LANGUAGE     English or Ukrainian, for this run (the stored choice, else
                      the system's locale, otherwise)
  --assets DIR        the asset folder (default: $BRASK_ASSETS, else the installed
                      ../share/brask/assets, else the source tree's)
  --screenshot FILE   render in a window, write a PNG at --at seconds and exit
  --at SECONDS        seconds of the run at which the screenshot is taken
  --width W, --height H   window size, or the screen of a headless run (default 1280x720)
  --check-assets      check every asset file and exit (0: all good, 2: broken)
  --help, --version

exit codes: 0 a finished run, 2 bad arguments, unreadable assets or settings,
or no display to open a window on (--headless needs none).
)";
}

namespace {

// Accepts what strtod reads, as long as it uses up the whole text and lies in [lo, hi], both ends
// included. "1e3" gives 1000; "5s" stops at the "s" and is refused.
double parseNumber(const std::string& flag, const std::string& v, double lo, double hi) {
    // strtod sets errno on a range error but doesn't clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // Empty text needs its own test, since strtod leaves end at the terminator there and returns
    // 0. isfinite is what stops "nan", because both range comparisons are false for it.
    if (v.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(d) || d < lo || d > hi)
        throw UsageError(flag + ": expected a number in [" + std::to_string(lo) + ", " + std::to_string(hi) +
                         "], got \"" + v + "\"");
    return d;
}

// The same scheme for whole numbers, in base 10 only: "010" is 10, and "12.5" is refused at the
// dot. The bounds have to fit an int, as the result is narrowed after the check.
int parseInt(const std::string& flag, const std::string& v, long lo, long hi) {
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno == ERANGE || n < lo || n > hi)
        throw UsageError(flag + ": expected a whole number in [" + std::to_string(lo) + ", " + std::to_string(hi) +
                         "], got \"" + v + "\"");
    return static_cast<int>(n);
}

}  // namespace

// args holds the options alone: a program name in front would be refused as an unknown option.
// When an option is repeated, the later value replaces the earlier one.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop's own ++i then steps past it.
        // The argument is taken whatever it looks like, which lets "-" through for --report and
        // leaves a negative number to the range check. The reference a was bound before the move
        // and still names the flag in messages.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + ": needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--headless") o.headless = true;
        else if (a == "--autoplay") o.autoplay = true;
        else if (a == "--passive") o.passive = true;
        else if (a == "--person") o.person = true;
        else if (a == "--record-input") o.recordInputFile = value();
        else if (a == "--campaign") o.campaign = true;
        else if (a == "--invulnerable") o.invulnerable = true;
        else if (a == "--watch-every") o.watchEvery = parseNumber(a, value(), 1, 1e7);
        else if (a == "--verbose") o.verbose = true;
        else if (a == "--check-assets") o.checkAssets = true;
        else if (a == "--scene") {
            // Kept as text, because an index and a name are both allowed. Empty is refused since
            // an empty scene in Options already means that none was given.
            o.scene = value();
            if (o.scene.empty()) throw UsageError("--scene: expected a build index or a scene name");
        } else if (a == "--seed") {
            const std::string& v = value();
            errno = 0;
            char* end = nullptr;
            const unsigned long long s = std::strtoull(v.c_str(), &end, 10);
            // The minus sign is tested by hand because strtoull accepts it and wraps the result:
            // "-1" would come back as 18446744073709551615.
            if (v.empty() || v[0] == '-' || *end != '\0' || errno == ERANGE)
                throw UsageError("--seed: expected a whole number >= 0, got \"" + v + "\"");
            o.seed = s;
            // Tells an explicit "--seed 1" from the default seed, which has the same value.
            o.seedGiven = true;
        } else if (a == "--max-time") o.maxTime = parseNumber(a, value(), 1e-6, 1e7);
        else if (a == "--fixed-dt") o.fixedDt = parseNumber(a, value(), 1e-4, 0.25);
        else if (a == "--steps-per-frame") o.stepsPerFrame = parseInt(a, value(), 0, 100);
        else if (a == "--input") o.inputFile = value();
        else if (a == "--report") o.reportFile = value();
        else if (a == "--log") o.logFile = value();
        else if (a == "--frame-times") o.frameTimesFile = value();
        else if (a == "--data-dir") o.dataDir = value();
        else if (a == "--config-dir") o.configDir = value();
        else if (a == "--assets") o.assetsDir = value();
        else if (a == "--lang") {
            o.lang = value();
            // The match is exact, capitals included. Without the option, lang stays empty.
            if (o.lang != "English" && o.lang != "Ukrainian")
                throw UsageError("--lang: expected English or Ukrainian, got \"" + o.lang + "\"");
        } else if (a == "--screenshot") o.screenshot = value();
        else if (a == "--at") o.at = parseNumber(a, value(), 0, 1e6);
        else if (a == "--width") o.width = parseInt(a, value(), 64, 8192);
        else if (a == "--height") o.height = parseInt(a, value(), 64, 8192);
        else throw UsageError("unknown option \"" + a + "\" (see brask --help)");
    }
    if (o.headless && !o.screenshot.empty()) throw UsageError("--screenshot needs a window: drop --headless");
    // Zero stands for "not given" here: parseNumber lets nothing below 1e-6 through for
    // --max-time, so a value from the user can't be mistaken for the default. --watch-every relies
    // on the same idea with its minimum of 1.
    if (o.headless && o.maxTime <= 0) throw UsageError("--headless needs --max-time SECONDS");
    if (o.invulnerable && !o.headless) throw UsageError("--invulnerable is for headless test runs only");
    if (o.watchEvery > 0 && !o.headless) throw UsageError("--watch-every needs --headless");
    if (!o.recordInputFile.empty() && !o.headless) throw UsageError("--record-input needs --headless");
    // Each bool counts as 0 or 1, so the sum is the number of built-in players chosen; none at all
    // is fine.
    if (o.person + o.autoplay + o.passive > 1) throw UsageError("--autoplay, --passive and --person: choose one");
    // An explicit 0 equals the default and passes in a headless or screenshot run too.
    if (o.stepsPerFrame > 0 && (o.headless || !o.screenshot.empty()))
        throw UsageError("--steps-per-frame is for a window: headless and screenshot runs step fixed frames already");
    return o;
}

}  // namespace brask
