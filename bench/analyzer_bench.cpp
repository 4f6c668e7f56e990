// The graph view's analyzer: one analysis (windowing, FFT, four level vectors)
// at each FFT size, and one display-model update of 320 columns and two traces.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ui/graph/Analyzer.h"
#include "ui/graph/SpectrumDisplay.h"

using chstrip::AnalyzerRing;
using chstrip::ui::graph::AnalyzerFeed;

namespace {

// Pushes kHistory frames of a two-tone left and a one-tone right signal into a local ring, then
// hands them to the feed in a single Drain.
void Fill(AnalyzerFeed& feed) {
    AnalyzerRing ring;
    for (int i = 0; i < (int)AnalyzerFeed::kHistory; ++i)
        ring.Push(0.5f * std::sin(0.031f * i) + 0.01f * std::sin(1.7f * i), 0.4f * std::sin(0.047f * i));
    feed.Drain(ring);
}

void BM_AnalyzerAnalyse(benchmark::State& state) {
    AnalyzerFeed feed;
    // The argument goes to Plan before any audio arrives; the FFT size is read back from the feed
    // afterwards for the label.
    feed.Plan((double)state.range(0));
    Fill(feed);
    chstrip::spec::Snapshot snapshot;
    // The feed is filled once, outside the loop, so each iteration analyses the same history.
    for (auto _ : state) {
        feed.Analyse(snapshot);
        benchmark::DoNotOptimize(snapshot.magnitudeDb[3].data());
    }
    state.SetLabel("N = " + std::to_string(feed.fftSize));
}
BENCHMARK(BM_AnalyzerAnalyse)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerDisplayUpdate(benchmark::State& state) {
    AnalyzerFeed feed;
    Fill(feed);
    chstrip::spec::Snapshot snapshot;
    // Analysed once before timing, so the loop measures update alone, on an unchanging snapshot.
    feed.Analyse(snapshot);
    chstrip::spec::SpectrumDisplay display;
    chstrip::spec::DisplaySettings settings;
    settings.channels = 4;
    settings.tilt = 3.0;
    for (auto _ : state) {
        display.update(snapshot, settings, 320, 0.025);
        benchmark::DoNotOptimize(display.level[1].data());
    }
}
BENCHMARK(BM_AnalyzerDisplayUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
