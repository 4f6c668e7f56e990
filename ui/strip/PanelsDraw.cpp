// Module panels: the title bar every module shares, the input panel, and the helpers the
// panel bodies share.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/Vintage.h"
#include "ui/strip/Panels.h"

namespace chstrip::ui {

namespace {

// Indexed by module id, the same index that DrawModule uses for modRect, chainSlot and
// kModuleOnParams, so the titles must stay in the order of those ids.
const char* const kModuleTitles[kNumModules] = {"FILTER",   "COMPRESSOR", "GATE",     "EQ",      "SATURATION",
                                                "DE-ESSER", "PLUGIN",     "LOW RESO", "PLUGIN 2"};
// Marks must lie within -24 to +6, the span DrawVuScale maps onto its width; a mark outside it
// would be clamped to an end and sit at a false position.
const int kVuMarks[12] = {-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3, 6};
const NVGcolor kRed = nvgRGB(255, 90, 80);

float Clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;  // NaN too
    return v < hi ? v : hi;
}

// Reverse lookup: a module is identified by its on/off parameter. The first match wins, and -1
// means that no module has this switch.
int ModuleOf(int onParam) {
    for (int i = 0; i < kNumModules; ++i)
        if (kModuleOnParams[i] == onParam) return i;
    return -1;
}

}  // namespace

namespace panels {

// The pointer leads into ed.hits, so it holds only while that list is unchanged. Callers may
// compare it with the address of an element to ask "is this very hit hovered". No hover, or an
// index past the end of the list, gives null.
const Editor::Hit* Hovered(const Editor& ed) {
    if (ed.hover < 0 || ed.hover >= (int)ed.hits.size()) return nullptr;
    return &ed.hits[(size_t)ed.hover];
}

// Compares kind and parameter only. Hits that differ just by index, such as the two meter choices,
// need their own test on Hovered().
bool HoveredIs(const Editor& ed, Editor::Kind kind, int param) {
    const Editor::Hit* h = Hovered(ed);
    return h != nullptr && h->kind == kind && h->param == param;
}

// Splits r into count equal parts and finds the one under the mouse: with r.x = 100, r.w = 120 and
// three segments, a mouse at 190 gives 90 / 40 = 2.25, so segment 2. There is no clamp, so r and
// count must be the ones the segments are drawn and hit-tested with.
int HoveredSegment(const Editor& ed, const Rect& r, int count, int param) {
    if (!HoveredIs(ed, Editor::kSegment, param) || count <= 0 || r.w <= 0) return -1;
    const float f = (ed.mouseX - r.x) / (r.w / (float)count);
    // NaN is the one value not equal to itself; converting it to int would be undefined, so it
    // counts as no segment.
    return f == f ? (int)f : -1;
}

std::string Fixed(double v, int decimals) { return text::Fixed(v, decimals); }

std::string LevelText(float dB) { return !(dB > -99.0f) ? std::string("-inf") : Fixed(dB, 1); }

// Spreads one pixel past the LED on each side and also covers it, so it belongs after the lit
// fill.
void LedGlow(NVGcontext* vg, const Rect& s, NVGcolor colour) {
    FillRound(vg, Rect{s.x - 1, s.y - 1, s.w + 2, s.h + 2}, 2, col::Fade(colour, 0.18f));
}

}  // namespace panels

// Takes the whole meter rectangle, channel letters included: 12 px for the letter plus 2 px of
// inset make the 14 on the left, and another 2 px on the right make the 16. The scale is linear
// over 30 units from -24, so 0 falls at 24 / 30 = 0.8 of the width. With meter.w = 316 that is 14
// + 240 = 254 px from the left edge.
void DrawVuScale(NVGcontext* vg, const Rect& meter, float y) {
    const float x0 = meter.x + 14, s = meter.w - 16, bottom = meter.y + meter.h;
    for (int m : kVuMarks) {
        const float x = x0 + Clamp((float)(m + 24) / 30.0f, 0, 1) * s;
        // Crowded marks lose their number as the scale narrows. Below 380 px the marks at 1 and 2
        // on both sides of zero keep just a short tick, and below 300 px -7 and -3 do too, which
        // leaves -20, -10, -5, 0, +3 and +6 labelled.
        const bool tickOnly =
            ((m == 1 || m == -1 || m == 2 || m == -2) && s < 380) || ((m == -7 || m == -3) && s < 300);
        if (tickOnly) {
            Line(vg, x, bottom + 1, x, bottom + 3, col::Faint());
            continue;
        }
        const NVGcolor tick = m > 0 ? kRed : col::Faint();
        const NVGcolor label = m > 0 ? kRed : m == 0 ? col::Label() : col::Dim();
        Line(vg, x, bottom + 1, x, bottom + 5, tick);
        // to_string writes a minus but no plus, so the plus is added for marks above zero; zero
        // stays bare.
        const std::string t = (m > 0 ? "+" : "") + std::to_string(m);
        Text(vg, x, y, t.c_str(), 10.5f, label, 0, 1, "Rajdhani");
    }
}

// Paints from back to front: plate, title bar, then the module's body. The order matters because a
// body may draw into the title bar, as DrawComp does with its settings button. A module whose
// rectangle is empty is skipped whole.
void Editor::DrawModule(NVGcontext* vg, int id) {
    if (id < 0 || id >= kNumModules) return;
    const Rect& r = modRect[id];
    if (r.w <= 0 || r.h <= 0) return;
    PlateOr(vg, r);
    ModuleHeader(vg, r, chainSlot[id], kModuleTitles[id], kModuleOnParams[id]);
    switch (id) {
        case kModFilter:
            DrawFilter(vg);
            break;
        case kModComp:
            DrawComp(vg);
            break;
        case kModGate:
            DrawGate(vg);
            break;
        case kModEq:
            DrawEq(vg);
            break;
        case kModSat:
            DrawSat(vg);
            break;
        case kModDeEsser:
            DrawDs(vg);
            break;
        case kModLowReso:
            DrawReso(vg);
            break;
        // Ids without a case of their own share one body, which gets the id to tell them apart.
        default:
            DrawPlug(vg, id);
            break;
    }
}

// onParam does double duty: it is the parameter the IN button shows, and the key by which the bar
// adapts its spacing and finds the module's own hits. The vintage look moves the contents 10 px
// inwards from both sides.
void Editor::ModuleHeader(NVGcontext* vg, const Rect& panel, int chainPosition, const char* title,
                          int onParam) {
    const float v = vintagePlates ? 10.0f : 0.0f;
    const float x0 = panel.x + 10 + v, y0 = panel.y + 8;
    const int id = ModuleOf(onParam);

    // 1. Chain position (strip view) or the card's grip (graph view; the large view moves nothing).
    if (graphView) {
        if (popped < 0)
            for (float dx : {6.0f, 10.0f})
                for (float dy : {4.0f, 8.0f, 12.0f}) Dot(vg, x0 + dx, y0 + dy, 1.1f, col::Faint(), false);
    } else {
        DarkGround well;
        FillRound(vg, Rect{x0, y0, 16, 16}, 4, nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{x0 + 0.5f, y0 + 0.5f, 15, 15}, 4, nvgRGB(64, 67, 72));
        // Slots count from zero, the label from one: slot 0 shows "1".
        const std::string n = std::to_string(chainPosition + 1);
        Text(vg, x0 + 8, y0 + 8.5f, n.c_str(), 10, col::Label(), 0, 1, "Rajdhani");
    }

    // 2.-3. Title and separator.
    Text(vg, panel.x + 32 + v, panel.y + 16, title, 11.5f, col::Title(), onParam == p::CompOn ? 0.07f : 0.16f,
         0, "Michroma");
    // The dark line with a faint light one right beneath it reads as an engraved groove. The
    // half-pixel positions centre a one-pixel stroke on a pixel row instead of smearing it over
    // two.
    Line(vg, panel.x + 1, panel.y + 31.5f, panel.x + panel.w - 1, panel.y + 31.5f, nvgRGBA(0, 0, 0, 90));
    Line(vg, panel.x + 1, panel.y + 32.5f, panel.x + panel.w - 1, panel.y + 32.5f,
         nvgRGBA(255, 255, 255, 10));

    // 4. On / bypass.
    float e = 52;
    // e is the distance from the panel's right edge to the left edge of the 44 px button. 52
    // leaves 8 px of margin, 88 leaves 44 px for another control. In the compressor that is the
    // settings button, which starts 38 px from the edge, so 6 px stay between the two.
    if (onParam == p::CompOn || onParam == p::GateOn || onParam == p::DeEsserOn)
        e = 88;
    else if (onParam == p::EqOn && (graphView || (popped < 0 && (!vintagePlates || expert))))
        e = 88;
    const float bx = panel.x + panel.w - v - e, by = panel.y + 6;
    {
        // The guard lasts to the end of this block, so the badge below is drawn outside it.
        DarkGround well;
        // Parameters are floats, so a switch counts as on above 0.5.
        const bool on = P(onParam) > 0.5f;
        const bool hovered = panels::HoveredIs(*this, kSwitch, onParam);
        FillRound(vg, Rect{bx, by, 44, 20}, 5, hovered ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{bx + 0.5f, by + 0.5f, 43, 19}, 5, on ? col::Orange(102) : nvgRGB(64, 67, 72));
        Dot(vg, bx + 11, by + 10, 3, on ? col::Orange() : nvgRGB(50, 52, 56), on);
        Text(vg, bx + 19, by + 10.5f, "IN", 12, on ? col::Orange() : col::Faint(), 0.1f, 0, "Rajdhani");
    }

    // 5. Mid/side badge.
    if (!expert || Target().Param(p::MidSide) <= 0.5f) return;
    // L is the leftmost place the badge may start: after the title bar's fixed indent, or 4 px
    // after the button that opens the large view if this module has one.
    float L = panel.x + 32 + v;
    for (const Hit& h : hits)
        if (h.kind == kOpenLarge && h.index == id && !h.layer) {
            L = h.r.x + h.r.w + 4;
            break;
        }
    // The compressor's sidechain button in the title bar stands right of the badge's place.
    float end = bx;
    // The sidechain button counts only if it lies in the title bar and reaches into the 40 px left
    // of IN, the badge's place. Then the badge ends before that button instead of before IN.
    if (onParam == p::CompOn)
        for (const Hit& h : hits)
            if (h.kind == kSidechainButton && h.index == kKeyComp && !h.layer && h.r.y < panel.y + 32 &&
                h.r.x > panel.x && h.r.x < end && h.r.x + h.r.w > end - 40) {
                end = h.r.x - 2;
                break;
            }
    // The wide badge needs 34 px plus a 6 px gap, so 40 in all. With end = 200 it fits while L is
    // at most 160 and covers 160 to 194; at L = 161 the 18 px badge with a single letter takes
    // over, at 176 to 194.
    const bool narrow = L > end - 40;
    const float bw = narrow ? 18.0f : 34.0f;
    const char* t = narrow ? (sideShown ? "S" : "M") : (sideShown ? "SIDE" : "MID");
    const NVGcolor base = sideShown ? col::Orange() : col::Cyan();
    const NVGcolor ink = col::Fade(base, 0.8f);
    const Rect b{end - bw - 6, panel.y + 8, bw, 16};
    FillRound(vg, b, 4, nvgRGBA(0, 0, 0, 110));
    StrokeRound(vg, Rect{b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1}, 4, ink);
    Text(vg, b.x + b.w / 2, b.y + b.h / 2, t, 8, ink, 0.12f, 1, "Saira");
}

// One panel with three layouts: the large view (popped >= 0) has one combined meter, while graph
// and strip view have a row per channel. The readouts and the clip lamp are placed anew for each
// of them.
void Editor::DrawInput(NVGcontext* vg) {
    const Rect& R = stripState.inputRect;
    if (R.w <= 0 || R.h <= 0) return;
    const float v = vintagePlates ? 10.0f : 0.0f;
    const float x = R.x, y = R.y, w = R.w, h = R.h;
    const Rect& M = stripState.inMeterRect;
    const float mx = M.x, my = M.y, mw = M.w, mh = M.h;

    PlateOr(vg, R);
    Text(vg, x + 12 + v, y + 18, "INPUT", 13, col::Title(), 0.16f, 0, "Michroma");
    DrawConSat(vg);

    // Anything but "vu" means peak bars. The large view draws its level meter whatever this says.
    const bool vu = host->UiValue("ui.inmeter", "peak") == "vu";
    const NVGcolor accent = vintagePlates ? col::OnPlate(col::Orange()) : col::Cyan();
    // Starting value for the 0 VU box, which sizes its text from this even when the PEAK / VU box
    // has no room and never refits it.
    float choiceSize = 11.5f;
    if (popped < 0) {
        // Meters, in one row for a mono signal.
        auto Max3 = [&](int what) {
            // The louder of the two channels: level for 0, RMS for 1, peak for anything else. The
            // single mono row is fed from these.
            if (what == 0) return std::max(inChannels[0].level, inChannels[1].level);
            if (what == 1) return std::max(inChRms[0], inChRms[1]);
            return std::max(inChannels[0].peak, inChannels[1].peak);
        };
        const int rows = inMono ? 1 : 2;
        // Two rows share the height with a 2 px gap: mh = 30 gives 14 each, the second starting at
        // my + 16.
        const float rh = inMono ? mh : (mh - 2) / 2;
        for (int i = 0; i < rows; ++i) {
            // The 12 px on the left hold the channel letter.
            const Rect row{mx + 12, my + (float)i * (rh + 2), mw - 12, rh};
            Text(vg, mx + 4, row.y + row.h / 2 + 0.5f,
                 inMono   ? "M"
                 : i == 0 ? "L"
                          : "R",
                 8.5f, col::Dim(), 0, 1, "Saira");
            if (vu)
                DrawHVuBar(vg, row, inMono ? std::max(inVu[0], inVu[1]) : inVu[i]);
            else if (inMono)
                DrawHMeter(vg, row, Max3(0), Max3(1), Max3(2));
            else
                DrawHMeter(vg, row, inChannels[i].level, inChRms[i], inChannels[i].peak);
        }
        // DrawVuScale adds the room for the letters itself and gets M as it is; the other scale
        // needs the rectangle already moved past them.
        if (vu)
            DrawVuScale(vg, M, my + mh + 12);
        else
            DrawHMeterScale(vg, Rect{mx + 12, my, mw - 12, mh}, my + mh + 12);

        // PEAK / VU choice.
        const Rect& C = stripState.inChoiceRect;
        if (C.w > 0 && C.h > 0) {
            FillRound(vg, C, 4, nvgRGBA(0, 0, 0, 60));
            StrokeRound(vg, Rect{C.x + 0.5f, C.y + 0.5f, C.w - 1, C.h - 1}, 4, nvgRGBA(255, 255, 255, 26));
            // Fitted to "PEAK", the longer word, in half the box less 8 px. "VU" uses the same
            // size so the two match.
            choiceSize = FitSize(vg, "PEAK", std::min(0.48f * C.h, 11.5f), 0.12f, 0.5f * C.w - 8);
            auto Ink = [&](bool chosen, int index) {
                if (chosen) return accent;
                const Hit* hv = panels::Hovered(*this);
                return hv != nullptr && hv->kind == kChoice && hv->index == index ? col::Label()
                                                                                  : col::Faint();
            };
            const float cy = C.y + C.h / 2 + 0.5f;
            Text(vg, C.x + 0.25f * C.w + 3, cy, "PEAK", choiceSize, Ink(!vu, choice::kInPeak), 0.12f, 1,
                 "Saira");
            Text(vg, C.x + 0.75f * C.w, cy, "VU", choiceSize, Ink(vu, choice::kInVu), 0.12f, 1, "Saira");
        }

        // 0 VU reference.
        const Rect& V = stripState.vuRefRect;
        if (vu && V.w > 0 && V.h > 0) {
            const Hit* hv = panels::Hovered(*this);
            // While the value is dragged the box stays lit even if the pointer has left it.
            const bool hot = stripState.vuRefDragging || (hv != nullptr && hv->kind == kVuRef);
            FillRound(vg, V, 4, hot ? nvgRGBA(255, 255, 255, 16) : nvgRGBA(0, 0, 0, 40));
            StrokeRound(vg, Rect{V.x + 0.5f, V.y + 0.5f, V.w - 1, V.h - 1}, 4,
                        hot ? col::Fade(accent, 0.7f) : nvgRGBA(255, 255, 255, 30));
            const std::string num = panels::Fixed(InVuRef(), 0);
            const float numSize = choiceSize + 1.5f;
            // TrackedWidth takes no font, so the font must be set before measuring. The number is
            // measured first because "0 VU =" only gets what is left of the box after it and the
            // margins.
            Font(vg, "Rajdhani", numSize);
            const float nw = TrackedWidth(vg, num.c_str(), 0);
            const float ls = FitSize(vg, "0 VU =", choiceSize, 0.12f, V.w - 8 - 6 - nw - 6);
            const float cy = V.y + V.h / 2 + 0.5f;
            const float lw = Text(vg, V.x + 8, cy, "0 VU =", ls, col::Dim(), 0.12f, 0, "Saira");
            Text(vg, V.x + 8 + lw + 6, cy, num.c_str(), numSize, accent, 0, 0, "Rajdhani");
            Font(vg, "Saira", ls);
            const float dw = TrackedWidth(vg, "dBFS", 0.1f * ls);
            // The unit is dropped when it would not fit: with lw = 40, nw = 20 and dw = 25 the box
            // must be at least 8 + 40 + 6 + 20 + 4 + 25 + 6 = 109 px wide.
            if (V.w >= 8 + lw + 6 + nw + 4 + dw + 6)
                Text(vg, V.x + 8 + lw + 6 + nw + 4, cy, "dBFS", ls, col::Dim(), 0.1f, 0, "Saira");
        }
    } else {
        DrawHMeter(vg, M, inLevel.level, inRms, inLevel.peak);
        DrawHMeterScale(vg, M, my + mh + 12);
    }

    // Readouts.
    const std::string peak = panels::LevelText(inLevel.peak), rms = panels::LevelText(inRms);
    // The peak figure turns red from -3 dB up, before the clip lamp has to say anything.
    const NVGcolor peakInk = inLevel.peak >= -3.0f ? kRed : col::Title();
    auto Label = [&](float lx, float ly, const char* t) {
        Text(vg, lx, ly, t, 8.5f, col::Faint(), 0.16f, 0);
    };
    // Strip view in VU mode matches none of these branches, so it shows no PEAK and RMS figures.
    if (popped >= 0) {
        Label(x + w - 210, y + h - 16, "PEAK");
        Text(vg, x + w - 132, y + h - 16, peak.c_str(), 13, peakInk, 0, 2, "Rajdhani");
        Label(x + w - 124, y + h - 16, "RMS");
        Text(vg, x + w - 62, y + h - 16, rms.c_str(), 13, col::Title(), 0, 2, "Rajdhani");
    } else if (graphView) {
        Label(x + w - 100, my + 4, "PEAK");
        Text(vg, x + w - 12, my + 4, peak.c_str(), 15, peakInk, 0, 2, "Rajdhani");
        Label(x + w - 100, my + 24, "RMS");
        Text(vg, x + w - 12, my + 24, rms.c_str(), 15, col::Title(), 0, 2, "Rajdhani");
    } else if (!vu) {
        Font(vg, "Rajdhani", 13);
        // Room is reserved for "-99.9" rather than for the current text, so the labels stand still
        // while the figures change.
        const float n = TrackedWidth(vg, "-99.9", 0);
        Font(vg, "Saira", 8.5f);
        // TrackedWidth wants the letter spacing in pixels, Text as a share of the font size: 0.16
        // * 8.5 = 1.36.
        const float p = TrackedWidth(vg, "PEAK", 1.36f), r = TrackedWidth(vg, "RMS", 1.36f);
        float start = x + 106;
        const float limit = stripState.inChoiceRect.x - 8;
        // The 18 is the sum of the gaps used below, 4 + 10 + 4. If the row would run into the PEAK
        // / VU box it moves left, but not past x + 12. With p = 30, r = 24 and n = 30 it is 132 px
        // long, so a limit of x + 220 moves the start from x + 106 to x + 88.
        if (start + r + p + 18 + 2 * n > limit) start = std::max(limit - (r + p + 18 + 2 * n), x + 12);
        const float ry = y + 133;
        Label(start, ry, "PEAK");
        const float pv = start + p + 4 + n;
        Text(vg, pv, ry, peak.c_str(), 13, peakInk, 0, 2, "Rajdhani");
        Label(pv + 10, ry, "RMS");
        Text(vg, pv + 10 + 4 + r + n, ry, rms.c_str(), 13, col::Title(), 0, 2, "Rajdhani");
    }

    // Clip lamp.
    const Rect clip = popped >= 0 ? Rect{x + w - 52, y + h - 24, 42, 16}
                      : graphView ? Rect{x + w - 100, y + h - 26, 88, 16}
                                  : Rect{x + w - 66, y + 9, 56, 22};
    // Drawing only reads the flag and does not clear it.
    const bool latched = inLevel.clip;
    FillRound(vg, clip, 4, latched ? nvgRGBA(255, 90, 80, 200) : nvgRGB(26, 28, 31));
    StrokeRound(vg, Rect{clip.x + 0.5f, clip.y + 0.5f, clip.w - 1, clip.h - 1}, 4,
                latched ? kRed : nvgRGB(64, 67, 72));
    const float cs = FitSize(vg, "CLIP", std::min(0.5f * clip.h, 11.5f), 0.14f, clip.w - 10);
    Text(vg, clip.x + clip.w / 2, clip.y + clip.h / 2, "CLIP", cs, latched ? col::Title() : col::Faint(),
         0.14f, 1);
}

// A switch for this parameter may stand in another panel too, so the hits are filtered by height:
// only those whose top lies within the input panel are drawn, each at its own hit rectangle.
void Editor::DrawInputSatButton(NVGcontext* vg) {
    const Rect& R = stripState.inputRect;
    for (const Hit& h : hits) {
        if (h.layer || h.kind != kSwitch || h.param != p::SatOn) continue;
        if (h.r.y < R.y || h.r.y > R.y + R.h) continue;
        DarkGround well;
        DrawSmallButton(vg, h.r, "SAT", P(p::SatOn) > 0.5f, false, col::Orange(), 11);
    }
}

// A slider from -100 to 100 with zero in the middle. The track and centre tick come first, then
// the bar from the centre to the value, and the handle last so that it covers the bar's end.
void Editor::DrawConSat(NVGcontext* vg) {
    const Rect& r = stripState.conSatRect;
    if (r.w <= 0 || r.h <= 0) return;
    const float v = P(p::ConsoleSaturation);
    const float cy = r.y + r.h / 2 + 3;
    // The drag test keeps the handle lit when the pointer slips off the slider during a drag.
    const bool active =
        panels::HoveredIs(*this, kMiniSlider, p::ConsoleSaturation) || dragParam == p::ConsoleSaturation;
    // Values closer to zero than half a percent count as zero: no bar, no accent.
    const bool set = std::fabs(v) >= 0.5f;
    const NVGcolor label = vintagePlates ? col::OnPlate(col::Label()) : col::Label();
    const NVGcolor accent = vintagePlates ? col::OnPlate(col::Orange()) : col::Orange();
    const NVGcolor text = vintagePlates ? col::OnPlate(col::Text(255)) : col::Text(255);

    Font(vg, "Saira", 8);
    const float tw = TrackedWidth(vg, "CONSOLE SATURATION", 0.12f * 8);
    Text(vg, r.x - 6 - tw, cy + 0.5f, "CONSOLE SATURATION", 8, set || active ? text : label, 0.12f, 0);
    Line(vg, r.x + 6, cy, r.x + r.w - 6, cy, col::Fade(label, 0.3f), 3);
    const float mid = r.x + r.w / 2;
    Line(vg, mid, cy - 5, mid, cy + 5, col::Fade(label, 0.45f), 1);
    // 6 px stay free at both ends. With r.w = 112 a value of 50 gives 6 + 0.75 * 100 = 81 px from
    // the left.
    const float px = r.x + 6 + Clamp((v + 100) / 200, 0, 1) * (r.w - 12);
    if (set) Line(vg, mid, cy, px, cy, accent, 3);
    FillRound(vg, Rect{px - 3.5f, cy - 7, 7, 14}, 2, active ? col::Title() : set ? accent : label);
    // Near-zero values are replaced by a real zero before printing, so -0.3 reads "+0 %". Whatever
    // has no minus gets a plus: 12.4 reads "+12 %".
    std::string t = panels::Fixed(set ? v : 0.0f, 0);
    if (t[0] != '-') t.insert(t.begin(), '+');
    t += " %";
    Text(vg, r.x + r.w + 6, cy + 0.5f, t.c_str(), 9, set ? accent : col::Fade(label, 0.7f), 0.04f, 0);
}

}  // namespace chstrip::ui
