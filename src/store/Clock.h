#pragma once

#include <QDateTime>
#include <functional>

namespace vintrel {

// The current instant. Passed in wherever time matters so tests can fix it.
using Clock = std::function<QDateTime()>;

inline Clock systemClock() {
    return [] { return QDateTime::currentDateTimeUtc(); };
}

}  // namespace vintrel
