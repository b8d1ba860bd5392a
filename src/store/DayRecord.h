#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>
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

// Identifiers compare as bytes, whatever string type holds them.
struct ByBytes {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

// A day's entries by bundle identifier, kept sorted, which is also the order
// the day file is written in. The store gives its days a memory pool for the
// entries and their identifiers, so that a day's entries lie close together:
// walking tens of thousands of them then costs cache lines rather than a trip
// to memory for each. A copy takes the default allocator and none of the pool.
using AppEntries = std::pmr::map<std::pmr::string, AppEntry, ByBytes>;

// One calendar day, keyed by bundle identifier.
struct DayRecord {
    std::string date;
    AppEntries apps;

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
