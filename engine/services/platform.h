#pragma once
// Leaving the game, opening a web page in the user's browser and what the
// machine lends the process.
#include <string>

namespace eng::platform {

// Opens an http(s) address with xdg-open, without a shell; other schemes are refused.
bool openUrl(const std::string& url);
// Turn opening off (headless runs and tests); calls are logged instead.
void setOpenUrlEnabled(bool on);

// The cores this process may run on (its CPU affinity, so `taskset -c 3` gives 1;
// the machine's count where there is no affinity); at least 1.
int usableCores();

}  // namespace eng::platform
