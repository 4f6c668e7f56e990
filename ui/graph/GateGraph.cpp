// The GATE card's graph: the static transfer curve of the mode in use, from the engine's own
// gate settings and gain law, with the threshold handle, the live level, the gain column, the
// mode box with its lamp and the mode selector.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/Params.h"
#include "common/Settings.h"
#include "dsp/Gate.h"
#include "dsp/SettingsBuilders.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/graph/Primitives.h"
#include "ui/strip/Panels.h"

namespace chstrip {
namespace ui {

namespace {

// Plots output against input level by adding a static gain to each input, so with the gate off the
// curve falls on the diagonal. The same gain function places the live dot, which therefore rides
// on the curve, while the meter column shows the separately measured gateGain. Graph, meter, value
// box and mode selector each have their own rectangle from the layout and are drawn independently
// when it isn't empty. The steps listed here must stay in ascending order, because the first one
// that fits is taken.
const float kSteps[10] = {1, 2, 3, 5, 6, 10, 12, 15, 20, 30};

float FirstStep(float depth, float most) {
    for (float s : kSteps)
        if (depth / s <= most) return s;
    return 30.0f;
}

}  // namespace

void Editor::DrawGraphGate(NVGcontext* vg) {
    static const char* const modes[3] = {"GATE", "EXPANDER", "UPWARD"};
    const ParamArray v = ViewValues();
    const GateSettings gs = MakeGateSettings(v, expert);
    const bool on = v[17] > 0.5f;
    const int mode = gs.mode;
    const NVGcolor accent = nvgRGB(255, 110, 90);
    // Off means 0 dB of gain, not silence: the curve becomes the plain diagonal.
    auto gain = [&](float u) { return on ? GateStaticGainDb(gs, u) : 0.0f; };

    const Rect& A = graphState.plotRects[kModGate];
    if (A.w > 0.0f && A.h > 0.0f) {
        graph::GraphBack(vg, A, false);
        // A positive depth in dB; the plot covers -D..0 on both axes.
        const float D = DbRange(kModGate);
        const float x0 = A.x + 40, y0 = A.y + 10, pw = A.w - 54, ph = A.h - 34;
        const float right = x0 + pw, bottom = y0 + ph;
        // Levels are clamped before mapping. With D = 60, an input of -15 lies at 45/60, three
        // quarters across; an output raised above 0 dB stays on the top edge.
        auto X = [&](float u) { return x0 + (std::clamp(u, -D, 0.0f) + D) / D * pw; };
        auto Y = [&](float u) { return y0 + (0.0f - std::clamp(u, -D, 0.0f)) / D * ph; };

        const float g = FirstStep(D, 10.01f), s = FirstStep(D, 5.01f);
        // The input axis title sits at the right end; a number under it would run into it.
        const float titleLeft =
            right - Text(vg, right, bottom + 12, "IN dB \xE2\x86\x92", 8.5f, col::Faint(), 0.1f, 2, "Saira") -
            4;
        for (int k = 0;; ++k) {
            // Multiplied rather than summed up, so rounding doesn't build up over the lines.
            // Subtracting from 0 makes the first value a positive zero, labelled "0" and not "-0".
            const float m = 0.0f - (float)k * g;
            // The small tolerance keeps a last line that rounding puts just past the bottom.
            if (!(m >= -D - 0.01f)) break;
            Line(vg, X(m), y0, X(m), bottom, nvgRGBA(255, 255, 255, 14), 1.0f);
            Line(vg, x0, Y(m), right, Y(m), nvgRGBA(255, 255, 255, 14), 1.0f);
            // Labels go only on lines that are multiples of the coarser step: at 60 dB the lines
            // are 6 apart and the numbers 12 apart.
            if (std::fmod(-m, s) < 0.01f) {
                const std::string t = Fixed(m, 0);
                Font(vg, "Rajdhani", 9.5f);
                // Only the input axis drops a number that would reach the title; the same number
                // is still drawn on the output axis.
                if (X(m) + TrackedWidth(vg, t.c_str(), 0.0f) / 2 < titleLeft)
                    Text(vg, X(m), bottom + 12, t.c_str(), 9.5f, col::Faint(), 0.0f, 1, "Rajdhani");
                Text(vg, x0 - 5, Y(m), t.c_str(), 9.5f, col::Faint(), 0.0f, 2, "Rajdhani");
            }
        }
        Text(vg, x0 + 4, y0 + 8, "OUT", 8.5f, col::Faint(), 0.1f, 0, "Saira");
        // Where output equals input, as a reference for the curve.
        graph::Dashed(vg, x0, bottom, right, y0, nvgRGBA(176, 179, 185, 64), 1.0f, 4.0f, 4.0f);

        const float T = gs.threshold;
        FillRect(vg, Rect{x0, y0, X(T) - x0, ph}, nvgRGBA(255, 110, 90, 15));

        nvgSave(vg);
        nvgScissor(vg, x0, y0, pw, ph);
        nvgBeginPath(vg);
        // 361 points over the depth, so at 90 dB they are 0.25 dB apart and the bend at the
        // threshold stays sharp.
        for (int j = 0; j <= 360; ++j) {
            const float u = (float)j * D / 360.0f - D;
            const float px = X(u), py = Y(u + gain(u));
            if (j == 0)
                nvgMoveTo(vg, px, py);
            else
                nvgLineTo(vg, px, py);
        }
        nvgStrokeColor(vg, nvgRGBA(255, 210, 127, on ? 255 : 90));
        nvgStrokeWidth(vg, 2.4f);
        nvgStroke(vg);
        nvgRestore(vg);

        const float xt = X(T);
        graph::Dashed(vg, xt, y0, xt, bottom, nvgRGBA(255, 110, 90, 102), 1.0f, 2.0f, 3.0f);
        const std::string label = "THRESH " + Fixed(T, 1) + " dB";
        Font(vg, "Saira", 9.5f);
        const float tw = TrackedWidth(vg, label.c_str(), 0.04f * 9.5f);
        // The label goes left of the line unless it would come within 36 pixels of the plot's left
        // edge, where "OUT" is written. With the edge at 50 and a label 90 wide it changes sides
        // below x = 182.
        if (x0 + 36.0f > xt - 6.0f - tw)
            Text(vg, xt + 6, y0 + 12, label.c_str(), 9.5f, accent, 0.04f, 0, "Saira");
        else
            Text(vg, xt - 6, y0 + 12, label.c_str(), 9.5f, accent, 0.04f, 2, "Saira");
        // The handle sits on the diagonal at the threshold, not on the curve, so it doesn't move
        // when the gain settings change.
        graph::HandleDot(vg, xt, Y(T), accent, "T", graphState.graphDrag == 6);

        const float L = gateLevel.level;
        // A level at or below the bottom of the picture gets no dot, as clamping would park it in
        // the corner.
        if (L > -D) Dot(vg, X(L), Y(L + gain(L)), 5.0f, col::Cyan(255), true);
    }

    const Rect& M = gateMeterRect;
    if (M.w > 0.0f && M.h > 0.0f) {
        const float mx = M.x + M.w / 2;
        Text(vg, mx, M.y + 6, "GR", 9, col::Dim(), 0.14f, 1, "Saira");
        const Rect well{mx - 6, M.y + 16, 12, M.h - 40};
        FillRound(vg, well, 3, nvgRGB(8, 9, 11));
        StrokeRound(vg, well, 3, nvgRGB(6, 7, 9), 1.0f);
        // A NaN or infinite gain is shown as 0 dB.
        const float r = std::isfinite(gateGain) ? gateGain : 0.0f;
        // The bar agrees with the number: an open gate's settling gain of a few hundredths of a
        // dB would draw a red sliver over a 0.0 readout.
        if (on && std::fabs(r) >= 0.05f && well.h > 2.0f) {
            // The full bar stands for 40 dB, so 10 dB fills a quarter. Reduction hangs from the
            // top in red; a boost grows from the bottom in green.
            const float b = (well.h - 2.0f) * std::min(1.0f, std::fabs(r) / 40.0f);
            if (r < 0.0f)
                FillRect(vg, Rect{well.x + 1, well.y + 1, 10, b}, nvgRGB(255, 90, 80));
            else
                FillRect(vg, Rect{well.x + 1, well.y + well.h - 1 - b, 10, b}, nvgRGB(110, 205, 100));
        }
        // Uses the bar's own 0.05 limit, so number and bar go to zero together.
        const float shownGain = on && std::fabs(r) >= 0.05f ? r : 0.0f;
        const std::string t = Fixed(shownGain, 1);
        Text(vg, mx, M.y + M.h - 10, t == "-0.0" ? "0.0" : t.c_str(), 12, col::Text(255), 0.0f, 1,
             "Rajdhani");
    }

    const Rect& K = graphState.gateKnobRect;
    if (K.w > 0.0f && K.h > 0.0f) {
        const char* title = mode == 1 ? "EXPANDER" : mode == 2 ? "UPWARD" : "GATE";
        DrawValueBox(vg, K, accent, title, on);
        Font(vg, "Saira", 10);
        const float tw = TrackedWidth(vg, title, 1.6f);
        // The lamp follows the title, so its place depends on the mode name's width; the 1.6 is
        // the tracking in pixels for size 10.
        const float lx = K.x + 25 + tw + 14, ly = K.y + 12;
        // A bypassed gate reads CLOSED whatever the engine last reported.
        const bool open = on && gateOpen;
        Dot(vg, lx, ly, 4, open ? nvgRGB(110, 205, 100) : nvgRGB(60, 62, 66), open);
        Text(vg, lx + 9, K.y + 12.5f, open ? "OPEN" : "CLOSED", 9,
             open ? nvgRGB(110, 205, 100) : col::Faint(), 0.14f, 0, "Saira");
    }

    if (gateSegRect.w > 0.0f && gateSegRect.h > 0.0f)
        DrawSeg3(vg, gateSegRect, modes, mode, panels::HoveredSegment(*this, gateSegRect, 3, p::GateMode),
                 true, false, 0, 12);
}

}  // namespace ui
}  // namespace chstrip
