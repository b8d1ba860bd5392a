#include "WlrootsDesktop.h"

#include "LayerShellPlacement.h"
#include "SwayActivity.h"
#include "SwayBars.h"
#include "WlrToplevels.h"

namespace vintrel::platform {

void wireSwayDesktop(Services& services, const DesktopContext& context) {
    const QString socket = qEnvironmentVariable("SWAYSOCK");
    services.frontmost =
        std::make_shared<SwayActivity>(socket, context.selfBundle, context.entries);
    // sway says where its bars are; it tells no pointer position as the
    // popover's surfaces map.
    services.placement = LayerShellPlacement::create([socket] { return swayTraySpot(socket); });
}

void wireWlrootsDesktop(Services& services, const DesktopContext& context) {
    services.frontmost =
        std::make_shared<WlrToplevels>(std::string(), context.selfBundle, context.entries);
    services.placement = LayerShellPlacement::create();
}

}  // namespace vintrel::platform
