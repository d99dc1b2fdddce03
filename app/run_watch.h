#pragma once
// What a long headless run watches: the frame cost, the process's memory and
// the attackers in play, printed as one line per period of game time; and the
// gun kept whole for a run that must not end (soak runs only).
#include <cstdio>
#include <vector>

namespace eng {
class Runtime;
}

namespace brask {

class RunWatch {
public:
    // Every `period` seconds of game time a line goes to `out`.
    RunWatch(double period, std::FILE* out) : period_(period), out_(out) {}
    // After each frame: its wall time in seconds.
    void frame(eng::Runtime& rt, double wallSeconds);
    // The highest count of live attackers seen, and the resident memory at
    // each line (kB), for the end of the run.
    int mostUnits() const { return mostUnits_; }

private:
    double period_;
    std::FILE* out_;
    double next_ = 0;
    std::vector<double> frames_;
    int mostUnits_ = 0;
    int periodMost_ = 0;
};

// The howitzer given more health than any frame's hits can take: it can't be
// destroyed while this runs each frame.
void keepGunWhole(eng::Runtime& rt);

// Resident memory of this process in kB; 0 when it can't be read.
long residentKb();

}  // namespace brask
