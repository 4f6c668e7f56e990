// A peer that scribbles on the shared block beside real strips and buses: what the strips and
// buses read from it never reaches the audio unbounded, and its counters wrap instead of
// overflowing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mix_support.h"

using namespace chstrip::mix;
namespace p = chstrip::p;
using mixtest::BlockScope;
using mixtest::Exchange;
using mixtest::Peer;

namespace {

constexpr double kRate = 48000.0;
constexpr int kN = 256;

void Sine(float* out, int n, int64_t start, float amp, double hz) {
    for (int i = 0; i < n; ++i) out[i] = amp * (float)std::sin(2.0 * M_PI * hz * (double)(start + i) / kRate);
}

// A master with three ungrouped strips on a block of its own, its summing stage at full
// nonlinearity and loudest crosstalk.
struct Console {
    BlockScope scope;
    Block& b = *scope.block;
    Peer m{&b}, s0{&b}, s1{&b}, s2{&b};

    Console() {
        m.SetMode(2);
        m.inst.values["ui.mix.nl"] = "100";
        m.inst.values["ui.mix.xt"] = "-40";
        for (Peer* x : {&m, &s0, &s1, &s2}) x->mix.Prepare(kRate);
        Exchange(m, s0, s1, s2);
        Exchange(m);
    }

    // Strip 1 publishes a tone and strips 0 and 2 silence for one chunk at `frame`; `scribble`
    // then changes what strip 1's ring holds. Returns the master's output of its own tone.
    template <class Scribble>
    std::vector<float> Chunk(int64_t frame, Scribble&& scribble) {
        float x[kN], zero[kN] = {};
        Sine(x, kN, frame, 0.5f, 5000.0);
        s0.mix.PublishStrip(zero, zero, kN, frame);
        s1.mix.PublishStrip(x, x, kN, frame);
        s2.mix.PublishStrip(zero, zero, kN, frame);
        scribble(b.stripRings[s1.mix.Slot()]);
        float l[kN], r[kN];
        Sine(l, kN, frame, 0.25f, 300.0);
        Sine(r, kN, frame, 0.25f, 450.0);
        m.mix.ProcessBus(l, r, kN, frame, 0.0f, 0.0f, 0.0f);
        std::vector<float> out(l, l + kN);
        out.insert(out.end(), r, r + kN);
        return out;
    }
};

// The master's output over 12 chunks while every fifth sample of strip 1's newest chunk is `v`.
std::vector<float> MasterWith(float v) {
    Console c;
    std::vector<float> all;
    for (int k = 0; k < 12; ++k) {
        const int64_t frame = 1000 + (int64_t)k * kN;
        auto out = c.Chunk(frame, [&](AudioRing& ring) {
            const int64_t w = ring.writePos.load();
            for (int i = 0; i < kN; i += 5) ring.data[(uint64_t)(w - kN + i) & (kRingSamples - 1)].store(v);
        });
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

}  // namespace

// Samples out of any audio range are dropped as the non-finite ones are: the master's output is
// then exactly what it is with silence in their place. At the limit they are still taken.
TEST(MixScribble, RingSamplesOutOfRangeAreDroppedLikeNonFiniteOnes) {
    const std::vector<float> silenced = MasterWith(0.0f);
    float peak = 0.0f;
    for (float y : silenced) peak = std::max(peak, std::fabs(y));
    ASSERT_LT(peak, 1.0f);
    for (float bad : {1e6f, -1e6f, 1e30f, -1e30f, 1000.5f, NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        const std::vector<float> out = MasterWith(bad);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], silenced[i]) << i;
    }
    EXPECT_NE(MasterWith(1000.0f), silenced);
    EXPECT_NE(MasterWith(-1000.0f), silenced);
}

// The summing settings a group bus takes from the header are held to the mixer's ranges, so
// crosstalk never exceeds -40 dB (a right channel fed by the left alone stays near silence).
TEST(MixScribble, GroupBusHoldsTheMastersHeaderToTheMixerRanges) {
    struct Case {
        float xt, nl, sum;
        float wantXt, wantNl, wantSum;
    } cases[] = {
        {20.0f, 50.0f, 1.0f, -40.0f, 50.0f, 1.0f},         {1e30f, 1e30f, 1.0f, -40.0f, 100.0f, 1.0f},
        {-1e30f, -5.0f, 7.0f, -100.0f, 0.0f, 1.0f},        {NAN, NAN, NAN, -100.0f, 0.0f, 0.0f},
        {INFINITY, INFINITY, -3.0f, -40.0f, 100.0f, 0.0f}, {-55.0f, 80.0f, 0.0f, -55.0f, 80.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xt << " " << c.nl << " " << c.sum);
        BlockScope scope;
        Block& b = *scope.block;
        Peer m(&b), g(&b);
        m.SetMode(2);
        g.SetMode(1);
        g.inst.values["ui.mix.bus"] = "Keys";
        g.mix.Prepare(kRate);
        float peakR = 0.0f;
        bool finite = true;
        for (int k = 0; k < 20; ++k) {
            if (k % 4 == 0) {
                Exchange(m);
                b.masterCrosstalk.store(c.xt);
                b.masterNonlinear.store(c.nl);
                b.masterSum.store(c.sum);
                g.Tick();
            }
            float l[kN], r[kN] = {};
            Sine(l, kN, (int64_t)k * kN, 0.5f, 5000.0);
            g.mix.ProcessBus(l, r, kN, (int64_t)k * kN, 0.0f, 0.0f, 0.0f);
            for (int i = 0; i < kN; ++i) {
                finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
                peakR = std::max(peakR, std::fabs(r[i]));
            }
        }
        EXPECT_EQ(g.mix.crosstalk.load(), c.wantXt);
        EXPECT_EQ(g.mix.nonlinear.load(), c.wantNl);
        EXPECT_EQ(g.mix.summing.load(), c.wantSum);
        EXPECT_EQ(b.buses[g.mix.link.busSlot.load()].nonlinear.load(), c.wantNl);
        EXPECT_TRUE(finite);
        EXPECT_LT(peakR, 0.012f);
    }
}

// Levels that are not numbers read as the floor: a bus whose own input level was scribbled
// still flags a loud strip that does not reach it; a strip whose level is not a number is too
// quiet to judge.
TEST(MixScribble, RoutingCheckReadsLevelsThatAreNoNumbersAsTheFloor) {
    BlockScope scope;
    Block& b = *scope.block;
    Peer m(&b), loud(&b), garbled(&b);
    m.SetMode(2);
    Exchange(m, loud, garbled);
    const int bus = m.mix.link.busSlot.load();
    for (int k = 0; k < 40; ++k) {
        b.buses[bus].inLevelDb.store(NAN);
        b.strips[loud.mix.Slot()].rmsDb.store(-10.0f);
        b.strips[garbled.mix.Slot()].rmsDb.store(NAN);
        Exchange(m, loud, garbled);
    }
    EXPECT_EQ(m.mix.link.unroutedStrips, std::vector<int>{loud.mix.Slot()});
    EXPECT_EQ(b.strips[loud.mix.Slot()].unrouted.load(), 1);
    EXPECT_EQ(b.strips[garbled.mix.Slot()].unrouted.load(), 0);
}

// A peer's counters near their top: the owner's positions, sequence and the claim's id wrap in
// unsigned arithmetic, the samples land where the wrapped position says, and a master reading
// a ring across the wrap picks up just what it picks up from a ring that starts at 0.
TEST(MixScribble, CountersNearTheirTopWrapInsteadOfOverflowing) {
    BlockScope scope;
    Block& b = *scope.block;
    b.nextId.store(INT32_MAX);
    Peer s(&b), g(&b);
    g.SetMode(1);
    Exchange(s, g);
    ASSERT_GE(s.mix.Slot(), 0);
    EXPECT_EQ(b.strips[s.mix.Slot()].id.load(), INT32_MIN);
    ASSERT_GE(g.mix.link.busSlot.load(), 0);
    EXPECT_EQ(b.buses[g.mix.link.busSlot.load()].id.load(), INT32_MIN + 1);
    Exchange(s, g);
    EXPECT_TRUE(b.StripAlive(s.mix.Slot(), mixtest::FakeNow().load()));

    s.mix.Prepare(kRate);
    g.mix.Prepare(kRate);
    for (AudioRing* ring : {&b.stripRings[s.mix.Slot()], &b.busRings[g.mix.link.busSlot.load()]}) {
        ring->writePos.store(INT64_MAX - 100);
        ring->seq.store(INT32_MAX - 1);
    }
    float l[kN], r[kN];
    Sine(l, kN, 0, 0.5f, 1000.0);
    Sine(r, kN, 0, 0.25f, 700.0);
    s.mix.PublishStrip(l, r, kN, INT64_MAX - 10);
    float gl[kN], gr[kN];
    std::copy(l, l + kN, gl);
    std::copy(r, r + kN, gr);
    g.mix.ProcessBus(gl, gr, kN, INT64_MAX - 10, 0.0f, 0.0f, 0.0f);
    const int64_t wrapped = (int64_t)((uint64_t)INT64_MAX - 100 + kN);
    struct {
        const AudioRing& ring;
        const float *l, *r;
    } rings[] = {{b.stripRings[s.mix.Slot()], l, r}, {b.busRings[g.mix.link.busSlot.load()], gl, gr}};
    for (auto& w : rings) {
        int64_t pos = 0, end = 0;
        ASSERT_TRUE(w.ring.ReadPos(pos, end));
        EXPECT_EQ(pos, wrapped);
        EXPECT_EQ(end, (int64_t)((uint64_t)INT64_MAX - 10 + kN));
        EXPECT_EQ(w.ring.seq.load(), INT32_MIN);
        for (int i = 0; i < kN; ++i) {
            const uint64_t at = ((uint64_t)INT64_MAX - 100 + (uint64_t)i) & (kRingSamples - 1);
            ASSERT_EQ(w.ring.data[at].load(), (w.l[i] + w.r[i]) * 0.5f) << i;
        }
    }
}

// Reading across the top: strip 1's position starts just below it.
TEST(MixScribble, MasterReadsARingAcrossItsPositionsTop) {
    for (int64_t frame : {(int64_t)5000, kUnknownFrame}) {
        SCOPED_TRACE(frame);
        auto run = [frame](int64_t startPos) {
            Console c;
            c.b.stripRings[c.s1.mix.Slot()].writePos.store(startPos);
            std::vector<float> all;
            for (int k = 0; k < 8; ++k) {
                const int64_t f = frame == kUnknownFrame ? kUnknownFrame : frame + (int64_t)k * kN;
                auto out = c.Chunk(f, [](AudioRing&) {});
                all.insert(all.end(), out.begin(), out.end());
            }
            return all;
        };
        const std::vector<float> fromZero = run(0), acrossTop = run(INT64_MAX - 3 * kN - 7);
        ASSERT_EQ(fromZero.size(), acrossTop.size());
        for (size_t i = 0; i < fromZero.size(); ++i) ASSERT_EQ(acrossTop[i], fromZero[i]) << i;
    }
}
