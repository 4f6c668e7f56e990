// The editor's frame work per frame, in microseconds: the draw pass of the shown view into the
// recording NanoVG back-end (no GL), the layout pass and the tick.
#include <benchmark/benchmark.h>

#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"

using chstrip::ui::test::EditorFixture;

namespace {

struct Frame : EditorFixture {
    zvtest::RecordingNvg rec{true, false};
    Frame() {
        rec.keepPaths = false;
        ed.Layout();
    }
};

void BM_EditorDrawPass(benchmark::State& state) {
    Frame f;
    if (state.range(0) == 1) {
        f.Set("ui.view", "graph");
        f.ed.Layout();
    }
    for (auto _ : state) {
        f.rec.BeginFrame(f.ed.width * f.ed.zoom, (f.ed.contentHeight + 100) * f.ed.zoom);
        nvgScale(f.rec.Ctx(), f.ed.zoom, f.ed.zoom);
        f.ed.DrawUnzoomed(f.rec.Ctx());
        f.rec.EndFrame();
        benchmark::DoNotOptimize(f.rec.calls.data());
    }
    state.counters["calls"] = (double)f.rec.calls.size();
}
BENCHMARK(BM_EditorDrawPass)->Arg(0)->Arg(1)->ArgName("graph")->Unit(benchmark::kMicrosecond);

void BM_EditorLayout(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        f.ed.Layout();
        benchmark::DoNotOptimize(f.ed.hits.data());
    }
    state.counters["hits"] = (double)f.ed.hits.size();
}
BENCHMARK(BM_EditorLayout)->Unit(benchmark::kMicrosecond);

void BM_EditorTick(benchmark::State& state) {
    Frame f;
    for (auto _ : state) f.ed.Tick(1.0f / 30.0f);
}
BENCHMARK(BM_EditorTick)->Unit(benchmark::kMicrosecond);

}  // namespace
