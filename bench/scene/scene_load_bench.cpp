// Loading, waking, stepping and unloading a scene of N sibling objects, at
// the root and under one parent: each step should grow with N, not N².
// Prints seconds per step for each N and how 200k compares with 8 x 25k.
//   bench_scene_load [largest N, default 200000]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/scene/assets.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The stream is a temporary, so the file is flushed and closed before write() returns and the
// runtime can read it whole.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string siblings(int n, bool underParent) {
    std::string list;
    list.reserve(static_cast<size_t>(n) * 48);
    for (int i = 0; i < n; ++i) {
        if (i) list += ",\n";
        // Objects lie on a grid 1,000 wide: number 2500 goes to x 500, z 2.
        list += R"({"name": "Crate)" + std::to_string(i) + R"(", "position": [)" + std::to_string(i % 1000) + ", 0, " +
                std::to_string(i / 1000) + "]}";
    }
    if (underParent) return R"({"objects": [{"name": "Yard", "children": [)" + list + "]}]}";
    return R"({"objects": [)" + list + "]}";
}

struct Figures {
    double load = 0, step = 0, unload = 0;
    double total() const { return load + step + unload; }
};

// Writes the scene file before the clock starts and uses a new Runtime for every size, so no run
// works on objects left by another.
Figures run(const fs::path& root, int n, bool underParent) {
    write(root / "scenes/big.json", siblings(n, underParent));
    eng::assets::setRoot(root);
    Figures f;
    eng::Runtime rt;
    rt.setSceneSource(std::make_shared<eng::FileSceneSource>());
    auto t = Clock::now();
    // Index 0 is "big", the only scene main() lists in build.json.
    rt.loadSceneNow(0);
    f.load = since(t);
    t = Clock::now();
    rt.step(0.02f);
    f.step = since(t);
    t = Clock::now();
    rt.unloadAll();
    f.unload = since(t);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 200000;
    // The process id keeps two benches running at once out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("brask-scene-bench-" + std::to_string(::getpid()));
    write(root / "project.json", R"({"fixedDeltaTime": 0.02})");
    write(root / "scenes/build.json", R"({"scenes": ["big"]})");
    for (const bool underParent : {false, true}) {
        std::printf("%s\n%8s %9s %9s %9s %9s\n", underParent ? "siblings under one parent" : "siblings at the root",
                    "objects", "load s", "step s", "unload s", "total s");
        double first = 0, last = 0;
        int firstN = 0, lastN = 0;
        // By default the sizes are 25,000, 50,000, 100,000 and 200,000.
        for (int n = largest / 8; n <= largest; n *= 2) {
            const Figures f = run(root, n, underParent);
            std::printf("%8d %9.3f %9.3f %9.3f %9.3f\n", n, f.load, f.step, f.unload, f.total());
            if (!firstN) {
                firstN = n;
                first = f.total();
            }
            lastN = n;
            last = f.total();
        }
        // With the default sizes, near 1 means the time grew with N and near 8 that it grew with
        // N². If 25,000 objects take 0.5 s, 200,000 taking 4 s print 1.00 and taking 32 s print
        // 8.00.
        if (first > 0)
            std::printf("%d objects took %.2f x the time of %d x %d objects\n\n", lastN,
                        last / (first * lastN / firstN), lastN / firstN, firstN);
    }
    // The overload with an error code doesn't throw, so a failed clean-up can't end the bench with
    // an exception.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
