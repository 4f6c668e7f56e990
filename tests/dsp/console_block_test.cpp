// The console's block call must be exactly one Tick per stereo frame: same output
// samples and same state afterwards, whatever the model, drive, chunk size or input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/Console.h"
#include "dsp/WidePath.h"

using namespace chstrip;

namespace {

Console MakeConsole(int model) {
    Console c;
    c.sampleRate = 48000.0;
    c.model = -1;
    c.Set(ConsoleSettings{model, 0.0f, false});
    return c;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Programme: two tones and noise whose level follows a slow envelope, with a loud
// burst, a stretch of silence and a stretch of DC (both steer the curve onto its
// midpoint branch once the oversampling filters settle).
float Sample(int ch, long n) {
    unsigned s = (unsigned)(n * 2654435761u + ch * 40503u);
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    s ^= s >> 15;
    const float noise = ((s >> 8) * (1.0f / 8388608.0f) - 1.0f) * 0.04f;
    const double ph = 2.0 * 3.14159265358979323846 * n / 48000.0;
    const float env = 0.55f + 0.45f * (float)std::sin(ph * 1.7);
    const long m = n % 9000;
    if (m >= 6000 && m < 6800) return 0.0f;
    if (m >= 6800 && m < 7400) return ch ? -0.3f : 0.4f;
    const float burst = (m >= 2000 && m < 2300) ? 3.0f : 1.0f;
    return burst * env * (float)(0.4 * std::sin(ph * (220.0 + 37 * ch)) + 0.15 * std::sin(ph * 5100.0)) +
           noise;
}

void ExpectSameState(const Console& a, const Console& b, const char* where) {
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(SameBytes(a.prevX[c], b.prevX[c])) << where << " prevX " << c;
        EXPECT_TRUE(SameBytes(a.prevIntegral[c], b.prevIntegral[c])) << where << " prevIntegral " << c;
        EXPECT_TRUE(SameBits(a.dcIn[c], b.dcIn[c])) << where << " dcIn " << c;
        EXPECT_TRUE(SameBits(a.dcOut[c], b.dcOut[c])) << where << " dcOut " << c;
    }
    EXPECT_TRUE(SameBytes(a.up1, b.up1)) << where << " up1";
    EXPECT_TRUE(SameBytes(a.up2, b.up2)) << where << " up2";
    EXPECT_TRUE(SameBytes(a.down2, b.down2)) << where << " down2";
    EXPECT_TRUE(SameBytes(a.down1, b.down1)) << where << " down1";
}

struct Case {
    const char* name;
    int model;
    int chunk;        // frames per call
    bool driveGlide;  // drive steps between chunks as the strip's smoother hands it on
    int modelAt;      // chunk at which Set switches to model + 1 (-1: never)
    int badAt;        // chunk holding a NaN and an infinity (-1: none)
    int stages = 2;
};

void RunMatchesTick(const Case& k) {
    Console block = MakeConsole(k.model), frame = MakeConsole(k.model);
    // The curve's own reference: each channel alone through the one-channel path.
    Console monoL = MakeConsole(k.model), monoR = MakeConsole(k.model);
    for (Console* c : {&block, &frame, &monoL, &monoR}) c->stages = k.stages;
    const int chunks = 24000 / k.chunk + 3;
    std::vector<float> l(k.chunk), r(k.chunk), fl(k.chunk), fr(k.chunk);
    long n = 0;
    for (int ci = 0; ci < chunks; ++ci) {
        if (ci == k.modelAt) {
            for (Console* c : {&block, &frame, &monoL, &monoR})
                c->Set(ConsoleSettings{k.model + 1, 0.0f, false});
        }
        // Drive from -18 to +24 dB and back, constant over each chunk.
        const float drive =
            k.driveGlide ? (float)std::pow(10.0, (3.0 + 21.0 * std::sin(ci * 0.05)) / 20.0) : 1.0f;
        for (Console* c : {&block, &frame, &monoL, &monoR}) {
            c->inGain = drive;
            c->outGain = drive < 0.001f ? 999.99994f : 1.0f / drive;
        }
        for (int i = 0; i < k.chunk; ++i, ++n) {
            fl[i] = l[i] = Sample(0, n);
            fr[i] = r[i] = Sample(1, n);
        }
        if (ci == k.badAt) {
            l[k.chunk / 2] = fl[k.chunk / 2] = std::numeric_limits<float>::quiet_NaN();
            r[0] = fr[0] = std::numeric_limits<float>::infinity();
        }
        block.Run(l.data(), r.data(), k.chunk);
        for (int i = 0; i < k.chunk; ++i) {
            float f[2] = {fl[i], fr[i]};
            frame.Tick(f, 2);
            float a = fl[i], b = fr[i];
            monoL.Tick(&a, 1);
            monoR.Tick(&b, 1);
            ASSERT_TRUE(SameBits(l[i], f[0]))
                << k.name << " chunk " << ci << " frame " << i << ": " << l[i] << " vs " << f[0];
            ASSERT_TRUE(SameBits(r[i], f[1]))
                << k.name << " chunk " << ci << " frame " << i << ": " << r[i] << " vs " << f[1];
            // NaN payloads may differ between the paths; NaN must stay NaN.
            ASSERT_TRUE(SameBits(l[i], a) || (std::isnan(l[i]) && std::isnan(a)))
                << k.name << " chunk " << ci << " frame " << i << " left alone: " << l[i] << " vs " << a;
            ASSERT_TRUE(SameBits(r[i], b) || (std::isnan(r[i]) && std::isnan(b)))
                << k.name << " chunk " << ci << " frame " << i << " right alone: " << r[i] << " vs " << b;
        }
        ExpectSameState(block, frame, k.name);
        if (::testing::Test::HasFailure()) return;
        if (ci == k.badAt) {
            // The strip clears a console whose state went non-finite.
            EXPECT_FALSE(block.Finite());
            for (Console* c : {&block, &frame, &monoL, &monoR}) c->Reset();
        }
    }
}

class ConsoleBlock : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override { widepath::Allow(true); }
};

// With the curve loop for AVX CPUs and with the SSE2 one (the same where the CPU lacks AVX).
TEST_P(ConsoleBlock, RunMatchesTickPerFrame) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide loop" : "SSE2 loop");
        widepath::Allow(wide);
        RunMatchesTick(GetParam());
        if (HasFailure()) return;
    }
}

// The all-on setting is BRITISH CLASSIC with a 256-frame chunk.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleBlock,
                         ::testing::Values(Case{"classic256", kConsoleClassic, 256, false, -1, -1},
                                           Case{"classic1", kConsoleClassic, 1, true, -1, -1},
                                           Case{"classic7glide", kConsoleClassic, 7, true, -1, 40},
                                           Case{"classic64bad", kConsoleClassic, 64, false, -1, 30},
                                           Case{"classic100glide", kConsoleClassic, 100, true, 90, -1},
                                           Case{"solid256glide", kConsoleSolidState, 256, true, 50, 20},
                                           Case{"american256glide", kConsoleAmerican, 256, true, -1, -1},
                                           Case{"studio65glide", kConsoleStudio, 65, true, -1, 100},
                                           Case{"oneStage256", kConsoleStudio, 256, true, -1, 10, 1}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// CLEAN runs as the plain gain (or nothing when compensated), block or not.
TEST(ConsoleBlockClean, GainOnlyAsTick) {
    for (bool compensate : {false, true}) {
        Console block = MakeConsole(kConsoleClean), frame = MakeConsole(kConsoleClean);
        block.Set(ConsoleSettings{kConsoleClean, 6.0f, compensate});
        frame.Set(ConsoleSettings{kConsoleClean, 6.0f, compensate});
        float l[7], r[7];
        for (int i = 0; i < 7; ++i) l[i] = r[i] = Sample(0, i);
        block.Run(l, r, 7);
        for (int i = 0; i < 7; ++i) {
            float f[2] = {Sample(0, i), Sample(0, i)};
            frame.Tick(f, 2);
            EXPECT_EQ(l[i], f[0]);
            EXPECT_EQ(r[i], f[1]);
        }
    }
}

// Lookups of a NaN stay inside the tables and give NaN; values at and beyond the
// ends follow the end formulas.
TEST(ConsoleBlockLookup, NanAndEnds) {
    const Console c = MakeConsole(kConsoleStudio);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(c.Integral(nan)));
    EXPECT_TRUE(std::isnan(c.Value(nan)));
    EXPECT_EQ(c.Integral(8.0), c.curveIntegral[Console::kPoints - 1]);
    EXPECT_EQ(c.Integral(9.5), 1.5 * c.curve[Console::kPoints - 1] + c.curveIntegral[Console::kPoints - 1]);
    EXPECT_EQ(c.Integral(-8.0), c.curveIntegral[0]);
    EXPECT_EQ(c.Value(-8.0), c.curve[0]);
}

// The stereo path reads the integral from the spans table, with the steps and the
// interpolated curve pre-scaled by powers of two: it must give the integral bit for
// bit, for every interval and position (float inputs, as the oversampled signal).
TEST(ConsoleBlockLookup, SpansGiveTheIntegralExactly) {
    for (int m = 1; m <= 4; ++m) {
        const Console c = MakeConsole(m);
        ASSERT_EQ(c.spans.size(), 4u * (Console::kPoints - 1));
        for (int i = 0; i < Console::kPoints - 1; ++i) {
            for (int k = 0; k < 24; ++k) {
                const float xf = (float)(-8.0 + (i + (k < 23 ? k / 23.0 : 0.999999)) / 256.0) *
                                 (k % 5 == 4 ? 1.0000001f : 1.0f);
                const double x = xf;
                if (!(x > -8.0 && x < 8.0)) continue;
                const double t = (x + 8.0) * 256.0;
                const int j = std::min((int)t, Console::kPoints - 2);
                const double u = t - j;
                const double* s = &c.spans[4 * j];
                const double f = s[0] + (s[1] + s[2] * u) * u;
                const double ref = c.Integral(x);
                ASSERT_TRUE(SameBytes(f, ref)) << "model " << m << " x " << x << ": " << f << " vs " << ref;
            }
        }
    }
}

}  // namespace
