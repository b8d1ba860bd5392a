/*
 * Folds the day files of one folder into totals per application, and folds several such results
 * into one. summarise scans the folder to narrow the range, then reads, parses and adds up one day
 * at a time, reusing one text buffer and one DayReader. A day that fails is counted and reported,
 * and the rest still go in. Both functions gather applications in a hash map, which has no useful
 * order, so both end in sortApps. With perDay, an application's days line up by index with the
 * summary's days.
 */
#include "Summary.h"

#include "DayCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace vintrel::report {

namespace {

// The date of a day file's name ("yyyy-MM-dd.json"), or an invalid date.
QDate dayOfFileName(const std::string& name) {
    // Ten characters of date and five of extension, as in "2024-03-09.json"; the length test comes
    // first so the indexing below stays in bounds.
    if (name.size() != 15 || name.compare(10, 5, ".json") != 0) return {};
    for (size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return {};
    }
    // Only digits get here, so std::stoi cannot throw. A day that does not exist, such as
    // 2024-02-30, gives an invalid date, which daysPresent skips.
    return QDate(std::stoi(name.substr(0, 4)), std::stoi(name.substr(5, 2)),
                 std::stoi(name.substr(8, 2)));
}

// The first and last day that has a file in `dir`, so that a long range only
// looks at the days in between. A missing folder has none.
std::optional<std::pair<QDate, QDate>> daysPresent(const std::filesystem::path& dir,
                                                   std::string& reason) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    QDate first, last;
    // An error while stepping ends the scan, but the days found before it are still returned along
    // with the reason.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const QDate day = dayOfFileName(it->path().filename().string());
        if (!day.isValid()) continue;
        if (!first.isValid() || day < first) first = day;
        if (!last.isValid() || day > last) last = day;
    }
    // A missing folder leaves `reason` empty, so summarise does not count it as unreadable.
    if (error && error != std::errc::no_such_file_or_directory) reason = error.message();
    if (!first.isValid()) return std::nullopt;
    return std::make_pair(first, last);
}

enum class ReadResult { Read, Absent, Failed };

// Reads a whole regular file into `text`; never blocks on a FIFO or a device.
ReadResult readFile(const std::filesystem::path& path, std::string& text, std::string& reason) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once. The type is then checked
    // on the open descriptor, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Absent;
        reason = std::strerror(errno);
        return ReadResult::Failed;
    }
    struct stat info {};
    ReadResult result = ReadResult::Read;
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        result = ReadResult::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        result = ReadResult::Failed;
    } else {
        // Straight into the buffer, sized for the file; a file that grows
        // meanwhile is read to its end all the same.
        size_t length = 0;
        // The extra byte leaves room for the read that finds the end: a 1000-byte file gets 1001,
        // the first read fills 1000 and the second returns 0 without a doubling. It also keeps the
        // size above zero, which doubling could not grow.
        text.resize(size_t(info.st_size) + 1);
        for (;;) {
            if (length == text.size()) text.resize(text.size() * 2);
            const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
            if (n > 0) {
                length += size_t(n);
            } else if (n == 0) {
                // An interrupted read (EINTR) matches no branch and is simply tried again.
                break;
            } else if (errno != EINTR) {
                reason = std::strerror(errno);
                result = ReadResult::Failed;
                break;
            }
        }
        text.resize(length);
    }
    ::close(fd);
    return result;
}

// Most seconds first, then by id: the popover's order.
void sortApps(std::vector<AppTotal>& apps) {
    std::sort(apps.begin(), apps.end(), [](const AppTotal& a, const AppTotal& b) {
        // Ids are unique within a summary, so ties in seconds still sort the same way on each run.
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.id < b.id;
    });
}

}  // namespace

Summary summarise(const std::filesystem::path& dir, QDate from, QDate to,
                  const DayFormatter& formatter, bool perDay, const SkipHandler& skipped) {
    Summary summary;
    std::string reason;
    const auto present = daysPresent(dir, reason);
    // A folder that cannot be listed counts as one unreadable item under its own path; days
    // already found are still read.
    if (!reason.empty()) {
        ++summary.unreadable;
        if (skipped) skipped(dir, reason);
    }
    if (!present || !from.isValid() || !to.isValid()) return summary;
    // A range from 2000-01-01 over files that start on 2024-03-01 begins at the latter. If the
    // range misses the files altogether, `from` ends up after `to` and the loop does not run.
    from = std::max(from, present->first);
    to = std::min(to, present->second);

    // Looked up by the entries' identifiers as they are, without a copy.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
    };
    std::unordered_map<std::string, AppTotal, Hash, std::equal_to<>> merged;
    std::string text;
    DayReader reader;
    for (QDate day = from; day.isValid() && day <= to; day = day.addDays(1)) {
        const std::string key = formatter.key(day);
        const std::filesystem::path path = dir / (key + ".json");
        const ReadResult result = readFile(path, text, reason);
        if (result == ReadResult::Absent) continue;
        std::optional<DayRecord> record;
        if (result == ReadResult::Read) {
            record = reader.read(text);
            if (!record) reason = "not a day file";
        }
        // Empty both when reading failed and when parsing did; `reason` was set in either case.
        if (!record) {
            ++summary.unreadable;
            if (skipped) skipped(path, reason);
            continue;
        }

        // Taken before the push, so it is this day's index. Absent and failed days get no column.
        const size_t column = summary.days.size();
        summary.days.push_back(key);
        for (auto& [id, entry] : record->apps) {
            const std::string_view bundle = id;
            auto it = merged.find(bundle);
            if (it == merged.end()) {
                it = merged.emplace(bundle, AppTotal{}).first;
                it->second.id = bundle;
                it->second.name = std::move(entry.name);  // the oldest day's name
                it->second.firstDay = key;
            }
            AppTotal& app = it->second;
            app.seconds = saturatingAdd(app.seconds, entry.seconds);
            // A file's hour list may have any length: extra entries are dropped and missing ones
            // add nothing.
            const size_t hours = std::min(entry.hours.size(), app.hours.size());
            for (size_t h = 0; h < hours; ++h)
                app.hours[h] = saturatingAdd(app.hours[h], entry.hours[h]);
            if (perDay) {
                // Fills the days the application missed with zeros: one first seen in column 2
                // becomes {0, 0, seconds}.
                app.days.resize(column + 1, 0);
                app.days[column] = entry.seconds;
            }
        }
    }

    summary.apps.reserve(merged.size());
    for (auto& [bundle, app] : merged) {
        // Adds the zeros after an application's last day, so all the vectors are as long as
        // summary.days.
        if (perDay) app.days.resize(summary.days.size(), 0);
        summary.total = saturatingAdd(summary.total, app.seconds);
        summary.apps.push_back(std::move(app));
    }
    sortApps(summary.apps);
    return summary;
}

Summary mergeSummaries(const std::vector<Summary>& summaries, bool perDay) {
    Summary merged;
    for (const Summary& summary : summaries) {
        merged.days.insert(merged.days.end(), summary.days.begin(), summary.days.end());
        merged.unreadable += summary.unreadable;
    }
    // std::unique drops only neighbouring duplicates, and the lower_bound below needs sorted keys.
    std::sort(merged.days.begin(), merged.days.end());
    merged.days.erase(std::unique(merged.days.begin(), merged.days.end()), merged.days.end());

    std::unordered_map<std::string, AppTotal> apps;
    for (const Summary& summary : summaries) {
        // Where each of this summary's day columns goes.
        std::vector<size_t> column;
        for (const std::string& day : summary.days) {
            // Each day is in the union, so the search finds it exactly: with merged days 01, 02,
            // 03, a summary holding 01 and 03 gets columns {0, 2}.
            column.push_back(size_t(std::lower_bound(merged.days.begin(), merged.days.end(), day) -
                                    merged.days.begin()));
        }
        for (const AppTotal& app : summary.apps) {
            auto [it, added] = apps.try_emplace(app.id);
            AppTotal& total = it->second;
            // A new entry's firstDay is empty and sorts before any key, so without `added` its id
            // and name would never be filled in.
            if (added || app.firstDay < total.firstDay) {
                total.id = app.id;
                total.name = app.name;
                total.firstDay = app.firstDay;
            }
            total.seconds = saturatingAdd(total.seconds, app.seconds);
            for (size_t h = 0; h < total.hours.size(); ++h)
                total.hours[h] = saturatingAdd(total.hours[h], app.hours[h]);
            if (!perDay) continue;
            total.days.resize(merged.days.size(), 0);
            // app.days is empty if that summary was made without perDay; the bound then adds
            // nothing.
            for (size_t d = 0; d < app.days.size() && d < column.size(); ++d)
                total.days[column[d]] = saturatingAdd(total.days[column[d]], app.days[d]);
        }
    }
    merged.apps.reserve(apps.size());
    for (auto& [id, app] : apps) {
        if (perDay) app.days.resize(merged.days.size(), 0);
        merged.total = saturatingAdd(merged.total, app.seconds);
        merged.apps.push_back(std::move(app));
    }
    sortApps(merged.apps);
    return merged;
}

}  // namespace vintrel::report
