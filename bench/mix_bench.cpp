// Cost of one 256-frame chunk on a master with 64 members, and of one strip's
// publication.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Params.h"
#include "plugin/mix/StripMix.h"
#include "tests/mix/mix_support.h"

using namespace chstrip::mix;

namespace {

void BM_MasterChunk64Members(benchmark::State& state) {
    Block* b = detail::OpenPrivate();
    std::vector<std::unique_ptr<StripMix>> strips;
    std::vector<mixtest::FakeInstance> insts(65);
    float L[256], R[256];
    for (int i = 0; i < 256; ++i) L[i] = R[i] = 0.1f * (float)std::sin(0.1 * i);
    for (int i = 0; i < 64; ++i) {
        strips.push_back(std::make_unique<StripMix>(b));
        strips.back()->Tick(0.05f, insts[i], "", 0);
        strips.back()->PublishStrip(L, R, 256, 0);
    }
    auto owner = std::make_unique<StripMix>(b);
    StripMix& master = *owner;
    insts[64].values["ui.mix.mode"] = "2";
    master.Prepare(48000.0);
    master.Tick(0.05f, insts[64], "", 0);
    int64_t frame = 0;
    for (auto _ : state) {
        for (auto& s : strips) s->PublishStrip(L, R, 256, frame);
        float l[256], r[256];
        std::copy(L, L + 256, l);
        std::copy(R, R + 256, r);
        master.ProcessBus(l, r, 256, frame, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(l[0]);
        frame += 256;
    }
    state.SetItemsProcessed(state.iterations() * 256);
    strips.clear();
    owner.reset();
    detail::Unmap(b);
}
BENCHMARK(BM_MasterChunk64Members);

}  // namespace
