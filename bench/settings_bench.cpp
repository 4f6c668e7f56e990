/*
 * Times the work around parameters rather than audio: building module settings from a parameter
 * array, working out a processing order, formatting a value as text, and saving and reloading the
 * plugin state. Each benchmark prepares its input before the loop, and the order and text ones
 * also change it on every pass so that no single result can be reused.
 */
#include <benchmark/benchmark.h>

#include "common/ParamValues.h"
#include "dsp/SettingsBuilders.h"
#include "plugin/SavedState.h"

using namespace chstrip;

// What SetParams spends per block on the four builders of one path.
static void BM_BuildAllSettings(benchmark::State& state) {
    ParamArray a = DefaultParams();
    a[p::Console] = 2.0f;
    a[p::HighMidType] = 2.0f;
    a[p::BassGain] = 4.0f;
    a[p::HighGain] = 6.0f;
    Options o;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MakeFilterSettings(a, true));
        benchmark::DoNotOptimize(MakeCompSettings(a, o));
        benchmark::DoNotOptimize(MakeGateSettings(a, true));
        benchmark::DoNotOptimize(MakeEqSettings(a, true, 1));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildAllSettings);

static void BM_FullOrder(benchmark::State& state) {
    int c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FullOrder(c, 0, 5, 5, 2, 7));
        // c runs from 0 to 23 and starts again, so the time is an average over 24 different first
        // arguments.
        c = (c + 1) % 24;
    }
}
BENCHMARK(BM_FullOrder);

static void BM_FormatValue(benchmark::State& state) {
    char buf[32];
    float v = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format(p::LpfFreq, 1000.0f + v, true, buf, sizeof buf));
        v += 1.0f;
    }
}
BENCHMARK(BM_FormatValue);

static void BM_StateSaveLoad(benchmark::State& state) {
    SavedState s;
    // Every other bin is filled, with 0.001, 0.003, 0.005 and so on, so the saved text mixes set
    // and untouched bins.
    for (int i = 0; i < kLearnBins; i += 2) s.learn.hist[i] = 0.001 * (i + 1);
    for (int i = 0; i < 20; ++i) s.values["ui.key" + std::to_string(i)] = "0.25";
    for (auto _ : state) {
        std::string t = s.Save();
        SavedState r;
        benchmark::DoNotOptimize(r.Load(t));
    }
}
BENCHMARK(BM_StateSaveLoad);
