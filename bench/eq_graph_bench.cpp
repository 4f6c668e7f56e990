// One frame of the EQ graph in the large view into the recording back-end: every band on, the
// shelves resonant, a dynamic band cutting, the filter's dashed cut, the listen overlay, the
// crosshair and the keyboard; the curves are computed afresh each frame.
#include <benchmark/benchmark.h>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "support/RecordingNvg.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Look.h"

using chstrip::ui::test::EditorFixture;

namespace {

void BM_EqGraphDraw(benchmark::State& state) {
    EditorFixture f;
    zvtest::RecordingNvg rec{true, false};
    rec.keepPaths = false;
    f.Set("ui.view", "graph");
    f.Set("ui.pop.3", "1400 780");
    f.Set("ui.ana.kb", "1");
    f.ed.popped = chstrip::kModEq;
    f.Param(chstrip::p::ExpertMode) = 1;
    f.Param(1) = f.Param(2) = f.Param(4) = 1;
    f.Param(6) = 3;
    for (int b = 0; b < 4; ++b) f.Param(30 + 6 * b) = 5.0f - 3.0f * (float)b;
    f.Param(28) = f.Param(46) = 1;
    f.Param(223) = f.Param(226) = 1;  // resonant shelves
    f.Param(58) = 1;
    chstrip::Strip& strip = f.host.GetStrip();
    strip.eq.dynReductionDb[0].store(3.0f);
    const bool listen = state.range(0) == 1;
    strip.eqListenBand.store(listen ? 1 : -1);
    f.ed.graphState.selectedBand = 1;
    f.ed.Layout();
    const chstrip::ui::graph::Axis a = f.ed.EqAxis();
    f.ed.mouseX = a.x + a.w / 3;
    f.ed.mouseY = a.y + a.h / 2;
    chstrip::ui::ApplyLook(chstrip::ui::LookInputs{});
    for (auto _ : state) {
        rec.BeginFrame(f.ed.width, f.ed.contentHeight + 100);
        f.ed.DrawGraphEq(rec.Ctx());
        rec.EndFrame();
        benchmark::DoNotOptimize(rec.calls.data());
    }
    strip.eqListenBand.store(-1);
    state.counters["columns"] = (double)(int)(0.5f * a.w);
}
BENCHMARK(BM_EqGraphDraw)->Arg(0)->Arg(1)->ArgName("listen")->Unit(benchmark::kMicrosecond);

}  // namespace
