// Per-frame cost of the dynamics modules, driven as the strip drives them: new
// settings every 256-frame block, one stereo frame per Tick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/BlockBenchUtil.h"
#include "dsp/DeEsser.h"
#include "dsp/Dynamics.h"
#include "dsp/Gate.h"

using namespace chstrip;

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// A few seconds of programme-like stereo material around -12 dBFS.
const std::vector<float>& Programme() {
    static const std::vector<float> v = [] {
        const blockbench::Stereo p = blockbench::MakeProgramme(4 * 48000);
        std::vector<float> s(2 * p.l.size());
        for (size_t i = 0; i < p.l.size(); ++i) {
            s[2 * i] = p.l[i];
            s[2 * i + 1] = p.r[i];
        }
        return s;
    }();
    return v;
}

template <class Module, class SetFn>
void RunBlocks(benchmark::State& state, Module& m, SetFn set) {
    const std::vector<float>& in = Programme();
    const size_t frames = in.size() / 2;
    size_t pos = 0;
    float buf[2 * kBlock];
    for (auto _ : state) {
        set();
        for (int i = 0; i < kBlock; ++i) {
            buf[2 * i] = in[2 * pos];
            buf[2 * i + 1] = in[2 * pos + 1];
            if (++pos == frames) pos = 0;
        }
        for (int i = 0; i < kBlock; ++i) m.Tick(buf + 2 * i, 2, nullptr);
        benchmark::DoNotOptimize(buf);
    }
    state.counters["frame"] = blockbench::PerFrame();
}

// Args: model, analog (0/1), auto make-up (0/1).
void BM_Compressor(benchmark::State& state) {
    CompSettings s;
    s.model = (int)state.range(0);
    s.threshold = -24;
    s.ratio = 4;
    s.analog = state.range(1) ? 1.0f : 0.0f;
    s.autoMakeUp = state.range(2) != 0;
    s.mkLearn = 2;
    Compressor c;
    c.Prepare(kRate, s);
    RunBlocks(state, c, [&] { c.Set(s); });
}
BENCHMARK(BM_Compressor)->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {0, 1}, {0, 1}});

// Held auto make-up with a learned record: Set must not redo the histogram each block.
void BM_CompressorHeldMakeUp(benchmark::State& state) {
    CompSettings s;
    s.threshold = -24;
    s.ratio = 4;
    Compressor c;
    c.Prepare(kRate, s);
    LearnData d;
    for (int i = 0; i < kLearnBins; ++i) d.hist[i] = 1.0 + i;
    d.total = 0;
    for (double w : d.hist) d.total += w;
    c.InstallHeld(d);
    RunBlocks(state, c, [&] { c.Set(s); });
}
BENCHMARK(BM_CompressorHeldMakeUp);

// Arg: 0 default (threshold -80, transparent), 1 gating at -40.
void BM_Gate(benchmark::State& state) {
    GateSettings s;
    if (state.range(0)) {
        s.threshold = -40;
        s.range = -40;
    }
    Gate g;
    g.Prepare(kRate, s);
    RunBlocks(state, g, [&] { g.Set(s); });
}
BENCHMARK(BM_Gate)->Arg(0)->Arg(1);

// Arg: 0 both bands SPLIT and reducing, 1 both WIDE and reducing, 2 both SPLIT with
// the material under the thresholds (the usual case between sibilants).
void BM_DeEsser(benchmark::State& state) {
    DeEsserSettings s;
    s.threshold[0] = s.threshold[1] = state.range(0) == 2 ? 0.0f : -30.0f;
    s.split[0] = s.split[1] = state.range(0) != 1;
    DeEsser d;
    d.Prepare(kRate, s);
    RunBlocks(state, d, [&] {
        d.Set(s);
        d.Flush();
    });
}
BENCHMARK(BM_DeEsser)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
