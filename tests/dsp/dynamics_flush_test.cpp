// The chunk-end flush of the compressor and the gate: it clears only what has
// decayed to nothing, so flushing while a signal runs changes no sample.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/Dynamics.h"
#include "dsp/Gate.h"
#include "tests/dyn_test_util.h"

using namespace chstrip;
using namespace dyntest;

namespace {

// A tone then silence through two copies, one flushed every 256 frames; the
// outputs must match bit for bit.
template <class M>
void ExpectFlushInvisible(M& a, M& b, long toneFrames, long silentFrames) {
    for (long i = 0; i < toneFrames + silentFrames; ++i) {
        const float x = i < toneFrames ? Sine(-6.0, 1000, i) : 0.0f;
        float fa[2] = {x, x}, fb[2] = {x, x};
        a.Tick(fa, 2, nullptr);
        b.Tick(fb, 2, nullptr);
        ASSERT_EQ(fa[0], fb[0]) << i;
        ASSERT_EQ(fa[1], fb[1]) << i;
        if (i % 256 == 255) b.Flush();
    }
}

}  // namespace

TEST(DynamicsFlush, CompressorClearsOnlyDecayedStates) {
    CompSettings s;
    s.threshold = -20.0f;
    s.ratio = 4.0f;
    s.attack = 10.0f;
    s.release = 120.0f;
    s.autoMakeUp = false;
    s.mix = 1.0f;
    Compressor a, b;
    a.Prepare(kRate, s);
    b.Prepare(kRate, s);
    ExpectFlushInvisible(a, b, 24000, 2400);
    EXPECT_GT(b.power[0], 0.0f);  // still decaying: kept
    for (int i = 0; i < 20 * 48000; ++i) {
        float f[2] = {0.0f, 0.0f};
        b.Tick(f, 2, nullptr);
    }
    b.Flush();
    EXPECT_EQ(b.power[0], 0.0f);
    EXPECT_EQ(b.peak[0], 0.0f);
    EXPECT_TRUE(b.Finite());
}

TEST(DynamicsFlush, GateClearsOnlyADecayedEnvelope) {
    GateSettings s;
    s.threshold = -30.0f;
    s.range = 40.0f;
    s.attack = 2.0f;
    s.hold = 50.0f;
    s.release = 150.0f;
    Gate a, b;
    a.Prepare(kRate, s);
    b.Prepare(kRate, s);
    ExpectFlushInvisible(a, b, 9600, 48000);
    EXPECT_EQ(b.peak, 0.0f);
    EXPECT_GT(a.peak, 0.0f);  // unflushed, the envelope keeps a tiny value
}
