#pragma once

#include <QSize>
#include <QString>

namespace vintrel::platform {

// Places a window of this process where the toolkit cannot: on Wayland a
// client does not position its own windows, but some compositors take a
// command.
class WindowPlacement {
  public:
    virtual ~WindowPlacement() = default;
    // Puts the window of this process titled `title`, `size` big, next to where
    // the user just clicked the tray icon: on the output the user clicked on,
    // against the inner edge of the bar (the side of the output that bars
    // reserve), at the bar's end where the tray sits, inside the output. Call
    // right before showing the window: it lands there with its first frame.
    virtual void placeNextToClick(const QString& title, const QSize& size) = 0;
};

}  // namespace vintrel::platform
