#include "Services.h"

#include "AutostartLoginItem.h"
#include "DesktopEntries.h"
#include "DesktopIconSource.h"
#include "DesktopTrayHosts.h"
#include "PortalColorScheme.h"
#include "SessionLock.h"
#include "X11Activity.h"
#include "XdgPaths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>

#include <cstdlib>

namespace vintrel::platform {

namespace {

class DesktopUrlOpener : public UrlOpener {
  public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

Services createServices(const std::string& selfBundle) {
    Services services;
    const auto dataDirs = xdgDataDirs();
    auto entries = std::make_shared<DesktopEntries>(dataDirs, messagesLocale());

    if (isSet("WAYLAND_DISPLAY")) {
        // Through XWayland only X clients, and only input sent to them, would
        // be seen: wrong numbers, so none at all.
        services.unavailableReason =
            QStringLiteral("Wayland sessions are not supported yet; nothing is recorded");
    } else if (isSet("DISPLAY")) {
        // Even if the server is not up yet: the backend keeps trying.
        auto activity = std::make_shared<X11Activity>(std::string(), selfBundle, entries);
        services.frontmost = activity;
        services.idle = activity;
    } else {
        services.unavailableReason =
            QStringLiteral("No X display (DISPLAY is not set); nothing is recorded");
    }

    services.lock =
        std::make_shared<SessionLock>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    services.trays = std::make_shared<DesktopTrayHosts>(QDBusConnection::sessionBus());
    services.colorScheme = std::make_shared<PortalColorScheme>(QDBusConnection::sessionBus());
    services.icons = std::make_shared<DesktopIconSource>(entries, dataDirs);
    services.urlOpener = std::make_unique<DesktopUrlOpener>();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        services.loginItem =
            std::make_unique<AutostartLoginItem>(config, QCoreApplication::applicationFilePath());
    }
    return services;
}

}  // namespace vintrel::platform
