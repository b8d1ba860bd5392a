#pragma once

#include <QRect>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

namespace vintrel {

// Where a popover of `size` goes for an anchor (the tray icon, or a 1 x 1 rect
// at the pointer): centred on the anchor, below it when the anchor is in the
// upper half of the screen and above it otherwise, kept inside `available`.
QRect popoverGeometry(const QSize& size, const QRect& anchor, const QRect& available);

// The one popover window: 340 wide and at least 430 high, taller when its
// content needs it. Created once and kept; Qt::Popup closes it on any click
// outside it.
class Popover : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 430;

    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // `now` times the moment after closing (see closedJustNow).
    explicit Popover(Now now = std::chrono::steady_clock::now, QWidget* parent = nullptr);

    // Takes ownership; the content sits at the top, at its natural height.
    void setContent(QWidget* content);
    void showAt(const QRect& anchor);

    // True for a moment after the popover closed: the click that closed it
    // (outside, e.g. on the tray icon) must not open it again at once.
    bool closedJustNow() const;

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    Now now_;
    std::optional<std::chrono::steady_clock::time_point> hiddenAt_;
};

}  // namespace vintrel
