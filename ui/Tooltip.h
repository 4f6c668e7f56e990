// What the tooltip of the hovered hit shows and where its box sits; the draw pass
// draws it from this plan.
#pragma once

#include <functional>
#include <string>

#include "ui/Geometry.h"

namespace chstrip {
namespace ui {

class Editor;

struct TooltipPlan {
    std::string text;
    bool chip = false;  // an instance or bus chip's name, shown at once
    Rect box{0, 0, 0, 0};
    float size = 10.0f;      // "Saira" nominal size
    float tracking = 0.02f;  // as a fraction of the size
};

// Width of `text` in "Saira" at `size` with `gap` pixels between glyphs.
using TextMeasure = std::function<float(const std::string& text, float size, float gap)>;

// False when no tooltip shows now.
bool PlanTooltip(const Editor& ed, const TextMeasure& measure, TooltipPlan& out);

}  // namespace ui
}  // namespace chstrip
