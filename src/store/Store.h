#pragma once

#include "DayFormatter.h"
#include "DayRecord.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

// Holds the counted foreground time, one DayRecord per local day, in day files
// ("yyyy-MM-dd.json") in the data folder: the last seven days are loaded at
// start, and every day that changes is written back. The folder is created
// 0700 and new day files 0600; a file that is replaced keeps its mode.
class Store {
  public:
    static constexpr int kRecentDays = 7;

    // One add(), as readers that keep figures up to date need it. The
    // pointers stay valid as long as the store: records are never removed.
    struct Change {
        const std::string* day;
        std::string_view bundle;
        const AppEntry* entry;
        int64_t secondsBefore, secondsAfter;
        int hour;  // -1: no hour was credited
        int64_t hourBefore, hourAfter;
        bool created;      // the entry is new
        bool nameChanged;  // the entry's name differs from before (always when created)
    };
    // The most recent changes kept for readers that fell behind.
    static constexpr size_t kChangesKept = 1024;

    // `dir`: the data folder; absent: nowhere to write, so the store keeps its
    // data in memory only.
    Store(bool persist, std::optional<QString> dir, Clock clock);

    // Credits `seconds` to `bundle` in today's record, and to hour `hour` when it
    // is 0-23; the most recent name wins.
    void add(std::string_view bundle, std::string_view name, int64_t seconds, int64_t hour);

    std::optional<DayRecord> record(std::string_view key) const;
    // Same lookup without the copy, for the once-a-second readers.
    const DayRecord* find(std::string_view key) const;

    // Counts the add() calls since the store was built.
    uint64_t revision() const { return changesBase_ + changes_.size(); }
    // What changed after `revision`, oldest first; nothing when those changes
    // are no longer kept (the reader must then look at the records themselves).
    std::optional<std::span<const Change>> changesSince(uint64_t revision) const;

    // The key of the day the current instant falls on, as add() uses it.
    const std::string& todayKey();

    // Writes the file of every day that changed since it was last written,
    // whatever the clock says now, and only those. A file the store did not
    // load or write itself, or anything at a day's path that is not a regular
    // file, is moved aside first. A day whose write fails stays dirty, so the
    // next flush tries it again.
    void flush();

    // Also writes each day file, at the same flush, into `folder`: this
    // computer's subfolder of a folder the user syncs with other computers,
    // made there when missing (its parent never is: a sync folder that is
    // gone, say on a drive not mounted, is left gone and tried again at the
    // next flush), with "device.json" naming the computer `deviceName`. Day
    // files of the data folder that the copy lacks, or holds older, are
    // copied at the next flush. Absent: no copy.
    void setMirror(std::optional<QString> folder, std::string deviceName = {});
    const std::optional<QString>& mirror() const { return mirror_; }

    // Day keys of the last `count` days, oldest first, today last.
    static std::vector<std::string> recentDayKeys(int count, const DayFormatter& formatter);

    const DayFormatter& dayFormatter() const { return dayFormatter_; }
    const std::optional<QString>& dir() const { return dir_; }
    bool persist() const { return persist_; }
    bool dirty() const { return !dirtyDays_.empty(); }

    // Removes the temporary files of day-file writes that a killed process
    // left in the data folder. Only for the one process that writes there:
    // another one's write in progress looks the same.
    void removeAbandonedWrites();

    // Creates the data folder (and missing parents) for the user's eyes only;
    // a folder that exists keeps its mode.
    static bool createDataFolder(const QString& dir);

  private:
    using Days = std::map<std::string, DayRecord, std::less<>>;

    void load();
    // The record of day `key`, made empty in the pool when there is none.
    Days::iterator recordFor(const std::string& key);
    bool makeRoomFor(const std::string& key);
    QString pathFor(const std::string& key) const;
    // Creates the mirror's folder when its parent is there; false when not.
    bool prepareMirror();
    // The text of day `key` for the mirror: from memory, else the data
    // folder's file when it reads as a day.
    std::optional<std::string> mirrorText(const std::string& key) const;

    // Holds the days' entries; declared first, as the days use it to the end.
    std::pmr::unsynchronized_pool_resource entryPool_;
    Days days_;
    std::optional<QString> dir_;
    bool persist_;
    DayFormatter dayFormatter_;
    // Days changed since their file was last written.
    std::set<std::string, std::less<>> dirtyDays_;

    std::optional<QString> mirror_;
    std::string deviceName_;
    // Days whose copy in the mirror is missing or older than their file.
    std::set<std::string, std::less<>> mirrorPending_;

    std::vector<Change> changes_;
    uint64_t changesBase_ = 0;  // revision before changes_.front()

    // Keys whose file holds what this store loaded or wrote, or was absent when
    // the store looked. Any other file found at a day's path (one that could not
    // be read, or one of a day outside the loaded week that the clock jumped to)
    // is moved aside before the first write of that day, so nothing is lost.
    std::set<std::string, std::less<>> known_;
    std::set<std::string, std::less<>> unreadable_;

    // Today's key and the instants (ms since epoch) between which it holds.
    std::string cachedKey_;
    qint64 cachedFrom_ = 0;
    qint64 cachedUntil_ = 0;
};

}  // namespace vintrel
