// The filter module over 256-frame chunks with the all-on settings (48 dB/oct high-
// and low-pass, analog variance): the block method against frame-by-frame Ticks.
#include "bench/BlockBenchUtil.h"
#include "bench/StripSettings.h"
#include "common/Settings.h"
#include "dsp/Filters.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Variance.h"

using namespace chstrip;

namespace {

FilterSettings AllOnFilters() {
    FilterSettings fs = MakeFilterSettings(zvbench::AllOnSetting(), true);
    Options o;
    o.varSlot = 3;
    ApplyFilterVariance(fs, o);
    return fs;
}

// Arg 0: Ticks, 1: block.
void BM_FilterBlockAllOn(benchmark::State& state) {
    const FilterSettings fs = AllOnFilters();
    FilterModule m;
    m.Prepare(48000.0, fs);
    blockbench::ModuleChunks(state, m, [&] { m.Set(fs); });
}
BENCHMARK(BM_FilterBlockAllOn)->Arg(0)->Arg(1);

}  // namespace
