#pragma once

#include <QSize>
#include <QString>

namespace vintrel::platform {

// Moves a window of this process where the toolkit cannot: on Wayland a client
// does not position its own windows, but some compositors take a command.
class WindowPlacement {
  public:
    virtual ~WindowPlacement() = default;
    // Puts the window of this process titled `title`, `size` big, at the top
    // right corner of the output with the focus. Call right after showing it:
    // the move happens once the compositor has mapped the window.
    virtual void placeTopRight(const QString& title, const QSize& size) = 0;
};

}  // namespace vintrel::platform
