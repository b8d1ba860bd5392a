#include "Services.h"

#include "AutostartLoginItem.h"
#include "DBusApplication.h"
#include "DesktopEntries.h"
#include "DesktopIconSource.h"
#include "DesktopTrayHosts.h"
#include "ExtensionSetup.h"
#include "FreedesktopNotifier.h"
#include "GnomeActivity.h"
#include "KWinActivity.h"
#include "LayerShellPlacement.h"
#include "MutterIdle.h"
#include "PortalColorScheme.h"
#include "SessionDetection.h"
#include "SessionLock.h"
#include "SwayActivity.h"
#include "SwayBars.h"
#include "WaylandIdle.h"
#include "WlrToplevels.h"
#include "X11Activity.h"
#include "XdgPaths.h"
#include "vintrel_config.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace vintrel::platform {

namespace {

// Qt's switch for the layer-shell popover (see LayerShellPlacement) is for
// this process only: a program it starts (the browser, through xdg-open) must
// not inherit it.
class DesktopUrlOpener : public UrlOpener {
  public:
    bool open(const QUrl& url) override {
        static constexpr char kOurs[] = "QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT";
        const QByteArray ours = qgetenv(kOurs);
        if (!ours.isNull()) qunsetenv(kOurs);
        const bool opened = QDesktopServices::openUrl(url);
        if (!ours.isNull()) qputenv(kOurs, ours);
        return opened;
    }
};

const char* valueOf(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool acceptsConnection(const char* socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

SessionProbe probeSession() {
    SessionProbe probe;
    probe.waylandDisplay = valueOf("WAYLAND_DISPLAY") != nullptr;
    probe.x11Display = valueOf("DISPLAY") != nullptr;
    if (!probe.waylandDisplay) return probe;
    probe.swaySocket = acceptsConnection(valueOf("SWAYSOCK"));
    probeRegistry(probe);
    if (!probe.swaySocket && !probe.wlrToplevels) {
        if (QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface()) {
            probe.kwin = bus->isServiceRegistered(QStringLiteral("org.kde.KWin"));
            probe.gnomeShell = bus->isServiceRegistered(QStringLiteral("org.gnome.Shell"));
        }
    }
    return probe;
}

// The major version of the running GNOME Shell; 0 when it does not say.
int shellMajorVersion(QDBusConnection bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    const QString version =
        qdbus_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    return version.section(QLatin1Char('.'), 0, 0).toInt();
}

}  // namespace

Services createServices(const std::string& selfBundle, std::chrono::milliseconds idleThreshold) {
    Services services;
    const auto dataDirs = xdgDataDirs();
    auto entries = std::make_shared<DesktopEntries>(dataDirs, messagesLocale());

    const BackendChoice choice = chooseBackend(probeSession());
    switch (choice.backend) {
        case Backend::X11: {
            auto activity =
                std::make_shared<X11Activity>(std::string(), selfBundle, entries, idleThreshold);
            services.frontmost = activity;
            services.idle = activity;
            if (activity->isConnected() && !activity->measuresIdleTime()) {
                services.unavailableReason = QStringLiteral(
                    "The X server has no XSync IDLETIME counter, so idle time is unknown; "
                    "nothing is recorded");
                services.unavailableMessage =
                    QStringLiteral("X 服务器不提供空闲时间（缺少 XSync IDLETIME），无法记录");
            } else if (activity->isConnected() && !activity->reportsActiveWindow()) {
                // Trayer alone, or xmonad without its EWMH hooks: nothing is ever in front.
                services.unavailableReason = QStringLiteral(
                    "No window manager sets _NET_ACTIVE_WINDOW on the root window, so the "
                    "application in front is unknown; nothing is recorded until one does");
                services.unavailableMessage =
                    QStringLiteral("窗口管理器未提供当前窗口（_NET_ACTIVE_WINDOW），暂不记录");
                services.whenRecording = [activity](std::function<void()> then) {
                    activity->onActiveWindowReported(std::move(then));
                };
            }
            break;
        }
        case Backend::Sway:
            services.frontmost = std::make_shared<SwayActivity>(
                QString::fromLocal8Bit(valueOf("SWAYSOCK")), selfBundle, entries);
            // sway says where its bars are; it tells no pointer position as the
            // popover's surfaces map.
            services.placement =
                LayerShellPlacement::create([socket = QString::fromLocal8Bit(valueOf("SWAYSOCK"))] {
                    return swayTraySpot(socket);
                });
            break;
        case Backend::Wlroots:
            services.frontmost = std::make_shared<WlrToplevels>(std::string(), selfBundle, entries);
            services.placement = LayerShellPlacement::create();
            break;
        case Backend::KWin:
            // Its script also places the popover, the window with our name.
            services.frontmost = std::make_shared<KWinActivity>(
                QDBusConnection::sessionBus(), selfBundle, entries, std::chrono::milliseconds(150),
                QString::fromLatin1(config::displayName));
            break;
        case Backend::Gnome: {
            QDBusConnection bus = QDBusConnection::sessionBus();
            auto activity = std::make_shared<GnomeActivity>(bus, selfBundle, entries);
            services.frontmost = activity;
            auto idle = std::make_shared<MutterIdle>(bus, idleThreshold);
            services.idle = idle;
            services.whenInterrupted = [idle](Services::Interruption changed) {
                QObject::connect(
                    idle.get(), &MutterIdle::availabilityChanged, idle.get(),
                    [changed = std::move(changed)](bool available) {
                        if (available) return changed(QString(), QString());
                        changed(QStringLiteral("Mutter's idle monitor (org.gnome.Mutter."
                                               "IdleMonitor) does not answer, so idle time is "
                                               "unknown; nothing is recorded until it does"),
                                QStringLiteral("GNOME 的空闲监视器没有响应，暂不记录"));
                    });
            };
            const QString uuid = QString::fromLatin1(config::gnomeExtensionUuid);
            // The extension that reports focus also draws the top-bar button.
            const bool active =
                bus.interface()->isServiceRegistered(shellFocusNames(selfBundle).service);
            auto shown = std::make_shared<bool>(active);
            QObject::connect(activity.get(), &GnomeActivity::reportingChanged, activity.get(),
                             [shown](bool reporting) { *shown = reporting; });
            services.shellButtonShown = [shown] { return *shown; };
            services.onShellButton = [activity](std::function<void(bool)> changed) {
                QObject::connect(activity.get(), &GnomeActivity::reportingChanged, activity.get(),
                                 std::move(changed));
            };
            if (active) break;
            // Not active: make sure a copy is there for the user to enable.
            if (!extensionInstalled(uuid, xdgDataHome(), dataDirs))
                copyExtension(uuid, shellMajorVersion(bus), xdgDataHome());
            services.unavailableReason =
                QStringLiteral(
                    "The GNOME Shell extension %1 is not active, so nothing is recorded yet; run "
                    "\"gnome-extensions enable %1\", then log out and in once")
                    .arg(uuid);
            services.unavailableMessage = enableExtensionMessage(uuid);
            services.whenRecording = [activity](std::function<void()> then) {
                QObject::connect(activity.get(), &GnomeActivity::reportingChanged, activity.get(),
                                 [then = std::move(then)](bool reporting) {
                                     if (reporting) then();
                                 });
            };
            break;
        }
        case Backend::None:
            services.unavailableReason = choice.reason;
            services.unavailableMessage = choice.message;
            break;
    }
    if (services.frontmost && !services.idle)
        services.idle = std::make_shared<WaylandIdle>(std::string(), idleThreshold);

    services.lock =
        std::make_shared<SessionLock>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    services.trays = std::make_shared<DesktopTrayHosts>(QDBusConnection::sessionBus());
    services.colorScheme = std::make_shared<PortalColorScheme>(QDBusConnection::sessionBus());
    services.actions = std::make_unique<DBusApplication>(QDBusConnection::sessionBus(),
                                                         QString::fromStdString(selfBundle));
    services.notifier = std::make_unique<FreedesktopNotifier>(
        QDBusConnection::sessionBus(), QString::fromStdString(selfBundle),
        QString::fromLatin1(config::displayName));
    services.icons = std::make_shared<DesktopIconSource>(entries, dataDirs);
    services.urlOpener = std::make_unique<DesktopUrlOpener>();
    const std::filesystem::path config = xdgConfigHome();
    if (!config.empty()) {
        services.loginItem = std::make_unique<AutostartLoginItem>(
            QFile::decodeName(config.c_str()), QCoreApplication::applicationFilePath());
    }
    return services;
}

}  // namespace vintrel::platform
