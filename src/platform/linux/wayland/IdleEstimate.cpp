/*
 * Estimates the time since the last input from idle and resume events, with every time point
 * passed in by the caller.
 */
#include "IdleEstimate.h"

#include <algorithm>

namespace vintrel::platform {

// `shortest_` and `idle_` read the member, not the moved-from parameter, so `timeouts_` must stay
// declared before them.
IdleEstimate::IdleEstimate(std::vector<std::chrono::milliseconds> timeouts, Clock::time_point start)
    : timeouts_(std::move(timeouts)),
      shortest_(timeouts_.empty() ? std::chrono::milliseconds::zero()
                                  : *std::min_element(timeouts_.begin(), timeouts_.end())),
      idle_(timeouts_.size(), false),
      lastInput_(start) {}

void IdleEstimate::idled(size_t notification, Clock::time_point now) {
    // Repeats are dropped so that `idleCount_` counts each notification once.
    if (notification >= idle_.size() || idle_[notification]) return;
    idle_[notification] = true;
    ++idleCount_;
    // The first notification to idle since the last input dates that input;
    // later ones agree with it to the millisecond.
    if (idleCount_ == 1) lastInput_ = now - timeouts_[notification];
}

void IdleEstimate::resumed(Clock::time_point now) {
    std::fill(idle_.begin(), idle_.end(), false);
    idleCount_ = 0;
    lastInput_ = now;
}

void IdleEstimate::reset(Clock::time_point now) {
    resumed(now);
}

double IdleEstimate::secondsSinceLastInput(Clock::time_point now) const {
    auto since = now - lastInput_;
    // With timeouts of 5 s and 60 s and none idle, 20 s after the last event still reads as 5 s.
    // Without timeouts the result is always 0.
    if (idleCount_ == 0) since = std::min<Clock::duration>(since, shortest_);
    return std::chrono::duration<double>(std::max<Clock::duration>(since, Clock::duration::zero()))
        .count();
}

}  // namespace vintrel::platform
