#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vintrel {

inline constexpr int kHoursPerDay = 24;

// One application's time on one day. `hours[h]` holds the seconds of local hour h.
struct AppEntry {
    std::string name;
    int64_t seconds = 0;
    std::vector<int64_t> hours = std::vector<int64_t>(kHoursPerDay, 0);

    bool operator==(const AppEntry&) const = default;
};

// One calendar day, keyed by bundle identifier. std::map keeps the identifiers
// sorted, which is also the order the day file is written in.
struct DayRecord {
    std::string date;
    std::map<std::string, AppEntry, std::less<>> apps;

    bool operator==(const DayRecord&) const = default;
};

}  // namespace vintrel

namespace vintrel {

// Day files come from disk, so sums over them must not overflow: clamp instead.
inline int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

}  // namespace vintrel
