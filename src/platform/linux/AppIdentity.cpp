#include "AppIdentity.h"

#include <algorithm>
#include <array>

namespace vintrel::platform {

namespace {

// Screen lockers by WM_CLASS. While one is in front the session is locked: it
// is the login window, no application's time.
constexpr std::array<std::string_view, 7> kScreenLockers = {
    "i3lock", "xsecurelock", "slock", "xscreensaver", "xlock", "xtrlock", "light-locker"};

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, {}, lower, lower);
}

bool isScreenLocker(const WindowIdentity& window) {
    return std::ranges::any_of(kScreenLockers, [&](std::string_view locker) {
        return equalIgnoringAsciiCase(window.wmInstance, locker) ||
               equalIgnoringAsciiCase(window.wmClass, locker);
    });
}

// Some set the desktop file's name or path rather than its ID.
std::string desktopFileId(std::string value) {
    if (const size_t slash = value.rfind('/'); slash != std::string::npos)
        value.erase(0, slash + 1);
    constexpr std::string_view kSuffix = ".desktop";
    if (value.ends_with(kSuffix)) value.resize(value.size() - kSuffix.size());
    return value;
}

struct Match {
    std::optional<std::string> bundle;
    const DesktopEntry* entry = nullptr;
};

Match match(const WindowIdentity& window, DesktopEntries& entries) {
    if (window.gtkApplicationId) {
        const std::string& id = *window.gtkApplicationId;
        return {id, entries.byId(id)};
    }
    if (window.kdeDesktopFile) {
        std::string id = desktopFileId(*window.kdeDesktopFile);
        const DesktopEntry* entry = entries.byId(id);
        return {std::move(id), entry};
    }

    // An app_id should be the desktop entry's ID, but many are a class-like
    // name ("firefox" for "firefox-esr"): then it is matched as WM_CLASS is.
    std::optional<std::string> appId;
    if (window.waylandAppId) {
        appId = desktopFileId(*window.waylandAppId);
        if (const DesktopEntry* entry = entries.byId(*appId)) return {*appId, entry};
    }
    const std::string noAppId;
    const std::array<const std::string*, 3> names = {appId ? &*appId : &noAppId, &window.wmClass,
                                                     &window.wmInstance};

    const DesktopEntry* entry = nullptr;
    for (const std::string* part : names) {
        if (!entry && !part->empty()) entry = entries.byStartupWMClass(*part);
    }
    for (const std::string* part : names) {
        if (!entry && !part->empty()) entry = entries.byIdIgnoringCase(*part);
    }
    if (entry) return {entry->id, entry};
    if (appId && !appId->empty()) return {appId, nullptr};
    if (!window.wmClass.empty()) return {window.wmClass, nullptr};
    if (!window.wmInstance.empty()) return {window.wmInstance, nullptr};
    return {};
}

}  // namespace

FrontmostApp identifyApp(const WindowIdentity& window, DesktopEntries& entries, uint32_t selfPid,
                         const std::string& selfBundle) {
    if (window.pid == selfPid) return {selfBundle, std::nullopt};
    if (isScreenLocker(window)) return {};

    Match found = match(window, entries);
    // Perhaps installed since the index was read.
    if (found.bundle && !found.entry && entries.rebuildAfterMiss()) found = match(window, entries);

    FrontmostApp app{std::move(found.bundle), std::nullopt};
    if (found.entry) app.name = found.entry->name;
    return app;
}

}  // namespace vintrel::platform
