/*
 * Runs a de-esser on synthetic sines through its per-frame Tick and checks gains, envelopes,
 * detector coefficients and recovery from bad input. Most tests build settings with OneBand,
 * prepare a de-esser and then either measure a settled level change with GainDb or compare each
 * output frame exactly. Filter and envelope state carries over from one Tick to the next, so tests
 * that compare two tones use a fresh instance for each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/DeEsser.h"
#include "tests/dyn_test_util.h"

using namespace chstrip;
using namespace dyntest;

namespace {

// Only band 1 can reduce here; tests that need the second band overwrite its fields afterwards.
// The short attack and release let the reduction settle well before GainDb starts measuring.
DeEsserSettings OneBand(int type, float freq, float threshold, float range, bool split) {
    DeEsserSettings s;
    s.type[0] = type;
    s.freq[0] = freq;
    s.threshold[0] = threshold;
    s.range[0] = range;
    s.split[0] = split;
    s.range[1] = 0;  // band 2 off
    s.attack = 0.6f;
    s.release = 40;
    return s;
}

void Prepare(DeEsser& d, const DeEsserSettings& s, double rate = kRate) { d.Prepare(rate, s); }

// Level change (dB) of a stereo sine through the de-esser, over the last 100 ms.
double GainDb(DeEsser& d, double dbfs, double hz, double seconds = 0.5) {
    // Only the tail is measured, so the attack and filter transients stay out of the ratio. A run
    // shorter than 0.1 s would be measured whole. Both channels get the same sine, and the left
    // one stands for both.
    const long n = (long)(seconds * kRate), tail = (long)(0.1 * kRate);
    std::vector<float> in, out;
    for (long i = 0; i < n; ++i) {
        const float x = Sine(dbfs, hz, i);
        float f[2] = {x, x};
        d.Tick(f, 2, nullptr);
        if (i >= n - tail) {
            in.push_back(x);
            out.push_back(f[0]);
        }
        if (i % 256 == 255) d.Flush();
    }
    return LinToDb(Rms(out) / Rms(in));
}

}  // namespace

// The argument is dB over the threshold. Above +6 the reduction is two thirds of it: 10 gives
// 6.667. Below -6 it is zero. The values between fit (x + 6)^2 / 36, which gives 1 at 0 and 4 at
// 6, so the knee meets the straight line without a step.
TEST(DeEsser, ReductionLaw) {
    EXPECT_NEAR(DeEsserReductionDb(10), 6.6667f, 1e-3);
    EXPECT_NEAR(DeEsserReductionDb(6), 4.0f, 1e-5);
    EXPECT_NEAR(DeEsserReductionDb(6.0001f), 4.0f, 1e-3);
    EXPECT_EQ(DeEsserReductionDb(-6), 0.0f);
    EXPECT_EQ(DeEsserReductionDb(-20), 0.0f);
    EXPECT_NEAR(DeEsserReductionDb(0), 1.0f, 1e-5);
}

TEST(DeEsser, ShelfBandCutsSibilanceOnly) {
    for (bool split : {true, false}) {
        SCOPED_TRACE(split);
        DeEsser d;
        Prepare(d, OneBand(0, 6000, -30, 12, split));
        // The 8 kHz tone must lose more than half of the 12 dB range, whether the band is split or
        // wide.
        EXPECT_LT(GainDb(d, -10, 8000), -6.0);
        EXPECT_GT(d.band[0].reductionDb, 6.0f);
        DeEsser e;
        Prepare(e, OneBand(0, 6000, -30, 12, split));
        EXPECT_NEAR(GainDb(e, -10, 200), 0.0, 0.05);
        EXPECT_LT(e.band[0].reductionDb, 0.01f);
    }
}

TEST(DeEsser, BellAndNotchCutAroundTheirFrequency) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        DeEsser d;
        Prepare(d, OneBand(type, 7000, -30, 10, true));
        EXPECT_LT(GainDb(d, -10, 7000), -5.0);
        DeEsser e;
        Prepare(e, OneBand(type, 7000, -30, 10, true));
        EXPECT_NEAR(GainDb(e, -10, 300), 0.0, 0.1);
    }
}

// Exact equality matters: a split band that took the signal apart and summed it again could differ
// in the last bits even at unity gain. The bands use opposite split modes, so both paths run in
// each pass.
TEST(DeEsser, RangeZeroIsBitExactButStillDetects) {
    for (bool split : {true, false}) {
        DeEsserSettings s = OneBand(0, 5000, -50, 0, split);
        s.range[1] = 0;
        s.type[1] = 1;
        s.split[1] = !split;
        DeEsser d;
        Prepare(d, s);
        float peak[2] = {0, 0};
        for (long i = 0; i < (long)(0.3 * kRate); ++i) {
            const float x = Sine(-6, 9000, i) + Sine(-12, 2500, i);
            float f[2] = {x, 0.5f * x};
            d.Tick(f, 2, nullptr);
            ASSERT_EQ(f[0], x);
            ASSERT_EQ(f[1], 0.5f * x);
            // Keeps the highest reading of the run. Without the checks on it, a band that skipped
            // its detector at zero range would still pass.
            for (int b = 0; b < 2; ++b) peak[b] = std::fmax(peak[b], d.bandPeak[b]);
        }
        EXPECT_EQ(d.band[0].gain, 1.0f);
        EXPECT_GT(peak[0], 0.3f);  // still reported
        EXPECT_GT(peak[1], 0.1f);
    }
}

TEST(DeEsser, ListenPlaysTheDetectorEvenWhenOff) {
    DeEsserSettings s = OneBand(0, 5000, -30, 6, true);
    s.type[1] = 1;
    s.freq[1] = 3000;
    s.range[1] = 0;  // band 2 off
    // Listen counts bands from one, so 2 selects band[1].
    s.listen = 2;
    DeEsser d;
    Prepare(d, s);
    Svf s1, s2;  // band 2's detector: two unity band-pass stages
    double maxOut = 0;
    for (long i = 0; i < 4800; ++i) {
        const float x = Sine(-6, 3000, i);
        float f[1] = {x};
        d.Tick(f, 1, nullptr);
        // The reference filters run on every frame with the module's own coefficients, so their
        // states stay in step and the outputs can be compared exactly.
        const float y = s2.Process(s1.Process(x, d.band[1].detect1), d.band[1].detect2);
        ASSERT_EQ(f[0], y);
        maxOut = std::fmax(maxOut, std::fabs(f[0]));
    }
    EXPECT_NEAR(maxOut, DbToLin(-6), 0.05);
}

TEST(DeEsser, WideBandsMultiply) {
    DeEsserSettings s = OneBand(1, 6000, -40, 6, false);
    s.type[1] = 1;
    s.freq[1] = 6000;
    s.threshold[1] = -40;
    s.range[1] = 6;
    s.split[1] = false;
    DeEsser d;
    Prepare(d, s);
    for (long i = 0; i < (long)(0.3 * kRate); ++i) {
        const float x = Sine(-6, 6000, i);
        float f[1] = {x};
        d.Tick(f, 1, nullptr);
        // The gains are read after Tick, so they must be the ones just applied to this frame. The
        // comparison allows a few units of rounding because the order of the multiplications may
        // differ.
        ASSERT_FLOAT_EQ(f[0], x * d.band[0].gain * d.band[1].gain);
    }
    // Each band reaches its own 6 dB limit, and multiplied gains add in dB, giving 12.
    EXPECT_NEAR(d.band[0].reductionDb + d.band[1].reductionDb, 12.0f, 0.1f);
}

TEST(DeEsser, RmsDetectorSettlesAtSinePeak) {
    DeEsserSettings s = OneBand(1, 8000, 0, 0, true);
    s.rms = true;
    s.attack = 5;
    s.release = 200;
    DeEsser d;
    Prepare(d, s);
    for (long i = 0; i < (long)kRate; ++i) {
        float f[1] = {Sine(0, 8000, i)};
        d.Tick(f, 1, nullptr);
    }
    // A full-scale sine has an RMS of 0.707, so a reading near 1 means the RMS envelope is scaled
    // to the sine's peak. Thresholds then mean the same level in both detector modes.
    EXPECT_NEAR(d.band[0].envBand, 1.0f, 0.03f);
}

TEST(DeEsser, TimingClampsAndBadInput) {
    DeEsserSettings s = OneBand(0, 5000, -30, 6, true);
    s.attack = 0;
    s.release = 1;
    DeEsser d;
    Prepare(d, s);
    // An attack of 0 is raised to 0.05 ms and a release of 1 ms to 5 ms. The gain smoothing takes
    // a fixed 2 ms.
    EXPECT_FLOAT_EQ(d.attackFactor, (float)std::exp(-1 / (kRate * 0.00005)));
    EXPECT_FLOAT_EQ(d.releaseFactor, (float)std::exp(-1 / (kRate * 0.005)));
    EXPECT_FLOAT_EQ(d.gainFactor, (float)std::exp(-1 / (0.002 * kRate)));
    // Settings given again change nothing; a new frequency rebuilds the detector.
    const SvfCoefs before = d.band[0].detect1;
    d.Set(s);
    EXPECT_EQ(d.band[0].detect1, before);
    s.freq[0] = 8000;
    d.Set(s);
    EXPECT_NE(d.band[0].detect1, before);
    // The shelf's detector is a high-pass at 0.8 times the band frequency, here 6400 Hz.
    EXPECT_EQ(d.band[0].detect1, SvfCoefs::Make(HighPass, 0.8 * 8000, 0.707, 0, kRate));

    // One NaN in one channel is enough to make the state non-finite. Reset must clear it without
    // another Prepare, and the low tone then passes unchanged.
    float f[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    d.Tick(f, 2, nullptr);
    EXPECT_FALSE(d.Finite());
    d.Reset();
    EXPECT_TRUE(d.Finite());
    EXPECT_NEAR(GainDb(d, -10, 200), 0.0, 0.05);

    DeEsser z;
    // A sample rate of zero must still give finite coefficients, and a gain factor below 1, since
    // a factor of 1 would freeze the smoothed gain.
    Prepare(z, s, 0.0);
    EXPECT_TRUE(std::isfinite(z.band[0].cut.a1) && std::isfinite(z.band[0].detect1.a1));
    EXPECT_TRUE(std::isfinite(z.gainFactor) && z.gainFactor < 1.0f);
}
