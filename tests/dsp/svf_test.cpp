#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/Svf.h"
#include "dsp/SvfPair.h"
#include "dsp/WidePath.h"
#include "tests/ToneMeasure.h"

using namespace chstrip;
using zvtest::Db;
using zvtest::ToneGainDb;

namespace {

constexpr double kRate = 48000.0;

double Measure(SvfType t, double f0, double q, double g, double f) {
    const SvfCoefs c = SvfCoefs::Make(t, f0, q, g, kRate);
    Svf s;
    return ToneGainDb([&](float x) { return s.Process(x, c); }, f, kRate);
}

}  // namespace

// The section's measured response matches the magnitude function the
// editor draws with, across every type and a spread of settings.
TEST(Svf, MeasuredResponseMatchesMagnitude) {
    struct Case {
        SvfType t;
        double f0, q, g;
    };
    const Case cases[] = {
        {LowPass, 1000, 0.707, 0},   {HighPass, 100, 0.707, 0}, {HighPass, 200, 4.0, 0},
        {BandPass, 2000, 2.0, 0},    {Bell, 3000, 1.0, -10},    {Bell, 500, 0.3, 12},
        {LowShelf, 100, 0.707, 6},   {LowShelf, 300, 0.5, -9},  {HighShelf, 8000, 0.707, 6},
        {HighShelf, 4000, 1.2, -12},
    };
    const double probes[] = {30, 100, 440, 1000, 3000, 8000, 15000};
    for (const Case& c : cases) {
        for (double f : probes) {
            const double want = Db(SvfMagnitude(c.t, c.f0, c.q, c.g, f, kRate));
            if (want < -80) continue;
            EXPECT_NEAR(Measure(c.t, c.f0, c.q, c.g, f), want, 0.05)
                << "type " << c.t << " f0 " << c.f0 << " at " << f;
        }
    }
}

TEST(Svf, KnownPoints) {
    // Butterworth low-pass is -3.01 dB at the cutoff; bell reaches its gain.
    EXPECT_NEAR(Measure(LowPass, 1000, M_SQRT1_2, 0, 1000), -3.01, 0.02);
    EXPECT_NEAR(Measure(HighPass, 1000, M_SQRT1_2, 0, 1000), -3.01, 0.02);
    EXPECT_NEAR(Measure(BandPass, 1000, 3.0, 0, 1000), 0.0, 0.02);
    EXPECT_NEAR(Measure(Bell, 3000, 1.0, -10, 3000), -10.0, 0.02);
    EXPECT_NEAR(Measure(LowShelf, 100, M_SQRT1_2, 6, 20), 6.0, 0.05);
    EXPECT_NEAR(Measure(LowShelf, 100, M_SQRT1_2, 6, 100), 3.0, 0.05);
    EXPECT_NEAR(Measure(LowShelf, 100, M_SQRT1_2, 6, 1000), 0.0, 0.05);
    EXPECT_NEAR(Measure(HighShelf, 5000, M_SQRT1_2, -8, 20000), -8.0, 0.1);

    EXPECT_NEAR(SvfMagnitude(LowPass, 1000, 3.0, 0, 1000, kRate), 3.0, 1e-9);
    EXPECT_NEAR(SvfMagnitude(HighPass, 1000, 0.5, 0, 1000, kRate), 0.5, 1e-9);
    EXPECT_NEAR(SvfMagnitude(BandPass, 1000, 5.0, 0, 1000, kRate), 1.0, 1e-9);
    EXPECT_NEAR(SvfMagnitude(Bell, 1000, 2.0, 7, 1000, kRate), std::pow(10.0, 7 / 20.0), 1e-9);
}

TEST(Svf, LimitsOnFrequencyAndQ) {
    for (SvfType t : {LowPass, HighPass, Bell, LowShelf}) {
        EXPECT_EQ(SvfCoefs::Make(t, 1.0, 1, 6, kRate), SvfCoefs::Make(t, 5.0, 1, 6, kRate));
        EXPECT_EQ(SvfCoefs::Make(t, 40000, 1, 6, kRate), SvfCoefs::Make(t, 0.49 * kRate, 1, 6, kRate));
        EXPECT_EQ(SvfCoefs::Make(t, 1000, 0.001, 6, kRate), SvfCoefs::Make(t, 1000, 0.025, 6, kRate));
        EXPECT_EQ(SvfCoefs::Make(t, 1000, -3, 6, kRate), SvfCoefs::Make(t, 1000, 0.025, 6, kRate));
    }
    // k = 40 at the Q floor: the band-pass mix carries it.
    EXPECT_FLOAT_EQ(SvfCoefs::Make(BandPass, 1000, 0.0, 0, kRate).m1, 40.0f);
    EXPECT_EQ(SvfMagnitude(LowPass, 1, 1, 0, 3, kRate), SvfMagnitude(LowPass, 5, 1, 0, 3, kRate));
}

// Default record, 0 dB bells and shelves: exact pass-through, state untouched.
TEST(Svf, PassThroughRecords) {
    std::vector<SvfCoefs> recs = {SvfCoefs{}};
    for (SvfType t : {Bell, LowShelf, HighShelf}) recs.push_back(SvfCoefs::Make(t, 700, 0.8, 0, kRate));
    for (const SvfCoefs& c : recs) {
        EXPECT_EQ(c.m0, 1.0f);
        EXPECT_EQ(c.m1, 0.0f);
        EXPECT_EQ(c.m2, 0.0f);
        Svf s;
        for (int i = 0; i < 1000; ++i) {
            const float x = std::sin(i * 0.37f) * 0.8f + (i % 7) * 0.01f;
            ASSERT_EQ(s.Process(x, c), x);
        }
    }
    Svf s;
    for (int i = 0; i < 100; ++i) s.Process(0.3f * i, SvfCoefs{});
    EXPECT_EQ(s.ic1, 0.0f);
    EXPECT_EQ(s.ic2, 0.0f);
}

TEST(Svf, UnknownTypeIsSilent) {
    const SvfCoefs c = SvfCoefs::Make(static_cast<SvfType>(9), 1000, 1, 0, kRate);
    Svf s;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(s.Process(0.5f, c), 0.0f);
    EXPECT_EQ(SvfMagnitude(static_cast<SvfType>(-1), 1000, 1, 0, 500, kRate), 0.0);
}

TEST(Svf, ConstantInputSettles) {
    const SvfCoefs lp = SvfCoefs::Make(LowPass, 200, 0.707, 0, kRate);
    const SvfCoefs hp = SvfCoefs::Make(HighPass, 200, 0.707, 0, kRate);
    Svf a, b;
    float yl = 0, yh = 0;
    for (int i = 0; i < 48000; ++i) {
        yl = a.Process(0.7f, lp);
        yh = b.Process(0.7f, hp);
    }
    EXPECT_NEAR(yl, 0.7f, 1e-5);
    EXPECT_NEAR(yh, 0.0f, 1e-5);
}

// Bad rates or settings must not turn into NaN coefficients.
TEST(Svf, BadInputsGiveFiniteCoefficients) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    const double rates[] = {0.0, -44100.0, nan, 48000.0};
    for (double r : rates) {
        for (SvfType t : {LowPass, HighPass, BandPass, Bell, LowShelf, HighShelf}) {
            const SvfCoefs c[] = {SvfCoefs::Make(t, 1000, 0.7, 3, r), SvfCoefs::Make(t, nan, nan, nan, r),
                                  SvfCoefs::Make(t, inf, inf, 0, r)};
            for (const SvfCoefs& k : c)
                for (float v : {k.a1, k.a2, k.a3, k.m0, k.m1, k.m2})
                    EXPECT_TRUE(std::isfinite(v)) << "type " << t << " rate " << r;
            EXPECT_TRUE(std::isfinite(SvfMagnitude(t, 1000, 0.7, 3, 500, r)));
        }
    }
    EXPECT_EQ(SvfCoefs::Make(Bell, 1000, 1, 3, 0.0), SvfCoefs::Make(Bell, 1000, 1, 3, 48000.0));
}

TEST(Svf, FlushAndFinite) {
    Svf s{1e-16f, -5e-16f};
    s.Flush();
    EXPECT_EQ(s.ic1, 0.0f);
    EXPECT_EQ(s.ic2, 0.0f);
    Svf t{2e-15f, 0.5f};
    t.Flush();
    EXPECT_EQ(t.ic1, 2e-15f);
    EXPECT_TRUE(t.Finite());
    t.Process(NAN, SvfCoefs::Make(LowPass, 100, 1, 0, kRate));
    EXPECT_FALSE(t.Finite());
    t.Reset();
    EXPECT_TRUE(t.Finite());
}

#if ZV_SVF_PAIR
// The stereo section computes the output mix in a shorter form; it must stay the
// plain section's output to float rounding, also down a chain of sections where
// one section's difference feeds the next, and pass-through must stay exact.
TEST(Svf, PairMatchesPlainSection) {
    struct Case {
        SvfType t;
        double f0, q, g;
    };
    const Case chains[][4] = {
        // 48 dB/oct Butterworth high-pass at 20 Hz: low-frequency poles, strong cancellation.
        {{HighPass, 20, 0.5098, 0},
         {HighPass, 20, 0.6013, 0},
         {HighPass, 20, 0.9000, 0},
         {HighPass, 20, 2.5629, 0}},
        {{LowPass, 19000, 0.5098, 0},
         {LowPass, 19000, 0.6013, 0},
         {LowPass, 19000, 0.9000, 0},
         {LowPass, 19000, 2.5629, 0}},
        {{Bell, 40, 8.0, 18}, {Bell, 900, 0.2, -18}, {LowShelf, 30, 0.707, 15}, {HighShelf, 16000, 1.5, -15}},
        {{BandPass, 60, 4.0, 0},
         {Bell, 12000, 3.0, 9},
         {LowShelf, 500, 0.5, -12},
         {HighShelf, 2000, 0.6, 12}},
    };
    for (const auto& chain : chains) {
        SvfCoefs c[2][4];
        SvfPairCoefs pack[4];
        for (int k = 0; k < 4; ++k) {
            c[0][k] = SvfCoefs::Make(chain[k].t, chain[k].f0, chain[k].q, chain[k].g, kRate);
            c[1][k] = SvfCoefs::Make(chain[k].t, chain[k].f0 * 1.01, chain[k].q, chain[k].g, kRate);
            pack[k].Pack(c[0][k], c[1][k]);
        }
        Svf plain[2][4], paired[2][4];
        uint32_t r = 99;
        double err = 0, peak = 0;  // peak of the input: rounding scales with what goes in
        for (int i = 0; i < 96000; ++i) {
            float in[2];
            for (float& v : in) {
                r = r * 1664525u + 1013904223u;
                v = 0.5f * std::sin(i * 0.001f) + ((r >> 8) / 16777216.0f - 0.5f) * 0.5f;
            }
            float want[2] = {in[0], in[1]};
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 4; ++k) want[ch] = plain[ch][k].Process(want[ch], c[ch][k]);
            float got[2] = {in[0], in[1]};
            __m128 x = LoadPair(got);
            for (int k = 0; k < 4; ++k) x = ProcessPair(x, paired[0][k], paired[1][k], pack[k]);
            StorePair(got, x);
            for (int ch = 0; ch < 2; ++ch) {
                err = std::fmax(err, std::fabs((double)got[ch] - want[ch]));
                peak = std::fmax(peak, std::fabs((double)in[ch]));
            }
        }
        EXPECT_LT(err, 5e-6 * peak) << "chain starting " << chain[0].t << " at " << chain[0].f0;
    }

    const SvfCoefs flat = SvfCoefs::Make(Bell, 700, 0.8, 0, kRate);
    SvfPairCoefs pack;
    pack.Pack(flat, SvfCoefs{});
    Svf s0, s1;
    for (int i = 0; i < 1000; ++i) {
        float io[2] = {std::sin(i * 0.37f) * 0.8f, 0.01f * (i % 7)};
        const float in[2] = {io[0], io[1]};
        StorePair(io, ProcessPair(LoadPair(io), s0, s1, pack));
        ASSERT_EQ(io[0], in[0]);
        ASSERT_EQ(io[1], in[1]);
    }
}
#endif

// A section remade with its last prewarped frequency kept gives the coefficients of
// one made afresh, whatever changes between calls: gain, type, frequency, rate, or
// a frequency that the limits map onto the same one.
TEST(Svf, KeptWarpMatchesFreshCoefficients) {
    struct Call {
        SvfType type;
        double hz, q, gain, rate;
    };
    const Call calls[] = {
        {Bell, 1000, 1.0, 3, 48000},       {Bell, 1000, 1.0, -2.5, 48000},
        {LowShelf, 1000, 0.7, 6, 48000},   {Bell, 1000, 1.0, 3, 96000},
        {Bell, 1200, 1.0, 3, 96000},       {HighShelf, 40000, 0.7, 4, 96000},
        {HighShelf, 30000, 0.7, 4, 48000}, {HighShelf, 30000, 0.7, 4, 48000},
        {Bell, 2, 2.0, 1, 48000},          {Bell, 4, 2.0, 1, 48000},
        {Bell, 2, 2.0, 1, 44100},          {HighPass, 2, 0.5, 0, 44100},
    };
    SvfCoefs::Warp warp;
    for (const Call& c : calls) {
        const SvfCoefs kept = SvfCoefs::Make(c.type, c.hz, c.q, c.gain, c.rate, warp);
        const SvfCoefs fresh = SvfCoefs::Make(c.type, c.hz, c.q, c.gain, c.rate);
        EXPECT_TRUE(kept == fresh) << c.hz << " Hz at " << c.rate;
    }
}

// Sections made together give each one's coefficients bit for bit, made alone: every
// type, any count (odd ones fill a vector's last lanes), on the four-lane loop for CPUs
// with AVX and on the two-lane one, with the kept warps carried from call to call.
TEST(Svf, ManyAtOnceMatchOneAtATime) {
    const SvfType types[] = {LowPass, HighPass, BandPass, Bell, LowShelf, HighShelf, static_cast<SvfType>(9)};
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "four lanes" : "two lanes");
        widepath::Allow(wide);
        for (int n = 1; n <= 9; ++n) {
            std::vector<SvfCoefs::Warp> warps(n), own(n);
            for (int round = 0; round < 3; ++round) {
                std::vector<SvfCoefs> got(n);
                std::vector<SvfCoefs::Job> jobs;
                for (int k = 0; k < n; ++k) {
                    const int v = 7 * k + 3 * n + round;
                    // Every other round keeps the frequency, so the kept warp is taken.
                    const double hz = 30.0 * std::pow(1.7, v % 13) * (round == 1 ? 1.0 : 1.0 + 0.01 * round);
                    jobs.push_back({types[v % 7], hz, 0.2 + 0.37 * (v % 11), -18.0 + 3.3 * (v % 12), &warps[k],
                                    &got[k]});
                }
                SvfCoefs::MakeMany(jobs.data(), n, round == 2 ? 44100.0 : kRate);
                for (int k = 0; k < n; ++k) {
                    const SvfCoefs::Job& j = jobs[k];
                    const SvfCoefs one =
                        SvfCoefs::Make(j.type, j.freqHz, j.q, j.gainDb, round == 2 ? 44100.0 : kRate, own[k]);
                    EXPECT_TRUE(got[k] == one) << "n " << n << " job " << k << " round " << round;
                    EXPECT_EQ(warps[k].g, own[k].g);
                }
            }
        }
    }
    widepath::Allow(true);
}
