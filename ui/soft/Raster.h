// The software renderer's rasteriser: the pixels whose centres a triangle covers, as GL covers
// and culls them (glnvg__fill's, glnvg__convexFill's, glnvg__stroke's and glnvg__triangles'
// draws: fans, strips and lists), and the stencil of a non-convex fill as the runs of each row
// where the winding of its fans is not zero.
#pragma once

#include <utility>
#include <vector>

#include "nanovg.h"
#include "ui/FrameDamage.h"
#include "ui/soft/Paint.h"

namespace chstrip {
namespace ui {
namespace soft {

// An edge from its top point, with its step in x a row.
struct Slope {
    double x, y, dxdy;
};
// The same edge from either direction gives the same slope, so the crossings of an edge two
// triangles share are the same.
inline Slope EdgeFrom(double ax, double ay, double bx, double by) {
    if (ay > by || (ay == by && ax > bx)) return {bx, by, (ax - bx) / (ay - by)};
    return {ax, ay, (bx - ax) / (by - ay)};
}
inline double At(const Slope& e, double yc) { return e.x + (yc - e.y) * e.dxdy; }

// The picture drawn into (w pixels a row) and the pixels of it a draw may change.
struct Target {
    uint8_t* px;
    int w;
    PixelRect clip;
};

// A triangle strip, a fan and a list of triangles, each triangle clockwise on the screen culled.
void Strip(const Target& cv, const NVGvertex* v, int n, Painter& p);
void Fan(const Target& cv, const NVGvertex* v, int n, Painter& p);
void TriangleList(const Target& cv, const NVGvertex* v, int n, Painter& p);

// The stencil of a fill: the winding of every path's fan at each pixel centre, which is the
// winding of the path's outline, kept as the runs of each row where it is not zero. Reused from
// call to call.
class WindingRuns {
  public:
    // The runs of the rows of `clip` the paths' outlines reach.
    void Build(const NVGpath* paths, int npaths, const PixelRect& clip);
    // The runs as a painter's mask.
    Mask AsMask(Mask::Mode mode) const {
        Mask m;
        m.starts = runStarts_.data();
        m.runs = runs_.data();
        m.y0 = r0_;
        m.rows = (int)runStarts_.size() - 1;
        m.mode = mode;
        return m;
    }
    // The covering quad `bounds` (x0, y0, x1, y1) painted where the winding is not zero.
    void FillInside(const Target& cv, const float* bounds, const Painter& p) const;

  private:
    struct Edge {
        Slope e;
        double bottom;
        int dir;
    };
    int r0_ = 0;  // the first row of the runs
    std::vector<int> runStarts_;
    std::vector<std::pair<int, int>> runs_;
    std::vector<Edge> edges_;
    std::vector<std::pair<double, int>> crossings_;
    std::vector<int> active_;
};

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
