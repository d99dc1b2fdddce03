#pragma once
// The brask command line.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brask {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false, version = false, headless = false, autoplay = false, passive = false, campaign = false, checkAssets = false, verbose = false;
    bool invulnerable = false;  // headless only: the howitzer can't be destroyed (soak runs)
    bool person = false;        // the built-in player as a person plays (tests and their replays)
    std::string recordInputFile;  // headless: the run's input written as a replay
    double watchEvery = 0;      // headless: a line on frame cost, memory and units every so many game seconds
    std::string scene;  // index or name; empty: scene 0
    uint64_t seed = 1;
    bool seedGiven = false;
    double maxTime = 0;  // game seconds; 0: no limit (headless needs one)
    double fixedDt = 1.0 / 60.0;
    int stepsPerFrame = 0;  // a window: that many --fixed-dt steps a drawn frame (0: real time)
    std::string inputFile, reportFile, logFile, dataDir, configDir, lang, assetsDir;
    std::string frameTimesFile;  // each frame's time, one line a frame
    std::string screenshot;
    double at = 0;
    int width = 1280, height = 720;
};

// Throws UsageError with a one-line message.
Options parseOptions(const std::vector<std::string>& args);
const char* usageText();

}  // namespace brask
