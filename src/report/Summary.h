#pragma once

#include "DayFormatter.h"
#include "DayRecord.h"

#include <QDate>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vintrel::report {

// One application over the days read.
struct AppTotal {
    std::string id;
    std::string name;      // from the oldest day that has the application
    std::string firstDay;  // that day's key
    int64_t seconds = 0;
    std::array<int64_t, kHoursPerDay> hours{};  // seconds per local hour, summed over the days
    std::vector<int64_t> days;  // seconds per day read (Summary::days), when asked for
};

struct Summary {
    std::vector<std::string> days;  // keys of the day files read, oldest first
    std::vector<AppTotal> apps;     // most seconds first; equal ones in id order
    int64_t total = 0;
    int unreadable = 0;  // day files present in the range but skipped
};

// Several computers' summaries of the same days as one: seconds, hours and
// days summed; the name of the oldest day that has the application, the
// earlier summary's on the same day.
Summary mergeSummaries(const std::vector<Summary>& summaries, bool perDay);

// Called once for each day file that is present but cannot be used, with its
// path and the reason.
using SkipHandler = std::function<void(const std::filesystem::path&, const std::string&)>;

// Reads the day files of `from` through `to` in `dir` one at a time, oldest
// first, and merges them as the popover merges its week: seconds summed, the
// oldest day's name kept. Only the merged applications stay in memory, so a
// long range costs no more memory than a day with the same applications
// (`perDay` adds one number per application and day read). Files are opened
// read-only and only regular files are read.
Summary summarise(const std::filesystem::path& dir, QDate from, QDate to,
                  const DayFormatter& formatter, bool perDay, const SkipHandler& skipped);

}  // namespace vintrel::report
