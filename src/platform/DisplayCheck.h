#pragma once

#include <QString>
#include <optional>

namespace vintrel::platform {

// Asked before the GUI library opens the display, which ends the process with
// an abort when it cannot: why none of the session's displays (X, Wayland)
// accepts a connection, in one line; empty when one does.
std::optional<QString> displayProblem();

}  // namespace vintrel::platform
