// Cost of one 256-frame chunk on a master with 64 members, and of one strip's
// publication.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MixBenchUtil.h"
#include "common/Params.h"
#include "plugin/mix/StripMix.h"

using namespace chstrip::mix;

namespace {

void BM_MasterChunk64Members(benchmark::State& state) {
    mixbench::PublishedStrips set(64);
    const float *L = set.L, *R = set.R;
    mixtest::FakeInstance masterInst;
    auto owner = std::make_unique<StripMix>(set.block);
    StripMix& master = *owner;
    masterInst.values["ui.mix.mode"] = "2";
    master.Prepare(48000.0);
    master.Tick(0.05f, masterInst, "", 0);
    int64_t frame = 0;
    for (auto _ : state) {
        // All 64 strips publish this chunk before the master processes the same frame position,
        // and their publications are part of the measured time.
        for (auto& s : set.strips) s->PublishStrip(L, R, 256, frame);
        float l[256], r[256];
        // ProcessBus gets fresh local copies, so whatever it writes to l and r can't alter the
        // source that the strips publish again in the next iteration.
        std::copy(L, L + 256, l);
        std::copy(R, R + 256, r);
        master.ProcessBus(l, r, 256, frame, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(l[0]);
        frame += 256;
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_MasterChunk64Members);

}  // namespace
