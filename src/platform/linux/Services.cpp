/*
 * Builds the set of platform services for the session that was detected. The backend is chosen
 * first, its wiring function fills in what depends on the desktop, and the parts shared by all
 * desktops are added after that. This order matters because the idle fallback looks at what the
 * wiring left unset. One DesktopEntries object and one list of data folders serve both the desktop
 * wiring and the icon source.
 */
#include "Services.h"

#include "AutostartLoginItem.h"
#include "DBusApplication.h"
#include "DesktopContext.h"
#include "DesktopIconSource.h"
#include "DesktopTrayHosts.h"
#include "DesktopUrlOpener.h"
#include "FreedesktopNotifier.h"
#include "GnomeDesktop.h"
#include "KdeDesktop.h"
#include "PortalColorScheme.h"
#include "SessionDetection.h"
#include "SessionLock.h"
#include "WaylandIdle.h"
#include "WlrootsDesktop.h"
#include "X11Desktop.h"
#include "XdgPaths.h"
#include "vintrel_config.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

namespace vintrel::platform {

Services createServices(const std::string& selfBundle, std::chrono::milliseconds idleThreshold) {
    Services services;
    const auto dataDirs = xdgDataDirs();
    // The threshold goes in here for desktops that bring their own idle source, and is used again
    // below for the shared Wayland one.
    const DesktopContext desktop{selfBundle,
                                 std::make_shared<DesktopEntries>(dataDirs, messagesLocale()),
                                 idleThreshold, dataDirs};

    // Each desktop wires what only it knows; everything after the switch is
    // the same on all of them.
    const BackendChoice choice = chooseBackend(probeSession());
    // Exactly one desktop is wired; a new Backend value needs its own case here, or it would pass
    // through with neither sources nor a reason.
    switch (choice.backend) {
        case Backend::X11:
            wireX11Desktop(services, desktop);
            break;
        case Backend::Sway:
            wireSwayDesktop(services, desktop);
            break;
        case Backend::Wlroots:
            wireWlrootsDesktop(services, desktop);
            break;
        case Backend::KWin:
            wireKdeDesktop(services, desktop);
            break;
        case Backend::Gnome:
            wireGnomeDesktop(services, desktop);
            break;
        // Nothing is wired, only the explanation is passed on. The services after the switch are
        // still created, so notifications, icons and the login item don't depend on recording
        // being possible.
        case Backend::None:
            services.unavailableReason = choice.reason;
            services.unavailableMessage = choice.message;
            break;
    }
    // The Wayland desktops without an idle source of their own share the
    // compositor's idle protocol.
    if (services.frontmost && !services.idle)
        services.idle = std::make_shared<WaylandIdle>(std::string(), idleThreshold);

    // The lock watcher gets both the system bus and the session bus; the other D-Bus services here
    // use the session bus alone.
    services.lock =
        std::make_shared<SessionLock>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    services.trays = std::make_shared<DesktopTrayHosts>(QDBusConnection::sessionBus());
    services.colorScheme = std::make_shared<PortalColorScheme>(QDBusConnection::sessionBus());
    services.actions = std::make_unique<DBusApplication>(QDBusConnection::sessionBus(),
                                                         QString::fromStdString(selfBundle));
    services.notifier = std::make_unique<FreedesktopNotifier>(
        QDBusConnection::sessionBus(), QString::fromStdString(selfBundle),
        QString::fromLatin1(config::displayName));
    // Sharing the entries with the desktop wiring avoids building a second index of the same data
    // folders.
    services.icons = std::make_shared<DesktopIconSource>(desktop.entries, dataDirs);
    services.urlOpener = std::make_unique<DesktopUrlOpener>();
    const std::filesystem::path config = xdgConfigHome();
    // Without a home folder there is no place for an autostart entry, so loginItem is left as it
    // was and users of it must allow for that.
    if (!config.empty()) {
        services.loginItem = std::make_unique<AutostartLoginItem>(
            QFile::decodeName(config.c_str()), QCoreApplication::applicationFilePath());
    }
    return services;
}

}  // namespace vintrel::platform
