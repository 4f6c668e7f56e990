// The de-esser's block run against its per-frame Tick: same output bits, same state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/DeEsser.h"
#include "dsp/DynMath.h"
#include "dsp/WidePath.h"

using namespace chstrip;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDelay = 96;  // 2 ms look-ahead: the key runs ahead of the frame

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }
#define EXPECT_SAME(a, b) EXPECT_TRUE(SameBits(&(a), &(b), sizeof(a))) << #a

void ExpectSameState(const DeEsser& a, const DeEsser& b) {
    EXPECT_EQ(a.tickCount, b.tickCount);
    EXPECT_SAME(a.bandPeak, b.bandPeak);
    for (int i = 0; i < 2; ++i) {
        const DeEsser::Band &x = a.band[i], &y = b.band[i];
        EXPECT_SAME(x.cutDb, y.cutDb);
        EXPECT_SAME(x.envBand, y.envBand);
        EXPECT_SAME(x.envRest, y.envRest);
        EXPECT_SAME(x.gain, y.gain);
        EXPECT_SAME(x.reductionDb, y.reductionDb);
        EXPECT_SAME(x.powerBand, y.powerBand);
        EXPECT_SAME(x.powerRest, y.powerRest);
        EXPECT_SAME(x.cut, y.cut);
        EXPECT_SAME(a.cutx4[i], b.cutx4[i]);
        EXPECT_SAME(a.cutState[i], b.cutState[i]);
    }
    EXPECT_SAME(a.detect1State, b.detect1State);
    EXPECT_SAME(a.detect2State, b.detect2State);
}

// Speech-like programme: a low tone, bursts of a sibilant tone and noise, level steps.
float Programme(long n, int ch) {
    unsigned h = (unsigned)(n * 2 + ch) * 2654435761u;
    h ^= h >> 15;
    const float noise = ((h & 0xffff) / 32768.0f - 1.0f);
    const double t = n / 48000.0;
    const float burst = std::fmod(t, 0.05) < 0.02 ? 1.0f : 0.1f;
    const float level = (n / 4000) % 3 == 0 ? 0.3f : (n / 4000) % 3 == 1 ? 1.0f : 0.02f;
    const float tone = (float)(0.4 * std::sin(2 * kPi * (ch ? 223.0 : 220.0) * t));
    const float sib = (float)(0.3 * std::sin(2 * kPi * 6100.0 * t));
    return level * (tone + burst * (sib + 0.2f * noise));
}

DeEsserSettings AllOn() {
    DeEsserSettings s;
    s.threshold[0] = s.threshold[1] = -30.0f;
    return s;
}

struct Case {
    const char* name;
    DeEsserSettings base, alt;  // alt holds for chunks 4..7, 12..15, ...
    bool key;
    long badAt;  // frame of a NaN (or inf) sample, -1 for none
    float bad;
};

std::vector<Case> Cases() {
    std::vector<Case> v;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    DeEsserSettings a = AllOn();
    DeEsserSettings hotter = a;  // a threshold move while reducing, and a new shape
    hotter.threshold[0] = -45.0f;
    hotter.type[1] = 2;
    hotter.freq[1] = 4000.0f;
    v.push_back({"all-on", a, hotter, true, -1, 0.0f});
    v.push_back({"all-on, no key", a, a, false, -1, 0.0f});
    DeEsserSettings rms = a;
    rms.rms = true;
    rms.attack = 5.0f;
    v.push_back({"rms, release change", rms,
                 [&] {
                     auto s = rms;
                     s.release = 200.0f;
                     return s;
                 }(),
                 true, -1, 0.0f});
    DeEsserSettings wide = a, mixed = a;
    wide.split[0] = wide.split[1] = false;
    mixed.split[1] = false;
    v.push_back({"split to wide and back", a, wide, true, -1, 0.0f});
    v.push_back({"split and wide", mixed,
                 [&] {
                     auto s = mixed;
                     s.split[0] = false, s.split[1] = true;
                     return s;
                 }(),
                 false, -1, 0.0f});
    DeEsserSettings l1 = a, l2 = a;
    l1.listen = 1;
    l2.listen = 2;
    l2.range[1] = 0.0f;
    v.push_back({"listen", l1, l2, true, -1, 0.0f});
    v.push_back({"listen off and on", a, l2, true, -1, 0.0f});
    DeEsserSettings quiet = AllOn();
    quiet.threshold[0] = quiet.threshold[1] = 0.0f;  // mostly idle
    quiet.range[0] = 0.0f;
    v.push_back({"idle, band off", quiet, a, true, -1, 0.0f});
    DeEsserSettings hi2 = quiet;  // band 2 alone reduces in bursts and releases between them
    hi2.freq[1] = 6000.0f;
    hi2.threshold[1] = -20.0f;
    DeEsserSettings hot2 = hi2;  // and deep, fast cuts
    hot2.threshold[1] = -45.0f;
    hot2.range[1] = 20.0f;
    v.push_back({"one band releasing", hi2, hot2, false, -1, 0.0f});
    v.push_back({"nan sample", a, a, true, 5000, nan});
    v.push_back({"inf key", a, mixed, true, 9000, inf});
    return v;
}

// On AVX machines the block run takes the wide loops; both kinds must match Tick.
class DeEsserBlockPaths : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { widepath::Allow(GetParam()); }
    void TearDown() override { widepath::Allow(true); }
};

TEST_P(DeEsserBlockPaths, RunMatchesTickFrameByFrame) {
    const int sizes[] = {1, 7, 64, 256, 255, 3, 129};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        DeEsser tick, run;
        for (DeEsser* d : {&tick, &run}) {
            d->Prepare(48000.0, c.base);
        }
        long pos = 0;
        int resets = 0;
        for (int chunk = 0; chunk < 120; ++chunk) {
            const int n = sizes[chunk % 7];
            const DeEsserSettings& s = (chunk / 4) % 2 ? c.alt : c.base;
            tick.Set(s);
            run.Set(s);
            std::vector<float> l(n), r(n), kl(n), kr(n);
            for (int i = 0; i < n; ++i, ++pos) {
                kl[i] = Programme(pos, 0), kr[i] = Programme(pos, 1);
                l[i] = Programme(pos - kDelay, 0), r[i] = Programme(pos - kDelay, 1);
                if (pos == c.badAt) kl[i] = l[i] = c.bad;
            }
            std::vector<float> tl = l, tr = r, p0(n), p1(n), g0(n), g1(n);
            for (int i = 0; i < n; ++i) {
                float f[2] = {tl[i], tr[i]}, k[2] = {kl[i], kr[i]};
                tick.Tick(f, 2, c.key ? k : nullptr);
                tl[i] = f[0], tr[i] = f[1];
                p0[i] = tick.bandPeak[0], p1[i] = tick.bandPeak[1];
                g0[i] = tick.band[0].reductionDb, g1[i] = tick.band[1].reductionDb;
            }
            // The per-frame outputs: all of them, none, or some.
            std::vector<float> q0(n, -1.0f), q1(n, -1.0f), h0(n, -1.0f), h1(n, -1.0f);
            const int outs = chunk % 3;  // 0 all, 1 none, 2 band 2's peak and band 1's reduction
            run.Run(l.data(), r.data(), n, c.key ? kl.data() : nullptr, c.key ? kr.data() : nullptr,
                    outs == 0 ? q0.data() : nullptr, outs != 1 ? q1.data() : nullptr,
                    outs != 1 ? h0.data() : nullptr, outs == 0 ? h1.data() : nullptr);
            ASSERT_TRUE(SameBits(l.data(), tl.data(), n * 4)) << "chunk " << chunk;
            ASSERT_TRUE(SameBits(r.data(), tr.data(), n * 4)) << "chunk " << chunk;
            if (outs != 1) {
                EXPECT_TRUE(SameBits(q1.data(), p1.data(), n * 4) && SameBits(h0.data(), g0.data(), n * 4))
                    << "chunk " << chunk;
            }
            if (outs == 0) {
                EXPECT_TRUE(SameBits(q0.data(), p0.data(), n * 4) && SameBits(h1.data(), g1.data(), n * 4))
                    << "chunk " << chunk;
            }
            ExpectSameState(tick, run);
            if (::testing::Test::HasFailure()) return;
            // As the strip does after each block.
            EXPECT_EQ(tick.Finite(), run.Finite());
            if (!tick.Finite()) tick.Reset(), run.Reset(), ++resets;
            tick.Flush();
            run.Flush();
        }
        EXPECT_EQ(resets, c.badAt >= 0 ? 1 : 0);  // the bad sample did poison both alike
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DeEsserBlockPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Wide" : "Sse2"; });

// Right at the idle test's edge (a band just over 6 dB under its reference, a small
// cut in place, a refresh frame) the run takes the same branch as Tick.
TEST(DeEsserBlock, IdleEdge) {
    const DeEsserSettings s = AllOn();
    DeEsser proto;
    proto.Prepare(48000.0, s);
    const float rf = proto.releaseFactor;
    struct Variant {
        int frames, edge;  // frames of silence; the edge frame (0 or 1) is a refresh
        float gain;        // gains before: below 1, the first frame lands on 1 again
    };
    const Variant variants[] = {{1, 0, 1.0f}, {2, 0, 1.0f}, {2, 1, std::nextafter(1.0f, 0.0f)}};
    for (const Variant& v : variants) {
        int hits = 0;
        for (int j = 0; j < 60; ++j) {
            // Reference at the edge frame: the floor and the released rest.
            const float envRest = 0.1f * (1.0f + 0.001f * j);
            const double decay = std::pow((double)rf, v.edge + 1);
            const double rest = envRest * decay * proto.band[0].restLin;
            const double ref = std::sqrt(std::pow(proto.band[0].floorLin, 2) + rest * rest);
            float x = (float)(ref * std::pow(10.0, -6.0 / 20.0) / decay);
            for (int k = 0; k < 300; ++k) x = std::nextafter(x, 0.0f);
            for (int k = 0; k < 600; ++k, x = std::nextafter(x, 1.0f)) {
                DeEsser tick = proto;
                for (DeEsser::Band& b : tick.band) {
                    b.envBand = x, b.envRest = envRest;
                    b.cutDb = 0.008f;
                    b.gain = v.gain;
                    tick.MakeCut(b);
                }
                tick.tickCount = 15 - v.edge;
                DeEsser run = tick;
                float l[2] = {0.0f, 0.0f}, r[2] = {0.0f, 0.0f};
                for (int i = 0; i < v.frames; ++i) {
                    float f[2] = {0.0f, 0.0f};
                    tick.Tick(f, 2, nullptr);
                }
                run.Run(l, r, v.frames, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                ExpectSameState(tick, run);
                if (::testing::Test::HasFailure()) return;
                hits += tick.band[0].cutDb == 0.0f;
            }
        }
        EXPECT_GT(hits, 0) << v.frames << " " << v.edge;  // some frames did snap the cut back
    }
}

// The shortcuts the run takes in the conversions give the same bits where they apply:
// Log2 of anything with the sign bit clear (zero, subnormals, +inf, NaN patterns
// included), Exp2 inside its clamps.
TEST(DeEsserBlock, ConversionShortcutsAreExact) {
    using namespace dynmath;
    auto same = [](F4 a, F4 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    long bad = 0;
    for (uint64_t b = 0; b <= 0x7fffffffu; b += 4 * 251) {
        uint32_t u[4] = {(uint32_t)b, (uint32_t)(b + 1), (uint32_t)std::min<uint64_t>(b + 251, 0x7fffffff),
                         (uint32_t)std::min<uint64_t>(b + 502, 0x7fffffff)};
        F4 x;
        std::memcpy(&x, u, sizeof x);
        bad += !same(Log2Pos(x), Log2(x));
    }
    for (uint32_t u :
         {0u, 1u, 0x007fffffu, 0x00800000u, 0x3f800000u, 0x7f7fffffu, 0x7f800000u, 0x7fc00000u}) {
        const F4 x = (F4)(I4{(int32_t)u, (int32_t)u, (int32_t)u, (int32_t)u});
        bad += !same(Log2Pos(x), Log2(x));
    }
    for (float x = -126.0f; x <= 127.0f; x += 0.000731f) {
        const F4 v = {x, std::nextafter(x, 200.0f), -0.0f * x, x * 0.001f};
        bad += !same(Exp2InRange(v), Exp2(v));
    }
    bad += !same(Exp2InRange(F4{-126.0f, 127.0f, 0.0f, -0.0f}), Exp2(F4{-126.0f, 127.0f, 0.0f, -0.0f}));
    EXPECT_EQ(bad, 0);
}

// The run does reduce: sibilant bursts come out quieter in both bands' ranges.
TEST(DeEsserBlock, RunReducesSibilance) {
    DeEsser d;
    d.Prepare(48000.0, AllOn());
    std::vector<float> l(256), r(256), red0(256), red1(256);
    float maxRed = 0.0f;
    for (long pos = 0; pos < 48000; pos += 256) {
        for (int i = 0; i < 256; ++i) l[i] = Programme(pos + i, 0), r[i] = Programme(pos + i, 1);
        d.Run(l.data(), r.data(), 256, nullptr, nullptr, nullptr, nullptr, red0.data(), red1.data());
        for (int i = 0; i < 256; ++i) maxRed = std::fmax(maxRed, std::fmax(red0[i], red1[i]));
    }
    EXPECT_GT(maxRed, 3.0f);
    EXPECT_LE(maxRed, 6.0f + 1e-3f);
}

}  // namespace
