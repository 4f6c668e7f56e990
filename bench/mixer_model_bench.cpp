// A strip's exchange with the shared block (its tick and one chunk's
// publication) while nothing else runs, while a mixer view ticks on another
// thread, and while that mixer runs its group clean-up on every tick.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MixBenchUtil.h"
#include "common/Params.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

using namespace chstrip::mix;
using chstrip::ui::MixEditor;

namespace {

// Arg 0: no mixer; 1: a mixer ticking at 60 Hz; 2: a mixer that cleans up on every tick, flat out.
void BM_StripExchangeWithMixer(benchmark::State& state) {
    mixbench::PublishedStrips set(64, 8);
    Block* b = set.block;
    auto& strips = set.strips;
    auto& insts = set.insts;

    std::atomic<bool> stop{false};
    std::thread ui;
    if (state.range(0) > 0) {
        const bool flatOut = state.range(0) == 2;
        ui = std::thread([&stop, b, flatOut] {
            chstrip::ui::test::QuietMixHost host;
            MixEditor view(&host);
            view.block = b;
            while (!stop.load(std::memory_order_relaxed)) {
                if (flatOut) view.cleanupTimer = 3.0f;
                view.Tick(1.0f / 60.0f);
                if (!flatOut) std::this_thread::sleep_for(std::chrono::microseconds(16667));
            }
        });
    }

    int64_t frame = 0;
    size_t k = 0;
    for (auto _ : state) {
        StripMix& s = *strips[k % strips.size()];
        s.Tick(0.05f, insts[k % strips.size()], "", 0);
        s.PublishStrip(set.L, set.R, 256, frame);
        frame += 256;
        ++k;
    }
    stop.store(true);
    if (ui.joinable()) ui.join();
}
BENCHMARK(BM_StripExchangeWithMixer)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
