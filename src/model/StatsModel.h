#pragma once

#include "LoginItem.h"
#include "SyncFolder.h"
#include "Tracker.h"
#include "UrlOpener.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vintrel {

// One displayed row of the popover's lists.
struct AppStat {
    std::string id;  // bundle identifier, the row's identity
    QString name;
    int64_t seconds = 0;
    std::optional<QIcon> icon;
};

// What the popover shows, brought up to date with the store after every
// sampling step of the tracker.
//
// Both lists are ordered by seconds, most first, and among equal seconds by
// identifier (byte order). Sums are exact and then held to the 64-bit range.
// Each refresh publishes what a computation from the records would give; it
// looks only at the entries the store changed since the last refresh, and at
// every record only when the day changed or it fell too far behind. Icons are
// looked up when a row is made: for a new application, at start, on a new day.
class StatsModel : public QObject {
    Q_OBJECT
  public:
    using HourBars = std::array<int64_t, kHoursPerDay>;

    // Refreshes once, reads the launch-at-login status, and from then on
    // refreshes after each of the tracker's sampling steps.
    StatsModel(Tracker& tracker, platform::LoginItem& loginItem, platform::UrlOpener& urlOpener,
               QObject* parent = nullptr);

    void refresh();
    void toggleLogin();
    void openDataFolder();
    // A notice of the app's own for the message line; the next launch-at-login
    // action replaces it.
    void setMessage(QString message);
    // Takes the message line away if it still shows `message`.
    void clearMessage(const QString& message);

    const std::vector<AppStat>& today() const { return today_; }
    const std::vector<AppStat>& week() const { return week_; }
    const HourBars& hourBars() const { return hourBars_; }
    int64_t todayTotal() const { return todayTotal_; }
    bool paused() const { return paused_; }
    bool loginEnabled() const { return loginEnabled_; }
    const std::optional<QString>& message() const { return message_; }
    Tracker& tracker() const { return tracker_; }

    // The user's other computers, whose figures the lists and sums take in
    // while allDevices() is chosen; absent or empty: this computer's only.
    // The model reads them as they are at each refresh and never reads files.
    void setOtherDevices(const sync::OtherDevices* others);
    // This computer, or all computers: the user's choice, kept even while no
    // other computer is there. Refreshes.
    void setAllDevices(bool all);
    bool allDevices() const { return allDevices_; }
    // Another computer's files are there: the choice means something.
    bool hasOtherDevices() const { return others_ && !others_->devices().empty(); }
    // The figures are the sums over all computers.
    bool showsAllDevices() const { return allDevices_ && hasOtherDevices(); }

  signals:
    // Emitted after each published value is assigned (five times per refresh).
    void changed();
    // setAllDevices() changed the choice.
    void allDevicesChanged(bool all);
    // A refresh found a new day: the other computers' days shown have moved on.
    void weekMoved();

  private:
    using Sum = __int128;

    // One application's changes since the last refresh.
    struct Touched {
        std::string_view bundle;
        const AppEntry* todayEntry = nullptr;
        int64_t todayBefore = 0;  // the seconds its row shows now
        bool todayCreated = false, todayNameChanged = false;
        bool inWeek = false;
        Sum weekDelta = 0;
        unsigned createdDays = 0;  // bit per week day: its entry is new
        unsigned renamedDays = 0;  // bit per week day: its entry's name changed
    };

    // Everything from the records, for the day `todayKey`.
    void recompute(const std::string& todayKey);
    // Applies the store's changes; false when they cannot be applied in place.
    bool apply(std::span<const Store::Change> changes);
    void publishSums();
    // Moves rows made in identifier order into `rows`, in the lists' order;
    // `madeAt` tells where each was made.
    void placeInOrder(std::vector<AppStat>& made, std::vector<AppStat>& rows,
                      std::vector<uint32_t>& madeAt);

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

    // What the other computers add to one application's rows while all
    // computers are shown.
    struct OthersPart {
        Sum today = 0;
        bool inToday = false;
        Sum week = 0;
        int oldest = -1;  // the oldest day of the week on which one of them has it
    };
    struct ByView {
        using is_transparent = void;
        size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
    };
    const sync::OtherDevices* others_ = nullptr;
    std::unordered_map<std::string, OthersPart, ByView, std::equal_to<>> othersParts_;
    bool allDevices_ = false;

    // What the published values were computed from.
    bool computed_ = false;
    bool computedAll_ = false;
    uint64_t othersRevision_ = 0;
    uint64_t revision_ = 0;
    std::string todayKey_;
    std::vector<std::string> weekKeys_;  // oldest first
    std::array<Sum, kHoursPerDay> hourSums_{};
    Sum totalSum_ = 0;
    std::vector<Touched> touched_;
    // Storage a full computation reuses.
    std::vector<AppStat> madeRows_;
    std::vector<std::pair<uint64_t, uint32_t>> order_, sortScratch_;
    std::vector<uint32_t> todayMadeAt_, weekMadeAt_;
};

}  // namespace vintrel
