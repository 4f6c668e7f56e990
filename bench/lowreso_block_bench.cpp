// The low-resonance lift over 256-frame chunks at the all-on 50 %: the block method
// against frame-by-frame Ticks.
#include "bench/BlockBenchUtil.h"
#include "bench/StripSettings.h"
#include "dsp/LowReso.h"
#include "dsp/SettingsBuilders.h"

using namespace chstrip;

namespace {

// Arg 0: Ticks, 1: block.
void BM_LowResoBlockAllOn(benchmark::State& state) {
    const LowResoSettings s = MakeLowResoSettings(zvbench::AllOnSetting());
    LowReso m;
    m.Prepare(48000.0, s);
    blockbench::ModuleChunks(state, m, [&] { m.Set(s); });
}
BENCHMARK(BM_LowResoBlockAllOn)->Arg(0)->Arg(1);

}  // namespace
