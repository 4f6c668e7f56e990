// Shared helpers of the block-method benchmarks: a stereo programme around -12 dBFS
// played through 256-frame chunks, and a per-frame counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/block_test_util.h"

namespace blockbench {

// The tests' frame-by-frame reference loop.
using blocktest::TickEach;

constexpr int kChunk = 256;

struct Stereo {
    std::vector<float> l, r;
};

// n frames of programme-like stereo material around -12 dBFS at 48 kHz.
inline Stereo MakeProgramme(int n) {
    Stereo v;
    v.l.resize(n);
    v.r.resize(n);
    unsigned x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const float noise = ((x >> 9) * (1.0f / 8388608.0f) - 1.0f) * 0.05f;
        const float env = 0.5f + 0.5f * (float)std::sin(2 * 3.14159265 * 2.0 * i / 48000.0);
        const float tone = 0.25f * (float)std::sin(2 * 3.14159265 * 220.0 * i / 48000.0) +
                           0.1f * (float)std::sin(2 * 3.14159265 * 6100.0 * i / 48000.0);
        v.l[i] = env * (tone + noise);
        v.r[i] = env * (0.8f * tone - noise);
    }
    return v;
}

inline const Stereo& Programme() {
    static const Stereo s = MakeProgramme(2 * 48000);
    return s;
}

inline benchmark::Counter PerFrame() {
    return benchmark::Counter(kChunk,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Chunks of the programme through `run(l, r, frames)`, new settings by `set()` first.
template <class SetFn, class RunFn>
void Chunks(benchmark::State& state, SetFn set, RunFn run) {
    const Stereo& in = Programme();
    const size_t n = in.l.size();
    size_t pos = 0;
    float l[kChunk], r[kChunk];
    for (auto _ : state) {
        for (int i = 0; i < kChunk; ++i) {
            l[i] = in.l[pos];
            r[i] = in.r[pos];
            if (++pos == n) pos = 0;
        }
        set();
        run(l, r, kChunk);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.counters["frame"] = PerFrame();
}

// A module's chunks, state.range(0) choosing frame-by-frame Ticks (0) or its
// block method (1); Flush ends each chunk as the strip does.
template <class M, class SetFn>
void ModuleChunks(benchmark::State& state, M& m, SetFn set) {
    const bool block = state.range(0) != 0;
    Chunks(state, set, [&](float* l, float* r, int n) {
        if (block)
            m.Run(l, r, n);
        else
            TickEach(m, l, r, n);
        m.Flush();
    });
}

}  // namespace blockbench
