/*
 * Plans the hovered hit's tooltip apart from painting it: PlanTooltip reads the editor's hover,
 * drag and mouse state and fills in text, box and font size, and DrawTooltip paints from that
 * plan. Text widths come through a callback, so planning needs no drawing context. Chip names are
 * tried first and skip the hover delay that other tips wait for.
 */
#include "ui/Tooltip.h"

#include <algorithm>

#include "common/Params.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip {
namespace ui {

bool PlanTooltip(const Editor& ed, const TextMeasure& measure, TooltipPlan& out) {
    if (ed.hover < 0 || ed.hover >= (int)ed.hits.size() || ed.dragParam >= 0) return false;
    const Editor::Hit& h = ed.hits[ed.hover];
    if (ed.dragChip < 0 && (h.kind == Editor::kInstanceChip || h.kind == Editor::kBusChip)) {
        std::string name;
        if (h.kind == Editor::kInstanceChip && h.index >= 0 && h.index < (int)ed.stripState.barChips.size())
            name = ed.stripState.barChips[h.index].label;
        else if (h.kind == Editor::kBusChip && h.index >= 0 && h.index < (int)ed.stripState.busChips.size())
            name = ed.stripState.busChips[h.index].label;
        // A chip without a name, or with an index outside its list, falls through to the delayed
        // tip below.
        if (!name.empty()) {
            out.text = name;
            out.chip = true;
            out.size = 13.0f;
            out.tracking = 0.1f;
            // The gap of 1.3 is tracking 0.1 times size 13; the 22 leaves 11 on each side, where
            // DrawTooltip starts a chip's text.
            const float w = measure(name, 13.0f, 1.3f) + 22.0f;
            const float x =
                std::min(std::max(ed.mouseX - w / 2.0f, 4.0f), std::max(4.0f, ed.width - w - 4.0f));
            out.box = Rect{x, ed.mouseY + 16.0f, w, 26.0f};
            return true;
        }
    }
    if (ed.hoverTime < 0.6f || ed.dragChip >= 0) return false;
    std::string text = h.tip ? h.tip : "";
    if (text.empty() && h.kind == Editor::kKnob && h.param >= 0) text = Info(h.param).name;
    if (text.empty()) return false;
    out.text = text;
    out.chip = false;
    out.size = 10.0f;
    out.tracking = 0.02f;
    const float w = measure(text, 10.0f, 0.2f) + 18.0f;
    // The left margin is applied last, so a box too wide for the window overruns on the right and
    // keeps its start visible.
    const float x = std::max(std::min(ed.mouseX + 12.0f, ed.width - w - 4.0f), 4.0f);
    float y = ed.mouseY + 18.0f;
    // With contentHeight 600 and the mouse at 570, y would be 588 and 612 passes the bottom, so
    // the box goes to 540, above the pointer.
    if (y + 24.0f > ed.contentHeight) y = ed.mouseY - 30.0f;
    out.box = Rect{x, y, w, 22.0f};
    return true;
}

void Editor::DrawTooltip(NVGcontext* vg) {
    DarkGround well;
    auto measure = [vg](const std::string& text, float size, float gap) {
        // TrackedWidth measures in the current font, so the face and size must be set first.
        Font(vg, "Saira", size);
        return TrackedWidth(vg, text.c_str(), gap);
    };
    TooltipPlan tip;
    if (!PlanTooltip(*this, measure, tip)) return;
    const Rect& b = tip.box;
    FillRound(vg, b, 5, tip.chip ? nvgRGBA(22, 24, 28, 250) : nvgRGBA(22, 24, 28, 245));
    StrokeRound(vg, Rect{b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1}, 5,
                tip.chip ? col::Cyan(255) : nvgRGBA(64, 67, 72, 255), 1);
    Text(vg, b.x + (tip.chip ? 11.0f : 9.0f), b.y + b.h / 2, tip.text.c_str(), tip.size, col::Text(255),
         tip.tracking, 0, "Saira");
}

}  // namespace ui
}  // namespace chstrip
