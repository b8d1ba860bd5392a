#pragma once

#include "StatsModel.h"

#include <QRectF>
#include <QWidget>

namespace vintrel {

// Today's activity by hour: 24 bottom-aligned bars, the busiest hour full
// height, in a band of fixed height.
class HourBars : public QWidget {
    Q_OBJECT
  public:
    using Bars = StatsModel::HourBars;

    static constexpr int kBandHeight = 28;
    static constexpr qreal kMaxBarHeight = 26;
    static constexpr qreal kMinBarHeight = 3;
    static constexpr qreal kGap = 2;
    static constexpr qreal kCornerRadius = 1.5;
    static constexpr qreal kEmptyOpacity = 0.18;

    explicit HourBars(QWidget* parent = nullptr);

    // Repaints only when a value changed.
    void setBars(const Bars& bars);
    const Bars& bars() const { return bars_; }

    // Where hour `hour` (0-23) is drawn at the current width.
    QRectF barRect(int hour) const;
    // Whether the hour draws in the accent colour (else faint).
    bool isActive(int hour) const { return bars_[hour] >= 1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal barHeight(int hour) const;

    Bars bars_{};
    int64_t busiest_ = 1;                // the scale: largest value, at least 1
    qreal stackHeight_ = kMinBarHeight;  // the tallest bar
};

}  // namespace vintrel
