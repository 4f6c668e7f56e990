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

#include "plugin/Params.h"
#include "plugin/mix/MixDsp.h"
#include "plugin/mix/StripMix.h"
#include "tests/mix/mix_support.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

using namespace chstrip::mix;
using chstrip::ui::MixEditor;

namespace {

// Arg 0: no mixer; 1: a mixer ticking at 60 Hz; 2: a mixer that cleans up on every tick, flat out.
void BM_StripExchangeWithMixer(benchmark::State& state) {
    Block* b = detail::OpenPrivate();
    std::vector<std::unique_ptr<StripMix>> strips;
    std::vector<mixtest::FakeInstance> insts(64);
    float L[256], R[256];
    for (int i = 0; i < 256; ++i) L[i] = R[i] = 0.1f * (float)std::sin(0.1 * i);
    for (int i = 0; i < 64; ++i) {
        strips.push_back(std::make_unique<StripMix>(b));
        insts[i].values["ui.mix.group"] = "G" + std::to_string(i % 8);
        strips.back()->Tick(0.05f, insts[i], "", 0);
        strips.back()->PublishStrip(L, R, 256, 0);
    }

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
        s.PublishStrip(L, R, 256, frame);
        frame += 256;
        ++k;
    }
    stop.store(true);
    if (ui.joinable()) ui.join();
    strips.clear();
    detail::Unmap(b);
}
BENCHMARK(BM_StripExchangeWithMixer)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
