// Per-frame cost of the meters' and loudness measurements' block forms over
// 256-frame chunks, next to the frame-by-frame forms they replace.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/BlockBenchUtil.h"
#include "dsp/Loudness.h"
#include "dsp/Meters.h"

using namespace chstrip;

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
// 192000 frames are exactly 750 chunks of 256, so one walk uses every frame before it wraps.
constexpr int kFrames = 4 * 48000;

// Programme-like stereo material around -12 dBFS, two signals (in and out).
struct Source {
    std::vector<float> l, r, l2, r2;
    // l2 and r2 are sized up front because the loop writes them by index, while l and r take over
    // the generated buffers, which must hold at least kFrames values. The second signal follows
    // the first with unequal channels: l = r = 0.2 gives l2 = 0.16 and r2 = 0.12.
    Source() : l2(kFrames), r2(kFrames) {
        blockbench::Stereo p = blockbench::MakeProgramme(kFrames);
        l = std::move(p.l);
        r = std::move(p.r);
        for (int i = 0; i < kFrames; ++i) {
            l2[i] = 0.7f * l[i] + 0.1f * r[i];
            r2[i] = 0.6f * r[i];
        }
    }
};

// Built on the first call, then shared read-only. The benchmarks reach it before their timed
// loops, so generating the material isn't measured.
const Source& Src() {
    static const Source s;
    return s;
}

// Makes the values count as read and written, so no running value is dropped.
template <class... T>
void Keep(T&... v) {
    (benchmark::DoNotOptimize(&v), ...);
    benchmark::ClobberMemory();
}

// Walks the source one chunk per iteration.
template <class Fn>
void Chunks(benchmark::State& state, Fn fn) {
    int pos = 0;
    for (auto _ : state) {
        fn(pos);
        pos += kBlock;
        // The test looks at the end of the next chunk, so fn may read pos to pos + 255 unchecked:
        // after the chunk at 191744, pos becomes 192000 and goes back to 0.
        if (pos + kBlock > kFrames) pos = 0;
    }
    state.counters["frame"] = blockbench::PerFrame();
}

void BM_LevelMeterTick2(benchmark::State& state) {
    const Source& s = Src();
    LevelMeter m;
    m.Prepare(kRate);
    Chunks(state, [&](int pos) {
        for (int i = 0; i < kBlock; ++i) m.Tick2(s.l[pos + i], s.r[pos + i]);
        Keep(m);
    });
}
BENCHMARK(BM_LevelMeterTick2);

void BM_LevelMeterRun2(benchmark::State& state) {
    const Source& s = Src();
    LevelMeter m;
    m.Prepare(kRate);
    Chunks(state, [&](int pos) {
        m.Run2(&s.l[pos], &s.r[pos], kBlock);
        Keep(m);
    });
}
BENCHMARK(BM_LevelMeterRun2);

// Input meter, output meter and correlation as three passes, then as one.
void BM_MetersThreePasses(benchmark::State& state) {
    const Source& s = Src();
    LevelMeter in, out;
    in.Prepare(kRate);
    out.Prepare(kRate);
    float lr = 0, ll = 0, rr = 0;
    Chunks(state, [&](int pos) {
        // The meters' contents count as changed before each chunk, so their updates can't be
        // dropped though nothing here reads a level.
        Keep(in, out);
        in.Run2(&s.l[pos], &s.r[pos], kBlock);
        out.Run2(&s.l2[pos], &s.r2[pos], kBlock);
        CorrelationBlock(&s.l2[pos], &s.r2[pos], kBlock, 0.9999f, lr, ll, rr);
        Keep(lr, ll, rr);
    });
}
BENCHMARK(BM_MetersThreePasses);

void BM_MetersFused(benchmark::State& state) {
    const Source& s = Src();
    LevelMeter in, out;
    in.Prepare(kRate);
    out.Prepare(kRate);
    // Declared outside the lambda so that, like the meters, they outlive a chunk. Signals and the
    // 0.9999 factor match the three-pass version, which keeps the two timings comparable.
    float lr = 0, ll = 0, rr = 0;
    Chunks(state, [&](int pos) {
        Keep(in, out);
        RunStereoMeters(in, &s.l[pos], &s.r[pos], out, &s.l2[pos], &s.r2[pos], kBlock, 0.9999f, lr, ll, rr);
        Keep(lr, ll, rr);
    });
}
BENCHMARK(BM_MetersFused);

void BM_CorrelationBlock(benchmark::State& state) {
    const Source& s = Src();
    float lr = 0, ll = 0, rr = 0;
    Chunks(state, [&](int pos) {
        CorrelationBlock(&s.l[pos], &s.r[pos], kBlock, 0.9999f, lr, ll, rr);
        Keep(lr, ll, rr);
    });
}
BENCHMARK(BM_CorrelationBlock);

void BM_CompHistoryRunPassed(benchmark::State& state) {
    const Source& s = Src();
    auto h = std::make_unique<CompHistory>();
    h->Prepare(kRate);
    Chunks(state, [&](int pos) {
        h->RunPassed(&s.l[pos], &s.r[pos], kBlock);
        // Plays the reader: moving read up to write after each chunk leaves nothing unread,
        // however long the run.
        h->read.store(h->write.load());
        benchmark::DoNotOptimize(h->maxIn);
    });
}
BENCHMARK(BM_CompHistoryRunPassed);

// A compressor's history as the module feeds it: in, out and reduction.
void BM_CompHistoryRun(benchmark::State& state) {
    const Source& s = Src();
    auto h = std::make_unique<CompHistory>();
    h->Prepare(kRate);
    std::vector<float> gr(kFrames);
    // The reduction follows the left input and is never negative, for example 1.5 for a sample of
    // -0.25. Filling it here keeps its cost out of the timing.
    for (int i = 0; i < kFrames; ++i) gr[i] = 6.0f * std::fabs(s.l[i]);
    Chunks(state, [&](int pos) {
        h->Run(&s.l[pos], &s.r[pos], &s.l2[pos], &s.r2[pos], &gr[pos], kBlock);
        h->read.store(h->write.load());
        benchmark::DoNotOptimize(h->maxIn);
    });
}
BENCHMARK(BM_CompHistoryRun);

void BM_SatDecayPeaksRun(benchmark::State& state) {
    const Source& s = Src();
    float in = 0.0f, out = 0.0f;
    Chunks(state, [&](int pos) {
        DecayPeaksRun(in, out, 0.99993f, &s.l[pos], &s.r[pos], &s.l2[pos], &s.r2[pos], kBlock);
        Keep(in, out);
    });
}
BENCHMARK(BM_SatDecayPeaksRun);

void BM_AnalyzerPushRun(benchmark::State& state) {
    const Source& s = Src();
    auto a = std::make_unique<AnalyzerRing>();
    Chunks(state, [&](int pos) {
        a->PushRun(&s.l[pos], &s.r[pos], kBlock);
        a->read.store(a->write.load());
    });
}
BENCHMARK(BM_AnalyzerPushRun);

// Auto gain as the all-on setting runs it: measuring, the result never reached.
void PrepareAutoGain(AutoGain& ag) {
    KWeightingCoefficients(kRate, ag.stage1, ag.stage2);
    ag.target = 1 << 30;
}

void BM_AutoGainFrameByFrame(benchmark::State& state) {
    const Source& s = Src();
    AutoGain ag;
    PrepareAutoGain(ag);
    ag.active = true;
    Chunks(state, [&](int pos) {
        for (int i = pos; i < pos + kBlock; ++i) {
            double iL, iR, oL, oR;
            // States 0 and 2 serve the input, 1 and 3 the output, so the two signals' filters keep
            // separate histories, which carry over between chunks.
            KWeightPair(ag.stage1, ag.stage2, ag.states[0], ag.states[2], s.l[i], s.r[i], iL, iR);
            KWeightPair(ag.stage1, ag.stage2, ag.states[1], ag.states[3], s.l2[i], s.r2[i], oL, oR);
            ag.inSum += iL * iL;
            ag.outSum += oL * oL;
            ag.inSum += iR * iR;
            ag.outSum += oR * oR;
            if (++ag.count >= ag.period) {
                // The sums are copied out and the counters cleared before CloseBlock runs, so it
                // gets the finished energies as arguments. The period needn't line up with kBlock,
                // hence the test on every frame.
                const double inS = ag.inSum, outS = ag.outSum;
                ag.count = 0;
                ag.inSum = ag.outSum = 0.0;
                ag.CloseBlock(inS, outS);
            }
        }
        benchmark::DoNotOptimize(ag.inSum);
    });
}
BENCHMARK(BM_AutoGainFrameByFrame);

void BM_AutoGainRunStereo(benchmark::State& state) {
    const Source& s = Src();
    AutoGain ag;
    PrepareAutoGain(ag);
    const std::atomic<int> listen{-1};
    Chunks(state, [&](int pos) {
        ag.RunStereo(&s.l[pos], &s.r[pos], &s.l2[pos], &s.r2[pos], kBlock, listen);
        benchmark::DoNotOptimize(ag.inSum);
    });
}
BENCHMARK(BM_AutoGainRunStereo);

// The hosted slots' shared loudness filters over deferred frames.
struct Interleaved {
    std::vector<float> f;
    // Left goes to even and right to odd places, so frame 3 sits in f[6] and f[7].
    Interleaved() : f(2 * kFrames) {
        const Source& s = Src();
        for (int i = 0; i < kFrames; ++i) {
            f[2 * i] = s.l[i];
            f[2 * i + 1] = s.r[i];
        }
    }
};

void BM_SlotPairFrameByFrame(benchmark::State& state) {
    static const Interleaved in;
    KCoefs s1, s2;
    KWeightingCoefficients(kRate, s1, s2);
    double a[4] = {}, b[4] = {}, sums[4] = {};
    Chunks(state, [&](int pos) {
        for (int i = pos; i < pos + kBlock; ++i) {
            double yL, yR;
            KWeightPair(s1, s2, a, b, in.f[2 * i], in.f[2 * i + 1], yL, yR);
            const double sL = yL * yL, sR = yR * yR;
            // The pair is filtered once per frame, then both channels' energy goes into each of
            // the four sums: outputs of 0.5 and 0.1 add 0.25 + 0.01 = 0.26 to each.
            for (double& s : sums) {
                s += sL;
                s += sR;
            }
        }
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_SlotPairFrameByFrame);

void BM_SlotPairSumRun(benchmark::State& state) {
    static const Interleaved in;
    KCoefs s1, s2;
    KWeightingCoefficients(kRate, s1, s2);
    double a[4] = {}, b[4] = {}, sums[4] = {};
    Chunks(state, [&](int pos) {
        // pos counts frames but f holds two values per frame, so the chunk at pos 256 starts at
        // f[512] and covers 512 floats.
        KWeightPairSumRun(s1, s2, a, b, &in.f[2 * pos], kBlock, sums[0], sums[1], sums[2], sums[3]);
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_SlotPairSumRun);

}  // namespace
