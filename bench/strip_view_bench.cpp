// The default strip view per frame: the draw pass into the recording back-end (panels, every
// knob with its scale numbers, value boxes, generic buttons) in both looks, with the heap
// allocations of the steady frames (none wanted), and its layout pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "support/RecordingNvg.h"
#include "tests/AllocCount.h"
#include "ui/FramePresenter.h"
#include "tests/ui/EditorFixture.h"

using chstrip::ui::test::EditorFixture;

namespace {

struct StripFrame : EditorFixture {
    zvtest::RecordingNvg rec{true, false};
    explicit StripFrame(bool vintage) {
        rec.keepPaths = false;
        Set("ui.look", vintage ? "vintage" : "modern");
        ed.Layout();
    }
};

void BM_StripViewDraw(benchmark::State& state) {
    StripFrame f(state.range(0) == 1);
    // The first frame loads the vintage image set; measure the frames after it.
    f.rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
    f.ed.DrawUnzoomed(f.rec.Ctx());
    f.rec.EndFrame();
    zvtest::StartCountingAllocations();
    for (auto _ : state) {
        f.rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
        f.ed.DrawUnzoomed(f.rec.Ctx());
        f.rec.EndFrame();
        benchmark::DoNotOptimize(f.rec.calls.data());
    }
    state.counters["allocs_per_frame"] =
        (double)zvtest::StopCountingAllocations() / (double)std::max<int64_t>(1, (int64_t)state.iterations());
    state.counters["knobs"] = (double)f.ed.knobs.size();
    state.counters["marks"] = (double)f.ed.stripState.markBoxes.size();
}
BENCHMARK(BM_StripViewDraw)->Arg(0)->Arg(1)->ArgName("vintage")->Unit(benchmark::kMicrosecond);

// What an idle editor pays per tick to learn that its picture did not change: the same frame
// drawn into the frame signature alone (nothing reaches the renderer).
void BM_StripViewProbe(benchmark::State& state) {
    StripFrame f(state.range(0) == 1);
    chstrip::ui::FramePresenter sig;
    sig.Attach(f.rec.Ctx());
    f.rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
    f.ed.DrawUnzoomed(f.rec.Ctx());
    f.rec.EndFrame();
    int differs = 0;
    for (auto _ : state) {
        sig.BeginProbe();
        nvgBeginFrame(f.rec.Ctx(), f.ed.width, f.ed.contentHeight + 100, 1.0f);
        f.ed.DrawUnzoomed(f.rec.Ctx());
        nvgCancelFrame(f.rec.Ctx());
        differs += sig.Differs(sig.EndProbe());
    }
    state.counters["differs"] = (double)differs;
}
BENCHMARK(BM_StripViewProbe)->Arg(0)->Arg(1)->ArgName("vintage")->Unit(benchmark::kMicrosecond);

void BM_StripViewLayout(benchmark::State& state) {
    StripFrame f(false);
    for (auto _ : state) {
        f.ed.Layout();
        benchmark::DoNotOptimize(f.ed.hits.data());
    }
    state.counters["hits"] = (double)f.ed.hits.size();
}
BENCHMARK(BM_StripViewLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
