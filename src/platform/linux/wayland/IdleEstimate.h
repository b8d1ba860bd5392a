#pragma once

#include <chrono>
#include <vector>

namespace vintrel::platform {

// Seconds since the last input, worked out from idle notifications: a
// compositor says "idled" once no input came for a notification's timeout and
// "resumed" at the next input, and never tells the idle time itself.
//
// A notification with timeout T that idles at t means the last input was at
// t - T; "resumed" means input now. While no notification is idle the last
// input was less than the shortest timeout ago. Nothing is known before the
// first event: the last input counts as at start.
class IdleEstimate {
  public:
    using Clock = std::chrono::steady_clock;

    // `timeouts`: one per notification, in the order the events name them.
    IdleEstimate(std::vector<std::chrono::milliseconds> timeouts, Clock::time_point start);

    void idled(size_t notification, Clock::time_point now);
    void resumed(Clock::time_point now);
    // Starts over, as at start (e.g. after the notifications were made again).
    void reset(Clock::time_point now);

    double secondsSinceLastInput(Clock::time_point now) const;

  private:
    std::vector<std::chrono::milliseconds> timeouts_;
    std::chrono::milliseconds shortest_;
    std::vector<bool> idle_;
    size_t idleCount_ = 0;
    Clock::time_point lastInput_;
};

}  // namespace vintrel::platform
