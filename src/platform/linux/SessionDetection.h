#pragma once

#include <QString>

namespace vintrel::platform {

// What a session offers, probed once at start.
struct SessionProbe {
    bool waylandDisplay = false;  // $WAYLAND_DISPLAY set
    bool x11Display = false;      // $DISPLAY set
    bool swaySocket = false;      // $SWAYSOCK accepts a connection
    bool wlrToplevels = false;    // the registry has zwlr_foreign_toplevel_manager_v1
    bool idleProtocol = false;    // ... ext_idle_notifier_v1 or org_kde_kwin_idle
    bool kwin = false;            // org.kde.KWin is on the session bus
    bool gnomeShell = false;      // org.gnome.Shell is on the session bus
};

enum class Backend { X11, Sway, Wlroots, KWin, Gnome, None };

struct BackendChoice {
    Backend backend = Backend::None;
    // With Backend::None: why, one line for stderr and one for the popover.
    QString reason;
    QString message;
};

// Which backend records this session. A Wayland session is told apart by
// what answers, never by $XDG_CURRENT_DESKTOP (sway sets none).
BackendChoice chooseBackend(const SessionProbe& probe);

// Probes this process's session: its environment, the Wayland registry (one
// round trip) and, where neither sway nor wlroots answers, the session bus.
SessionProbe probeSession();

}  // namespace vintrel::platform
