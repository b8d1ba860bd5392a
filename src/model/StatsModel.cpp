#include "StatsModel.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>

namespace vintrel {

namespace {

// At most this many changes are applied one by one; more are rarer than a
// full pass over the records and cost about as much.
constexpr size_t kMaxChangesApplied = 256;

int64_t clamped(__int128 sum) {
    if (sum > INT64_MAX) return INT64_MAX;
    if (sum < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(sum);
}

// The lists' order: most seconds first, then identifiers in byte order.
bool goesBefore(int64_t seconds, std::string_view id, const AppStat& row) {
    if (seconds != row.seconds) return seconds > row.seconds;
    return id < std::string_view(row.id);
}

bool rowBefore(const AppStat& a, const AppStat& b) {
    return goesBefore(a.seconds, a.id, b);
}

// The row of `id` showing `seconds`; nothing when there is none.
std::optional<size_t> findRow(const std::vector<AppStat>& rows, int64_t seconds,
                              std::string_view id) {
    const auto it = std::partition_point(rows.begin(), rows.end(), [&](const AppStat& row) {
        return row.seconds != seconds ? row.seconds > seconds : std::string_view(row.id) < id;
    });
    if (it == rows.end() || it->seconds != seconds || it->id != id) return std::nullopt;
    return static_cast<size_t>(it - rows.begin());
}

// Moves rows[index], whose seconds just changed, to where the order wants it.
void reposition(std::vector<AppStat>& rows, size_t index) {
    const auto row = rows.begin() + static_cast<ptrdiff_t>(index);
    if (row != rows.begin() && rowBefore(*row, *(row - 1))) {
        const auto to = std::upper_bound(rows.begin(), row, *row, rowBefore);
        std::rotate(to, row, row + 1);
    } else if (row + 1 != rows.end() && rowBefore(*(row + 1), *row)) {
        const auto to = std::lower_bound(row + 1, rows.end(), *row, rowBefore);
        std::rotate(row, row + 1, to);
    }
}

// Sorts `items` by their keys, equal keys staying in their order. A radix sort
// by bytes, which skips the bytes all keys share: seconds rarely fill more than
// three, and the passes over tens of thousands of rows then cost far less than
// the comparisons of std::sort.
void sortKeepingTies(std::vector<std::pair<uint64_t, uint32_t>>& items,
                     std::vector<std::pair<uint64_t, uint32_t>>& scratch) {
    uint64_t all = ~uint64_t(0), any = 0;
    for (const auto& item : items) {
        all &= item.first;
        any |= item.first;
    }
    scratch.resize(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if ((((all ^ any) >> shift) & 0xff) == 0) continue;
        std::array<size_t, 257> start{};
        for (const auto& item : items) ++start[((item.first >> shift) & 0xff) + 1];
        for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (const auto& item : items) scratch[start[(item.first >> shift) & 0xff]++] = item;
        items.swap(scratch);
    }
}

void insertRow(std::vector<AppStat>& rows, AppStat row) {
    const auto to = std::upper_bound(rows.begin(), rows.end(), row, rowBefore);
    rows.insert(to, std::move(row));
}

}  // namespace

StatsModel::StatsModel(Tracker& tracker, platform::LoginItem& loginItem,
                       platform::UrlOpener& urlOpener, QObject* parent)
    : QObject(parent), tracker_(tracker), loginItem_(loginItem), urlOpener_(urlOpener) {
    refresh();
    loginEnabled_ = loginItem_.isEnabled();
    // One wakeup a second serves the sampling and this refresh.
    connect(&tracker_, &Tracker::sampled, this, &StatsModel::refresh);
}

void StatsModel::refresh() {
    paused_ = tracker_.isPaused();
    emit changed();

    Store& store = tracker_.store();
    const std::string& todayKey = store.todayKey();
    // Over all computers, this computer's changes are applied on top of what
    // the others add, which stays until their files change.
    const bool all = showsAllDevices();
    const uint64_t othersRevision = others_ ? others_->revision() : 0;
    bool applied = false;
    if (computed_ && todayKey == todayKey_ && all == computedAll_ &&
        (!all || othersRevision == othersRevision_)) {
        if (const auto changes = store.changesSince(revision_)) applied = apply(*changes);
    }
    const bool newDay = computed_ && todayKey != todayKey_;
    if (!applied) recompute(todayKey);
    computedAll_ = all;
    othersRevision_ = othersRevision;
    revision_ = store.revision();
    computed_ = true;

    // today_ and week_ are already in place; tell of each published value.
    emit changed();  // today
    publishSums();
    emit changed();  // hourBars
    emit changed();  // todayTotal
    emit changed();  // week
    if (newDay) emit weekMoved();
}

void StatsModel::setOtherDevices(const sync::OtherDevices* others) {
    others_ = others;
    refresh();
}

void StatsModel::setAllDevices(bool all) {
    const bool changedNow = all != allDevices_;
    allDevices_ = all;
    refresh();
    if (changedNow) emit allDevicesChanged(all);
}

void StatsModel::publishSums() {
    for (size_t h = 0; h < hourBars_.size(); ++h) hourBars_[h] = clamped(hourSums_[h]);
    todayTotal_ = clamped(totalSum_);
}

void StatsModel::recompute(const std::string& todayKey) {
    Store& store = tracker_.store();
    todayKey_ = todayKey;
    weekKeys_ = Store::recentDayKeys(Store::kRecentDays, store.dayFormatter());

    // An application whose week starts today shows today's name in both lists:
    // a long one is converted once and shared.
    std::unordered_map<const std::string*, QString> longNames;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const auto setText = [&longNames, &utf8](QString& text, const std::string& name) {
        if (name.size() >= 4096) {
            auto [it, added] = longNames.try_emplace(&name);
            if (added) it->second = QString::fromStdString(name);
            text = it->second;
            return;
        }
        // Into the row's own buffer when it is large enough: no allocation. A
        // buffer left from a long name is let go.
        if (text.capacity() >= 4096) text = QString();
        text.resize(static_cast<qsizetype>(name.size()));
        const QChar* end = utf8.appendToBuffer(text.data(), name);
        text.truncate(end - text.constData());
    };
    // Rows are made in identifier order while the records are walked, with each
    // entry at hand. Each takes the storage of the row made at its place last
    // time: a new day lists mostly the same applications, so the strings
    // rarely need new memory, and they are written in the order they were
    // allocated, which the cache follows (in the lists' order, each would be
    // a cache miss).
    std::vector<AppStat>& made = madeRows_;
    size_t count = 0;
    const auto makeRow = [&](std::string_view id, const std::string& name, int64_t seconds) {
        if (count == made.size()) made.emplace_back();
        AppStat& row = made[count++];
        row.id.assign(id);
        setText(row.name, name);
        row.seconds = seconds;
        row.icon = tracker_.icon(id);
    };
    const auto startRows = [&](std::vector<AppStat>& rows, const std::vector<uint32_t>& madeAt) {
        // Rows are only added between two computations, and moved about: the
        // places in `madeAt` are still one for each of the first rows, and
        // those added since take theirs in the list's order.
        made.resize(rows.size());
        for (size_t j = 0; j < rows.size(); ++j)
            made[j < madeAt.size() ? madeAt[j] : j] = std::move(rows[j]);
        count = 0;
    };
    const auto finishRows = [&](std::vector<AppStat>& rows, std::vector<uint32_t>& madeAt) {
        made.resize(count);
        placeInOrder(made, rows, madeAt);
    };

    // Several days' maps merged in one pass over all of them, as each holds
    // its identifiers in order: the first map that has an identifier gives
    // its name. With `sums`, the entries also go into the hour and day sums.
    using It = AppEntries::const_iterator;
    std::vector<std::pair<It, It>> days;
    std::vector<size_t> holding;  // the days whose next identifier is the least
    const auto mergeRows = [&](bool sums) {
        holding.reserve(days.size());
        while (true) {
            // One comparison per day and step: the least identifier and who has it.
            const std::pmr::string* least = nullptr;
            holding.clear();
            for (size_t d = 0; d < days.size(); ++d) {
                const auto& [it, end] = days[d];
                if (it == end) continue;
                const int order = least ? it->first.compare(*least) : -1;
                if (order < 0) {
                    least = &it->first;
                    holding.clear();
                }
                if (order <= 0) holding.push_back(d);
            }
            if (!least) break;
            const std::string& name = days[holding.front()].first->second.name;
            Sum sum = 0;
            for (const size_t d : holding) {
                const AppEntry& entry = days[d].first->second;
                sum += entry.seconds;
                if (!sums) continue;
                const size_t n = std::min(entry.hours.size(), hourSums_.size());
                for (size_t h = 0; h < n; ++h) hourSums_[h] += entry.hours[h];
                totalSum_ += entry.seconds;
            }
            makeRow(*least, name, clamped(sum));
            for (const size_t d : holding) ++days[d].first;
        }
    };
    // The other computers' records of day `key`, in the devices' order.
    const bool all = showsAllDevices();
    const auto addOthers = [&](const std::string& key) {
        if (!all) return;
        for (const sync::Device& device : others_->devices()) {
            const auto it = device.days.find(key);
            if (it != device.days.end() && !it->second.apps.empty())
                days.emplace_back(it->second.apps.begin(), it->second.apps.end());
        }
    };

    // What the other computers add to each application, for the changes of
    // this one to be applied on top.
    othersParts_.clear();
    if (all) {
        for (const sync::Device& device : others_->devices()) {
            for (size_t d = 0; d < weekKeys_.size(); ++d) {
                const auto day = device.days.find(weekKeys_[d]);
                if (day == device.days.end()) continue;
                const bool isToday = weekKeys_[d] == todayKey_;
                for (const auto& [bundle, entry] : day->second.apps) {
                    OthersPart& part = othersParts_[std::string(bundle)];
                    part.week += entry.seconds;
                    if (part.oldest < 0 || int(d) < part.oldest) part.oldest = int(d);
                    if (isToday) {
                        part.today += entry.seconds;
                        part.inToday = true;
                    }
                }
            }
        }
    }

    hourSums_ = {};
    totalSum_ = 0;
    startRows(today_, todayMadeAt_);
    if (!all) {
        if (const DayRecord* day = store.find(todayKey_)) {
            for (const auto& [bundle, entry] : day->apps) {
                // A loaded entry may hold fewer than 24 hours; missing ones count as 0.
                const size_t n = std::min(entry.hours.size(), hourSums_.size());
                for (size_t h = 0; h < n; ++h) hourSums_[h] += entry.hours[h];
                totalSum_ += entry.seconds;
                makeRow(bundle, entry.name, entry.seconds);
            }
        }
    } else {
        // This computer's name first, then the others' in their order.
        if (const DayRecord* day = store.find(todayKey_); day && !day->apps.empty())
            days.emplace_back(day->apps.begin(), day->apps.end());
        addOthers(todayKey_);
        mergeRows(true);
    }
    finishRows(today_, todayMadeAt_);

    // The week, oldest day first, so the oldest day's name wins (on one day,
    // this computer's).
    days.clear();
    for (const std::string& key : weekKeys_) {
        if (const DayRecord* day = store.find(key); day && !day->apps.empty())
            days.emplace_back(day->apps.begin(), day->apps.end());
        addOthers(key);
    }
    startRows(week_, weekMadeAt_);
    mergeRows(false);
    finishRows(week_, weekMadeAt_);
}

void StatsModel::placeInOrder(std::vector<AppStat>& made, std::vector<AppStat>& rows,
                              std::vector<uint32_t>& madeAt) {
    // Most seconds first; the position, which is identifier order, breaks ties.
    order_.resize(made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        // Unsigned, and the more seconds, the smaller.
        const uint64_t key = ~(static_cast<uint64_t>(made[i].seconds) ^ (uint64_t(1) << 63));
        order_[i] = {key, static_cast<uint32_t>(i)};
    }
    sortKeepingTies(order_, sortScratch_);
    // `rows` holds the rows that `made` replaced, their strings moved out
    // already; `made` keeps only emptied rows for the next computation.
    rows.clear();
    rows.reserve(made.size());
    madeAt.clear();
    for (const auto& [key, i] : order_) {
        rows.push_back(std::move(made[i]));
        madeAt.push_back(i);
    }
}

bool StatsModel::apply(std::span<const Store::Change> changes) {
    if (changes.empty()) return true;
    if (changes.size() > kMaxChangesApplied) return false;

    // What changed, per application: usually one second of one. The list
    // keeps its storage from one refresh to the next.
    std::vector<Touched>& touched = touched_;
    touched.clear();
    for (const Store::Change& change : changes) {
        const bool isToday = *change.day == todayKey_;
        int dayIndex = -1;
        for (size_t d = 0; d < weekKeys_.size(); ++d) {
            if (weekKeys_[d] == *change.day) dayIndex = static_cast<int>(d);
        }
        if (!isToday && dayIndex < 0) continue;

        auto t = std::find_if(touched.begin(), touched.end(),
                              [&](const Touched& x) { return x.bundle == change.bundle; });
        if (t == touched.end()) t = touched.insert(touched.end(), Touched{change.bundle});
        if (isToday) {
            totalSum_ += Sum(change.secondsAfter) - change.secondsBefore;
            if (change.hour >= 0)
                hourSums_[change.hour] += Sum(change.hourAfter) - change.hourBefore;
            if (!t->todayEntry) {
                t->todayEntry = change.entry;
                t->todayBefore = change.secondsBefore;
                t->todayCreated = change.created;
            }
            t->todayNameChanged |= change.nameChanged;
        }
        if (dayIndex >= 0) {
            t->inWeek = true;
            t->weekDelta += Sum(change.secondsAfter) - change.secondsBefore;
            if (change.created) t->createdDays |= 1u << dayIndex;
            if (change.created || change.nameChanged) t->renamedDays |= 1u << dayIndex;
        }
    }

    const Store& store = tracker_.store();
    const bool all = showsAllDevices();
    for (const Touched& t : touched) {
        const std::string_view id = t.bundle;
        // What the other computers add to this application's rows.
        const OthersPart* part = nullptr;
        if (all) {
            const auto it = othersParts_.find(id);
            if (it != othersParts_.end()) part = &it->second;
        }
        const Sum othersToday = part ? part->today : 0;
        if (const AppEntry* entry = t.todayEntry) {
            if (t.todayCreated && !(part && part->inToday)) {
                insertRow(today_, {std::string(id), QString::fromStdString(entry->name),
                                   entry->seconds, tracker_.icon(id)});
            } else {
                const std::optional<size_t> index = findRow(
                    today_, part ? clamped(t.todayBefore + othersToday) : t.todayBefore, id);
                if (!index) return false;
                AppStat& row = today_[*index];
                // This computer's name goes first (a new entry's name is new).
                if (t.todayNameChanged) row.name = QString::fromStdString(entry->name);
                row.seconds = part ? clamped(entry->seconds + othersToday) : entry->seconds;
                reposition(today_, *index);
            }
        }
        if (!t.inWeek) continue;

        // The week's figures for this application, from its entries of the seven days.
        Sum sum = 0;
        int oldest = -1;
        unsigned present = 0;
        for (size_t d = 0; d < weekKeys_.size(); ++d) {
            const DayRecord* day = store.find(weekKeys_[d]);
            if (!day) continue;
            const auto it = day->apps.find(id);
            if (it == day->apps.end()) continue;
            if (oldest < 0) oldest = static_cast<int>(d);
            present |= 1u << d;
            sum += it->second.seconds;
        }
        if (oldest < 0) return false;
        const AppEntry& oldestEntry = store.find(weekKeys_[oldest])->apps.find(id)->second;
        const int othersOldest = part ? part->oldest : -1;
        if ((present & ~t.createdDays) == 0 && othersOldest < 0) {
            insertRow(week_, {std::string(id), QString::fromStdString(oldestEntry.name),
                              clamped(sum), tracker_.icon(id)});
            continue;
        }
        if (part) sum += part->week;
        const std::optional<size_t> index = findRow(week_, clamped(sum - t.weekDelta), id);
        if (!index) return false;
        AppStat& row = week_[*index];
        // The oldest day's name; this computer's on a day both have.
        const bool ownName = othersOldest < 0 || oldest <= othersOldest;
        if (ownName && (t.renamedDays & (1u << oldest)))
            row.name = QString::fromStdString(oldestEntry.name);
        row.seconds = clamped(sum);
        reposition(week_, *index);
    }
    return true;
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

void StatsModel::setMessage(QString message) {
    message_ = std::move(message);
    emit changed();
}

void StatsModel::clearMessage(const QString& message) {
    if (message_ != message) return;
    message_.reset();
    emit changed();
}

void StatsModel::openDataFolder() {
    const std::optional<QString>& dir = tracker_.store().dir();
    if (!dir) return;
    Store::createDataFolder(*dir);
    // With no file manager to show it, the user at least learns where it is.
    if (!urlOpener_.open(QUrl::fromLocalFile(*dir))) {
        message_ = QDir::toNativeSeparators(*dir);
        emit changed();
    }
}

}  // namespace vintrel
