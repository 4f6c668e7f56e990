// The COMPRESSOR card's graph: the level history on the left, the model's static curve on the
// right (the engine's own shape and gain law), the handles, the live dot, the meters, and the
// knob area's panel and buttons.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/Params.h"
#include "common/Settings.h"
#include "dsp/Dynamics.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/graph/Primitives.h"

namespace chstrip {
namespace ui {

namespace {

const NVGcolor kInGrey = nvgRGB(176, 179, 185);
const NVGcolor kRed = nvgRGB(255, 90, 80);

// The colour comes by value, so the shared constants keep their own alpha; a runs from 0 to 255.
NVGcolor Alpha(NVGcolor c, int a) {
    c.a = (float)a / 255.0f;
    return c;
}

// Picks the smallest step that cuts the range into at most six parts, for a negative depth: -60
// gives 10, and -36 gives 6, as 5 would make 7.2 parts. The extra 0.01 absorbs rounding, and
// ranges too deep for a step of 20 get 30.
float GridStep(float depth) {
    static const float kSteps[9] = {1, 2, 3, 5, 6, 10, 12, 15, 20};
    for (float s : kSteps)
        if (-depth / s <= 6.01f) return s;
    return 30.0f;
}

// The half-pixel inset keeps a one-pixel outline inside the rectangle.
void Stroked(NVGcontext* vg, const Rect& r, float radius, NVGcolor c) {
    StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, radius, c);
}

}  // namespace

// Paints back to front: grid, history, threshold and badge, then the transfer curve with its
// handles, and the meters. An empty plot rectangle skips all of that, but the knob panel and the
// card's controls are still drawn, as they depend on their own rectangles.
void Editor::DrawGraphComp(NVGcontext* vg) {
    const Rect& Rg = graphState.plotRects[kModComp];
    const bool on = P(p::CompOn) > 0.5f;
    if (Rg.w > 0.0f && Rg.h > 0.0f) {
        graph::GraphBack(vg, Rg, false);
        const CompGraphGeometry g = CompGeo();
        const float D = g.depthDb;
        const CompSettings cs = MakeCompSettings(ViewValues(), Target().GetOptions());
        const CompShape shape = ShapeFor(cs);
        const CompCurve curve = CompCurve::From(shape);
        // T is the threshold as set and places the handles, the caption and the shading. Tp, Rp
        // and K belong to the shape made from the settings and place the knee drawing.
        const float T = cs.threshold, Tp = shape.threshold, Rp = shape.ratio, K = shape.knee;
        // Zero when the compressor is off or the figure is not finite, which also hides the
        // make-up curve further down.
        const float M = on && std::isfinite(autoMakeup) ? autoMakeup : 0.0f;
        const float L = ShownStrip().readouts.compLevelDb.load();
        // law is the compressor's output without make-up, whatever the switch says; out follows
        // the switch and returns the input unchanged when it is off.
        auto law = [&](float in) { return in - curve.Reduction(in); };
        auto out = [&](float in) { return on ? law(in) : in; };
        // X and Y map D..0 dB onto the square, with 0 dB at the right and at the top. With D =
        // -60, a level of -15 lies three quarters across and one quarter down. Levels outside the
        // range stick to the edge, and D must be below zero because both divide by its negative.
        auto X = [&](float v) { return g.squareX + (std::clamp(v, D, 0.0f) - D) / (0.0f - D) * g.squareW; };
        auto Y = [&](float v) {
            return g.squareY + (0.0f - std::clamp(v, D, 0.0f)) / (0.0f - D) * g.squareH;
        };
        const float hl = g.historyLeft, hr = g.historyRight, hw = hr - hl;
        const float sqR = g.squareX + g.squareW, sqB = g.squareY + g.squareH;
        const float s = GridStep(D);
        const NVGcolor grid = nvgRGBA(255, 255, 255, 14);

        for (int k = 0;; ++k) {
            const float v = 0.0f - (float)k * s;
            // The negated test ends the loop on a NaN depth too. With D = -60 and a step of 10, it
            // draws seven lines, both ends included.
            if (!(v >= D)) break;
            const float y = Y(v);
            Line(vg, hl, y, hr, y, grid, 1.0f);
            Line(vg, g.squareX, y, sqR, y, grid, 1.0f);
            Line(vg, X(v), g.squareY, X(v), sqB, grid, 1.0f);
            const std::string t = Fixed(v, 0);
            Text(vg, g.squareX - 17, y, t.c_str(), 9.5f, col::Faint(), 0.0f, 1, "Rajdhani");
        }
        nvgBeginPath(vg);
        nvgRect(vg, hl, g.squareY, hw, g.squareH);
        nvgRect(vg, g.squareX, g.squareY, g.squareW, g.squareH);
        nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 15));
        nvgStrokeWidth(vg, 1.0f);
        nvgStroke(vg);

        // History: one point every 1.5 px, newest at the right end.
        const int k = hw > 0.0f ? (int)(hw / 1.5f) : 0;
        // A history shorter than the plot is pushed to the right by offset. At 300 px there is
        // room for 200 points; with 50 stored, the first lands 225 px in and the newest at 298.5
        // px.
        const int shown = std::min(k, (int)graphState.compPoints.size());
        const int first = (int)graphState.compPoints.size() - shown, offset = k - shown;
        auto px = [&](int i) { return hl + (float)(offset + i) * 1.5f; };
        if (shown >= 2 && hw > 0.0f) {
            nvgSave(vg);
            nvgScissor(vg, hl, g.squareY, hw, g.squareH);
            // Draws one level twice: as an area closed down or up to base, then as a line over it.
            // The points are read through level, so the three traces share the same positions.
            auto trace = [&](auto level, NVGcolor fill, NVGcolor line, float width, float base) {
                auto at = [&](size_t i) {
                    return std::make_pair(px((int)i), Y(level(graphState.compPoints[(size_t)first + i])));
                };
                nvgBeginPath(vg);
                nvgMoveTo(vg, px(0), base);
                graph::LevelPolyline(vg, (size_t)shown, at, false);
                nvgLineTo(vg, px(shown - 1), base);
                nvgClosePath(vg);
                nvgFillColor(vg, fill);
                nvgFill(vg);
                nvgBeginPath(vg);
                graph::LevelPolyline(vg, (size_t)shown, at, true);
                nvgStrokeColor(vg, line);
                nvgStrokeWidth(vg, width);
                nvgStroke(vg);
            };
            trace([](const CompPoint& p) { return p.inDb; }, Alpha(kInGrey, 41), Alpha(kInGrey, 115), 1.0f,
                  sqB);
            trace([](const CompPoint& p) { return p.outDb; }, col::Cyan(56), col::Cyan(230), 1.0f, sqB);
            // Reduction is stored as a positive number and drawn as a negative level from the 0 dB
            // line, so 6 dB of it reaches the -6 line. It comes last and so lies over the other
            // two traces.
            trace([](const CompPoint& p) { return -std::max(p.gr, 0.0f); }, Alpha(kRed, 41), kRed, 1.8f,
                  Y(0.0f));
            // Lifts the clipping before the caption and the handle, which may reach past the
            // plot's edge.
            nvgRestore(vg);
        }

        // Threshold over the history, its caption and handle.
        const float yT = Y(T);
        graph::Dashed(vg, hl, yT, hr, yT, col::Orange(on ? 217 : 90), 1.2f, 5.0f, 4.0f);
        const std::string thresh = "THRESH " + Fixed(T, 1) + " dB";
        // The caption sits above the line, unless the threshold is so near the top that it would
        // leave the plot; then it goes below.
        Text(vg, hl + 8, yT - 9 < g.squareY + 9 ? yT + 11 : yT - 9, thresh.c_str(), 9.5f, col::Orange(),
             0.04f, 0, "Saira");
        graph::HandleDot(vg, hr - 14, yT, col::Orange(), "T", graphState.graphDrag == 3);

        const float ly = sqB + 11;
        float lx = hl + 8;
        lx += Text(vg, lx, ly, "IN", 8.5f, Alpha(kInGrey, 180), 0.1f, 0, "Saira") + 8;
        lx += Text(vg, lx, ly, "OUT", 8.5f, col::Cyan(), 0.1f, 0, "Saira") + 8;
        Text(vg, lx, ly, "GR", 8.5f, kRed, 0.1f, 0, "Saira");
        Text(vg, hr, ly, "TIME \xE2\x86\x92", 8.5f, col::Faint(), 0.1f, 2, "Saira");
        for (int j = 0;; ++j) {
            const float v = 0.0f - (float)j * s;
            // Stops half a step short of the bottom, since each label hangs 6 px below its line:
            // with D = -60 and a step of 10, the last one is -50.
            if (!(v > D + s / 2)) break;
            const std::string t = Fixed(v, 0);
            Text(vg, hl + 4, Y(v) + 6, t.c_str(), 8.5f, nvgRGBA(255, 255, 255, 60), 0.0f, 0, "Rajdhani");
        }

        // Reduction badge: the peak of the last 0.6 s.
        const Rect& hb = graphState.compHeaderRect;
        if (hb.w > 0.0f && hb.h > 0.0f) {
            float peak = 0.0f;
            // Sixty points make up the 0.6 s. With fewer shown, the scan starts at the first of
            // them, and with none the peak stays 0; a NaN reduction fails the comparison below and
            // is passed over.
            for (int i = std::max(0, shown - 60); i < shown; ++i) {
                const float gr = graphState.compPoints[(size_t)(first + i)].gr;
                if (gr > peak) peak = gr;
            }
            // The limit matches the one decimal shown: smaller values would round to 0.0, so the
            // badge stays unlit instead of reading as a reduction of nothing.
            const bool lit = on && peak >= 0.05f;
            FillRound(vg, hb, 4, nvgRGBA(8, 9, 11, 220));
            Stroked(vg, hb, 4, lit ? Alpha(kRed, 120) : nvgRGB(64, 67, 72));
            const std::string t = lit ? "GR -" + Fixed(peak, 1) + " dB" : std::string("GR 0.0 dB");
            Text(vg, hb.x + hb.w / 2, hb.y + hb.h / 2 + 0.5f, t.c_str(), 10.5f, lit ? kRed : col::Dim(),
                 0.04f, 1, "Rajdhani");
        }

        // The transfer area.
        if (g.squareW > 0.0f && g.squareH > 0.0f) {
            nvgSave(vg);
            nvgScissor(vg, g.squareX, g.squareY, g.squareW, g.squareH);
            FillRect(vg, Rect{X(T), g.squareY, sqR - X(T), g.squareH}, col::Orange(15));
            // The diagonal is output equal to input, against which the curve's bend can be read.
            graph::Dashed(vg, g.squareX, sqB, sqR, g.squareY, Alpha(kInGrey, 64), 1.0f, 4.0f, 4.0f);
            if (on && K > 0.0f) {
                // The knee band is K wide and centred on the shape's threshold, half of it on each
                // side.
                const float x1 = X(Tp - K / 2), x2 = X(Tp + K / 2);
                FillRect(vg, Rect{x1, g.squareY, x2 - x1, g.squareH}, nvgRGBA(200, 204, 210, 20));
                for (float xk : {x1, x2})
                    graph::Dashed(vg, xk, g.squareY, xk, sqB, nvgRGBA(200, 204, 210, 110), 1.0f, 2.0f, 3.0f);
                const NVGcolor corner = nvgRGBA(235, 238, 242, 178);
                // These two lines show the hard corner the knee rounds off: slope 1 up to the
                // threshold, then 1 / Rp. With a knee of 6 dB and a ratio of 4, the second runs 6
                // dB across and 1.5 dB up.
                graph::Dashed(vg, X(Tp - K), Y(Tp - K), X(Tp), Y(Tp), corner, 1.1f, 3.0f, 3.0f);
                graph::Dashed(vg, X(Tp), Y(Tp), X(Tp + K), Y(Tp + K / Rp), corner, 1.1f, 3.0f, 3.0f);
                const std::string t = "KNEE " + Fixed(K, 1) + " dB";
                Text(vg, (x1 + x2) / 2, g.squareY + 10, t.c_str(), 9, nvgRGB(210, 214, 220), 0.04f, 1,
                     "Saira");
            }
            if (M >= 0.05f) {
                nvgBeginPath(vg);
                // Drawing every other one of 100 short pieces makes the dashes, which lets them
                // follow the bent curve; the straight-line dash helper takes just two end points.
                for (int i = 1; i <= 100; i += 2) {
                    const float a = D + (0.0f - D) * (float)(i - 1) / 100.0f;
                    const float b = D + (0.0f - D) * (float)i / 100.0f;
                    nvgMoveTo(vg, X(a), Y(out(a) + M));
                    nvgLineTo(vg, X(b), Y(out(b) + M));
                }
                nvgStrokeColor(vg, col::Cyan(150));
                nvgStrokeWidth(vg, 1.1f);
                nvgStroke(vg);
                const std::string t = "+MAKE-UP " + Fixed(M, 1) + " dB";
                Text(vg, g.squareX + 8, g.squareY + 26, t.c_str(), 9, col::Cyan(), 0.04f, 0, "Saira");
            }
            nvgBeginPath(vg);
            // The main curve leaves make-up out, so its gap to the dashed one above is the make-up
            // gain, except where the top edge cuts that off.
            for (int i = 0; i <= 200; ++i) {
                const float in = D + (0.0f - D) * (float)i / 200.0f;
                if (i == 0)
                    nvgMoveTo(vg, X(in), Y(out(in)));
                else
                    nvgLineTo(vg, X(in), Y(out(in)));
            }
            nvgStrokeColor(vg, nvgRGBA(255, 210, 127, on ? 255 : 90));
            nvgStrokeWidth(vg, 2.2f);
            nvgStroke(vg);
            nvgRestore(vg);
        }
        // Drawn after the clipping is lifted, because both handles can sit on the square's edge
        // and would be cut in half.
        graph::HandleDot(vg, X(T), Y(T), col::Orange(), "T", graphState.graphDrag == 4);
        // The ratio handle stands at 0 dB input, on the right edge. It uses law rather than out,
        // so with the compressor off it still shows where the set ratio would end instead of
        // jumping to the corner.
        graph::HandleDot(vg, X(0.0f), Y(law(0.0f)), col::Orange(), "R", graphState.graphDrag == 5);
        // No dot is drawn for a level at or below the bottom of the range, nor for a NaN, which
        // fails the comparison.
        if (L > D) Dot(vg, X(L), Y(on ? out(L) : L), 4.5f, col::Cyan(255), true);
        Text(vg, g.squareX, ly, "CURVE", 8.5f, col::Faint(), 0.1f, 0, "Saira");
        Text(vg, sqR, ly, "IN dB \xE2\x86\x92", 8.5f, col::Faint(), 0.1f, 2, "Saira");

        // Meters from the newest history point.
        const CompPoint last =
            graphState.compPoints.empty() ? CompPoint{-120.0f, -120.0f, 0.0f} : graphState.compPoints.back();
        static const char* const kNames[3] = {"IN", "OUT", "GR"};
        const NVGcolor names[3] = {Alpha(kInGrey, 180), col::Cyan(), kRed};
        for (int m = 0; m < 3; ++m) {
            const float bx = sqR + 10 + 16.0f * (float)m;
            FillRound(vg, Rect{bx, g.squareY, 12, g.squareH}, 2, nvgRGB(8, 9, 11));
            if (m < 2) {
                const float level = m == 0 ? last.inDb : last.outDb;
                float t = (level - D) / (0.0f - D);
                // A level that is not finite gives an empty bar instead of a rectangle with broken
                // coordinates.
                t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
                if (t > 0.0f)
                    FillRect(vg, Rect{bx + 1, sqB - t * g.squareH, 10, t * g.squareH},
                             m == 0 ? Alpha(kInGrey, 190) : col::Cyan(255));
            } else {
                Line(vg, bx - 2, g.squareY, bx + 14, g.squareY, nvgRGBA(255, 255, 255, 70), 1.0f);
                const float gr = std::isfinite(last.gr) ? last.gr : 0.0f;
                // The bar grows down from the top on the same dB scale as the plot. A negative
                // reduction is clamped to 0 dB by Y and leaves the bar empty.
                const float yg = Y(-gr);
                if (yg > g.squareY + 0.5f) FillRect(vg, Rect{bx + 1, g.squareY, 10, yg - g.squareY}, kRed);
            }
            // Shrunk until it fits its 15 px, so the three names never run together.
            float size = FitSize(vg, kNames[m], 10, 0, 15);
            // The font and size have to be set before measuring, since the width depends on both.
            Font(vg, "Saira", size);
            const float w = TrackedWidth(vg, kNames[m], 0.0f);
            if (w > 15.0f) size *= 15.0f / w;
            Text(vg, bx + 6, sqB + 11, kNames[m], size, names[m], 0.0f, 1, "Saira");
        }
    }

    // The knob area's panel, console types and buttons.
    if (graphState.compKnobRect.w > 0.0f && graphState.compKnobRect.h > 0.0f)
        DrawValueBox(vg, graphState.compKnobRect, col::Orange(), "COMPRESSOR", on);
    DrawConsoleSegs(vg);
    const Rect& card = modRect[kModComp];
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        // Controls of popups are left out, and the rest are matched to the card by their top left
        // corner. The right and bottom edges do not count, so two cards side by side cannot both
        // claim a control.
        if (h.layer ||
            !(h.r.x >= card.x && h.r.x < card.x + card.w && h.r.y >= card.y && h.r.y < card.y + card.h))
            continue;
        const bool hot = hover == (int)i;
        const float cy = h.r.y + h.r.h / 2;
        if (h.kind == kMiniSlider && h.index == kSliderAcross) {
            DrawMiniSlider(vg, h);
        } else if (h.kind == kSwitch && h.param == p::CompStereoLink) {
            // Stereo link is compared with 50, unlike the on/off switches here, which are compared
            // with 0.5.
            const bool linked = P(p::CompStereoLink) >= 50.0f;
            FillRound(vg, h.r, 4, hot ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
            Stroked(vg, h.r, 4, linked ? col::Fade(col::Cyan(), 0.6f) : nvgRGB(64, 67, 72));
            Dot(vg, h.r.x + 9, cy, 3, linked ? col::Cyan() : nvgRGB(60, 63, 68), linked);
            Text(vg, h.r.x + 16, cy + 0.5f, linked ? "LINKED" : "UNLINKED", 7.5f,
                 linked ? col::Cyan() : col::Faint(), 0.1f, 0, "Saira");
        } else if (h.kind == kSwitch && (h.param == p::CompAutoRelease || h.param == p::CompAutoMakeUp)) {
            const bool lit = P(h.param) > 0.5f;
            FillRound(vg, h.r, 4, lit ? col::CyanDeep() : nvgRGB(26, 28, 31));
            Stroked(vg, h.r, 4, lit ? col::Cyan() : nvgRGB(64, 67, 72));
            Text(vg, h.r.x + h.r.w / 2, cy + 0.5f, "AUTO", 8, lit ? col::Cyan() : col::Dim(), 0.12f, 1,
                 "Saira");
        } else if (h.kind == kRelearn && graphView) {
            bool hotLearn = false;
            // Compares the kind of the hovered hit and not its index, so hovering one relearn
            // control lights every one drawn here.
            if (hover >= 0 && hover < (int)hits.size()) hotLearn = hits[(size_t)hover].kind == kRelearn;
            const bool learning = learnState == 1;
            FillRound(vg, h.r, 4, hotLearn ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
            Stroked(vg, h.r, 4, learning ? col::Cyan() : nvgRGB(64, 67, 72));
            const NVGcolor ic = learning ? col::Cyan() : col::Dim();
            const float cx = h.r.x + h.r.w / 2;
            nvgBeginPath(vg);
            // The arc runs from -27 to 297 degrees, leaving a gap of 36 degrees for the arrow
            // head.
            nvgArc(vg, cx, cy, 4.2f, -0.47123894f, 5.183628f, NVG_CW);
            nvgStrokeColor(vg, ic);
            nvgStrokeWidth(vg, 1.3f);
            nvgLineCap(vg, NVG_ROUND);
            nvgStroke(vg);
            // The cap is part of the drawing state and would otherwise carry over to later
            // strokes.
            nvgLineCap(vg, NVG_BUTT);
            // This is the arc's end point: radius 4.2 at 297 degrees gives 1.907 across and 3.742
            // up. A change of radius or end angle needs both numbers worked out again, or the head
            // comes off the arc.
            const float ax = cx + 1.9067601f, ay = cy - 3.7422273f;
            nvgBeginPath(vg);
            nvgMoveTo(vg, ax + 2.6f, ay - 0.6f);
            nvgLineTo(vg, ax - 0.4f, ay + 2.4f);
            nvgLineTo(vg, ax - 1.2f, ay - 2.0f);
            nvgClosePath(vg);
            nvgFillColor(vg, ic);
            nvgFill(vg);
        }
    }
}

}  // namespace ui
}  // namespace chstrip
