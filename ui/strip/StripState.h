// The strip view's own records: its panels' and fader panel's rects, the header and the
// instance bar (laid out by ui/strip for every view that shows them), the knob scale queue
// and the VU reference drag. Written by the strip layout and drawers; the dispatch reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace chstrip {
class Instance;
namespace ui {

// One chip of the instance bar.
struct BarChip {
    Instance* inst;
    Rect rect;
    std::string label;
    int colour;
};

// One chip of the bus row.
struct BusChip {
    Instance* inst;
    Rect rect;
    std::string label;
    uint32_t colour;
    bool master;
};

// A knob scale queued by the knob pass, drawn after every knob.
struct ScaleJob {
    int param;
    float cx, cy;
    float radius;
    const char* label;
    bool dim;
    float ringRadius;
};

struct StripState {
    // ---- header and instance bar
    uint64_t barSignature = 0;
    Rect modeRect{}, consoleRect{};
    // Where the title ends.
    float titleRight = 0.0f;
    std::vector<BarChip> barChips;
    std::vector<BusChip> busChips;
    float busRowHeight = 0.0f;
    // Columns of the last strip view layout.
    int columns = 0;
    Rect barRect{};
    float instScroll = 0.0f;
    float instScrollMax = 0.0f;
    bool barReveal = false;
    bool barTitles = false;

    // ---- module panels
    Rect inputRect{}, conSatRect{}, inMeterRect{}, inChoiceRect{}, vuRefRect{};
    Rect compGrRect{}, compTimeRect{}, compSepRect{};
    Rect gateTimeRect{};
    Rect eqRowRects[4] = {};
    Rect dsGrRect{};
    // Per rack slot the match button, the LED strip and the name button row (width 0 when absent).
    Rect plugMatchRect[2] = {}, plugLedRect[2] = {}, plugRowRect[2] = {};

    // ---- fader panel
    Rect faderPanel{};
    Rect faderTrack{}, routeRect{}, browseRect{};
    float chipListTop = 0.0f;
    float chipRowHeight = 0.0f;
    float chipListLeft = 0.0f;
    Rect outMeterRect{}, faderReadoutRect{}, monoRect{}, phaseRect{}, stereoMeterRect{}, msRowRect{};
    Rect reductionRect{};
    float widthKnobAt[2] = {0.0f, 0.0f}, monoBassKnobAt[2] = {0.0f, 0.0f};

    // ---- knob pass: scales drawn after the knobs, the boxes of their marks
    std::vector<ScaleJob> scaleJobs;
    std::vector<Rect> markBoxes;
    float knobDy = 0.0f, knobRing = 0.0f, labelLift = 0.0f;

    // Set per frame by the unit plate: while set, panels draw no plates of their own.
    bool noPlates = false;

    // ---- VU reference drag on the input panel
    bool vuRefDragging = false;
    float vuRefFromY = 0.0f;
    float vuRefFrom = 0.0f;
};

}  // namespace ui
}  // namespace chstrip
