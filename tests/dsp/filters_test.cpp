/*
 * Checks FilterModule, a high-pass and a low-pass stage in series, by measured tone gain and by
 * reading its coefficients, states and fades directly. Prepare starts a module on its settings,
 * Set gives a running one new targets, and Tick moves cutoffs and switch fades on while filtering
 * a frame in place. Expected coefficients come from SvfCoefs::Make with the exact cutoff the stage
 * holds, so many comparisons can be bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/Filters.h"
#include "tests/ToneMeasure.h"

using namespace chstrip;
using zvtest::Db;
using zvtest::ToneGainDb;

namespace {

constexpr double kRate = 48000.0;

// Sets up the high-pass alone. Q scales, resonance and detune keep their defaults, which the
// expected Q values in the tests below rely on.
FilterSettings Hpf(float hz, int slope) {
    FilterSettings fs;
    fs.hpfOn = true;
    fs.hpfHz = hz;
    fs.lpfOn = false;
    fs.slope = slope;
    return fs;
}

// A new module for each measurement keeps the states of one frequency out of the next. The rate
// goes to both the module and the tone, which must agree for hz to mean the same in both.
double ModuleGainDb(const FilterSettings& fs, double hz, double rate = kRate) {
    FilterModule m;
    m.Prepare(rate, fs);
    return ToneGainDb(
        [&](float x) {
            float io[2] = {x, x};
            m.Tick(io, 2);
            return io[0];
        },
        hz, rate);
}

}  // namespace

TEST(FilterModule, HighPassSlopes) {
    struct Case {
        int slope;
        double at25;
    };
    // 25 Hz is two octaves below the cutoff. One pole gives -10 * log10(1 + 4^2) = -12.30 dB, and
    // the steeper slopes come to about 12, 24 or 48 dB per octave, for example 2 * 24.08 = 48.16.
    // The cutoff itself stays at -3.01 dB for every slope, as in a Butterworth filter.
    const Case cases[] = {{6, -12.30}, {12, -24.08}, {24, -48.16}, {48, -96.33}};
    for (const Case& c : cases) {
        EXPECT_NEAR(ModuleGainDb(Hpf(100, c.slope), 25), c.at25, 0.15) << c.slope;
        EXPECT_NEAR(ModuleGainDb(Hpf(100, c.slope), 100), -3.01, 0.03) << c.slope;
        EXPECT_NEAR(ModuleGainDb(Hpf(100, c.slope), 2000), 0.0, 0.03) << c.slope;
    }
}

// The low-pass cascade measures as the product of its sections' curves,
// which is what the editor draws.
TEST(FilterModule, LowPassMatchesDrawnCurve) {
    // These are the Q values of the four second-order sections that together make an eighth-order
    // Butterworth filter. Resonance multiplies the last and sharpest one only, here 2.5629 * 2 =
    // 5.126.
    const double qs4[4] = {0.5097956, 0.6013449, 0.8999762, 2.5629156};
    FilterSettings fs;
    fs.lpfOn = true;
    fs.lpfHz = 5000;
    fs.slope = 48;
    fs.lpfResonanceQ = 2.0f;
    for (double f : {1000.0, 4000.0, 5000.0, 6000.0, 10000.0}) {
        double mag = 1.0;
        for (int i = 0; i < 4; ++i) {
            mag *= SvfMagnitude(LowPass, 5000, qs4[i] * (i == 3 ? 2.0 : 1.0), 0, f, kRate);
        }
        EXPECT_NEAR(ModuleGainDb(fs, f), Db(mag), 0.05) << f;
    }
}

TEST(FilterModule, ResonanceOnLastSectionOnly) {
    FilterSettings fs = Hpf(100, 48);
    fs.hpfResonanceQ = 4.0f;
    fs.hpfQScale = 1.25f;
    FilterModule m;
    m.Prepare(kRate, fs);
    const SlopeFilter& f = m.highPass;
    const double fc = std::exp(double(f.logHz));
    EXPECT_NEAR(fc, 100.0, 1e-3);
    // The Q scale applies to each of the two sections checked, but resonance to the last alone:
    // 2.5629156 * 1.25 * 4 = 12.81 against 0.5097956 * 1.25 = 0.637 for the first. The cutoff is
    // read back from logHz because the log and exp round trip may not give exactly 100.
    EXPECT_EQ(f.coefs[0][3], SvfCoefs::Make(HighPass, fc, 2.5629156f * 1.25f * 4.0f, 0, kRate));
    EXPECT_EQ(f.coefs[0][0], SvfCoefs::Make(HighPass, fc, 0.5097956f * 1.25f, 0, kRate));

    // At 6 dB/oct resonance changes nothing.
    FilterSettings a = Hpf(300, 6), b = Hpf(300, 6);
    b.hpfResonanceQ = 4.0f;
    FilterModule ma, mb;
    ma.Prepare(kRate, a);
    mb.Prepare(kRate, b);
    for (int i = 0; i < 2000; ++i) {
        float x = std::sin(i * 0.05f);
        float ia[2] = {x, x}, ib[2] = {x, x};
        ma.Tick(ia, 2);
        mb.Tick(ib, 2);
        ASSERT_EQ(ia[0], ib[0]);
    }
}

TEST(FilterModule, CutoffLimits) {
    // Initial takes the logarithm as given, so 30 kHz gets past the 22 kHz limit of CutoffLogHz
    // and meets the one in Update, 0.45 of the rate. At 48 kHz that is 21600 Hz, so both filters
    // get the same coefficients.
    SlopeFilter f = SlopeFilter::Initial(false, std::log(30000.0f));
    f.Update();
    SlopeFilter g = SlopeFilter::Initial(false, std::log(0.45f * 48000.0f));
    g.Update();
    EXPECT_EQ(f.coefs[0][0], g.coefs[0][0]);
    EXPECT_FLOAT_EQ(CutoffLogHz(5.0f), std::log(10.0f));
    EXPECT_FLOAT_EQ(CutoffLogHz(50000.0f), std::log(22000.0f));
    // NaN must end up at the lower limit, since a NaN target would spread into the glide and the
    // coefficients.
    EXPECT_FLOAT_EQ(CutoffLogHz(NAN), std::log(10.0f));
}

TEST(FilterModule, CutoffGlidesInLogFrequency) {
    FilterModule m;
    m.Prepare(kRate, Hpf(20, 12));
    m.Set(Hpf(800, 12));
    float io[2];
    const int n20ms = static_cast<int>(0.02 * kRate);
    std::vector<float> logs;
    for (int i = 0; i < n20ms; ++i) {
        io[0] = io[1] = 0.0f;
        m.Tick(io, 2);
        logs.push_back(m.highPass.logHz);
    }
    // After one 20 ms time constant a glide has covered 1 - 1/e = 63.2 % of its way. In log
    // frequency from 20 to 800 Hz that is about 206 Hz, while a glide in plain Hz would already be
    // near 513.
    const double frac = (m.highPass.logHz - std::log(20.0)) / (std::log(800.0) - std::log(20.0));
    EXPECT_NEAR(frac, 0.632, 0.02);
    for (size_t i = 1; i < logs.size(); ++i) EXPECT_GE(logs[i], logs[i - 1]);
}

TEST(FilterModule, StageSwitchOffCrossfadesThenPassesExactly) {
    FilterModule m;
    m.Prepare(kRate, Hpf(2000, 24));
    m.highPassFade.SetRate(kRate);
    for (int i = 0; i < 4800; ++i) {
        float io[2] = {std::sin(i * 0.01f), 0};
        m.Tick(io, 1);
    }
    FilterSettings off = Hpf(2000, 24);
    off.hpfOn = false;
    m.Set(off);
    float prev = 0;
    int settled = -1;
    for (int i = 0; i < 2000; ++i) {
        const float x = std::sin((4800 + i) * 0.01f);
        float io[2] = {x, 0};
        m.Tick(io, 1);
        if (i > 0) {
            EXPECT_LT(std::fabs(io[0] - prev), 0.05f) << i;
        }
        prev = io[0];
        if (settled < 0 && m.highPassFade.gain <= 0.0f) settled = i;
        // The frame on which the fade reaches zero is left out, and from the next one on the stage
        // must return its input bit for bit. The 480 frames expected below are 10 ms at 48 kHz.
        if (settled >= 0 && i > settled) {
            ASSERT_EQ(io[0], x);
        }
    }
    EXPECT_NEAR(settled, 480, 2);
}

TEST(FilterModule, SwitchOnAfterFadeOutStartsClean) {
    FilterModule m;
    m.Prepare(kRate, Hpf(200, 12));
    for (int i = 0; i < 100; ++i) {
        float io[2] = {1.0f, 1.0f};
        m.Tick(io, 2);
    }
    // Snap ends the fade at once and leaves the old states in the sections, which the next check
    // confirms. Turning the stage on from there must clear them, or stale signal would sound. The
    // settings equal the prepared ones, so it is the finished fade that calls for the clearing,
    // not a changed value.
    m.highPassFade.Snap(false);
    EXPECT_NE(m.highPass.sections[0][0].ic1, 0.0f);
    m.Set(Hpf(200, 12));
    EXPECT_EQ(m.highPass.sections[0][0].ic1, 0.0f);
    EXPECT_EQ(m.highPass.sections[0][0].ic2, 0.0f);
    EXPECT_EQ(m.highPass.countdown, 0);
    EXPECT_TRUE(m.highPassFade.on);
}

// Going from 12 to 24 dB/oct adds a second section, so the old state no longer fits the cascade
// and is cleared. The coefficients of the new section must be ready when Set returns, as no Tick
// runs before they are read.
TEST(FilterModule, SlopeChangeClearsStates) {
    FilterModule m;
    m.Prepare(kRate, Hpf(200, 12));
    for (int i = 0; i < 100; ++i) {
        float io[2] = {1.0f, 1.0f};
        m.Tick(io, 2);
    }
    m.Set(Hpf(200, 24));
    EXPECT_EQ(m.highPass.slope, 24);
    EXPECT_EQ(m.highPass.sections[0][0].ic1, 0.0f);
    EXPECT_EQ(m.highPass.coefs[0][1],
              SvfCoefs::Make(HighPass, std::exp(double(m.highPass.logHz)), 1.3065629f, 0, kRate));
}

TEST(FilterModule, DetuneSplitsChannels) {
    FilterSettings fs = Hpf(300, 24);
    fs.lpfOn = true;
    fs.lpfHz = 3000;
    FilterModule same, split;
    same.Prepare(kRate, fs);
    // The settings are edited after the first module was prepared, so only the second one is
    // detuned. Detune is a relative shift of the cutoff: 0.03 puts the right high-pass at 300 *
    // 1.03 = 309 Hz.
    fs.hpfDetune[1] = 0.03f;
    fs.lpfDetune[0] = -0.02f;
    split.Prepare(kRate, fs);
    bool differs = false;
    for (int i = 0; i < 3000; ++i) {
        const float x = std::sin(i * 0.07f) + 0.3f * std::sin(i * 0.9f);
        float a[2] = {x, x}, b[2] = {x, x};
        same.Tick(a, 2);
        split.Tick(b, 2);
        ASSERT_EQ(a[0], a[1]);
        differs |= b[0] != b[1];
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(split.highPass.coefs[1][0],
              SvfCoefs::Make(HighPass, std::exp(double(split.highPass.logHz)) * (1.0 + 0.03f), 0.5411961f, 0,
                             kRate));
}

// Skipping the refresh once settled must not change a single sample.
TEST(FilterModule, SettledRefreshSkipIsExact) {
    for (int slope : {6, 12, 48}) {
        FilterSettings fs = Hpf(40, slope);
        fs.lpfOn = true;
        fs.lpfHz = 9000;
        FilterModule a, b;
        a.Prepare(kRate, fs);
        b.Prepare(kRate, fs);
        fs.hpfHz = 400;
        fs.lpfHz = 2500;
        a.Set(fs);
        b.Set(fs);
        for (int i = 0; i < 48000; ++i) {
            // NaN is unequal to everything, itself included, so the remembered cutoff cannot match
            // and this module makes its coefficients afresh at each refresh.
            b.highPass.made.logHz = NAN;  // always recompute
            b.lowPass.made.logHz = NAN;
            const float x = std::sin(i * 0.031f) * 0.7f;
            float ia[2] = {x, -x}, ib[2] = {x, -x};
            a.Tick(ia, 2);
            b.Tick(ib, 2);
            ASSERT_EQ(ia[0], ib[0]) << slope << " @" << i;
            ASSERT_EQ(ia[1], ib[1]);
        }
    }
}

TEST(FilterModule, NonFiniteInputIsDetectedAndCleared) {
    FilterSettings fs = Hpf(100, 48);
    fs.lpfOn = true;
    FilterModule m;
    m.Prepare(kRate, fs);
    float io[2] = {NAN, INFINITY};
    // A single bad frame must be enough for Finite to notice, and after Reset the module must run
    // on without another Prepare.
    m.Tick(io, 2);
    EXPECT_FALSE(m.Finite());
    m.Reset();
    EXPECT_TRUE(m.Finite());
    for (int i = 0; i < 100; ++i) {
        float v[2] = {0.5f, 0.5f};
        m.Tick(v, 2);
        ASSERT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
    }
}

TEST(FilterModule, BadRateFallsBack) {
    FilterModule m, ref;
    m.Prepare(0.0, Hpf(100, 24));
    ref.Prepare(48000.0, Hpf(100, 24));
    EXPECT_EQ(m.highPass.coefs[0][0], ref.highPass.coefs[0][0]);
    // The fade's step depends on the rate too, so it has to fall back together with the
    // coefficients.
    EXPECT_FLOAT_EQ(m.highPassFade.step, ref.highPassFade.step);
}

// The values bracket the limit: 1e-16 is set to zero and 3e-15 is kept. The one-pole state has to
// be covered as well as the sections.
TEST(FilterModule, FlushZeroesTinyStates) {
    FilterModule m;
    m.highPass.sections[1][2].ic1 = 1e-16f;
    m.highPass.onePoleState[0] = -1e-17f;
    m.lowPass.sections[0][0].ic2 = 3e-15f;
    m.Flush();
    EXPECT_EQ(m.highPass.sections[1][2].ic1, 0.0f);
    EXPECT_EQ(m.highPass.onePoleState[0], 0.0f);
    EXPECT_EQ(m.lowPass.sections[0][0].ic2, 3e-15f);
}

TEST(FilterModule, NewRateRemakesCoefficients) {
    FilterModule m, fresh;
    m.Prepare(48000.0, Hpf(100, 48));
    m.Prepare(44100.0, Hpf(100, 48));
    fresh.Prepare(44100.0, Hpf(100, 48));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.highPass.coefs[1][i], fresh.highPass.coefs[1][i]);
}

// Apply runs every block and works the cutoff's logarithm out again only when
// the cutoff moved; a prepared stage knows the cutoff it was prepared for.
TEST(FilterModule, CutoffTargetFollowsEveryChange) {
    const float detune[2] = {0.0f, 0.0f};
    SlopeFilter f = SlopeFilter::Initial(true, CutoffLogHz(80.0f));
    // The list repeats a value, goes past both limits and returns to 120 Hz after each odd value.
    // A cutoff remembered wrongly after clamping or NaN would leave the target stale on the next
    // entry.
    for (const float hz : {80.0f, 80.0f, 120.0f, 5.0f, 120.0f, 30000.0f, NAN, 120.0f}) {
        f.Apply(12, 1.0f, 0.7071f, detune, hz);
        EXPECT_EQ(f.targetLogHz, CutoffLogHz(hz)) << hz;
    }
    // Last applied at 120 Hz, prepared at 300 Hz, then 120 Hz again.
    f.Prepare(48000.0, 12, 1.0f, 0.7071f, detune, 300.0f);
    EXPECT_EQ(f.targetLogHz, CutoffLogHz(300.0f));
    // If Prepare did not update the remembered cutoff, 120 Hz would look unchanged here and the
    // target would stay at 300 Hz.
    f.Apply(12, 1.0f, 0.7071f, detune, 120.0f);
    EXPECT_EQ(f.targetLogHz, CutoffLogHz(120.0f));
    f.Apply(12, 1.0f, 0.7071f, detune, 300.0f);
    EXPECT_EQ(f.targetLogHz, CutoffLogHz(300.0f));
}
