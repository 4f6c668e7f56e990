// The editor model without a window: one tick and one layout pass of the default
// strip view, with the heap allocations a steady tick makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/ui/FakeHost.h"

#include "tests/AllocCounter.h"

using namespace chstrip;
using namespace chstrip::ui;

static void BM_EditorModelTick(benchmark::State& state) {
    test::FakeHost host;
    Editor ed(&host);
    ed.Layout();
    for (int i = 0; i < 10; ++i) ed.Tick(1.0f / 30.0f);  // histories and counts settle
    const uint64_t passes = ed.layoutPasses;
    gCounting = true;
    const long before = gAllocations.load();
    for (auto _ : state) {
        host.GetStrip().inMeter.pubPeak.store(0.25f, std::memory_order_relaxed);
        ed.Tick(1.0f / 30.0f);
    }
    state.counters["allocs_per_tick"] =
        benchmark::Counter((double)(gAllocations.load() - before) / (double)state.iterations());
    state.counters["relayouts"] = (double)(ed.layoutPasses - passes);
}
BENCHMARK(BM_EditorModelTick);

static void BM_EditorModelLayout(benchmark::State& state) {
    test::FakeHost host;
    Editor ed(&host);
    ed.Layout();
    for (auto _ : state) ed.Layout();
}
BENCHMARK(BM_EditorModelLayout);
