// The graphs' shared drawing pieces.
#include "ui/graph/Primitives.h"

#include <algorithm>
#include <cmath>

#include "ui/Text.h"

namespace chstrip {
namespace ui {
namespace graph {

// Logarithmic, with 20 Hz at x and 20 kHz at x + w (the divisor is ln 1000), so 200 Hz lies a
// third of the way along. NaN and anything below 1 Hz are placed as 1 Hz, left of the plot; the
// result isn't clamped.
float Axis::X(double hz) const {
    const double r = hz < 1.0 || !(hz == hz) ? 0.05 : hz / 20.0;
    const float t = (float)(std::log(r) / 6.907755278982137);
    return x + t * w;
}

// The inverse of Axis::X, but held to the plot: the middle gives about 632 Hz, and a zero width
// gives 20 Hz.
double FreqAt(float x, float px, float pw) {
    double t = pw > 0.0f ? (double)(x - px) / (double)pw : 0.0;
    // The negated test also turns NaN into 0.
    if (!(t >= 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    return 20.0 * std::pow(1000.0, t);
}

// Draws from point i - 1 to point i, so the path must already stand at i - 1. Each control point
// leans along the line between its point's neighbours; at the ends of the list the end point
// stands in for the missing neighbour.
void CurveSegment(NVGcontext* vg, const std::vector<std::pair<float, float>>& p, size_t i, bool withinEnds) {
    const size_t n = p.size();
    if (i == 0 || i >= n) return;
    const size_t a = i >= 2 ? i - 2 : 0;
    const size_t b = std::min(i + 1, n - 1);
    const float c1x = p[i - 1].first + (p[i].first - p[a].first) / 8.0f;
    float c1y = p[i - 1].second + (p[i].second - p[a].second) / 8.0f;
    const float c2x = p[i].first - (p[b].first - p[i - 1].first) / 8.0f;
    float c2y = p[i].second - (p[b].second - p[i - 1].second) / 8.0f;
    // A Bezier curve stays within the hull of its four points, so clamping the control heights
    // keeps it from overshooting either end.
    if (withinEnds) {
        const float lo = std::min(p[i - 1].second, p[i].second), hi = std::max(p[i - 1].second, p[i].second);
        c1y = std::clamp(c1y, lo, hi);
        c2y = std::clamp(c2y, lo, hi);
    }
    nvgBezierTo(vg, c1x, c1y, c2x, c2y, p[i].first, p[i].second);
}

// Adds to the path the caller has begun and leaves stroking or filling to it.
void CurvePath(NVGcontext* vg, const std::vector<std::pair<float, float>>& p, bool withinEnds) {
    const size_t n = p.size();
    if (n == 0) return;
    nvgMoveTo(vg, p[0].first, p[0].second);
    for (size_t i = 1; i < n; ++i) CurveSegment(vg, p, i, withinEnds);
}

void HandleDot(NVGcontext* vg, float x, float y, NVGcolor colour, const char* label, bool active) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, active ? 10.0f : 8.0f);
    nvgFillColor(vg, active ? colour : nvgRGBA(17, 19, 23, 230));
    nvgFill(vg);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
    if (label && *label)
        Text(vg, x, y + 0.5f, label, 10, active ? nvgRGB(20, 22, 26) : colour, 0.0f, 1, "Rajdhani");
}

void GraphBack(NVGcontext* vg, const Rect& r, bool lit) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6.0f);
    NVGcolor border;
    if (lit) {
        nvgFillPaint(vg,
                     nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, nvgRGB(27, 29, 33), nvgRGB(21, 23, 26)));
        border = nvgRGB(40, 43, 48);
    } else {
        nvgFillColor(vg, nvgRGB(18, 19, 22));
        border = nvgRGB(6, 7, 9);
    }
    nvgFill(vg);
    // A second path, inset by half a pixel, keeps the 1 px border wholly inside r.
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f, 6.0f);
    nvgStrokeColor(vg, border);
    nvgStrokeWidth(vg, 1.0f);
    nvgStroke(vg);
}

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
