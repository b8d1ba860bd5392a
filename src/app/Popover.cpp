#include "Popover.h"

#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace vintrel {

namespace {
// Long enough to cover the press that closed the popup and the tray's
// activation that follows it; short enough not to swallow a deliberate click.
constexpr std::chrono::milliseconds kCloseClick{300};
constexpr char kNoDecorations[] = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
}  // namespace

QRect popoverGeometry(const QSize& size, const QRect& anchor, const QRect& available) {
    int x = anchor.x() + anchor.width() / 2 - size.width() / 2;
    const bool anchorInUpperHalf = anchor.center().y() < available.center().y();
    int y = anchorInUpperHalf ? anchor.y() + anchor.height() : anchor.y() - size.height();

    // Clamp, left and top edge winning when the popover is larger than the area.
    x = std::max(available.x(), std::min(x, available.x() + available.width() - size.width()));
    y = std::max(available.y(), std::min(y, available.y() + available.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

Popover::Popover(Now now, Kind kind, QWidget* parent)
    : QWidget(parent, kind == Kind::Popup ? Qt::WindowFlags(Qt::Popup)
                                          : Qt::Tool | Qt::FramelessWindowHint),
      now_(std::move(now)),
      kind_(kind) {
    setFixedWidth(kWidth);
    setMinimumHeight(kHeight);
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void Popover::setContent(QWidget* content) {
    // The layout keeps the window's minimum size at the content's: the window
    // grows when the content grows, and never clips it.
    layout()->addWidget(content);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
}

void Popover::showAt(const QRect& anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), size());

    setGeometry(popoverGeometry(wantedSize(), anchor, available));
    show();
    activateWindow();
}

void Popover::setPlacement(platform::WindowPlacement* placement) {
    placement_ = placement;
    if (placement_) setWindowFlags(windowFlags() | placement_->windowFlags());
}

void Popover::showWindow() {
    // Fixed: a compositor floats a window that cannot be resized (sway
    // does), rather than tiling it.
    setFixedSize(wantedSize());
    // As it shows the first window, Qt's Wayland plugin asks its EGL buffer
    // integration whether it may draw decorations, unless told that none are
    // wanted: starting EGL takes well over 100 ms and several MB here. This
    // window is frameless and the app's only one, so it is told, just for that
    // moment: programs the app starts later (a browser, a file manager) must
    // not inherit the setting.
    static bool shownOnce = false;
    const bool tell = !shownOnce && !qEnvironmentVariableIsSet(kNoDecorations);
    shownOnce = true;
    if (tell) qputenv(kNoDecorations, "1");
    if (placement_) {
        // A new window (and Wayland surface) each time: the placement gives
        // it its role before Qt draws into it, which Qt 6.11 does as soon as
        // it shows a surface without a shell role.
        if (stale_) {
            destroy();
            watching_ = false;
            stale_ = false;
        }
        create();
        watchActivation();
        placement_->showNextToClick(
            windowHandle(), size(), [this] { show(); }, [this] { hide(); });
    } else {
        show();
        watchActivation();
    }
    if (tell) qunsetenv(kNoDecorations);
    if (!placement_) activateWindow();
}

void Popover::watchActivation() {
    if (watching_ || !windowHandle()) return;
    watching_ = true;
    // Qt 6.11 sends no WindowDeactivate once the window was hidden and shown
    // again, but still tells that it is no longer the active window.
    connect(windowHandle(), &QWindow::activeChanged, this, [this] {
        if (kind_ == Kind::Window && isVisible() && !windowHandle()->isActive()) hide();
    });
}

void Popover::setVisible(bool visible) {
    // Whatever the placement gave the window goes before the window's
    // surface does.
    const bool placed = !visible && placement_ && isVisible();
    if (placed) placement_->hiding(windowHandle());
    QWidget::setVisible(visible);
    // Possibly inside an event of the window itself (Escape): it is made anew
    // when it shows next.
    if (placed) stale_ = true;
}

QSize Popover::wantedSize() const {
    return {kWidth, std::max(kHeight, minimumSizeHint().height())};
}

void Popover::dismiss() {
    hide();
    hiddenAt_.reset();
}

bool Popover::closedJustNow() const {
    return hiddenAt_ && now_() - *hiddenAt_ < kCloseClick;
}

bool Popover::event(QEvent* event) {
    // A popup closes on a click outside; a window when another takes the focus.
    if (event->type() == QEvent::WindowDeactivate && kind_ == Kind::Window && isVisible()) hide();
    return QWidget::event(event);
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
    hiddenAt_ = now_();
    QWidget::hideEvent(event);
}

}  // namespace vintrel
