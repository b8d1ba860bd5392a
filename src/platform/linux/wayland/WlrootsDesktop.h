#pragma once

#include "DesktopContext.h"

namespace vintrel::platform {

// sway: focus from its IPC socket ($SWAYSOCK), the popover as a layer surface
// at the tray end of the bar its IPC describes.
void wireSwayDesktop(Services& services, const DesktopContext& context);

// Any other wlroots compositor: focus from zwlr_foreign_toplevel_manager_v1,
// the popover as a layer surface at the click.
void wireWlrootsDesktop(Services& services, const DesktopContext& context);

}  // namespace vintrel::platform
