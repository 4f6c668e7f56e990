// Cost of the console desk per stereo frame over 256-frame chunks, as the strip runs
// it in the all-on setting (BRITISH CLASSIC, four times oversampling, drive 0 dB):
// the block call against one Tick per frame.
#include <benchmark/benchmark.h>

#include "bench/BlockBenchUtil.h"

#include <cmath>
#include <vector>

#include "dsp/Console.h"

using namespace chstrip;

namespace {

constexpr int kBlock = 256;

// A second of stereo programme around -10 dBFS: tones plus a little noise.
struct Programme {
    std::vector<float> l, r;
    Programme() : l(48000), r(48000) {
        unsigned s = 12345;
        for (int i = 0; i < 48000; ++i) {
            s = s * 1664525u + 1013904223u;
            const float noise = ((s >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.03f;
            const double ph = 2.0 * 3.14159265358979323846 * 220.0 * i / 48000.0;
            l[i] = (float)(0.3 * std::sin(ph) + 0.05 * std::sin(ph * 23.1)) + noise;
            r[i] = (float)(0.25 * std::sin(ph * 1.01) + 0.05 * std::sin(ph * 31.7)) - noise;
        }
    }
};

Console MakeConsole(int model) {
    Console c;
    c.sampleRate = 48000.0;
    c.model = -1;
    c.Set(ConsoleSettings{model, 0.0f, false});
    return c;
}

template <class Body>
void RunChunks(benchmark::State& state, Body body) {
    static const Programme prog;
    float l[kBlock], r[kBlock];
    int pos = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            l[i] = prog.l[pos + i];
            r[i] = prog.r[pos + i];
        }
        pos = (pos + kBlock) % (48000 - kBlock);
        body(l, r);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.counters["frame"] = blockbench::PerFrame();
}

// Arg: console model.
void BM_ConsoleRun(benchmark::State& state) {
    Console c = MakeConsole((int)state.range(0));
    RunChunks(state, [&](float* l, float* r) { c.Run(l, r, kBlock); });
}
BENCHMARK(BM_ConsoleRun)->Arg(kConsoleClassic)->Arg(kConsoleStudio);

void BM_ConsoleTick(benchmark::State& state) {
    Console c = MakeConsole((int)state.range(0));
    RunChunks(state, [&](float* l, float* r) { blockbench::TickEach(c, l, r, kBlock); });
}
BENCHMARK(BM_ConsoleTick)->Arg(kConsoleClassic)->Arg(kConsoleStudio);

}  // namespace
