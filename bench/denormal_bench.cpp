// Cost per block in digital silence right after loud programme, against the cost with
// signal: decaying filter tails must not fall into slow denormal arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/Params.h"
#include "dsp/Strip.h"

namespace {

namespace p = chstrip::p;

chstrip::ParamArray BusyParams() {
    chstrip::ParamArray params = chstrip::DefaultParams();
    for (int i : {p::HpfOn, p::LpfOn, p::CompOn, p::SatOn, p::DeEsserOn, p::LowResoOn, p::BassDynamic})
        params[i] = 1.0f;
    params[p::CompThreshold] = -20.0f;
    params[p::BassGain] = 6.0f;
    params[p::HighMidGain] = -6.0f;
    params[p::HighGain] = 4.0f;
    params[p::LowReso] = 60.0f;
    params[p::Console] = 3.0f;
    params[p::SatMix] = 70.0f;
    params[p::FilterSlope] = 3.0f;
    return params;
}

// signal: 1 runs loud programme throughout; 0 runs one loud second, then silence.
void RunAfterLoud(benchmark::State& state) {
    const bool signal = state.range(0) != 0;
    const chstrip::ParamArray params = BusyParams();
    chstrip::Options options;
    options.varSlot = 5;
    auto strip = std::make_unique<chstrip::Strip>();
    strip->params = params;
    strip->options = options;
    strip->Prepare(48000.0, 2);
    constexpr int kFrames = 256;
    std::vector<float> l(kFrames), r(kFrames);
    long n = 0;
    auto block = [&](bool loud) {
        for (int i = 0; i < kFrames; ++i, ++n) {
            const float v = loud ? (float)(0.9 * std::sin(0.0523 * n) + 0.3 * std::sin(0.71 * n)) : 0.0f;
            l[i] = v;
            r[i] = -v;
        }
        float* io[2] = {l.data(), r.data()};
        strip->SetParams(params, options);
        strip->Process(io, kFrames, nullptr, 0);
    };
    for (int b = 0; b < 48000 / kFrames; ++b) block(true);
    // Let the tails decay far into the range where denormals would appear.
    if (!signal)
        for (int b = 0; b < 10 * 48000 / kFrames; ++b) block(false);
    for (auto _ : state) {
        block(signal);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter((double)state.iterations() * kFrames * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(RunAfterLoud)->Arg(1)->Arg(0)->ArgName("signal");
