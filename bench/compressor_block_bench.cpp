// The compressor over 256-frame chunks, in one Run call per chunk or one Tick per
// frame, with the strip's typical and all-on compressor settings.
#include <benchmark/benchmark.h>

#include "bench/BlockBenchUtil.h"

#include <cmath>
#include <vector>

#include "dsp/DenormalGuard.h"
#include "dsp/Dynamics.h"

using namespace chstrip;

namespace {

constexpr int kChunk = 256;
constexpr int kSource = 48000;

// Arg 0: 0 typical (model 0, threshold -20, ratio 3), 1 all-on (CLASSIC CHANNEL with
// its analog stage, threshold -20). Both learn their auto make-up (the default).
CompSettings SettingFor(int which) {
    CompSettings s;
    s.threshold = -20;
    if (which == 0)
        s.ratio = 3;
    else
        s.model = 3;
    return s;
}

// Arg 1: 0 per-frame Tick, 1 Run. Arg 2: 0 while the auto make-up learns (restarted
// every second), 1 once it holds its record.
void BM_CompressorChunk(benchmark::State& state) {
    DenormalGuard guard;
    const CompSettings s = SettingFor((int)state.range(0));
    const bool block = state.range(1) != 0;
    const bool held = state.range(2) != 0;
    std::vector<float> srcL(kSource), srcR(kSource);
    for (int i = 0; i < kSource; ++i) {
        const double ph = 2.0 * 3.14159265358979323846 * 220.0 * i / 48000.0;
        srcL[i] = (float)(0.3 * std::sin(ph) + 0.05 * std::sin(ph * 23.1));
        srcR[i] = (float)(0.25 * std::sin(ph * 1.01) + 0.05 * std::sin(ph * 31.7));
    }
    Compressor c;
    c.Prepare(48000.0, s);
    float l[kChunk], r[kChunk], gr[kChunk];
    int pos = 0;
    auto chunk = [&] {
        for (int i = 0; i < kChunk; ++i) l[i] = srcL[pos + i], r[i] = srcR[pos + i];
        pos = (pos + kChunk) % (kSource - kChunk);
        c.Set(s);
    };
    auto run = [&](bool asBlock) {
        if (asBlock) {
            c.Run(l, r, kChunk, nullptr, nullptr, gr);
        } else {
            for (int i = 0; i < kChunk; ++i) {
                float f[2] = {l[i], r[i]};
                c.Tick(f, 2, nullptr);
                l[i] = f[0], r[i] = f[1], gr[i] = c.currentGr;
            }
        }
    };
    // 3.2 s, past the 2 s learn, through the other method: a profile of the measured
    // one then holds the timed chunks only.
    if (held)
        for (int k = 0; k < 600; ++k) {
            chunk();
            run(!block);
        }
    long chunks = 0;
    for (auto _ : state) {
        if (!held && ++chunks % 188 == 0) c.StartLearn();
        chunk();
        run(block);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(gr);
    }
    state.counters["frame"] = blockbench::PerFrame();
}
BENCHMARK(BM_CompressorChunk)->ArgNames({"allOn", "block", "held"})->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

}  // namespace
