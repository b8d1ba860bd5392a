#include "DayFormatter.h"

#include <cstdio>
#include <ctime>

namespace vintrel {

namespace {

// The C library's broken-down local time of `instant`; false when it has none.
bool libcLocalTime(const QDateTime& instant, std::tm& parts) {
    const qint64 ms = instant.toMSecsSinceEpoch();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    return localtime_r(&seconds, &parts) != nullptr;
}

}  // namespace

DayFormatter::DayFormatter(QTimeZone zone, Clock clock)
    : zone_(std::move(zone)), libcTime_(!zone_.isValid()), clock_(std::move(clock)) {}

std::string DayFormatter::key(const QDateTime& instant) const {
    return key(date(instant));
}

std::string DayFormatter::key(QDate date) const {
    char text[32];
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

QDate DayFormatter::date(const QDateTime& instant) const {
    if (!libcTime_) return instant.toTimeZone(zone_).date();
    std::tm parts{};
    if (!libcLocalTime(instant, parts)) return {};
    return QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

int DayFormatter::hour(const QDateTime& instant) const {
    if (!libcTime_) return instant.toTimeZone(zone_).time().hour();
    std::tm parts{};
    return libcLocalTime(instant, parts) ? parts.tm_hour : -1;
}

QDateTime DayFormatter::startOfDay(QDate date) const {
    // Qt's local time is the C library's.
    return libcTime_ ? date.startOfDay(Qt::LocalTime) : date.startOfDay(zone_);
}

}  // namespace vintrel
