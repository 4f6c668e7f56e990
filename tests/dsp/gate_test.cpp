#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/Gate.h"
#include "tests/dyn_test_util.h"

using namespace chstrip;
using namespace dyntest;

namespace {

GateSettings Make(int mode, float threshold, float range, float upwardMax = 0, float ratio = 2) {
    GateSettings s;
    s.mode = mode;
    s.threshold = threshold;
    s.range = range;
    s.upwardMax = upwardMax;
    s.ratio = ratio;
    s.attack = 2;
    s.hold = 50;
    s.release = 150;
    return s;
}

// Output peak (dBFS) over the last 100 ms of a mono sine run through the gate.
double SettledPeakDb(Gate& g, double dbfs, double seconds) {
    const long n = (long)(seconds * kRate), tail = (long)(0.1 * kRate);
    std::vector<float> out;
    for (long i = 0; i < n; ++i) {
        float f[1] = {Sine(dbfs, 1000, i)};
        g.Tick(f, 1, nullptr);
        if (i >= n - tail) out.push_back(f[0]);
    }
    return LinToDb(Peak(out));
}

}  // namespace

TEST(Gate, GateLowersByRangeBelowThreshold) {
    Gate g;
    g.Prepare(kRate, Make(0, -40, -40));
    EXPECT_NEAR(SettledPeakDb(g, -50, 2.0), -90.0, 0.2);
    EXPECT_NEAR(g.gainDb, -40.0f, 0.05f);
    EXPECT_FALSE(g.open);
    EXPECT_NEAR(SettledPeakDb(g, -30, 1.0), -30.0, 0.01);
    EXPECT_NEAR(g.gainDb, 0.0f, 1e-3);
    EXPECT_TRUE(g.open);
}

TEST(Gate, SilentKeyClosesToRange) {
    Gate g;
    g.Prepare(kRate, Make(0, -40, -40));
    const float key[2] = {0, 0};
    for (long i = 0; i < (long)(2 * kRate); ++i) {
        float f[2] = {0.5f, 0.5f};
        g.Tick(f, 2, key);
    }
    EXPECT_NEAR(g.gain, 0.01f, 1e-5);
    EXPECT_NEAR(g.gainDb, -40.0f, 0.01f);
    EXPECT_NEAR(g.levelDb, -120.0f, 1e-3);
}

TEST(Gate, ExpanderAndUpwardLaws) {
    struct Case {
        const char* what;
        int mode;
        float range, upwardMax;
        double inDb;
        float wantGainDb;
    } cases[] = {
        {"expander 10 dB below", 1, -80, 0, -50, -10}, {"expander limited by range", 1, -6, 0, -50, -6},
        {"expander above", 1, -80, 0, -30, 0},         {"upward 5 dB above", 2, 0, 12, -35, 5},
        {"upward capped", 2, 0, 12, -20, 12},          {"upward below", 2, 0, 12, -50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gate g;
        g.Prepare(kRate, Make(c.mode, -40, c.range, c.upwardMax, 2));
        const double out = SettledPeakDb(g, c.inDb, 2.0);
        // The peak detector ripples a little on a 1 kHz sine.
        EXPECT_NEAR(g.gainDb, c.wantGainDb, 0.3f);
        EXPECT_NEAR(out - c.inDb, c.wantGainDb, 0.3);
    }
}

TEST(Gate, LowestThresholdIsBitExactInEveryMode) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        Gate g;
        g.Prepare(kRate, Make(mode, -80, 0, 0, 4));
        for (long i = 0; i < (long)kRate; ++i) {
            const float x = (i / 4800) % 2 ? Sine(-100, 300, i) : Sine(-3, 300, i);
            float f[2] = {x, -x};
            g.Tick(f, 2, nullptr);
            ASSERT_EQ(f[0], x);
            ASSERT_EQ(f[1], -x);
        }
    }
}

TEST(Gate, HoldClosesOnItsLastFrame) {
    Gate g;
    g.Prepare(kRate, Make(0, -40, -40));
    ASSERT_EQ(g.holdFrames, 2400);
    g.peakDecay = 0;  // the level falls at once, so only the hold keeps it open
    float f[1] = {1.0f};
    g.Tick(f, 1, nullptr);
    ASSERT_TRUE(g.open);
    for (int i = 1; i < 2400; ++i) {
        float z[1] = {0};
        g.Tick(z, 1, nullptr);
        ASSERT_TRUE(g.open) << i;
    }
    float z[1] = {0};
    g.Tick(z, 1, nullptr);
    EXPECT_FALSE(g.open);
}

TEST(Gate, CoefficientsAndRecovery) {
    GateSettings s = Make(0, -40, -40);
    s.attack = 0;
    s.release = 0.5f;
    s.hold = -3;
    Gate g;
    g.Prepare(kRate, s);
    EXPECT_FLOAT_EQ(g.attackCoef, (float)(1 - std::exp(-1 / (1e-5 * kRate))));
    EXPECT_FLOAT_EQ(g.releaseCoef, (float)(1 - std::exp(-1 / (1e-3 * kRate))));
    EXPECT_EQ(g.holdFrames, 0);
    // Set runs every block and keeps its coefficients only while times and rate stand.
    const GateSettings before = s;
    for (const auto& [attackMs, releaseMs, rate] : {std::tuple{0.0f, 0.5f, kRate},
                                                    {5.0f, 0.5f, kRate},
                                                    {5.0f, 300.0f, kRate},
                                                    {5.0f, 300.0f, 96000.0}}) {
        s.attack = attackMs;
        s.release = releaseMs;
        if (rate != g.sampleRate) g.Prepare(rate, s);
        g.Set(s);
        const double a = attackMs > 0.01f ? attackMs * 0.001 : 1e-5,
                     r = releaseMs > 1.0f ? releaseMs * 0.001 : 1e-3;
        EXPECT_EQ(g.attackCoef, (float)(1 - std::exp(-1 / (a * rate)))) << attackMs << " " << rate;
        EXPECT_EQ(g.releaseCoef, (float)(1 - std::exp(-1 / (r * rate)))) << releaseMs << " " << rate;
    }
    s = before;

    Gate bad;
    bad.Prepare(0.0, Make(0, -40, -40));
    EXPECT_TRUE(std::isfinite(bad.peakDecay) && bad.peakDecay > 0 && bad.peakDecay < 1);
    float f[1] = {std::numeric_limits<float>::infinity()};
    bad.Tick(f, 1, nullptr);
    EXPECT_FALSE(bad.Finite());
    bad.Reset();
    EXPECT_TRUE(bad.Finite());
}

// With range and upward maximum 0 the gate decides open/closed without working
// out the level in dB; the decision must still match the level it publishes,
// frame by frame, right at the threshold.
TEST(Gate, TransparentGateOpensExactlyAtThePublishedLevel) {
    struct Case {
        int mode;
        float threshold;
    };
    const Case cases[] = {{0, -80.0f}, {1, -40.0f}, {2, -20.0f}, {0, -119.99f}, {2, 0.0f}};
    for (const Case& c : cases) {
        GateSettings s = Make(c.mode, c.threshold, 0.0f, 0.0f);
        s.hold = 1.0f;
        Gate g;
        g.Prepare(kRate, s);
        int opened = 0, closed = 0;
        // A key stepping through the float values right around the threshold.
        const float at = std::pow(10.0f, c.threshold / 20.0f);
        for (int i = -3000; i < 3000; ++i) {
            const float k = std::nextafter(at, 0.0f) + (float)i * at * 1e-7f;
            const float key[2] = {k, -k};
            g.peak = 0.0f;  // the key alone sets the envelope
            float f[2] = {0.25f, -0.5f};
            g.Tick(f, 2, key);
            const bool above = (float)g.levelDb >= c.threshold;
            ASSERT_EQ(above, g.holdCounter == g.holdFrames) << c.threshold << " " << i;
            ASSERT_EQ(f[0], 0.25f);
            ASSERT_EQ(f[1], -0.5f);
            (above ? opened : closed)++;
        }
        EXPECT_GT(opened, 0) << c.threshold;
        EXPECT_GT(closed, 0) << c.threshold;
    }
}

// A gain still gliding back when the gate turns transparent keeps gliding.
TEST(Gate, TransparentGateStillReleasesAnEarlierCut) {
    for (int mode : {0, 2}) {
        Gate g;
        g.Prepare(kRate, mode == 2 ? Make(2, -60, 0, 12) : Make(0, -20, -40));
        SettledPeakDb(g, -30, 1.0);
        ASSERT_GT(std::fabs(g.gainDb), 5.0f) << mode;
        g.Set(Make(mode, -80, 0, 0));
        EXPECT_NEAR(SettledPeakDb(g, -30, 3.0), -30.0, 0.01) << mode;
        EXPECT_NEAR(g.gainDb, 0.0f, 1e-3) << mode;
    }
}

// An open gate's block deferred (its detector brought up later from the key
// magnitudes) ends where Run ends, for a detector right at the bound it needs:
// with a silent key the level only decays, and must stay open for 256 frames.
TEST(Gate, DeferredOpenBlockEndsWhereRunEnds) {
    for (const double rate : {8000.0, 44100.0, 48000.0, 192000.0}) {
        for (const float threshold : {-80.0f, -30.0f, 0.0f}) {
            // Gate and expander with a range; the transparent gate and upward mode.
            const std::pair<int, float> kinds[] = {{0, -40.0f}, {1, -40.0f}, {0, 0.0f}, {2, 0.0f}};
            for (const auto& [mode, range] : kinds) {
                for (const bool silent : {true, false}) {
                    GateSettings s = Make(mode, threshold, range);
                    Gate a;
                    a.Prepare(rate, s);
                    a.peak = a.deferPeak;
                    Gate b = a;
                    std::vector<float> l(256), r(256), m(256);
                    for (int i = 0; i < 256; ++i) {
                        l[i] = silent ? 0.0f : 0.3f * (float)std::sin(0.05 * i);
                        r[i] = silent ? 0.0f : -0.2f * (float)std::cos(0.03 * i);
                    }
                    std::vector<float> lb = l, rb = r;
                    a.Run(l.data(), r.data(), 256, nullptr, nullptr);
                    ASSERT_TRUE(b.DeferOpen(lb.data(), rb.data(), 256, m.data())) << rate << " " << threshold;
                    b.RunDeferred(m.data(), 256);
                    EXPECT_EQ(a.peak, b.peak) << rate << " " << threshold << " " << mode;
                    EXPECT_EQ(a.levelDb.src, b.levelDb.src) << rate << " " << threshold << " " << mode;
                    EXPECT_EQ(a.holdCounter, b.holdCounter);
                    EXPECT_EQ(a.open, b.open);
                    EXPECT_EQ(a.gainDb, b.gainDb);
                    EXPECT_EQ(l, lb);
                    EXPECT_EQ(r, rb);
                }
            }
            // Just below the bound the block runs as it comes.
            Gate c;
            c.Prepare(rate, Make(0, threshold, -40));
            c.peak = std::nextafter(c.deferPeak, 0.0f);
            std::vector<float> z(256, 0.0f), m(256);
            EXPECT_FALSE(c.DeferOpen(z.data(), z.data(), 256, m.data()));
        }
    }
}
