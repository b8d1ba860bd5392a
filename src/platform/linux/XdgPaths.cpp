/*
 * Works out the user's base folders from the environment, falling back to defaults below the home
 * folder. Each of the data, config and state lookups goes through baseDir(), which asks homeDir()
 * only when the variable is unusable, and homeDir() in turn asks the passwd database only when
 * HOME is. Nothing is cached or created, so each call sees the environment as it is then.
 */
#include "XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string_view>

namespace vintrel::platform {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isAbsolute(std::string_view dir) {
    return !dir.empty() && dir.front() == '/';
}

void addIfAbsolute(std::vector<std::filesystem::path>& dirs, std::string_view dir) {
    if (isAbsolute(dir)) dirs.emplace_back(dir);
}

std::string passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested.
    // pw_dir points into the buffer and is copied into the returned string before the buffer goes
    // away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

// $`name` when absolute, else <home>/`fallback`.
std::filesystem::path baseDir(const char* name, const char* fallback) {
    if (const std::string value = env(name); isAbsolute(value)) return value;
    const std::filesystem::path home = homeDir();
    // Appending to an empty home would give a relative path such as ".config", resolved against
    // the working directory.
    return home.empty() ? home : home / fallback;
}

}  // namespace

std::filesystem::path homeDir() {
    if (const std::string home = env("HOME"); isAbsolute(home)) return home;
    if (const std::string home = passwdHome(); isAbsolute(home)) return home;
    return {};
}

std::filesystem::path xdgDataHome() {
    return baseDir("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path xdgConfigHome() {
    return baseDir("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path xdgStateHome() {
    return baseDir("XDG_STATE_HOME", ".local/state");
}

std::optional<std::filesystem::path> xdgRuntimeDir() {
    const std::string dir = env("XDG_RUNTIME_DIR");
    if (!isAbsolute(dir)) return std::nullopt;
    struct stat info {};
    // The mask includes the set-ID and sticky bits, so mode 01700 is refused just as 0755 is.
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != 0700)
        return std::nullopt;
    return dir;
}

std::vector<std::filesystem::path> xdgDataDirs() {
    std::vector<std::filesystem::path> dirs;
    if (std::filesystem::path home = xdgDataHome(); !home.empty()) dirs.push_back(std::move(home));

    std::string list = env("XDG_DATA_DIRS");
    if (list.empty()) list = "/usr/local/share:/usr/share";
    std::string_view rest = list;
    // "/a::rel:/b" yields /a and /b: the empty and the relative entry are skipped, the order is
    // kept and duplicates would stay.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        addIfAbsolute(dirs, rest.substr(0, colon));
        // The last entry has no colon; going on would add 1 to npos, wrap to 0 and loop forever.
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
