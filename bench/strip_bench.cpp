// The strip at 48 kHz, stereo, 256-frame chunks; reports ns per stereo frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/Strip.h"
#include "plugin/Params.h"

namespace {

using chstrip::ParamArray;
namespace p = chstrip::p;

void RunStrip(benchmark::State& state, const ParamArray& params) {
    chstrip::Options options;
    options.varSlot = 3;
    auto strip = std::make_unique<chstrip::Strip>();
    strip->params = params;
    strip->options = options;
    strip->Prepare(48000.0, 2);
    constexpr int kFrames = 256;
    // A second of programme, played in a loop.
    constexpr int kSource = 48000;
    std::vector<float> srcL(kSource), srcR(kSource);
    for (int i = 0; i < kSource; ++i) {
        const double ph = 2.0 * 3.14159265358979323846 * 220.0 * i / 48000.0;
        srcL[i] = (float)(0.3 * std::sin(ph) + 0.05 * std::sin(ph * 23.1));
        srcR[i] = (float)(0.25 * std::sin(ph * 1.01) + 0.05 * std::sin(ph * 31.7));
    }
    std::vector<float> l(kFrames), r(kFrames);
    int pos = 0;
    for (auto _ : state) {
        std::copy(srcL.begin() + pos, srcL.begin() + pos + kFrames, l.begin());
        std::copy(srcR.begin() + pos, srcR.begin() + pos + kFrames, r.begin());
        pos = (pos + kFrames) % (kSource - kFrames);
        float* io[2] = {l.data(), r.data()};
        strip->SetParams(params, options);
        strip->Process(io, kFrames, nullptr, 0);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Rate of (frames / 1e9), inverted: nanoseconds per stereo frame.
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * kFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_StripDefault(benchmark::State& state) { RunStrip(state, chstrip::DefaultParams()); }
BENCHMARK(BM_StripDefault);

static void BM_StripEverythingOn(benchmark::State& state) {
    ParamArray params = chstrip::DefaultParams();
    for (int i : {p::FilterOn, p::HpfOn, p::LpfOn, p::CompOn, p::GateOn, p::EqOn, p::SatOn, p::DeEsserOn,
                  p::LowResoOn, p::AutoGain, p::BassDynamic})
        params[i] = 1.0f;
    params[p::GateThreshold] = -50.0f;
    params[p::CompThreshold] = -20.0f;
    params[p::BassGain] = 3.0f;
    params[p::HighMidGain] = -4.0f;
    params[p::LowReso] = 50.0f;
    params[p::Console] = 2.0f;
    params[p::MonoBass] = 100.0f;
    params[p::Width] = 120.0f;
    params[p::Pan] = 20.0f;
    params[p::DeEsserLookahead] = 2.0f;
    params[p::FilterSlope] = 2.0f;
    RunStrip(state, params);
}
BENCHMARK(BM_StripEverythingOn);
