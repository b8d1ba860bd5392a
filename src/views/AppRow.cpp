/*
 * Draws one application row from cached state. setStat stores what changed, rebuilds the shortened
 * name and the duration text only when their source differs, and schedules a repaint. The
 * rectangles are worked out from the current size on each call, so painting and outside callers
 * share one geometry and a resize needs no bookkeeping.
 */
#include "AppRow.h"

#include "Format.h"
#include "Style.h"
#include "Widgets.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vintrel {

namespace {

constexpr int kDurationFlags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap;

// Icons compare by cache key, not by pixels: the same image loaded twice counts as a change and
// costs a repaint.
bool sameIcon(const std::optional<QIcon>& a, const std::optional<QIcon>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || a->cacheKey() == b->cacheKey();
}

}  // namespace

AppRow::AppRow(QWidget* parent)
    : QWidget(parent), nameFont_(style::font(13)), durationFont_(style::font(12)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // setStat formats the duration only when the seconds differ from those held, so the text has
    // to exist beforehand.
    duration_ = QString::fromStdString(Format::duration(0));
}

AppRow::AppRow(const AppStat& stat, int64_t maxSeconds, QWidget* parent) : AppRow(parent) {
    setStat(stat, maxSeconds);
}

void AppRow::setStat(const AppStat& stat, int64_t maxSeconds) {
    // Differences are taken before stat_ is touched, since the steps below overwrite the old
    // values.
    const bool iconChanged = !sameIcon(stat.icon, stat_.icon);
    // The model hands the same shared text while a name stays the same.
    const bool nameChanged = !stat.name.isSharedWith(stat_.name) && stat.name != stat_.name;
    const bool secondsChanged = stat.seconds != stat_.seconds;
    if (!iconChanged && !nameChanged && !secondsChanged && maxSeconds == maxSeconds_ &&
        stat.id == stat_.id)
        return;

    if (stat.id != stat_.id) stat_.id = stat.id;
    if (iconChanged) stat_.icon = stat.icon;
    if (nameChanged) {
        stat_.name = stat.name;
        shownName_ =
            QFontMetricsF(nameFont_).elidedText(cappedName(stat_.name), Qt::ElideRight, kNameWidth);
    }
    if (secondsChanged) {
        stat_.seconds = stat.seconds;
        // Measured before duration_ is replaced, because durationTextHeight reads that member. A
        // text that wraps to another line changes the size hint, which the layout must then ask
        // for again.
        const int oldHeight = durationTextHeight();
        duration_ = QString::fromStdString(Format::duration(stat_.seconds));
        if (durationTextHeight() != oldHeight) updateGeometry();
    }
    maxSeconds_ = maxSeconds;
    if (iconChanged) updateGeometry();  // the row is 20 high only with an icon
    update();
}

// With a track of 100, 30 of 120 seconds gives 25, while 1 of 120 gives 0.83 and is raised to 4.
// Nothing caps the result, so the fill stays inside the track only while seconds do not exceed
// maxSeconds.
qreal AppRow::fillWidth(qreal trackWidth, int64_t seconds, int64_t maxSeconds) {
    const double divisor = maxSeconds > 1 ? static_cast<double>(maxSeconds) : 1.0;
    return std::max(trackWidth * static_cast<double>(seconds) / divisor, kMinFill);
}

qreal AppRow::nameLeft() const {
    return stat_.icon ? kIconSize + kSpacing : 0;
}

QRectF AppRow::iconRect() const {
    if (!stat_.icon) return {};
    return {0, (height() - kIconSize) / 2.0, kIconSize, kIconSize};
}

QRectF AppRow::nameRect() const {
    return {nameLeft(), 0, kNameWidth, qreal(height())};
}

// At width 400 with an icon the track runs from 150 to 314. A row too narrow for its fixed columns
// gets an empty track, not a negative width.
QRectF AppRow::trackRect() const {
    const qreal left = nameLeft() + kNameWidth + kSpacing;
    const qreal right = width() - kDurationWidth - kSpacing;
    return {left, (height() - kTrackHeight) / 2.0, std::max<qreal>(right - left, 0), kTrackHeight};
}

QRectF AppRow::fillRect() const {
    const QRectF track = trackRect();
    return {track.left(), track.top(), fillWidth(track.width(), stat_.seconds, maxSeconds_),
            track.height()};
}

QRectF AppRow::durationRect() const {
    return {qreal(width() - kDurationWidth), 0, kDurationWidth, qreal(height())};
}

// Uses the same width and flags as the painting, so the measured wrapping is the drawn one; the
// 10000 only leaves room for the lines.
int AppRow::durationTextHeight() const {
    return QFontMetrics(durationFont_)
        .boundingRect(QRect(0, 0, kDurationWidth, 10000), kDurationFlags, duration_)
        .height();
}

QSize AppRow::sizeHint() const {
    const int nameHeight = static_cast<int>(std::ceil(QFontMetricsF(nameFont_).height()));
    int h = std::max({nameHeight, durationTextHeight(), kTrackHeight});
    if (stat_.icon) h = std::max(h, kIconSize);
    // With an icon this is 30 + 110 + 76 + 20 = 236, and the hint adds 100 for the track. The
    // minimum size leaves the track no width.
    const int fixedWidth = int(nameLeft()) + kNameWidth + kDurationWidth + 2 * kSpacing;
    return {fixedWidth + 100, h};
}

QSize AppRow::minimumSizeHint() const {
    return {int(nameLeft()) + kNameWidth + kDurationWidth + 2 * kSpacing, sizeHint().height()};
}

void AppRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette& pal = palette();

    if (stat_.icon) {
        // Stretched to the square frame, whatever the icon's own aspect.
        const QPixmap pixmap = stat_.icon->pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF());
        // The source rectangle is in device pixels: at a ratio of 2, a 40 by 40 pixmap fills the
        // 20 by 20 frame.
        p.drawPixmap(iconRect(), pixmap, QRectF(pixmap.rect()));
    }

    p.setPen(style::primary(pal));
    p.setFont(nameFont_);
    p.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName_);

    p.setPen(Qt::NoPen);
    const QRectF track = trackRect();
    const qreal radius = track.height() / 2;
    p.setBrush(style::withOpacity(style::secondary(pal), kTrackOpacity));
    p.drawRoundedRect(track, radius, radius);
    const QRectF fill = fillRect();
    // The horizontal radius stays within half the fill: 2 instead of 3 at the minimum width of 4.
    const qreal fillRadius = std::min(radius, fill.width() / 2);
    p.setBrush(style::accent(pal));
    p.drawRoundedRect(fill, fillRadius, radius);

    p.setPen(style::secondary(pal));
    p.setFont(durationFont_);
    p.drawText(durationRect(), kDurationFlags, duration_);
}

}  // namespace vintrel
