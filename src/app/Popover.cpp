#include "Popover.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace vintrel {

namespace {
// Long enough to cover the press that closed the popup and the tray's
// activation that follows it; short enough not to swallow a deliberate click.
constexpr std::chrono::milliseconds kCloseClick{300};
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

Popover::Popover(Now now, QWidget* parent) : QWidget(parent, Qt::Popup), now_(std::move(now)) {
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

    const QSize wanted(kWidth, std::max(kHeight, minimumSizeHint().height()));
    setGeometry(popoverGeometry(wanted, anchor, available));
    show();
    activateWindow();
}

bool Popover::closedJustNow() const {
    return hiddenAt_ && now_() - *hiddenAt_ < kCloseClick;
}

void Popover::hideEvent(QHideEvent* event) {
    hiddenAt_ = now_();
    QWidget::hideEvent(event);
}

}  // namespace vintrel
