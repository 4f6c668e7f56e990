// The strip at 48 kHz, stereo, 256-frame chunks; reports ns per stereo frame.
#include <benchmark/benchmark.h>

#include "bench/StripSettings.h"

namespace {

void RunStrip(benchmark::State& state, const chstrip::ParamArray& params) {
    zvbench::StripRun run(params);
    for (auto _ : state) {
        run.Chunk();
        benchmark::DoNotOptimize(run.l.data());
        benchmark::ClobberMemory();
    }
    constexpr int kFrames = zvbench::StripRun::kFrames;
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Rate of (frames / 1e9), inverted: nanoseconds per stereo frame.
    state.counters["ns_per_frame"] =
        benchmark::Counter((double)state.iterations() * kFrames * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_StripDefault(benchmark::State& state) { RunStrip(state, zvbench::DefaultSetting()); }
BENCHMARK(BM_StripDefault);

static void BM_StripTypical(benchmark::State& state) { RunStrip(state, zvbench::TypicalSetting()); }
BENCHMARK(BM_StripTypical);

static void BM_StripEverythingOn(benchmark::State& state) { RunStrip(state, zvbench::AllOnSetting()); }
BENCHMARK(BM_StripEverythingOn);
