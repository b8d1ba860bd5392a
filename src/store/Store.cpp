/*
 * Credits foreground seconds to day records in memory and carries them to disk at flush(). The
 * constructor loads the recent days; add() updates today's entry, logs a Change for readers that
 * follow along and marks the day dirty. flush() writes the dirty days, then the copies queued for
 * the mirror, and a day whose write fails stays queued, so the next flush() is the retry. What
 * load() found at each path, kept in known_ and unreadable_, decides in makeRoomFor() whether a
 * file must be moved aside before the day is written.
 */
#include "Store.h"

#include "DayCodec.h"
#include "Files.h"
#include "SyncFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <cerrno>
#include <cstdio>

namespace vintrel {

// Without a folder persist_ is false whatever the caller asked. The methods here that use *dir_
// rely on this: they check persist_ first or are reached only after such a check.
Store::Store(bool persist, std::optional<QString> dir, Clock clock)
    : dir_(std::move(dir)),
      persist_(persist && dir_.has_value()),
      dayFormatter_(QTimeZone::systemTimeZone(), std::move(clock)) {
    if (!persist_) return;
    createDataFolder(*dir_);
    load();
}

bool Store::createDataFolder(const QString& dir) {
    return bool(createFolders(QFile::encodeName(dir), 0700));
}

void Store::removeAbandonedWrites() {
    if (!persist_) return;
    // "yyyy-MM-dd.json"
    const auto isDayFile = [](QByteArrayView name) {
        // A '0' in the shape stands for any digit and every other character must match itself.
        // Only the form is tested, so "2024-99-99.json" passes too.
        constexpr QByteArrayView shape = "0000-00-00.json";
        if (name.size() != shape.size()) return false;
        for (qsizetype i = 0; i < name.size(); ++i) {
            const bool digit = name[i] >= '0' && name[i] <= '9';
            if (shape[i] == '0' ? !digit : name[i] != shape[i]) return false;
        }
        return true;
    };
    removeAbandonedTemporaries(QFile::encodeName(*dir_), isDayFile);
}

QString Store::pathFor(const std::string& key) const {
    return *dir_ + QLatin1Char('/') + QString::fromStdString(key) + QLatin1String(".json");
}

void Store::load() {
    DayReader reader;
    for (const std::string& key : recentDayKeys(kRecentDays, dayFormatter_)) {
        // Never opens a FIFO or a device: such a file is unreadable.
        std::string text;
        const FileResult read = readRegularFile(QFile::encodeName(pathFor(key)), text);
        // Only a file that is truly absent makes the key known here. Any other error, such as a
        // refused permission, falls through to unreadable_, so the file is moved aside and not
        // overwritten.
        if (read.error == ENOENT) {
            known_.insert(key);
            continue;
        }
        std::optional<DayRecord> record;
        if (read) record = reader.read(text);
        if (record) {
            // Under the file's key, whatever "date" says; the entries move
            // into the pool.
            DayRecord& day = recordFor(key)->second;
            day.date = std::move(record->date);
            // The two maps use different memory resources, and a pmr map keeps its own on
            // assignment, so the entries are moved over one by one rather than the whole tree
            // being handed across.
            day.apps = std::move(record->apps);
            known_.insert(key);
        } else {
            unreadable_.insert(key);
        }
    }
}

// The reference is to cachedKey_, which a later call may overwrite when the day changes; copy the
// key to keep it longer.
const std::string& Store::todayKey() {
    const qint64 now = dayFormatter_.now().toMSecsSinceEpoch();
    // The lower bound matters when the clock is set back: an instant before the cached day must
    // not be credited to it.
    if (cachedKey_.empty() || now < cachedFrom_ || now >= cachedUntil_) {
        const QDate today =
            dayFormatter_.date(QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc()));
        cachedKey_ = dayFormatter_.key(today);
        cachedFrom_ = dayFormatter_.startOfDay(today).toMSecsSinceEpoch();
        // The end is the start of the next day, not 24 hours later, so days of 23 or 25 hours
        // around a clock change get the right length.
        cachedUntil_ = dayFormatter_.startOfDay(today.addDays(1)).toMSecsSinceEpoch();
    }
    return cachedKey_;
}

void Store::add(std::string_view bundle, std::string_view name, int64_t seconds, int64_t hour) {
    const std::string& key = todayKey();
    const auto day = recordFor(key);
    auto& apps = day->second.apps;
    auto app = apps.find(bundle);

    const bool created = app == apps.end();
    if (created) app = apps.emplace(bundle, AppEntry{}).first;

    AppEntry& entry = app->second;
    // The pointers and the view refer to the map's own nodes, which stay put when others are
    // inserted. The bundle must come from app->first, as the caller's string may be gone when the
    // change is read.
    Change change{&day->first, app->first, &entry, entry.seconds, 0, -1, 0, 0, created, created};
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
        // Raising the base by what was dropped keeps revision() steady: with base 0 and 1024
        // changes, 512 go, and 512 + 512 is still 1024. The push below then makes it 1025.
        changesBase_ += dropped;
    }
    changes_.push_back(change);
    if (!dirtyDays_.contains(key)) dirtyDays_.insert(key);
}

Store::Days::iterator Store::recordFor(const std::string& key) {
    auto day = days_.find(key);
    // A pmr container takes its allocator along when moved, so the record put into days_ keeps the
    // pool; copying it in would lose the pool.
    if (day == days_.end()) day = days_.emplace(key, DayRecord{key, AppEntries(&entryPool_)}).first;
    return day;
}

std::optional<std::span<const Store::Change>> Store::changesSince(uint64_t revision) const {
    // With base 512 and 513 changes held, revision 511 gives nothing, 512 gives all of them and
    // 1025, the current one, an empty span. The span points into changes_, so it must be used
    // before the next add().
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
    // Pending copies alone are reason enough to go on, so a mirror that was away is retried even
    // when no new time was added.
    if (!persist_ || (dirtyDays_.empty() && mirrorPending_.empty())) return;
    if (!dirtyDays_.empty()) createDataFolder(*dir_);  // it may have been removed while we ran

    std::string text;
    for (auto key = dirtyDays_.begin(); key != dirtyDays_.end();) {
        const DayRecord* day = find(*key);
        if (day) text = encodeDay(*day);
        // The order counts: makeRoomFor() must have moved a foreign file aside before the write
        // replaces what is at the path. If it fails, nothing is written and the day stays dirty.
        const bool written =
            day && makeRoomFor(*key) &&
            writeFileAtomically(QFile::encodeName(pathFor(*key)), text, {0600, true});
        if (written && mirror_) mirrorPending_.insert(*key);
        key = written ? dirtyDays_.erase(key) : std::next(key);
    }

    if (mirrorPending_.empty() || !prepareMirror()) return;
    for (auto key = mirrorPending_.begin(); key != mirrorPending_.end();) {
        const std::optional<std::string> copy = mirrorText(*key);
        const QString path =
            *mirror_ + QLatin1Char('/') + QString::fromStdString(*key) + QLatin1String(".json");
        // A day with nothing to copy is dropped; a failed write is tried again.
        const bool done =
            !copy || writeFileAtomically(QFile::encodeName(path), *copy, {0600, false});
        key = done ? mirrorPending_.erase(key) : std::next(key);
    }
}

void Store::setMirror(std::optional<QString> folder, std::string deviceName) {
    // The queue belonged to the former folder; what the new one needs is worked out afresh below.
    mirrorPending_.clear();
    mirror_ = persist_ ? std::move(folder) : std::nullopt;
    deviceName_ = std::move(deviceName);
    if (!mirror_) return;
    // What the copy lacks, or holds older than the data folder.
    const QByteArray data = QFile::encodeName(*dir_);
    const QByteArray copy = QFile::encodeName(*mirror_);
    DIR* listing = ::opendir(data.constData());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!sync::isDayFileName(name)) continue;
        struct stat ours {
        }, theirs{};
        if (::stat((data + '/' + entry->d_name).constData(), &ours) != 0 || !S_ISREG(ours.st_mode))
            continue;
        // Current means the same size and a modification time no older than ours, compared by
        // seconds and then by nanoseconds. A copy that is missing fails the stat and is queued.
        const bool current = ::stat((copy + '/' + entry->d_name).constData(), &theirs) == 0 &&
                             theirs.st_size == ours.st_size &&
                             (theirs.st_mtim.tv_sec > ours.st_mtim.tv_sec ||
                              (theirs.st_mtim.tv_sec == ours.st_mtim.tv_sec &&
                               theirs.st_mtim.tv_nsec >= ours.st_mtim.tv_nsec));
        // Cuts off the five characters of ".json": "2024-03-09.json" gives the key "2024-03-09".
        if (!current) mirrorPending_.emplace(name.substr(0, name.size() - 5));
    }
    ::closedir(listing);
}

bool Store::prepareMirror() {
    const QByteArray folder = QFile::encodeName(*mirror_);
    const QByteArray parent = QFile::encodeName(QFileInfo(*mirror_).path());
    struct stat info {};
    if (::stat(parent.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A plain mkdir makes one level only, so a missing parent is never created. EEXIST is also
    // what a file in the way gives, hence the second check for a directory.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The result is not used: a device file that cannot be written does not hold back the day
    // copies.
    sync::writeDeviceFileIfMissing(*mirror_, deviceName_);
    return true;
}

std::optional<std::string> Store::mirrorText(const std::string& key) const {
    if (const DayRecord* day = find(key)) return encodeDay(*day);
    std::string text;
    // The file must decode before it is copied, but its text is passed on as it stands, not
    // encoded again. An empty result makes flush() drop the key.
    if (!readRegularFile(QFile::encodeName(pathFor(key)), text) || !decodeDay(text)) return {};
    return text;
}

bool Store::makeRoomFor(const std::string& key) {
    const QString path = pathFor(key);
    const QFileInfo info(path);
    // A FIFO, device or socket is never written: it goes aside like an
    // unreadable file. A folder stays; the write fails and is tried again.
    const bool special = info.exists() && !info.isFile() && !info.isDir();
    // A known key needs no move, since the file there is the store's own or was absent. A special
    // file is moved even then.
    if (known_.contains(key) && !special) return true;
    if (info.exists()) {
        const QString reason = unreadable_.contains(key) || special ? QStringLiteral(".unreadable-")
                                                                    : QStringLiteral(".replaced-");
        const QString stamp =
            dayFormatter_.now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QString target = path + reason + stamp;
        // Two moves within one second would share a name, so a number is added:
        // "2024-03-09.json.replaced-20240309T101500Z", then the same with "-2".
        for (int n = 2; QFileInfo::exists(target); ++n) {
            target = path + reason + stamp + QLatin1Char('-') + QString::number(n);
        }
        // rename(2) itself: QFile::rename may fall back to copying, which
        // would open the file.
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(target).constData()) != 0)
            return false;
    }
    // Reached only when the path is free, as a failed rename has returned above and left the key
    // unknown for the next try.
    unreadable_.erase(key);
    known_.insert(key);
    return true;
}

std::vector<std::string> Store::recentDayKeys(int count, const DayFormatter& formatter) {
    std::vector<std::string> keys;
    if (count <= 0) return keys;
    keys.reserve(count);
    const QDate today = formatter.date(formatter.now());
    // For a count of 7 the offsets run from -6 to 0. Stepping by calendar days rather than by 24
    // hours keeps a clock change from skipping or doubling a day.
    for (int offset = -(count - 1); offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        if (day.isValid()) keys.push_back(formatter.key(day));
    }
    return keys;
}

}  // namespace vintrel
