// Bodies of the COMPRESSOR and GATE panels: type and mode segments, reduction meters and
// readouts, the learning text, AUTO / LINK / re-learn, TIME brackets, the settings button.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/Vintage.h"
#include "ui/strip/Panels.h"

namespace chstrip::ui {

namespace {

// Reduction in dB at which each LED lights, ascending. The count of 14 is also built into the
// spacing in DrawComp.
const float kCompMarks[14] = {0.5f, 1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20};
// In the order of the GateMode values; DrawGate treats index 2 as the upward mode.
const char* const kGateModes[3] = {"GATE", "EXPANDER", "UPWARD"};
// Steps for the reduction row, fine at the start and coarse later, unlike the level row above it
// with its even 5 dB.
const float kGateGrMarks[12] = {1, 3, 6, 10, 15, 20, 25, 30, 40, 50, 60, 70};
const NVGcolor kRed = nvgRGB(255, 90, 80);
const NVGcolor kGreen = nvgRGB(110, 205, 100);
const NVGcolor kAmber = nvgRGB(255, 176, 64);
const NVGcolor kUnlit = nvgRGB(34, 37, 41);

float Clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;  // NaN too
    return v < hi ? v : hi;
}

// "%.0f", without the "-0" of a value just below zero.
std::string Int(float v) {
    std::string t = panels::Fixed(v, 0);
    return t == "-0" ? std::string("0") : t;
}

void TimeBracket(NVGcontext* vg, const Rect& r) {
    if (r.w <= 0) return;
    const float x = r.x, y = r.y, w = r.w;
    const NVGcolor c = col::Faint();
    Line(vg, x, y, x, y + 4, c);
    Line(vg, x + w, y, x + w, y + 4, c);
    Line(vg, x, y + 4, x + w / 2 - 16, y + 4, c);
    Line(vg, x + w / 2 + 16, y + 4, x + w, y + 4, c);
    Text(vg, x + w / 2, y + 4.5f, "TIME", 7.5f, c, 0.18f, 1);
}

// One LED segment: the unlit fill, then the lit colour with its glow.
void Led(NVGcontext* vg, const Rect& s, bool lit, NVGcolor colour) {
    FillRound(vg, s, 1.5f, kUnlit);
    if (!lit) return;
    FillRound(vg, s, 1.5f, colour);
    panels::LedGlow(vg, s, colour);
}

}  // namespace

// True when at least one sidechain setting has left its neutral position. The margins absorb small
// deviations: a high-pass at 20 is still neutral, one at 80 is not. The EQ gain counts in both
// directions.
bool Editor::ScActive(int gate) {
    const int ext = gate ? p::GateScExternal : p::CompScExternal;
    const int hpf = gate ? p::GateScHpf : p::CompScHpf;
    const int lpf = gate ? p::GateScLpf : p::CompScLpf;
    const int eq = gate ? p::GateScEqGain : p::CompScEqGain;
    return Target().Param(ext) > 0.5f || P(hpf) > 20.5f || P(lpf) < 19990.0f || std::fabs(P(eq)) > 0.05f;
}

// Drawn only in expert mode and only if the current console offers at least two compressor types,
// since one alone leaves nothing to choose.
void Editor::DrawConsoleSegs(NVGcontext* vg) {
    if (!expert) return;
    const Rect& r = compTypeRect;
    if (r.w <= 0 || r.h <= 0) return;
    const int c = Console();
    const int n = CompTypeCount(c);
    if (n < 2) return;
    const char* names[4];
    for (int i = 0; i < n && i < 4; ++i) names[i] = CompTypeName(c, i);
    const float t = P(p::CompType);
    // NaN selects the first type, because lround has no defined result for it. Other values go to
    // the nearest valid index, so 1.6 selects 2 if there are at least three types.
    const int selected = t == t ? std::clamp((int)std::lround(t), 0, n - 1) : 0;
    DrawSeg(vg, r, names, n, selected, panels::HoveredSegment(*this, r, n, p::CompType), true, false, 0,
            graphView ? 12.0f : GateSegSize(vg, 12));
}

// The meter needs its own rectangle, but the controls come from the hit list and are drawn without
// it too. Taking their places from the hits keeps the picture and the clickable areas together.
void Editor::DrawComp(NVGcontext* vg) {
    DrawConsoleSegs(vg);
    const Rect& G = stripState.compGrRect;
    const float gx = G.x, gy = G.y, gw = G.w, gh = G.h;
    const float reduction = compGr.level;

    // 1. Gain-reduction meter.
    if (gw > 0 && gh > 0) {
        // The needle follows the smoothed reduction, the LEDs and the readout the direct one.
        if (!compMeterLed) {
            DrawGrVu(vg, G, compGrSmooth, vintagePlates, "GR");
        } else {
            Inset(vg, G, 6);
            DarkGround well;
            // 14 segments with 3 px gaps share the width less 70 px: gw = 420 gives 350 / 14 - 3 =
            // 22 px each. Their lower edge lies at half the height of the well.
            const float s = (gw - 70) / 14 - 3, t = gy + gh / 2 - 26;
            for (int i = 0; i < 14; ++i) {
                // Read backwards, so 20 dB is on the left and 0.5 on the right, and the bar grows
                // leftwards. A reduction of 4.2 lights the five LEDs from 0.5 to 4.
                const float mark = kCompMarks[13 - i];
                const NVGcolor c = mark <= 3    ? col::Orange()
                                   : mark <= 10 ? nvgLerpRGBA(col::Orange(), kRed, 0.5f)
                                                : kRed;
                const float sx = gx + 40 + (float)i * (s + 3);
                Led(vg, Rect{sx, t, s, 26}, reduction >= mark, c);
                // Every second LED is labelled: 20, 16, 12, 8, 5, 3 and 1. The 0.5 mark at i = 13
                // stays without a number, which Int could only show rounded.
                if (i % 2 == 0 && i <= 12)
                    Text(vg, sx + s / 2, t + 40, Int(mark).c_str(), 12.5f, col::Label(), 0, 1, "Rajdhani");
            }
            Text(vg, gx + 10, t + 13, "GR", 13, col::Dim(), 0.14f, 0);
        }

        // 2. Meter choice, readout, learning text.
        DarkGround well;
        // Text over the vintage needle meter takes its own brown inks; with LEDs or the plain look
        // it takes the common ones.
        const bool vu = vintagePlates && !compMeterLed;
        if (vintagePlates) {
            Text(vg, gx + gw - 66, gy + 14, "VU", 9.5f, !compMeterLed ? nvgRGB(200, 40, 28) : col::Faint(),
                 0.12f, 2);
            vintage::Toggle(vg, images, gx + gw - 50, gy + 14, 22, compMeterLed, 1, 2);
            Text(vg, gx + gw - 36, gy + 14, "LED", 9.5f, compMeterLed ? kAmber : nvgRGB(110, 98, 80), 0.12f,
                 0);
        } else {
            Text(vg, gx + gw - 61, gy + 12, "VU", 10.5f, !compMeterLed ? col::Cyan() : col::Faint(), 0.12f,
                 1);
            Text(vg, gx + gw - 25, gy + 12, "LED", 10.5f, compMeterLed ? col::Cyan() : col::Faint(), 0.12f,
                 1);
        }
        Text(vg, gx + 12, gy + 14, "COMP", 9, vu ? nvgRGB(58, 50, 38) : col::Dim(), 0.14f, 0);
        // Reduction is held as a positive number and shown as a negative one: 3.2 reads "-3.2". Up
        // to 0.05 the fixed text stands in, which also avoids "-0.0".
        const std::string readout = reduction > 0.05f ? panels::Fixed(-reduction, 1) : std::string("0.0");
        Text(vg, gx + 46, gy + gh - 32, readout.c_str(), 21, vu ? nvgRGB(58, 50, 38) : col::Title(), 0, 1,
             "Rajdhani");
        Text(vg, gx + 46, gy + gh - 13, "GR dB", 9, vu ? nvgRGB(110, 98, 80) : col::Faint(), 0.12f, 1);
        // Both conditions are needed: the text goes away as soon as auto make-up is switched off,
        // whatever learnState says.
        if (P(p::CompAutoMakeUp) > 0.5f && learnState == 1) {
            const std::string t = "LEARNING " + panels::Fixed(learnSeconds, 1) + " S";
            Text(vg, gx + gw - 12, gy + gh - 13, t.c_str(), 8, col::Cyan(), 0.14f, 2);
        }
    }

    // 3. Controls drawn from their hits.
    const Hit* hv = panels::Hovered(*this);
    for (size_t i = 0; i < hits.size(); ++i) {
        // Must stay a reference: the hover test below compares addresses, and a copy would never
        // equal the hovered hit.
        const Hit& h = hits[i];
        if (h.layer) continue;
        const float cx = h.r.x + h.r.w / 2, cy = h.r.y + h.r.h / 2;
        const bool hovered = hv == &h;
        if (h.kind == kSwitch && (h.param == p::CompAutoRelease || h.param == p::CompAutoMakeUp)) {
            const bool on = P(h.param) > 0.5f;
            if (vintagePlates) {
                vintage::LampButton(vg, Rect{cx - 5, h.r.y + 4, 10, 10}, on, hovered, kAmber);
                Text(vg, cx, h.r.y + 19, "AUTO", 6.5f, on ? col::OnPlate(kAmber) : col::Faint(), 0.12f, 1);
            } else {
                if (on) {
                    Dot(vg, cx, h.r.y + 9, 3.5f, col::Cyan(), true);
                } else {
                    Dot(vg, cx, h.r.y + 9, 3.5f, nvgRGB(44, 46, 50), false);
                    nvgBeginPath(vg);
                    nvgCircle(vg, cx, h.r.y + 9, 3.5f);
                    nvgStrokeColor(vg, hovered ? col::Dim() : col::Faint());
                    nvgStrokeWidth(vg, 1);
                    nvgStroke(vg);
                }
                Text(vg, cx, h.r.y + 19, "AUTO", 6.5f, on ? col::Cyan() : col::Faint(), 0.12f, 1);
            }
        } else if (h.kind == kSwitch && h.param == p::CompStereoLink) {
            // Though it is clicked like a switch, this parameter counts as on from 50, not from
            // 0.5.
            const bool linked = P(p::CompStereoLink) >= 50.0f;
            if (vintagePlates) {
                vintage::LampButton(vg, Rect{cx - 6, h.r.y + 2, 12, 12}, linked, hovered, kAmber);
            } else {
                Dot(vg, cx, h.r.y + 8, 4, linked ? col::Cyan() : nvgRGB(40, 42, 46), linked);
                nvgBeginPath(vg);
                nvgCircle(vg, cx, h.r.y + 8, 5.5f);
                nvgStrokeColor(vg, linked ? col::Cyan(128) : hovered ? col::Label() : col::Faint());
                nvgStrokeWidth(vg, 1);
                nvgStroke(vg);
            }
            const NVGcolor on = vintagePlates ? col::OnPlate(kAmber) : col::Cyan();
            Text(vg, cx, h.r.y + 24, linked ? "LINKED" : "UNLINKED", 7.5f, linked ? on : col::Faint(), 0.12f,
                 1);
        } else if (h.kind == kMiniSlider && h.index == kSliderUpright) {
            DrawMiniSlider(vg, h);
        } else if (h.kind == kRelearn) {
            // Re-learning applies only with auto make-up on and mkMode 0. Otherwise the icon stays
            // faint, even under the mouse.
            const bool live = P(p::CompAutoMakeUp) > 0.5f && Target().GetOptions().mkMode == 0;
            const NVGcolor c = !live                                   ? col::Faint()
                               : hv != nullptr && hv->kind == kRelearn ? col::Title()
                                                                       : col::Label();
            nvgBeginPath(vg);
            // Three quarters of a circle, clockwise from -36 to 234 degrees; y points down, so the
            // gap is at the top.
            nvgArc(vg, cx, cy, 5, -0.62831855f, 4.08407f, NVG_CW);
            nvgStrokeColor(vg, c);
            nvgStrokeWidth(vg, 1.4f);
            nvgStroke(vg);
            // The arc's end point, 5 * cos and 5 * sin of 234 degrees. It is the tip of the
            // arrowhead, so a change of radius or end angle must be carried over here.
            const float ax = cx - 2.9389272f, ay = cy - 4.045084f;
            // A new path keeps the stroke colour and width, so the arrowhead matches the arc. Both
            // its arms are 3.2 px long.
            nvgBeginPath(vg);
            nvgMoveTo(vg, ax - 3.1987169f, ay + 0.09060793f);
            nvgLineTo(vg, ax, ay);
            nvgLineTo(vg, ax - 1.0746298f, ay + 3.0141618f);
            nvgStroke(vg);
        }
    }

    // 4. Frame lines.
    if (!graphView && popped < 0 && stripState.compSepRect.w > 0)
        Line(vg, stripState.compSepRect.x, stripState.compSepRect.y + 0.5f,
             stripState.compSepRect.x + stripState.compSepRect.w, stripState.compSepRect.y + 0.5f,
             col::OnPlate(nvgRGBA(255, 255, 255, 22)));
    TimeBracket(vg, stripState.compTimeRect);

    // 5. Settings button with its sidechain dot.
    const Rect& m = modRect[kModComp];
    if (m.w <= 0 || m.h <= 0) return;
    DarkGround well;
    // Stands in the room ModuleHeader leaves right of IN by moving that button to 88 px from the
    // edge. The two offsets belong together, including the 10 px of the vintage look.
    const Rect b{m.x + m.w - 38 - (vintagePlates ? 10.0f : 0.0f), m.y + 4, 30, 24};
    const bool gearHovered = hv != nullptr && hv->kind == kCompSettingsButton;
    // An open settings menu takes precedence over hovering.
    FillRound(vg, b, 5,
              menuState.compSettingsOpen ? col::CyanDeep()
              : gearHovered              ? nvgRGB(40, 42, 46)
                                         : nvgRGB(26, 28, 31));
    StrokeRound(vg, Rect{b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1}, 5, nvgRGB(64, 67, 72));
    IconGear(vg, b.x + b.w / 2, b.y + b.h / 2, 6.5f, menuState.compSettingsOpen ? col::Cyan() : col::Label());
    // Tells that the sidechain is altered while the settings are closed.
    if (ScActive(0)) Dot(vg, b.x + b.w - 3, b.y + 3, 2.5f, col::Orange(), true);
}

void Editor::DrawGate(NVGcontext* vg) {
    const float mode = P(p::GateMode);
    // NaN falls back to the first mode; other values are rounded and held within 0 to 2, so
    // kGateModes is never read out of bounds.
    const int m = mode == mode ? std::clamp((int)std::lround(mode), 0, 2) : 0;
    const bool upward = m == 2;

    // 1.-2. Mode segments and the state lamp.
    const Rect& S = gateSegRect;
    if (S.w > 0 && S.h > 0)
        DrawSeg(vg, S, kGateModes, 3, m, panels::HoveredSegment(*this, S, 3, p::GateMode), true, false, 0,
                15);
    const Rect& M = gateMeterRect;
    const float x = M.x, y = M.y, w = M.w, h = M.h;
    if (w > 0 && h > 0) {
        // In upward mode the lamp shows that more than 0.5 of gain is being added; in the other
        // two it shows the open state.
        const bool lit = upward ? gateGain > 0.5f : gateOpen;
        // The lamp takes its x from the meter and its y from the mode segments, so moving either
        // one moves it.
        Dot(vg, x + w - 7, S.y + S.h / 2, 6, lit ? kGreen : nvgRGB(44, 46, 50), lit);

        // 3. The meter well.
        Inset(vg, M, 6);
        DarkGround well;
        // 12 segments with 3 px gaps: w = 444 gives 360 / 12 - 3 = 27 px each. Both rows place
        // them through SegX, which keeps the columns aligned.
        const float s = (w - 84) / 12 - 3;
        auto SegX = [&](int i) { return x + 34 + (float)i * (s + 3); };

        // 4. Level row.
        const float threshold = P(p::GateThreshold);
        const float level = gateLevel.level;
        Text(vg, x + 9, y + 16, "IN", 11, col::Dim(), 0.12f, 0);
        for (int i = 0; i < 12; ++i) {
            // Steps of 5 dB from -60 to -5. The colour depends on the LED's place relative to the
            // threshold, not on the level: at level -22 and threshold -30, the six from -60 to -35
            // light red and the two at -30 and -25 green.
            const float db = 5.0f * (float)i - 60.0f;
            Led(vg, Rect{SegX(i), y + 10, s, 11}, level >= db, db >= threshold ? kGreen : kRed);
            if (i % 2 == 0)
                Text(vg, SegX(i) + s / 2, y + 29, Int(db).c_str(), 10, col::Label(), 0, 1, "Rajdhani");
        }
        // The last gap is taken off, as nothing follows the last LED. The marker is 2 px wide and
        // centred on its position: a threshold of -30 lies at half the span, just before the LED
        // for -30. Thresholds outside -60 to 0 stop at the ends.
        const float span = 12 * (s + 3) - 3;
        FillRect(vg, Rect{x + 34 + span * Clamp((threshold + 60) / 60, 0, 1) - 1, y + 7, 2, 17},
                 col::Orange());
        // Silence can reach minus infinity, so the figure stops at -99.
        Text(vg, x + w - 10, y + 16, Int(std::max(level, -99.0f)).c_str(), 14, col::Title(), 0, 2,
             "Rajdhani");

        // 5. Reduction (or upward gain) row.
        Text(vg, x + 9, y + 46, upward ? "UP" : "GR", 11, col::Dim(), 0.12f, 0);
        // gateGain is negative while the gate reduces. Flipping it lets both modes light the same
        // ascending marks: -12 becomes 12 and lights 1, 3, 6 and 10. A gain of zero turns into
        // negative zero here, which Int prints as "0".
        const float amount = upward ? gateGain : -gateGain;
        for (int i = 0; i < 12; ++i)
            Led(vg, Rect{SegX(i), y + 40, s, 11}, amount >= kGateGrMarks[i], upward ? kGreen : kRed);
        Text(vg, x + w - 10, y + 46, Int(amount).c_str(), 14, col::Title(), 0, 2, "Rajdhani");
    }

    // 6. TIME bracket.
    TimeBracket(vg, stripState.gateTimeRect);
}

}  // namespace chstrip::ui
