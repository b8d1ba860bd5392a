#include "StatsModel.h"

#include <QDir>
#include <algorithm>
#include <map>

namespace vintrel {

namespace {

void sortBySeconds(std::vector<AppStat>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const AppStat& a, const AppStat& b) { return a.seconds > b.seconds; });
}

}  // namespace

StatsModel::StatsModel(Tracker& tracker, platform::LoginItem& loginItem,
                       platform::UrlOpener& urlOpener, QObject* parent)
    : QObject(parent), tracker_(tracker), loginItem_(loginItem), urlOpener_(urlOpener) {
    refresh();
    loginEnabled_ = loginItem_.isEnabled();

    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &StatsModel::refresh);
    timer_->start();
}

void StatsModel::refresh() {
    paused_ = tracker_.isPaused();
    emit changed();

    Store& store = tracker_.store();
    const DayFormatter& formatter = store.dayFormatter();
    const std::string todayKey = formatter.key(formatter.now());

    HourBars bars{};
    std::vector<AppStat> rows;
    int64_t total = 0;
    if (const DayRecord* day = store.find(todayKey)) {
        rows.reserve(day->apps.size());
        for (const auto& [bundle, entry] : day->apps) {
            // A loaded entry may hold fewer than 24 hours; missing ones count as 0.
            const size_t n = std::min(entry.hours.size(), bars.size());
            for (size_t h = 0; h < n; ++h) bars[h] = saturatingAdd(bars[h], entry.hours[h]);
            rows.push_back(
                {bundle, QString::fromStdString(entry.name), entry.seconds, tracker_.icon(bundle)});
            total = saturatingAdd(total, entry.seconds);
        }
    }
    sortBySeconds(rows);
    today_ = std::move(rows);
    emit changed();
    hourBars_ = bars;
    emit changed();
    todayTotal_ = total;
    emit changed();

    // Sum each application over the last seven days; the oldest day's name wins.
    struct Merged {
        const std::string* name;
        int64_t seconds;
    };
    std::map<std::string_view, Merged> merged;
    for (const std::string& key : Store::recentDayKeys(Store::kRecentDays, formatter)) {
        const DayRecord* day = store.find(key);
        if (!day) continue;
        for (const auto& [bundle, entry] : day->apps) {
            auto [it, inserted] = merged.try_emplace(bundle, Merged{&entry.name, entry.seconds});
            if (!inserted) it->second.seconds = saturatingAdd(it->second.seconds, entry.seconds);
        }
    }
    std::vector<AppStat> week;
    week.reserve(merged.size());
    for (const auto& [bundle, value] : merged) {
        std::string id(bundle);
        std::optional<QIcon> icon = tracker_.icon(id);
        week.push_back(
            {std::move(id), QString::fromStdString(*value.name), value.seconds, std::move(icon)});
    }
    sortBySeconds(week);
    week_ = std::move(week);
    emit changed();
}

void StatsModel::toggleLogin() {
    QString error;
    const bool ok =
        loginEnabled_ ? loginItem_.unregisterItem(error) : loginItem_.registerItem(error);
    if (!ok) {
        message_ = QStringLiteral("开机启动设置失败：") + error;
        emit changed();
        return;
    }
    loginEnabled_ = loginItem_.isEnabled();
    emit changed();
    message_ = loginEnabled_ ? QStringLiteral("已设置开机启动") : QStringLiteral("已取消开机启动");
    emit changed();
}

void StatsModel::openDataFolder() {
    std::optional<QString> dir = tracker_.store().dir();
    if (!dir) dir = Store::defaultDir();
    if (!dir) return;
    QDir().mkpath(*dir);
    // With no file manager to show it, the user at least learns where it is.
    if (!urlOpener_.open(QUrl::fromLocalFile(*dir))) {
        message_ = QDir::toNativeSeparators(*dir);
        emit changed();
    }
}

}  // namespace vintrel
