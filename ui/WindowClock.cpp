/*
 * Supplies the window's time through a replaceable function pointer and thins idle calls out to
 * editor ticks. Both throttles return -1 when no tick is due, else the step in seconds. TickClock
 * also relies on Done after each tick, as that sets the credit its next Step uses.
 */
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

namespace {

float StepOf(int64_t gap) { return (float)std::min<double>((double)gap * 1e-9, kMaxTickStep); }

}  // namespace

float TickStep(int64_t& lastTick, int64_t now) {
    // The first tick sees "a long pause" and so gets the capped step.
    const int64_t gap = lastTick == 0 ? INT64_MAX : now - lastTick;
    if (gap < kTickPeriodNs) return -1.0f;
    lastTick = now;
    return StepOf(gap);
}

float TickClock::Step(int64_t now) {
    const int64_t gap = last_ == 0 ? INT64_MAX : now - last_;
    if (last_ != 0 && (now < due_ || gap < kTickPeriodNs - credit_)) return -1.0f;
    // The next point counts from the old one, so a late tick does not shift the grid: due at 100
    // ms and ticked at 110, the next is due at about 133; ticked at 140, the grid restarts from
    // there.
    due_ = last_ == 0 || due_ + kTickPeriodNs <= now ? now + kTickPeriodNs : due_ + kTickPeriodNs;
    last_ = now;
    credit_ = 0;
    return StepOf(gap);
}

void TickClock::Done(int64_t now) {
    if (last_ != 0) credit_ = std::clamp<int64_t>(now - last_, 0, kTickPeriodNs / 2);
}

}  // namespace chstrip::ui
