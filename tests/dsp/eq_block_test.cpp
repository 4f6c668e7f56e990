// The EQ's block method against its per-frame Tick: modules fed the same
// programme, frame by frame or a block at a time, must agree in every output
// sample and every state, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/Eq.h"
#include "dsp/ResShelf.h"

using namespace chstrip;

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Equal bits, or NaN on both sides (which NaN an operation passes on depends
// on operand order, and a non-finite module is reset at the chunk's end anyway).
bool Same(float a, float b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y || (std::isnan(a) && std::isnan(b));
}

bool SameFloats(const void* a, const void* b, size_t bytes) {
    const float* x = static_cast<const float*>(a);
    const float* y = static_cast<const float*>(b);
    for (size_t i = 0; i < bytes / sizeof(float); ++i)
        if (!Same(x[i], y[i])) return false;
    return true;
}

#define EXPECT_SAME_FIELD(f) EXPECT_TRUE(SameFloats(&a.f, &b.f, sizeof a.f)) << #f << " " << where

// Everything the audio path writes.
void ExpectSameState(const EqModule& a, const EqModule& b, const std::string& where) {
    EXPECT_EQ(a.countdown, b.countdown) << where;
    EXPECT_SAME_FIELD(mainState);
    EXPECT_SAME_FIELD(extraState);
    EXPECT_SAME_FIELD(listenState);
    EXPECT_SAME_FIELD(detectorState);
    EXPECT_SAME_FIELD(detectorSum);
    EXPECT_SAME_FIELD(dyn);
    EXPECT_SAME_FIELD(dynReductionDb);
    EXPECT_SAME_FIELD(dynThresholdDb);
    EXPECT_SAME_FIELD(glide);
    EXPECT_SAME_FIELD(mainCoefs);
    EXPECT_SAME_FIELD(extraCoefs);
    EXPECT_SAME_FIELD(detectorCoefs);
    EXPECT_SAME_FIELD(listenCoefs);
    EXPECT_SAME_FIELD(listenFade.gain);
    EXPECT_EQ(a.listenFade.on, b.listenFade.on) << where;
    EXPECT_EQ(0, std::memcmp(a.bandType, b.bandType, sizeof a.bandType)) << where;
    EXPECT_EQ(0, std::memcmp(a.extraCount, b.extraCount, sizeof a.extraCount)) << where;
    EXPECT_EQ(0, std::memcmp(a.dynActive, b.dynActive, sizeof a.dynActive)) << where;
}

EqSettings Flat() { return EqModule().settings; }

EqSettings Typical() {
    EqSettings es = Flat();
    const float g[4] = {2.0f, -3.0f, 1.5f, 2.5f};
    for (int i = 0; i < 4; ++i) es.band[i].gain = g[i];
    return es;
}

// Four dynamic bands, resonant shelves on BASS and HIGH, analog variance.
EqSettings AllOn() {
    EqSettings es = Flat();
    const float g[4] = {3.0f, -2.0f, -4.0f, 2.0f};
    for (int i = 0; i < 4; ++i) {
        es.band[i].gain = g[i];
        es.band[i].dynamic = true;
        es.offsets[0].freq[i] = 0.011f * (i + 1);
        es.offsets[1].freq[i] = -0.007f * (i + 1);
        es.offsets[0].gain[i] = -0.02f;
        es.offsets[1].gain[i] = 0.015f * i;
        es.offsets[0].q[i] = 0.03f;
        es.offsets[1].q[i] = -0.01f * i;
    }
    es.band[0].resonantShelf = es.band[3].resonantShelf = true;
    es.band[2].dynAutoThreshold = false;
    es.band[2].dynThreshold = -24.0f;
    es.variance = true;
    return es;
}

// Settings for chunk c of a run.
using Script = std::function<EqSettings(int c)>;

struct Case {
    const char* name;
    Script script;
    int badFrame;  // absolute frame index fed NaN (left) and inf (right); -1 none
};

// Tones plus noise whose level steps up and down every 3000 frames, with
// stretches of silence (signed zeros: -0 must come out as -0).
void Programme(long start, int n, float* l, float* r) {
    for (int i = 0; i < n; ++i) {
        const long t = start + i;
        unsigned u = static_cast<unsigned>(t) * 2654435761u;
        u ^= u >> 13;
        u *= 0x5bd1e995u;
        u ^= u >> 15;
        const float noise = ((u >> 8) * (1.0f / 8388608.0f) - 1.0f);
        const int stage = static_cast<int>((t / 3000) % 5);
        const float level = stage == 0   ? 0.5f
                            : stage == 1 ? 0.05f
                            : stage == 2 ? 0.0f
                            : stage == 3 ? 1.0f
                                         : 0.2f;
        const double ph = 2 * kPi * t / kRate;
        const float tone = static_cast<float>(0.6 * std::sin(ph * 90.0) + 0.3 * std::sin(ph * 3100.0) +
                                              0.2 * std::sin(ph * 9000.0));
        l[i] = level * (tone + 0.2f * noise);
        r[i] = level * (0.8f * tone - 0.25f * noise);
    }
}

// Tick and the block method side by side: the block path must give the
// per-frame samples and states exactly.
void RunCase(const Case& cs, const std::vector<int>& sizes, int chunks) {
    auto ticked = std::make_unique<EqModule>();
    auto block = std::make_unique<EqModule>();
    for (EqModule* m : {ticked.get(), block.get()}) m->Prepare(kRate, cs.script(0));
    long pos = 0;
    std::vector<float> l, r, tl, tr;
    for (int c = 0; c < chunks; ++c) {
        const int n = sizes[c % sizes.size()];
        const EqSettings es = cs.script(c);
        for (EqModule* m : {ticked.get(), block.get()}) m->Set(es);
        l.resize(n);
        r.resize(n);
        Programme(pos, n, l.data(), r.data());
        if (cs.badFrame >= pos && cs.badFrame < pos + n) {
            l[cs.badFrame - pos] = std::numeric_limits<float>::quiet_NaN();
            r[cs.badFrame - pos] = std::numeric_limits<float>::infinity();
        }
        tl = l;
        tr = r;
        for (int i = 0; i < n; ++i) {
            float f[2] = {tl[i], tr[i]};
            ticked->Tick(f, 2);
            tl[i] = f[0];
            tr[i] = f[1];
        }
        block->Run(l.data(), r.data(), n);
        const std::string where =
            std::string(cs.name) + " chunk " + std::to_string(c) + " size " + std::to_string(n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(Same(l[i], tl[i]) && Same(r[i], tr[i]))
                << where << " block frame " << i << ": " << l[i] << " vs " << tl[i] << ", " << r[i] << " vs "
                << tr[i];
        ExpectSameState(*ticked, *block, where + " (block)");
        if (::testing::Test::HasFailure()) return;
        // What the strip does after each chunk.
        for (EqModule* m : {ticked.get(), block.get()}) {
            m->Flush();
            if (!m->Finite()) m->Reset();
        }
        pos += n;
    }
}

const Case kCases[] = {
    {"flat", [](int) { return Flat(); }, -1},
    {"flat-bad-sample", [](int) { return Flat(); }, 7000},
    {"typical", [](int) { return Typical(); }, -1},
    {"all-on", [](int) { return AllOn(); }, -1},
    {"all-on-bad-sample", [](int) { return AllOn(); }, 9001},
    {"typical-bad-sample", [](int) { return Typical(); }, 4000},
    // Glides, type handshakes, resonant shelves coming and going, dynamics
    // switched, listen fading in and out, variance toggled: a change every few chunks.
    {"changes",
     [](int c) {
         EqSettings es = (c / 6) % 2 ? AllOn() : Typical();
         const int k = c % 6;
         if (k >= 1) es.band[1].freq = 500.0f + 40.0f * c;
         if (k >= 2) es.band[0].shelf = (c / 12) % 2 == 0;  // shelf <-> bell
         if (k >= 3) es.band[3].resonantShelf = !es.band[3].resonantShelf;
         if (k == 4) es.band[2].on = false;
         if (k >= 4) es.band[0].resonantShelf = c % 4 != 0;
         if (c % 9 == 4 || c % 9 == 5) es.selectedBand = c % 4;  // listen on, then off fades
         if (c % 7 == 3) es.band[1].dynamic = !es.band[1].dynamic;
         if (c % 10 == 7) es.variance = !es.variance;
         es.band[2].q = 0.5f + 0.1f * (c % 8);
         return es;
     },
     -1},
    // A band's gain ramped every chunk and the rest flat: settles between ramps.
    {"settling",
     [](int c) {
         EqSettings es = Flat();
         es.band[2].gain = (c / 5) % 2 ? 4.0f : 0.0f;
         return es;
     },
     -1},
};

std::string NameOf(const ::testing::TestParamInfo<int>& p) {
    std::string s = kCases[p.param].name;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

class EqBlock : public ::testing::TestWithParam<int> {};

TEST_P(EqBlock, BlockMatchesTickFrameByFrame) {
    const Case& cs = kCases[GetParam()];
    for (const std::vector<int>& sizes :
         {std::vector<int>{256}, std::vector<int>{1}, std::vector<int>{7}, std::vector<int>{64},
          std::vector<int>{1, 7, 64, 256, 15, 16, 17, 3}}) {
        SCOPED_TRACE(sizes.size() > 1 ? "mixed" : std::to_string(sizes[0]));
        int perRound = 0;
        for (int n : sizes) perRound += n;
        // About 12000 frames each: past the bad samples and through several level steps.
        RunCase(cs, sizes, static_cast<int>(sizes.size()) * (12000 / perRound + 1));
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EqBlock,
                         ::testing::Range(0, static_cast<int>(sizeof kCases / sizeof kCases[0])), NameOf);

// The high resonant shelf between its table's rows (3, 6, 12 and 18 dB of boost or cut): on a row
// the sections are the row's, between rows they lie between their neighbours, and a small gain
// step never makes a jump (the rows meet where the ranges change).
TEST(EqResShelf, HighShelfFollowsItsTableSmoothly) {
    const auto near = [](float got, float want) { return std::fabs(got - want) <= 1e-5f * std::fabs(want); };
    const auto fields = [](const ResShelf& r) {
        return std::vector<float>{r.stage[0].hzMul, r.stage[0].q, r.stage[1].hzMul, r.stage[1].gainDb,
                                  r.stage[1].q};
    };
    const float anchors[4] = {3.0f, 6.0f, 12.0f, 18.0f};
    for (const float sign : {1.0f, -1.0f}) {
        const float(*table)[5] = sign < 0.0f ? tevrin::kHfCut : tevrin::kHfBoost;
        for (int row = 0; row < 4; ++row) {
            const ResShelf r = TevrinResShelf(false, 8000.0f, sign * anchors[row]);
            const std::vector<float> f = fields(r);
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(near(f[i], table[row][i])) << sign * anchors[row] << " " << i;
            EXPECT_EQ(r.stage[0].gainDb, sign * anchors[row]);
            EXPECT_FALSE(r.threeStages);
        }
        // Past the last row the sections stay on it; under the first only the bell's gain fades.
        const std::vector<float> top = fields(TevrinResShelf(false, 8000.0f, sign * 18.0f));
        const std::vector<float> beyond = fields(TevrinResShelf(false, 8000.0f, sign * 21.0f));
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(near(beyond[i], top[i])) << i;
        const std::vector<float> low = fields(TevrinResShelf(false, 8000.0f, sign * 1.5f));
        for (int i : {0, 1, 2, 4}) EXPECT_TRUE(near(low[i], table[0][i])) << i;
        EXPECT_TRUE(near(low[3], 0.5f * table[0][3]));

        // From just off 0 dB: at 0 the shelf is flat whichever table it takes.
        std::vector<float> prev = fields(TevrinResShelf(false, 8000.0f, sign * 0.01f));
        for (float g = 0.02f; g <= 21.0f; g += 0.01f) {
            const std::vector<float> f = fields(TevrinResShelf(false, 8000.0f, sign * g));
            const int row = g < 6.0f ? 0 : (g < 12.0f ? 1 : 2);
            for (int i = 0; i < 5; ++i) {
                // No jump: a hundredth of a dB moves no section by more than a percent.
                EXPECT_LE(std::fabs(f[i] - prev[i]), 0.01f * (std::fabs(prev[i]) + std::fabs(table[0][i])))
                    << sign * g << " " << i;
                if (g > 3.0f && g < 18.0f && i != 3) {
                    const float lo = std::fmin(table[row][i], table[row + 1][i]);
                    const float hi = std::fmax(table[row][i], table[row + 1][i]);
                    EXPECT_TRUE(f[i] >= lo * (1 - 1e-5f) && f[i] <= hi * (1 + 1e-5f)) << sign * g << " " << i;
                }
            }
            prev = f;
            if (HasFailure()) return;
        }
    }
}

}  // namespace
