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

// The editor's ticks on a grid of 30 a second: a tick is due at each point of the grid (one a
// point at most; one late by a whole period starts the grid again rather than catching up), and
// never sooner after the last one than a period less the time that one's work took, at most half
// a period. A host's timer, re-armed when it fires, calls again only after a long tick's work: that
// tick's time then no longer pushes every later one back. Ticks that take no time keep a whole
// period between them, as TickStep does.
class TickClock {
  public:
    // At an idle at time `now`: the tick's time step in seconds, as TickStep gives it, or -1.
    float Step(int64_t now);
    // The work of the last tick ended at `now`.
    void Done(int64_t now);

  private:
    int64_t last_ = 0;    // the last tick (0: never)
    int64_t due_ = 0;     // the grid's next point
    int64_t credit_ = 0;  // what the last tick's work took, capped
};

}  // namespace chstrip::ui
