#pragma once

#include "StatsModel.h"

#include <QRectF>
#include <QWidget>

namespace vintrel {

// One application of today's list: icon (when there is one), name, a bar for
// its share of the list's largest value, and its duration. Painted as one
// widget; the popover reuses a row for the same application across refreshes.
class AppRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 20;
    static constexpr int kNameWidth = 110;
    static constexpr int kDurationWidth = 76;
    static constexpr int kSpacing = 10;
    static constexpr int kTrackHeight = 6;
    static constexpr qreal kMinFill = 4;
    static constexpr qreal kTrackOpacity = 0.15;

    explicit AppRow(QWidget* parent = nullptr);
    AppRow(const AppStat& stat, int64_t maxSeconds, QWidget* parent = nullptr);

    // Takes new data; repaints only when something shown changed.
    void setStat(const AppStat& stat, int64_t maxSeconds);
    const AppStat& stat() const { return stat_; }
    int64_t maxSeconds() const { return maxSeconds_; }

    // Fill length for a track: proportional to maxSeconds (taken as 1 when
    // smaller), never under kMinFill.
    static qreal fillWidth(qreal trackWidth, int64_t seconds, int64_t maxSeconds);

    // Geometry at the current size; iconRect() is empty without an icon.
    QRectF iconRect() const;
    QRectF nameRect() const;
    QRectF trackRect() const;
    QRectF fillRect() const;
    QRectF durationRect() const;
    QString shownName() const { return shownName_; }
    const QString& durationText() const { return duration_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal nameLeft() const;
    int durationTextHeight() const;

    AppStat stat_;
    int64_t maxSeconds_ = 0;
    QString shownName_;  // the name cut to the name column
    QString duration_;
    QFont nameFont_;
    QFont durationFont_;
};

}  // namespace vintrel
