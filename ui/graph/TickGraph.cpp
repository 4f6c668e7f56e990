// The graph view's share of the editor tick: the analyzer feed and the merged
// compressor and de-esser histories.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/Strip.h"
#include "ui/Editor.h"
#include "ui/graph/Histories.h"
#include "ui/graph/SpectrumDraw.h"

namespace chstrip {
namespace ui {

namespace {
// "ui.ana.ch" choices L/R, M/S, L, R, MID, SIDE as display channels.
constexpr int kModes[6] = {4, 5, 0, 1, 2, 3};
// "ui.ana.avg": off (the model still averages), 3 s, 10 s, 30 s.
constexpr double kAverages[4] = {10.0, 3.0, 10.0, 30.0};
}  // namespace

graph::SpectrumLook Editor::AnalyzerLook(bool holdAndAverage) {
    graph::SpectrumLook look;
    look.channels = kModes[std::clamp(UiInt("ui.ana.ch", 0), 0, 5)];
    look.hideMask = (uint32_t)UiInt("ui.ana.hide", 0);
    look.peakHold = holdAndAverage && UiInt("ui.ana.hold", 1) != 0;
    look.average = holdAndAverage && UiInt("ui.ana.avg", 0) > 0;
    return look;
}

void Editor::TickGraph(float dt) {
    Strip& strip = ShownStrip();
    if (graphState.compPoints.capacity() < graph::kHistoryCapacity)
        graphState.compPoints.reserve(graph::kHistoryCapacity);
    if (graphState.dsPoints.capacity() < graph::kHistoryCapacity)
        graphState.dsPoints.reserve(graph::kHistoryCapacity);

    // A change of the shown strip drops everything its rings still hold.
    if (graphState.compPairCount < 0 || graphState.graphResync < 0) {
        graph::DropPending(strip.analyzer);
        graph::DropPending(strip.compHistory);
        graph::DropPending(strip.dsHistory);
        graphState.compPoints.clear();
        graphState.dsPoints.clear();
        graphState.compPairCount = graphState.dsPairCount = 0;
        graphState.graphResync = 0;
    }

    graph::AnalyzerFeed& feed = graphState.analyzerFeed;
    feed.Plan(strip.publishedRate.load());
    feed.Drain(strip.analyzer);

    if (std::isfinite(dt)) feed.fftClock += dt;
    const float eqWidth = graphState.plotRects[kModEq].w;
    const bool analyse = eqWidth > 0.0f || graphState.plotRects[kModFilter].w > 0.0f;
    if (feed.fftClock >= 0.025f && analyse) {
        feed.Analyse(graphState.snapshot);
        spec::DisplaySettings s;
        s.channels = kModes[std::clamp(UiInt("ui.ana.ch", 0), 0, 5)];
        const float tilt = UiFloat("ui.ana.tilt", 0.0f);
        s.tilt = expert && std::isfinite(tilt) ? std::clamp((double)tilt, -6.0, 6.0) : 0.0;
        s.speed = 1;
        s.smoothing = 0;
        s.peakHold = UiInt("ui.ana.hold", 1) != 0;
        s.holdSeconds = 2.0;
        s.averageSeconds = kAverages[std::clamp(UiInt("ui.ana.avg", 0), 0, 3)];
        s.fMin = 20.0;
        s.fMax = 20000.0;
        s.f1 = s.p1 = s.f2 = s.p2 = 0.0;
        // One column per 3 px of the EQ plot, 82 px narrower than its area.
        const float cols = std::trunc((eqWidth - 34.0f - 48.0f) / 3.0f);
        const int columns = (int)std::clamp(cols, 60.0f, 320.0f);
        graphState.spectrum.update(graphState.snapshot, s, columns, feed.fftClock);
        feed.fftClock = 0.0f;
    }

    graph::DrainHistory(strip.compHistory, graphState.compPoints, graphState.compPending,
                        graphState.compPairCount);
    graph::DrainHistory(strip.dsHistory, graphState.dsPoints, graphState.dsPending, graphState.dsPairCount);
}

}  // namespace ui
}  // namespace chstrip
