#include "KdeDesktop.h"

#include "KWinActivity.h"
#include "vintrel_config.h"

#include <QDBusConnection>

namespace vintrel::platform {

void wireKdeDesktop(Services& services, const DesktopContext& context) {
    // Its script also places the popover, the window with our name.
    services.frontmost = std::make_shared<KWinActivity>(
        QDBusConnection::sessionBus(), context.selfBundle, context.entries,
        std::chrono::milliseconds(150), QString::fromLatin1(config::displayName));
}

}  // namespace vintrel::platform
