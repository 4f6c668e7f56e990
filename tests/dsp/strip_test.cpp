/*
 * Runs a channel strip on noise, sines and constant signals and checks the samples that come out,
 * along with latency, meters and, through StripProbe, internal state. A typical test builds a
 * parameter set, makes a strip and lets RunStrip push a whole signal through it in blocks.
 * MakeStrip gives a strip that has not yet run a frame, so new values take hold at once;
 * MakePlayingStrip gives one where a change has to glide, fade or dip. Tests that call Process
 * themselves set the parameters first. Paths meant to be transparent are compared for exact
 * equality, measured levels with a tolerance in dB.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "dsp/Strip.h"
#include "tests/StripFixture.h"
#include "tests/dsp/StripProbe.h"

using namespace chstrip;
using namespace zvtest;

namespace {

// Left and right take alternate draws from one generator, so the channels differ and a swap or a
// leak between them shows up. The same seed gives the same signal again, which lets a test rebuild
// an input instead of keeping a copy.
Stereo Noise(size_t n, unsigned seed, float amp = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amp, amp);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = u(rng);
        s.r[i] = u(rng);
    }
    return s;
}

// Returns v.size() when there is no zero, a position far from the one the fade tests expect, so a
// dip that misses exact zero fails their position check. A start index lets the caller step over a
// zero that belongs to the signal itself.
size_t FirstZero(const std::vector<float>& v, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
        if (v[i] == 0.0f) return i;
    return v.size();
}

}  // namespace

TEST(Strip, DefaultParametersPassBitIdenticalWithoutLatency) {
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    const Stereo in = Noise(48000, 1);
    const Stereo out = RunStrip(*s, in, p);
    EXPECT_EQ(s->latency, 0);
    // Equality rather than a tolerance: a gain a hair off 1, or a filter left in the path, would
    // change the low bits of some samples.
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out.l[i], in.l[i]) << i;
        ASSERT_EQ(out.r[i], in.r[i]) << i;
    }
    // A mono strip passes channel 0 alone, equally untouched.
    auto m = MakeStrip(p, 48000.0, 1);
    EXPECT_EQ(m->publishedChannels, 1);
    Stereo mono = in;
    // The array holds a single pointer, so a mono strip must not look for a second channel behind
    // it.
    float* io[1] = {mono.l.data()};
    m->SetParams(p, NoVariance());
    m->Process(io, 256, nullptr, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(mono.l[i], in.l[i]);
}

TEST(Strip, GainStagesGiveTheirLevels) {
    struct Case {
        const char* what;
        int index;
        float value;
        // 1.9953 is 10^(6/20) rounded, so the trim case expects 6.0002 dB, well within the
        // tolerance. Pan 50 is halfway to the side, an angle of pi/4: the far channel gets
        // cos(pi/4) = 0.7071, or -3.0103 dB, while the near one stays at 0 dB.
        double dbL, dbR;
    } cases[] = {
        {"trim +6", p::InputTrim, 6.0f, 20.0 * std::log10(1.9953), 20.0 * std::log10(1.9953)},
        {"fader -6", p::Fader, -6.0f, -6.0, -6.0},
        {"pan +50", p::Pan, 50.0f, -3.0103, 0.0},
        {"pan -50", p::Pan, -50.0f, 0.0, -3.0103},
    };
    for (const Case& c : cases) {
        const ParamArray p = ParamsWith({{c.index, c.value}});
        auto s = MakeStrip(p);
        const Stereo in = Sine(9600, 1000.0, 0.25f, 0.25f);
        const Stereo out = RunStrip(*s, in, p);
        // Input and output are measured over the same later half, so the tone's own level cancels
        // out and anything that happens in the first 4800 frames is left out.
        EXPECT_NEAR(RmsDb(out.l, 4800, 9600) - RmsDb(in.l, 4800, 9600), c.dbL, 0.005) << c.what;
        EXPECT_NEAR(RmsDb(out.r, 4800, 9600) - RmsDb(in.r, 4800, 9600), c.dbR, 0.005) << c.what;
    }
    // At full pan and beyond, the far side keeps the float cosine of pi/2, not zero.
    for (const float pan : {100.0f, 101.0f, -100.0f, -101.0f}) {
        const ParamArray p = ParamsWith({{p::Pan, pan}});
        auto s = MakeStrip(p);
        Stereo one(256);
        // With a constant 1.0 at the input each output sample is the channel's gain itself.
        one.l.assign(256, 1.0f);
        one.r.assign(256, 1.0f);
        const Stereo o2 = RunStrip(*s, one, p);
        const float farSide = pan > 0.0f ? o2.l[100] : o2.r[100];
        const float nearSide = pan > 0.0f ? o2.r[100] : o2.l[100];
        // The float nearest to pi/2 lies slightly above it, so its cosine comes out as a tiny
        // negative number. Getting the same value for 101 as for 100 shows that pan is limited to
        // its end positions.
        EXPECT_EQ(farSide, -4.371139e-8f) << pan;
        EXPECT_EQ(nearSide, 1.0f) << pan;
    }
}

TEST(Strip, MuteAndBottomFaderReachExactZeros) {
    // The fader's lowest position has to mean off. Taken as a plain level, -60 dB would be a gain
    // of 0.001 and the 0.5 sine would still come through at 0.0005.
    for (const Edit e : {Edit{p::Mute, 1.0f}, Edit{p::Fader, -60.0f}}) {
        const ParamArray base = DefaultParams();
        auto s = MakeStrip(base);
        const ParamArray p = ParamsWith({e});
        const Stereo out = RunStrip(*s, Sine(48000, 440.0, 0.5f, 0.5f), p);
        // 20 ms smoothing down to 1e-5 takes about 0.23 s; then exact silence.
        for (size_t i = 24000; i < out.size(); ++i) {
            ASSERT_EQ(out.l[i], 0.0f) << e.index << " @" << i;
            ASSERT_EQ(out.r[i], 0.0f);
        }
        EXPECT_EQ(StripProbe(*s).faderGain.value, 0.0f);
        // Prepared while muted: silent from the first frame, no fade.
        auto m = MakeStrip(p);
        const Stereo o2 = RunStrip(*m, Sine(256, 440.0, 0.5f, 0.5f), p);
        for (float v : o2.l) ASSERT_EQ(v, 0.0f);
    }
}

TEST(Strip, WidthZeroFoldsALeftOnlyToneToTheCentre) {
    const ParamArray p = ParamsWith({{p::Width, 0.0f}});
    auto s = MakeStrip(p);
    const Stereo in = Sine(9600, 1000.0, 0.5f, 0.0f);
    const Stereo out = RunStrip(*s, in, p);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.l[i], out.r[i]);
    // With the right channel silent the mid is half the left one, and at width 0 both sides get
    // just that: 20 * log10(0.5) = -6.0206 dB.
    EXPECT_NEAR(RmsDb(out.l, 4800, 9600) - RmsDb(in.l, 4800, 9600), -6.0206, 0.005);
    // Width 200 doubles the side signal: a left-only tone gives L 1.5x, R -0.5x.
    const ParamArray w2 = ParamsWith({{p::Width, 200.0f}});
    auto s2 = MakeStrip(w2);
    const Stereo o2 = RunStrip(*s2, in, w2);
    // Mid and side of a left-only sample are 0.5x each. The doubled side is 1.0x, so L = 0.5 + 1.0
    // and R = 0.5 - 1.0, which is why the right channel appears with its polarity flipped.
    EXPECT_FLOAT_EQ(o2.l[1000], 1.5f * in.l[1000]);
    EXPECT_FLOAT_EQ(o2.r[1000], -0.5f * in.l[1000]);
}

TEST(Strip, MonoBassRemovesLowSideOnly) {
    struct Case {
        float monoBassHz;
        double toneHz;
        double expectDb, tol;
    } cases[] = {
        {100.0f, 25.0, -24.0, 0.6},  // second-order high-pass two octaves down
        {100.0f, 400.0, 0.0, 0.1},
        {15.0f, 25.0, 0.0, 0.001},  // below 20 Hz counts as off
    };
    for (const Case& c : cases) {
        const ParamArray p = ParamsWith({{p::MonoBass, c.monoBassHz}});
        auto s = MakeStrip(p);
        const size_t n = 96000;
        // With R = -L the mid is zero, so the output is what the side path lets through. In the
        // first case 25 Hz is two octaves below 100 Hz, and a second-order slope of 12 dB per
        // octave gives the -24 dB.
        const Stereo in = Sine(n, c.toneHz, 0.5f, -0.5f);  // side only
        const Stereo out = RunStrip(*s, in, p);
        EXPECT_NEAR(RmsDb(out.l, n / 2, n) - RmsDb(in.l, n / 2, n), c.expectDb, c.tol)
            << c.monoBassHz << " Hz, tone " << c.toneHz;
    }
}

TEST(Strip, DeEsserLookaheadIsAPureDelayEvenWhenOff) {
    struct Case {
        double rate;
        float ms;
        // The delay is the time in frames, rounded: 5 ms at 44.1 kHz is 220.5, which becomes 221.
        // At 384 kHz it would be 1920, but the delay stops at 1023 frames.
        int delay;
    } cases[] = {{48000.0, 5.0f, 240}, {44100.0, 5.0f, 221}, {96000.0, 5.0f, 480}, {384000.0, 5.0f, 1023}};
    for (const Case& c : cases) {
        const ParamArray p = ParamsWith({{p::DeEsserLookahead, c.ms}});
        auto s = MakeStrip(p, c.rate);
        EXPECT_EQ(s->latency, c.delay) << c.rate;
        EXPECT_EQ(StripProbe(*s).lookaheadDelay, c.delay);
        // 4096 frames are longer than the largest delay in the table, so each case has real
        // samples left to compare after the silent start.
        const Stereo in = Noise(4096, 7);
        const Stereo out = RunStrip(*s, in, p);
        EXPECT_EQ(s->latency, c.delay);
        // The lookahead ring starts out empty, so exactly as many silent frames come first as the
        // latency reports.
        for (int i = 0; i < c.delay; ++i) ASSERT_EQ(out.l[i], 0.0f);
        for (size_t i = c.delay; i < in.size(); ++i) {
            ASSERT_EQ(out.l[i], in.l[i - c.delay]) << c.rate << " @" << i;
            ASSERT_EQ(out.r[i], in.r[i - c.delay]);
        }
    }
}

TEST(Strip, ChainOrderChangeDipsToExactSilenceAndBack) {
    const ParamArray base = DefaultParams();
    auto s = MakePlayingStrip(base);
    // On a constant 1.0 the output is the fade gain itself, so its shape can be read sample by
    // sample.
    Stereo dc(2048);
    dc.l.assign(2048, 1.0f);
    dc.r.assign(2048, 1.0f);
    const ParamArray p = ParamsWith({{p::ChainOrder, 5.0f}});
    const Stereo out = RunStrip(*s, dc, p);
    // 5 ms down (240 frames at 48 kHz, give or take the float steps) to exactly 0,
    // then 5 ms back up to exactly 1.
    const size_t z = FirstZero(out.l);
    // Each frame moves the gain by 1/240 and the first step already applies to frame 0, so the
    // 240th step, the one that reaches zero, falls on frame 239.
    EXPECT_NEAR((double)z, 239.0, 1.0);
    EXPECT_EQ(out.r[z], 0.0f);
    // 120 steps down leave 1 - 120/240 = 0.5; the check on the way up, 120 frames after the zero,
    // mirrors it.
    EXPECT_NEAR(out.l[119], 0.5f, 0.01f);
    EXPECT_NEAR(out.l[z + 120], 0.5f, 0.01f);
    // The way back takes 240 frames; the two extra ones allow for rounding of the step. From there
    // on the gain must be exactly 1, or the strip would no longer be bit-transparent after a
    // change.
    for (size_t i = z + 242; i < out.size(); ++i) ASSERT_EQ(out.l[i], 1.0f) << i;
    EXPECT_EQ(StripProbe(*s).order, FullOrder(5, 0, 5, 5, 2, 7));
    // The first 480 frames hold both ramps. A normal step is 1/240, so a limit of 1/239 passes the
    // ramp with its rounding but catches a jump.
    for (int i = 1; i < 480; ++i) EXPECT_LE(std::fabs(out.l[i] - out.l[i - 1]), 1.0f / 239.0f + 1e-6f);
}

// The lookahead's new delay is taken at the bottom of a chain fade, and a longer one only once
// the ring holds it: the output never steps further than the tone does, and then plays the
// tone delayed by the new latency.
TEST(Strip, LookaheadChangeDipsWithoutAClick) {
    struct Case {
        const char* what;
        std::initializer_list<Edit> extra;
        int channels;
    } const cases[] = {
        {"stereo", {}, 2}, {"mono", {}, 1}, {"mid/side", {{p::ExpertMode, 1}, {p::MidSide, 1}}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamArray at0 = ParamsWith(c.extra), at5 = at0, at2 = at0;
        at5[p::DeEsserLookahead] = 5.0f;
        at2[p::DeEsserLookahead] = 2.0f;
        auto s = MakePlayingStrip(at0, 48000.0, c.channels);
        const size_t n = 4800;
        const Stereo tone = Sine(9 * n, 997.0, 0.25f, 0.25f);
        float own = 0.0f;
        // The steepest step of the tone itself sets the limit for the output. Jumping straight to
        // another read position in the ring would normally exceed it.
        for (size_t i = 1; i < tone.size(); ++i) own = std::max(own, std::fabs(tone.l[i] - tone.l[i - 1]));
        Stereo out(tone.size());
        // Starting from 0 ms, this order goes through all six changes between 0, 2 and 5 ms,
        // longer and shorter alike. The repeated last entry brings no change, so the final stretch
        // can settle and be compared with the delayed tone.
        const ParamArray* steps[] = {&at0, &at5, &at0, &at2, &at5, &at2, &at0, &at5, &at5};
        for (size_t k = 0; k < 9; ++k) {
            Stereo part(n);
            std::copy(tone.l.begin() + k * n, tone.l.begin() + (k + 1) * n, part.l.begin());
            std::copy(tone.r.begin() + k * n, tone.r.begin() + (k + 1) * n, part.r.begin());
            // Blocks of 97 and 256 frames alternate from stretch to stretch, so the fades meet
            // block borders at different places. The strip is the same one throughout, so state
            // carries over from one stretch to the next.
            part = RunStrip(*s, part, *steps[k], NoVariance(), k % 2 ? 256 : 97);
            std::copy(part.l.begin(), part.l.end(), out.l.begin() + k * n);
            std::copy(part.r.begin(), part.r.end(), out.r.begin() + k * n);
            // The reported latency has to match the requested time by the end of each stretch: 96
            // frames for 2 ms, 240 for 5 ms.
            EXPECT_EQ(s->latency, std::lround((*steps[k])[p::DeEsserLookahead] * 48.0f));
        }
        float worst = 0.0f;
        size_t at = 0;
        for (size_t i = 1; i < out.size(); ++i)
            for (const std::vector<float>* ch : {&out.l, &out.r})
                if (std::fabs((*ch)[i] - (*ch)[i - 1]) > worst)
                    worst = std::fabs((*ch)[i] - (*ch)[i - 1]), at = i;
        EXPECT_LE(worst, own) << "at frame " << at;
        // The last stretch is the tone 5 ms late, as the latency says.
        for (size_t i = 8 * n + 1000; i < out.size(); ++i) ASSERT_NEAR(out.l[i], tone.l[i - 240], 1e-6f) << i;
        EXPECT_EQ(StripProbe(*s).lookaheadDelay, 240);
    }
}

TEST(Strip, ModuleSwitchCrossfadesOverTenMilliseconds) {
    const ParamArray base = DefaultParams();
    auto s = MakePlayingStrip(base);
    EXPECT_EQ(StripProbe(*s).switches[kModSat].gain, 0.0f);
    const ParamArray on = ParamsWith({{p::SatOn, 1.0f}});
    Stereo in(240);
    RunStrip(*s, in, on, NoVariance(), 240);
    // The fade takes 480 frames at 48 kHz, so a block of 240 gets halfway and the next one must
    // end on exactly 1.
    EXPECT_NEAR(StripProbe(*s).switches[kModSat].gain, 0.5f, 1e-4f);
    RunStrip(*s, in, on, NoVariance(), 240);
    EXPECT_EQ(StripProbe(*s).switches[kModSat].gain, 1.0f);
    // Off and on again within the fade does not reset; the module resumes.
    RunStrip(*s, Stereo(120), base, NoVariance(), 120);
    // 120 of 480 frames take the gain from 1 down to 0.75, and the same number brings it back. A
    // fade restarted from zero would stand at only 0.25 after the second block.
    EXPECT_NEAR(StripProbe(*s).switches[kModSat].gain, 0.75f, 1e-4f);
    // The flag follows the request at once while the gain is still on its way down, so a module
    // that is switched off can still be heard.
    EXPECT_FALSE(StripProbe(*s).switches[kModSat].on);
    RunStrip(*s, Stereo(120), on, NoVariance(), 120);
    EXPECT_EQ(StripProbe(*s).switches[kModSat].gain, 1.0f);
}

TEST(Strip, ConsoleChangeDipsTheStripForTenMilliseconds) {
    const ParamArray base = DefaultParams();
    auto s = MakePlayingStrip(base);
    const ParamArray p = ParamsWith({{p::Console, 3.0f}});
    // 960 frames have room for the whole dip, 240 down and 240 up, and for steady playing after
    // it.
    const Stereo out = RunStrip(*s, Sine(960, 997.0, 0.5f, 0.5f), p);
    // The search begins at frame 1 because a sine starting at phase zero has a zero at frame 0
    // that is not part of the dip.
    EXPECT_NEAR((double)FirstZero(out.l, 1), 239.0, 1.0);
    EXPECT_EQ(StripProbe(*s).consoleModel, 3);
    EXPECT_EQ(StripProbe(*s).consoleFade, 1.0f);
    // Simple mode keeps the console clean: no switch at all.
    auto t = MakePlayingStrip(base);
    const ParamArray simple = ParamsWith({{p::Console, 3.0f}, {p::ExpertMode, 0.0f}});
    RunStrip(*t, Stereo(960), simple);
    EXPECT_EQ(StripProbe(*t).consoleModel, 0);
}

TEST(Strip, MidSideSwitchDipsAndStartsModulesCleared) {
    const ParamArray base = DefaultParams();
    auto s = MakePlayingStrip(base);
    // 0.3 stands apart from the cleared value of 1, which the gate must show once the switch is
    // done.
    StripProbe(*s).gate.gain = 0.3f;  // some running state
    const ParamArray p = ParamsWith({{p::MidSide, 1.0f}});
    Stereo dc(960);
    // Unequal channels give both a mid (0.75) and a side (0.25), so an error in either one would
    // show after decoding: 0.75 + 0.25 = 1 and 0.75 - 0.25 = 0.5.
    dc.l.assign(960, 1.0f);
    dc.r.assign(960, 0.5f);
    const Stereo out = RunStrip(*s, dc, p);
    EXPECT_TRUE(StripProbe(*s).msActive);
    EXPECT_NEAR((double)FirstZero(out.l), 239.0, 1.0);
    EXPECT_EQ(StripProbe(*s).gate.gain, 1.0f);
    EXPECT_FLOAT_EQ(out.l[900], 1.0f);
    EXPECT_FLOAT_EQ(out.r[900], 0.5f);
    // Mono strips never go mid/side.
    auto m = MakeStrip(p, 48000.0, 1);
    EXPECT_FALSE(StripProbe(*m).msActive);
}

// Values that arrive before the first frame after Prepare (a host restoring a project sends
// them in its first block) sound exactly as if Prepare had found them: no glide, no fade, no
// dip. Once a frame has run, the same values glide again.
TEST(Strip, ValuesBeforeTheFirstFrameSoundAsPrepared) {
    const struct Case {
        const char* what;
        std::vector<Edit> edits;
    } cases[] = {
        {"fader", {{p::Fader, -40.0f}}},
        {"mute", {{p::Mute, 1.0f}}},
        {"trim, phase, width, pan",
         {{p::InputTrim, 6.0f}, {p::PhaseInvert, 1.0f}, {p::Width, 40.0f}, {p::Pan, 100.0f}}},
        {"strip bypass", {{p::StripBypass, 1.0f}, {p::DeEsserLookahead, 2.0f}, {p::Fader, -12.0f}}},
        {"module switches", {{p::SatOn, 1.0f}, {p::CompOn, 1.0f}, {p::GateOn, 0.0f}}},
        {"compressor mix and make-up",
         {{p::CompOn, 1.0f}, {p::CompAutoMakeUp, 0.0f}, {p::CompMakeUp, 6.0f}, {p::CompMix, 50.0f}}},
        {"filter stages and cutoffs",
         {{p::HpfOn, 1.0f}, {p::HpfFreq, 300.0f}, {p::LpfOn, 1.0f}, {p::LpfFreq, 3000.0f}}},
        {"eq bands", {{p::LowMidGain, 9.0f}, {p::LowMidFreq, 700.0f}, {p::HighGain, -6.0f}}},
        {"chain order", {{p::ChainOrder, 5.0f}, {p::SatPosition, 3.0f}, {p::SatOn, 1.0f}}},
        {"console", {{p::Console, 3.0f}, {p::ConsoleSaturation, 60.0f}}},
        {"mid/side", {{p::MidSide, 1.0f}, {SideIndexOf(p::HpfOn), 1.0f}, {SideIndexOf(p::HpfFreq), 400.0f}}},
    };
    const ParamArray base = DefaultParams();
    const Stereo in = Noise(4096, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamArray p = base;
        for (const Edit& e : c.edits) p[e.index] = e.value;
        // The reference strip knows the values from Prepare on; the other one first meets them in
        // its first block with frames. Both get the same input, so the slightest glide at the
        // start breaks the equality.
        auto prepared = MakeStrip(p);
        const Stereo want = RunStrip(*prepared, in, p);
        auto restored = MakeStrip(base);
        restored->SetParams(base, NoVariance());  // a block of no frames changes nothing
        restored->Process((float**)nullptr, 0, nullptr, 0);
        const Stereo got = RunStrip(*restored, in, p);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(got.l[i], want.l[i]) << i;
            ASSERT_EQ(got.r[i], want.r[i]) << i;
        }
        // After a frame has run the change glides or fades: the output differs at first.
        auto playing = MakePlayingStrip(base);
        const Stereo later = RunStrip(*playing, in, p);
        bool differs = false;
        // One differing sample is enough. This guards the test itself: if changes never glided at
        // all, the comparison above would hold without proving anything.
        for (size_t i = 0; i < 512 && !differs; ++i)
            differs = later.l[i] != want.l[i] || later.r[i] != want.r[i];
        EXPECT_TRUE(differs);
    }
}

TEST(Strip, FullBypassIsTheDelayedInputExactly) {
    // Trim, fader, width and pan would each alter the samples, so an exact match shows that bypass
    // leaves them all out. The lookahead delay stays in, 5 ms or 240 frames, so the reported
    // latency is still true while bypassed.
    const ParamArray processed = ParamsWith({{p::DeEsserLookahead, 5.0f},
                                             {p::InputTrim, 6.0f},
                                             {p::Fader, -10.0f},
                                             {p::Width, 150.0f},
                                             {p::Pan, 30.0f}});
    auto s = MakeStrip(processed);
    ParamArray bypassed = processed;
    bypassed[p::StripBypass] = 1.0f;
    const Stereo in = Noise(48000, 3);
    const Stereo out = RunStrip(*s, in, bypassed);
    EXPECT_EQ(StripProbe(*s).bypassMix.value, 1.0f);
    for (size_t i = 24000; i < in.size(); ++i) {
        ASSERT_EQ(out.l[i], in.l[i - 240]) << i;
        ASSERT_EQ(out.r[i], in.r[i - 240]) << i;
    }
}

TEST(Strip, NonFiniteInputNeverPoisonsTheStrip) {
    ParamArray p = ParamsWith({{p::CompOn, 1.0f},
                               {p::SatOn, 1.0f},
                               {p::DeEsserOn, 1.0f},
                               {p::MonoBass, 120.0f},
                               {p::AutoGain, 1.0f},
                               {p::HpfOn, 1.0f},
                               {p::Console, 1.0f},
                               {p::DeEsserLookahead, 2.0f}});
    auto a = MakeStrip(p);
    // The second strip gets the same signal with zeros in place of the bad samples. Equal outputs
    // show that a bad sample counts as silence in its own channel and leaves nothing behind in
    // filters or detectors.
    auto b = MakeStrip(p);
    Stereo in = Noise(24000, 11);
    Stereo clean = in;
    const float bads[] = {NAN, INFINITY, -INFINITY};
    for (int k = 0; k < 300; ++k) {
        // On the left the bad samples form an unbroken run of 300 frames; on the right they take
        // every second frame, so good samples sit right between them.
        in.l[1000 + k] = bads[k % 3];
        in.r[5000 + 2 * k] = bads[(k + 1) % 3];
        clean.l[1000 + k] = 0.0f;
        clean.r[5000 + 2 * k] = 0.0f;
    }
    const Stereo outA = RunStrip(*a, in, p);
    const Stereo outB = RunStrip(*b, clean, p);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(std::isfinite(outA.l[i]) && std::isfinite(outA.r[i])) << i;
        ASSERT_EQ(outA.l[i], outB.l[i]) << i;
        ASSERT_EQ(outA.r[i], outB.r[i]) << i;
    }
    EXPECT_TRUE(std::isfinite(a->readouts.correlation));
    // A non-finite parameter value from the host falls back to its default.
    p[p::InputTrim] = NAN;
    p[p::Width] = INFINITY;
    const Stereo o2 = RunStrip(*a, Noise(2048, 5), p);
    for (size_t i = 0; i < o2.size(); ++i) ASSERT_TRUE(std::isfinite(o2.l[i]) && std::isfinite(o2.r[i]));
    // A smoother works its next value out from the last one, so a single NaN let in here would
    // stay for good.
    EXPECT_TRUE(std::isfinite(StripProbe(*a).trimGain.value));
}

TEST(Strip, NonFiniteModuleStateIsResetAtTheChunkEnd) {
    const ParamArray p = ParamsWith({{p::CompOn, 1.0f}});
    auto s = MakeStrip(p);
    // The bad values are planted straight in the state, since clean input would not produce them.
    // One run of 256 frames must be enough to clear them; only the state is checked afterwards,
    // not the sound of that run.
    StripProbe(*s).gate.gain = NAN;
    StripProbe(*s).comp.currentGr = INFINITY;
    RunStrip(*s, Noise(256, 2), p);
    EXPECT_EQ(StripProbe(*s).gate.gain, 1.0f);
    EXPECT_TRUE(std::isfinite(StripProbe(*s).comp.currentGr));
}

TEST(Strip, ZeroOrNegativeRateStillGivesFiniteCoefficients) {
    // NaN is a case of its own, because it compares false with everything and slips past a plain
    // test for rate <= 0. All three rates must end up as 48000.
    for (double rate : {0.0, -44100.0, (double)NAN}) {
        // These settings bring in parts whose coefficients depend on the rate, where a bad rate
        // would otherwise spread.
        const ParamArray p = ParamsWith({{p::MonoBass, 100.0f}, {p::Console, 4.0f}, {p::AutoGain, 1.0f}});
        auto s = MakeStrip(p, rate);
        EXPECT_EQ(s->rack.sampleRate, 48000.0);
        EXPECT_TRUE(std::isfinite(StripProbe(*s).trimGain.coef) && StripProbe(*s).trimGain.coef > 0.0f);
        EXPECT_TRUE(std::isfinite(StripProbe(*s).orderFadeStep) &&
                    std::isfinite(StripProbe(*s).studioOnePoleG));
        EXPECT_TRUE(std::isfinite(StripProbe(*s).autoGain.stage1.b0) &&
                    std::isfinite(StripProbe(*s).autoGain.stage2.a1));
        const Stereo out = RunStrip(*s, Noise(1024, 4), p);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out.l[i])) << rate;
    }
}

TEST(Strip, ProcessingRestoresTheCallersFloatingPointMode) {
#if defined(__x86_64__)
    const unsigned before = _mm_getcsr();
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x0040), so the caller's mode is known
    // to have both off. If the strip turned them on and left them on, the comparison below would
    // show it.
    _mm_setcsr(before & ~0x8040u);
    const unsigned caller = _mm_getcsr();
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    RunStrip(*s, Noise(512, 1), p);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);  // control bits; flags are sticky
    // The register belongs to the whole thread, so the tests that follow need the old mode back.
    _mm_setcsr(before);
#else
    GTEST_SKIP();
#endif
}

TEST(Strip, ChunkOfNoFramesStillPublishes) {
    const ParamArray p = DefaultParams();
    auto s = MakeStrip(p);
    // The peak is planted by hand because no audio runs. Publishing has to move it to the atomic
    // value and start the running peak again from zero.
    s->inMeter.peak = 0.5f;
    s->SetParams(p, NoVariance());
    float* io[2] = {nullptr, nullptr};
    s->Process(io, 0, nullptr, 0);
    EXPECT_EQ(s->inMeter.pubPeak.load(), 0.5f);
    EXPECT_EQ(s->inMeter.peak, 0.0f);
    // Missing buffers are never touched, whatever the frame count says.
    s->Process(io, 256, nullptr, 0);
    float l[8] = {0.1f};
    float* half[2] = {l, nullptr};
    s->Process(half, 8, nullptr, 0);
    EXPECT_EQ(l[0], 0.1f);
}

TEST(Strip, SidechainPresenceFollowsTheHost) {
    const ParamArray p = ParamsWith({{p::CompScExternal, 1.0f}});
    auto s = MakeStrip(p);
    Stereo io(64), sc(64);
    sc.l.assign(64, 0.25f);
    // NaN on the right tells the calls apart: with one key channel both sides read 0.25, which
    // shows the right buffer was not used, and with two the NaN is read and turned into 0.
    sc.r.assign(64, NAN);
    float* ch[2] = {io.l.data(), io.r.data()};
    const float* side[2] = {sc.l.data(), sc.r.data()};
    s->SetParams(p, NoVariance());
    s->Process(ch, 64, side, 1);  // one channel: taken twice
    EXPECT_TRUE(s->scPresent);
    EXPECT_FALSE(StripProbe(*s).noSidechain);
    EXPECT_EQ(StripProbe(*s).scFrame[0], 0.25f);
    EXPECT_EQ(StripProbe(*s).scFrame[1], 0.25f);
    s->Process(ch, 64, side, 2);
    EXPECT_EQ(StripProbe(*s).scFrame[1], 0.0f);  // a non-finite key sample counts as silence
    // A key counts as present only with both a channel count above zero and a pointer array. This
    // call lacks the first, the next one the second.
    s->Process(ch, 64, side, 0);
    EXPECT_FALSE(s->scPresent);
    s->Process(ch, 64, nullptr, 2);
    EXPECT_FALSE(s->scPresent);
    EXPECT_TRUE(StripProbe(*s).noSidechain);
    EXPECT_FALSE(StripProbe(*s).scPresentFrame);
    const float* left[2] = {sc.l.data(), nullptr};
    s->Process(ch, 64, left, 2);  // a missing right key channel repeats the left
    EXPECT_TRUE(s->scPresent);
    EXPECT_EQ(StripProbe(*s).scFrame[1], 0.25f);
}

TEST(Strip, CompressorFeedsItsMeterHistoryAndReadouts) {
    const ParamArray p = ParamsWith(
        {{p::CompOn, 1.0f}, {p::CompThreshold, -30.0f}, {p::CompRatio, 8.0f}, {p::CompAutoMakeUp, 0.0f}});
    auto s = MakeStrip(p);
    const Stereo in = Sine(24000, 1000.0, 0.5f, 0.5f);
    const Stereo out = RunStrip(*s, in, p);
    // The sine peaks at about -6 dB, 24 dB over the threshold, and at ratio 8 a plain compressor
    // law takes off 7/8 of that, 21 dB. Going by RMS, 3 dB lower, still gives about 18, so 10 is a
    // loose limit. Automatic make-up is off so that it cannot lift the output again.
    EXPECT_GT(s->readouts.compGrDb, 10.0f);
    EXPECT_GT(s->compHistory.write.load(), 90);
    // More than 90 points have been written by now, so slot 80 is filled, and it comes late enough
    // to lie well past the attack.
    const CompPoint& pt = s->compHistory.ring[80];
    EXPECT_GT(pt.gr, 10.0f);
    EXPECT_GT(pt.inDb, pt.outDb + 10.0f);
    EXPECT_LT(RmsDb(out.l, 12000, 24000), RmsDb(in.l, 12000, 24000) - 10.0);
    EXPECT_GT(s->compMeter.rmsL.load(), 0.0f);
}

TEST(Strip, MidSideKeysTheMidFromTheSidechainAndTheSideFromItself) {
    ParamArray p = ParamsWith({{p::CompOn, 1.0f},
                               {p::CompThreshold, -30.0f},
                               {p::CompRatio, 8.0f},
                               {p::CompAutoMakeUp, 0.0f},
                               {p::CompScExternal, 1.0f},
                               {p::MidSide, 1.0f}});
    // The side channel has its own set of parameters. It gets the same threshold and ratio as the
    // mid, so the two compressors differ only in what drives them.
    p[SideIndexOf(p::CompOn)] = 1.0f;
    p[SideIndexOf(p::CompThreshold)] = -30.0f;
    p[SideIndexOf(p::CompRatio)] = 8.0f;
    auto s = MakeStrip(p);
    ASSERT_TRUE(StripProbe(*s).msActive);
    // Quiet programme, loud key: only the mid compressor may react.
    const Stereo in = Sine(4800, 300.0, 0.01f, 0.002f);
    // Programme mid and side are (0.01 + 0.002) / 2 = 0.006 and 0.004, about -44 and -48 dB, both
    // below the threshold. The key's are 0.6 and 0.3, about -4 and -10 dB, both far above it. Had
    // the side compressor listened to the key, it would reduce as well.
    const Stereo key = Sine(4800, 300.0, 0.9f, 0.3f);
    Stereo out = in;
    // The blocks are fed by hand, since the key has to move along with the programme. 4800 frames
    // make 18 blocks of 256 and a last one of 192.
    for (size_t pos = 0; pos < in.size(); pos += 256) {
        const int n = (int)std::min<size_t>(256, in.size() - pos);
        s->SetParams(p, NoVariance());
        float* io[2] = {out.l.data() + pos, out.r.data() + pos};
        const float* sc[2] = {key.l.data() + pos, key.r.data() + pos};
        s->Process(io, n, sc, 2);
    }
    EXPECT_GT(StripProbe(*s).comp.currentGr, 10.0f);
    EXPECT_EQ(StripProbe(*s).sideComp.currentGr, 0.0f);
}

// Every parameter the host hands over non-finite takes its default; every finite one
// stays as it came, bit for bit (the values are cleaned many at a time).
TEST(Strip, NonFiniteParametersTakeTheirDefaultsEachAlone) {
    const ParamArray def = DefaultParams();
    auto s = MakeStrip(def);
    const float bad[] = {NAN, INFINITY, -INFINITY, -NAN};
    ParamArray in = def;
    // Good and bad values alternate, so a group cleaned together holds both kinds, and the odd
    // slots go through the four bad values in turn. The added 0.25 sets a kept value apart from a
    // default put in its place.
    for (int i = 0; i < kNumParams; ++i) in[i] = i % 2 ? bad[(i / 2) % 4] : def[i] + 0.25f;
    s->SetParams(in, NoVariance());
    for (int i = 0; i < kNumParams; ++i) {
        const float want = i % 2 ? def[i] : in[i];
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 for equal.
        EXPECT_EQ(std::memcmp(&s->params[i], &want, sizeof want), 0) << i;
    }
}
