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
        DriveChunks(
            a, b, prog, phases, chunk,
            [](LowReso& m, const Phase& ph) { m.Set(MakeLowResoSettings(ph.amount, ph.mixPct)); },
            [](LowReso& m, float* f, int) { m.Tick(f, 2); },
            [](LowReso& m, float* l, float* r, int, int n) { m.Run(l, r, n); }, EndChunk<LowReso>,
            ExpectSame);
    }
}
