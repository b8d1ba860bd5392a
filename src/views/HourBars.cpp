/*
 * Paints hourly values as bars scaled to the busiest hour: setBars derives the scale and the
 * tallest bar once per change, and barRect combines them with the current width at paint time.
 */
#include "HourBars.h"

#include "Style.h"

#include <QPainter>
#include <algorithm>

namespace vintrel {

HourBars::HourBars(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kBandHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HourBars::setBars(const Bars& bars) {
    if (bars == bars_) return;
    bars_ = bars;
    // The scale must be set before the loop, because barHeight divides by it; the floor of 1
    // covers a day with no activity. The stack is then 3 high, otherwise 26.
    busiest_ = std::max<int64_t>(*std::max_element(bars_.begin(), bars_.end()), 1);
    stackHeight_ = kMinBarHeight;
    for (int h = 0; h < kHoursPerDay; ++h) stackHeight_ = std::max(stackHeight_, barHeight(h));
    update();
}

qreal HourBars::barHeight(int hour) const {
    const double scaled = static_cast<double>(bars_[hour]) / static_cast<double>(busiest_);
    return std::max(scaled * kMaxBarHeight, kMinBarHeight);
}

// At width 308 each bar is (308 - 46) / 24, about 10.9, wide. The baseline lies at 27 with
// activity and at 15.5 without.
QRectF HourBars::barRect(int hour) const {
    const qreal barWidth = (width() - (kHoursPerDay - 1) * kGap) / kHoursPerDay;
    // The bars stand on a common baseline; their stack is centred in the band.
    const qreal baseline = (kBandHeight - stackHeight_) / 2 + stackHeight_;
    const qreal h = barHeight(hour);
    return {hour * (barWidth + kGap), baseline - h, barWidth, h};
}

QSize HourBars::sizeHint() const {
    return {308, kBandHeight};
}
QSize HourBars::minimumSizeHint() const {
    return {kHoursPerDay, kBandHeight};
}

void HourBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor active = style::accent(palette());
    const QColor empty = style::withOpacity(style::secondary(palette()), kEmptyOpacity);
    for (int h = 0; h < kHoursPerDay; ++h) {
        p.setBrush(isActive(h) ? active : empty);
        p.drawRoundedRect(barRect(h), kCornerRadius, kCornerRadius);
    }
}

}  // namespace vintrel
