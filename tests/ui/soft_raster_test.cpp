// The software rasteriser against a plain reference of itself: the renderer's calls for an
// analyzer-like scene (long round-joined curves with gradients under band scissors, their fills,
// at a fractional scale, drawn region by region) are drawn once by the canvas and once by a
// triangle loop kept here in its simplest form (each row's crossings, planes and pixels one
// after the other, a stroke's pixels one at a time), and the two pictures must match byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui/SoftCanvas.h"
#include "ui/soft/Paint.h"
#include "ui/soft/Raster.h"

namespace chstrip {
namespace ui {
namespace {

using soft::Mask;
using soft::Painter;
using soft::Target;

// One fill or stroke call, its paths copied.
struct Call {
    // Decides which of the fields below count: a fill carries bounds and leaves width at 1, while
    // a stroke carries width and leaves bounds at zero.
    bool fill = false;
    NVGpaint paint{};
    NVGcompositeOperationState op{};
    NVGscissor scissor{};
    float fringe = 1, width = 1;
    float bounds[4] = {};
    // The fill and stroke pointers in these point into verts, at 2 * i and 2 * i + 1 for path i.
    // Moving a Call keeps them valid because the vertex buffers move along; a plain copy would
    // still point into its source.
    std::vector<NVGpath> paths;
    std::vector<std::vector<NVGvertex>> verts;  // each path's fill, then its stroke
};

struct Recorder {
    NVGparams inner{};
    std::vector<Call> calls;
};
// A global because the render callbacks receive just the canvas's own user pointer, which has to
// reach the inner functions unchanged.
Recorder* recorder = nullptr;

Call Copy(const NVGpaint* paint, NVGcompositeOperationState op, const NVGscissor* sc, float fringe,
          const NVGpath* paths, int npaths) {
    Call c;
    c.paint = *paint, c.op = op, c.scissor = *sc, c.fringe = fringe;
    for (int i = 0; i < npaths; ++i) {
        c.verts.emplace_back(paths[i].fill, paths[i].fill + paths[i].nfill);
        c.verts.emplace_back(paths[i].stroke, paths[i].stroke + paths[i].nstroke);
        c.paths.push_back(paths[i]);
    }
    // The copied paths still point into NanoVG's path cache, which the next path overwrites, so
    // they are turned to the copies held here.
    for (size_t i = 0; i < c.paths.size(); ++i) {
        c.paths[i].fill = c.verts[2 * i].data();
        c.paths[i].stroke = c.verts[2 * i + 1].data();
    }
    return c;
}

// Copies the arguments before passing them on, so the reference later replays exactly what the
// canvas was given.
void RecordFill(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* sc, float fringe,
                const float* bounds, const NVGpath* paths, int npaths) {
    Call c = Copy(paint, op, sc, fringe, paths, npaths);
    c.fill = true;
    std::memcpy(c.bounds, bounds, sizeof c.bounds);
    recorder->calls.push_back(std::move(c));
    recorder->inner.renderFill(uptr, paint, op, sc, fringe, bounds, paths, npaths);
}

void RecordStroke(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* sc, float fringe,
                  float width, const NVGpath* paths, int npaths) {
    Call c = Copy(paint, op, sc, fringe, paths, npaths);
    c.width = width;
    recorder->calls.push_back(std::move(c));
    recorder->inner.renderStroke(uptr, paint, op, sc, fringe, width, paths, npaths);
}

// The reference triangle: GL's coverage of pixel centres, row after row.
void RefTriangle(const Target& cv, const NVGvertex& a, const NVGvertex& b0, const NVGvertex& c0, Painter& p) {
    const double ax = a.x, ay = a.y;
    double bx = b0.x, by = b0.y, cx = c0.x, cy = c0.y;
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) &&
          std::isfinite(cx) && std::isfinite(cy)))
        return;
    // Twice the signed area. With a (0,0), b0 (0,10) and c0 (10,0) it is 0 * 0 - 10 * 10 = -100,
    // so that triangle is kept.
    double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (!(area < 0.0)) return;  // level, or clockwise and culled
    // Exchanges the second and third corners to make the area positive. The vertex pointers change
    // places together with the coordinates, otherwise u and v would belong to the wrong corners.
    const NVGvertex* b = &c0;
    const NVGvertex* c = &b0;
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
    // The first row whose centre is at or below the top corner: a top at 2.3 gives ceil(1.8) = 2,
    // and one at 2.5 gives 2 as well, its centre just touching. The last row is found the same way
    // with floor, and both are held to the clip.
    const int r0 = std::max(cv.clip.y, soft::ClampIndex(std::ceil(std::min({ay, by, cy}) - 0.5)));
    const int r1 =
        std::min(cv.clip.y + cv.clip.h - 1, soft::ClampIndex(std::floor(std::max({ay, by, cy}) - 0.5)));
    std::vector<soft::Slope> left, right;
    bool level = false;
    double levelY = 0, levelDx = 0;
    // The edges in order round the swapped triangle. With this winding an edge going up the screen
    // bounds it on the left and one going down bounds it on the right.
    const double ends[3][4] = {{ax, ay, bx, by}, {bx, by, cx, cy}, {cx, cy, ax, ay}};
    for (const auto& e : ends) {
        const double dy = e[3] - e[1];
        // A level edge gives no crossing for a row, so its height and direction are kept for the
        // row test. There is at most one, since two would mean zero area.
        if (dy == 0.0) {
            level = true, levelY = e[1], levelDx = e[2] - e[0];
            continue;
        }
        (dy < 0.0 ? left : right).push_back(soft::EdgeFrom(e[0], e[1], e[2], e[3]));
    }
    if (left.empty() || right.empty()) return;
    // Solves the planes of u and v over the triangle from the differences to corner a. With a
    // (0,0), b (10,0), c (0,10) and u of 0, 1, 0, dudx is 1 * 10 / 100 = 0.1 and dudy is 0.
    const double du1 = (double)b->u - a.u, du2 = (double)c->u - a.u;
    const double dv1 = (double)b->v - a.v, dv2 = (double)c->v - a.v;
    auto over = [area](double n) { return n == 0.0 ? n : n / area; };
    const double dudx = over(du1 * (cy - ay) - du2 * (by - ay)),
                 dudy = over(du2 * (bx - ax) - du1 * (cx - ax));
    const double dvdx = over(dv1 * (cy - ay) - dv2 * (by - ay)),
                 dvdy = over(dv2 * (bx - ax) - dv1 * (cx - ax));
    const float du = (float)dudx, dv = (float)dvdx;
    for (int y = r0; y <= r1; ++y) {
        const double yc = (double)y + 0.5;
        // Settles a centre lying exactly on a level edge: s is then 0 and the row is kept only if
        // the edge runs right, which makes it a top edge. Two triangles meeting at y = 2.5 thus
        // draw row 2 once, from the lower one.
        if (level) {
            const double s = levelDx * (yc - levelY);
            if (s < 0.0 || (s == 0.0 && !(levelDx > 0.0))) continue;
        }
        // Takes the innermost crossing of each side, end being exclusive. Crossings at 3.5 and 7.5
        // give first 3 and end 7, so pixels 3 to 6 are drawn, and a centre on the right edge is
        // left to the neighbour.
        int first = -2000000000, end = 2000000000;
        for (const auto& e : left)
            first = std::max(first, soft::ClampIndex(std::ceil(soft::At(e, yc) - 0.5)));
        for (const auto& e : right) end = std::min(end, soft::ClampIndex(std::ceil(soft::At(e, yc) - 0.5)));
        const int lo = std::max(first, cv.clip.x), hi = std::min(end - 1, cv.clip.x + cv.clip.w - 1);
        if (lo > hi) continue;
        // The planes are evaluated at the triangle's own first pixel, or column 0, and not at the
        // clipped lo. The rounding of u and v then stays the same whichever region is being drawn.
        const int from = std::max(first, 0);
        const double xs = (double)from + 0.5;
        const float u = (float)(a.u + dudx * (xs - ax) + dudy * (yc - ay));
        const float v = (float)(a.v + dvdx * (xs - ax) + dvdy * (yc - ay));
        uint8_t* row = cv.px + (size_t)y * (size_t)cv.w * 4;
        const soft::Uv uv{from, u, v, du, dv};
        // True when there is no scissor, or when an aligned one has the whole span inside its pass
        // ranges, so the direct loop below can leave the scissor out.
        const bool clear = !p.scissored || (p.aligned && y >= p.passY.lo && y <= p.passY.hi &&
                                            lo >= p.passX.lo && hi <= p.passX.hi);
        // The one colour of the whole row, or null when the row has none, which sends the span to
        // the general path.
        const float* same = p.solid ? p.innerCol : p.RowColour(y);
        if (p.mask.mode == Mask::kNone && p.type == Painter::kFillGrad && p.over &&
            !(du == 0.0f && dv == 0.0f) && clear && same != nullptr) {
            // Here the colour is constant along the row and just the stroke mask changes, so it is
            // worked out afresh for each pixel.
            for (int x = lo; x <= hi; ++x)
                soft::OverScaled(row + 4 * x, same, p.StrokeMask(uv.U(x), uv.V(x)));
            continue;
        }
        p.Span(row, y, lo, hi, uv);
    }
}

// Odd triangles exchange their first two vertices, because a strip alternates its winding and
// RefTriangle would otherwise cull every second one. Fewer than three vertices draw nothing.
void RefStrip(const Target& cv, const NVGvertex* v, int n, Painter& p) {
    for (int i = 0; i + 2 < n; ++i) {
        if ((i & 1) == 0)
            RefTriangle(cv, v[i], v[i + 1], v[i + 2], p);
        else
            RefTriangle(cv, v[i + 1], v[i], v[i + 2], p);
    }
}

// A call drawn as the canvas draws it, with the reference triangles.
void RefDraw(uint8_t* px, int w, const PixelRect& region, const Call& call, std::vector<float>& rows,
             soft::WindingRuns& winding) {
    Painter p;
    // A fill's edge strips are one fringe wide, so the fringe stands in for the stroke width.
    const float width = call.fill ? call.fringe : call.width;
    if (!p.ConvertPaint(call.paint, call.op, call.scissor, width, call.fringe, nullptr, false)) return;
    p.Within(region);
    const PixelRect clip = p.Reach(region);
    if (clip.w <= 0 || clip.h <= 0) return;
    p.KeepRows(clip, rows);
    const Target cv{px, w, clip};
    const int n = (int)call.paths.size();
    // A single convex path needs no winding count: a fan around its first vertex covers the
    // inside, and the strip adds the soft edge.
    if (call.fill && n == 1 && call.paths[0].convex) {
        for (int i = 1; i + 1 < call.paths[0].nfill; ++i)
            RefTriangle(cv, call.paths[0].fill[0], call.paths[0].fill[i], call.paths[0].fill[i + 1], p);
        RefStrip(cv, call.paths[0].stroke, call.paths[0].nstroke, p);
        return;
    }
    // The winding runs must be built before the strips, which are drawn through the mask made from
    // them; the inside follows last.
    if (call.fill) {
        winding.Build(call.paths.data(), n, clip);
        p.mask = winding.AsMask(Mask::kOutside);
    }
    for (const NVGpath& path : call.paths) RefStrip(cv, path.stroke, path.nstroke, p);
    if (call.fill) winding.FillInside(cv, call.bounds, p);
}

// Two noisy spectra in gradient bands, each band's scissor a slice of the graph, the traces'
// fills beneath them, a solid and a translucent trace, at a fractional scale.
void Spectra(NVGcontext* vg, float scale) {
    nvgScale(vg, scale, scale);
    // Fractional edges, so that scissors and outlines do not fall neatly on pixel borders.
    const float x0 = 12.3f, x1 = 587.1f, top = 8.6f, bottom = 291.4f;
    for (int trace = 0; trace < 2; ++trace) {
        std::vector<float> ys;
        // 701 points over 574.8 units, about 0.82 units apart, so at scale 1 the segments are
        // shorter than a pixel and the joins crowd together.
        for (int i = 0; i <= 700; ++i) {
            const float t = (float)i / 700.0f;
            const float wobble = std::sin(t * 91.0f + (float)trace) * 9.0f + std::sin(t * 613.0f) * 4.0f;
            ys.push_back(top + 40.0f + 180.0f * t * t + wobble + (float)trace * 17.0f);
        }
        // The closed form runs down to the bottom edge for filling; the open one is the bare curve
        // for stroking.
        auto path = [&](bool closed) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, x0, ys[0]);
            for (size_t i = 1; i < ys.size(); ++i) nvgLineTo(vg, x0 + (x1 - x0) * (float)i / 700.0f, ys[i]);
            if (closed) {
                nvgLineTo(vg, x1, bottom);
                nvgLineTo(vg, x0, bottom);
                nvgClosePath(vg);
            }
        };
        const float stops[] = {top, 70.0f, 130.0f, 205.0f, bottom};
        const NVGcolor colours[] = {nvgRGBA(255, 136, 44, 230), nvgRGBA(220, 200, 60, 210),
                                    nvgRGBA(60, 220, 230, 200), nvgRGBA(30, 90, 140, 180),
                                    nvgRGBA(10, 30, 40, 160)};
        nvgLineJoin(vg, NVG_ROUND);
        nvgLineCap(vg, NVG_ROUND);
        for (int band = 0; band < 4; ++band) {
            // Without the save and restore, each band's scissor would be cut by the one before,
            // leaving almost nothing from the second band on.
            nvgSave(vg);
            nvgIntersectScissor(vg, x0, stops[band], x1 - x0, stops[band + 1] - stops[band]);
            const NVGpaint paint =
                nvgLinearGradient(vg, 0, stops[band], 0, stops[band + 1], colours[band], colours[band + 1]);
            path(true);
            // A copy is dimmed for the fill, so the stroke below still gets the full alpha.
            NVGpaint faint = paint;
            faint.innerColor.a *= 0.3f, faint.outerColor.a *= 0.3f;
            nvgFillPaint(vg, faint);
            nvgFill(vg);
            path(false);
            nvgStrokePaint(vg, paint);
            nvgStrokeWidth(vg, 1.6f + (float)trace);
            nvgStroke(vg);
            nvgRestore(vg);
        }
        path(false);
        // Drawn over all bands with no scissor. At scale 1 the 0.9 line is thinner than NanoVG's
        // one-pixel fringe, while the 4.4 one is wide and translucent.
        nvgStrokeColor(vg, trace == 0 ? nvgRGBA(246, 248, 250, 240) : nvgRGBA(8, 9, 11, 150));
        nvgStrokeWidth(vg, trace == 0 ? 0.9f : 4.4f);
        nvgStroke(vg);
    }
}

TEST(SoftRaster, AnAnalyzerSceneIsTheReferenceLoopsPictureByteForByte) {
    for (const float scale : {1.0f, 1.37f, 2.25f}) {
        const int w = (int)std::ceil(600.0f * scale), h = (int)std::ceil(300.0f * scale);
        SoftCanvas canvas;
        ASSERT_TRUE(canvas.Resize(w, h));
        Recorder rec;
        recorder = &rec;
        rec.inner = canvas.Params();
        // The copy keeps the canvas's user pointer and remaining callbacks. Replacing these two is
        // enough, as the scene consists of fills and strokes alone.
        NVGparams params = rec.inner;
        params.renderFill = RecordFill;
        params.renderStroke = RecordStroke;
        NVGcontext* vg = nvgCreateInternal(&params, nullptr);
        ASSERT_NE(vg, nullptr);
        std::vector<uint8_t> want((size_t)w * (size_t)h * 4, 0);
        std::vector<float> rows;
        soft::WindingRuns winding;
        // Damage-like regions: bands across the graph, a small box, a column, the whole picture.
        const PixelRect regions[] = {{0, h / 5, w, 23},
                                     {0, h / 2 + 1, w, 7},
                                     {w / 3, h / 3, 37, 41},
                                     {w * 9 / 10, 0, 11, h},
                                     {0, 0, w, h}};
        for (const PixelRect& r : regions) {
            // Both pictures restart from zero for each region, since blending builds on what is
            // already there.
            canvas.Clear({0, 0, w, h});
            std::fill(want.begin(), want.end(), 0);
            rec.calls.clear();
            canvas.SetClip(r);
            nvgBeginFrame(vg, (float)w, (float)h, 1.0f);
            Spectra(vg, scale);
            nvgEndFrame(vg);
            ASSERT_FALSE(rec.calls.empty());
            // Replayed in recorded order, because the result of blending depends on it.
            for (const Call& call : rec.calls) RefDraw(want.data(), w, r, call, rows, winding);
            long bad = 0, drawn = 0;
            // Compares the whole picture, not just the region, so a pixel the canvas draws outside
            // its clip counts as bad too.
            for (size_t i = 0; i < want.size(); i += 4) {
                bad += std::memcmp(canvas.Pixels() + i, want.data() + i, 4) != 0;
                drawn += (want[i] | want[i + 1] | want[i + 2] | want[i + 3]) != 0;
            }
            EXPECT_EQ(bad, 0) << "scale " << scale << ", region at " << r.x << "," << r.y << " " << r.w << "x"
                              << r.h;
            // Two blank pictures would match as well, so over a twentieth of the region must be
            // drawn: for 600 by 23 pixels, more than 690.
            EXPECT_GT(drawn, (long)r.w * r.h / 20) << "scale " << scale << ": the scene misses the region";
        }
        // The context goes first, while the canvas and recorder its callbacks use still exist.
        nvgDeleteInternal(vg);
        recorder = nullptr;
    }
}

}  // namespace
}  // namespace ui
}  // namespace chstrip
