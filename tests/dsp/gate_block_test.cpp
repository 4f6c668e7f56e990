// The gate's stereo block against its per-frame Tick (bit for bit, outputs and
// states), and Tick's threshold bounds against its own form that works out the
// level in dB on every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/DynMath.h"
#include "dsp/Gate.h"
#include "tests/block_test_util.h"

using namespace chstrip;
using namespace blocktest;

namespace {

GateSettings Make(int mode, float threshold, float range, float upwardMax, float ratio, float hold) {
    GateSettings s;
    s.mode = mode;
    s.threshold = threshold;
    s.range = range;
    s.upwardMax = upwardMax;
    s.ratio = ratio;
    s.attack = 2.0f;
    s.hold = hold;
    s.release = 40.0f;
    return s;
}

struct Phase {
    GateSettings s;
    int frames;
};

struct Case {
    const char* name;
    std::vector<Phase> phases;
    bool keyed;
};

void ExpectSameState(const Gate& a, const Gate& b) {
    EXPECT_EQ(0, std::memcmp(&a.peak, &b.peak, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.gain, &b.gain, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.gainDb, &b.gainDb, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.levelDb.src, &b.levelDb.src, sizeof(float)));
    EXPECT_EQ(a.holdCounter, b.holdCounter);
    EXPECT_EQ(a.open, b.open);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // The default: transparent at -80 dB, then gating the programme's quiet parts.
        {"default-then-gate",
         {{Make(0, -80, 0, 0, 2, 50), 5000},
          {Make(0, -30, -40, 0, 2, 50), 9000},
          // Back to transparent while the gain is still down: not settled yet.
          {Make(0, -80, 0, 0, 2, 50), 8000}},
         false},
        // All-on: gate at -50 dB, bad samples in the key.
        {"all-on", {{Make(0, -50, -40, 0, 2, 50), 22000}}, false},
        {"expander", {{Make(1, -26, -30, 0, 3, 1), 12000}, {Make(1, -40, -60, 0, 1.5f, 0), 9000}}, true},
        {"upward",
         {{Make(2, -24, 0, 12, 2, 20), 9000},
          {Make(2, -80, 0, 0, 2, 20), 6000},
          {Make(2, -10, 0, 6, 3, 0), 6000}},
         false},
        // Transparent upward and gate modes with a key.
        {"quiet-keyed", {{Make(2, -80, 0, 0, 2, 10), 7000}, {Make(0, -80, 0, 0, 2, 0.5f), 14000}}, true},
        // Transparent (range 0) at thresholds the programme crosses: hold and open only.
        {"quiet-crossing",
         {{Make(0, -30, 0, 0, 2, 5), 8000},
          {Make(1, -45, 0, 0, 2, 0), 7000},
          {Make(2, -30, 0, 0, 2, 1), 7000}},
         false},
    };
    return cases;
}

template <class FrameFn, class BlockFn>
void Drive(const Case& c, int chunk, bool withBlock, FrameFn frameFn, BlockFn blockFn) {
    int total = 0;
    for (const Phase& ph : c.phases) total += ph.frames;
    const Programme prog = MakeProgramme(total, true);
    // The key: the programme a little louder and later, so it leads the gate.
    std::vector<float> kl(total), kr(total);
    for (int i = 0; i < total; ++i) {
        const int j = i + 300 < total ? i + 300 : i;
        kl[i] = 1.5f * prog.l[j];
        kr[i] = 1.5f * prog.r[j];
    }
    Gate a, b;
    a.Prepare(48000.0, c.phases[0].s);
    b.Prepare(48000.0, c.phases[0].s);
    const auto key = [&](int i, float* k) -> const float* {
        k[0] = kl[i];
        k[1] = kr[i];
        return c.keyed ? k : nullptr;
    };
    DriveChunks(
        a, b, prog, c.phases, chunk, [](Gate& g, const Phase& ph) { g.Set(ph.s); },
        [&](Gate& g, float* f, int i) {
            float k[2];
            frameFn(g, f, key(i, k));
        },
        [&](Gate& g, float* l, float* r, int pos, int n) {
            if (withBlock) {
                blockFn(g, l, r, n, c.keyed ? kl.data() + pos : nullptr, c.keyed ? kr.data() + pos : nullptr);
                return;
            }
            for (int i = 0; i < n; ++i) {
                float f[2] = {l[i], r[i]}, k[2];
                g.boundsUsable = false;  // the level in dB on every frame
                g.Tick(f, 2, key(pos + i, k));
                l[i] = f[0];
                r[i] = f[1];
            }
        },
        // As the strip ends a chunk.
        [](Gate& g) {
            if (!g.Finite()) g.Reset();
        },
        ExpectSameState, true);
}

}  // namespace

TEST(GateBlock, MatchesFrameTicks) {
    for (const Case& c : Cases())
        for (int chunk : {1, 7, 64, 256}) {
            SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
            Drive(
                c, chunk, true, [](Gate& g, float* f, const float* k) { g.Tick(f, 2, k); },
                [](Gate& g, float* l, float* r, int n, const float* kl, const float* kr) {
                    g.Run(l, r, n, kl, kr);
                });
        }
}

// The bounds around the threshold stand in for the dB comparison; the frame must
// come out exactly as with the level worked out every time.
TEST(GateBlock, FrameTickMatchesPlainLevelForm) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Drive(
            c, 256, false, [](Gate& g, float* f, const float* k) { g.Tick(f, 2, k); },
            [](Gate&, float*, float*, int, const float*, const float*) {});
    }
}
