// The filter and EQ modules driven from the parameter array through the
// settings builders, as the strip drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/ParamValues.h"
#include "common/Settings.h"
#include "dsp/Eq.h"
#include "dsp/Filters.h"
#include "dsp/ResShelf.h"
#include "dsp/SettingsBuilders.h"
#include "tests/ToneMeasure.h"

using namespace chstrip;
using zvtest::Db;
using zvtest::ToneGainDb;

namespace {

// Measures the filter and EQ by passing sine tones through modules whose settings come from a
// parameter array. The gain helpers build a fresh module for each measurement, so no filter state
// leaks from one to the next. Other tests hold on to a module to compare samples exactly or to
// change settings while it runs, which takes a new Set call because editing the array alone does
// not reach the module. The last test checks the separate Q calculation against the builder.
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

bool Expert(const ParamArray& a) { return a[p::ExpertMode] > 0.5f; }

double FilterGainDb(const ParamArray& a, double hz) {
    FilterModule m;
    m.Prepare(kRate, MakeFilterSettings(a, Expert(a)));
    return ToneGainDb(
        [&](float x) {
            float io[2] = {x, x};
            m.Tick(io, 2);
            // The right channel is read here and the left one in EqGainDb; both inputs get the
            // same tone.
            return io[1];
        },
        hz, kRate);
}

std::unique_ptr<EqModule> EqFrom(const ParamArray& a) {
    auto m = std::make_unique<EqModule>();
    m->Prepare(kRate, MakeEqSettings(a, Expert(a), -1));
    return m;
}

double EqGainDb(const ParamArray& a, double hz, double amp = 0.5) {
    auto m = EqFrom(a);
    return ToneGainDb(
        [&](float x) {
            float io[2] = {x, x};
            m->Tick(io, 2);
            return io[0];
        },
        hz, kRate, amp, 2.0);
}

}  // namespace

TEST(FilterParams, HighPassSlopesAndSimpleMode) {
    ParamArray a = DefaultParams();
    a[p::HpfOn] = 1;
    a[p::HpfFreq] = 100;
    // Two octaves below the cutoff, orders 1, 2, 4 and 8 lose about 10*log10(1 + 4^(2n)) dB: n = 1
    // gives 10*log10(17) = 12.30.
    const double at25[4] = {-12.30, -24.08, -48.16, -96.33};
    for (int s = 0; s < 4; ++s) {
        a[p::FilterSlope] = static_cast<float>(s);
        EXPECT_NEAR(FilterGainDb(a, 25), at25[s], 0.15) << s;
        // A Butterworth response is 3.01 dB down at its cutoff whatever its order, so one value
        // serves all four slopes.
        EXPECT_NEAR(FilterGainDb(a, 100), -3.01, 0.03) << s;
    }
    a[p::FilterSlope] = 3;
    a[p::ExpertMode] = 0;  // simple mode is always 12 dB/oct
    EXPECT_NEAR(FilterGainDb(a, 25), -24.08, 0.15);
}

TEST(EqParams, BassShelfAndHighMidBell) {
    ParamArray a = DefaultParams();
    a[p::BassGain] = 6;
    EXPECT_NEAR(EqGainDb(a, 20), 6.0, 0.1);
    // At the shelf's corner half of the gain in dB is reached, 3 of 6.
    EXPECT_NEAR(EqGainDb(a, 100), 3.0, 0.05);
    EXPECT_NEAR(EqGainDb(a, 1000), 0.0, 0.05);

    ParamArray b = DefaultParams();
    b[p::HighMidGain] = -10;
    EXPECT_NEAR(EqGainDb(b, 3000), -10.0, 0.05);
}

TEST(EqParams, DynamicHighMidTurnsDownLoudToneOnly) {
    ParamArray a = DefaultParams();
    a[p::HighMidDynamic] = 1;
    a[p::HighMidDynAutoThr] = 0;
    a[p::HighMidDynThreshold] = -30;
    a[p::HighMidDynRange] = -5;
    // The first tone is 20 dB over the threshold and gets the full -5 dB range; the second is 10
    // dB under it and stays unchanged.
    EXPECT_NEAR(EqGainDb(a, 3000, std::pow(10.0, -10.0 / 20)), -5.0, 0.1);
    EXPECT_NEAR(EqGainDb(a, 3000, std::pow(10.0, -40.0 / 20)), 0.0, 0.05);
}

// Default EQ (every band at 0 dB) behind a filter with both stages off.
TEST(EqParams, FlatChainIsBitExact) {
    ParamArray a = DefaultParams();
    a[p::BassType] = 1;  // resonant shelf, still at 0 dB
    FilterModule f;
    f.Prepare(kRate, MakeFilterSettings(a, true));
    auto eq = EqFrom(a);
    for (int i = 0; i < 48000; ++i) {
        const float l = 0.8f * std::sin(i * 0.011f), r = 0.3f * std::sin(i * 0.37f + 1);
        float io[2] = {l, r};
        f.Tick(io, 2);
        eq->Tick(io, 2);
        // Exact equality, not a tolerance: a flat band that still ran its arithmetic could fail
        // through rounding alone.
        ASSERT_EQ(io[0], l);
        ASSERT_EQ(io[1], r);
        // Flush runs after the last sample of each 256-sample block and must not alter the samples
        // that follow.
        if (i % 256 == 255) {
            f.Flush();
            eq->Flush();
        }
    }
}

// A click shows as a residual against the tone's own recursion
// y[n] = 2cos(w) y[n-1] - y[n-2], which a slowly gliding gain hardly disturbs.
// The same toggle without the glide (coefficients jumping) is the reference.
TEST(EqParams, ToggledShelvesGiveNoStep) {
    for (int band : {0, 3}) {
        float worst[2] = {0, 0}, worstSteady = 0;
        for (int glide = 0; glide < 2; ++glide) {
            ParamArray a = DefaultParams();
            const int gain = band == 0 ? p::BassGain : p::HighGain;
            const int shelf = band == 0 ? p::BassShelf : p::HighShelf;
            const double hz = band == 0 ? 100 : 10000;
            const double w = 2 * kPi * hz / kRate;
            // At 0 dB both band shapes are flat, so without a boost the toggle would change
            // nothing.
            a[gain] = 9;
            auto m = EqFrom(a);
            // A coefficient of 1 makes each glide reach its target in one step, which gives the
            // jumping reference run.
            if (!glide)
                for (auto& g : m->glide) g.gainCoef = g.logHzCoef = g.logQCoef = 1.0f;
            float y1 = 0, y2 = 0;
            for (int i = 0; i < 96000; ++i) {
                // Toggles at samples 12000, 36000, 60000 and 84000, leaving 24000 samples to
                // settle in between.
                if (i % 24000 == 12000) {
                    a[shelf] = a[shelf] > 0.5f ? 0.0f : 1.0f;
                    m->Set(MakeEqSettings(a, true, -1));
                }
                const float x = 0.25f * static_cast<float>(std::sin(w * i));
                float io[2] = {x, x};
                m->Tick(io, 2);
                // Skips the start, where the filter's own onset and the zeroed y1 and y2 would
                // count as a click.
                if (i > 4800) {
                    const float r = std::fabs(io[0] - 2 * static_cast<float>(std::cos(w)) * y1 + y2);
                    worst[glide] = std::max(worst[glide], r);
                    // Before the first toggle only the residual of a steady tone is present, which
                    // is the floor of the measurement.
                    if (glide && i < 12000) worstSteady = std::max(worstSteady, r);
                }
                y2 = y1;
                y1 = io[0];
            }
        }
        EXPECT_LT(worstSteady, 1e-4f) << band;
        EXPECT_LT(worst[1], 0.015f) << band;
        // Shows that the measurement can see a step at all; otherwise a small gliding residual
        // would prove little.
        EXPECT_GT(worst[0], 5 * worst[1]) << band;
    }
}

TEST(EqParams, EffectiveBandQ) {
    ParamArray a = DefaultParams();
    a[p::LowMidPropQ] = 1;
    a[p::LowMidGain] = 0;
    a[p::LowMidQ] = 1.4f;
    // At 0 dB gain proportional Q halves the set value: 1.4 becomes 0.7.
    EXPECT_NEAR(EffectiveBandQ(a, 1, true), 0.7f, 1e-5);

    // Matches the builder's Q for every console, gain and band shape.
    for (int console = 0; console <= 4; ++console)
        for (float g : {-15.0f, -4.0f, 0.0f, 6.0f, 15.0f})
            for (int b = 0; b < 4; ++b)
                for (int flags = 0; flags < 4; ++flags)
                    for (bool expert : {false, true}) {
                        ParamArray q = DefaultParams();
                        q[p::Console] = static_cast<float>(console);
                        // Raw indices reach the same field of each band, as bands lie six
                        // parameters apart: band 2 has its gain at 42 and its Q at 43.
                        q[30 + 6 * b] = g;
                        q[28 + 6 * b] = (flags & 1) ? 1.0f : 0.0f;
                        q[32 + 6 * b] = (flags & 2) ? 1.0f : 0.0f;
                        q[31 + 6 * b] = b == 2 ? 14.0f : 0.2f;
                        const float want = MakeEqSettings(q, expert, -1).band[b].q;
                        const float got = EffectiveBandQ(q, b, expert);
                        // The tolerance scales with Q, so 0.2 is checked as strictly as 14.
                        EXPECT_NEAR(got, want, 1e-4f * want)
                            << "console " << console << " gain " << g << " band " << b << " flags " << flags
                            << " expert " << expert;
                        EXPECT_GE(got, 0.1f);
                        EXPECT_LE(got, 18.0f);
                    }
    ParamArray big = DefaultParams();
    big[p::HighMidQ] = 18;
    big[p::HighMidGain] = 15;
    big[p::HighMidPropQ] = 1;
    // Q already stands at the upper limit, and full boost with proportional Q must leave it at
    // exactly 18.
    EXPECT_EQ(EffectiveBandQ(big, 2, true), 18.0f);
}
