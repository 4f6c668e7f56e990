// Saturation per stereo frame over 256-frame chunks: the block method against the
// frame-by-frame Tick, at the strip's default drive.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/Saturation.h"

using namespace chstrip;

namespace {

constexpr int kBlock = 256;

// A second of programme around -12 dBFS, left and right apart.
struct Programme {
    std::vector<float> l, r;
    Programme() : l(48000), r(48000) {
        unsigned s = 12345;
        for (int i = 0; i < 48000; ++i) {
            s = s * 1664525u + 1013904223u;
            const float noise = ((s >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.05f;
            const float env = 0.5f + 0.5f * (float)std::sin(2 * 3.14159265 * 2.0 * i / 48000.0);
            const float tone = 0.25f * (float)std::sin(2 * 3.14159265 * 220.0 * i / 48000.0) +
                               0.1f * (float)std::sin(2 * 3.14159265 * 6100.0 * i / 48000.0);
            l[i] = env * (tone + noise);
            r[i] = env * (0.8f * tone - noise);
        }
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
    s.Apply(type, 6.0f, mix);
    s.Reset();
    const bool block = state.range(2) != 0;
    float l[kBlock], r[kBlock];
    size_t pos = 0;
    for (auto _ : state) {
        s.Apply(type, 6.0f, mix);
        for (int i = 0; i < kBlock; ++i) {
            l[i] = prog.l[pos];
            r[i] = prog.r[pos];
            if (++pos == prog.l.size()) pos = 0;
        }
        if (block) {
            s.Run(l, r, kBlock);
        } else {
            for (int i = 0; i < kBlock; ++i) {
                float f[2] = {l[i], r[i]};
                s.Tick(f, 2);
                l[i] = f[0];
                r[i] = f[1];
            }
        }
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.counters["frame"] =
        benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Saturation)->ArgsProduct({{0, 1, 2, 3}, {100, 60}, {0, 1}});

}  // namespace
