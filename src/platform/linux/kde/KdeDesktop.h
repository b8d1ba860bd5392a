#pragma once

#include "DesktopContext.h"

namespace vintrel::platform {

// KDE Plasma: focus from a KWin script that calls back over D-Bus.
void wireKdeDesktop(Services& services, const DesktopContext& context);

}  // namespace vintrel::platform
