#include "DayFormatter.h"

#include <cstdio>

namespace vintrel {

DayFormatter::DayFormatter(QTimeZone zone, Clock clock)
    : zone_(std::move(zone)), clock_(std::move(clock)) {}

std::string DayFormatter::key(const QDateTime& instant) const {
    return key(date(instant));
}

std::string DayFormatter::key(QDate date) const {
    char text[32];
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace vintrel
