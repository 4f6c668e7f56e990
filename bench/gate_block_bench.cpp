// The gate over 256-frame chunks, default (transparent) and all-on (-50 dB)
// settings: the block method against frame-by-frame Ticks.
#include "bench/BlockBenchUtil.h"
#include "bench/StripSettings.h"
#include "common/Settings.h"
#include "dsp/Gate.h"
#include "dsp/SettingsBuilders.h"

using namespace chstrip;

namespace {

// Args: 0 default / 1 all-on / 2 all-on with the gain resting a rounding step below
// unity, as the strip's gate settles after its first frames; 0 Ticks / 1 block.
void BM_GateBlock(benchmark::State& state) {
    const GateSettings s =
        MakeGateSettings(state.range(0) ? zvbench::AllOnSetting() : zvbench::DefaultSetting(), true);
    Gate g;
    g.Prepare(48000.0, s);
    if (state.range(0) == 2) g.gain = 0.999997139f;
    const bool block = state.range(1) != 0;
    blockbench::Chunks(
        state, [&] { g.Set(s); },
        [&](float* l, float* r, int n) {
            if (block) {
                g.Run(l, r, n, nullptr, nullptr);
            } else {
                for (int i = 0; i < n; ++i) {
                    float f[2] = {l[i], r[i]};
                    g.Tick(f, 2, nullptr);
                    l[i] = f[0];
                    r[i] = f[1];
                }
            }
        });
}
BENCHMARK(BM_GateBlock)->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace
