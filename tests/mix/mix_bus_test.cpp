/*
 * Checks the mix bus from the arithmetic of single samples up to audio passed between plug-in
 * instances. The first tests drive MixDsp directly with blocks of known input and compare the
 * output with formulas worked out beside them. The MixConsole tests then let peers publish audio
 * into rings in one shared block and have a bus read its members back as crosstalk. There the
 * order matters: records are exchanged first, chunks are written next, and the bus reads last. The
 * closing tests hold the window meter to identical results for different block sizes and for both
 * processing loops.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "dsp/WidePath.h"
#include "mix_support.h"

using namespace chstrip::mix;
namespace p = chstrip::p;
using mixtest::BlockScope;
using mixtest::Exchange;
using mixtest::Peer;

namespace {

constexpr double kRate = 48000.0;

// data() hands out the address of the first field and Process reads on from there, so the order of
// these floats is part of the contract: reordering them would silently swap parameters.
struct Settings {
    float sum = 1, nl = 0, xt = -100, fader = 0, mute = 0, bypass = 0;
    const float* data() const { return &sum; }
};

// The processor's state lives as long as this object, so successive Run calls continue one stream.
// Tests use this to settle a state, change a setting and then watch the glide.
struct Dsp {
    MixDsp dsp;
    Dsp() { dsp.Prepare(kRate); }
    // Runs `frames` frames of a constant stereo input; returns the last output.
    std::pair<float, float> Run(int frames, float l, float r, const Settings& s) {
        float L[256], R[256];
        std::pair<float, float> last{0, 0};
        // Each pass handles at most 256 frames, the size of the local buffers: 480 frames become
        // 256 and then 224. The result is the last frame of the last pass; a count of zero gives
        // silence without calling Process.
        while (frames > 0) {
            int n = std::min(frames, 256);
            for (int i = 0; i < n; ++i) L[i] = l, R[i] = r;
            dsp.Process(L, R, n, s.data());
            last = {L[n - 1], R[n - 1]};
            frames -= n;
        }
        return last;
    }
};

void Sine(float* out, int n, int64_t start, float amp, double hz = 1000.0) {
    // The phase comes from the absolute frame number, so chunks made with consecutive starts join
    // without a jump.
    for (int i = 0; i < n; ++i) out[i] = amp * (float)std::sin(2.0 * M_PI * hz * (double)(start + i) / kRate);
}

}  // namespace

TEST(MixDsp, SummingOffIsFaderGainFromTheFirstSample) {
    Dsp d;
    Settings s;
    s.sum = 0;
    // Nonlinearity and crosstalk are set to strong values on purpose: the output must still be
    // plain gain, which shows that switching summing off takes both out.
    s.nl = 100;
    s.xt = -40;
    s.fader = -6;
    float L[64], R[64];
    Sine(L, 64, 0, 0.9f);
    Sine(R, 64, 10, 0.5f);
    // Process overwrites its buffers, so the input has to be copied before the call.
    std::vector<float> inL(L, L + 64), inR(R, R + 64);
    d.dsp.Process(L, R, 64, s.data());
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(L[i], inL[i] * g, 1e-6f);
        EXPECT_NEAR(R[i], inR[i] * g, 1e-6f);
    }
}

TEST(MixDsp, NonlinearZeroStillBlocksDc) {
    Dsp d;
    Settings s;
    // A single frame shows the step before the DC blocker has started to decay; a longer first run
    // would already read below 0.5.
    auto first = d.Run(1, 0.5f, 0.5f, s);
    EXPECT_FLOAT_EQ(first.first, 0.5f);
    auto later = d.Run(48000, 0.5f, 0.5f, s);
    EXPECT_LT(std::fabs(later.first), 1e-4f);
}

TEST(MixDsp, NonlinearShapesAndAddsEvenHarmonics) {
    Dsp d;
    Settings s;
    s.nl = 100;
    float L[1] = {0.8f}, R[1] = {-0.8f};
    // One frame on a fresh processor keeps filter history out of the result, so the bare curve can
    // be compared.
    d.dsp.Process(L, R, 1, s.data());
    const float v = 3.5f;
    // The squared term has the same sign on both sides, which makes the curve asymmetric: 0.8
    // gives about 0.619 + 0.038 = 0.658, while -0.8 gives about -0.619 + 0.038 = -0.581.
    const float pos = 0.8f + 0.35f * (std::tanh(v * 0.8f) / v - 0.8f) + 0.06f * 0.64f;
    const float neg = -0.8f + 0.35f * (std::tanh(-v * 0.8f) / v + 0.8f) + 0.06f * 0.64f;
    EXPECT_NEAR(L[0], pos, 1e-6f);
    EXPECT_NEAR(R[0], neg, 1e-6f);
}

// Up to +6 dBFS the summing formula holds exactly; beyond, the nonlinear term stays where +6 dBFS
// leaves it and the rest of the sample passes unchanged, up to the largest float.
TEST(MixDsp, TheNonlinearTermSeesTheInputHeldToSixDbAboveFullScale) {
    const float v = 3.5f;
    // Above 2.0 the expected value is formula(2) plus the excess, so 3.0 adds 1.0 and -1000 adds
    // -998 to formula(-2). At FLT_MAX the nonlinear part is far below one rounding step and
    // vanishes.
    const auto formula = [&](float x) { return x + 0.35f * (std::tanh(v * x) / v - x) + 0.06f * x * x; };
    const struct {
        float x, expected;
    } cases[] = {
        {2.0f, formula(2.0f)},        {-2.0f, formula(-2.0f)},
        {3.0f, formula(2.0f) + 1.0f}, {-1000.0f, formula(-2.0f) - 998.0f},
        {FLT_MAX, FLT_MAX},           {-FLT_MAX, -FLT_MAX},
    };
    for (const auto& c : cases) {
        // Each case needs its own processor, because DC blocker history from the previous value
        // would break the exact comparison.
        Dsp d;
        Settings s;
        s.nl = 100;
        float L[1] = {c.x}, R[1] = {c.x};
        d.dsp.Process(L, R, 1, s.data());
        EXPECT_EQ(L[0], c.expected) << c.x;
    }
    // A fader above 0 dB keeps the largest float finite.
    Dsp d;
    Settings s;
    // +10 dB is a gain of about 3.16, which would take FLT_MAX to infinity; the output has to stop
    // at the largest float instead.
    s.fader = 10;
    float L[1] = {FLT_MAX}, R[1] = {-FLT_MAX};
    d.dsp.Process(L, R, 1, s.data());
    EXPECT_EQ(L[0], FLT_MAX);
    EXPECT_EQ(R[0], -FLT_MAX);
}

TEST(MixDsp, MuteAndLowFaderGlideToSilenceOver20ms) {
    for (auto mode : {0, 1}) {
        Dsp d;
        Settings s;
        s.sum = 0;
        d.Run(480, 1.0f, 1.0f, s);
        if (mode == 0)
            s.mute = 1;
        else
            s.fader = -60;
        // 960 frames are 20 ms at 48 kHz, one time constant of the glide, so about 0.368 of the
        // level remains.
        auto at20 = d.Run(960, 1.0f, 1.0f, s);
        EXPECT_NEAR(at20.first, std::exp(-1.0f), 0.01f) << mode;
        // By now 220 ms have passed, 11 time constants, leaving about 0.00002. The limit of 1e-4
        // also shows that a fader at -60 means silence, since a true -60 dB gain would leave
        // 0.001.
        auto at200 = d.Run(9600, 1.0f, 1.0f, s);
        EXPECT_LT(at200.first, 1e-4f) << mode;
    }
}

TEST(MixDsp, BypassGlidesToTheUntouchedInput) {
    Dsp d;
    Settings s;
    s.nl = 100;
    s.fader = -20;
    s.mute = 1;
    d.Run(480, 0.3f, -0.2f, s);
    s.bypass = 1;
    // The bypass glide is faster than the mute glide: 240 frames are 5 ms, one time constant. The
    // muted path adds nothing, so the input has risen to about 63 % of 0.3, or 0.19.
    auto at5 = d.Run(240, 0.3f, -0.2f, s);
    EXPECT_NEAR(at5.first, 0.3f * (1.0f - std::exp(-1.0f)), 0.01f);
    auto settled = d.Run(4800, 0.3f, -0.2f, s);
    EXPECT_NEAR(settled.first, 0.3f, 1e-5f);
    EXPECT_NEAR(settled.second, -0.2f, 1e-5f);
}

TEST(MixDsp, ChannelCrosstalkThreshold) {
    struct {
        float xt;
        bool leaks;
    } cases[] = {{-100.0f, false}, {-99.6f, false}, {-99.0f, true}, {-40.0f, true}};
    for (auto& c : cases) {
        Dsp d;
        Settings s;
        s.xt = c.xt;
        float L[256], R[256] = {};
        Sine(L, 256, 0, 1.0f, 8000.0);
        d.dsp.Process(L, R, 256, s.data());
        float peak = 0;
        // The right input is silent, so whatever appears there has leaked from the left.
        for (float v : R) peak = std::max(peak, std::fabs(v));
        if (c.leaks) {
            // At -40 dB the linear level is 0.01, so the peak has to lie between 0.003 and 0.015.
            // Below the threshold the leak must be exactly zero, not just small.
            const float lin = std::pow(10.0f, c.xt / 20.0f);
            EXPECT_GT(peak, 0.3f * lin) << c.xt;
            EXPECT_LT(peak, 1.5f * lin) << c.xt;
        } else {
            EXPECT_EQ(peak, 0.0f) << c.xt;
        }
    }
}

TEST(MixDsp, MetersAndLoudnessWindow) {
    Dsp d;
    Settings s;
    s.sum = 0;
    float L[240], R[240];
    for (int k = 0; k < 200; ++k) {  // 1 s
        Sine(L, 240, k * 240, 1.0f);
        Sine(R, 240, k * 240, 1.0f);
        d.dsp.Process(L, R, 240, s.data());
    }
    // One second fills 20 loudness blocks, so a block lasts 50 ms; the count stops at 60, a window
    // of three seconds.
    EXPECT_EQ(d.dsp.blockFill, 20);
    EXPECT_NEAR(d.dsp.rmsDb[0], -3.01f, 0.02f);
    EXPECT_NEAR(d.dsp.peakDb[1], 0.0f, 0.01f);
    EXPECT_NEAR(d.dsp.inLevelDb, -3.01f, 0.02f);
    const float oneSecond = d.dsp.loudnessDb;
    // A full-scale 1 kHz sine in both channels reads 0 (-3.01 for one channel).
    EXPECT_NEAR(oneSecond, 0.0f, 0.1f);
    d.Run(96000, 0.0f, 0.0f, s);  // two more seconds of silence: 20 of 60 blocks loud
    EXPECT_EQ(d.dsp.blockFill, 60);
    EXPECT_NEAR(d.dsp.loudnessDb, oneSecond - 10.0f * std::log10(3.0f), 0.1f);
    EXPECT_EQ(d.dsp.output.rmsDb, -120.0f);
    // Four seconds of silence are 80 blocks, more than the window holds, so the loud second has
    // dropped out and the reading falls to the -120 floor.
    d.Run(96000, 0.0f, 0.0f, s);
    EXPECT_EQ(d.dsp.loudnessDb, -120.0f);
}

TEST(MixDsp, NonFiniteInputDoesNotPoisonTheState) {
    Dsp d;
    Settings s;
    s.nl = 100;
    s.xt = -40;
    float L[64], R[64];
    // The left channel is all NaN; the right alternates infinity with a finite value so large that
    // its square overflows a float.
    for (int i = 0; i < 64; ++i) L[i] = NAN, R[i] = (i & 1) ? INFINITY : 1e30f;
    d.dsp.Process(L, R, 64, s.data());
    auto after = d.Run(256, 0.25f, 0.25f, s);
    EXPECT_TRUE(std::isfinite(after.first));
    EXPECT_TRUE(std::isfinite(after.second));
    EXPECT_NEAR(after.first, 0.25f, 0.2f);
    d.Run(48000, 0.1f, 0.1f, s);
    EXPECT_TRUE(std::isfinite(d.dsp.loudnessDb));
    // A NaN kept in state that feeds back would spoil every later result, so the stored values are
    // checked as well as the output.
    for (double z : d.dsp.kState) EXPECT_TRUE(std::isfinite(z));
}

// ---- neighbours ----

namespace {

struct MixConsole : ::testing::Test {
    // Declared before the peers, so the block exists when they are built and outlives them when
    // the fixture is torn down.
    BlockScope scope;
    Block& b = *scope.block;
    Peer m{&b}, s0{&b}, s1{&b}, s2{&b};
    static constexpr float kLevel = 0.01f;

    void SetUp() override {
        m.SetMode(2);
        for (Peer* x : {&m, &s0, &s1, &s2}) x->mix.Prepare(kRate);
        // The strips must have their records in the block before the master can list them, hence
        // the master's second round below.
        Exchange(m, s0, s1, s2);
        Exchange(m);  // the master sees all three strips
        ASSERT_EQ(m.mix.memberCount, 3);
    }

    // What the master should pick up of samples x of strip 1 (the middle one).
    static std::vector<float> HighPassed(const std::vector<float>& x, float& hi, float& ho) {
        // A one-pole high-pass at 1500 Hz, with c about 0.822 at 48 kHz. The caller holds the last
        // input and output in hi and ho, so a following chunk continues the same filter.
        const float c = (float)std::exp(-2.0 * M_PI * 1500.0 / kRate);
        std::vector<float> y(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            y[i] = c * (ho + x[i] - hi);
            hi = x[i];
            ho = y[i];
        }
        return y;
    }

    static void Write(Peer& p, const std::vector<float>& x, int64_t frame) {
        // Both channels get the same samples, so the mono mix in the ring equals x.
        p.mix.PublishStrip(x.data(), x.data(), (int)x.size(), frame);
    }
};

std::vector<float> Chunk(int n, int64_t start) {
    std::vector<float> x(n);
    Sine(x.data(), n, start, 0.5f, 5000.0);
    return x;
}

}  // namespace

TEST_F(MixConsole, NeighboursAlignOnHostFramesAndFollowPan) {
    s0.inst.params[p::Pan].store(100.0f);  // hard right: no left gain
    // s0 goes first so that its new pan is in the record when the master reads it.
    Exchange(s0, m);
    const int n = 256;
    std::vector<float> a = Chunk(n, 1000), c = Chunk(n, 1000 + n);
    std::vector<float> zero(n, 0.0f);
    // Strip 1 is one chunk ahead of the master.
    Write(s1, a, 1000);
    Write(s1, c, 1000 + n);
    Write(s0, zero, 1000);
    Write(s2, zero, 1000);
    std::vector<float> L(n, 0.0f), R(n, 0.0f);
    // Frame 1000 must select the older chunk, although a newer one already follows it in the ring.
    m.mix.Neighbours(L.data(), R.data(), n, 1000, kLevel);
    float hi = 0, ho = 0;
    std::vector<float> want = HighPassed(a, hi, ho);
    for (int i = 0; i < n; ++i) {
        // Strips 0 and 2 both neighbour strip 1; strip 0 adds nothing on the left.
        EXPECT_NEAR(L[i], kLevel * want[i], 1e-7f) << i;
        EXPECT_NEAR(R[i], 2.0f * kLevel * want[i], 1e-7f) << i;
    }
    // Without host frames the reader continues from its own position.
    std::fill(L.begin(), L.end(), 0.0f);
    std::fill(R.begin(), R.end(), 0.0f);
    m.mix.Neighbours(L.data(), R.data(), n, kUnknownFrame, kLevel);
    // hi and ho still hold the end of the first chunk, because the master's own filter also runs
    // on between calls.
    want = HighPassed(c, hi, ho);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(R[i], 2.0f * kLevel * want[i], 1e-7f) << i;
}

TEST_F(MixConsole, StaleMemberFallsSilentAfter64Chunks) {
    const int n = 128;
    Write(s1, Chunk(n, 0), 0);
    std::vector<float> L(n), R(n);
    auto picked = [&] {
        std::fill(L.begin(), L.end(), 0.0f);
        std::fill(R.begin(), R.end(), 0.0f);
        m.mix.Neighbours(L.data(), R.data(), n, 0, kLevel);  // the same frames again
        float e = 0;
        for (float v : R) e = std::max(e, std::fabs(v));
        return e;
    };
    // The first read sees a fresh write and the next 64 see the same write position, which makes
    // 65 audible reads; the 66th is silent.
    for (int i = 0; i < 65; ++i) ASSERT_GT(picked(), 0.0f) << i;
    EXPECT_EQ(picked(), 0.0f);
    Write(s1, Chunk(n, n), n);
    EXPECT_GT(picked(), 0.0f);
}

TEST_F(MixConsole, UnusableChunksAddNothing) {
    // Larger than a member's share of the buffer.
    std::vector<float> big(2048, 0.5f);
    Write(s1, big, 0);
    std::vector<float> L(2048, 0.0f), R(2048, 0.0f);
    m.mix.Neighbours(L.data(), R.data(), 2048, 0, kLevel);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(R[i], 0.0f);

    // A member being written (odd sequence) gives silence for the chunk.
    Write(s1, Chunk(64, 2048), 2048);
    // The second fetch_add below makes the sequence even again, so that the checks after it are
    // not silenced by this one.
    b.stripRings[s1.mix.Slot()].seq.fetch_add(1);
    m.mix.Neighbours(L.data(), R.data(), 64, 2048, kLevel);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(R[i], 0.0f);
    b.stripRings[s1.mix.Slot()].seq.fetch_add(1);

    // Garbage from a peer neither crashes nor poisons.
    b.stripRings[s1.mix.Slot()].writePos.store(INT64_MAX - 3);
    // With positions this close to the int64 limits, plain signed sums and differences would
    // overflow: frame 4096 minus this value no longer fits.
    b.stripRings[s1.mix.Slot()].endFrame.store(INT64_MIN + 1);
    b.stripRings[s1.mix.Slot()].data[5].store(NAN);
    for (int k = 0; k < 3; ++k) m.mix.Neighbours(L.data(), R.data(), 64, 4096 + 64 * k, kLevel);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(R[i]));
}

TEST_F(MixConsole, GroupBusMembersAndTheMastersOrder) {
    Peer g(&b);
    g.SetMode(1);
    g.inst.values["ui.mix.bus"] = "Gtr";
    g.mix.Prepare(kRate);
    s2.inst.values["ui.mix.group"] = "Gtr";
    Exchange(g, s0, s1, s2);
    // The second round lets the group bus find s2 and lets the master see that s2 now reaches it
    // through that bus.
    Exchange(g, m);
    // One member: no crosstalk.
    ASSERT_EQ(g.mix.memberCount, 1);
    // Strips are coded as slot + 1 and buses as -(slot + 1). The offset keeps slot 0 distinct: 1
    // for a strip, -1 for a bus.
    EXPECT_EQ(g.mix.members[0].code, s2.mix.Slot() + 1);
    std::vector<float> x = Chunk(64, 0), L(64, 0.0f), R(64, 0.0f);
    Write(s2, x, 0);
    g.mix.Neighbours(L.data(), R.data(), 64, 0, kLevel);
    for (float v : L) ASSERT_EQ(v, 0.0f);
    // The master lists the group's bus first, then the ungrouped strips.
    ASSERT_EQ(m.mix.memberCount, 3);
    EXPECT_EQ(m.mix.members[0].code, -(g.mix.link.busSlot.load() + 1));
    EXPECT_EQ(m.mix.members[1].code, s0.mix.Slot() + 1);
    EXPECT_EQ(m.mix.members[2].code, s1.mix.Slot() + 1);
}

TEST_F(MixConsole, BusPathPublishesMetersAndAudio) {
    const int bus = m.mix.link.busSlot.load();
    m.mix.summing.store(0.0f);  // plain fader gain
    float L[256], R[256];
    for (int k = 0; k < 30; ++k) {
        Sine(L, 256, k * 256, 0.5f);
        Sine(R, 256, k * 256, 0.5f);
        m.mix.ProcessBus(L, R, 256, k * 256, -6.0f, 0.0f, 0.0f);
    }
    // A sine of amplitude 0.5 has an RMS of 0.354, or -9.03 dB; the fader's -6 dB brings the
    // output to -15.03.
    EXPECT_NEAR(b.buses[bus].inLevelDb.load(), -9.03f, 0.1f);
    EXPECT_NEAR(b.buses[bus].outRmsDb.load(), -15.03f, 0.1f);
    int64_t w = 0, e = 0;
    ASSERT_TRUE(b.busRings[bus].ReadPos(w, e));
    EXPECT_EQ(w, 30 * 256);
    EXPECT_EQ(e, 30 * 256);

    // A strip's level reaches its record once per window.
    for (int k = 0; k < 20; ++k) {
        Sine(L, 256, k * 256, 1.0f);
        Sine(R, 256, k * 256, 1.0f);
        s0.mix.PublishStrip(L, R, 256, kUnknownFrame);
    }
    EXPECT_NEAR(b.strips[s0.mix.Slot()].rmsDb.load(), -3.01f, 0.05f);
    EXPECT_NEAR(b.strips[s0.mix.Slot()].peakDb.load(), 0.0f, 0.01f);
    ASSERT_TRUE(b.stripRings[s0.mix.Slot()].ReadPos(w, e));
    // An unknown host frame is passed on as unknown, not replaced by a counted position.
    EXPECT_EQ(e, kUnknownFrame);
}

// The mix-bus meter gives the same window readings whatever the block sizes,
// non-finite samples counting as silence.
TEST(MixMeterTest, WindowReadingsDoNotDependOnBlockSizes) {
    std::vector<float> l(5000), r(5000);
    uint32_t s = 7;
    for (size_t i = 0; i < l.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits convert to float exactly, giving repeatable values from -0.5 up to just
        // below 0.5.
        l[i] = (float)(s >> 8) / 16777216.0f - 0.5f;
        r[i] = 0.3f * l[i] + ((i % 700) == 3 ? 0.9f : 0.0f);
    }
    // Set after r was derived from l, so r[1234] stays finite: a bad sample silences its own
    // channel, not the whole frame.
    l[1234] = NAN;
    r[2345] = INFINITY;
    const auto readings = [&](int step) {
        MixMeter m;
        m.Reset();
        m.window = 480;
        std::vector<float> out;
        for (size_t i = 0; i < l.size();) {
            // Step 0 stands for varying sizes from 1 to 300, starting 1, 120, 300. Every size
            // stays below the window of 480, so a block completes at most one window and checking
            // ready once per block misses none.
            const int n = std::min<int>(step > 0 ? step : 1 + (int)(i * 7919 % 300), (int)(l.size() - i));
            m.Add(&l[i], &r[i], n);
            if (m.ready) {
                out.push_back(m.rmsDb);
                out.push_back(m.peakDb);
                m.ready = false;
            }
            i += (size_t)n;
        }
        // 5000 frames are 10 windows and 200 frames over; the unfinished remainder is compared
        // too.
        out.push_back((float)m.sum);
        out.push_back(m.peak);
        return out;
    };
    const std::vector<float> one = readings(1);
    ASSERT_EQ(one.size(), 2u * (5000 / 480) + 2);
    // Each window's reading is its mean square, every frame counted once.
    for (size_t w = 0; w < 5000 / 480; ++w) {
        double sum = 0.0;
        for (size_t i = w * 480; i < (w + 1) * 480; ++i) {
            const double a = std::isfinite(l[i]) ? l[i] : 0.0, b = std::isfinite(r[i]) ? r[i] : 0.0;
            sum += (a * a + b * b) * 0.5;
        }
        EXPECT_NEAR(one[2 * w], 10.0 * std::log10(sum / 480.0), 1e-4) << w;
    }
    // The wide loop where the processor has it, then the SSE2 loop beside it.
    for (const bool wide : {true, false}) {
        chstrip::widepath::Allow(wide);
        // The comparison is exact, so neither the block size nor the choice of loop may change
        // even the rounding of the sums.
        EXPECT_EQ(readings(256), one) << wide;
        EXPECT_EQ(readings(0), one) << wide;
    }
    chstrip::widepath::Allow(true);
}

// A strip's publication measures the chunk and writes its mono signal into the ring in one
// pass: the ring holds (left + right) * 0.5 of every frame, across the ring's end and for the
// first 16384 frames of a longer chunk, and the readings are those of the meter alone.
TEST(MixMeterTest, PublicationWritesTheRingInTheMetersPass) {
    for (const bool wide : {true, false}) {
        chstrip::widepath::Allow(wide);
        BlockScope scope;
        StripMix mix(scope.block);
        // Publishing needs a slot, and the ring and record below are looked up by it.
        ASSERT_TRUE(mix.Claim());
        mix.Prepare(kRate);
        MixMeter alone;
        alone.Reset();
        alone.window = MixMeter::WindowFor(kRate);
        const AudioRing& ring = scope.block->stripRings[mix.Slot()];
        const StripSlot& rec = scope.block->strips[mix.Slot()];

        uint32_t s = 99;
        int64_t frame = 0;
        // 16384 = 3 * 5000 + 1384: the fourth chunk crosses the ring's end; odd sizes put the
        // meter's four-frame groups at every phase; one chunk is longer than the ring.
        for (const int n : {5000, 5000, 5000, 1003, 1, 0, 255, 20000, 4098, 256}) {
            std::vector<float> l((size_t)n), r((size_t)n);
            for (int i = 0; i < n; ++i) {
                s = s * 1664525u + 1013904223u;
                l[i] = (float)(s >> 8) / 16777216.0f - 0.5f;
                r[i] = 0.5f * l[i] + ((i % 911) == 7 ? 0.75f : 0.0f);
            }
            if (n > 900) {
                l[n / 3] = NAN;
                r[n / 2] = -INFINITY;
            }
            int64_t w0 = 0, e = 0;
            ASSERT_TRUE(ring.ReadPos(w0, e));
            mix.PublishStrip(l.data(), r.data(), n, frame);
            // The reference meter takes all n frames, since the readings cover the whole chunk
            // even when the ring stores just its first 16384.
            alone.Add(l.data(), r.data(), n);

            const int stored = std::min(n, kRingSamples);
            int64_t w = 0;
            ASSERT_TRUE(ring.ReadPos(w, e));
            EXPECT_EQ(w, w0 + stored);
            EXPECT_EQ(e, frame + stored);
            for (int i = 0; i < stored; ++i) {
                const float want = (l[i] + r[i]) * 0.5f;
                // The mask wraps the position because the ring size is a power of two. Counted
                // from 0, the chunk of 20000 starts at 16259, so its sample 125 lands at index 0.
                const float got = ring.data[(uint64_t)(w0 + i) & (kRingSamples - 1)].load();
                // NaN never compares equal to itself and needs its own check; the negative
                // infinity goes through the normal comparison.
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(got)) << n << " " << i;
                else
                    ASSERT_EQ(got, want) << wide << " " << n << " " << i;
            }
            EXPECT_EQ(mix.level.sum, alone.sum) << n;
            EXPECT_EQ(mix.level.peak, alone.peak) << n;
            EXPECT_EQ(mix.level.count, alone.count) << n;
            // The record changes when a window completes, so it is compared just then; clearing
            // the flag keeps the next chunk from repeating the check.
            if (alone.ready) {
                alone.ready = false;
                EXPECT_EQ(rec.rmsDb.load(), alone.rmsDb) << n;
                EXPECT_EQ(rec.peakDb.load(), alone.peakDb) << n;
            }
            // Host time advances by the full chunk, so after the chunk of 20000 it runs 3616
            // frames ahead of the write position.
            frame += n;
        }
    }
    chstrip::widepath::Allow(true);
}
