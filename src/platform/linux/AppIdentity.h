#pragma once

#include "ActivitySource.h"
#include "DesktopEntries.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vintrel::platform {

// The properties of a window that say which application it belongs to, as an
// X11 window or a Wayland compositor tells them.
struct WindowIdentity {
    std::optional<std::string> waylandAppId;      // xdg_toplevel app_id
    std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
    std::optional<std::string> kdeDesktopFile;    // _KDE_NET_WM_DESKTOP_FILE
    std::string wmInstance;                       // WM_CLASS, both parts in UTF-8
    std::string wmClass;                          // (a KWin window's resource name and class)
    std::optional<uint32_t> pid;                  // _NET_WM_PID, or the client's pid

    bool saysWhichApp() const {
        return waylandAppId || gtkApplicationId || kdeDesktopFile || !wmInstance.empty() ||
               !wmClass.empty();
    }
};

// The application of a window: its desktop-entry ID and the entry's name.
// A window of process `selfPid` is ours and reports `selfBundle`; a screen
// locker's window belongs to no application.
FrontmostApp identifyApp(const WindowIdentity& window, DesktopEntries& entries, uint32_t selfPid,
                         const std::string& selfBundle);

}  // namespace vintrel::platform
