#pragma once

#include <QRect>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

namespace vintrel {

namespace platform {
class WindowPlacement;
}

// Where a popover of `size` goes for an anchor (the tray icon, or a 1 x 1 rect
// at the pointer): centred on the anchor, below it when the anchor is in the
// upper half of the screen and above it otherwise, kept inside `available`.
QRect popoverGeometry(const QSize& size, const QRect& anchor, const QRect& available);

// The one popover window: 340 wide and at least 430 high, taller when its
// content needs it. Created once and kept.
//
// Where the window system lets a window place itself (X11) it is a Qt::Popup,
// closed by any click outside it. On Wayland a popup needs a parent surface a
// tray app does not have: there it is a frameless window of fixed size that
// takes the focus and closes when it loses it, on a click outside it where a
// placement sees those, or on Escape.
class Popover : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { Popup, Window };

    static constexpr int kWidth = 340;
    static constexpr int kHeight = 430;

    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // `now` times the moment after closing (see closedJustNow).
    explicit Popover(Now now = std::chrono::steady_clock::now, Kind kind = Kind::Popup,
                     QWidget* parent = nullptr);

    Kind kind() const { return kind_; }

    // Takes ownership; the content sits at the top, at its natural height.
    void setContent(QWidget* content);
    // A popup next to `anchor`.
    void showAt(const QRect& anchor);
    // The size the window takes when shown: fixed, 340 wide, as high as its
    // content needs.
    QSize wantedSize() const;
    // Where the window goes when shown as a window: the placement's (kept, not
    // owned), or where the compositor puts it without one. Set before it is
    // first shown.
    void setPlacement(platform::WindowPlacement* placement);
    // A window, next to the click through the placement if there is one.
    void showWindow();

    // True for a moment after the popover closed: the click that closed it
    // (outside, e.g. on the tray icon) must not open it again at once.
    bool closedJustNow() const;
    // Closes it at the request of whoever watches the clicks (a shell's
    // button): the next request to open it is never taken as the closing
    // click.
    void dismiss();

    void setVisible(bool visible) override;

  protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Closes it when its window stops being the active one.
    void watchActivation();

    Now now_;
    Kind kind_;
    platform::WindowPlacement* placement_ = nullptr;
    bool watching_ = false;
    bool stale_ = false;  // its window is to be made anew before it shows
    std::optional<std::chrono::steady_clock::time_point> hiddenAt_;
};

}  // namespace vintrel
