// The saturation block method against frame-by-frame processing: every output
// sample and every state bit must agree, and both must match each channel run
// alone through the scalar one-channel path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/Saturation.h"
#include "dsp/WidePath.h"

using namespace chstrip;

namespace {

// Same bits, or both NaN (a NaN's payload is not part of the contract).
bool SameFloat(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SameFloat(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <int N, int T>
bool SameChain(const AllpassChain4<N, T>& a, const AllpassChain4<N, T>& b) {
    for (int j = 0; j < N / 2; ++j)
        for (int i = 0; i < 4; ++i)
            if (!SameFloat(a.xPrev[j][i], b.xPrev[j][i]) || !SameFloat(a.yPrev[j][i], b.yPrev[j][i]))
                return false;
    return true;
}

::testing::AssertionResult SameState(const Saturation& a, const Saturation& b) {
    if (!SameChain(a.wetUp1, b.wetUp1) || !SameChain(a.wetDown1, b.wetDown1) ||
        !SameChain(a.wetUp2, b.wetUp2) || !SameChain(a.wetDown2, b.wetDown2))
        return ::testing::AssertionFailure() << "wet chains differ";
    if (!SameChain(a.dryUp1, b.dryUp1) || !SameChain(a.dryDown1, b.dryDown1) ||
        !SameChain(a.dryUp2, b.dryUp2) || !SameChain(a.dryDown2, b.dryDown2))
        return ::testing::AssertionFailure() << "dry chains differ";
    for (int c = 0; c < 2; ++c) {
        if (!SameFloat(a.adaaPrev[c], b.adaaPrev[c]) || !SameFloat(a.adaaPrevF1[c], b.adaaPrevF1[c]))
            return ::testing::AssertionFailure() << "ADAA state differs, channel " << c;
        if (!SameFloat(a.dcPrevIn[c], b.dcPrevIn[c]) || !SameFloat(a.dcPrevOut[c], b.dcPrevOut[c]))
            return ::testing::AssertionFailure() << "DC state differs, channel " << c;
        for (int k = 0; k < 2; ++k)
            if (!SameFloat(a.crushPreState[c][k], b.crushPreState[c][k]) ||
                !SameFloat(a.crushPostState[c][k], b.crushPostState[c][k]))
                return ::testing::AssertionFailure() << "CRUSH filter state differs, channel " << c;
    }
    if (a.dryRunning != b.dryRunning) return ::testing::AssertionFailure() << "dryRunning differs";
    return ::testing::AssertionSuccess();
}

// Programme: two tones and noise per channel, a level that steps between chunks
// (silence, -40 dBFS, -12 dBFS, hot), and optionally one bad sample.
struct Programme {
    unsigned seed = 2024;
    long n = 0;
    void Fill(float* l, float* r, int frames, float level, float bad, int badAt) {
        for (int i = 0; i < frames; ++i, ++n) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = ((seed >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.1f;
            l[i] = level * (0.6f * (float)std::sin(0.0291 * n) + 0.3f * (float)std::sin(0.731 * n) + noise);
            r[i] = level *
                   (0.5f * (float)std::sin(0.0173 * n + 1.0) + 0.25f * (float)std::sin(1.91 * n) - noise);
        }
        if (badAt >= 0 && badAt < frames) l[badAt] = r[badAt > 0 ? badAt - 1 : 0] = bad;
    }
};

Saturation MakeSat(int type, float drive, float mix) {
    Saturation s;
    s.sampleRate = 48000.0;
    s.Set({type, drive, mix});
    s.Reset();
    return s;
}

struct Step {
    int type;
    float drive, mix, level;
    int frames;
    float bad = 0.0f;
    int badAt = -1;
};

// Runs the steps through a block module, a frame-by-frame module and two
// one-channel modules, comparing outputs after every step and states after it.
void RunCase(const char* name, const std::vector<Step>& steps, bool checkMono = true) {
    SCOPED_TRACE(name);
    Saturation block = MakeSat(steps[0].type, steps[0].drive, steps[0].mix);
    Saturation frame = MakeSat(steps[0].type, steps[0].drive, steps[0].mix);
    Saturation left = MakeSat(steps[0].type, steps[0].drive, steps[0].mix);
    Saturation right = MakeSat(steps[0].type, steps[0].drive, steps[0].mix);
    Programme prog;
    std::vector<float> l, r;
    int k = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message()
                     << "step " << k++ << " type " << s.type << " mix " << s.mix << " frames " << s.frames);
        for (Saturation* m : {&block, &frame, &left, &right}) m->Set({s.type, s.drive, s.mix});
        l.assign(s.frames, 0.0f);
        r.assign(s.frames, 0.0f);
        prog.Fill(l.data(), r.data(), s.frames, s.level, s.bad, s.badAt);
        std::vector<float> fl = l, fr = r, ml = l, mr = r;
        block.Run(l.data(), r.data(), s.frames);
        for (int i = 0; i < s.frames; ++i) {
            float f[2] = {fl[i], fr[i]};
            frame.Tick(f, 2);
            fl[i] = f[0];
            fr[i] = f[1];
            left.Tick(&ml[i], 1);
            right.Tick(&mr[i], 1);
        }
        for (int i = 0; i < s.frames; ++i) {
            ASSERT_TRUE(SameFloat(l[i], fl[i]) && SameFloat(r[i], fr[i]))
                << "frame " << i << ": block " << l[i] << " " << r[i] << ", per frame " << fl[i] << " "
                << fr[i];
            if (checkMono) {
                ASSERT_TRUE(SameFloat(l[i], ml[i]) && SameFloat(r[i], mr[i]))
                    << "frame " << i << ": block " << l[i] << " " << r[i] << ", one channel " << ml[i] << " "
                    << mr[i];
            }
        }
        ASSERT_TRUE(SameState(block, frame));
    }
}

}  // namespace

// Every case with the curve loop for AVX CPUs and with the SSE2 one (the same where
// the CPU lacks AVX).
class SaturationBlockWide : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { widepath::Allow(GetParam()); }
    void TearDown() override { widepath::Allow(true); }
};
INSTANTIATE_TEST_SUITE_P(Loops, SaturationBlockWide, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Wide" : "Sse2"; });

TEST_P(SaturationBlockWide, MatchesFrameByFrameOnEveryType) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int type = 0; type < 4; ++type) {
        for (float mix : {1.0f, 0.6f, 0.0f}) {
            // Chunk sizes 1, 7, 64, 256, odd sizes in a row, silence (the midpoint curve),
            // hot programme (the saturated branches) and level steps.
            RunCase("programme", {{type, 6.0f, mix, 0.5f, 256},
                                  {type, 6.0f, mix, 0.5f, 7},
                                  {type, 6.0f, mix, 0.5f, 1},
                                  {type, 6.0f, mix, 0.0f, 64},
                                  {type, 6.0f, mix, 0.01f, 33},
                                  {type, 18.0f, mix, 1.0f, 256},
                                  {type, 36.0f, mix, 2.0f, 64},
                                  {type, 6.0f, mix, 0.25f, 1},
                                  {type, 6.0f, mix, 0.25f, 255}});
        }
    }
    // The all-on setting with the mix moving between chunks: full mix leaves the dry
    // chains idle, dropping below full restarts them clean.
    RunCase("mix changes", {{3, 6.0f, 0.6f, 0.5f, 256},
                            {3, 6.0f, 1.0f, 0.5f, 64},
                            {3, 6.0f, 0.6f, 0.5f, 7},
                            {3, 9.0f, 0.3f, 0.5f, 256},
                            {3, 9.0f, 0.0f, 0.5f, 64}});
    // A type change resets the module between chunks.
    RunCase("type changes", {{3, 6.0f, 0.6f, 0.5f, 64},
                             {1, 6.0f, 0.6f, 0.5f, 64},
                             {2, 6.0f, 1.0f, 0.5f, 7},
                             {0, 12.0f, 0.6f, 0.5f, 256},
                             {3, 6.0f, 0.6f, 0.5f, 1}});
    // Bad samples: the outputs and states must still agree (the strip resets the
    // module when its state goes non-finite).
    for (float bad : {nan, inf, -inf}) {
        RunCase("bad sample",
                {{3, 6.0f, 0.6f, 0.5f, 64}, {3, 6.0f, 0.6f, 0.5f, 64, bad, 10}, {3, 6.0f, 0.6f, 0.5f, 7}},
                true);
        RunCase("bad sample 2x", {{1, 6.0f, 0.6f, 0.5f, 64, bad, 3}, {1, 6.0f, 0.6f, 0.5f, 7}});
    }
}

// Chains flushed or reset between blocks keep the two copies of each state equal,
// which the block method relies on.
TEST(SaturationBlock, FlushAndResetBetweenBlocks) {
    Saturation block = MakeSat(kSatCrush, 6.0f, 0.6f);
    Saturation frame = MakeSat(kSatCrush, 6.0f, 0.6f);
    Programme prog;
    std::vector<float> l(256), r(256);
    for (int chunk = 0; chunk < 6; ++chunk) {
        prog.Fill(l.data(), r.data(), 256, chunk % 2 ? 1e-20f : 0.5f, 0.0f, -1);
        std::vector<float> fl = l, fr = r;
        block.Run(l.data(), r.data(), 256);
        for (int i = 0; i < 256; ++i) {
            float f[2] = {fl[i], fr[i]};
            frame.Tick(f, 2);
            ASSERT_TRUE(SameFloat(l[i], f[0]) && SameFloat(r[i], f[1])) << chunk << " " << i;
        }
        block.Flush();
        frame.Flush();
        if (chunk == 3) {
            block.Reset();
            frame.Reset();
        }
        ASSERT_TRUE(SameState(block, frame)) << chunk;
    }
    // No frames: nothing changes, not even the dry chains' restart.
    Saturation idle = MakeSat(kSatOdd, 6.0f, 1.0f);
    idle.Set({kSatOdd, 6.0f, 0.5f});
    idle.Run(l.data(), r.data(), 0);
    EXPECT_FALSE(idle.dryRunning);
}
