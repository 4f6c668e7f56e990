// Time as the editor window's idle sees it, and the throttle of the editor tick.
#pragma once

#include <cstdint>

namespace chstrip::ui {

// Nanoseconds of the monotonic clock.
int64_t SteadyNanos();

// The clock the window reads; tests put a fake one here.
using ClockFn = int64_t (*)();
ClockFn& WindowClock();

constexpr int64_t kTickPeriodNs = 1000000000 / 30;  // at most 30 editor ticks a second
constexpr float kMaxTickStep = 0.2f;                // seconds

// At an idle at time `now`: when at least 1/30 s passed since `lastTick` (0 = never ticked),
// sets lastTick = now and returns the tick's time step in seconds, capped at 0.2 s; else -1.
float TickStep(int64_t& lastTick, int64_t now);

}  // namespace chstrip::ui
