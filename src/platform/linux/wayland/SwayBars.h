#pragma once

#include "LayerShellPlacement.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <optional>

namespace vintrel::platform {

namespace swayipc {

// An output's rect, and the part of it its bars leave to windows.
struct OutputAreas {
    QRect output;
    QRect usable;
};

// From GET_WORKSPACES and GET_OUTPUTS replies: the areas of the output that
// holds the focused workspace (the one the user clicked on: sway focuses the
// output under the pointer). Nothing if they cannot be read.
std::optional<OutputAreas> focusedOutputAreas(QByteArrayView workspaces, QByteArrayView outputs);

// Where on `areas` the user clicked a tray icon, in the output's own
// coordinates: on the bar's edge (the side where the usable area leaves the
// widest gap, the top when none does), at the end where trays sit (the right
// end of a horizontal bar, the bottom end of a vertical one).
layershell::ClickSpot trayEnd(const OutputAreas& areas);

}  // namespace swayipc

// Where the tray icon the user just clicked is, as sway's IPC socket at
// `socketPath` tells it: nothing when sway does not answer.
std::optional<layershell::ClickSpot> swayTraySpot(const QString& socketPath);

}  // namespace vintrel::platform
