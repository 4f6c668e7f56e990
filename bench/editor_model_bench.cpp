// The editor model without a window: one tick and one layout pass of the default
// strip view, with the heap allocations a steady tick makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/ui/FakeHost.h"

namespace {
std::atomic<long> gAllocs{0};
}  // namespace

// GCC pairs the replaced new with free() and warns, though both sides use malloc/free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace chstrip;
using namespace chstrip::ui;

static void BM_EditorModelTick(benchmark::State& state) {
    test::FakeHost host;
    Editor ed(&host);
    ed.Layout();
    for (int i = 0; i < 10; ++i) ed.Tick(1.0f / 30.0f);  // histories and counts settle
    const uint64_t passes = ed.layoutPasses;
    const long before = gAllocs.load();
    for (auto _ : state) {
        host.GetStrip().inMeter.pubPeak.store(0.25f, std::memory_order_relaxed);
        ed.Tick(1.0f / 30.0f);
    }
    state.counters["allocs_per_tick"] =
        benchmark::Counter((double)(gAllocs.load() - before) / (double)state.iterations());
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
