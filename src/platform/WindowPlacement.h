#pragma once

#include <QSize>
#include <Qt>

#include <functional>

class QWindow;

namespace vintrel::platform {

// Shows a window of this process where the toolkit cannot: on Wayland a
// client does not position its own windows, but a compositor may offer a way
// to anchor one.
class WindowPlacement {
  public:
    virtual ~WindowPlacement() = default;

    // Flags the window needs from the toolkit, set before it is first created.
    virtual Qt::WindowFlags windowFlags() const = 0;

    // Shows `window` (created, hidden, `size` big) next to where the user just
    // clicked the tray icon: on the output the pointer is on, against the
    // inner edge of the bar there, centred on the pointer as far as the output
    // allows, in place from its first frame. `show` shows it the toolkit's way;
    // the placement calls it once it knows where the window goes, now or a
    // moment later. A click anywhere else then calls `outside` (once).
    virtual void showNextToClick(QWindow* window, const QSize& size, std::function<void()> show,
                                 std::function<void()> outside) = 0;

    // Call right before `window` hides: whatever the placement gave it, and
    // shows beside it, goes.
    virtual void hiding(QWindow* window) = 0;
};

}  // namespace vintrel::platform
