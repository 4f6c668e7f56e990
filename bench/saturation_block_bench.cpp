// Saturation per stereo frame over 256-frame chunks: the block method against the
// frame-by-frame Tick, at the strip's default drive.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/BlockBenchUtil.h"
#include "dsp/Saturation.h"

using namespace chstrip;

namespace {

constexpr int kBlock = 256;

// A second of programme around -12 dBFS, left and right apart.
struct Programme {
    std::vector<float> l, r;
    Programme() {
        blockbench::Stereo p = blockbench::MakeProgramme(48000);
        l = std::move(p.l);
        r = std::move(p.r);
    }
};

// Args: type, mix in percent, 1 for the block method / 0 for Tick per frame.
// {3, 60, 1} is the all-on setting.
void BM_Saturation(benchmark::State& state) {
    static const Programme prog;
    Saturation s;
    s.sampleRate = 48000.0;
    const int type = (int)state.range(0);
    const float mix = (float)state.range(1) / 100.0f;
    s.Set({type, 6.0f, mix});
    s.Reset();
    const bool block = state.range(2) != 0;
    float l[kBlock], r[kBlock];
    size_t pos = 0;
    for (auto _ : state) {
        s.Set({type, 6.0f, mix});
        for (int i = 0; i < kBlock; ++i) {
            l[i] = prog.l[pos];
            r[i] = prog.r[pos];
            if (++pos == prog.l.size()) pos = 0;
        }
        if (block) {
            s.Run(l, r, kBlock);
        } else {
            blockbench::TickEach(s, l, r, kBlock);
        }
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.counters["frame"] = blockbench::PerFrame();
}
BENCHMARK(BM_Saturation)->ArgsProduct({{0, 1, 2, 3}, {100, 60}, {0, 1}});

}  // namespace
