#pragma once

#include "LoginItem.h"
#include "Tracker.h"
#include "UrlOpener.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vintrel {

// One displayed row of the popover's lists.
struct AppStat {
    std::string id;  // bundle identifier, the row's identity
    QString name;
    int64_t seconds = 0;
    std::optional<QIcon> icon;
};

// What the popover shows, rebuilt from the store once a second.
class StatsModel : public QObject {
    Q_OBJECT
  public:
    using HourBars = std::array<int64_t, kHoursPerDay>;
    static constexpr int kRefreshMs = 1000;

    // Refreshes once, reads the launch-at-login status, starts the refresh timer.
    StatsModel(Tracker& tracker, platform::LoginItem& loginItem, platform::UrlOpener& urlOpener,
               QObject* parent = nullptr);

    void refresh();
    void toggleLogin();
    void openDataFolder();
    // A line for the status message, e.g. why nothing can be recorded.
    void setMessage(const QString& message);

    const std::vector<AppStat>& today() const { return today_; }
    const std::vector<AppStat>& week() const { return week_; }
    const HourBars& hourBars() const { return hourBars_; }
    int64_t todayTotal() const { return todayTotal_; }
    bool paused() const { return paused_; }
    bool loginEnabled() const { return loginEnabled_; }
    const std::optional<QString>& message() const { return message_; }
    Tracker& tracker() const { return tracker_; }

  signals:
    // Emitted after each published value is assigned (five times per refresh).
    void changed();

  private:
    std::vector<AppStat> today_;
    std::vector<AppStat> week_;
    HourBars hourBars_{};
    int64_t todayTotal_ = 0;
    bool paused_ = false;
    bool loginEnabled_ = false;
    std::optional<QString> message_;

    Tracker& tracker_;
    platform::LoginItem& loginItem_;
    platform::UrlOpener& urlOpener_;
    QTimer* timer_ = nullptr;  // owned by this QObject
};

}  // namespace vintrel
