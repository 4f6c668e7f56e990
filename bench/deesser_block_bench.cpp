// The de-esser as the all-on setting runs it (two SPLIT bands at -30 dB, a 2 ms
// look-ahead key), 256-frame chunks: frame by frame and as one block run.
#include <benchmark/benchmark.h>

#include "bench/BlockBenchUtil.h"

#include <cmath>
#include <vector>

#include "dsp/DeEsser.h"

using namespace chstrip;

namespace {

constexpr int kBlock = 256;
// The programme's lag behind its key in frames: 2 ms at 48 kHz is 0.002 * 48000 = 96.
constexpr int kDelay = 96;

// Two seconds of stereo programme: a low tone with sibilant bursts and noise.
struct Material {
    std::vector<float> l, r;
    Material() : l(96000), r(96000) {
        unsigned h = 12345;
        for (int i = 0; i < 96000; ++i) {
            h = h * 1664525u + 1013904223u;
            const float noise = ((h >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.05f;
            const double t = i / 48000.0;
            // Full level for the first 80 ms of each quarter second (3840 of 12000 frames), a
            // tenth of it in between.
            const float burst = std::fmod(t, 0.25) < 0.08 ? 1.0f : 0.1f;
            const float tone = 0.3f * (float)std::sin(2 * 3.14159265358979 * 220.0 * t);
            const float sib = 0.15f * (float)std::sin(2 * 3.14159265358979 * 6100.0 * t);
            l[i] = tone + burst * (sib + noise);
            r[i] = 0.8f * tone + burst * (sib - noise);
        }
    }
};

DeEsserSettings AllOnSettings() {
    DeEsserSettings s;
    s.threshold[0] = s.threshold[1] = -30.0f;
    return s;
}

template <bool kBlockRun>
void BM_DeEsserAllOn(benchmark::State& state) {
    static const Material m;
    const DeEsserSettings s = AllOnSettings();
    DeEsser d;
    d.Prepare(48000.0, s);
    float l[kBlock], r[kBlock], kl[kBlock], kr[kBlock], p0[kBlock], p1[kBlock], g0[kBlock], g1[kBlock];
    // Starting at kDelay keeps pos + i - kDelay from going negative: the first block plays frames
    // 0 to 255 against key frames 96 to 351.
    int pos = kDelay;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            kl[i] = m.l[pos + i], kr[i] = m.r[pos + i];
            l[i] = m.l[pos + i - kDelay], r[i] = m.r[pos + i - kDelay];
        }
        pos += kBlock;
        // Restarts before the key would read past the end. After 374 blocks pos is 95840, and
        // 95840 + 256 exceeds 96000, so it returns to 96.
        if (pos + kBlock > (int)m.l.size()) pos = kDelay;
        d.Set(s);
        if (kBlockRun) {
            d.Run(l, r, kBlock, kl, kr, p0, p1, g0, g1);
        } else {
            for (int i = 0; i < kBlock; ++i) {
                float f[2] = {l[i], r[i]}, k[2] = {kl[i], kr[i]};
                d.Tick(f, 2, k);
                l[i] = f[0], r[i] = f[1];
                // Peaks and reductions go into the same arrays that Run is handed, so the Tick
                // variant bears the cost of storing them too.
                p0[i] = d.bandPeak[0], p1[i] = d.bandPeak[1];
                g0[i] = d.band[0].reductionDb, g1[i] = d.band[1].reductionDb;
            }
        }
        d.Flush();
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(g1);
    }
    // PerFrame divides by blockbench::kChunk, so the figure is per frame only while kBlock equals
    // it.
    state.counters["frame"] = blockbench::PerFrame();
}

}  // namespace

BENCHMARK_TEMPLATE(BM_DeEsserAllOn, false)->Name("DeEsserAllOn/Tick");
BENCHMARK_TEMPLATE(BM_DeEsserAllOn, true)->Name("DeEsserAllOn/Run");
