#include "DayFormatter.h"

#include <algorithm>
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
    if (libcTime_) {
        std::tm parts{};
        return libcLocalTime(instant, parts) ? parts.tm_hour : -1;
    }
    const qint64 ms = instant.toMSecsSinceEpoch();
    if (ms >= hourFrom_ && ms < hourUntil_) return cachedHour_;

    // Local time is UTC plus the offset: the hour holds until that sum reaches
    // the next full hour, or until the zone changes its offset.
    constexpr qint64 kHourMs = 3'600'000;
    const QDateTime local = instant.toTimeZone(zone_);
    const qint64 offset = qint64(local.offsetFromUtc()) * 1000;
    const qint64 localMs = ms + offset;
    const qint64 hourStart = localMs / kHourMs * kHourMs - (localMs % kHourMs < 0 ? kHourMs : 0);
    qint64 until = hourStart + kHourMs - offset;
    if (const QTimeZone::OffsetData next = zone_.nextTransition(instant); next.atUtc.isValid())
        until = std::min(until, next.atUtc.toMSecsSinceEpoch());
    cachedHour_ = local.time().hour();
    hourFrom_ = ms;  // earlier instants (a clock set back) are worked out again
    hourUntil_ = until;
    return cachedHour_;
}

QDateTime DayFormatter::startOfDay(QDate date) const {
    // Qt's local time is the C library's.
    return libcTime_ ? date.startOfDay() : date.startOfDay(zone_);
}

}  // namespace vintrel
