/*
 * Checks a compressor in layers: first the pure mapping from user settings to a curve shape, then
 * the running sample-by-sample processor, its automatic make-up gain and its analog colour stage.
 * The running tests share one pattern: build settings, call Prepare with a sample rate, push
 * frames through Tick, which rewrites them in place, and read the processor's public state. Set is
 * called after Prepare where a make-up learn has to begin or settings change midway. Expected
 * values mostly come from the static curve, so a change to the shape mapping also moves the
 * numbers in the later tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/Dynamics.h"
#include "tests/dyn_test_util.h"

using namespace chstrip;
using namespace dyntest;

namespace {

// Common starting point for the running tests. With threshold -20 and ratio 4, a -6 dB sine is 14
// dB over and should be reduced by 14 * (1 - 1/4) = 10.5 dB, which is where the repeated 10.4 +/-
// 0.3 checks come from. Analog is 0 and mix is 1, so the output carries gain change only.
CompSettings Base() {
    CompSettings s;
    s.model = 0;
    s.threshold = -20;
    s.ratio = 4;
    s.attack = 10;
    s.release = 120;
    s.knee = 6;
    s.autoMakeUp = false;
    s.makeUp = 0;
    s.analog = 0;
    s.mix = 1;
    s.stereoLink = 1;
    return s;
}

// Runs a stereo sine pair (levels per channel) through the compressor.
void RunSines(Compressor& c, double dbL, double dbR, double seconds, std::vector<float>* outL = nullptr,
              std::vector<float>* inL = nullptr) {
    const long n = (long)(seconds * kRate);
    for (long i = 0; i < n; ++i) {
        // Hands the current settings back every 256 frames, including frame 0 of each call.
        // Repeating unchanged settings must therefore not restart a learn or disturb a held
        // make-up, or the auto make-up tests below would fail.
        if (i % 256 == 0) c.Set(c.settings);
        float f[2] = {Sine(dbL, 1000, i), Sine(dbR, 1000, i)};
        // Recorded before Tick, because Tick overwrites the frame. Only the left channel is kept,
        // here and for the output.
        if (inL) inL->push_back(f[0]);
        c.Tick(f, 2, nullptr);
        if (outL) outL->push_back(f[0]);
    }
}

}  // namespace

// ---------------------------------------------------------------- shape table

struct ShapeCase {
    const char* what;
    int model;
    // Input settings in the order a row lists them; the model precedes them and the expected shape
    // follows.
    float threshold, ratio, knee, attack, release;
    // Filled positionally: threshold, ratio, knee, attack, release, releaseMin, releaseMax,
    // releaseStretch. Reordering the fields of CompShape would silently shift the rows.
    CompShape want;
};

TEST(CompShape, ModelTable) {
    // Short name for the ratio that stands for limiting, so that the rows stay on one line.
    const float L = kLimiterRatio;
    const ShapeCase cases[] = {
        // Every model at threshold -20, ratio 4, knee 6, attack 10, release 120.
        {"clean", 0, -20, 4, 6, 10, 120, {-20, 4, 6, 10, 120, 100, 1200, 0}},
        {"solid ch", 1, -20, 4, 6, 10, 120, {-20, 2.9f, 20, 10, 120, 50, 2900, 0}},
        {"solid bus", 2, -20, 4, 6, 10, 120, {-20, 3.7f, 6, 10, 120, 60, 3000, 0}},
        {"classic ch", 3, -20, 4, 6, 10, 120, {-20, 4.8f, 20, 3, 120, 60, 4700, 0}},
        {"ch fb", 4, -20, 4, 6, 10, 120, {-14, 2.5f, 18, 10, 120, 60, 3000, 3}},
        {"ch ff", 5, -20, 4, 6, 10, 120, {-14, 3.1f, 18, 10, 120, 60, 3000, 3}},
        {"bus fb", 6, -20, 4, 6, 10, 120, {-14, 1.9f, 18, 10, 120, 60, 2000, 0}},
        {"studio comp", 7, -20, 4, 6, 10, 120, {-20, 2, 22, 5, 120, 80, 3000, 0}},
        {"studio limit", 8, -20, 4, 6, 10, 120, {-20, 5, 6, 5, 120, 100, 3800, 0}},
        {"tube", 9, -20, 4, 6, 10, 120, {-20, 3, 16, 10, 530, 530, 3170, 0}},
        {"bus ff", 10, -20, 4, 6, 10, 120, {-17, 4, 10, 16, 156, 80, 2600, 0}},
        {"diode", 11, -20, 4, 6, 10, 120, {-20, 4.5f, 12, 10, 138, 40, 2700, 0}},
        {"opto", 12, -20, 4, 6, 10, 120, {-20, 2.8f, 14, 10, 120, 60, 1800, 2.5f}},
        {"vca", 13, -20, 4, 6, 10, 120, {-20, 4, 4, 10, 120, 80, 1000, 0}},
        {"fet", 14, -20, 4, 6, 10, 120, {-20, 4.8f, 2, 0.12f, 120, 50, 900, 0}},
        // Ratio maps clamp below 1 and above 20.
        {"map above 20", 1, -20, 25, 6, 10, 120, {-20, 24, 20, 10, 120, 50, 2900, 0}},
        {"map below 1", 1, -20, 0.5f, 6, 10, 120, {-20, 1, 20, 10, 120, 50, 2900, 0}},
        {"clean below 1", 0, -20, 0.5f, 6, 10, 120, {-20, 1, 6, 10, 120, 100, 1200, 0}},
        // Knee widening on models 4, 5, 6 and 10.
        {"fb negative knee", 4, -20, 4, -3, 10, 120, {-20, 2.5f, 6, 10, 120, 60, 3000, 3}},
        {"ff knee above 12", 5, -20, 4, 20, 10, 120, {-8, 3.1f, 30, 10, 120, 60, 3000, 3}},
        {"bus fb knee 12", 6, -20, 4, 12, 10, 120, {-8, 1.9f, 30, 10, 120, 60, 2000, 0}},
        {"bus ff knee above 12", 10, -20, 4, 20, 10, 120, {-14, 4, 16, 16, 156, 80, 2600, 0}},
        {"clean negative knee", 0, -20, 4, -3, 10, 120, {-20, 4, 0, 10, 120, 100, 1200, 0}},
        // Limiter switch at 19.99 on models 0 and 13.
        {"clean 19.98", 0, -10, 19.98f, 6, 10, 400, {-10, 19.98f, 6, 10, 400, 100, 1200, 0}},
        {"clean 19.99", 0, -10, 19.99f, 6, 10, 400, {-10, L, 0, 0.1f, 150, 100, 150, 0}},
        {"clean limiter fast", 0, -10, 20, 6, 0.05f, 100, {-10, L, 0, 0.05f, 100, 100, 150, 0}},
        {"vca 19.98", 13, -10, 19.98f, 3, 10, 20, {-10, 19.98f, 3, 10, 30, 80, 1000, 0}},
        {"vca 19.99", 13, -10, 19.99f, 6, 100, 20, {-10, L, 4, 80, 30, 80, 1000, 0}},
        // Release and attack rules.
        {"tube short release", 9, -20, 4, 6, 10, 10, {-20, 3, 16, 10, 530, 530, 3170, 0}},
        {"tube long release", 9, -20, 4, 6, 10, 2500, {-20, 3, 16, 10, 3170, 530, 3170, 0}},
        {"solid stretch 300", 1, -20, 4, 6, 10, 300, {-20, 2.9f, 20, 10, 300, 50, 2900, 0}},
        {"solid stretch 650", 1, -20, 4, 6, 10, 650, {-20, 2.9f, 20, 10, 650, 50, 2900, 1}},
        {"solid stretch 1000", 1, -20, 4, 6, 10, 1000, {-20, 2.9f, 20, 10, 1000, 50, 2900, 2}},
        {"diode knee at ratio 2", 11, -20, 2, 0, 10, 120, {-20, 2, 2, 10, 138, 40, 2700, 0}},
        {"diode knee at ratio 3", 11, -20, 3, 0, 10, 120, {-20, 3.2139f, 12, 10, 138, 40, 2700, 0}},
        {"fet fastest", 14, -20, 4, 6, 0.1f, 120, {-20, 4.8f, 2, 0.021f, 120, 50, 900, 0}},
        {"fet from 78", 14, -20, 4, 6, 90, 2000, {-20, 4.8f, 2, 0.8f, 1100, 50, 900, 0}},
        // Unknown models shape as model 0.
        {"model 15", 15, -10, 20, 6, 10, 400, {-10, L, 0, 0.1f, 150, 100, 150, 0}},
        {"model -1", -1, -20, 4, 6, 10, 120, {-20, 4, 6, 10, 120, 100, 1200, 0}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each row, so settings that the table does not list stay at their
        // defaults and nothing leaks from one row to the next.
        CompSettings s;
        s.model = c.model;
        s.threshold = c.threshold;
        s.ratio = c.ratio;
        s.knee = c.knee;
        s.attack = c.attack;
        s.release = c.release;
        const CompShape g = ShapeFor(s);
        EXPECT_NEAR(g.threshold, c.want.threshold, 1e-4);
        // The tolerance is relative because ratios run from 1 up to the limiter's value, where a
        // fixed margin would be too tight or too loose.
        EXPECT_NEAR(g.ratio, c.want.ratio, c.want.ratio * 1e-3);
        EXPECT_NEAR(g.knee, c.want.knee, 1e-4);
        EXPECT_NEAR(g.attack, c.want.attack, 1e-4);
        EXPECT_NEAR(g.release, c.want.release, 1e-3);
        EXPECT_EQ(g.releaseMin, c.want.releaseMin);
        EXPECT_EQ(g.releaseMax, c.want.releaseMax);
        EXPECT_NEAR(g.releaseStretch, c.want.releaseStretch, 1e-5);
    }
}

TEST(CompShape, RatioMapInterpolatesLogLog) {
    CompSettings s;
    s.model = 8;
    s.ratio = 3;
    // Between the points {2, 2} and {4, 5}, log-log interpolation gives 2 * 2.5^0.585 = 3.42.
    // Straight-line interpolation would give 3.5 and fail the 0.01 margin.
    EXPECT_NEAR(ShapeFor(s).ratio, 3.42f, 0.01f);
    // Exactly on a point gives that point; every map gives 1 at ratio 1.
    s.ratio = 10;
    EXPECT_EQ(ShapeFor(s).ratio, 8.0f);
    for (int m = 0; m < kCompModels; ++m) {
        s.model = m;
        s.ratio = 1;
        // Must be exactly 1, not merely close, since any excess would leave a small reduction on a
        // compressor set to do nothing.
        EXPECT_EQ(ShapeFor(s).ratio, 1.0f) << m;
    }
    const detail::RatioPoint pts[5] = {{1, 1}, {2, 2}, {4, 5}, {10, 8}, {20, 10}};
    // A NaN compares false with every point, yet the map has to return a usable ratio: the last
    // point's output, 10.
    EXPECT_EQ(detail::MapRatio(pts, std::numeric_limits<float>::quiet_NaN()), 10.0f);
}

TEST(CompShape, CurveKnee) {
    CompSettings s;
    s.threshold = -20;
    s.ratio = 4;
    s.knee = 0;
    CompShape h = ShapeFor(s);
    EXPECT_EQ(CompCurveReduction(h, -20.0f), 0.0f);
    // 12 dB over the threshold at 4:1 gives 12 * (1 - 1/4) = 9 dB of reduction.
    EXPECT_NEAR(CompCurveReduction(h, -8.0f), 9.0f, 1e-5);
    s.knee = 12;
    h = ShapeFor(s);
    // A knee of 12 reaches 6 dB to either side of the threshold, from -26 to -14. Reduction is
    // exactly 0 at the lower edge and positive just above it; at -8, beyond the knee, it equals
    // the hard-knee value again.
    EXPECT_EQ(CompCurveReduction(h, -26.0f), 0.0f);
    EXPECT_GT(CompCurveReduction(h, -25.5f), 0.0f);
    EXPECT_NEAR(CompCurveReduction(h, -8.0f), 9.0f, 1e-5);
}

// ---------------------------------------------------------------- compressor

TEST(Compressor, StaticCurveOnASine) {
    Compressor c;
    c.Prepare(kRate, Base());
    RunSines(c, -6, -6, 1.0);
    EXPECT_NEAR(c.currentGr, 10.4f, 0.3f);
    EXPECT_NEAR(c.levelDb, -6.0f, 0.5f);
}

TEST(Compressor, RatioOneNeverReducesButMakeUpApplies) {
    CompSettings s = Base();
    s.ratio = 1;
    s.makeUp = 6;
    Compressor c;
    c.Prepare(kRate, s);
    std::vector<float> in, out;
    RunSines(c, 0, 0, 0.5, &out, &in);
    EXPECT_EQ(c.currentGr, 0.0f);
    // Comparing peaks isolates the make-up gain, because the reduction has just been shown to be
    // exactly 0.
    EXPECT_NEAR(LinToDb(Peak(out) / Peak(in)), 6.0, 0.01);
}

TEST(Compressor, MixZeroReturnsDry) {
    CompSettings s = Base();
    s.mix = 0;
    s.analog = 1;
    s.model = 7;
    Compressor c;
    c.Prepare(kRate, s);
    std::vector<float> in, out;
    RunSines(c, -3, -3, 0.3, &out, &in);
    // Proves that the detector still works at mix 0. Model 7 maps ratio 4 to 2, so -3 dB should
    // settle near 17 * (1 - 1/2) = 8.5 dB.
    EXPECT_GT(c.currentGr, 5.0f);
    // Exact equality: the dry path may add no delay, rounding or colour, even with the analog
    // stage on.
    EXPECT_EQ(in, out);
}

TEST(Compressor, StereoLink) {
    for (float link : {0.0f, 1.0f}) {
        SCOPED_TRACE(link);
        CompSettings s = Base();
        s.stereoLink = link;
        Compressor c;
        c.Prepare(kRate, s);
        const long n = (long)(0.5 * kRate);
        bool quietUntouched = true;
        for (long i = 0; i < n; ++i) {
            // The right channel at -40 dB lies below the threshold, so any reduction on it can
            // only come through the link.
            float f[2] = {Sine(-6, 1000, i), Sine(-40, 1000, i)};
            const float r = f[1];
            c.Tick(f, 2, nullptr);
            quietUntouched = quietUntouched && f[1] == r;
        }
        // Holds for both link values. Unlinked, the right channel has no reduction, so currentGr
        // reports the stronger channel rather than an average.
        EXPECT_NEAR(c.currentGr, 10.4f, 0.3f);
        if (link == 0.0f) {
            EXPECT_TRUE(quietUntouched);
            EXPECT_EQ(c.gr[1], 0.0f);
        } else {
            EXPECT_FLOAT_EQ(c.gr[1], c.gr[0]);
        }
    }
}

TEST(Compressor, KeyDrivesTheDetector) {
    Compressor c;
    c.Prepare(kRate, Base());
    const long n = (long)(0.5 * kRate);
    for (long i = 0; i < n; ++i) {
        // Too quiet to be reduced on its own account; the 10.4 dB below must come from the key.
        float f[2] = {Sine(-40, 1000, i), Sine(-40, 1000, i)};
        const float key[2] = {Sine(-6, 1000, i), Sine(-6, 1000, i)};
        c.Tick(f, 2, key);
    }
    EXPECT_NEAR(c.currentGr, 10.4f, 0.3f);
    // A silent key reads -120 dB and reduces nothing.
    for (long i = 0; i < 2 * n; ++i) {
        float f[2] = {Sine(-3, 1000, i), Sine(-3, 1000, i)};
        const float key[2] = {0, 0};
        c.Tick(f, 2, key);
    }
    EXPECT_NEAR(c.levelDb, -120.0f, 1e-3);
    EXPECT_LT(c.currentGr, 0.01f);
}

TEST(Compressor, LimiterHoldsPeak) {
    CompSettings s = Base();
    // At or above 19.99, so model 0 runs as a limiter and its peak hold is in play.
    s.ratio = 20;
    Compressor c;
    c.Prepare(kRate, s);
    float f[2] = {0.5f, 0.5f};
    c.Tick(f, 2, nullptr);
    const int holdFrames = (int)std::lround(0.025 * kRate);
    // Starts at 1 because the impulse frame counts as the first frame of the 25 ms hold.
    for (int i = 1; i < holdFrames; ++i) {
        float z[2] = {0, 0};
        c.Tick(z, 2, nullptr);
    }
    EXPECT_EQ(c.linkedPeak, 0.5f);  // still held
    for (int i = 0; i < 3; ++i) {
        float z[2] = {0, 0};
        c.Tick(z, 2, nullptr);
    }
    EXPECT_LT(c.linkedPeak, 0.5f);
    // Of the three extra frames the first is still held and the other two decay with a 60 ms time
    // constant, hence the 2 in the exponent.
    EXPECT_NEAR(c.linkedPeak, 0.5f * std::exp(-2.0 / (0.06 * kRate)), 1e-4);
}

TEST(Compressor, MonoFrameUsesOneChannel) {
    Compressor c;
    c.Prepare(kRate, Base());
    for (long i = 0; i < (long)(0.5 * kRate); ++i) {
        // 123 is a marker in the unused slot. Tick must neither write it nor let the detector read
        // it, which would push the reduction far above 10.4 dB.
        float f[2] = {Sine(-6, 1000, i), 123.0f};
        c.Tick(f, 1, nullptr);
        ASSERT_EQ(f[1], 123.0f);
    }
    EXPECT_NEAR(c.currentGr, 10.4f, 0.3f);
}

TEST(Compressor, NonFiniteInputIsRecoveredByReset) {
    CompSettings s = Base();
    s.autoMakeUp = true;
    s.analog = 1;
    s.model = 9;
    Compressor c;
    c.Prepare(kRate, s);
    // Starts a learn, so the broken samples arrive while the record is being gathered.
    c.Set(s);
    RunSines(c, -10, -10, 0.2);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        // A block is 960 frames at 96 kHz and scales with the rate, so this run is long enough to
        // complete one at rates up to that.
        for (int i = 0; i < 960; ++i) {
            float f[2] = {b, 0.1f};
            c.Tick(f, 2, nullptr);
        }
        // Tick does not repair its own state. The caller has to notice this through Finite and
        // call Reset.
        EXPECT_FALSE(c.Finite());
        c.Reset();
        EXPECT_TRUE(c.Finite());
        std::vector<float> out;
        RunSines(c, -10, -10, 0.3, &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        // The learned record never takes up a broken block.
        EXPECT_TRUE(std::isfinite(c.learning.total));
        EXPECT_TRUE(std::isfinite(c.heldMakeUp));
    }
}

TEST(Compressor, PrepareAtANewRateRedoesTheCoefficients) {
    Compressor c;
    c.Prepare(48000, Base());
    // The settings are the same as before, so this fails if coefficients are refreshed only when
    // settings change.
    c.Prepare(96000, Base());
    EXPECT_FLOAT_EQ(c.releaseCoef, (float)(1 - std::exp(-1 / (0.12 * 96000))));
    EXPECT_FLOAT_EQ(c.attackCoef, (float)(1 - std::exp(-1 / (0.01 * 96000))));
    // 10 ms at 96 kHz; the hold below is 25 ms, 0.025 * 96000 = 2400 frames.
    EXPECT_EQ(c.blockLength, 960);
    EXPECT_EQ(c.holdLength, 2400);
}

TEST(Compressor, BadRateStillGivesFiniteCoefficients) {
    // Put straight into 1 - exp(-1 / (t * fs)), a negative rate would give a negative coefficient
    // and NaN would spread to the output, so Prepare has to substitute something usable.
    for (double fs : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        Compressor c;
        c.Prepare(fs, Base());
        EXPECT_TRUE(std::isfinite(c.attackCoef) && c.attackCoef > 0);
        EXPECT_TRUE(std::isfinite(c.releaseCoef) && c.releaseCoef > 0);
        std::vector<float> out;
        RunSines(c, -6, -6, 0.05, &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
    }
}

// ---------------------------------------------------------------- auto make-up

TEST(AutoMakeUp, LearnsWithinLearnTimeThenHolds) {
    CompSettings s = Base();
    s.threshold = -30;
    s.autoMakeUp = true;
    s.mkMode = 0;
    s.mkLearn = 0.5f;
    Compressor c;
    c.Prepare(kRate, s);
    c.Set(s);
    // State 1 is learning, 2 is holding and 0 means that nothing is held.
    ASSERT_EQ(c.learnState, 1);
    RunSines(c, -10, -10, 0.4);
    EXPECT_EQ(c.learnState, 1);
    EXPECT_GT(c.heldMakeUp, 5.0f);  // follows the partial histogram
    // Brings the total to 0.55 s, past the 0.5 s learn time.
    RunSines(c, -10, -10, 0.15);
    ASSERT_EQ(c.learnState, 2);
    EXPECT_EQ(c.learnVersion, 1);
    const float held = c.heldMakeUp;
    // -10 dB is 20 dB over the threshold, and 20 * (1 - 1/4) = 15. The wide margin leaves room for
    // the learned dyn factor, whose limits are checked next.
    EXPECT_NEAR(held, 15.0f, 3.0f);
    EXPECT_GE(c.held.dyn, 0.3);
    EXPECT_LE(c.held.dyn, 1.2);
    // Holding: another signal changes nothing; the make-up in force reaches the held value.
    RunSines(c, -25, -25, 1.0);
    EXPECT_EQ(c.learnState, 2);
    EXPECT_EQ(c.heldMakeUp, held);
    EXPECT_NEAR(c.makeUpDb, held, 0.01f);
    // Unchanged settings reuse the held value; a full recomputation agrees.
    c.Set(s);
    c.RecalcHeld();
    EXPECT_EQ(c.heldMakeUp, held);
    // A steeper curve raises the make-up at once, without learning.
    s.ratio = 8;
    c.Set(s);
    // The stored level record is put through the new curve: 20 * (1 - 1/8) = 17.5 dB against 15
    // before.
    EXPECT_GT(c.heldMakeUp, held);
    EXPECT_EQ(c.learnState, 2);
}

TEST(AutoMakeUp, SilenceNeverCompletesALearn) {
    CompSettings s = Base();
    s.autoMakeUp = true;
    s.mkLearn = 0;  // taken as 0.25 s
    Compressor c;
    c.Prepare(kRate, s);
    c.Set(s);
    EXPECT_FLOAT_EQ(c.learnRemaining, 0.25f);
    // Eight times the learn time, but learning time counts down only while there is signal, so the
    // learn stays open until the louder run below.
    RunSines(c, -200, -200, 2.0);
    EXPECT_EQ(c.learnState, 1);
    EXPECT_EQ(c.heldMakeUp, 0.0f);
    EXPECT_EQ(c.makeUpDb, 0.0f);
    RunSines(c, -10, -10, 0.3);
    EXPECT_EQ(c.learnState, 2);
}

TEST(AutoMakeUp, QuietSignalLearnsNothing) {
    CompSettings s = Base();
    s.autoMakeUp = true;
    s.mkLearn = 0.25f;
    Compressor c;
    c.Prepare(kRate, s);
    c.Set(s);
    RunSines(c, -40, -40, 0.4);
    // -40 dB is loud enough to count as signal, so the learn completes; it lies below the
    // threshold, so there is no reduction to make up and dyn stays neutral.
    ASSERT_EQ(c.learnState, 2);
    EXPECT_NEAR(c.heldMakeUp, 0.0f, 1e-6);
    EXPECT_EQ(c.held.dyn, 1.0);
}

TEST(AutoMakeUp, SetStartsALearnOnlyOnItsTriggers) {
    CompSettings s = Base();
    s.autoMakeUp = true;
    s.mkLearn = 0.25f;
    Compressor c;
    c.Prepare(kRate, s);
    c.Set(s);
    RunSines(c, -10, -10, 0.4);
    ASSERT_EQ(c.learnState, 2);
    c.Set(s);  // nothing changed: keeps holding
    EXPECT_EQ(c.learnState, 2);
    // Leaving hold mode starts no learn; coming back to it does, and so does switching autoMakeUp
    // off and on again.
    s.mkMode = 1;
    c.Set(s);
    EXPECT_EQ(c.learnState, 2);
    s.mkMode = 0;  // back to LEARN + HOLD
    c.Set(s);
    EXPECT_EQ(c.learnState, 1);
    RunSines(c, -10, -10, 0.4);
    s.autoMakeUp = false;
    c.Set(s);
    s.autoMakeUp = true;  // switched on again
    c.Set(s);
    EXPECT_EQ(c.learnState, 1);
}

TEST(AutoMakeUp, InstalledRecordIsHeld) {
    LearnData d;
    // Bins are half a dB wide and start at -80 dB, so -6 dB falls in bin (74 * 2) = 148.
    d.hist[(int)((-6 + 80) * 2)] = 1.0;  // all weight at -6 dB
    d.total = 1.0;
    d.dyn = 1.0;
    CompSettings s = Base();
    s.autoMakeUp = true;
    Compressor c;
    c.Prepare(kRate, s);
    c.InstallHeld(d);
    EXPECT_EQ(c.learnState, 2);
    EXPECT_NEAR(c.heldMakeUp, 10.5f, 1e-3);  // -6 dB through -20/4:1
    c.Set(s);                                // held, so no new learn
    EXPECT_EQ(c.learnState, 2);
    // An empty record clears the hold: the state returns to 0 and the make-up to 0 dB.
    c.InstallHeld(LearnData{});
    EXPECT_EQ(c.learnState, 0);
    EXPECT_EQ(c.heldMakeUp, 0.0f);
}

TEST(AutoMakeUp, LiveModeStaysInRange) {
    CompSettings s = Base();
    s.threshold = -40;
    s.ratio = 10;
    s.autoMakeUp = true;
    s.mkMode = 1;
    s.mkWindow = 0;
    s.mkResponse = 0.1f;
    s.mkRange = 6;
    Compressor c;
    c.Prepare(kRate, s);
    c.Set(s);
    // The curve alone would ask for (-3 + 40) * (1 - 1/10) = 33.3 dB, so mkRange sets the result.
    // The live value may approach 6 but not overshoot it.
    RunSines(c, -3, -3, 2.0);
    EXPECT_NEAR(c.liveMakeUp, 6.0f, 0.05f);
    EXPECT_LE(c.liveMakeUp, 6.0f);
    EXPECT_NEAR(c.makeUpDb, 6.0f, 0.05f);
    s.mkRange = 0;
    c.Set(s);
    RunSines(c, -3, -3, 0.5);
    EXPECT_NEAR(c.makeUpDb, 0.0f, 1e-3);
}

TEST(AutoMakeUp, IntegratedWindowIgnoresSilence) {
    CompSettings s = Base();
    s.autoMakeUp = true;
    s.mkMode = 1;
    s.mkWindow = 2;
    Compressor c;
    c.Prepare(kRate, s);
    c.Set(s);
    RunSines(c, -6, -6, 0.5);
    RunSines(c, -200, -200, 0.05);  // lets the filters' tail die away
    // Taken after the tail, so that the exact comparisons below show that silent blocks neither
    // add to nor decay the running sums.
    const double in = c.liveIn, red = c.liveReduced;
    EXPECT_GT(in, 1.0);
    RunSines(c, -200, -200, 0.5);
    EXPECT_EQ(c.liveIn, in);
    EXPECT_EQ(c.liveReduced, red);
}

// ---------------------------------------------------------------- analog stage

TEST(CompAnalog, OffOrCleanIsBitIdentical) {
    for (int model = 0; model < kCompModels; ++model) {
        SCOPED_TRACE(model);
        CompSettings s = Base();
        s.model = model;
        s.ratio = 6;
        s.analog = 0;
        Compressor off;  // analog 0 %
        off.Prepare(kRate, s);
        s.analog = 1;
        Compressor none;  // the stage taken out
        none.Prepare(kRate, s);
        // Cleared after Prepare, which sets the flag, and with no later Set that might load the
        // stage again.
        none.analog.active = false;
        Compressor on;
        on.Prepare(kRate, s);
        EXPECT_EQ(on.analog.active, model != 0);
        bool same = true, differs = false;
        for (long i = 0; i < (long)(0.3 * kRate); ++i) {
            float a[2] = {Sine(-3, 200, i), Sine(-9, 300, i)};
            float b[2] = {a[0], a[1]}, c[2] = {a[0], a[1]};
            off.Tick(a, 2, nullptr);
            none.Tick(b, 2, nullptr);
            on.Tick(c, 2, nullptr);
            same = same && a[0] == b[0] && a[1] == b[1];
            differs = differs || c[0] != b[0];
        }
        EXPECT_TRUE(same);
        EXPECT_EQ(differs, model != 0);
    }
}

TEST(CompAnalog, LoudnessMatchAndShelfLimit) {
    CompAnalog a;
    a.Prepare(48000);
    // The stage offsets its own filters' loudness: a shelf cut needs a match slightly above 1, and
    // the boost of model 9 needs one below 1.
    a.Load(2, 1.0f);  // -0.4 dB shelf at 20 kHz
    EXPECT_GT(a.match, 1.0f);
    EXPECT_LT(a.match, 1.01f);
    a.Load(9, 1.0f);  // +6 dB shelf at 16 kHz
    EXPECT_LT(a.match, 1.0f);
    EXPECT_GT(a.match, 0.8f);
    a.Load(0, 1.0f);
    EXPECT_EQ(a.match, 1.0f);

    for (double fs : {44100.0, 32000.0}) {
        CompAnalog t;
        t.Prepare(fs);
        t.Load(9, 1.0f);
        // The shelf frequency is limited to 0.45 of the sample rate. At 44.1 kHz that is 19845 Hz
        // and 16 kHz stands; at 32 kHz it is 14400 Hz.
        const double f = fs == 44100.0 ? 16000.0 : 14400.0;
        const SvfCoefs want = SvfCoefs::Make(HighShelf, f, 0.6, 6.0, fs);
        EXPECT_EQ(t.shelf.a1, want.a1) << fs;
        EXPECT_EQ(t.shelf.m1, want.m1) << fs;
    }
}

TEST(CompAnalog, NoReductionNoModulation) {
    // Model 4 is envelope modulation plus filters: with gr 0 only the filters act.
    CompAnalog a;
    a.Prepare(48000);
    a.Load(4, 1.0f);
    a.SetRelease(100);
    // Copied after SetRelease, so both stages start with identical filters and state and differ
    // only in the depth cleared below.
    CompAnalog f = a;
    f.transientDepth = 0;  // filters only
    const float gr[2] = {0.0f, 0.0f};
    for (long i = 0; i < 4800; ++i) {
        float x[2] = {Sine(-6, 100, i), Sine(-12, 150, i)};
        float y[2] = {x[0], x[1]};
        a.Process(x, 2, gr);
        f.Process(y, 2, gr);
        ASSERT_EQ(x[0], y[0]);
        ASSERT_EQ(x[1], y[1]);
    }
}

namespace {
// The colour of one channel as the per-sample description reads, with the shared
// scalar half-band chains and filter sections.
struct ScalarColour {
    HalfBand<10, 40>::Chain up0, up1, down0, down1;
    Svf hp, bell, shelf;
    float Run(const CompAnalog& a, float x, float gr) {
        const float a2 = a.even * a.amount;
        // The third-order part grows with reduction and is full from 6 dB: 3 dB adds half of
        // oddPerGr, 8 dB adds all of it.
        const float a3 = (a.odd + a.oddPerGr * std::fmin(gr / 6.0f, 1.0f)) * a.amount;
        // With no harmonics the chains are skipped and their state stands still. Running them
        // anyway would break the exact match once reduction returns on model 11.
        if (a2 != 0.0f || a3 != 0.0f) {
            const float s0 = up0.Run(x, 0), s1 = up1.Run(x, 1);
            // Only the added harmonics, a2*s^2 + a3*s^3, are formed at the doubled rate. The plain
            // signal bypasses the half-band filters and so keeps its level and timing.
            const float d0 = s0 * s0 * (a2 + a3 * s0), d1 = s1 * s1 * (a2 + a3 * s1);
            // The two products go into the down chains crossed over, the second one first. Operand
            // order matters here, as the results are compared exactly.
            x = x + 0.5f * (down0.Run(d1, 0) + down1.Run(d0, 1));
        }
        if (a.hpHz > 0) x = hp.Process(x, a.hp);
        if (a.bellDb != 0) x = bell.Process(x, a.bell);
        if (a.shelfDb != 0) x = shelf.Process(x, a.shelf);
        return x * a.match;
    }
};
}  // namespace

TEST(CompAnalog, BothChannelsMatchTheScalarChains) {
    // Model 12: harmonics and three filters; model 11: third order only under reduction,
    // here on the left channel alone.
    for (int model : {12, 11}) {
        SCOPED_TRACE(model);
        CompAnalog a;
        a.Prepare(48000);
        a.Load(model, 0.8f);
        a.transientDepth = 0;  // the envelope part is per channel anyway
        ScalarColour l, r;
        for (long i = 0; i < 9600; ++i) {
            // On model 11 the left channel is reduced alone up to frame 2400, both are until 4799,
            // then only the right. A stage handling both channels together must still treat each
            // as if it ran by itself. On model 12 only the left is reduced, at half the
            // gr-dependent share.
            const float gr[2] = {model == 11 ? (i < 4800 ? 8.0f : 0.0f) : 3.0f,
                                 model == 11 && i > 2400 ? 2.0f : 0.0f};
            float x[2] = {Sine(-3, 440, i), Sine(-6, 1700, i)};
            // Computed first, because Process overwrites x.
            const float wantL = l.Run(a, x[0], gr[0]), wantR = r.Run(a, x[1], gr[1]);
            a.Process(x, 2, gr);
            ASSERT_EQ(x[0], wantL) << i;
            ASSERT_EQ(x[1], wantR) << i;
        }
    }
}

TEST(Compressor, DetectorBlendsPeakAndRmsAmplitudes) {
    // A -6 dBFS sine: peak -6 dB, RMS -9.01 dB, half and half 20*log10(0.5*(1 + 1/sqrt 2)) - 6.
    const struct {
        float peakRms;
        float want;
    } cases[] = {{0.0f, -6.0f}, {0.5f, -7.37f}, {1.0f, -9.01f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peakRms);
        CompSettings s = Base();
        s.peakRms = c.peakRms;
        Compressor comp;
        comp.Prepare(kRate, s);
        float lo = 1e9f, hi = -1e9f;
        for (long i = 0; i < (long)kRate; ++i) {
            float f[2] = {Sine(-6, 1000, i), Sine(-6, 1000, i)};
            comp.Tick(f, 2, nullptr);
            // The first half second is left for settling. The detector ripples with the sine, so
            // the midpoint of its extremes is compared rather than one arbitrary sample.
            if (i > kRate / 2) lo = std::fmin(lo, comp.levelDb), hi = std::fmax(hi, comp.levelDb);
        }
        EXPECT_NEAR(0.5f * (lo + hi), c.want, 0.3f);
    }
}

TEST(Compressor, AutomaticAndStretchedRelease) {
    CompSettings s = Base();
    s.autoRelease = true;
    Compressor c;
    c.Prepare(kRate, s);
    EXPECT_EQ(c.effectiveRelease, 1200.0f);  // starts at releaseMax
    RunSines(c, -40, -40, 0.5);
    RunSines(c, 0, 0, 0.05);  // sudden reduction well above its slow average
    // A jump in reduction selects releaseMin, 100 on model 0, so that brief peaks recover quickly;
    // steady reduction then drifts back towards releaseMax.
    EXPECT_EQ(c.effectiveRelease, 100.0f);
    RunSines(c, 0, 0, 10.0);                          // steady
    EXPECT_NEAR(c.effectiveRelease, 1200.0f, 20.0f);  // the sine ripples a little above its average

    s.autoRelease = false;
    s.model = 4;  // stretch 3
    Compressor d;
    d.Prepare(kRate, s);
    // Without any reduction yet, the stretch has no effect and the plain setting applies. Under
    // long reduction it grows to 120 * (1 + 3) = 480.
    EXPECT_EQ(d.effectiveRelease, 120.0f);
    RunSines(d, 0, 0, 10.0);
    EXPECT_NEAR(d.effectiveRelease, 480.0f, 5.0f);  // up to 1 + 3 times
}
