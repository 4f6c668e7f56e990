// The meters' and loudness measurements' block forms against their
// frame-by-frame forms, side by side: every value and state bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/Loudness.h"
#include "dsp/Meters.h"

using namespace chstrip;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stereo programme: tones and noise with level steps, a stretch of silence
// long enough for the smoothed squares to fall below their floor, full scale,
// and (when asked) a NaN in one channel and an infinity in the other.
struct Programme {
    std::vector<float> l, r;
    Programme(int n, bool bad) : l(n), r(n) {
        unsigned s = 2024u;
        for (int i = 0; i < n; ++i) {
            s = s * 1664525u + 1013904223u;
            const float noise = ((s >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.05f;
            const float level = (i / 700) % 3 == 0 ? 0.9f : ((i / 700) % 3 == 1 ? 0.2f : 0.02f);
            const float tone = level * (float)std::sin(2 * 3.14159265 * 440.0 * i / 48000.0);
            l[i] = tone + noise;
            r[i] = 0.7f * tone - noise + 0.1f * (float)std::sin(2 * 3.14159265 * 5100.0 * i / 48000.0);
        }
        // Silence: the smoothed squares decay to their floor.
        for (int i = n / 4; i < n / 4 + 2 * n / 5; ++i) l[i] = r[i] = 0.0f;
        l[n - 40] = 1.0f;
        r[n - 39] = -1.0f;
        if (bad) {
            l[n / 8] = kNaN;
            r[n / 8 + 3] = kInf;
            r[n - 20] = kNaN;
        }
    }
};

// The two K-weighting stage sets the block forms must handle: the designed
// ones (stage 2 a plain high-pass) and a general stage 2.
void Coefs(double rate, bool general, KCoefs& s1, KCoefs& s2) {
    KWeightingCoefficients(rate, s1, s2);
    if (general) {
        s2.b0 = 0.97;
        s2.b1 = -1.93;
        s2.b2 = 0.96;
    }
}

// Bit-equal values. NaN equals any NaN: which operand's payload an add hands
// on is the compiler's choice (it may commute a scalar add), so the sign of a
// NaN is not part of the frame-by-frame result either.
template <class T>
bool Same(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0 || (std::isnan(a) && std::isnan(b));
}

void ExpectSameMeter(const LevelMeter& a, const LevelMeter& b, const char* where) {
    const float fa[] = {a.ms, a.peak, a.msL, a.msR, a.peakL, a.peakR, a.diffMs, a.sumMs};
    const float fb[] = {b.ms, b.peak, b.msL, b.msR, b.peakL, b.peakR, b.diffMs, b.sumMs};
    const char* names[] = {"ms", "peak", "msL", "msR", "peakL", "peakR", "diffMs", "sumMs"};
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(Same(fa[k], fb[k])) << where << " " << names[k] << " " << fa[k] << " vs " << fb[k];
    EXPECT_EQ(a.channels, b.channels) << where;
}

// Chunk sizes cycled through a run, with 1, 7, 64 and 256 among them.
const int kChunks[] = {256, 1, 7, 64, 3, 256, 5, 2, 255, 64, 4, 1, 9};

struct Case {
    const char* name;
    double rate;
    bool bad;
};
const Case kCases[] = {
    {"48k", 48000.0, false}, {"44k1 with NaN and inf", 44100.0, true}, {"96k", 96000.0, false}};

TEST(MetersBlock, Run2AndFusedMetersMatchTickByTick) {
    for (const Case& c : kCases) {
        const Programme in(12000, c.bad);
        // A second signal for the output meter: the input, scaled and shifted.
        Programme out(12000, c.bad);
        for (size_t i = 0; i < out.l.size(); ++i) {
            out.l[i] = 0.5f * in.r[(i + 11) % in.r.size()];
            out.r[i] = -1.3f * in.l[(i + 5) % in.l.size()];
        }
        LevelMeter runIn, tickIn, runOut, tickOut, fusedIn, fusedOut;
        for (LevelMeter* m : {&runIn, &tickIn, &runOut, &tickOut, &fusedIn, &fusedOut}) m->Prepare(c.rate);
        const float d = 0.9999f;
        float corrBlock[3] = {0.0f, 0.0f, 0.0f}, corrFused[3] = {0.0f, 0.0f, 0.0f},
              corrTick[3] = {0.0f, 0.0f, 0.0f};
        size_t pos = 0;
        for (int chunk = 0; pos < in.l.size(); ++chunk) {
            const int n = (int)std::min<size_t>(kChunks[chunk % 13], in.l.size() - pos);
            // In the silence: smoothed squares just above their floor, so
            // they cross it within the stretch.
            if (pos >= in.l.size() / 4 + 1000 && pos < in.l.size() / 4 + 1300)
                for (LevelMeter* m : {&runIn, &tickIn, &runOut, &tickOut, &fusedIn, &fusedOut})
                    m->ms = m->msL = m->msR = 1.05e-20f;
            const float *il = &in.l[pos], *ir = &in.r[pos], *ol = &out.l[pos], *orr = &out.r[pos];
            runIn.Run2(il, ir, n);
            runOut.Run2(ol, orr, n);
            CorrelationBlock(ol, orr, n, d, corrBlock[0], corrBlock[1], corrBlock[2]);
            RunStereoMeters(fusedIn, il, ir, fusedOut, ol, orr, n, d, corrFused[0], corrFused[1],
                            corrFused[2]);
            for (int i = 0; i < n; ++i) {
                tickIn.Tick2(il[i], ir[i]);
                tickOut.Tick2(ol[i], orr[i]);
                // The strip's per-frame correlation.
                corrTick[0] = d * corrTick[0] + (1.0f - d) * ol[i] * orr[i];
                corrTick[1] = d * corrTick[1] + (1.0f - d) * ol[i] * ol[i];
                corrTick[2] = d * corrTick[2] + (1.0f - d) * orr[i] * orr[i];
            }
            pos += n;
            SCOPED_TRACE(testing::Message() << c.name << " chunk " << chunk);
            ExpectSameMeter(runIn, tickIn, "in");
            ExpectSameMeter(runOut, tickOut, "out");
            ExpectSameMeter(fusedIn, tickIn, "fused in");
            ExpectSameMeter(fusedOut, tickOut, "fused out");
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(Same(corrBlock[k], corrTick[k])) << k;
                EXPECT_TRUE(Same(corrFused[k], corrTick[k])) << k;
            }
            // Publishing between chunks resets the peaks; a mono tick leaves
            // channels at 1 for the next run to set back.
            if (chunk % 4 == 3)
                for (LevelMeter* m : {&runIn, &tickIn, &runOut, &tickOut, &fusedIn, &fusedOut}) m->Publish();
            if (chunk % 5 == 4) {
                const float f = 0.25f;
                for (LevelMeter* m : {&runIn, &tickIn, &fusedIn}) m->Tick(&f, 1);
            }
        }
    }
}

// A history fed through RunPassed and one fed TickPassed per frame: same
// points, same open period.
template <class H>
void ExpectSameHistory(const H& a, const H& b, const char* where) {
    ASSERT_EQ(a.write.load(), b.write.load()) << where;
    EXPECT_EQ(a.count, b.count) << where;
    EXPECT_TRUE(Same(a.maxIn, b.maxIn)) << where;
    EXPECT_TRUE(Same(a.maxOut, b.maxOut)) << where;
    const int64_t n = std::min<int64_t>(a.write.load(), H::kSize);
    EXPECT_EQ(std::memcmp(a.ring, b.ring, sizeof(a.ring[0]) * n), 0) << where;
}

TEST(MetersBlock, PassedRunMatchesPassedTicks) {
    // 48 kHz: 240-frame points; 1 kHz: 5; a tiny rate: one frame a point.
    for (double rate : {48000.0, 1000.0, 10.0}) {
        for (bool bad : {false, true}) {
            const Programme p(6000, bad);
            auto ca = std::make_unique<CompHistory>(), cb = std::make_unique<CompHistory>();
            auto da = std::make_unique<DsHistory>(), db = std::make_unique<DsHistory>();
            ca->Prepare(rate);
            cb->Prepare(rate);
            da->Prepare(rate);
            db->Prepare(rate);
            size_t pos = 0;
            for (int chunk = 0; pos < p.l.size(); ++chunk) {
                const int n = (int)std::min<size_t>(kChunks[chunk % 13], p.l.size() - pos);
                ca->RunPassed(&p.l[pos], &p.r[pos], n);
                da->RunPassed(&p.l[pos], &p.r[pos], n);
                for (int i = 0; i < n; ++i) {
                    // The strip's per-frame peak of a stereo frame.
                    const float a = std::fabs(p.l[pos + i]), b = std::fabs(p.r[pos + i]);
                    const float pk = b > a ? b : a;
                    cb->TickPassed(pk);
                    db->TickPassed(pk);
                }
                pos += n;
                SCOPED_TRACE(testing::Message() << "rate " << rate << " bad " << bad << " chunk " << chunk);
                ExpectSameHistory(*ca, *cb, "comp");
                ExpectSameHistory(*da, *db, "ds");
            }
        }
    }
}

// A per-frame value track for the module feeds: positive and negative, zeros
// of both signs and (when asked) a NaN.
std::vector<float> Track(const Programme& p, float scale, float shift, bool bad) {
    std::vector<float> v(p.l.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::isfinite(p.l[i]) ? scale * p.l[i] + shift : 0.5f;
    for (size_t i = 5; i < v.size(); i += 97) v[i] = (i / 97) % 2 ? 0.0f : -0.0f;
    if (bad) v[v.size() / 3] = kNaN;
    return v;
}

inline float FramePeak(float l, float r) {
    const float a = std::fabs(l), b = std::fabs(r);
    return b > a ? b : a;
}

TEST(MetersBlock, ModuleHistoryRunsMatchTicks) {
    for (double rate : {48000.0, 1000.0}) {
        for (bool bad : {false, true}) {
            const Programme in(5000, bad);
            Programme out(5000, bad);
            for (size_t i = 0; i < out.l.size(); ++i) {
                out.l[i] = 0.6f * in.l[(i + 7) % in.l.size()];
                out.r[i] = 0.4f * in.r[i];
            }
            const std::vector<float> gr = Track(in, 12.0f, -0.2f, bad), lv0 = Track(in, 1.0f, 0.0f, bad),
                                     lv1 = Track(out, -2.0f, 0.1f, bad), gr0 = Track(out, 6.0f, 0.0f, bad),
                                     gr1 = Track(in, -6.0f, 0.3f, bad);
            auto ca = std::make_unique<CompHistory>(), cb = std::make_unique<CompHistory>();
            auto da = std::make_unique<DsHistory>(), db = std::make_unique<DsHistory>();
            ca->Prepare(rate);
            cb->Prepare(rate);
            da->Prepare(rate);
            db->Prepare(rate);
            size_t pos = 0;
            for (int chunk = 0; pos < in.l.size(); ++chunk) {
                const int n = (int)std::min<size_t>(kChunks[chunk % 13], in.l.size() - pos);
                ca->Run(&in.l[pos], &in.r[pos], &out.l[pos], &out.r[pos], &gr[pos], n);
                const float* levels[2] = {&lv0[pos], &lv1[pos]};
                const float* grs[2] = {&gr0[pos], &gr1[pos]};
                da->Run(&in.l[pos], &in.r[pos], &out.l[pos], &out.r[pos], levels, grs, n);
                for (size_t i = pos; i < pos + n; ++i) {
                    const float pi = FramePeak(in.l[i], in.r[i]), po = FramePeak(out.l[i], out.r[i]);
                    cb->Tick(pi, po, gr[i]);
                    const float lv[2] = {lv0[i], lv1[i]}, g[2] = {gr0[i], gr1[i]};
                    db->Tick(pi, po, lv, g);
                }
                pos += n;
                SCOPED_TRACE(testing::Message() << "rate " << rate << " bad " << bad << " chunk " << chunk);
                ExpectSameHistory(*ca, *cb, "comp");
                EXPECT_TRUE(Same(ca->maxGr, cb->maxGr));
                ExpectSameHistory(*da, *db, "ds");
                for (int b = 0; b < 2; ++b) {
                    EXPECT_TRUE(Same(da->maxLevel[b], db->maxLevel[b])) << b;
                    EXPECT_TRUE(Same(da->maxGr[b], db->maxGr[b])) << b;
                }
            }
        }
    }
}

TEST(MetersBlock, RaiseMaxRunMatchesValueByValue) {
    const Programme p(600, true);
    const std::vector<float> x = Track(p, 1.0f, -0.3f, true);
    // Starts below zero (zeros then rise it, the first one's sign counts),
    // at -0, at +0, above everything, NaN.
    for (float start : {-1.0f, -kInf, -0.0f, 0.0f, 0.25f, 10.0f, kNaN}) {
        for (int n : {1, 3, 7, 64, 256, 600}) {
            for (int off : {0, 5}) {
                float run = start, tick = start;
                RaiseMaxRun(run, &x[off], n - off > 0 ? n - off : 1);
                for (int k = 0; k < (n - off > 0 ? n - off : 1); ++k)
                    if (x[off + k] > tick) tick = x[off + k];
                EXPECT_TRUE(Same(run, tick)) << start << " " << n << " " << off;
            }
        }
    }
    // All zeros from below zero: which zero comes first decides the sign.
    const float zeros[6] = {-0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f};
    float m = -1.0f;
    RaiseMaxRun(m, zeros, 6);
    EXPECT_TRUE(std::signbit(m));
}

TEST(MetersBlock, DecayPeaksRunMatchesFrameByFrame) {
    const Programme in(4000, true);
    const float decay = (float)std::exp(-1.0 / (0.3 * 48000.0));
    float runIn = 0.0f, runOut = 0.0f, tickIn = 0.0f, tickOut = 0.0f;
    size_t pos = 0;
    for (int chunk = 0; pos < in.l.size(); ++chunk) {
        const int n = (int)std::min<size_t>(kChunks[chunk % 13], in.l.size() - pos);
        // Out: the input a little quieter and later.
        std::vector<float> ol(n), orr(n);
        for (int i = 0; i < n; ++i) {
            ol[i] = 0.7f * in.r[(pos + i + 3) % in.r.size()];
            orr[i] = 0.5f * in.l[pos + i];
        }
        DecayPeaksRun(runIn, runOut, decay, &in.l[pos], &in.r[pos], ol.data(), orr.data(), n);
        for (int i = 0; i < n; ++i) {
            tickIn = std::max(tickIn * decay, FramePeak(in.l[pos + i], in.r[pos + i]));
            tickOut = std::max(tickOut * decay, FramePeak(ol[i], orr[i]));
        }
        pos += n;
        ASSERT_TRUE(Same(runIn, tickIn)) << chunk;
        ASSERT_TRUE(Same(runOut, tickOut)) << chunk;
    }
}

TEST(MetersBlock, AnalyzerPushRunMatchesPushes) {
    const Programme p(3000, true);
    auto a = std::make_unique<AnalyzerRing>(), b = std::make_unique<AnalyzerRing>();
    // Start close to full, so a run fills the ring and drops the rest.
    for (AnalyzerRing* ring : {a.get(), b.get()}) {
        ring->write.store(5 * AnalyzerRing::kSize + 17);
        ring->read.store(4 * AnalyzerRing::kSize + 17 + 400);
    }
    size_t pos = 0;
    for (int chunk = 0; pos < p.l.size(); ++chunk) {
        const int n = (int)std::min<size_t>(kChunks[chunk % 13], p.l.size() - pos);
        a->PushRun(&p.l[pos], &p.r[pos], n);
        for (int i = 0; i < n; ++i) b->Push(p.l[pos + i], p.r[pos + i]);
        pos += n;
        ASSERT_EQ(a->write.load(), b->write.load()) << chunk;
        // The reader takes some now and then.
        if (chunk % 6 == 5)
            for (AnalyzerRing* ring : {a.get(), b.get()}) ring->read.fetch_add(150);
    }
    EXPECT_GT(a->write.load(), 5 * AnalyzerRing::kSize + 17);
    EXPECT_EQ(std::memcmp(a->frames, b->frames, sizeof(a->frames)), 0);
}

TEST(MetersBlock, KWeightPairSumRunMatchesFrameByFrame) {
    for (const Case& c : kCases) {
        for (bool general : {false, true}) {
            // The strip hands the pair finite frames only.
            Programme p(9000, false);
            std::vector<float> frames(2 * p.l.size());
            for (size_t i = 0; i < p.l.size(); ++i) {
                frames[2 * i] = p.l[i];
                frames[2 * i + 1] = p.r[i];
            }
            KCoefs s1, s2;
            Coefs(c.rate, general, s1, s2);
            double a[2][4] = {}, b[2][4] = {};
            double runSums[4] = {0.5, 0.25, 1e-3, 0.0}, tickSums[4] = {0.5, 0.25, 1e-3, 0.0};
            size_t pos = 0;
            for (int chunk = 0; pos < p.l.size(); ++chunk) {
                const int n = (int)std::min<size_t>(kChunks[chunk % 13], p.l.size() - pos);
                KWeightPairSumRun(s1, s2, a[0], b[0], &frames[2 * pos], n, runSums[0], runSums[1], runSums[2],
                                  runSums[3]);
                for (int i = 0; i < n; ++i) {
                    double yL, yR;
                    KWeightPair(s1, s2, a[1], b[1], frames[2 * (pos + i)], frames[2 * (pos + i) + 1], yL, yR);
                    const double sL = yL * yL, sR = yR * yR;
                    for (double& s : tickSums) {
                        s += sL;
                        s += sR;
                    }
                }
                pos += n;
                SCOPED_TRACE(testing::Message() << c.name << " general " << general << " chunk " << chunk);
                ASSERT_EQ(std::memcmp(a[0], a[1], sizeof a[0]), 0);
                ASSERT_EQ(std::memcmp(b[0], b[1], sizeof b[0]), 0);
                ASSERT_EQ(std::memcmp(runSums, tickSums, sizeof runSums), 0);
                // A block end: the strip takes the sums and clears them.
                if (chunk % 3 == 2)
                    for (int k = 0; k < 4; ++k) runSums[k] = tickSums[k] = 0.0;
            }
        }
    }
}

// One frame of the measurement: the run's per-frame path.
void AutoGainFrame(AutoGain& ag, float dl, float dr, float ol, float orr, const std::atomic<int>& listen) {
    ag.RunStereo(&dl, &dr, &ol, &orr, 1, listen);
}

void ExpectSameAutoGain(const AutoGain& a, const AutoGain& b) {
    EXPECT_EQ(std::memcmp(a.states, b.states, sizeof a.states), 0);
    EXPECT_TRUE(Same(a.inSum, b.inSum));
    EXPECT_TRUE(Same(a.outSum, b.outSum));
    EXPECT_TRUE(Same(a.inTotal, b.inTotal));
    EXPECT_TRUE(Same(a.outTotal, b.outTotal));
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.accepted, b.accepted);
    EXPECT_EQ(a.active, b.active);
    EXPECT_TRUE(Same(a.resultDb, b.resultDb));
    EXPECT_EQ(a.resultCount, b.resultCount);
}

TEST(MetersBlock, AutoGainRunStereoMatchesFrameByFrame) {
    struct AgCase {
        const char* name;
        double rate;
        bool general;
        int period, target;
        float outScale;  // quiet output, or input below -70 LUFS when the input is scaled
        float inScale;
    };
    const AgCase cases[] = {
        {"48k, result within a chunk", 48000.0, false, 37, 20, 0.5f, 1.0f},
        {"44k1, general stage 2", 44100.0, true, 480, 1000, 1.3f, 1.0f},
        {"96k, silent input never counts", 96000.0, false, 64, 5, 1.0f, 0.0f},
        {"48k, one-frame blocks", 48000.0, false, 1, 300, 0.8f, 1.0f},
    };
    for (const AgCase& c : cases) {
        const Programme p(9000, false);
        AutoGain run, tick;
        for (AutoGain* ag : {&run, &tick}) {
            Coefs(c.rate, c.general, ag->stage1, ag->stage2);
            ag->period = c.period;
            ag->target = c.target;
        }
        std::vector<float> dl(p.l.size()), dr(p.l.size()), ol(p.l.size()), orr(p.l.size());
        for (size_t i = 0; i < p.l.size(); ++i) {
            dl[i] = c.inScale * p.l[i];
            dr[i] = c.inScale * p.r[i];
            ol[i] = c.outScale * p.r[(i + 3) % p.r.size()];
            orr[i] = c.outScale * p.l[i];
        }
        std::atomic<int> listen{-1};
        size_t pos = 0;
        for (int chunk = 0; pos < p.l.size(); ++chunk) {
            const int n = (int)std::min<size_t>(kChunks[chunk % 13], p.l.size() - pos);
            // An EQ band listened to now and then pauses the blocks' counting.
            listen.store(chunk % 7 == 6 ? 2 : -1);
            run.RunStereo(&dl[pos], &dr[pos], &ol[pos], &orr[pos], n, listen);
            for (int i = 0; i < n; ++i)
                AutoGainFrame(tick, dl[pos + i], dr[pos + i], ol[pos + i], orr[pos + i], listen);
            pos += n;
            SCOPED_TRACE(testing::Message() << c.name << " chunk " << chunk);
            ExpectSameAutoGain(run, tick);
            // Switched off and on again after the result: a new measurement.
            if (chunk == 40) run.active = tick.active = false;
        }
        if (c.inScale > 0.0f && c.target < 100) {
            EXPECT_GE(run.resultCount, 1) << c.name;
        }
        if (c.inScale == 0.0f) {
            EXPECT_EQ(run.accepted, 0) << c.name;
        }
    }
}

}  // namespace
