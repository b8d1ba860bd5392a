#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vintrel::platform {

// $XDG_DATA_HOME (default ~/.local/share), then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share); relative entries are ignored as the base
// directory rules require.
std::vector<std::filesystem::path> xdgDataDirs();

// The locale for messages: LC_ALL, else LC_MESSAGES, else LANG; "" when none is set.
std::string messagesLocale();

}  // namespace vintrel::platform
