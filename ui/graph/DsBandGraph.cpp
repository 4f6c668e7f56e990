// One de-esser band's scrolling history: input, band and output levels, the reduction between
// input and output, the band's gain reduction from the top and its threshold; newest at the right.
#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/Strip.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/graph/Primitives.h"

namespace chstrip {
namespace ui {

void Editor::DrawDsBandGraph(NVGcontext* vg, int band) {
    if (band < 0 || band > 1) return;
    const Rect G = dsBandGraphRects[band];
    if (!(G.w > 20.0f && G.h > 20.0f)) return;
    DarkGround dark;

    const float top = G.y + 4, bottom = G.y + G.h - 4, ph = bottom - top;
    // Non-finite history values sit on the quiet edge instead of breaking the paths.
    auto ylev = [&](float v) {
        const float t = std::isfinite(v) ? std::clamp((v + 60.0f) / 60.0f, 0.0f, 1.0f) : 0.0f;
        return bottom - t * ph;
    };
    auto ygr = [&](float r) {
        const float t = !std::isfinite(r) || r <= 0.0f ? 0.0f : r > 24.0f ? 1.0f : r / 24.0f;
        return top + t * ph;
    };

    // Points: 1.5 px each, the newest at the right edge.
    const size_t visible = (size_t)std::max(0.0f, std::trunc((G.w - 4.0f) / 1.5f));
    const size_t shown = std::min(visible, graphState.dsPoints.size());
    const size_t pad = visible - shown;
    const DsPoint* p = graphState.dsPoints.data() + (graphState.dsPoints.size() - shown);
    auto X = [&](size_t i) { return G.x + 2.0f + (float)(i + pad) * 1.5f; };

    FillRound(vg, G, 4, nvgRGB(10, 11, 13));
    StrokeRound(vg, G, 4, nvgRGBA(255, 255, 255, 15));
    for (float db : {-12.0f, -24.0f, -36.0f, -48.0f})
        Line(vg, G.x + 1, ylev(db), G.x + G.w - 1, ylev(db), nvgRGBA(255, 255, 255, 10), 1.0f);

    nvgSave(vg);
    nvgScissor(vg, G.x + 1, G.y + 1, G.w - 2, G.h - 2);
    if (shown >= 2) {
        // Area down to the bottom and the line over it.
        auto trace = [&](auto value, NVGcolor fill, NVGcolor line) {
            auto at = [&](size_t i) { return std::make_pair(X(i), ylev(value(p[i]))); };
            // A fill with no colour leaves every pixel as it was.
            if (fill.a > 0.0f) {
                nvgBeginPath(vg);
                nvgMoveTo(vg, X(0), bottom);
                graph::LevelPolyline(vg, shown, at, false);
                nvgLineTo(vg, X(shown - 1), bottom);
                nvgClosePath(vg);
                nvgFillColor(vg, fill);
                nvgFill(vg);
            }
            if (line.a > 0.0f) {
                nvgBeginPath(vg);
                graph::LevelPolyline(vg, shown, at, true);
                nvgStrokeColor(vg, line);
                nvgStrokeWidth(vg, 1.0f);
                nvgStroke(vg);
            }
        };
        auto input = [](const DsPoint& q) { return q.levelDb[0]; };
        auto output = [](const DsPoint& q) { return q.levelDb[1]; };
        trace(input, nvgRGBA(176, 179, 185, 50), nvgRGBA(176, 179, 185, 110));
        trace([band](const DsPoint& q) { return q.levelDb[2 + band]; }, nvgRGBA(205, 208, 214, 75),
              nvgRGB(232, 234, 238));

        // What was taken away: from the input down to the lower of input and output.
        nvgBeginPath(vg);
        graph::LevelPolyline(
            vg, shown, [&](size_t i) { return std::make_pair(X(i), ylev(p[i].levelDb[0])); }, true);
        // Back from the newest: x falls, which leaves a level run the same segment.
        graph::LevelPolyline(
            vg, shown,
            [&](size_t k) {
                const size_t i = shown - 1 - k;
                return std::make_pair(X(i), ylev(std::min(p[i].levelDb[0], p[i].levelDb[1])));
            },
            false);
        nvgClosePath(vg);
        nvgFillColor(vg, col::Fade(col::Orange(), 0.6f));
        nvgFill(vg);

        trace(output, nvgRGBA(0, 0, 0, 0), nvgRGBA(225, 228, 233, 200));

        // The band's gain reduction, hanging from the top.
        nvgBeginPath(vg);
        auto grAt = [&](size_t i) { return std::make_pair(X(i), ygr(p[i].gr[band])); };
        nvgMoveTo(vg, X(0), top);
        graph::LevelPolyline(vg, shown, grAt, false);
        nvgLineTo(vg, X(shown - 1), top);
        nvgClosePath(vg);
        nvgFillColor(vg, nvgRGBA(255, 90, 80, 60));
        nvgFill(vg);
        nvgBeginPath(vg);
        graph::LevelPolyline(vg, shown, grAt, true);
        nvgStrokeColor(vg, nvgRGB(255, 90, 80));
        nvgStrokeWidth(vg, 1.6f);
        nvgStroke(vg);
    }
    nvgRestore(vg);

    const float yt = ylev(P(kDsParams[3 * band + 1]));
    graph::Dashed(vg, G.x + 2, yt, G.x + G.w - 2, yt, col::Cyan(220), 1.2f, 5.0f, 4.0f);

    // The band's threshold fader stands over the graph.
    DrawDsVFader(vg, band);
}

}  // namespace ui
}  // namespace chstrip
