// When the editor window draws, without a window: a fake window answers the pacing's questions
// and a fake clock drives its idles as the framework's timer does (an idle every 10 ms, a tick
// every 1/30 s). Every state and the events between them: settling after a size, a show or a
// rescale; a host that resizes late or never; hidden; calm probing every other tick; own frames
// and window frames; no presenter at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/FramePacing.h"
#include "ui/WindowClock.h"

namespace chstrip {
namespace ui {
namespace {

using Draw = FramePacing::Draw;
using State = FramePacing::State;

struct FakeWindow : FramePacing::Window {
    bool sizeThrough = true, viewable = true, probes = true, ownFrames = false;
    bool SizeThrough() override { return sizeThrough; }
    bool Viewable() override { return viewable; }
    bool Probes() override { return probes; }
    bool OwnFrames() override { return ownFrames; }
};

int64_t gNow = 0;
int64_t FakeNow() { return gNow; }

// The window's idle as the editor window runs it, each idle's outcome kept: what was drawn,
// and whether the presenter was told the screen is unknown or to draw whole.
struct FramePacingTest : ::testing::Test {
    FakeWindow window;
    FramePacing pacing{window};
    ClockFn saved = WindowClock();
    int repaints = 0;  // frames the framework was asked to paint
    struct Idle {
        bool tick = false;
        Draw draw = Draw::kNothing;
        bool hidden = false, shown = false;
    };
    // Own frames and probes report a change when this says so.
    bool changes = false;

    FramePacingTest() {
        gNow = 1000000000;
        WindowClock() = FakeNow;
    }
    ~FramePacingTest() override { WindowClock() = saved; }

    void Request() {
        if (pacing.FrameRequested()) ++repaints;
    }
    // A size the window takes at once (or not).
    void PassSize(bool taken) {
        if (!pacing.SizePending()) return;
        pacing.SizePassedOn();
        pacing.SizeTaken(taken);
        if (taken) Request();
    }
    Idle RunIdle(int64_t stepNs = 10000000) {
        gNow += stepNs;
        Idle out;
        pacing.Idle();
        PassSize(window.sizeThrough);
        if (pacing.FirstIdle()) Request();
        const float dt = pacing.Step(WindowClock()());
        if (dt < 0.0f) {
            out.draw = pacing.BetweenTicks();
        } else {
            out.tick = true;
            PassSize(window.sizeThrough);
            const FramePacing::Plan plan = pacing.Tick();
            out.draw = plan.draw;
            out.hidden = plan.hidden;
            out.shown = plan.shown;
            if (plan.draw == Draw::kOwnFrame || plan.draw == Draw::kProbe) pacing.Probed(changes);
        }
        if (out.draw == Draw::kWindowFrame || (out.draw == Draw::kProbe && changes)) ++repaints;
        return out;
    }
    // The next idle that ticks.
    Idle RunTick() {
        for (int i = 0; i < 10; ++i) {
            const Idle idle = RunIdle();
            if (idle.tick) return idle;
        }
        ADD_FAILURE() << "no tick in 10 idles";
        return {};
    }
    void Settle() {
        for (int i = 0; i < FramePacing::kSettleTicks; ++i) RunTick();
    }
};

TEST_F(FramePacingTest, TheClockTicksThirtyTimesASecondAndTheFirstIdleAsksForAFrame) {
    EXPECT_EQ(pacing.Now(), State::kSettling);
    // Idles every 10 ms for a second: at most a tick every 1/30 s, so every fourth idle.
    int ticks = 0;
    for (int i = 0; i < 100; ++i) ticks += RunIdle().tick ? 1 : 0;
    EXPECT_EQ(ticks, 25);
    EXPECT_EQ(repaints, ticks + 1);  // settling: every tick, and the first idle's frame
    EXPECT_FALSE(pacing.FirstIdle());

    FramePacing fresh{window};
    EXPECT_TRUE(fresh.FirstIdle());
    EXPECT_FALSE(fresh.FirstIdle());
    EXPECT_FLOAT_EQ(fresh.Step(gNow), kMaxTickStep);  // the first tick: a long pause
    EXPECT_LT(fresh.Step(gNow + kTickPeriodNs - 1), 0.0f);
    EXPECT_NEAR(fresh.Step(gNow + kTickPeriodNs), (float)kTickPeriodNs * 1e-9f, 1e-6f);
}

TEST_F(FramePacingTest, SettlingDrawsEveryTickThenWindowFramesAreProbedAndCalmProbesEveryOtherTick) {
    for (int i = 0; i < FramePacing::kSettleTicks; ++i) {
        EXPECT_EQ(pacing.Now(), State::kSettling) << i;
        EXPECT_EQ(RunTick().draw, Draw::kWindowFrame) << i;
    }
    EXPECT_EQ(pacing.Now(), State::kWindowFrames);
    // Nothing changes: the probes find so, and after kCalmProbes of them every other tick probes.
    for (int i = 0; i < FramePacing::kCalmProbes; ++i) EXPECT_EQ(RunTick().draw, Draw::kProbe) << i;
    EXPECT_EQ(pacing.Now(), State::kCalm);
    std::vector<Draw> calm;
    for (int i = 0; i < 6; ++i) calm.push_back(RunTick().draw);
    EXPECT_EQ(calm, (std::vector<Draw>{Draw::kNothing, Draw::kProbe, Draw::kNothing, Draw::kProbe,
                                       Draw::kNothing, Draw::kProbe}));
    // Input paints at once with window frames; calm goes on until a probe finds a change.
    const int before = repaints;
    Request();
    EXPECT_EQ(repaints, before + 1);
    EXPECT_EQ(pacing.Now(), State::kCalm);
    changes = true;
    EXPECT_EQ(RunTick().draw, Draw::kNothing);
    EXPECT_EQ(RunTick().draw, Draw::kProbe);
    EXPECT_EQ(pacing.Now(), State::kWindowFrames);
    EXPECT_EQ(RunTick().draw, Draw::kProbe);
    EXPECT_EQ(RunTick().draw, Draw::kProbe);
}

TEST_F(FramePacingTest, OwnFramesShowInputAtTheNextIdleAndCalmGivesWayToIt) {
    window.ownFrames = true;
    // Settling: the framework's paint, also for input.
    int before = repaints;
    Request();
    EXPECT_EQ(repaints, before + 1);
    Settle();
    EXPECT_EQ(pacing.Now(), State::kOwnFrames);
    EXPECT_EQ(RunTick().draw, Draw::kOwnFrame);
    // Input between ticks: drawn as an own frame at the next idle, once.
    before = repaints;
    Request();
    EXPECT_EQ(repaints, before);
    Idle idle = RunIdle(1000000);
    ASSERT_FALSE(idle.tick);
    EXPECT_EQ(idle.draw, Draw::kOwnFrame);
    EXPECT_EQ(RunIdle(1000000).draw, Draw::kNothing);
    // Calm (the tick above was the first unchanged frame): a frame asked for draws at the next
    // tick whatever its turn.
    for (int i = 1; i < FramePacing::kCalmProbes; ++i) RunTick();
    EXPECT_EQ(pacing.Now(), State::kCalm);
    EXPECT_EQ(RunTick().draw, Draw::kNothing);
    pacing.FrameRequested();
    // The next tick: drawn whole by the idle between ticks or by the tick itself.
    bool drawn = false;
    for (int i = 0; i < 10 && !drawn; ++i) {
        idle = RunIdle();
        drawn = idle.draw == Draw::kOwnFrame;
        if (idle.tick) break;
    }
    EXPECT_TRUE(drawn);
    // A resize settles again: the framework's paint for the settling ticks.
    pacing.Reshaped(true);
    EXPECT_EQ(pacing.Now(), State::kSettling);
    EXPECT_EQ(RunTick().draw, Draw::kWindowFrame);
}

TEST_F(FramePacingTest, NoFrameWhileASizeIsPendingAndAHostThatResizesLateOrNeverIsWaitedFor) {
    Settle();
    // A size asked for: nothing is drawn until it went to the window; input waits for it.
    pacing.SizeAsked();
    window.sizeThrough = false;
    EXPECT_FALSE(pacing.Drawable());
    EXPECT_EQ(pacing.Now(), State::kSettling);
    const int before = repaints;
    Request();
    EXPECT_EQ(repaints, before);
    EXPECT_EQ(pacing.Tick().draw, Draw::kNothing);
    // Passed on, not taken: waited for; the host passes over it once and is asked again once.
    pacing.SizePassedOn();
    pacing.SizeTaken(false);
    EXPECT_FALSE(pacing.Drawable());
    pacing.Idle();
    EXPECT_TRUE(pacing.SizePending());
    pacing.SizePassedOn();
    pacing.SizeTaken(false);
    for (int i = 0; i < FramePacing::kSizeWaitIdles - 1; ++i) {
        pacing.Idle();
        EXPECT_FALSE(pacing.SizePending()) << "asked again at idle " << i;
        EXPECT_FALSE(pacing.Drawable()) << i;
    }
    // A host that never resizes gets frames again, the one asked for meanwhile first.
    pacing.Idle();
    EXPECT_TRUE(pacing.Drawable());
    EXPECT_EQ(pacing.BetweenTicks(), Draw::kWindowFrame);
    EXPECT_EQ(pacing.BetweenTicks(), Draw::kNothing);

    // A host that resizes late: its configure event ends the wait at once, and settles.
    pacing.SizeAsked();
    pacing.SizePassedOn();
    pacing.SizeTaken(false);
    EXPECT_FALSE(pacing.Drawable());
    pacing.Reshaped(false);  // another size: still waiting
    EXPECT_FALSE(pacing.Drawable());
    pacing.Reshaped(true);
    EXPECT_TRUE(pacing.Drawable());
    // The window at its size while the wait runs: drawable too.
    pacing.SizeAsked();
    pacing.SizePassedOn();
    pacing.SizeTaken(false);
    window.sizeThrough = true;
    EXPECT_TRUE(pacing.Drawable());
    EXPECT_EQ(pacing.Now(), State::kSettling);
    for (int i = 0; i < FramePacing::kSettleTicks; ++i) EXPECT_EQ(RunTick().draw, Draw::kWindowFrame);
    EXPECT_EQ(pacing.Now(), State::kSettling);  // the wait's idles are not over
    for (int i = 0; i < FramePacing::kSizeWaitIdles; ++i) pacing.Reshaped(true);
    Settle();
    EXPECT_EQ(pacing.Now(), State::kWindowFrames);
}

TEST_F(FramePacingTest, AHiddenWindowDrawsNothingAndSettlesWhenShownAgain) {
    window.ownFrames = true;
    Settle();
    for (int i = 0; i < FramePacing::kCalmProbes; ++i) RunTick();
    EXPECT_EQ(pacing.Now(), State::kCalm);
    window.viewable = false;
    const int before = repaints;
    for (int i = 0; i < 3; ++i) {
        const Idle idle = RunTick();
        EXPECT_EQ(idle.draw, Draw::kNothing);
        EXPECT_TRUE(idle.hidden) << "the presenter is told the screen is not known";
        EXPECT_EQ(pacing.Now(), State::kHidden);
        Request();
        EXPECT_EQ(RunIdle(1000000).draw, Draw::kNothing);
    }
    EXPECT_EQ(repaints, before);
    window.viewable = true;
    const Idle shown = RunTick();
    EXPECT_TRUE(shown.shown) << "drawn whole";
    EXPECT_FALSE(shown.hidden);
    EXPECT_EQ(shown.draw, Draw::kWindowFrame);
    EXPECT_EQ(pacing.Now(), State::kSettling);
    for (int i = 1; i < FramePacing::kSettleTicks; ++i) EXPECT_EQ(RunTick().draw, Draw::kWindowFrame) << i;
    // Calm still holds after showing: the probes before it found nothing new.
    EXPECT_EQ(pacing.Now(), State::kCalm);
}

TEST_F(FramePacingTest, RescalingSettlesAndANewScaleAsksForASize) {
    Settle();
    pacing.Rescaled(false);
    EXPECT_FALSE(pacing.SizePending());
    EXPECT_EQ(pacing.Now(), State::kSettling);
    pacing.Rescaled(true);
    EXPECT_TRUE(pacing.SizePending());
    EXPECT_EQ(RunTick().draw, Draw::kWindowFrame);  // passed on and taken at the idle
    EXPECT_FALSE(pacing.SizePending());
}

TEST_F(FramePacingTest, WithoutAPresenterEveryTickIsAWindowFrame) {
    window.probes = false;
    for (int i = 0; i < FramePacing::kSettleTicks + FramePacing::kCalmProbes + 4; ++i)
        EXPECT_EQ(RunTick().draw, Draw::kWindowFrame) << i;
}

// A host's timer as hosts and the harness run it: re-armed from when it fires, its loop waking
// every 2 ms, so after an idle whose tick took longer than the timer's period the next idle comes
// at once and the one after a period later. Ticks over 4 s, each taking `workMs`: how many came
// after the first second, a second, and the most in any second and the shortest gap.
struct HostRun {
    double perSecond = 0;
    int mostInASecond = 0;
    int64_t shortestGap = INT64_MAX;
};
HostRun RunHostTimer(int64_t periodMs, int64_t workMs) {
    const int64_t ms = 1000000, start = 1000 * ms;
    FakeWindow window;
    FramePacing pacing{window};
    std::vector<int64_t> ticks;
    int64_t next = start;
    for (int64_t t = start; t < start + 4000 * ms; t += 2 * ms) {
        if (t < next) continue;
        next = t + periodMs * ms;
        if (pacing.Step(t) < 0.0f) continue;
        ticks.push_back(t);
        t += workMs * ms;
        pacing.TickDone(t);
    }
    HostRun run;
    int late = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i] >= start + 1000 * ms) ++late;
        if (i > 0) run.shortestGap = std::min(run.shortestGap, ticks[i] - ticks[i - 1]);
        int inSecond = 0;
        for (size_t j = i; j < ticks.size() && ticks[j] < ticks[i] + 1000 * ms; ++j) ++inSecond;
        run.mostInASecond = std::max(run.mostInASecond, inSecond);
    }
    run.perSecond = late / 3.0;
    return run;
}

TEST(FramePacingClock, LongTicksKeepThirtyASecondAndNeverComeInBursts) {
    const int64_t ms = 1000000;
    const struct {
        int64_t periodMs, workMs;
        double least, most;  // ticks a second
    } cases[] = {
        // Ticks that take no time: a whole period between them, whatever the idles.
        {16, 0, 20.0, 21.0},
        {10, 0, 24.9, 25.1},
        // Work that delays the host's next idles no longer costs frames.
        {16, 3, 29.6, 30.0},
        {16, 25, 29.6, 30.0},
        {10, 25, 29.6, 30.0},
        // Work longer than a period: as often as the work allows, one after the other.
        {16, 40, 23.5, 24.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.periodMs << " ms timer, " << c.workMs << " ms work");
        const HostRun run = RunHostTimer(c.periodMs, c.workMs);
        EXPECT_GE(run.perSecond, c.least);
        EXPECT_LE(run.perSecond, c.most);
        EXPECT_LE(run.mostInASecond, 31);
        EXPECT_GE(run.shortestGap, std::max<int64_t>(kTickPeriodNs / 2, c.workMs * ms));
    }
}

}  // namespace
}  // namespace ui
}  // namespace chstrip
