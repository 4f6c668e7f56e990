// The graph view's own records: its plots and card rects, the analyzer feed and the merged level
// histories, the held handle and the dB range drag. Written by the graph layout, TickGraph and the
// graph's drags; the dispatch and the large view read them.
#pragma once

#include <vector>

#include "common/Params.h"
#include "dsp/Meters.h"
#include "ui/Geometry.h"
#include "ui/graph/Analyzer.h"
#include "ui/graph/SpectrumDisplay.h"

namespace chstrip {
namespace ui {

struct GraphState {
    // ---- plots and cards
    Rect plotRects[kNumModules] = {};
    Rect rangeBoxes[kNumModules] = {};
    Rect popMeterRect{};
    // Grab offset of the held handle, columns, the card rects of their bodies.
    float graphGrab[2] = {0.0f, 0.0f};
    int graphColumns = 0;
    Rect compKnobRect{}, compHeaderRect{}, gateKnobRect{}, eqBandBoxRect{};
    // The dark boxes (EQ band, compressor, gate); value boxes inside need no well.
    Rect graphDarkBoxes[3] = {};
    int eqHighlightNote = -1;

    // ---- analyzer feed and merged level histories, filled by TickGraph
    spec::SpectrumDisplay spectrum;
    graph::AnalyzerFeed analyzerFeed;
    spec::Snapshot snapshot;
    std::vector<CompPoint> compPoints;
    CompPoint compPending;
    int compPairCount = 0;  // negative: reset request
    std::vector<DsPoint> dsPoints;
    DsPoint dsPending;
    int dsPairCount = 0;
    int graphResync = 0;

    // ---- selection and drags
    int selectedBand = -1;
    int graphDrag = -1;
    int graphDragBand = -1;
    int graphDragParams[2] = {-1, -1};
    int dbRangeDrag = -1;
    bool dbRangeMoved = false;
    float dbRangeFromY = 0.0f;
    float dbRangeFrom = 0.0f;
    // The large view's size at the press of its grip.
    float resizePop[2] = {0.0f, 0.0f};
};

}  // namespace ui
}  // namespace chstrip
