#pragma once
// Leaving the game and opening a web page in the user's browser.
#include <string>

namespace eng::platform {

// Opens an http(s) address with xdg-open, without a shell; other schemes are refused.
bool openUrl(const std::string& url);
// Turn opening off (headless runs and tests); calls are logged instead.
void setOpenUrlEnabled(bool on);

}  // namespace eng::platform
