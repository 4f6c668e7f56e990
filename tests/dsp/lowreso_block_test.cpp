// The low-resonance lift's stereo block against its per-frame Tick, bit for bit:
// outputs, states and the gliding bell and mix.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/LowReso.h"
#include "dsp/SettingsBuilders.h"
#include "tests/block_test_util.h"

using namespace chstrip;
using namespace blocktest;

namespace {

struct Phase {
    float amount, mixPct;
    int frames;
};

void ExpectSame(const LowReso& a, const LowReso& b) {
    EXPECT_EQ(0, std::memcmp(a.state, b.state, sizeof a.state));
    EXPECT_EQ(0, std::memcmp(&a.coefs, &b.coefs, sizeof a.coefs));
    EXPECT_EQ(0, std::memcmp(&a.mix, &b.mix, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.hz, &b.hz, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.q, &b.q, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.gainDb, &b.gainDb, sizeof(float)));
    EXPECT_EQ(a.countdown, b.countdown);
}

}  // namespace

TEST(LowResoBlock, MatchesFrameTicks) {
    // All-on's 50 % gliding in from the prepared 0 % and settling, a mix glide on the
    // settled bell, the bell gliding to both ends, mix 0 settling; bad samples in the
    // programme.
    const std::vector<Phase> phases = {{50, 100, 16000}, {50, 60, 3000}, {100, 60, 5000}, {0, 100, 6000},
                                       {30, 0, 6000},    {30, 0, 12000}, {50, 100, 3000}};
    int total = 0;
    for (const Phase& ph : phases) total += ph.frames;
    const Programme prog = MakeProgramme(total, true);
    for (int chunk : {1, 7, 64, 256}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        LowReso a, b;
        a.Prepare(48000.0, MakeLowResoSettings(phases[0].amount, phases[0].mixPct));
        b.Prepare(48000.0, MakeLowResoSettings(phases[0].amount, phases[0].mixPct));
        std::vector<float> al(prog.l), ar(prog.r), bl(prog.l), br(prog.r);
        int pos = 0;
        for (const Phase& ph : phases) {
            const int end = pos + ph.frames;
            while (pos < end) {
                const int n = end - pos < chunk ? end - pos : chunk;
                a.Set(MakeLowResoSettings(ph.amount, ph.mixPct));
                b.Set(MakeLowResoSettings(ph.amount, ph.mixPct));
                blocktest::TickEach(a, al.data() + pos, ar.data() + pos, n);
                b.Run(bl.data() + pos, br.data() + pos, n);
                // As the strip ends a chunk.
                a.Flush();
                b.Flush();
                if (!a.Finite()) a.Reset();
                if (!b.Finite()) b.Reset();
                pos += n;
            }
            ExpectSame(a, b);
        }
        ASSERT_EQ(-1, FirstDiff(al.data(), bl.data(), total));
        ASSERT_EQ(-1, FirstDiff(ar.data(), br.data(), total));
    }
}
