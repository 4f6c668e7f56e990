#include "ui/WindowClock.h"

#include <algorithm>
#include <chrono>

namespace chstrip::ui {

int64_t SteadyNanos() {
    return (int64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ClockFn& WindowClock() {
    static ClockFn clock = SteadyNanos;
    return clock;
}

float TickStep(int64_t& lastTick, int64_t now) {
    // The first tick sees "a long pause" and so gets the capped step.
    const int64_t gap = lastTick == 0 ? INT64_MAX : now - lastTick;
    if (gap < kTickPeriodNs) return -1.0f;
    lastTick = now;
    return (float)std::min<double>((double)gap * 1e-9, kMaxTickStep);
}

}  // namespace chstrip::ui
