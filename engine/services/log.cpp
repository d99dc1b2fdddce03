/*
 * Sends each line to stderr, an optional file and the registered sinks. The level helpers all go
 * through write, which reads one shared State; quiet and verbose filter stderr alone. The setters
 * change that State, so they affect later lines only.
 */
#include "engine/services/log.h"

#include <cstdio>
#include <map>

namespace eng::log {
namespace {
struct State {
    FILE* file = nullptr;
    bool quiet = false;
    bool verbose = true;  // the game turns it off unless asked; a server logs everything
    int nextId = 1;
    std::map<int, std::function<void(Level, std::string_view)>> sinks;
    ~State() { if (file) std::fclose(file); }
};
State& state() {
    static State s;
    return s;
}
const char* prefix(Level l) {
    switch (l) {
        case Level::Info: return "";
        case Level::Warning: return "warning: ";
        case Level::Error: return "error: ";
    }
    return "";
}
}  // namespace

void write(Level level, std::string_view line) {
    State& s = state();
    if (!s.quiet && (s.verbose || level != Level::Info)) std::fprintf(stderr, "%s%.*s\n", prefix(level), static_cast<int>(line.size()), line.data());
    if (s.file) {
        std::fprintf(s.file, "%s%.*s\n", prefix(level), static_cast<int>(line.size()), line.data());
        // Flushed line by line, so the file is complete up to the moment the process crashes.
        std::fflush(s.file);
    }
    for (auto& [id, sink] : s.sinks) sink(level, line);
}

void info(std::string_view line) { write(Level::Info, line); }
void warn(std::string_view line) { write(Level::Warning, line); }
void error(std::string_view line) { write(Level::Error, line); }

bool openFile(const std::string& path) {
    State& s = state();
    // The old file is closed before the new one is tried, so a failed open leaves no file logging
    // at all.
    if (s.file) { std::fclose(s.file); s.file = nullptr; }
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "a");
    return s.file != nullptr;
}

void setQuiet(bool quiet) { state().quiet = quiet; }

void setVerbose(bool verbose) { state().verbose = verbose; }

int addSink(std::function<void(Level, std::string_view)> sink) {
    State& s = state();
    s.sinks[s.nextId] = std::move(sink);
    // Ids count up, so a removed sink's id is not handed out again.
    return s.nextId++;
}

void removeSink(int id) { state().sinks.erase(id); }

}  // namespace eng::log
