/*
 * Runs the low-resonance lift frame by frame through Tick and compares its measured gain, glides
 * and settled state with closed-form values. Two helpers carry much of the work: one builds a
 * module whose bell already sits on its target, the other measures gain with a tone. The glide
 * tests then call Set on such a module and tick it, since the bell and the mix move only as frames
 * pass.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/LowReso.h"
#include "dsp/SettingsBuilders.h"
#include "tests/ToneMeasure.h"

using namespace chstrip;
using zvtest::Db;
using zvtest::ToneGainDb;

namespace {

constexpr double kRate = 48000.0;

// Set comes first because Prepare starts the bell at the targets already held; giving both the
// same settings leaves no glide to disturb a measurement.
LowReso PreparedAt(float amount, float mixPct, double rate = kRate) {
    LowReso m;
    m.Set(MakeLowResoSettings(amount, mixPct));
    m.Prepare(rate, MakeLowResoSettings(amount, mixPct));
    return m;
}

// The tone is measured at kRate, so the module must be prepared at that rate. Filter state carries
// over from one call to the next.
double GainDb(LowReso& m, double hz) {
    return ToneGainDb(
        [&](float x) {
            float io[2] = {x, x};
            m.Tick(io, 2);
            return io[0];
        },
        hz, kRate, 0.5, 1.0);
}

}  // namespace

TEST(LowReso, BellByAmount) {
    struct Case {
        float amount;
        double hz, q;
    };
    // At 50 the frequency is the geometric mean of the ends, 65 * sqrt(127 / 65), about 90.9 Hz,
    // while q is the plain midpoint of 0.097 and 0.094.
    const Case cases[] = {{0, 65, 0.097}, {100, 127, 0.094}, {50, 65 * std::sqrt(1.9538461), 0.0955}};
    for (const Case& c : cases) {
        const LowResoSettings s = MakeLowResoSettings(c.amount, 100);
        EXPECT_NEAR(s.targetHz, c.hz, 0.01);
        EXPECT_NEAR(s.targetQ, c.q, 1e-6);
        EXPECT_EQ(s.targetGainDb, 4.0f);
        for (double f : {c.hz, 20.0, 1000.0, 8000.0}) {
            LowReso m = PreparedAt(c.amount, 100);
            EXPECT_NEAR(GainDb(m, f), Db(SvfMagnitude(Bell, c.hz, c.q, 4, f, kRate)), 0.03)
                << c.amount << " at " << f;
        }
        LowReso m = PreparedAt(c.amount, 100);
        EXPECT_NEAR(GainDb(m, c.hz), 4.0, 0.03);
    }
    EXPECT_FLOAT_EQ(LowResoHz(100), 127.0f);
    EXPECT_FLOAT_EQ(LowResoHz(250), 127.0f);
    EXPECT_FLOAT_EQ(LowResoHz(-5), 65.0f);
}

TEST(LowReso, MixGlidesPerSampleAtAnyRate) {
    for (double rate : {44100.0, 96000.0}) {
        LowReso m = PreparedAt(40, 100, rate);
        m.Set(MakeLowResoSettings(40, 0));
        // The glide is counted in samples: 500 frames leave 1/e of the mix at either rate, about
        // 11.3 ms at 44.1 kHz and 5.2 ms at 96 kHz.
        for (int i = 0; i < 500; ++i) {
            float io[2] = {0, 0};
            m.Tick(io, 2);
        }
        EXPECT_NEAR(m.mix, std::exp(-1.0), 0.002) << rate;
    }
    // At 0 % mix the signal passes unchanged once the mix has arrived.
    LowReso m = PreparedAt(0, 100);
    m.Set(MakeLowResoSettings(0, 0));
    for (int i = 0; i < 48000; ++i) {
        const float x = std::sin(i * 0.01f);
        float io[2] = {x, x};
        m.Tick(io, 2);
        // After 24000 frames, 48 time constants, the mix must have landed on exactly 0, or the
        // equality would fail.
        if (i > 24000) {
            ASSERT_EQ(io[0], x);
        }
    }
    EXPECT_EQ(m.mix, 0.0f);
}

TEST(LowReso, AmountJumpSweepsSmoothly) {
    LowReso m = PreparedAt(0, 100);
    m.Set(MakeLowResoSettings(100, 100));
    float prev = m.hz;
    for (int i = 0; i < 1440; ++i) {  // 30 ms
        float io[2] = {0, 0};
        m.Tick(io, 2);
        ASSERT_GE(m.hz, prev);
        ASSERT_LT(m.hz - prev, 3.0f);
        prev = m.hz;
    }
    // 30 ms is one time constant: 1 - 1/e of the 62 Hz span, so hz is near 104.
    EXPECT_NEAR((m.hz - 65.0f) / 62.0f, 0.632, 0.03);
    for (int i = 0; i < 48000; ++i) {
        float io[2] = {0, 0};
        m.Tick(io, 2);
    }
    EXPECT_EQ(m.hz, m.targetHz);
    EXPECT_EQ(m.q, m.targetQ);
    // Settled: coefficients stay put.
    const SvfCoefs settled = m.coefs;
    // A planted value serves as a marker: any recalculation during the next 64 frames would
    // overwrite it.
    m.coefs.a1 = 0.5f;
    for (int i = 0; i < 64; ++i) {
        float io[2] = {0, 0};
        m.Tick(io, 2);
    }
    EXPECT_EQ(m.coefs.a1, 0.5f);
    EXPECT_NE(settled.a1, 0.5f);
}

TEST(LowReso, PrepareStartsFromPreviousTargets) {
    LowReso m;
    m.Set(MakeLowResoSettings(100, 100));
    m.Prepare(kRate, MakeLowResoSettings(0, 50));
    EXPECT_NEAR(m.hz, 127.0f, 0.01);
    EXPECT_NEAR(m.targetHz, 65.0f, 0.01);
    EXPECT_EQ(m.coefs, SvfCoefs::Make(Bell, m.hz, m.q, 4.0, kRate));
    EXPECT_EQ(m.mix, 1.0f);  // the mix glides from where it was
    EXPECT_EQ(m.targetMix, 0.5f);

    LowReso bad;
    bad.Prepare(0.0, MakeLowResoSettings(0, 100));
    EXPECT_EQ(bad.sampleRate, 48000.0);
    EXPECT_TRUE(std::isfinite(bad.coefs.a1));
}

TEST(LowReso, FrequencyParameterTakesNoPart) {
    ParamArray a = DefaultParams(), b = a;
    a[p::LowReso] = 30;
    a[p::LowResoMix] = 70;
    // Copied after the edits, so only the frequency parameter differs between the two sets.
    b = a;
    b[p::LowResoFreq] = a[p::LowResoFreq] * 2 + 50;
    const LowResoSettings sa = MakeLowResoSettings(a), sb = MakeLowResoSettings(b);
    EXPECT_EQ(sa.targetHz, sb.targetHz);
    EXPECT_EQ(sa.targetQ, sb.targetQ);
    EXPECT_FLOAT_EQ(sa.targetMix, 0.7f);
}

TEST(LowReso, NonFiniteInputCleared) {
    LowReso m = PreparedAt(50, 100);
    float io[2] = {NAN, 1.0f};
    m.Tick(io, 2);
    EXPECT_FALSE(m.Finite());
    m.Reset();
    EXPECT_TRUE(m.Finite());
    float v[2] = {0.5f, 0.5f};
    m.Tick(v, 2);
    EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
}
