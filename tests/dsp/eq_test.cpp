/*
 * Drives EqModule with sines, noise, silence and non-finite samples and compares the output, or
 * the module's public fields, with closed-form filter curves, fixed numbers or a second module.
 * Settings start from Flat(), are edited, and reach the module through Prepare, which starts it on
 * them, or through Set, which makes a running module move towards them. Tick then works in place
 * on one frame, so tests that compare with the input keep their own copy. The last tests hold the
 * module's shortcuts, such as skipped refreshes and paired sections, to bit equality with the long
 * way round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/Eq.h"
#include "dsp/ResShelf.h"
#include "tests/ToneMeasure.h"

using namespace chstrip;
using zvtest::Db;
using zvtest::ToneGainDb;

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The module's own defaults: BASS and HIGH shelves, all flat.
EqSettings Flat() { return EqModule().settings; }

// Prepare takes the settings as the starting point, so the gains are there from the first frame
// with no glide. Tests that want a glide call Set on the result afterwards.
std::unique_ptr<EqModule> Prepared(const EqSettings& es, double rate = kRate) {
    auto m = std::make_unique<EqModule>();
    m->Prepare(rate, es);
    return m;
}

// Each call builds a new module, so no filter state or dynamics history leaks from one measured
// frequency to the next. Both channels get the same tone and the left one is measured.
double EqGainDb(const EqSettings& es, double hz, double amp = 0.5) {
    auto m = Prepared(es);
    return ToneGainDb(
        [&](float x) {
            float io[2] = {x, x};
            m->Tick(io, 2);
            return io[0];
        },
        hz, kRate, amp);
}

// Feeds a stereo sine for `secs`; returns the output peak over the last 50 ms.
float RunTone(EqModule& m, double hz, double amp, double secs, long& phase) {
    // The phase is taken by reference and counts on across calls, so two runs at the same
    // frequency join without a step in the sine. A jump there would excite the filters and the
    // level detector.
    const int n = static_cast<int>(secs * kRate);
    float peak = 0;
    for (int i = 0; i < n; ++i, ++phase) {
        const float x = static_cast<float>(amp * std::sin(2 * kPi * hz * phase / kRate));
        float io[2] = {x, x};
        m.Tick(io, 2);
        // The window is 0.05 * 48000 = 2400 frames, which keeps the settling at the start out of
        // the peak. A run shorter than that, such as 0.02 s with 960 frames, makes the bound
        // negative, and then the whole run counts.
        if (i >= n - static_cast<int>(0.05 * kRate)) peak = std::max(peak, std::fabs(io[0]));
    }
    return peak;
}

}  // namespace

// With all gains at 0 dB the module must return its input unchanged to the last bit, even with
// resonant shelves selected and variance offsets set. This also means that a gain offset may not
// move a band away from 0 dB. Both the one-channel and the two-channel call are covered.
TEST(EqModule, FlatIsBitExact) {
    EqSettings es = Flat();
    es.band[0].resonantShelf = true;
    es.band[3].resonantShelf = true;
    es.band[1].gain = 0.0f;
    es.variance = true;
    for (int i = 0; i < 4; ++i) es.offsets[1].gain[i] = 0.03f, es.offsets[0].freq[i] = -0.02f;
    for (int mono = 0; mono < 2; ++mono) {
        auto m = Prepared(es);
        for (int i = 0; i < 20000; ++i) {
            // The modulo term adds jumps between 0 and 0.096 to the sine, so the signal is not
            // smooth. The product peaks near 158 million at i = 19999, well inside the int range.
            const float x = std::sin(i * 0.013f) * 0.9f + ((i * 7919) % 97) * 0.001f;
            // The right channel differs from the left in sign and size, so swapped or mixed
            // channels would fail the comparison.
            float io[2] = {x, -0.5f * x};
            m->Tick(io, mono ? 1 : 2);
            ASSERT_EQ(io[0], x);
            if (!mono) {
                ASSERT_EQ(io[1], -0.5f * x);
            }
        }
    }
}

// A shelf reaches half its gain in dB at its corner, so +6 dB reads 3 dB at 100 Hz and close to
// the full 6 dB at 20 Hz. A bell has its full gain at the centre instead.
TEST(EqModule, ShelfAndBellPoints) {
    EqSettings es = Flat();
    es.band[0].gain = 6.0f;  // low shelf 100 Hz
    EXPECT_NEAR(EqGainDb(es, 20), 6.0, 0.1);
    EXPECT_NEAR(EqGainDb(es, 100), 3.0, 0.05);
    EXPECT_NEAR(EqGainDb(es, 1000), 0.0, 0.05);

    EqSettings bell = Flat();
    bell.band[2].gain = -10.0f;  // 3 kHz, Q 1
    EXPECT_NEAR(EqGainDb(bell, 3000), -10.0, 0.05);
    EXPECT_NEAR(EqGainDb(bell, 60), 0.0, 0.05);
}

// Measured on the module: the product of the sections the editor draws,
// for plain bands, variance-free shelves and both resonant shelves.
TEST(EqModule, ResponseMatchesDrawnSections) {
    EqSettings es = Flat();
    // Aggregate initialisation follows the field order of EqBandSettings, so reordering that
    // struct changes what this row and the one for band 3 mean.
    es.band[0] = {true, true, 80.0f, 9.0f, 0.71f, true, false, -4, true, -30};
    es.band[1].gain = -4.0f;
    es.band[1].q = 2.0f;
    es.band[2].gain = 3.0f;
    es.band[3] = {true, true, 9000.0f, -7.5f, 0.71f, true, false, -4, true, -30};

    auto drawn = [&](double f) {
        // Sections in series multiply their magnitudes, so the product is built in linear terms
        // and turned into dB once at the end.
        double mag = 1.0;
        const ResShelf lo = TevrinResShelf(true, 80.0f, 9.0f);
        // The low resonant shelf is one shelf followed by two bells. Each stage's frequency is a
        // multiple of the band's 80 Hz, while its Q and gain are used as they come.
        mag *= SvfMagnitude(LowShelf, 80 * lo.stage[0].hzMul, lo.stage[0].q, lo.stage[0].gainDb, f, kRate);
        for (int k = 1; k < 3; ++k)
            mag *= SvfMagnitude(Bell, 80 * lo.stage[k].hzMul, lo.stage[k].q, lo.stage[k].gainDb, f, kRate);
        mag *= SvfMagnitude(Bell, 350, 2.0, -4.0, f, kRate);
        mag *= SvfMagnitude(Bell, 3000, 1.0, 3.0, f, kRate);
        // The high resonant shelf has a single bell after its shelf, and the shelf's gain is the
        // band's own -7.5 dB.
        const ResShelf hi = TevrinResShelf(false, 9000.0f, -7.5f);
        mag *= SvfMagnitude(HighShelf, 9000 * hi.stage[0].hzMul, hi.stage[0].q, -7.5, f, kRate);
        mag *= SvfMagnitude(Bell, 9000 * hi.stage[1].hzMul, hi.stage[1].q, hi.stage[1].gainDb, f, kRate);
        return Db(mag);
    };
    for (double f : {30.0, 80.0, 200.0, 350.0, 1000.0, 3000.0, 6000.0, 12000.0})
        EXPECT_NEAR(EqGainDb(es, f), drawn(f), 0.05) << f;
    // The resonant low shelf really lifts the lows.
    EXPECT_GT(EqGainDb(es, 40), 6.0);
}

// A running band may change between shelf and bell only while its gain is near 0 dB, where both
// shapes pass the signal alike. The gain therefore glides from 6 dB to zero, the type switches,
// and the gain glides back to 6 dB, all within the one second run here.
TEST(EqModule, TypeChangeWaitsForZeroGainWithoutJump) {
    EqSettings es = Flat();
    es.band[0].gain = 6.0f;
    auto m = Prepared(es);
    es.band[0].shelf = false;  // now a bell
    m->Set(es);
    float prev = 0, maxStep = 0;
    bool sawZero = false, switchedAtZero = true;
    for (int i = 0; i < 48000; ++i) {
        const float x = 0.5f * std::sin(2 * kPi * 100 * i / kRate);
        float io[2] = {x, x};
        const int before = m->bandType[0];
        m->Tick(io, 2);
        // The type is read before and after the Tick, so the gain is checked on the very frame
        // that switches. The flag starts out true and would stay so if no switch came, which is
        // why the final type is checked separately below.
        if (m->bandType[0] != before) switchedAtZero &= std::fabs(m->glide[0].gainDb) < 0.05f;
        sawZero |= std::fabs(m->glide[0].gainDb) < 0.05f;
        if (i > 0) maxStep = std::max(maxStep, std::fabs(io[0] - prev));
        prev = io[0];
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(switchedAtZero);
    EXPECT_EQ(m->bandType[0], Bell);
    EXPECT_NEAR(m->glide[0].gainDb, 6.0f, 1e-3);
    // A 100 Hz sine at +6 dB moves at most ~0.066 per sample.
    EXPECT_LT(maxStep, 0.08f);
}

// Switching a band off must let its gain glide to 0 dB instead of dropping the band. The sine
// keeps its phase from the warm-up run into the loop, so the tone goes on without a break.
TEST(EqModule, ToggledShelfGivesNoStep) {
    EqSettings es = Flat();
    es.band[0].gain = 8.0f;
    auto m = Prepared(es);
    long phase = 0;
    RunTone(*m, 60, 0.5, 0.2, phase);
    es.band[0].on = false;
    m->Set(es);
    float prev = 0, maxStep = 0;
    for (int i = 0; i < 9600; ++i, ++phase) {
        const float x = 0.5f * std::sin(2 * kPi * 60 * phase / kRate);
        float io[2] = {x, x};
        m->Tick(io, 2);
        // Frame 960 is 20 ms at 48 kHz, one time constant of the glide, so 8 dB should have fallen
        // to 8 / e = 2.94 dB. At the end of the 9600 frames ten time constants have passed and
        // about 0.0004 dB remains, under the 0.001 limit below.
        if (i == 960) {
            EXPECT_NEAR(m->glide[0].gainDb, 8.0f * std::exp(-1.0f), 0.15f);  // 20 ms
        }
        if (i > 0) maxStep = std::max(maxStep, std::fabs(io[0] - prev));
        prev = io[0];
    }
    EXPECT_LT(maxStep, 0.02f);  // the sine alone moves ~0.0098 (x2.5 at +8 dB)
    EXPECT_LT(std::fabs(m->glide[0].gainDb), 1e-3f);
}

// The band's static gain is 0 dB, so a change in level can come only from the dynamics. At -10
// dBFS the tone is 20 dB over the threshold and the curve asks for more than the range allows, so
// the cut stops at 5 dB. At -40 dBFS the tone lies below the knee and passes unchanged.
TEST(EqModule, DynamicBandReducesLoudToneOnly) {
    EqSettings es = Flat();
    EqBandSettings& b = es.band[2];
    b.dynamic = true;
    b.dynAutoThreshold = false;
    b.dynThreshold = -30.0f;
    b.dynRange = -5.0f;
    for (double dbfs : {-10.0, -40.0}) {
        auto m = Prepared(es);
        const double amp = std::pow(10.0, dbfs / 20.0);
        long phase = 0;
        // At 3 kHz a period is exactly 16 samples, so samples fall on the crests of the sine and
        // the peak divided by amp gives the true gain.
        const float peak = RunTone(*m, 3000, amp, 2.0, phase);
        const double want = dbfs < -20 ? 0.0 : -5.0;
        EXPECT_NEAR(Db(peak / amp), want, 0.1) << dbfs;
        // The range is a negative gain, but the reduction is reported as a positive number of dB,
        // hence the changed sign.
        EXPECT_NEAR(m->dynReductionDb[2], -want, 0.05);
        EXPECT_FLOAT_EQ(m->dynThresholdDb[2], -30.0f);
    }
}

TEST(EqModule, DynamicCurveRangeAndRelease) {
    struct Case {
        double levelDb, thr, range, want;
    };
    // The expected values fit a cut of 0.6 dB per dB over the threshold with a knee 6 dB wide. At
    // 10 dB over, that is 6 dB, which the range holds to 3. At 1 dB over, the knee gives 0.6 * (1
    // + 3)^2 / 12 = 0.8. The knee starts 3 dB below the threshold, at -33, so -40 gives nothing.
    const Case cases[] = {
        {-20, -30, -3, 3.0},   // curve 6, range limits
        {-29, -30, -30, 0.8},  // soft knee: 0.6*16/12
        {-20, -30, 0, 0.0},    // no range
        {-40, -30, -10, 0.0},  // below the knee
    };
    for (const Case& c : cases) {
        EqSettings es = Flat();
        EqBandSettings& b = es.band[1];
        b.dynamic = true;
        b.dynAutoThreshold = false;
        b.dynThreshold = static_cast<float>(c.thr);
        b.dynRange = static_cast<float>(c.range);
        auto m = Prepared(es);
        long phase = 0;
        RunTone(*m, 350, std::pow(10.0, c.levelDb / 20.0), 2.0, phase);
        EXPECT_NEAR(m->dynReductionDb[1], c.want, 0.03) << c.levelDb << " " << c.range;
        // Silence releases everything.
        RunTone(*m, 350, 0.0, 2.0, phase);
        // The comparison is exact, so the release has to land on zero and not merely creep towards
        // it.
        EXPECT_EQ(m->dynReductionDb[1], 0.0f);
    }
}

// Needs dynAutoThreshold to be on by default, since only the dynamic switch is set here. The
// threshold rests at -40 dB in silence, follows the tone's level, and goes no higher than -6 dB,
// which is what the -3 dB case meets.
TEST(EqModule, AutoThresholdFollowsLongTermLevel) {
    for (double level : {-20.0, -3.0}) {
        EqSettings es = Flat();
        es.band[2].dynamic = true;
        auto m = Prepared(es);
        long phase = 0;
        RunTone(*m, 3000, 0.0, 0.1, phase);
        EXPECT_FLOAT_EQ(m->dynThresholdDb[2], -40.0f);                 // nothing heard yet
        // 15 s is five time constants of the follower, which leaves about 0.7 % (e^-5) of the way
        // to go, within the 0.2 dB tolerance.
        RunTone(*m, 3000, std::pow(10.0, level / 20.0), 15.0, phase);  // 3 s follower
        EXPECT_NEAR(m->dynThresholdDb[2], std::min(level, -6.0), 0.2) << level;
    }
}

// Turning the dynamics off must not drop the cut at once, which would make the level jump. After
// 20 ms part of the reduction must still be there, and after 3 more seconds it must be exactly
// zero.
TEST(EqModule, SwitchedOffDynamicBandReleasesSmoothly) {
    EqSettings es = Flat();
    es.band[2].dynamic = true;
    es.band[2].dynAutoThreshold = false;
    es.band[2].dynRange = -6.0f;
    auto m = Prepared(es);
    long phase = 0;
    RunTone(*m, 3000, 0.3, 1.0, phase);
    const float held = m->dynReductionDb[2];
    EXPECT_GT(held, 5.0f);
    es.band[2].dynamic = false;
    m->Set(es);
    RunTone(*m, 3000, 0.3, 0.02, phase);
    EXPECT_GT(m->dynReductionDb[2], 0.5f);
    EXPECT_LT(m->dynReductionDb[2], held);
    RunTone(*m, 3000, 0.3, 3.0, phase);
    EXPECT_EQ(m->dynReductionDb[2], 0.0f);
}

// A selected band replaces the EQ's output with a plain filter over the region the band works on:
// high-pass for the high shelf, band-pass for a bell and low-pass for the low shelf. The 12 dB
// boost sits at 3 kHz, one of the tested frequencies, so a leak of the normal curve would show
// there.
TEST(EqModule, ListenPlaysBandRegion) {
    struct Case {
        int band;
        SvfType type;
        double f0, q;
    };
    const Case cases[] = {
        {3, HighPass, 10000, 0.70710677}, {1, BandPass, 350, 1.4}, {0, LowPass, 100, 0.70710677}};
    for (const Case& c : cases) {
        EqSettings es = Flat();
        es.band[2].gain = 12.0f;  // the EQ's own curve must not leak in
        es.selectedBand = c.band;
        for (double f : {50.0, 350.0, 3000.0, 12000.0}) {
            EXPECT_NEAR(EqGainDb(es, f), Db(SvfMagnitude(c.type, c.f0, c.q, 0, f, kRate)), 0.05)
                << c.band << " at " << f;
        }
    }
}

// Deselecting turns the fade's target off while listenBand keeps the old band, because the filter
// is still heard until the fade has run out. Forgetting the band at once would change the sound in
// mid-fade.
TEST(EqModule, ListenOffFadesBackWithSameBand) {
    EqSettings es = Flat();
    es.selectedBand = 3;
    auto m = Prepared(es);
    long phase = 0;
    RunTone(*m, 12000, 0.5, 0.1, phase);
    es.selectedBand = -1;
    m->Set(es);
    EXPECT_FALSE(m->listenFade.on);
    EXPECT_EQ(m->listenBand, 3);
    int n = 0;
    // The frame limit makes a fade that does not end fail the check below instead of hanging the
    // test.
    while (m->listenFade.gain > 0.0f && n < 10000) {
        float io[2] = {0.1f, 0.1f};
        m->Tick(io, 2);
        ++n;
    }
    // 480 frames are 10 ms at 48 kHz. Once the gain is at zero, a flat EQ must again return its
    // input exactly, which the last frame checks.
    EXPECT_NEAR(n, 480, 2);
    EXPECT_EQ(m->listenBand, 3);
    float io[2] = {0.25f, 0.25f};
    m->Tick(io, 2);
    EXPECT_EQ(io[0], 0.25f);
}

TEST(EqModule, DynTimesByFrequency) {
    EXPECT_FLOAT_EQ(DynAutoAttackMs(20), 50.0f);
    EXPECT_FLOAT_EQ(DynAutoAttackMs(120), 25.0f);
    EXPECT_FLOAT_EQ(DynAutoReleaseMs(20000), 80.0f);
    // The geometric mean of 40 and 120 Hz, about 69.3 Hz, lies halfway between them on a
    // logarithmic scale. It gives the midpoint of 50 and 25 ms, so the times are interpolated over
    // log frequency, not over Hz.
    EXPECT_NEAR(DynAutoAttackMs(std::sqrt(40.0f * 120.0f)), 37.5f, 1e-3);
    EXPECT_FLOAT_EQ(DynAutoReleaseMs(1200), 120.0f);
}

TEST(EqModule, ExtraSectionsClearOnlyWhenAdded) {
    EqSettings es = Flat();
    es.band[3].gain = 6.0f;
    es.band[3].resonantShelf = true;
    auto m = Prepared(es);
    // A high resonant shelf needs one bell besides its main section, a plain band none, and the
    // low resonant shelf added below needs two.
    EXPECT_EQ(m->extraCount[3], 1);
    EXPECT_EQ(m->extraCount[0], 0);
    es.band[0].gain = 0.0f;
    es.band[0].resonantShelf = true;  // at 0 dB: switches at once
    m->Set(es);
    m->extraState[0][0][0].ic1 = 0.25f;
    for (int i = 0; i < 16; ++i) {
        float io[2] = {0, 0};
        m->Tick(io, 2);
    }
    EXPECT_EQ(m->extraCount[0], 2);
    EXPECT_TRUE(m->resonant[0]);
}

// Skipping settled refreshes must leave every sample as a full recompute would.
TEST(EqModule, SettledRefreshSkipIsExact) {
    EqSettings es = Flat();
    es.band[0].resonantShelf = true;
    es.band[0].gain = 5.0f;
    es.band[1].dynamic = true;
    es.band[3].gain = -3.0f;
    es.variance = true;
    es.offsets[1].freq[2] = 0.02f;
    EqModule a, b;
    a.Prepare(kRate, es);
    b.Prepare(kRate, es);
    es.band[2].gain = 4.0f;
    es.band[2].freq = 5000.0f;
    es.selectedBand = 2;
    a.Set(es);
    b.Set(es);
    for (int i = 0; i < 96000; ++i) {
        // Half-way through, listening ends and band 3 goes from shelf to bell at -3 dB, so fades,
        // glides and a type switch are compared as well as the settled state.
        if (i == 48000) {
            es.selectedBand = -1;
            es.band[3].shelf = false;
            a.Set(es);
            b.Set(es);
        }
        // These fields record what the current coefficients and times were made for. Real values
        // do not equal -1, so module b has to work everything out again, while module a may reuse
        // what it has.
        for (auto& md : b.made) md.type = -1, md.detKind = -1, md.timesHz = -1;
        b.listenMade.band = -1;
        b.settled = false;
        const float x = 0.4f * std::sin(i * 0.021f) + 0.2f * std::sin(i * 0.31f);
        float ia[2] = {x, 0.7f * x}, ib[2] = {x, 0.7f * x};
        a.Tick(ia, 2);
        b.Tick(ib, 2);
        ASSERT_EQ(ia[0], ib[0]) << i;
        ASSERT_EQ(ia[1], ib[1]) << i;
    }
}

// A module left alone settles and stops refreshing; every later change, after
// any length of settled run, must come through exactly as with full refreshes.
TEST(EqModule, SettledModuleTakesEveryChange) {
    // The changes pile up on one EqSettings. The steps must stand in rising order with distinct
    // frames, because the loop looks only at the next one and fires on an exact match. A step that
    // is passed over would block all that follow it.
    struct Step {
        int at;
        void (*change)(EqSettings&);
    };
    const Step steps[] = {
        {20000, [](EqSettings& s) { s.band[2].gain = 6.0f; }},
        {40000,
         [](EqSettings& s) {
             s.band[2].freq = 4000.0f;
             s.band[1].q = 3.0f;
         }},
        {60000, [](EqSettings& s) { s.selectedBand = 1; }},
        {70000, [](EqSettings& s) { s.selectedBand = -1; }},
        {90000,
         [](EqSettings& s) {
             s.band[1].dynamic = true;
             s.band[1].dynRange = -12.0f;
         }},
        {92000, [](EqSettings& s) { s.band[1].dynamic = false; }},
        {300000, [](EqSettings& s) { s.band[0].shelf = false; }},
        {320000,
         [](EqSettings& s) {
             s.variance = true;
             s.offsets[1].gain[2] = 0.2f;
         }},
        {340000, [](EqSettings& s) { s.band[2].on = false; }},
    };
    EqSettings es = Flat();
    EqModule a, b;
    a.Prepare(kRate, es);
    b.Prepare(kRate, es);
    int next = 0, settledFrames = 0;
    for (int i = 0; i < 360000; ++i) {
        if (next < (int)(sizeof steps / sizeof steps[0]) && i == steps[next].at) {
            // Every change but the one ending the dynamic stretch meets a settled module.
            if (next != 5) {
                ASSERT_TRUE(a.settled) << "settled before step " << next;
            }
            steps[next++].change(es);
            a.Set(es);
            b.Set(es);
        }
        // Clearing the flag before each Tick keeps module b refreshing throughout, while module a
        // may stop as soon as nothing moves.
        b.settled = false;
        const float x = 0.4f * std::sin(i * 0.021f) + 0.2f * std::sin(i * 0.31f);
        float ia[2] = {x, -0.6f * x}, ib[2] = {x, -0.6f * x};
        a.Tick(ia, 2);
        b.Tick(ib, 2);
        ASSERT_EQ(ia[0], ib[0]) << i;
        ASSERT_EQ(ia[1], ib[1]) << i;
        settledFrames += a.settled;
    }
    // Without this count the test would also pass if module a hardly ever settled and so had
    // nothing to skip.
    EXPECT_GT(settledFrames, 200000);
}

// Tick lets bad samples into the filter states, Finite reports them and Reset clears them, so the
// caller has to act on the report. Band 2 is dynamic so that its detector takes part too.
TEST(EqModule, NonFiniteInputDetectedAndCleared) {
    EqSettings es = Flat();
    es.band[2].dynamic = true;
    es.band[1].gain = 4.0f;
    auto m = Prepared(es);
    float io[2] = {NAN, INFINITY};
    for (int i = 0; i < 32; ++i) m->Tick(io, 2);
    EXPECT_FALSE(m->Finite());
    m->Reset();
    EXPECT_TRUE(m->Finite());
    for (int i = 0; i < 1000; ++i) {
        float v[2] = {0.3f, 0.3f};
        m->Tick(v, 2);
        ASSERT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
    }
    EXPECT_TRUE(m->Finite());
}

// A rate of zero falls back to 48 kHz. Flush sets states as small as 1e-16 to zero whatever their
// sign, and leaves 1e-3 alone.
TEST(EqModule, FlushAndBadRate) {
    auto m = Prepared(Flat(), 0.0);
    EXPECT_EQ(m->sampleRate, 48000.0);
    m->mainState[1][2].ic1 = 1e-17f;
    m->detectorState[3].ic2 = -1e-16f;
    m->listenState[0].ic1 = 1e-3f;
    m->Flush();
    EXPECT_EQ(m->mainState[1][2].ic1, 0.0f);
    EXPECT_EQ(m->detectorState[3].ic2, 0.0f);
    EXPECT_EQ(m->listenState[0].ic1, 1e-3f);
}

// Every state the EQ holds is flushed and checked, whichever array it sits in.
TEST(EqModule, FlushAndFiniteReachEveryState) {
    auto m = Prepared(Flat());
    // The pointers lead straight into the module's arrays, so they hold only while the module
    // stays where it is.
    std::vector<float*> states;
    for (auto& row : m->mainState)
        for (Svf& st : row) states.insert(states.end(), {&st.ic1, &st.ic2});
    for (auto& ch : m->extraState)
        for (auto& band : ch)
            for (Svf& st : band) states.insert(states.end(), {&st.ic1, &st.ic2});
    for (Svf& st : m->listenState) states.insert(states.end(), {&st.ic1, &st.ic2});
    for (Svf& st : m->detectorState) states.insert(states.end(), {&st.ic1, &st.ic2});
    // Each state in turn gets a tiny value and its neighbour a negative zero, with 0.25 everywhere
    // else. A state that Flush or Finite fails to reach then shows up by its index.
    for (size_t i = 0; i < states.size(); ++i) {
        for (float* f : states) *f = 0.25f;
        *states[i] = -1e-16f;
        if (i + 1 < states.size()) *states[i + 1] = -0.0f;
        m->Flush();
        EXPECT_EQ(*states[i], 0.0f) << i;
        // Negative zero compares equal to 0.0f, so the sign bit has to be checked separately.
        EXPECT_FALSE(std::signbit(*states[i])) << i;
        if (i + 1 < states.size()) {
            EXPECT_FALSE(std::signbit(*states[i + 1])) << i;
        }
        EXPECT_EQ(*states[(i + 2) % states.size()], 0.25f) << i;
        EXPECT_TRUE(m->Finite()) << i;
        // Flush must leave NaN and infinities as they are, or it would hide them from a later
        // Finite. NaN is not equal to itself, so it needs isnan.
        for (const float bad : {NAN, INFINITY, -INFINITY}) {
            *states[i] = bad;
            EXPECT_FALSE(m->Finite()) << i;
            m->Flush();
            EXPECT_TRUE(std::isnan(bad) ? std::isnan(*states[i]) : *states[i] == bad) << i;
        }
        *states[i] = 0.0f;
    }
}

// Preparing again at another rate with the same settings remakes every
// coefficient for the new rate.
TEST(EqModule, NewRateRemakesCoefficients) {
    EqSettings es = Flat();
    es.band[2].gain = -10.0f;
    es.band[2].dynamic = true;
    es.selectedBand = 1;
    EqModule m;
    m.Prepare(48000.0, es);
    // Only the rate differs between the two calls, so coefficients remembered by settings alone
    // would be kept wrongly from 48 kHz.
    m.Prepare(96000.0, es);
    EqModule fresh;
    fresh.Prepare(96000.0, es);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(m.mainCoefs[0][k], fresh.mainCoefs[0][k]) << k;
        EXPECT_EQ(m.detectorCoefs[k], fresh.detectorCoefs[k]) << k;
    }
    EXPECT_EQ(m.listenCoefs, fresh.listenCoefs);
}

#if ZV_SVF_PAIR
// The stereo path runs two sections at a time; each must still give exactly what
// the sections one by one give, with the channels apart, through a long flat run,
// bands leaving 0 dB one after another, a resonant shelf coming and going and
// channel offsets.
TEST(EqModule, SectionsTwoAtATimeMatchOneByOne) {
    EqSettings es = Flat();
    auto m = Prepared(es);
    Svf ref[2][4], refExtra[2][4][2];
    int extras[4] = {0, 0, 0, 0}, leaving = 0;
    for (int i = 0; i < 48000; ++i) {
        // A resonant shelf in between: its bells run apart, and the sections
        // changed meanwhile must be back in step when it goes.
        if (i == 2000 || i == 30000) {
            es.band[3].resonantShelf = i == 2000;
            es.band[3].gain = i == 2000 ? 4.0f : 0.0f;
            m->Set(es);
        }
        // Bands 0 to 3 leave 0 dB at frames 9000, 18000, 27000 and 36000, with even bands at +9 dB
        // and odd ones at -7.5 dB. The last also turns on gain offsets for the right channel, so
        // the two channels need different coefficients from there on.
        if (i > 0 && i % 9000 == 0 && leaving < 4) {
            es.band[leaving].gain = leaving % 2 ? -7.5f : 9.0f;
            es.band[leaving].freq *= 1.3f;
            ++leaving;
            if (leaving == 4) {
                es.variance = true;
                for (int k = 0; k < 4; ++k) es.offsets[1].gain[k] = 0.1f * (float)(k + 1);
            }
            m->Set(es);
        }
        const float in[2] = {(float)(0.5 * std::sin(0.031 * i)), (float)(0.3 * std::sin(0.17 * i + 1.0))};
        float io[2] = {in[0], in[1]};
        // Tick comes first because it may refresh the coefficients, and the reference below has to
        // use the ones this frame was made with. It also overwrites io, so the reference reads the
        // untouched copy.
        m->Tick(io, 2);
        __m128 x = LoadPair(in);
        for (int k = 0; k < 4; ++k) {
            x = ProcessPair(x, ref[0][k], ref[1][k], m->packMain[k]);
            for (int e = 0; e < m->extraCount[k]; ++e) {
                // An extra section that was not there on the previous frame starts from cleared
                // states, as it has to in the module. Those already running keep theirs.
                if (e >= extras[k]) refExtra[0][k][e].Reset(), refExtra[1][k][e].Reset();
                x = ProcessPair(x, refExtra[0][k][e], refExtra[1][k][e], m->packExtra[k][e]);
            }
            extras[k] = m->extraCount[k];
        }
        float want[2];
        StorePair(want, x);
        ASSERT_EQ(io[0], want[0]) << i;
        ASSERT_EQ(io[1], want[1]) << i;
    }
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) {
            // Equal outputs could still hide states that differ, so the states are compared as
            // well.
            EXPECT_EQ(m->mainState[c][k].ic1, ref[c][k].ic1);
            EXPECT_EQ(m->mainState[c][k].ic2, ref[c][k].ic2);
        }
}
#endif
