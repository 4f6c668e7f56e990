// One mixer frame on the master: the view's tick, then the frame (which lays out its hit list as it
// draws) into the recording back-end, with 64 live strips in 8 groups (and 16 of their own).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "support/RecordingNvg.h"
#include "ui/mixer/MixEditor.h"

namespace {

namespace mix = chstrip::mix;
using chstrip::ui::MixEditor;

struct MasterHost : MixEditor::Host {
    mix::BusLink link;
    mix::MixDsp dsp;
    float Param(int) override { return 0; }
    void BeginEdit(int) override {}
    void SetParam(int, float) override {}
    void EndEdit(int) override {}
    const mix::MixDsp& Dsp() override { return dsp; }
    const mix::BusLink& Link() override { return link; }
    std::string Value(const std::string&, const std::string& def) override { return def; }
    void SetValue(const std::string&, const std::string&) override {}
    void TextEntry(const chstrip::ui::Rect&, const std::string&,
                   std::function<void(const std::string&)>) override {}
    int Mode() override { return 2; }
    void SetMode(int) override {}
    bool CanOpenStrip(int) override { return true; }
    void OpenStrip(int) override {}
    bool CanOpenMaster() override { return true; }
    void OpenMaster() override {}
    std::string BackLabel() override { return std::string(); }
    void Back() override {}
};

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

    MasterHost host;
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
