#include "Store.h"

#include "DayCodec.h"
#include "vintrel_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vintrel {

Store::Store(bool persist) : Store(persist, defaultDir(), systemClock()) {}

Store::Store(bool persist, std::optional<QString> dir, Clock clock)
    : dir_(std::move(dir)),
      persist_(persist && dir_.has_value()),
      dayFormatter_(QTimeZone::systemTimeZone(), std::move(clock)) {
    if (!persist_) return;
    QDir().mkpath(*dir_);
    load();
}

std::optional<QString> Store::defaultDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return std::nullopt;
    return base + QLatin1Char('/') + QLatin1String(config::appId);
}

QString Store::pathFor(const std::string& key) const {
    return *dir_ + QLatin1Char('/') + QString::fromStdString(key) + QLatin1String(".json");
}

void Store::load() {
    for (const std::string& key : recentDayKeys(kRecentDays, dayFormatter_)) {
        QFile file(pathFor(key));
        if (!file.exists()) {
            known_.insert(key);
            continue;
        }
        std::optional<DayRecord> record;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            if (file.error() == QFileDevice::NoError) {
                record = decodeDay(std::string_view(text.constData(), text.size()));
            }
        }
        if (record) {
            days_[key] = std::move(*record);  // under the file's key, whatever "date" says
            known_.insert(key);
        } else {
            unreadable_.insert(key);
        }
    }
}

const std::string& Store::todayKey() {
    const qint64 now = dayFormatter_.now().toMSecsSinceEpoch();
    if (cachedKey_.empty() || now < cachedFrom_ || now >= cachedUntil_) {
        const QDate today = dayFormatter_.date(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
        cachedKey_ = dayFormatter_.key(today);
        cachedFrom_ = today.startOfDay(dayFormatter_.zone()).toMSecsSinceEpoch();
        cachedUntil_ = today.addDays(1).startOfDay(dayFormatter_.zone()).toMSecsSinceEpoch();
    }
    return cachedKey_;
}

void Store::add(std::string_view bundle, std::string_view name, int64_t seconds, int64_t hour) {
    const std::string& key = todayKey();
    auto day = days_.find(key);
    if (day == days_.end()) day = days_.emplace(key, DayRecord{key, {}}).first;

    auto& apps = day->second.apps;
    auto app = apps.find(bundle);

    const bool created = app == apps.end();
    if (created) app = apps.emplace(std::string(bundle), AppEntry{}).first;

    AppEntry& entry = app->second;
    Change change{&day->first, &app->first, &entry, entry.seconds, 0, -1, 0, 0, created, created};
    // Compared first: a long name is not copied again every second.
    if (entry.name != name) {
        entry.name.assign(name);
        change.nameChanged = true;
    }
    entry.seconds = saturatingAdd(entry.seconds, seconds);
    change.secondsAfter = entry.seconds;
    if (hour >= 0 && hour < kHoursPerDay) {
        // An entry read from a file may have fewer than 24 hours.
        if (entry.hours.size() <= static_cast<size_t>(hour)) entry.hours.resize(kHoursPerDay, 0);
        change.hour = static_cast<int>(hour);
        change.hourBefore = entry.hours[hour];
        entry.hours[hour] = saturatingAdd(entry.hours[hour], seconds);
        change.hourAfter = entry.hours[hour];
    }
    if (changes_.size() >= kChangesKept) {
        // Keep the newer half; a reader further behind starts over.
        const size_t dropped = changes_.size() / 2;
        changes_.erase(changes_.begin(), changes_.begin() + static_cast<ptrdiff_t>(dropped));
        changesBase_ += dropped;
    }
    changes_.push_back(change);
    dirty_ = true;
}

std::optional<std::span<const Store::Change>> Store::changesSince(uint64_t revision) const {
    if (revision < changesBase_ || revision > this->revision()) return std::nullopt;
    return std::span<const Change>(changes_).subspan(revision - changesBase_);
}

std::optional<DayRecord> Store::record(std::string_view key) const {
    const DayRecord* day = find(key);
    return day ? std::optional<DayRecord>(*day) : std::nullopt;
}

const DayRecord* Store::find(std::string_view key) const {
    const auto it = days_.find(key);
    return it == days_.end() ? nullptr : &it->second;
}

void Store::flush() {
    if (!persist_ || !dirty_) return;
    dirty_ = false;
    QDir().mkpath(*dir_);  // the folder may have been removed while we ran

    bool failed = false;
    for (const std::string& key : recentDayKeys(kRecentDays, dayFormatter_)) {
        const DayRecord* day = find(key);
        if (!day) continue;
        if (!makeRoomFor(key)) {
            failed = true;
            continue;
        }
        const std::string text = encodeDay(*day);
        QSaveFile file(pathFor(key));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
            failed = true;
        }
    }
    if (failed) dirty_ = true;
}

bool Store::makeRoomFor(const std::string& key) {
    if (known_.contains(key)) return true;
    const QString path = pathFor(key);
    if (QFileInfo::exists(path)) {
        const QString reason = unreadable_.contains(key) ? QStringLiteral(".unreadable-")
                                                         : QStringLiteral(".replaced-");
        const QString stamp =
            dayFormatter_.now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QString target = path + reason + stamp;
        for (int n = 2; QFileInfo::exists(target); ++n) {
            target = path + reason + stamp + QLatin1Char('-') + QString::number(n);
        }
        if (!QFile::rename(path, target)) return false;
    }
    unreadable_.erase(key);
    known_.insert(key);
    return true;
}

std::vector<std::string> Store::recentDayKeys(int count, const DayFormatter& formatter) {
    std::vector<std::string> keys;
    if (count <= 0) return keys;
    keys.reserve(count);
    const QDate today = formatter.date(formatter.now());
    for (int offset = -(count - 1); offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        if (day.isValid()) keys.push_back(formatter.key(day));
    }
    return keys;
}

}  // namespace vintrel
