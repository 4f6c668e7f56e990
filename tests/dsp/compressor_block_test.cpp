// The compressor's chunk method against its per-frame Tick: two instances fed the
// same programme must agree bit for bit, in every output sample, every frame's
// reduction and every state afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/DenormalGuard.h"
#include "dsp/Dynamics.h"

using namespace chstrip;

namespace {

constexpr double kFs = 48000.0;

template <class T>
bool Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every running value of the compressor and its analog stage. The loudness
// filters may rest while nobody reads them: both are brought up to date first.
void ExpectSameState(const Compressor& ca, const Compressor& cb, const char* where) {
    Compressor a = ca, b = cb;
    a.CatchUpInput();
    b.CatchUpInput();
#define ZV_SAME(field) EXPECT_TRUE(Same(a.field, b.field)) << where << ": " #field
    ZV_SAME(attackCoef);
    ZV_SAME(releaseCoef);
    ZV_SAME(effectiveRelease);
    ZV_SAME(releaseCountdown);
    ZV_SAME(currentGr);
    ZV_SAME(slowGr);
    ZV_SAME(linkedPower);
    ZV_SAME(levelDb);
    ZV_SAME(linkedPeak);
    ZV_SAME(linkedHold);
    ZV_SAME(hold);
    ZV_SAME(gr);
    ZV_SAME(power);
    ZV_SAME(peak);
    ZV_SAME(makeUpDb);
    ZV_SAME(mixNow);
    ZV_SAME(kState);
    ZV_SAME(blockCount);
    ZV_SAME(blockMaxDb);
    ZV_SAME(blockIn);
    ZV_SAME(blockReduced);
    ZV_SAME(learnState);
    ZV_SAME(learnRemaining);
    ZV_SAME(learning);
    ZV_SAME(held);
    ZV_SAME(learnVersion);
    ZV_SAME(heldMakeUp);
    ZV_SAME(learnedReducedPower);
    ZV_SAME(liveIn);
    ZV_SAME(liveReduced);
    ZV_SAME(liveInSum);
    ZV_SAME(liveReducedSum);
    ZV_SAME(liveMakeUp);
    ZV_SAME(analog.release);
    ZV_SAME(analog.releaseDirty);
    ZV_SAME(analog.releaseCoef);
    ZV_SAME(analog.envFast);
    ZV_SAME(analog.envSlow);
    ZV_SAME(analog.envSmooth);
    ZV_SAME(analog.hpState);
    ZV_SAME(analog.bellState);
    ZV_SAME(analog.shelfState);
    ZV_SAME(analog.up.xPrev);
    ZV_SAME(analog.up.yPrev);
    ZV_SAME(analog.down.xPrev);
    ZV_SAME(analog.down.yPrev);
#undef ZV_SAME
}

// Tones, noise and level steps (quiet passages, loud bursts, silence) on two
// channels that differ, so unlinked detection and per-channel states diverge.
struct Programme {
    unsigned seed = 7;
    long n = 0;
    float Noise() {
        seed = seed * 1664525u + 1013904223u;
        return (float)((seed >> 9) * (1.0 / 8388608.0) - 1.0);
    }
    void Next(float& l, float& r) {
        const long section = (n / 3000) % 6;
        static const float kLevel[6] = {0.05f, 0.9f, 0.3f, 0.0f, 1.4f, 0.01f};
        const float a = kLevel[section];
        const double t = (double)n / kFs;
        const float tone =
            (float)std::sin(2 * M_PI * 180.0 * t) + 0.3f * (float)std::sin(2 * M_PI * 3100.0 * t);
        l = a * (0.7f * tone + 0.2f * Noise());
        r = a * (0.5f * (float)std::sin(2 * M_PI * 247.0 * t) + 0.3f * Noise());
        ++n;
    }
};

struct Case {
    const char* name;
    std::function<void(CompSettings&)> base;
    // Called before chunk c (a settings change between chunks), may be empty.
    std::function<void(CompSettings&, int)> change;
    bool key = false;
    int chunks = 90;
    double rate = kFs;
    int relearnAt = -1;  // chunk (of 256 frames) where the editor asks for a re-learn
};

CompSettings Typical() {
    CompSettings s;  // model 0 with its defaults: auto make-up learning, analog 100 %
    s.threshold = -20;
    s.ratio = 3;
    return s;
}

const Case kCases[] = {
    {"typical", [](CompSettings&) {}, nullptr},
    // The all-on strip's compressor: CLASSIC CHANNEL (transient, high-pass and shelf).
    {"all-on",
     [](CompSettings& s) {
         s.model = 3;
         s.mkLearn = 0.25f;
     },
     nullptr},
    {"harmonics, partial",
     [](CompSettings& s) {
         s.model = 11;
         s.stereoLink = 0.3f;
     },
     nullptr},
    {"harmonics, hp and shelf",
     [](CompSettings& s) {
         s.model = 9;
         s.ratio = 6;
     },
     nullptr},
    {"bell only",
     [](CompSettings& s) {
         s.model = 6;
         s.autoRelease = true;
     },
     nullptr},
    {"hp and bell, stretch",
     [](CompSettings& s) {
         s.model = 12;
         s.release = 600;
     },
     nullptr},
    {"limiter",
     [](CompSettings& s) {
         s.ratio = 20;
         s.threshold = -12;
     },
     nullptr},
    {"limiter model, keyed",
     [](CompSettings& s) {
         s.model = 13;
         s.ratio = 20;
     },
     nullptr, true},
    {"unlinked blend, keyed",
     [](CompSettings& s) {
         s.model = 1;
         s.stereoLink = 0.5f;
         s.peakRms = 0.4f;
     },
     nullptr, true},
    {"44.1 kHz, re-learn",
     [](CompSettings& s) {
         s.model = 5;
         s.mkLearn = 0.25f;
     },
     nullptr, false, 90, 44100.0, 60},
    {"96 kHz limiter",
     [](CompSettings& s) {
         s.model = 0;
         s.ratio = 20;
         s.analog = 0.7f;
     },
     nullptr, false, 90, 96000.0},
    {"rms, live make-up",
     [](CompSettings& s) {
         s.peakRms = 1;
         s.mkMode = 1;
         s.mkWindow = 0;
         s.mkResponse = 0.05f;
     },
     nullptr},
    {"live, whole window",
     [](CompSettings& s) {
         s.model = 7;
         s.mkMode = 1;
         s.mkWindow = 2;
     },
     nullptr},
    {"fixed make-up, mix glide",
     [](CompSettings& s) {
         s.autoMakeUp = false;
         s.makeUp = 4;
         s.model = 14;
     },
     [](CompSettings& s, int c) { s.mix = (c / 10) % 2 ? 0.35f : 1.0f; }},
    // No analog stage: linked channels take their gain planar.
    {"clean, mix glide", [](CompSettings&) {},
     [](CompSettings& s, int c) { s.mix = (c / 10) % 2 ? 0.5f : 1.0f; }},
    {"setting changes", [](CompSettings& s) { s.model = 4; },
     [](CompSettings& s, int c) {
         static const int kModels[] = {4, 5, 10, 2, 8, 0, 3};
         s.model = kModels[(c / 7) % 7];
         s.threshold = -30.0f + (float)(c % 5) * 4.0f;
         s.ratio = 1.0f + (float)(c % 9) * 2.4f;
         s.stereoLink = c % 4 == 3 ? 0.6f : 1.0f;
         s.analog = c % 6 == 5 ? 0.4f : 1.0f;
         s.autoMakeUp = c % 8 != 7;
         s.autoRelease = c % 3 == 2;
         s.mkMode = (c / 11) % 2;
     }},
};

// Runs one case with chunks of the given length through Tick on one instance and
// Run on another. A frame index in poison gets a NaN / infinite sample.
void RunCase(const Case& cs, int chunk, const std::vector<long>& poison = {}) {
    DenormalGuard guard;
    CompSettings s = Typical();
    cs.base(s);
    Compressor tick, block;
    tick.Prepare(cs.rate, s);
    block.Prepare(cs.rate, s);
    Programme prog, keyProg;
    keyProg.seed = 99;
    std::vector<float> l(chunk), r(chunk), kl(chunk), kr(chunk), gr(chunk);
    std::vector<float> tl(chunk), tr(chunk), tgr(chunk);
    const int chunks = cs.chunks * 256 / chunk + 1;
    long frame = 0;
    for (int c = 0; c < chunks; ++c) {
        if (cs.change) cs.change(s, c * chunk / 256);
        tick.Set(s);
        block.Set(s);
        if (c * chunk / 256 == cs.relearnAt && (c - 1) * chunk / 256 != cs.relearnAt) {
            tick.StartLearn();
            block.StartLearn();
        }
        for (int i = 0; i < chunk; ++i, ++frame) {
            prog.Next(l[i], r[i]);
            keyProg.Next(kl[i], kr[i]);
            for (long p : poison)
                if (p == frame)
                    l[i] = (p % 2) ? std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::quiet_NaN();
        }
        tl = l, tr = r;
        for (int i = 0; i < chunk; ++i) {
            float f[2] = {tl[i], tr[i]}, k[2] = {kl[i], kr[i]};
            tick.Tick(f, 2, cs.key ? k : nullptr);
            tl[i] = f[0], tr[i] = f[1];
            tgr[i] = tick.currentGr;
        }
        block.Run(l.data(), r.data(), chunk, cs.key ? kl.data() : nullptr, cs.key ? kr.data() : nullptr,
                  gr.data());
        for (int i = 0; i < chunk; ++i) {
            ASSERT_TRUE(Same(l[i], tl[i]) && Same(r[i], tr[i]) && Same(gr[i], tgr[i]))
                << cs.name << ", chunk " << chunk << ": frame " << c * chunk + i << " out " << l[i] << " "
                << r[i] << " gr " << gr[i] << ", per frame " << tl[i] << " " << tr[i] << " gr " << tgr[i];
        }
        if (c % 8 == 0 || c == chunks - 1) {
            const std::string where =
                std::string(cs.name) + ", chunk " + std::to_string(chunk) + " #" + std::to_string(c);
            ExpectSameState(tick, block, where.c_str());
            if (::testing::Test::HasFailure()) return;
        }
        ASSERT_EQ(tick.Finite(), block.Finite()) << cs.name << ", chunk " << chunk << " #" << c;
        if (!tick.Finite()) {  // what the strip does with a poisoned compressor
            tick.Reset();
            block.Reset();
        }
    }
}

}  // namespace

TEST(CompressorBlock, RunEqualsTickFrameByFrame) {
    for (const Case& cs : kCases)
        for (int chunk : {256, 64, 7, 1, 100}) {
            if (chunk == 1 && cs.chunks > 20) {
                // Frame-sized chunks are slow to check; a shorter stretch covers them.
                Case shorter = cs;
                shorter.chunks = 20;
                RunCase(shorter, chunk);
            } else {
                RunCase(cs, chunk);
            }
            if (HasFailure()) return;
        }
}

TEST(CompressorBlock, NonFiniteSamplesAndRecovery) {
    for (const Case& cs : kCases) {
        RunCase(cs, 256, {4000, 4001, 9001});
        RunCase(cs, 7, {12345});
        if (HasFailure()) return;
    }
}

TEST(CompressorBlock, NonFiniteReductionFallsBackToTick) {
    CompSettings s = Typical();
    s.model = 9;
    Compressor tick, block;
    tick.Prepare(kFs, s);
    block.Prepare(kFs, s);
    tick.gr[1] = block.gr[1] = std::numeric_limits<float>::quiet_NaN();
    Programme prog;
    std::vector<float> l(256), r(256), gr(256);
    for (int i = 0; i < 256; ++i) prog.Next(l[i], r[i]);
    std::vector<float> tl = l, tr = r;
    block.Run(l.data(), r.data(), 256, nullptr, nullptr, gr.data());
    for (int i = 0; i < 256; ++i) {
        float f[2] = {tl[i], tr[i]};
        tick.Tick(f, 2, nullptr);
        ASSERT_TRUE(Same(f[0], l[i]) && Same(f[1], r[i]) && Same(tick.currentGr, gr[i])) << i;
    }
    ExpectSameState(tick, block, "non-finite reduction");
}

// Two compressors alike, except that the loudness filters of `running` never rest.
struct Twins {
    Compressor resting, running;
    explicit Twins(const CompSettings& s) {
        resting.Prepare(kFs, s);
        running.Prepare(kFs, s);
        running.kBacklogMask = -1;
    }
};

// A sample that is not finite while the loudness filters rest poisons the compressor
// as it would with them running: the strip sees it in the same chunk and resets. The
// key is external and finite, so only the loudness filters see the bad sample.
TEST(CompressorBlock, NonFiniteSampleWhileFiltersRest) {
    DenormalGuard guard;
    CompSettings s = Typical();
    s.mkLearn = 0.25f;
    Twins twins(s);
    Compressor &resting = twins.resting, &running = twins.running;
    Programme prog, keyProg;
    keyProg.seed = 99;
    std::vector<float> l(256), r(256), rl(256), rr(256), kl(256), kr(256);
    int poisonAt = -1, resets = 0;
    for (int c = 0; c < 200; ++c) {
        if (poisonAt < 0 && resting.learnState == 2) poisonAt = c + 5;
        resting.Set(s);
        running.Set(s);
        for (int i = 0; i < 256; ++i) {
            prog.Next(l[i], r[i]);
            keyProg.Next(kl[i], kr[i]);
        }
        if (c == poisonAt) r[77] = std::numeric_limits<float>::quiet_NaN();
        rl = l, rr = r;
        resting.Run(l.data(), r.data(), 256, kl.data(), kr.data(), nullptr);
        running.Run(rl.data(), rr.data(), 256, kl.data(), kr.data(), nullptr);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(Same(l[i], rl[i]) && Same(r[i], rr[i])) << "chunk " << c << " frame " << i;
        ASSERT_EQ(resting.Finite(), running.Finite()) << "chunk " << c;
        if (!running.Finite()) {
            resting.Reset();
            running.Reset();
            ++resets;
        }
    }
    ASSERT_GT(poisonAt, 0) << "the learn finished";
    EXPECT_EQ(resets, 1);
}

// Held make-up lets the input's loudness filters rest. A later learn or a switch to
// LIVE must find them as if they had run: bit for bit after a short hold, and after
// a hold longer than the frames kept for them, within far less than the -120 dB
// the engine answers for.
TEST(CompressorBlock, RestingLoudnessFiltersResumeAsIfTheyHadRun) {
    DenormalGuard guard;
    for (const bool toLive : {false, true})
        for (const double holdSeconds : {0.1, 2.0}) {
            CompSettings s = Typical();
            s.mkLearn = 0.25f;
            Twins twins(s);
            Compressor &resting = twins.resting, &running = twins.running;
            Programme prog;
            std::vector<float> l(256), r(256), rl(256), rr(256);
            double worst = 0.0;
            int event = -1;
            for (int c = 0; event < 0 || c < event + 100; ++c) {
                if (event < 0 && resting.learnState == 2) event = c + (int)(holdSeconds * kFs / 256);
                if (c == event) {
                    if (toLive) {
                        s.mkMode = 1;
                    } else {
                        resting.StartLearn();
                        running.StartLearn();
                    }
                }
                resting.Set(s);
                running.Set(s);
                for (int i = 0; i < 256; ++i) prog.Next(l[i], r[i]);
                rl = l, rr = r;
                resting.Run(l.data(), r.data(), 256, nullptr, nullptr, nullptr);
                running.Run(rl.data(), rr.data(), 256, nullptr, nullptr, nullptr);
                for (int i = 0; i < 256; ++i)
                    worst =
                        std::max({worst, (double)std::fabs(l[i] - rl[i]), (double)std::fabs(r[i] - rr[i])});
            }
            const std::string where = std::string(toLive ? "to LIVE" : "re-learn") + " after " +
                                      std::to_string(holdSeconds) + " s held";
            ASSERT_EQ(resting.learnVersion, toLive ? 1 : 2) << where;
            if (holdSeconds < 0.2) {
                EXPECT_EQ(worst, 0.0) << where;
                ExpectSameState(resting, running, where.c_str());
            } else {
                EXPECT_LT(worst, 1e-9) << where;
                EXPECT_NEAR(resting.heldMakeUp, running.heldMakeUp, 1e-6) << where;
                EXPECT_NEAR(resting.liveMakeUp, running.liveMakeUp, 1e-6) << where;
                EXPECT_NEAR(resting.liveIn, running.liveIn, 1e-9 * running.liveIn) << where;
            }
        }
}
