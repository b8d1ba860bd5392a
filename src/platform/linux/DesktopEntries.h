#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel::platform {

// What we use of one freedesktop desktop entry file.
struct DesktopEntry {
    std::string id;                   // file ID without ".desktop", e.g. "org.gnome.Nautilus"
    std::optional<std::string> name;  // `Name` in the best matching locale
    std::string icon;                 // `Icon`: a theme icon name or an absolute path
    std::string startupWMClass;
    std::string type;
    bool hidden = false;  // `Hidden=true`: the user deleted it; it masks entries of later folders
};

// Locale keys to try for `Name[...]`, best first. For "sr_RS.UTF-8@latin" that is
// "sr_RS@latin", "sr_RS", "sr@latin", "sr"; nothing for "", "C" and "POSIX".
std::vector<std::string> localeCandidates(std::string_view locale);

// Reads the `[Desktop Entry]` group of a desktop file's text; `locale` picks the `Name`.
DesktopEntry parseDesktopEntry(std::string_view text, std::string_view locale);

// The installed applications, found by file ID or by `StartupWMClass`.
//
// Read once on first use and again when a caller reports a miss, at most once
// a minute, so an application installed while we run is found without reading
// the folders every second.
class DesktopEntries {
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    using Folders = std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>>;
    static constexpr std::chrono::seconds kRebuildInterval{60};

    // `dataDirs` in priority order (XDG_DATA_HOME first); entries are read from
    // their "applications" subfolders. `locale` as in LC_MESSAGES.
    DesktopEntries(std::vector<std::filesystem::path> dataDirs, std::string locale,
                   Now now = std::chrono::steady_clock::now);

    // Pointers stay valid until the next rebuild.
    const DesktopEntry* byId(std::string_view id);
    const DesktopEntry* byIdIgnoringCase(std::string_view id);
    const DesktopEntry* byStartupWMClass(std::string_view wmClass);

    // Reads the folders again unless that happened less than a minute ago or
    // none of them changed since. True when it did, so a lookup that missed is
    // worth repeating.
    bool rebuildAfterMiss();

  private:
    void ensureBuilt();
    void build();
    bool foldersChanged() const;
    const DesktopEntry* find(const std::map<std::string, size_t, std::less<>>& map,
                             std::string_view key);

    std::vector<std::filesystem::path> dataDirs_;
    std::string locale_;
    Now now_;
    bool built_ = false;
    std::chrono::steady_clock::time_point builtAt_{};
    Folders folders_;  // every folder read by the last build, with its last change

    std::vector<DesktopEntry> entries_;
    std::map<std::string, size_t, std::less<>> byId_;
    std::map<std::string, size_t, std::less<>> byLowerId_;
    std::map<std::string, size_t, std::less<>> byWMClass_;
};

}  // namespace vintrel::platform
