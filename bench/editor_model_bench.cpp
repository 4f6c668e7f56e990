// The editor model without a window: one tick and one layout pass of the default
// strip view, with the heap allocations a steady tick makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <cmath>

#include "dsp/Strip.h"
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

// The graph view's whole tick at 192 kHz: a 30th of a second of stereo frames and history
// points drained, one 16384-point analysis and the display update; then 100 steady ticks counted.
static void BM_GraphTick192k(benchmark::State& state) {
    test::FakeHost host;
    host.values()["ui.view"] = "graph";
    Strip& strip = host.GetStrip();
    strip.publishedRate.store(192000.0);
    Editor ed(&host);
    ed.Layout();
    double phase = 0.0;
    auto feed = [&] {
        for (int i = 0; i < 6400; ++i) {
            const float x = 0.5f * (float)std::sin(phase);
            phase += 2.0 * 3.14159265358979 * 1000.0 / 192000.0;
            if (strip.analyzer.write.load() - strip.analyzer.read.load() < AnalyzerRing::kSize)
                strip.analyzer.Push(x, -x);
        }
        for (int i = 0; i < 6; ++i) {
            CompHistory& c = strip.compHistory;
            const int64_t w = c.write.load();
            if (w - c.read.load() < CompHistory::kSize) {
                c.ring[w % CompHistory::kSize] = CompPoint{-12.0f, -15.0f, 3.0f};
                c.write.store(w + 1);
            }
        }
    };
    for (int i = 0; i < 50; ++i) {  // histories, plans and vectors settle
        feed();
        ed.Tick(1.0f / 30.0f);
    }
    for (auto _ : state) {
        feed();
        ed.Tick(1.0f / 30.0f);
    }
    gCounting = true;
    const long before = gAllocations.load();
    for (int i = 0; i < 100; ++i) {
        feed();
        ed.Tick(1.0f / 30.0f);
    }
    state.counters["allocs_in_100_ticks"] = (double)(gAllocations.load() - before);
    gCounting = false;
    state.counters["fft_size"] = (double)ed.graphState.analyzerFeed.fftSize;
}
BENCHMARK(BM_GraphTick192k)->Unit(benchmark::kMillisecond);
