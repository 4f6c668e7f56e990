// Bodies of the FILTER, SATURATION and LOW RESO panels, and the segment text size they share
// with the gate's mode segments.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"
#include "ui/strip/Panels.h"

namespace chstrip::ui {

namespace {

// The position in each table is the parameter's index, so the order has to match the values of the
// slope and saturation type.
const char* const kSlopeNames[4] = {"6", "12", "24", "48"};
const char* const kSatTypes[4] = {"EVEN", "ODD", "HEAVY", "CRUSH"};
const char* const kGateModes[3] = {"GATE", "EXPANDER", "UPWARD"};

float Clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;  // NaN too
    return v < hi ? v : hi;
}

// Rounds a parameter to a table index within 0..hi: with hi = 3, 2.6 gives 3 and 3.7 gives 3 as
// well. NaN gives 0, so the result can be used to read a table.
int Index(float v, int hi) { return v == v ? std::clamp((int)std::lround(v), 0, hi) : 0; }

}  // namespace

// Finds one text size at which all three gate mode names fit their segments; the slope and
// saturation segments use it too, so their lettering matches. Without a laid-out gate there is
// nothing to measure, and the caller's fallback is returned.
float Editor::GateSegSize(NVGcontext* vg, float fallback) {
    const Rect& g = gateSegRect;
    if (!(g.w > 0)) return fallback;
    // Starts from the segment height, capped at 15: a height of 30 would give 17.34 and is capped,
    // a height of 22 gives 12.06.
    float size = std::min(15.0f, (g.h - 6) * 0.66f + 1.5f);
    float tracking = 0.14f;
    const float room = (g.w - 4) / 3 - 12;
    // size and tracking carry over from one name to the next and only shrink, so the final size
    // also suits the names measured earlier. The loop stops at about 6 even if a name is still too
    // wide.
    for (const char* label : kGateModes) {
        if (size <= 6) break;
        for (;;) {
            // Set again after each step because TrackedWidth isn't given the size and measures
            // with the font that is current.
            Font(vg, "Saira", size);
            if (TrackedWidth(vg, label, tracking * size) <= room || size <= 6) break;
            size -= 0.5f;
            if (size < 8.5f) tracking = 0.06f;
        }
    }
    return size;
}

// Draws what LayoutModule placed: box, name, curve icon, resonance row and lamp for each filter,
// then the slope segments. A filter looks lit only if both its own switch and the module are on.
void Editor::DrawFilter(NVGcontext* vg) {
    const bool filterOn = P(p::FilterOn) > 0.5f;
    const bool look = popped < 0 && !graphView;
    for (int b = 0; b < 2; ++b) {
        const Rect& r = filterBoxes[b];
        if (r.w <= 0 || r.h <= 0) continue;
        const float x = r.x, y = r.y, w = r.w, h = r.h;
        const bool lit = P(b == 0 ? p::HpfOn : p::LpfOn) > 0.5f && filterOn;

        // 1. Box.
        if (vintagePlates) {
            FillRound(vg, r, 6, CurrentLook().plate == 2 ? nvgRGBA(0, 0, 0, 22) : nvgRGBA(0, 0, 0, 45));
            StrokeRound(vg, Rect{x + 0.5f, y + 0.5f, w - 1, h - 1}, 6, nvgRGBA(0, 0, 0, 110));
            Line(vg, x + 6, y + h - 0.5f, x + w - 6, y + h - 0.5f, nvgRGBA(255, 255, 255, 30));
        } else {
            FillRound(vg, r, 7, nvgRGB(30, 32, 36));
            StrokeRound(vg, Rect{x + 0.5f, y + 0.5f, w - 1, h - 1}, 7, nvgRGBA(0, 0, 0, 90));
        }

        // 2. Name and curve icon.
        const NVGcolor ink = lit ? col::Label() : col::Faint();
        if (b == 0)
            Text(vg, x + 12, y + 18, "HPF", 9.5f, ink, 0.16f, 0);
        else
            Text(vg, x + w - 12, y + 18, "LPF", 9.5f, ink, 0.16f, 2);
        nvgBeginPath(vg);
        if (b == 0) {
            nvgMoveTo(vg, x + 12, y + 39);
            nvgBezierTo(vg, x + 18, y + 39, x + 19.2f, y + 33, x + 25.2f, y + 33);
            nvgLineTo(vg, x + 36, y + 33);
        } else {
            nvgMoveTo(vg, x + w - 36, y + 33);
            nvgLineTo(vg, x + w - 25.2f, y + 33);
            nvgBezierTo(vg, x + w - 19.2f, y + 33, x + w - 18, y + 39, x + w - 12, y + 39);
        }
        nvgStrokeColor(vg, ink);
        nvgStrokeWidth(vg, 1.4f);
        nvgStroke(vg);

        // 3. Resonance row.
        const int resParam = b == 0 ? p::HpfResonance : p::LpfResonance;
        if (expert && look) {
            // At index 0 the slope is 6 and the resonance is shown dimmed, as it is while the
            // filter isn't lit. The value stays readable but loses its accent colour.
            const bool enabled = lit && SlopeFromIndex(Index(P(p::FilterSlope), 3)) > 6;
            const bool active = panels::HoveredIs(*this, kMiniSlider, resParam) || dragParam == resParam;
            const NVGcolor label = vintagePlates ? col::OnPlate(col::Label()) : col::Label();
            const NVGcolor accent = vintagePlates ? col::OnPlate(col::Orange()) : col::Orange();
            const float ry = y + h - 10;
            const float rw =
                Text(vg, x + 12, ry + 0.5f, "RES", 7.5f, col::Fade(label, enabled ? 0.75f : 0.35f), 0.16f, 0);
            // The track starts 8 px after the measured label and ends 42 px before the box edge,
            // which keeps the percentage clear of the thumb.
            const float x0 = x + 12 + rw + 8, x1 = x + w - 42;
            Line(vg, x0, ry, x1, ry, col::Fade(label, 0.25f), 2);
            const float value = P(resParam);
            const float px = x0 + Clamp(value / 100, 0, 1) * (x1 - x0);
            const NVGcolor fill = enabled ? accent : col::Fade(label, 0.4f);
            const std::string t = panels::Fixed(value, 0) + "%";
            const NVGcolor textInk = enabled ? label : col::Fade(label, 0.4f);
            const Rect thumb{px - 3, ry - 5, 6, 10};
            // Up to 0.5 the row counts as being at zero: a faded thumb, no fill and no number.
            // Hovering or dragging brings up the number, so a value of 0.3 then reads "0%".
            if (value > 0.5f) {
                Line(vg, x0, ry, px, ry, fill, 2);
                FillRound(vg, thumb, 1.5f, active ? col::Title() : fill);
                Text(vg, x + w - 12, ry + 0.5f, t.c_str(), 8, textInk, 0, 2, "Rajdhani");
            } else if (active) {
                FillRound(vg, thumb, 1.5f, col::Title());
                Text(vg, x + w - 12, ry + 0.5f, t.c_str(), 8, textInk, 0, 2, "Rajdhani");
            } else {
                FillRound(vg, thumb, 1.5f, col::Fade(label, 0.6f));
            }
        }

        // 4. Lamp.
        const float lx = b == 0 ? x + 18 : x + w - 18, ly = y + 67;
        if (vintagePlates) {
            const Hit* hv = panels::Hovered(*this);
            const bool hovered =
                hv != nullptr && hv->kind == kSwitch && hv->param == (b == 0 ? p::HpfOn : p::LpfOn);
            vintage::LampButton(vg, Rect{lx - 7, ly - 7, 14, 14}, lit, hovered, nvgRGB(255, 176, 64));
        } else if (lit) {
            Dot(vg, lx, ly, 5, col::Orange(), true);
        } else {
            Dot(vg, lx, ly, 5, nvgRGB(40, 42, 46), false);
            nvgBeginPath(vg);
            nvgCircle(vg, lx, ly, 5);
            nvgStrokeColor(vg, col::Faint());
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        }
    }

    // 5. Slope.
    const Rect& s = slopeRect;
    // The test of expert is needed besides the size, since slopeRect keeps its last value when the
    // layout runs outside expert mode.
    if (!expert || s.w <= 0 || s.h <= 0) return;
    const float mid = s.y + s.h / 2;
    // Text returns the width it drew, which places the unit 6 px after the word.
    const float sw = Text(vg, modRect[kModFilter].x + 14, mid, "SLOPE", 9.5f, col::Dim(), 0.16f, 0);
    Text(vg, modRect[kModFilter].x + 14 + sw + 6, mid + 0.5f, "dB/OCT", 8, col::Faint(), 0.08f, 0);
    DrawSeg(vg, s, kSlopeNames, 4, Index(P(p::FilterSlope), 3),
            panels::HoveredSegment(*this, s, 4, p::FilterSlope), filterOn, false, 0,
            graphView ? 12.0f : GateSegSize(vg, 12));
}

// The size falls back to 15 while the gate has no segment rectangle; the graph view uses a fixed
// 12.
void Editor::DrawSat(NVGcontext* vg) {
    const Rect& s = satSegRect;
    if (s.w <= 0 || s.h <= 0) return;
    DrawSeg(vg, s, kSatTypes, 4, Index(P(p::SatType), 3), panels::HoveredSegment(*this, s, 4, p::SatType),
            true, false, 0, graphView ? 12.0f : GateSegSize(vg, 15));
}

// Draws the slider inside resoRect and its frequency in the space kept free to the right. When the
// module is off, the fill and the number turn faint but the thumb stays in place.
void Editor::DrawReso(NVGcontext* vg) {
    const Rect& r = resoRect;
    if (r.w <= 0 || r.h <= 0) return;
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    const bool on = P(p::LowResoOn) > 0.5f;
    const float amount = P(p::LowReso);
    const float t = Clamp(Norm(p::LowReso, amount), 0, 1);
    const bool active = panels::HoveredIs(*this, kMiniSlider, p::LowReso) || dragParam == p::LowReso;

    // 1. Track and its filled part.
    FillRound(vg, Rect{x + 6, y + h / 2 - 2, w - 12, 4}, 2, nvgRGB(12, 13, 15));
    // The travel is inset by 6 px at both ends, so the 8 px thumb stays inside the rectangle at 0
    // and at 1. The ticks below use the same inset and mark the quarters.
    const float px = x + 6 + t * (w - 12);
    if (t > 0) {
        const NVGcolor c = !on             ? col::Faint()
                           : vintagePlates ? col::OnPlate(nvgRGB(255, 176, 64))
                                           : col::Orange();
        FillRound(vg, Rect{x + 6, y + h / 2 - 2, px - (x + 6), 4}, 2, col::Fade(c, 0.6f));
    }
    // 2. Ticks.
    for (int i = 0; i <= 4; ++i) {
        const float tx = x + 6 + (float)i * (w - 12) / 4;
        Line(vg, tx, y + h / 2 + 2 + 4, tx, y + h / 2 + 2 + 8, col::Fade(col::Label(), 0.45f), 1);
    }
    // 3. Thumb.
    FillRound(vg, Rect{px - 4, y + h / 2 - 9, 8, 18}, 2, active ? col::Title() : col::Label());
    Line(vg, px - 2.5f, y + h / 2, px + 2.5f, y + h / 2, nvgRGB(20, 21, 24), 1);
    // 4. The resonance frequency the engine derives from the amount.
    const float hz = 65.0f * std::pow(1.9538461f, Clamp(amount / 100, 0, 1));
    const std::string text = panels::Fixed(hz, 0) + " Hz";
    Text(vg, x + w + 10, y + h / 2, text.c_str(), graphView ? 15.0f : 14.0f, on ? col::Title() : col::Faint(),
         0.02f, 0, "Rajdhani");
}

}  // namespace chstrip::ui
