#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vintrel::platform {

// The user's folders by the XDG base directory rules. A variable that is unset,
// empty or relative is invalid and its default is used instead.

// $HOME when it is absolute, else the home folder of this user's passwd entry;
// empty when neither is known.
std::filesystem::path homeDir();
// $XDG_DATA_HOME, default <home>/.local/share; empty without a home.
std::filesystem::path xdgDataHome();
// $XDG_CONFIG_HOME, default <home>/.config; empty without a home.
std::filesystem::path xdgConfigHome();
// $XDG_STATE_HOME, default <home>/.local/state; empty without a home.
std::filesystem::path xdgStateHome();
// $XDG_RUNTIME_DIR when it is absolute and a folder that only this user can
// enter (owned by the effective user, mode 0700); the rules name no default.
std::optional<std::filesystem::path> xdgRuntimeDir();

// The data home, then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share); relative entries of the list are skipped.
std::vector<std::filesystem::path> xdgDataDirs();

// The locale for messages: LC_ALL, else LC_MESSAGES, else LANG; "" when none is set.
std::string messagesLocale();

}  // namespace vintrel::platform
