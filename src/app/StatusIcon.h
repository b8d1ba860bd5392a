#pragma once

#include <QIcon>

namespace vintrel {

// The tray's clock: drawn on whole pixels for each small size trays use
// (16, 22, 24, 32), the scalable drawing above them. Needs the resources of the
// executable.
QIcon statusIcon();

}  // namespace vintrel
