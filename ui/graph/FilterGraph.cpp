// The FILTER card's body: the high- and low-pass response as the engine applies it, over the
// analyzer's spectrum; dotted previews of a filter that is off, the -3 dB line with its
// handles, the value boxes and the slope.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/graph/Primitives.h"
#include "ui/graph/Responses.h"
#include "ui/graph/SpectrumDraw.h"
#include "ui/strip/Panels.h"

namespace chstrip {
namespace ui {

namespace {

// Turns filter settings into points and draws them in layers: grid, spectrum, filled response,
// dotted previews, solid curve, then handles and boxes. One point buffer serves the response and
// both previews, so the main curve is set aside while the previews overwrite it. The decibel
// values are remembered between frames, while LevelY maps them to pixels on each draw. The handles
// and boxes rely on rectangles and drag codes set before drawing.
float LevelY(const graph::Axis& a, double db) {
    // NaN is the one value unequal to itself. std::clamp would hand it on as a coordinate, so it
    // goes to the bottom of the plot instead.
    if (!(db == db)) db = a.dbMin;
    const double v = std::clamp(db, (double)a.dbMin, (double)a.dbMax);
    // On the -36..6 scale, -3 dB lies 9/42 of the height below the top: 45 pixels of 210.
    return a.y + (float)((a.dbMax - v) / (a.dbMax - a.dbMin)) * a.h;
}

}  // namespace

// Draws the whole body from the recorded plot rectangle and the current view values; an empty
// rectangle means the card isn't shown and nothing is drawn.
void Editor::DrawGraphFilter(NVGcontext* vg) {
    const Rect& G = graphState.plotRects[kModFilter];
    if (!(G.w > 0.0f && G.h > 0.0f)) return;
    graph::GraphBack(vg, G, false);
    // The margins hold the labels: 34 pixels on the left for the levels, 22 at the bottom for the
    // frequencies. LayoutGraphModule centres the value boxes with the same 34 and 48, so change
    // them together.
    const graph::Axis A{G.x + 34, G.y + 10, G.w - 48, G.h - 32, -36, 6};
    const NVGcolor grid = nvgRGBA(255, 255, 255, 14);

    for (int v = 0; v >= -36; v -= 12) {
        const float y = LevelY(A, v);
        Line(vg, A.x, y, A.x + A.w, y, grid, 1.0f);
        const std::string t = Fixed(v, 0);
        Text(vg, A.x - 5, y, t.c_str(), 9.5f, col::Faint(), 0.0f, 2, "Rajdhani");
    }
    static const double kGridHz[5] = {20, 100, 1000, 10000, 20000};
    for (double f : kGridHz) {
        const float x = A.X(f);
        Line(vg, x, A.y, x, A.y + A.h, grid, 1.0f);
        const std::string t = f < 1000.0 ? Fixed(f, 0) : Fixed(f / 1000.0, 0) + "k";
        // The end labels, 20 and 20k, are centred texts on the plot's edges; they are moved
        // inwards to stay within it.
        const float lx = std::clamp(x, A.x + 8.0f, A.x + A.w - 10.0f);
        Text(vg, lx, A.y + A.h + 11, t.c_str(), 9.5f, col::Faint(), 0.0f, 1, "Rajdhani");
    }

    const bool moduleOn = P(p::FilterOn) > 0.5f;
    const FilterSettings s = graph::FilterDisplaySettings(ViewValues(), expert);
    const double rate = ShownStrip().publishedRate.load();
    // About one column per two pixels: a width of 401 gives 200 columns and 201 points. At least
    // one column keeps the divisions by n valid.
    const int n = std::max(1, (int)std::trunc(A.w / 2.0f));
    // Kept between frames: a steady frame allocates nothing.
    thread_local std::vector<std::pair<float, float>> pts, response;
    pts.resize((size_t)n + 1);
    // The responses at the columns, computed again only when what they follow from changes.
    thread_local graph::ColumnMemo memo[3];
    auto fill = [&](int which, auto response) {
        graph::ColumnMemo::Key key;
        // The key has to name whatever the decibel values depend on. The plot's height and top are
        // left out on purpose of the split: they only enter through LevelY below, which runs on
        // each draw.
        key << which << s << rate << A.x << A.w << n;
        const std::vector<double>& db = memo[which].Values(key, n + 1, [&](int i) {
            const float x = A.x + (float)i * A.w / (float)n;
            // Equal steps in x are equal ratios in frequency: the middle of the plot is 20 *
            // sqrt(1000), about 632 Hz.
            const double f = 20.0 * std::pow(1000.0, (x - A.x) / A.w);
            // The floor of 1e-9 turns silence into -180 dB instead of minus infinity. A NaN passes
            // through this max and is caught in LevelY.
            return 20.0 * std::log10(std::max(response(f), 1e-9));
        });
        for (int i = 0; i <= n; ++i) {
            const float x = A.x + (float)i * A.w / (float)n;
            pts[(size_t)i] = {x, LevelY(A, db[(size_t)i])};
        }
    };
    // Appends to the current path, so the caller begins the path first and may extend it, as the
    // filled area does.
    auto polyline = [&]() {
        nvgMoveTo(vg, pts[0].first, pts[0].second);
        for (size_t i = 1; i < pts.size(); ++i) nvgLineTo(vg, pts[i].first, pts[i].second);
    };

    nvgSave(vg);
    nvgScissor(vg, A.x, A.y, A.w, A.h);
    // The analyzer behind the response, faint, on the EQ graph's level range.
    // The analyzer behind the response, faint, on the EQ graph's level range.
    nvgSave(vg);
    // The inner save confines this alpha to the spectrum; without its restore the response would
    // be faded too.
    nvgGlobalAlpha(vg, 0.55f);
    graph::DrawSpectrum(vg, graph::Axis{A.x, A.y, A.w, A.h, -84, 6}, graphState.spectrum,
                        AnalyzerLook(false));
    nvgRestore(vg);
    fill(0, [&](double f) { return graph::FilterResponse(s, f, rate); });
    // The preview loop below reuses pts, so the main curve is copied out first.
    response = pts;
    nvgBeginPath(vg);
    polyline();
    // Closing along the bottom edge turns the curve into an area.
    nvgLineTo(vg, A.x + A.w, A.y + A.h);
    nvgLineTo(vg, A.x, A.y + A.h);
    nvgClosePath(vg);
    nvgFillColor(vg, moduleOn ? col::Orange(26) : nvgRGBA(255, 255, 255, 8));
    nvgFill(vg);
    // Where a switched-off filter would cut: every third segment, a dotted line.
    for (int w = 0; w < 2; ++w) {
        // Only a stage that is off gets a preview; one that is on already shows in the main curve.
        if (w == 0 ? s.hpfOn : s.lpfOn) continue;
        fill(1 + w, [&](double f) { return graph::FilterStageResponse(s, w == 0, f, rate); });
        // Draws one segment and skips two, so at two pixels per column the dots are about 2 long
        // with 4 between.
        for (size_t i = 1; i < pts.size(); i += 3)
            Line(vg, pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second,
                 nvgRGBA(140, 143, 149, 115), 1.0f);
    }
    // Brings the main curve back; otherwise the solid line would trace the last preview.
    pts = response;
    nvgBeginPath(vg);
    polyline();
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeColor(vg, nvgRGBA(255, 210, 127, moduleOn ? 255 : 90));
    nvgStrokeWidth(vg, 2.2f);
    nvgStroke(vg);
    // Ends the clipping before the handles are drawn, so one at the plot's edge isn't cut in half.
    nvgRestore(vg);

    const float y3 = LevelY(A, -3.0);
    graph::Dashed(vg, A.x, y3, A.x + A.w, y3, col::Cyan(90), 1.0f, 2.0f, 3.0f);
    Text(vg, A.x + A.w - 2, y3 - 8,
         "\xE2\x88\x92"
         "3 dB",
         9, col::Cyan(180), 0.0f, 2, "Saira");
    graph::HandleDot(vg, A.X(P(p::HpfFreq)), y3, P(p::HpfOn) > 0.5f ? col::Orange() : col::Dim(), "HP",
                     graphState.graphDrag == 1);
    graph::HandleDot(vg, A.X(P(p::LpfFreq)), y3, P(p::LpfOn) > 0.5f ? col::Orange() : col::Dim(), "LP",
                     graphState.graphDrag == 2);

    for (int i = 0; i < 2; ++i) {
        const Rect& b = filterBoxes[i];
        if (!(b.w > 0.0f && b.h > 0.0f)) continue;
        FillRound(vg, b, 5, nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1}, 5, nvgRGB(6, 7, 9));
        // The lamp needs the module's switch as well as the filter's own.
        const bool lit = P(i == 0 ? 2 : 4) > 0.5f && moduleOn;
        // The boxes mirror each other. Label and lamp lie in the 56 pixel part that the layout
        // makes a switch, and the value lies in the 62 pixel part that is the knob.
        const float lx = i == 0 ? b.x + 44 : b.x + b.w - 44, ly = b.y + b.h / 2;
        if (lit) {
            Dot(vg, lx, ly, 4.5f, col::Orange(), true);
        } else {
            Dot(vg, lx, ly, 4.5f, nvgRGB(40, 42, 46), false);
            nvgBeginPath(vg);
            nvgCircle(vg, lx, ly, 4.5f);
            nvgStrokeColor(vg, col::Faint());
            nvgStrokeWidth(vg, 1.0f);
            nvgStroke(vg);
        }
        Text(vg, i == 0 ? b.x + 8 : b.x + b.w - 8, ly, i == 0 ? "HPF" : "LPF", 9.5f, col::Dim(), 0.16f,
             i == 0 ? 0 : 2, "Saira");
        std::string val, unit;
        KnobText(i == 0 ? p::HpfFreq : p::LpfFreq, val, unit);
        val += " " + unit;
        Text(vg, i == 0 ? b.x + 58 : b.x + 6, ly + 0.5f, val.c_str(), 13, lit ? col::Title() : col::Faint(),
             0.0f, 0, "Rajdhani");
    }
    if (expert && slopeRect.w > 0.0f && slopeRect.h > 0.0f) {
        static const char* const kSlopes[4] = {"6", "12", "24", "48"};
        const float sv = P(p::FilterSlope);
        // A NaN selects the first slope, since lround has no defined result for it; other values
        // are rounded and held to the four segments.
        const int sel = sv == sv ? std::clamp((int)std::lround(sv), 0, 3) : 0;
        DrawSeg4(vg, slopeRect, kSlopes, sel, panels::HoveredSegment(*this, slopeRect, 4, p::FilterSlope),
                 moduleOn, false, 0, 12);
    }
}

}  // namespace ui
}  // namespace chstrip
