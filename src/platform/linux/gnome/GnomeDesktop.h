#pragma once

#include "DesktopContext.h"

namespace vintrel::platform {

// GNOME Shell: focus and the top-bar button from our shell extension, idle
// time from Mutter's idle monitor. Without the extension active, puts a copy
// where the shell finds it and says how to enable it.
void wireGnomeDesktop(Services& services, const DesktopContext& context);

}  // namespace vintrel::platform
