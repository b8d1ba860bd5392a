#include "SessionDetection.h"

namespace vintrel::platform {

BackendChoice chooseBackend(const SessionProbe& probe) {
    const auto none = [](const char* reason, const char* message) {
        return BackendChoice{Backend::None, QString::fromUtf8(reason), QString::fromUtf8(message)};
    };

    if (!probe.waylandDisplay) {
        // Even if the server is not up yet: the X11 backend keeps trying.
        if (probe.x11Display) return {Backend::X11, {}, {}};
        return none("No display (neither WAYLAND_DISPLAY nor DISPLAY is set); nothing is recorded",
                    "未找到图形界面，不记录使用时间");
    }

    Backend backend = Backend::None;
    if (probe.swaySocket)
        backend = Backend::Sway;
    else if (probe.wlrToplevels)
        backend = Backend::Wlroots;
    else if (probe.kwin)
        backend = Backend::KWin;
    else if (probe.gnomeShell)
        return {Backend::Gnome, {}, {}};  // idle time from Mutter, not the registry

    if (backend == Backend::None) {
        // Through XWayland only X clients, and only input sent to them, would
        // be seen: wrong numbers, so none at all.
        return none(
            "This Wayland desktop tells no application the window in front; nothing is "
            "recorded",
            "此 Wayland 桌面不提供前台窗口信息，不记录使用时间");
    }
    if (!probe.idleProtocol) {
        return none("The Wayland compositor reports no idle time; nothing is recorded",
                    "此 Wayland 桌面不提供空闲时间，不记录使用时间");
    }
    return {backend, {}, {}};
}

}  // namespace vintrel::platform
