// The editor tick: meter ballistics, VU reference, auto gain, relayout checks.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::EditorFixture;

namespace {

// Plays the audio side by writing meter values, readouts and settings by hand, then ticks the
// editor with a chosen time step and checks what it made of them. A tick takes the peaks, smooths
// the readouts, applies a new auto gain result and lays out again if something structural changed.
// The constructor lays out once, so tests start from a finished layout.
struct TickTest : EditorFixture, ::testing::Test {
    TickTest() { ed.Layout(); }
    Strip& S() { return host.GetStrip(); }
};

}  // namespace

TEST(MeterBallistics, FallHoldAndClip) {
    MeterBallistics m;
    m.Step(-10, 20, 2, 0.1f);
    EXPECT_FLOAT_EQ(m.level, -10);
    EXPECT_FLOAT_EQ(m.peak, -10);
    // The level falls by 20 * 0.1 = 2 dB in this step, from -10 to -12, while the peak stays.
    m.Step(-60, 20, 2, 0.1f);
    EXPECT_FLOAT_EQ(m.level, -12);  // 20 dB/s
    EXPECT_FLOAT_EQ(m.peak, -10);
    // With the step before, these make 19 steps or 1.9 s, still inside the hold of 2 s. The next
    // step uses it up.
    for (int i = 0; i < 18; ++i) m.Step(-60, 20, 2, 0.1f);
    EXPECT_FLOAT_EQ(m.peak, -10);  // held for 2 s ...
    m.Step(-60, 20, 2, 0.1f);
    EXPECT_LT(m.peak, -10);  // ... then falls
    EXPECT_GE(m.peak, m.level);
    EXPECT_FALSE(m.clip);

    // A reading equal to the held peak restarts the hold.
    MeterBallistics h;
    h.Step(-6, 20, 1, 0.1f);
    // Uses 0.8 s of the 1 s hold, so a full hold afterwards can only come from a restart.
    for (int i = 0; i < 8; ++i) h.Step(-30, 20, 1, 0.1f);
    h.Step(-6, 20, 1, 0.1f);
    EXPECT_FLOAT_EQ(h.hold, 1);
    h.Step(0, 20, 1, 0.1f);
    EXPECT_TRUE(h.clip);
    h.Step(-40, 20, 1, 0.1f);
    EXPECT_TRUE(h.clip);  // a latch
}

TEST_F(TickTest, PeaksAreTakenAndReadoutsCopied) {
    S().inMeter.pubPeak.store(0.5f);
    S().outMeter.pubPeakR.store(1.0f);
    S().inMeter.clip.store(true);
    S().readouts.compGrDb = -6;
    S().readouts.gateGainDb = -12;
    S().readouts.gateOpen = true;
    S().readouts.correlation = -1;
    ed.Tick(0.1f);
    EXPECT_NEAR(ed.inLevel.level, 20 * std::log10(0.5f), 1e-4);
    EXPECT_FLOAT_EQ(S().inMeter.pubPeak.load(), 0);  // taken
    // A peak of 0.5 is about -6 dB, so this clip comes from the strip's own flag and not from the
    // level.
    EXPECT_TRUE(ed.inLevel.clip);
    EXPECT_TRUE(ed.outChannels[1].clip);  // 0 dB
    EXPECT_FLOAT_EQ(ed.compGr.level, -6);
    // One step of exponential smoothing from 0 with a time constant of 0.12 s: 0.1 s covers about
    // 57 percent of the way, giving about -3.4.
    EXPECT_NEAR(ed.compGrSmooth, -6 * (1 - std::exp(-0.1f / 0.12f)), 1e-4);
    EXPECT_FLOAT_EQ(ed.gateGain, -12);
    EXPECT_FLOAT_EQ(ed.gateGr.level, 12);
    EXPECT_TRUE(ed.gateOpen);
    // Starts at 1 and moves towards -1 with a time constant of 0.15 s, reaching about 0.03.
    EXPECT_NEAR(ed.correlation, 1 - 2 * (1 - std::exp(-0.1f / 0.15f)), 1e-4);
}

TEST_F(TickTest, VuReference) {
    // Text that gives no usable number, and 0, fall back to -18; other values are held to -30 ..
    // -6.
    const std::pair<const char*, float> cases[] = {
        {nullptr, -18}, {"0", -18},   {"", -18},  {"abc", -18},
        {"nan", -18},   {"-40", -30}, {"-3", -6}, {"-24", -24},
    };
    for (auto c : cases) {
        EditorFixture f;
        f.ed.Layout();
        if (c.first) f.Set("ui.vuref", c.first);
        f.host.GetStrip().inMeter.rmsL.store(0.1f);  // -20 dB
        // 20 s of ticks let the needle settle. It shows the level relative to the reference: -20
        // against -18 reads -2.
        for (int i = 0; i < 100; ++i) f.ed.Tick(0.2f);
        EXPECT_NEAR(f.ed.inVu[0], -20 - c.second, 1e-3) << (c.first ? c.first : "-");
    }
}

TEST_F(TickTest, AutoGainResultMovesTheFaderOnce) {
    S().readouts.autoGainCount = 3;
    S().readouts.autoGainDb = 5;
    Param(p::AutoGain) = 1;
    ed.Tick(0.1f);  // a result from before the editor opened is not applied
    EXPECT_FLOAT_EQ(Param(p::Fader), 0);
    EXPECT_EQ(ed.autoGainCount, 3);

    // 14 is held to the fader's top of 10, while -80 stops at -59.9, just above the bottom of -60.
    const std::pair<float, float> cases[] = {{14, 10}, {-80, -59.9f}, {-3.5f, -3.5f}};
    for (auto c : cases) {
        Param(p::AutoGain) = 1;
        S().readouts.autoGainDb = c.first;
        // The raised count announces a result, so it is written after the value.
        S().readouts.autoGainCount = S().readouts.autoGainCount + 1;
        ed.Tick(0.1f);
        EXPECT_FLOAT_EQ(Param(p::Fader), c.second);
        EXPECT_FLOAT_EQ(Param(p::AutoGain), 0);
    }
    // Auto Gain off: a new result changes nothing.
    Param(p::Fader) = -1;
    S().readouts.autoGainCount = S().readouts.autoGainCount + 1;
    ed.Tick(0.1f);
    EXPECT_FLOAT_EQ(Param(p::Fader), -1);
    // Not a number never reaches the fader.
    Param(p::AutoGain) = 1;
    S().readouts.autoGainDb = NAN;
    S().readouts.autoGainCount = S().readouts.autoGainCount + 1;
    ed.Tick(0.1f);
    EXPECT_FLOAT_EQ(Param(p::Fader), -1);
}

TEST_F(TickTest, NoRelayoutWhileDragging) {
    ed.Tick(0.1f);
    uint64_t before = Passes();
    ed.Tick(0.1f);
    EXPECT_EQ(Passes(), before);  // nothing changed

    // Two separate reasons for a relayout, both left waiting while either drag index is not -1.
    host.self.Automate(p::ChainOrder, 5);
    host.self.strip->publishedChannels = 1;
    ed.dragParam = 8;
    ed.Tick(0.1f);
    EXPECT_EQ(Passes(), before);
    ed.dragParam = -1;
    ed.dragChip = 2;
    ed.Tick(0.1f);
    EXPECT_EQ(Passes(), before);
    ed.dragChip = -1;
    ed.Tick(0.1f);
    EXPECT_EQ(Passes(), before + 1);  // one layout for both changes
    EXPECT_TRUE(ed.monoStrip);
    ed.Tick(0.1f);
    EXPECT_EQ(Passes(), before + 1);
}

TEST_F(TickTest, ModeChangeMadeElsewhereReachesTheEditor) {
    Set("ui.mix.mode", "1");
    ed.Tick(0.1f);
    EXPECT_TRUE(ed.mixerView);
    // The mixer view: meters and timers stand still.
    S().inMeter.pubPeak.store(0.5f);
    // A peak is waiting in the strip, yet the level stays at -120 because the mixer view does not
    // take it; only the mixer's clock runs on.
    const float hoverBefore = ed.hoverTime;
    ed.Tick(0.1f);
    EXPECT_FLOAT_EQ(ed.inLevel.level, -120);
    EXPECT_FLOAT_EQ(ed.hoverTime, hoverBefore);
    EXPECT_GT(ed.mixer.clock, 0.0);
    Set("ui.mix.mode", "0");
    ed.Tick(0.1f);
    EXPECT_FALSE(ed.mixerView);
}

TEST_F(TickTest, AnalyzerFeedFollowsTheGraphView) {
    ed.Tick(0.1f);
    EXPECT_FALSE(S().analyzer.feed.load());
    Set("ui.view", "graph");
    ed.Layout();
    ed.Tick(0.1f);
    EXPECT_TRUE(S().analyzer.feed.load());
}

TEST_F(TickTest, TimersAdvance) {
    // Two ticks of 0.2 s: the flash counts down from 0.5 to 0.1, the caret and edit timers count
    // up to 0.4, and a negative hover time stays put.
    ed.copiedFlash = 0.5f;
    ed.hoverTime = -1;
    ed.menuState.pbOpen = true;
    ed.Tick(0.2f);
    ed.Tick(0.2f);
    EXPECT_FLOAT_EQ(ed.copiedFlash, 0.1f);
    EXPECT_FLOAT_EQ(ed.hoverTime, -1);  // stopped until the pointer moves on
    EXPECT_NEAR(ed.menuState.pbCaretTime, 0.4f, 1e-6);
    EXPECT_NEAR(ed.sinceEdit, 0.4f, 1e-6);
}
