#pragma once

#include "Clock.h"

#include <QTimeZone>
#include <string>

namespace vintrel {

// Makes day keys ("yyyy-MM-dd", ASCII digits, Gregorian) in the time zone it was
// built with, so a later change of the system zone does not move the day boundary.
class DayFormatter {
  public:
    DayFormatter(QTimeZone zone, Clock clock);

    std::string key(const QDateTime& instant) const;
    std::string key(QDate date) const;
    QDate date(const QDateTime& instant) const { return instant.toTimeZone(zone_).date(); }
    QDateTime now() const { return clock_(); }
    const QTimeZone& zone() const { return zone_; }

  private:
    QTimeZone zone_;
    Clock clock_;
};

}  // namespace vintrel
