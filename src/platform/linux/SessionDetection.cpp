/*
 * Looks at the running session and picks the backend that can record it. probeSession() gathers
 * plain facts by connecting to sockets, listening to the Wayland registry and, if still needed,
 * asking the session bus. chooseBackend() turns those facts into a choice without any input or
 * output of its own, so it can be run on a hand-filled SessionProbe. A refusal carries its reason
 * in two wordings.
 */
#include "SessionDetection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vintrel::platform {

namespace {

const char* valueOf(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool acceptsConnection(const char* socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An unset variable arrives here as null and counts as no answer. The length test leaves room
    // for the NUL that strcpy writes.
    if (!socketPath || std::strlen(socketPath) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, socketPath);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The registry's globals that matter here, with one round trip at start.
void probeRegistry(SessionProbe& probe) {
    wl_display* display = wl_display_connect(nullptr);
    // All registry flags stay false then, as if the compositor had offered nothing.
    if (!display) return;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            auto* found = static_cast<SessionProbe*>(data);
            const std::string_view name = interface;
            if (name == "zwlr_foreign_toplevel_manager_v1") found->wlrToplevels = true;
            if (name == "ext_idle_notifier_v1" || name == "org_kde_kwin_idle")
                found->idleProtocol = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &probe);
    // The server announces its globals before it answers the sync behind this call, so the
    // listener has filled the probe by the time it returns. The listener holds a pointer to the
    // probe, which is why the registry is destroyed before leaving.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

}  // namespace

SessionProbe probeSession() {
    SessionProbe probe;
    probe.waylandDisplay = valueOf("WAYLAND_DISPLAY") != nullptr;
    probe.x11Display = valueOf("DISPLAY") != nullptr;
    // The remaining facts matter only to a Wayland session, so an X11 one skips the sockets and
    // the bus.
    if (!probe.waylandDisplay) return probe;
    probe.swaySocket = acceptsConnection(valueOf("SWAYSOCK"));
    probeRegistry(probe);
    if (!probe.swaySocket && !probe.wlrToplevels) {
        // Without a session bus the interface is null, and both desktop flags stay false.
        if (QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface()) {
            probe.kwin = bus->isServiceRegistered(QStringLiteral("org.kde.KWin"));
            probe.gnomeShell = bus->isServiceRegistered(QStringLiteral("org.gnome.Shell"));
        }
    }
    return probe;
}

BackendChoice chooseBackend(const SessionProbe& probe) {
    const auto none = [](const char* reason, const char* message) {
        return BackendChoice{Backend::None, QString::fromUtf8(reason), QString::fromUtf8(message)};
    };

    // Wayland sessions often set DISPLAY as well, for XWayland, so WAYLAND_DISPLAY decides and
    // DISPLAY counts only in its absence.
    if (!probe.waylandDisplay) {
        // Even if the server is not up yet: the X11 backend keeps trying.
        if (probe.x11Display) return {Backend::X11, {}, {}};
        return none("No display (neither WAYLAND_DISPLAY nor DISPLAY is set); nothing is recorded",
                    "未找到图形界面，不记录使用时间");
    }

    // The order matters: sway offers the wlroots toplevel protocol too, so its socket must be
    // tested first or it would be taken for a plain wlroots compositor.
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
    // Sway, wlroots and KWin all need the idle protocol. Sway answering on its socket without it
    // still ends as Backend::None, while GNOME has already returned above.
    if (!probe.idleProtocol) {
        return none("The Wayland compositor reports no idle time; nothing is recorded",
                    "此 Wayland 桌面不提供空闲时间，不记录使用时间");
    }
    return {backend, {}, {}};
}

}  // namespace vintrel::platform
