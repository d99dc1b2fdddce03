#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace eng::log {

enum class Level { Info, Warning, Error };

void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);
void write(Level level, std::string_view line);

// Also write to this file (appending); empty path closes it. False when it can't be opened.
bool openFile(const std::string& path);
void setQuiet(bool quiet);  // stderr off (the file and sinks still get lines)
// Plain lines go to stderr only when verbose (the default; the game turns it
// off unless --verbose, so a run shows warnings and errors only); warnings and
// errors always do. The file and sinks get all.
void setVerbose(bool verbose);

// Extra receivers, for tests. Returns an id for removeSink.
int addSink(std::function<void(Level, std::string_view)> sink);
void removeSink(int id);

}  // namespace eng::log
