#pragma once

#include "DesktopContext.h"

namespace vintrel::platform {

// An X server: its window manager's _NET_ACTIVE_WINDOW, and XSync's idle time.
void wireX11Desktop(Services& services, const DesktopContext& context);

}  // namespace vintrel::platform
