// The large view: one card (or the input metering) alone in the window, at a size
// the user drags and the instance remembers per module.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/TextNumbers.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/graph/GraphCards.h"

namespace chstrip {
namespace ui {

namespace graph {

float PopDefaultHeight(int id) {
    static const float kH[kNumModules] = {470, 660, 640, 780, 420, 560, 300, 440, 300};
    return id >= 0 && id < kNumModules ? kH[id] : 400.0f;
}

// Width and height count only as a pair: if either is missing or implausible, both fall back to
// the defaults. The last clamp holds for the default and the stored height alike, so with a
// default of 470 the text "900 100" gives 900 by 282.
void ParsePopSize(const char* text, int id, float& w, float& h) {
    const float def = PopDefaultHeight(id);
    w = 1024.0f;
    h = def;
    const char* end = nullptr;
    const double a = ReadDouble(text, &end);
    // An end still at the start means no number was read; the second read goes on where the first
    // stopped.
    const bool first = end && end != text;
    const char* rest = end;
    const double b = first ? ReadDouble(rest, &end) : 0.0;
    const bool second = first && end && end != rest;
    // A size no window could have (NaN, infinite, zero, negative or absurd) counts as never stored.
    auto plausible = [](double v) { return std::isfinite(v) && v > 0.0 && v <= 1e5; };
    if (first && second && plausible(a) && plausible(b)) {
        w = (float)std::clamp(a, 640.0, 1700.0);
        h = (float)b;
    }
    h = std::min(std::max(h, 0.6f * def), 1500.0f);
}

}  // namespace graph

// Fits the stored size to the room without writing it back, so the size the user chose returns
// once there is room for it again.
std::array<float, 2> Editor::PopSize() {
    float w, h;
    const std::string t = host->UiValue(("ui.pop." + std::to_string(popped)).c_str(), "");
    graph::ParsePopSize(t.c_str(), popped, w, h);
    // The screen's rule holds here too: never wider than the screen or taller than it less 150
    // px, down to the view's smallest size (the zoom comes down after that).
    const float z = zoom > 0.0f ? zoom : 1.0f;
    // The minimum is applied last and wins over the room: 1200 px at zoom 2 leaves 600, which is
    // raised to 640.
    if (roomW > 0) w = std::max(640.0f, std::min(w, roomW / z));
    if (roomH > 0) {
        // Taken off in unzoomed units: a room 900 high at zoom 1 leaves 743 for a module and 638
        // for the input view.
        const float below = popped == kPopInput ? 162.0f : 57.0f;
        h = std::max(0.6f * graph::PopDefaultHeight(popped), std::min(h, roomH / z - 100.0f - below));
    }
    return {w, h};
}

void Editor::DragPopGrip(float x, float y) {
    const float z = zoom > 0.0f ? zoom : 1.0f;
    const float def = graph::PopDefaultHeight(popped);
    // Measured from the press and the size held then, not from the last move, so rounding to steps
    // of 10 doesn't add up over a drag. At zoom 2, 130 px added to a width of 1000 make 1065,
    // which rounds to 1070.
    float w = 10.0f * std::round(((x - pressRaw[0]) / z + graphState.resizePop[0]) / 10.0f);
    float h = 10.0f * std::round(((y - pressRaw[1]) / z + graphState.resizePop[1]) / 10.0f);
    // Must come before the clamps, which let NaN through and would have it stored as text.
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    h = std::clamp(h, 0.6f * def, 1500.0f);
    w = std::clamp(w, 640.0f, 1700.0f);
    const std::string text = Fixed(w, 0) + " " + Fixed(h, 0);
    const std::string key = "ui.pop." + std::to_string(popped);
    // Moves within the same step of 10 end here, without a store or a new layout.
    if (host->UiValue(key.c_str(), "") == text) return;
    host->SetUiValue(key.c_str(), text);
    Layout();
}

void Editor::DrawPopView(NVGcontext* vg) {
    if (popped != kPopInput) {
        DrawGraphModule(vg, popped);
        DrawFields(vg);
        return;
    }
    DrawInput(vg);
    DrawFields(vg);
    const Rect& M = graphState.popMeterRect;
    // Written as a negation so that NaN sizes return as well as empty ones.
    if (!(M.w > 0.0f && M.h > 0.0f)) return;
    PlateOr(vg, M);
    Text(vg, M.x + 14 + (vintagePlates ? 10.0f : 0.0f), M.y + 18, "INPUT METERING", 11.5f, col::Title(),
         0.16f, 0, "Michroma");
    const float top = M.y + 64.0f, bottom = M.y + M.h - 30.0f;
    // Linear in dB over 66 dB, from -60 at the bottom to +6 at the top, so 0 dB sits 10/11 of the
    // way up. Levels outside stay on the ends.
    auto yOf = [top, bottom](float L) {
        return bottom - (bottom - top) * std::clamp((L + 60.0f) / 66.0f, 0.0f, 1.0f);
    };
    const float mx = M.x + 64.0f;
    static const float kMarks[11] = {6, 0, -3, -6, -9, -12, -18, -24, -36, -48, -60};
    for (float m : kMarks) {
        char buf[16];
        text::PrintTo(buf, sizeof buf, m > 0 ? "+%.0f" : "%.0f", (double)m);
        const float yy = yOf(m);
        Text(vg, mx - 10, yy, buf, 9, m >= -3.0f ? nvgRGB(255, 90, 80) : col::Dim(), 0.0f, 2, "Rajdhani");
        Line(vg, mx - 6, yy, mx - 2, yy, col::Faint(), 1.0f);
    }
    for (int i = 0; i < 2; ++i) {
        const Rect r{mx + 44.0f * (float)i, top, 34, bottom - top};
        {
            DarkGround dark;
            DrawVMeter(vg, r, inChannels[i].level, inChRms[i], inChannels[i].peak, yOf);
        }
        const float cx = r.x + r.w / 2.0f;
        Text(vg, cx, bottom + 14, i == 0 ? "L" : "R", 11, col::Label(), 0.1f, 1);
        const float pk = inChannels[i].peak;
        // NaN fails this comparison too and reads "-inf".
        const std::string t = pk > -99.0f ? Fixed(pk, 1) : std::string("-inf");
        Text(vg, cx, top - 14, t.c_str(), 12, pk >= -3.0f ? nvgRGB(255, 90, 80) : col::Title(), 0.0f, 1,
             "Rajdhani");
    }
    const float vx = mx + 128.0f;
    const float vw = (M.x + M.w - 20.0f - vx - 20.0f) / 2.0f;
    // The two meters share the width right of the bars, with 20 between them and 20 at the edge; a
    // low card limits their height before the 0.62 ratio does.
    const float vh = std::min(bottom - top - 20.0f, 0.62f * vw);
    if (!(vw > 0.0f && vh > 0.0f)) return;
    for (int i = 0; i < 2; ++i) {
        const Rect r{vx + (float)i * (vw + 20.0f), top + 10.0f, vw, vh};
        const float v = inVu[i];
        // The sign is turned for the meter's reduction scale: -10 VU goes in as 10, +2 as -2, held
        // between -3.5 and 22.
        const float red = v < -22.0f ? 22.0f : v > 3.5f ? -3.5f : -v;
        DrawGrVu(vg, r, red, vintagePlates, "");
        if (!vintagePlates) Text(vg, r.x + 12, r.y + 14, "VU", 9, col::Dim(), 0.14f, 0);
        char buf[24];
        // A value that isn't finite prints as -40.0, the lowest reading shown.
        text::PrintTo(buf, sizeof buf, "%+.1f VU",
                      (double)std::clamp(std::isfinite(v) ? v : -40.0f, -40.0f, 9.9f));
        Text(vg, r.x + r.w - 12, r.y + r.h - 13, buf, 10, vintagePlates ? nvgRGB(58, 50, 38) : col::Label(),
             0.0f, 2, "Rajdhani");
    }
    Text(vg, vx, top + vh + 34, "0 VU = -18 dBFS, 300 ms", 9, col::Faint(), 0.12f, 0);
}

}  // namespace ui
}  // namespace chstrip
