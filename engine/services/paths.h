#pragma once
// Where the game keeps its files: the data folder (save file, leaderboard) and
// the config folder (settings). XDG by default, overridable from the command line.
#include <filesystem>

namespace eng::paths {

// $XDG_DATA_HOME/brask (~/.local/share/brask), unless set.
std::filesystem::path dataDir();
// $XDG_CONFIG_HOME/brask (~/.config/brask), unless set.
std::filesystem::path configDir();
void setDataDir(const std::filesystem::path& p);
void setConfigDir(const std::filesystem::path& p);
// Creates the folder (and parents) when missing; false when it can't.
bool ensureDir(const std::filesystem::path& p);

// Writes `bytes` to `path` atomically: a temporary file in the same folder,
// fsync, rename over the target, fsync the folder. False (and the old file
// untouched) on any failure. A target that exists and is no regular file (a
// device, a pipe) is written in place instead; a folder is refused.
bool writeFileAtomic(const std::filesystem::path& path, const std::string& bytes);
// Removes the temporary files a write of `path` left behind when its process
// died (".<name>.XXXXXX" beside it); a write still going on keeps its file.
// Returns how many were removed.
int removeStaleTemporaries(const std::filesystem::path& path);

}  // namespace eng::paths
