// One mixer frame on the master: the view's tick, then the frame (which lays out its hit list as it
// draws) into the recording back-end, with 64 live strips in 8 groups (and 16 of their own).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "support/RecordingNvg.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

namespace {

namespace mix = chstrip::mix;
using chstrip::ui::MixEditor;

void BM_MixerFrame(benchmark::State& state) {
    mix::Block* blk = mix::detail::OpenPrivate();
    if (blk == nullptr) {
        state.SkipWithError("no block");
        return;
    }
    const int64_t now = mix::NowMs();
    for (int g = 0; g < 8; ++g) blk->ClaimGroup("GROUP " + std::to_string(g), mix::PaletteColour(g));
    for (int i = 0; i < 64; ++i) {
        const int s = blk->ClaimStripLocked(now);
        blk->strips[s].group.store(i < 48 ? i % 8 + 1 : 0);
        blk->strips[s].expert.store(1);
        blk->strips[s].console.store((float)(i % 5));
        blk->strips[s].rmsDb.store(-20.0f - (float)(i % 7));
        blk->strips[s].peakDb.store(-12.0f - (float)(i % 5));
        blk->strips[s].name.Store("TRACK NAME " + std::to_string(i));
    }
    for (int g = 0; g < 4; ++g) blk->buses[blk->ClaimBusLocked(1, now)].group.store(g + 1);
    blk->ClaimBusLocked(2, now);

    chstrip::ui::test::QuietMixHost host;
    host.canOpenStrips = true;
    host.canOpenMaster = true;
    MixEditor view(&host);
    view.block = blk;
    zvtest::RecordingNvg rec{true, false};
    rec.keepPaths = false;
    // The first frame loads the vintage image set; measure the frames after it.
    rec.BeginFrame(1240, 720);
    view.DrawFrame(rec.Ctx());
    rec.EndFrame();
    for (auto _ : state) {
        // Heartbeats stay fresh without the owners running.
        const int64_t t = mix::NowMs();
        for (int i = 0; i < 64; ++i) blk->strips[i].heartbeat.store(t);
        for (int b = 0; b < 5; ++b) blk->buses[b].heartbeat.store(t);
        view.Tick(1.0f / 60.0f);
        rec.BeginFrame(1240, 720);
        view.DrawFrame(rec.Ctx());
        rec.EndFrame();
        benchmark::DoNotOptimize(view.hits.data());
    }
    state.counters["hits"] = (double)view.hits.size();
    mix::detail::Unmap(blk);
}
BENCHMARK(BM_MixerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
