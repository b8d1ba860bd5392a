#include "XdgPaths.h"

#include <cstdlib>
#include <string_view>

namespace vintrel::platform {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void addIfAbsolute(std::vector<std::filesystem::path>& dirs, std::string_view dir) {
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
}

}  // namespace

std::vector<std::filesystem::path> xdgDataDirs() {
    std::vector<std::filesystem::path> dirs;

    std::string home = env("XDG_DATA_HOME");
    if (home.empty() && !env("HOME").empty()) home = env("HOME") + "/.local/share";
    addIfAbsolute(dirs, home);

    std::string list = env("XDG_DATA_DIRS");
    if (list.empty()) list = "/usr/local/share:/usr/share";
    std::string_view rest = list;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        addIfAbsolute(dirs, rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (std::string value = env(name); !value.empty()) return value;
    }
    return {};
}

}  // namespace vintrel::platform
