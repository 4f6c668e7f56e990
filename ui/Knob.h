// The vector knob and the segmented selector of the modern look.
#pragma once

#include <string>

#include "nanovg.h"
#include "ui/Geometry.h"

namespace chstrip::ui {

// One knob as laid out: its parameter, centre, radius and label.
struct KnobPos {
    int param;
    float cx, cy;
    float radius;
    const char* label;
};

// One knob as drawn.
struct KnobLook {
    float value = 0.f;  // 0..1 along the travel; outside is drawn at the ends
    bool bipolar = false;
    NVGcolor colour{};
    std::string text;
    std::string unit;
    bool inactive = false;
    bool automatic = false;
    bool hover = false;
    bool atMax = false;
    int detents = 0;
    float sizeFactor = 1.f;
};

// Knob angle in degrees (0 up, clockwise) of a position; NaN sits at the start.
float KnobAngle(float value);
// NanoVG angle in radians of a knob angle.
float KnobRadians(float degrees);

void DrawKnob(NVGcontext* vg, float cx, float cy, float radius, const KnobLook& look);

// A dark well split into count equal segments; selected/hovered outside 0..count-1 mean none.
void DrawSegments(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected,
                  int hovered, bool active, float maxSize);

}  // namespace chstrip::ui
