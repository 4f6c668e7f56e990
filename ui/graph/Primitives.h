// Drawing pieces every module graph shares: the frequency axis, the smooth curve,
// the drag handle, the graph background and the dashed line. Stateless, no allocation.
#pragma once

#include <utility>
#include <vector>

#include "nanovg.h"
#include "ui/Geometry.h"
#include "ui/Text.h"
#include "ui/graph/Spectrum.h"

namespace chstrip {
namespace ui {
namespace graph {

// Frequency on a plot from px over pw: 20 Hz .. 20 kHz, the inverse of Axis::X.
double FreqAt(float x, float px, float pw);

// Adds a smooth open path through the points; the caller begins and strokes or fills. With
// `withinEnds` each segment's control points stay within the heights of its two ends, so the curve
// never rises above its highest point: a level trace's peak then reads its own level.
void CurvePath(NVGcontext* vg, const std::vector<std::pair<float, float>>& points, bool withinEnds = false);
// The piece of that curve from point i - 1 to point i (0 < i < size), as CurvePath adds it.
void CurveSegment(NVGcontext* vg, const std::vector<std::pair<float, float>>& points, size_t i,
                  bool withinEnds = false);
// Adds a polyline through n points, at(i) giving point i as (x, y), x rising or falling: a move to the
// first when `move`, else a line to it. A point between two of its own height lies on the segment
// joining them and is left out, so a level run (a history at rest) is one segment, drawn the same.
template <typename At>
void LevelPolyline(NVGcontext* vg, size_t n, At at, bool move) {
    if (n == 0) return;
    std::pair<float, float> kept = at(0);  // the last point added
    if (move)
        nvgMoveTo(vg, kept.first, kept.second);
    else
        nvgLineTo(vg, kept.first, kept.second);
    if (n == 1) return;
    std::pair<float, float> cur = at(1);
    for (size_t i = 1; i + 1 < n; ++i) {
        const std::pair<float, float> next = at(i + 1);
        if (!(kept.second == cur.second && cur.second == next.second)) {
            nvgLineTo(vg, cur.first, cur.second);
            kept = cur;
        }
        cur = next;
    }
    nvgLineTo(vg, cur.first, cur.second);
}
void HandleDot(NVGcontext* vg, float x, float y, NVGcolor colour, const char* label, bool active);
void GraphBack(NVGcontext* vg, const Rect& r, bool lit);
// The dashed line is the drawing kit's graph::Dashed (ui/Text.h).

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
