/*
 * Measures the time one stereo frame takes in the filter module, in the EQ, and in both in series,
 * fed one Tick at a time. Each benchmark prepares its module, makes the same pseudo-random noise
 * and hands RunChunks a captureless lambda with a pointer to the module. RunChunks then passes 256
 * frames per iteration through that lambda, in place, so the output of one pass is the input of
 * the next. The pointer travels as void*, so each lambda must cast it back to exactly the type its
 * caller passed.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/Eq.h"
#include "dsp/Filters.h"

using namespace chstrip;

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 256;

// Interleaved stereo, so n frames give 2n floats. The top 24 bits of the generator fit a float
// exactly and map to -0.25 up to just below 0.25; the fixed seed gives every benchmark the same
// input.
std::vector<float> Noise(int n) {
    std::vector<float> v(2 * n);
    uint32_t s = 12345;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    return v;
}

// Whatever is not set here keeps the defaults of a fresh EqModule. Only the outer bands, 0 and 3,
// take the shelf flag.
EqSettings FourBands(bool dynamic, bool resonant) {
    EqSettings es = EqModule().settings;
    const float gains[4] = {4.0f, -3.0f, 2.5f, -5.0f};
    for (int i = 0; i < 4; ++i) {
        es.band[i].gain = gains[i];
        es.band[i].dynamic = dynamic;
    }
    es.band[0].resonantShelf = resonant;
    es.band[3].resonantShelf = resonant;
    return es;
}

void RunChunks(benchmark::State& state, const std::vector<float>& in, void (*tick)(void*, float*),
               void* obj) {
    std::vector<float> buf(in);
    for (auto _ : state) {
        // Frames come and go through scalar copies, as the strip's chain has them.
        for (int i = 0; i < kFrames; ++i) {
            float frame[2] = {buf[2 * i], buf[2 * i + 1]};
            tick(obj, frame);
            buf[2 * i] = frame[0];
            buf[2 * i + 1] = frame[1];
        }
        benchmark::DoNotOptimize(buf.data());
        // Keep levels bounded without re-copying every pass.
        if (std::fabs(buf[0]) > 10.0f) buf = in;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Rate and invert together turn the frame count into seconds per frame: 1000 iterations are
    // 256000 frames, and over 2.56 ms that gives 10 ns.
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct EqAndHpf {
    FilterModule filter;
    EqModule eq;
};

void BM_EqFourStaticBandsWithHpf12(benchmark::State& state) {
    EqAndHpf s;
    FilterSettings fs;
    fs.hpfOn = true;
    fs.hpfHz = 80;
    fs.slope = 12;
    s.filter.Prepare(kRate, fs);
    s.eq.Prepare(kRate, FourBands(false, false));
    const auto in = Noise(kFrames);
    RunChunks(
        state, in,
        [](void* o, float* io) {
            auto* p = static_cast<EqAndHpf*>(o);
            p->filter.Tick(io, 2);
            p->eq.Tick(io, 2);
        },
        &s);
}
BENCHMARK(BM_EqFourStaticBandsWithHpf12);

void BM_EqFourStaticBands(benchmark::State& state) {
    EqModule eq;
    eq.Prepare(kRate, FourBands(false, false));
    const auto in = Noise(kFrames);
    RunChunks(
        state, in, [](void* o, float* io) { static_cast<EqModule*>(o)->Tick(io, 2); }, &eq);
}
BENCHMARK(BM_EqFourStaticBands);

void BM_EqFourDynamicBandsResonantShelves(benchmark::State& state) {
    EqModule eq;
    eq.Prepare(kRate, FourBands(true, true));
    const auto in = Noise(kFrames);
    RunChunks(
        state, in, [](void* o, float* io) { static_cast<EqModule*>(o)->Tick(io, 2); }, &eq);
}
BENCHMARK(BM_EqFourDynamicBandsResonantShelves);

struct Gliding {
    FilterModule filter;
    FilterSettings fs;
    int frame = 0;
};

// Both stages at 48 dB/oct with cutoffs that never settle.
void BM_Filters48Gliding(benchmark::State& state) {
    Gliding g;
    g.fs.hpfOn = g.fs.lpfOn = true;
    g.fs.slope = 48;
    g.fs.hpfHz = 60;
    g.fs.lpfHz = 12000;
    g.filter.Prepare(kRate, g.fs);
    const auto in = Noise(kFrames);
    RunChunks(
        state, in,
        [](void* o, float* io) {
            auto* p = static_cast<Gliding*>(o);
            // The targets flip on every 256th frame, the last of each chunk: frame 256 selects 400
            // and 3000 Hz, frame 512 goes back to 60 and 12000 Hz.
            if ((++p->frame & 255) == 0) {
                const bool up = (p->frame >> 8) & 1;
                p->fs.hpfHz = up ? 400.0f : 60.0f;
                p->fs.lpfHz = up ? 3000.0f : 12000.0f;
                p->filter.Set(p->fs);
            }
            p->filter.Tick(io, 2);
        },
        &g);
}
BENCHMARK(BM_Filters48Gliding);

}  // namespace

namespace {
void BM_Hpf12Only(benchmark::State& state) {
    FilterModule f;
    FilterSettings fs;
    fs.hpfOn = true;
    fs.hpfHz = 80;
    fs.slope = 12;
    f.Prepare(kRate, fs);
    const auto in = Noise(kFrames);
    RunChunks(
        state, in, [](void* o, float* io) { static_cast<FilterModule*>(o)->Tick(io, 2); }, &f);
}
BENCHMARK(BM_Hpf12Only);
}  // namespace
