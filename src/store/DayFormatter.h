#pragma once

#include "Clock.h"

#include <QTimeZone>
#include <string>

namespace vintrel {

// Makes day keys ("yyyy-MM-dd", ASCII digits, Gregorian) and local hours in the
// time zone it was built with, so a later change of the system zone does not
// move the day boundary. An invalid zone stands for a TZ value Qt cannot name
// (a file path such as ":/usr/share/zoneinfo/Asia/Shanghai", or an unknown
// name): the C library's local time is used then, as every other program does.
class DayFormatter {
  public:
    DayFormatter(QTimeZone zone, Clock clock);

    std::string key(const QDateTime& instant) const;
    std::string key(QDate date) const;
    QDate date(const QDateTime& instant) const;
    // The local clock hour, 0-23 (-1 when the instant has none). Asked once a
    // second: the answer is kept until the next full hour or change of offset.
    int hour(const QDateTime& instant) const;
    // The first instant of `date` (later than midnight when the day starts in
    // a daylight-saving gap).
    QDateTime startOfDay(QDate date) const;
    QDateTime now() const { return clock_(); }

  private:
    QTimeZone zone_;
    bool libcTime_;
    Clock clock_;
    // hour() holds cachedHour_ for instants (ms since epoch) in [hourFrom_, hourUntil_).
    mutable int cachedHour_ = -1;
    mutable qint64 hourFrom_ = 0;
    mutable qint64 hourUntil_ = 0;
};

}  // namespace vintrel
