// The strip switcher at the top of the fader panel: previous and next arrows around a chip that
// names the strip on screen and its place among the instances of the host process.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "nanovg.h"
#include "plugin/Instance.h"
#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip {
namespace ui {

// Draws two arrow buttons and, between them, a centred chip with a colour square, the track label
// and a position such as "3/8". What it shows comes from the session's instance list and from the
// strip being edited, while highlights come from the hit under the pointer, so the hit list has to
// be laid out beforehand. It only paints and does not change the selection.
void Editor::DrawBrowse(NVGcontext* vg) {
    const Rect& B = stripState.browseRect;
    // Written as a negated comparison so that a NaN width is rejected too.
    if (!(B.w >= 60)) return;
    DarkGround dark;
    Session& ses = Session::Get();
    // Held until the function returns, because the list and the instances in it are read right to
    // the end.
    std::lock_guard<std::recursive_mutex> lock(ses.mutex);
    const std::vector<Instance*>& list = ses.instances;
    const int count = (int)list.size();
    const Hit* hot = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kBrowse
                         ? &hits[(size_t)hover]
                         : nullptr;

    for (int side : {-1, 1}) {
        const float bx = side < 0 ? B.x : B.x + B.w - 22, by = B.y;
        // Arrows and chip share one hit kind, so the width separates them: below 30 is an arrow,
        // above 30 the chip.
        const bool hovered = hot && hot->index == side && hot->r.w < 30;
        FillRound(vg, Rect{bx, by, 22, 22}, 5, nvgRGBA(0, 0, 0, 72));
        StrokeRound(vg, Rect{bx + 0.5f, by + 0.5f, 21, 21}, 5, nvgRGBA(255, 255, 255, hovered ? 64 : 26), 1);
        const NVGcolor ink = count < 2 ? col::Faint() : hovered ? col::Text(255) : col::Dim();
        const float cx = bx + 11, cy = by + 11, d = side < 0 ? 2.0f : -2.0f;
        nvgBeginPath(vg);
        nvgMoveTo(vg, cx + d, cy - 4);
        nvgLineTo(vg, cx - d, cy);
        nvgLineTo(vg, cx + d, cy + 4);
        nvgStrokeColor(vg, ink);
        nvgStrokeWidth(vg, 1.5f);
        nvgLineCap(vg, NVG_ROUND);
        nvgStroke(vg);
        // The line cap stays set in the NanoVG state, so it is put back for whatever is drawn
        // next.
        nvgLineCap(vg, NVG_BUTT);
    }

    const Rect chip{B.x + 26, B.y, B.w - 52, 22};
    const bool chipHot = hot && hot->r.w > 30;
    FillRound(vg, chip, 5, chipHot ? col::Cyan(20) : nvgRGBA(0, 0, 0, 72));
    StrokeRound(vg, Rect{chip.x + 0.5f, chip.y + 0.5f, chip.w - 1, chip.h - 1}, 5,
                chipHot ? col::Cyan(140) : nvgRGBA(255, 255, 255, 26), 1);

    Instance& inst = Target();
    Instance* const self = host->Self();
    Instance* const key = shown ? shown : self;
    char position[32] = "";
    const auto it = std::find(ses.instances.begin(), ses.instances.end(), key);
    // An instance that is not in the list leaves the text empty, and no room is reserved for it.
    if (it != ses.instances.end())
        std::snprintf(position, sizeof position, "%d/%d", (int)(it - ses.instances.begin()) + 1, count);
    // The font must be set before measuring, since the width depends on it; the label below
    // switches to its own font for the same reason.
    Font(vg, "Rajdhani", 9.5f);
    const float pw = position[0] == 0 ? 0.0f : TrackedWidth(vg, position, 0) + 7;
    const uint32_t colour = inst.TrackColour();
    const float dw = colour != 0 ? 15.0f : 0.0f;

    std::string label = TrackLabel(inst);
    Font(vg, "Saira", 10.5f);
    const float room = chip.w - 20 - dw - pw;
    // Each pass swaps the last two characters for a dot, so "VOCALS" becomes "VOCA." and then
    // "VOC.". It stops at two characters even if they are still too wide. The spacing of 1.47 is
    // 0.14 times the size 10.5, matching the drawing call.
    while (label.size() >= 3 && TrackedWidth(vg, label.c_str(), 1.47f) > room)
        label.replace(label.size() - 2, 2, ".");
    const float lw = TrackedWidth(vg, label.c_str(), 1.47f);
    // Square, label and position are centred as one group, so all three widths have to be known
    // first.
    float k = chip.x + chip.w / 2 - (dw + lw + pw) / 2;
    if (colour != 0) {
        FillRound(vg, Rect{k, B.y + 7, 8, 8}, 2, col::Hex(colour & 0xFFFFFFu));
        k += 15;
    }
    const bool other = shown && shown != self;
    const float drawn =
        Text(vg, k, B.y + 11.5f, label.c_str(), 10.5f, other ? col::Cyan(255) : col::Text(255), 0.14f);
    if (position[0] != 0)
        Text(vg, k + drawn + 7, B.y + 11.5f, position, 9.5f, col::Faint(), 0, 0, "Rajdhani");
}

}  // namespace ui
}  // namespace chstrip
