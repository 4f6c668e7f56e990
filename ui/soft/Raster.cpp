#include "ui/soft/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace chstrip {
namespace ui {
namespace soft {
namespace {

// A triangle's two left edges and two right ones (one kept twice where there is one): the
// top points (x, y) and steps d of a left and a right edge in each.
struct Sides {
#if defined(__SSE2__)
    __m128d x0, y0, d0, x1, y1, d1;  // lane 0 left, lane 1 right
#else
    double x[4], y[4], d[4];  // left, right, left, right
#endif
    Sides(const double* x, const double* y, const double* d) {  // the two left, then the two right
#if defined(__SSE2__)
        x0 = _mm_set_pd(x[2], x[0]), y0 = _mm_set_pd(y[2], y[0]), d0 = _mm_set_pd(d[2], d[0]);
        x1 = _mm_set_pd(x[3], x[1]), y1 = _mm_set_pd(y[3], y[1]), d1 = _mm_set_pd(d[3], d[1]);
#else
        const int at[4] = {0, 2, 1, 3};
        for (int k = 0; k < 4; ++k) this->x[k] = x[at[k]], this->y[k] = y[at[k]], this->d[k] = d[at[k]];
#endif
    }
    // The row through yc's pixels from `first` up to before `end`: the larger of the left edges'
    // crossings and the smaller of the right ones', each as ClampIndex(std::ceil(At(e, yc) -
    // 0.5)) gives it. Those steps never lower a larger value below a smaller one's, so they are
    // taken once, of the larger or smaller crossing.
    void Row(double yc, int& first, int& end) const {
#if defined(__SSE2__)
        const __m128d t = _mm_set1_pd(yc);
        const __m128d a = _mm_add_pd(x0, _mm_mul_pd(_mm_sub_pd(t, y0), d0));
        const __m128d b = _mm_add_pd(x1, _mm_mul_pd(_mm_sub_pd(t, y1), d1));
        __m128d w = _mm_move_sd(_mm_min_pd(a, b), _mm_max_pd(a, b));
        // Less a half, clamped (NaN to the low end, as ClampIndex takes it), then truncated and
        // raised where that fell below: the integer ceiling within the clamp.
        w = _mm_sub_pd(w, _mm_set1_pd(0.5));
        w = _mm_min_pd(_mm_max_pd(w, _mm_set1_pd(-1e9)), _mm_set1_pd(1e9));
        const __m128i i = _mm_cvttpd_epi32(w);
        const __m128i below = _mm_castpd_si128(_mm_cmplt_pd(_mm_cvtepi32_pd(i), w));
        const __m128i c = _mm_sub_epi32(i, _mm_shuffle_epi32(below, _MM_SHUFFLE(3, 3, 2, 0)));
        first = _mm_cvtsi128_si32(c);
        end = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1));
#else
        double at[4];
        for (int k = 0; k < 4; ++k) at[k] = At(Slope{x[k], y[k], d[k]}, yc);
        first = ClampIndex(std::ceil(std::max(at[0], at[2]) - 0.5));
        end = ClampIndex(std::ceil(std::min(at[1], at[3]) - 0.5));
#endif
    }
};

// The vertex coordinates at (xs, yc) from their planes: a + dx (xs - ax) + dy (yc - ay) for u
// and v, in double, given in single precision.
inline void UvAt(const double a[2], const double dx[2], const double dy[2], double sx, double sy,
                 float out[2]) {
#if defined(__SSE2__)
    // Pairs from single loads: each half was just stored on its own.
    const __m128d va = _mm_set_pd(a[1], a[0]), vdx = _mm_set_pd(dx[1], dx[0]), vdy = _mm_set_pd(dy[1], dy[0]);
    const __m128d r =
        _mm_add_pd(_mm_add_pd(va, _mm_mul_pd(vdx, _mm_set1_pd(sx))), _mm_mul_pd(vdy, _mm_set1_pd(sy)));
    const __m128 f = _mm_cvtpd_ps(r);
    out[0] = _mm_cvtss_f32(f);
    out[1] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
#else
    for (int k = 0; k < 2; ++k) out[k] = (float)(a[k] + dx[k] * sx + dy[k] * sy);
#endif
}

// What a strip, fan or list's triangles share: the clip's bounds as the rejection tests take
// them, and whether rows can go straight to a stroke's row painter.
struct Setup {
    float left, right, top, bottom;  // pixel centres' reach
    int cx0, cx1, cy0, cy1;
    bool unmasked;
    explicit Setup(const Target& cv, const Painter& p)
        : left((float)cv.clip.x + 0.5f),
          right((float)(cv.clip.x + cv.clip.w) - 0.5f),
          top((float)cv.clip.y + 0.5f),
          bottom((float)(cv.clip.y + cv.clip.h) - 0.5f),
          cx0(cv.clip.x),
          cx1(cv.clip.x + cv.clip.w - 1),
          cy0(cv.clip.y),
          cy1(cv.clip.y + cv.clip.h - 1),
          unmasked(p.mask.mode == Mask::kNone) {}
};

// Whether all the vertices v[0..n) lie beyond one side of the clip, so that no triangle of them
// reaches it (NaN left out: a triangle with one is left out on its own).
inline bool AllMiss(const NVGvertex* v, int n, const Setup& s) {
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int i = 0; i < n; ++i) {
        x0 = v[i].x < x0 ? v[i].x : x0, x1 = v[i].x > x1 ? v[i].x : x1;
        y0 = v[i].y < y0 ? v[i].y : y0, y1 = v[i].y > y1 ? v[i].y : y1;
    }
    return x1 < s.left || x0 > s.right || y1 < s.top || y0 > s.bottom;
}

// A triangle's rows are worked out this many at a time: their pixels' bounds first, then the
// pixels.
constexpr int kRows = 64;

// The pixels whose centres lie in the triangle, as GL covers them (one of two triangles sharing
// an edge takes a centre on it), painted by `p`. With `cull`, a triangle clockwise on the
// screen is left out, as the GL renderer culls it.
inline void Triangle(const Target& cv, const Setup& s, const NVGvertex& a, const NVGvertex& b0,
                     const NVGvertex& c0, bool cull, Painter& p) {
    // Most triangles of a long stroke miss the region being drawn: those go first (and NaN).
    if (!(std::max({a.x, b0.x, c0.x}) >= s.left && std::min({a.x, b0.x, c0.x}) <= s.right &&
          std::max({a.y, b0.y, c0.y}) >= s.top && std::min({a.y, b0.y, c0.y}) <= s.bottom))
        return;
    const double ax = a.x, ay = a.y;
    double bx = b0.x, by = b0.y, cx = c0.x, cy = c0.y;
    double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    // Culled ones next (a strip's every other triangle in most joins): a coordinate that is not
    // finite leaves the area NaN or infinite, and the test below leaves those out in any case.
    if (!(area != 0.0)) return;
    if (cull && area > 0.0) return;
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) &&
          std::isfinite(cx) && std::isfinite(cy)))
        return;
    const NVGvertex* b = &b0;
    const NVGvertex* c = &c0;
    if (area < 0.0) {
        std::swap(b, c);
        std::swap(bx, cx);
        std::swap(by, cy);
        area = -area;
    }
    const double ymin = std::min({ay, by, cy}), ymax = std::max({ay, by, cy});
    int r0 = ClampIndex(std::ceil(ymin - 0.5)), r1 = ClampIndex(std::floor(ymax - 0.5));
    r0 = std::max(r0, s.cy0);
    r1 = std::min(r1, s.cy1);
    if (r0 > r1) return;
    // Each edge bounds the rows' pixels on the left (going up), on the right (going down), or,
    // level, leaves out the rows on its outer side. A triangle has one or two of each of the
    // first two (one kept twice where there is one) and at most one level edge. Kept as x, y
    // and dx/dy of the two left edges, then of the two right ones.
    double ex[4], ey[4], ed[4];
    int nl = 0, nr = 0;
    bool level = false;
    double levelY = 0.0, levelDx = 0.0;
    const double ends[3][4] = {{ax, ay, bx, by}, {bx, by, cx, cy}, {cx, cy, ax, ay}};
    for (const auto& e : ends) {
        const double dy = e[3] - e[1];
        if (dy == 0.0) {
            level = true;
            levelY = e[1];
            levelDx = e[2] - e[0];
            continue;
        }
        const Slope sl = EdgeFrom(e[0], e[1], e[2], e[3]);
        const int at = dy < 0.0 ? nl++ : 2 + nr++;
        ex[at] = sl.x, ey[at] = sl.y, ed[at] = sl.dxdy;
    }
    if (nl == 0 || nr == 0) return;  // not a triangle after all
    if (nl == 1) ex[1] = ex[0], ey[1] = ey[0], ed[1] = ed[0];
    if (nr == 1) ex[3] = ex[2], ey[3] = ey[2], ed[3] = ed[2];
    const Sides sides(ex, ey, ed);
    // The attribute planes (u then v), reckoned when a row first has pixels.
    bool planes = false;
    double base[2] = {a.u, a.v}, ddx[2] = {0, 0}, ddy[2] = {0, 0};
    float du = 0, dv = 0;
    bool strokes = false;
    StrokeRows stroke(0.0f, 0.0f, p.strokeMult);
    // Each chunk's rows with pixels: row, first pixel of the row, pixels lo..hi drawn.
    int ys[kRows], firsts[kRows], los[kRows], his[kRows];
    for (int y0 = r0; y0 <= r1; y0 += kRows) {
        const int y1 = std::min(r1, y0 + kRows - 1);
        int n = 0;
        // Row centres stepped by one: exact for any row a picture has.
        double yc = (double)y0 + 0.5;
        for (int y = y0; y <= y1; ++y, yc += 1.0) {
            int first = 0, end = 0;
            sides.Row(yc, first, end);
            const int hi = std::min(s.cx1, end - 1);
            if (level) {
                const double t = levelDx * (yc - levelY);
                if (t < 0.0 || (t == 0.0 && !(levelDx > 0.0))) continue;
            }
            const int lo = std::max(first, s.cx0);
            ys[n] = y, firsts[n] = first, los[n] = lo, his[n] = hi;
            n += lo <= hi ? 1 : 0;
        }
        if (n == 0) continue;
        if (!planes) {
            planes = true;
            const double du1 = (double)b->u - a.u, du2 = (double)c->u - a.u;
            const double dv1 = (double)b->v - a.v, dv2 = (double)c->v - a.v;
            // A coordinate the same at all three corners needs no division: zero over the area
            // is the zero itself.
            auto over = [area](double k) { return k == 0.0 ? k : k / area; };
            ddx[0] = over(du1 * (cy - ay) - du2 * (by - ay));
            ddy[0] = over(du2 * (bx - ax) - du1 * (cx - ax));
            ddx[1] = over(dv1 * (cy - ay) - dv2 * (by - ay));
            ddy[1] = over(dv2 * (bx - ax) - dv1 * (cx - ax));
            du = (float)ddx[0], dv = (float)ddx[1];
            if (p.type == Painter::kImg && p.tex != nullptr && p.tex->levels.size() > 1)
                p.lambda = LevelOfDetail(*p.tex, du, dv, (float)ddy[0], (float)ddy[1]);
            strokes = s.unmasked && p.Strokes(du, dv);
            stroke = StrokeRows(du, dv, p.strokeMult);
        }
        for (int i = 0; i < n; ++i) {
            const int y = ys[i], lo = los[i], hi = his[i];
            const double yc = (double)y + 0.5;
            // Reckoned from the row's first pixel in the picture, which no clip moves.
            const int from = std::max(firsts[i], 0);
            float uv[2];
            UvAt(base, ddx, ddy, ((double)from + 0.5) - ax, yc - ay, uv);
            const float u = uv[0], v = uv[1];
            uint8_t* row = cv.px + (size_t)y * (size_t)cv.w * 4;
            const float* colour = strokes ? p.StrokeColour(y, lo, hi) : nullptr;
            if (colour != nullptr)
                stroke.Row(row, lo, hi, from, u, v, colour);
            else if (s.unmasked)
                p.Shade(row, y, lo, hi, Uv{from, u, v, du, dv});  // none of DrawStroke's
            else
                p.Span(row, y, lo, hi, Uv{from, u, v, du, dv});
        }
    }
}

// Triangles this many at a time are first tested together against the clip.
constexpr int kChunk = 16;

}  // namespace

void Strip(const Target& cv, const NVGvertex* v, int n, Painter& p) {
    const Setup s(cv, p);
    for (int i0 = 0; i0 + 2 < n; i0 += kChunk) {
        const int i1 = std::min(n - 2, i0 + kChunk);  // triangles i0..i1-1
        if (AllMiss(v + i0, i1 - i0 + 2, s)) continue;
        for (int i = i0; i < i1; ++i) {
            if ((i & 1) == 0)
                Triangle(cv, s, v[i], v[i + 1], v[i + 2], true, p);
            else
                Triangle(cv, s, v[i + 1], v[i], v[i + 2], true, p);
        }
    }
}

void Fan(const Target& cv, const NVGvertex* v, int n, Painter& p) {
    const Setup s(cv, p);
    for (int i = 1; i + 1 < n; ++i) Triangle(cv, s, v[0], v[i], v[i + 1], true, p);
}

void TriangleList(const Target& cv, const NVGvertex* v, int n, Painter& p) {
    const Setup s(cv, p);
    for (int i = 0; i + 2 < n; i += 3) Triangle(cv, s, v[i], v[i + 1], v[i + 2], true, p);
}

void WindingRuns::Build(const NVGpath* paths, int npaths, const PixelRect& clip) {
    edges_.clear();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < npaths; ++i) {
        const NVGpath& path = paths[i];
        const int n = path.nfill;
        if (n < 3) continue;
        bool finite = true;
        for (int k = 0; k < n && finite; ++k)
            finite = std::isfinite(path.fill[k].x) && std::isfinite(path.fill[k].y);
        if (!finite) continue;
        for (int k = 0; k < n; ++k) {
            const NVGvertex& a = path.fill[k];
            const NVGvertex& b = path.fill[(k + 1) % n];
            x0 = std::min(x0, (double)a.x), x1 = std::max(x1, (double)a.x);
            y0 = std::min(y0, (double)a.y), y1 = std::max(y1, (double)a.y);
            if (a.y == b.y) continue;
            edges_.push_back(
                {EdgeFrom(a.x, a.y, b.x, b.y), std::max((double)a.y, (double)b.y), b.y > a.y ? 1 : -1});
        }
    }
    // Rows whose centres the outlines reach, within the clip.
    r0_ = 0;
    int r1 = -1, c0 = 0, c1 = -1;
    if (!edges_.empty()) {
        c0 = std::max(clip.x, ClampIndex(std::ceil(x0 - 0.5)));
        c1 = std::min(clip.x + clip.w - 1, ClampIndex(std::floor(x1 - 0.5)));
        r0_ = std::max(clip.y, ClampIndex(std::ceil(y0 - 0.5)));
        r1 = std::min(clip.y + clip.h - 1, ClampIndex(std::floor(y1 - 0.5)));
    }
    runStarts_.assign(1, 0);
    runs_.clear();
    if (c0 <= c1 && r0_ <= r1) {
        // Rows from the top, edges joining as the rows reach them.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.e.y < b.e.y; });
        size_t next = 0;
        active_.clear();
        for (int y = r0_; y <= r1; ++y) {
            const double yc = (double)y + 0.5;
            while (next < edges_.size() && edges_[next].e.y <= yc) active_.push_back((int)next++);
            crossings_.clear();
            size_t keep = 0;
            for (size_t k = 0; k < active_.size(); ++k) {
                const Edge& e = edges_[(size_t)active_[k]];
                if (e.bottom <= yc) continue;  // done with
                active_[keep++] = active_[k];
                crossings_.emplace_back(At(e.e, yc), e.dir);
            }
            active_.resize(keep);
            std::sort(crossings_.begin(), crossings_.end());
            int winding = 0;
            for (size_t k = 0; k + 1 < crossings_.size(); ++k) {
                winding += crossings_[k].second;
                if ((winding & 0xff) == 0) continue;
                const int a = std::max(c0, ClampIndex(std::ceil(crossings_[k].first - 0.5)));
                const int b = std::min(c1 + 1, ClampIndex(std::ceil(crossings_[k + 1].first - 0.5)));
                if (a >= b) continue;
                const size_t first = (size_t)runStarts_.back();
                if (runs_.size() > first && runs_.back().second >= a)
                    runs_.back().second = std::max(runs_.back().second, b);
                else
                    runs_.emplace_back(a, b);
            }
            runStarts_.push_back((int)runs_.size());
        }
    }
}

void WindingRuns::FillInside(const Target& cv, const float* bounds, const Painter& p) const {
    if (!(std::isfinite(bounds[0]) && std::isfinite(bounds[1]) && std::isfinite(bounds[2]) &&
          std::isfinite(bounds[3])))
        return;
    const int q0 = ClampIndex(std::ceil(bounds[0] - 0.5)), q1 = ClampIndex(std::ceil(bounds[2] - 0.5));
    const int qy0 = std::max(r0_, ClampIndex(std::ceil(bounds[1] - 0.5)));
    const int qy1 = std::min(r0_ + (int)runStarts_.size() - 1, ClampIndex(std::ceil(bounds[3] - 0.5)));
    for (int y = qy0; y < qy1; ++y) {
        uint8_t* row = cv.px + (size_t)y * (size_t)cv.w * 4;
        for (int i = runStarts_[(size_t)(y - r0_)]; i < runStarts_[(size_t)(y - r0_) + 1]; ++i) {
            const int a = std::max(q0, runs_[(size_t)i].first), b = std::min(q1, runs_[(size_t)i].second);
            if (a < b) p.Run(row, y, a, b - 1, Uv{0, 0.5f, 1.0f, 0.0f, 0.0f});
        }
    }
}

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
