#pragma once

#include "StatsModel.h"
#include "UrlOpener.h"

#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QVBoxLayout;
class QPushButton;

namespace vintrel {

class AppRow;
class HourBars;
class Pill;
class SmallButton;
class TextLabel;

// The whole content of the popover: today's total and hour chart, today's
// applications, the last seven days, the status message and the footer.
// Draws no background of its own; the host provides it.
class StatsRoot : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 340;
    static constexpr int kInset = 16;
    static constexpr int kSpacing = 12;
    static constexpr size_t kTodayRows = 6;
    static constexpr size_t kWeekRows = 4;
    static constexpr int kEmptyMinHeight = 90;

    // `shotMode` draws the footer as passive pills and plain text for a still
    // image. The link opens the website through `opener` when given, else
    // through the desktop's default handler.
    StatsRoot(StatsModel& model, bool shotMode, platform::UrlOpener* opener = nullptr,
              QWidget* parent = nullptr);

    // Applies the model's current values now. The model's change signals are
    // otherwise gathered into one rebuild per event-loop turn while shown.
    void rebuild();

    // The product website's host name, as the footer shows it.
    static QString websiteHost();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct WeekRow {
        QWidget* row = nullptr;
        TextLabel* name = nullptr;
        TextLabel* duration = nullptr;
        std::optional<int64_t> seconds;  // what the duration text shows
    };

    void onModelChanged();
    QWidget* buildHeader();
    QWidget* buildToday();
    QWidget* buildWeek();
    QWidget* buildFooter();
    void rebuildToday();
    void rebuildWeek();
    void rebuildFooter();
    void togglePause();
    void openWebsite();

    StatsModel& model_;
    const bool shotMode_;
    platform::UrlOpener* opener_;

    QTimer rebuildTimer_;  // zero-delay, single shot: one rebuild per burst of changes
    bool stale_ = false;   // a change arrived while hidden

    // This computer or all: shown when another computer's files are there.
    QWidget* devices_ = nullptr;
    SmallButton* thisDevice_ = nullptr;
    SmallButton* allDevices_ = nullptr;
    TextLabel* total_ = nullptr;
    std::optional<int64_t> shownTotal_;
    HourBars* hourBars_ = nullptr;

    QVBoxLayout* todayLayout_ = nullptr;
    std::vector<AppRow*> todayRows_;  // in display order
    TextLabel* todayEmpty_ = nullptr;

    std::array<WeekRow, kWeekRows> weekRows_;
    TextLabel* weekEmpty_ = nullptr;

    TextLabel* message_ = nullptr;

    // Interactive footer.
    SmallButton* pauseButton_ = nullptr;
    SmallButton* loginButton_ = nullptr;
    SmallButton* dataButton_ = nullptr;
    TextLabel* link_ = nullptr;
    // Still-image footer.
    std::array<Pill*, 3> pills_{};
    TextLabel* host_ = nullptr;
};

}  // namespace vintrel
