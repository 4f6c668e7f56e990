// Per-frame cost of the EQ alone, with the strip's own EQ settings of the three
// CPU-target cases, new settings every 256-frame chunk as the strip applies them.
#include <benchmark/benchmark.h>

#include "bench/BlockBenchUtil.h"

#include <cmath>
#include <vector>

#include "bench/StripSettings.h"
#include "common/Settings.h"
#include "dsp/Eq.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Variance.h"

using namespace chstrip;

namespace {

constexpr int kChunk = 256;
constexpr int kSource = 48000;

EqSettings EqOf(int which) {
    const ParamArray a = which == 0   ? zvbench::DefaultSetting()
                         : which == 1 ? zvbench::TypicalSetting()
                                      : zvbench::AllOnSetting();
    Options o;
    o.varSlot = 3;
    EqSettings es = MakeEqSettings(a, a[p::ExpertMode] >= 0.5f, -1);
    ApplyEqVariance(es, o);
    return es;
}

// Arg 0: setting (0 default, 1 typical, 2 all-on); arg 1: 1 the block method, 0 per-frame Tick.
void BM_EqChunk(benchmark::State& state) {
    const EqSettings es = EqOf(static_cast<int>(state.range(0)));
    const bool block = state.range(1) != 0;
    std::vector<float> srcL(kSource), srcR(kSource);
    for (int i = 0; i < kSource; ++i) {
        const double ph = 2.0 * 3.14159265358979323846 * 220.0 * i / 48000.0;
        srcL[i] = (float)(0.3 * std::sin(ph) + 0.05 * std::sin(ph * 23.1));
        srcR[i] = (float)(0.25 * std::sin(ph * 1.01) + 0.05 * std::sin(ph * 31.7));
    }
    EqModule eq;
    eq.Prepare(48000.0, es);
    float l[kChunk], r[kChunk];
    int pos = 0;
    for (auto _ : state) {
        std::copy(srcL.begin() + pos, srcL.begin() + pos + kChunk, l);
        std::copy(srcR.begin() + pos, srcR.begin() + pos + kChunk, r);
        pos = (pos + kChunk) % (kSource - kChunk);
        eq.Set(es);
        if (block) {
            eq.Run(l, r, kChunk);
        } else {
            blockbench::TickEach(eq, l, r, kChunk);
        }
        eq.Flush();
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.counters["frame"] = blockbench::PerFrame();
}
BENCHMARK(BM_EqChunk)->ArgsProduct({{0, 1, 2}, {0, 1}});
// The same over a fixed 400 chunks from the start, for instruction counts
// (valgrind --tool=callgrind ... --benchmark_filter=EqChunkFixed/2/1).
BENCHMARK(BM_EqChunk)->Name("BM_EqChunkFixed")->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(400);

}  // namespace
