#include "ui/FrameDamage.h"

#include <algorithm>
#include <cmath>

namespace chstrip {
namespace ui {
namespace {

constexpr uint64_t kSeed = 0x452821E638D01377ull;
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
// Runs beyond this many are taken as one rectangle round all of them (a picture in upheaval).
constexpr size_t kMaxRuns = 96;
// Rectangles are joined while the join adds at most this many clean tiles.
constexpr long kJoinWaste = 8;

inline uint64_t Step(uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 31);
}

long Area(const PixelRect& r) { return r.Area(); }

PixelRect Union(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// What of a call can show when it is drawn again in r: its box (the scissor's) within r, widened by
// a pixel for the rasteriser's rounding.
RecordedFrame::Visible::Visible(const Call& c, const PixelRect& r)
    : x0(std::max(c.box.x0, (float)r.x) - 1),
      y0(std::max(c.box.y0, (float)r.y) - 1),
      x1(std::min(c.box.x1, (float)(r.x + r.w)) + 1),
      y1(std::min(c.box.y1, (float)(r.y + r.h)) + 1) {}

bool RecordedFrame::Visible::Meets(const NVGvertex& a, const NVGvertex& b, const NVGvertex& d) const {
    // NaN vertices count as meeting: the whole call would hand them on.
    return !(std::max({a.x, b.x, d.x}) < x0 || std::min({a.x, b.x, d.x}) > x1 ||
             std::max({a.y, b.y, d.y}) < y0 || std::min({a.y, b.y, d.y}) > y1);
}

void TileDamage::Begin(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        cols_ = (w + kTile - 1) / kTile;
        rows_ = (h + kTile - 1) / kTile;
        for (auto& b : shown_) b.assign((size_t)cols_ * (size_t)rows_, 0);
        Invalidate();
    }
    now_.assign((size_t)cols_ * (size_t)rows_, kSeed);
}

void TileDamage::Add(uint64_t signature, const CallBox& box) {
    if (box.Empty() || cols_ == 0 || rows_ == 0) return;
    // Pixels whose centres the call can reach: columns floor(x0) to ceil(x1) - 1.
    const float x0 = std::max(box.x0, 0.0f), y0 = std::max(box.y0, 0.0f);
    const float x1 = std::min(box.x1, (float)w_), y1 = std::min(box.y1, (float)h_);
    if (!(x1 > x0 && y1 > y0)) return;
    const int c0 = (int)std::floor(x0) / kTile, r0 = (int)std::floor(y0) / kTile;
    const int c1 = std::min(cols_ - 1, ((int)std::ceil(x1) - 1) / kTile);
    const int r1 = std::min(rows_ - 1, ((int)std::ceil(y1) - 1) / kTile);
    for (int r = r0; r <= r1; ++r) {
        uint64_t* row = &now_[(size_t)r * (size_t)cols_];
        for (int c = c0; c <= c1; ++c) row[c] = Step(row[c], signature);
    }
}

const std::vector<PixelRect>& TileDamage::Finish(Baseline b) {
    rects_.clear();
    if (w_ == 0 || h_ == 0) return rects_;
    const std::vector<uint64_t>& shown = shown_[b];
    if (!haveShown_[b]) {
        rects_.push_back({0, 0, w_, h_});
        return rects_;
    }
    // Runs of damaged tiles along each row; a run under one of the same columns lengthens it.
    open_.clear();
    size_t runs = 0;
    for (int r = 0; r < rows_; ++r) {
        next_.clear();
        const size_t base = (size_t)r * (size_t)cols_;
        for (int c = 0; c < cols_;) {
            if (now_[base + (size_t)c] == shown[base + (size_t)c]) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < cols_ && now_[base + (size_t)c] != shown[base + (size_t)c]) ++c;
            ++runs;
            auto it = std::find_if(open_.begin(), open_.end(),
                                   [&](const PixelRect& o) { return o.x == c0 && o.w == c - c0; });
            if (it != open_.end()) {
                PixelRect grown = *it;
                ++grown.h;
                next_.push_back(grown);
                it->w = 0;  // taken
            } else {
                next_.push_back({c0, r, c - c0, 1});
            }
        }
        for (const PixelRect& o : open_)
            if (o.w > 0) rects_.push_back(o);
        open_.swap(next_);
    }
    for (const PixelRect& o : open_) rects_.push_back(o);
    if (runs > kMaxRuns) {
        PixelRect all = rects_.front();
        for (const PixelRect& o : rects_) all = Union(all, o);
        rects_.assign(1, all);
    }
    JoinRects();
    for (PixelRect& o : rects_) {
        o.x *= kTile;
        o.y *= kTile;
        o.w = std::min(o.w * kTile, w_ - o.x);
        o.h = std::min(o.h * kTile, h_ - o.y);
    }
    return rects_;
}

// Joins the two rectangles whose union adds the fewest clean tiles, while that is little or while
// there are too many.
void TileDamage::JoinRects() {
    while (rects_.size() > 1) {
        size_t bi = 0, bj = 1;
        long best = -1;
        bool have = false;
        for (size_t i = 0; i < rects_.size(); ++i)
            for (size_t j = i + 1; j < rects_.size(); ++j) {
                const long waste = Area(Union(rects_[i], rects_[j])) - Area(rects_[i]) - Area(rects_[j]);
                if (!have || waste < best) {
                    have = true;
                    best = waste;
                    bi = i;
                    bj = j;
                }
            }
        if (rects_.size() <= (size_t)kMaxRects && best > kJoinWaste) break;
        rects_[bi] = Union(rects_[bi], rects_[bj]);
        rects_[bj] = rects_.back();
        rects_.pop_back();
    }
}

void TileDamage::Commit(Baseline b) {
    shown_[b] = now_;
    haveShown_[b] = true;
}

// ---------------------------------------------------------------------------------------------

void RecordedFrame::Clear() {
    calls_.clear();
    paths_.clear();
    verts_.clear();
}

RecordedFrame::Call& RecordedFrame::Add(Kind kind, const NVGpaint& paint, NVGcompositeOperationState op,
                                        const NVGscissor& scissor, float fringe, const CallBox& box) {
    calls_.emplace_back();
    Call& c = calls_.back();
    c.kind = kind;
    c.paint = paint;
    c.op = op;
    c.scissor = scissor;
    c.fringe = fringe;
    c.box = box;
    return c;
}

int RecordedFrame::CopyVerts(const NVGvertex* v, int n) {
    const int first = (int)verts_.size();
    if (n > 0) verts_.insert(verts_.end(), v, v + n);
    return first;
}

void RecordedFrame::AddPaths(Call& c, const NVGpath* paths, int npaths) {
    c.firstPath = (int)paths_.size();
    c.firstVert = (int)verts_.size();
    c.paths = std::max(npaths, 0);
    for (int i = 0; i < c.paths; ++i) {
        const NVGpath& p = paths[i];
        Path q;
        q.nfill = std::max(p.nfill, 0);
        q.fill = CopyVerts(p.fill, q.nfill);
        q.nstroke = std::max(p.nstroke, 0);
        q.stroke = CopyVerts(p.stroke, q.nstroke);
        q.convex = p.convex;
        q.winding = p.winding;
        q.closed = p.closed;
        paths_.push_back(q);
    }
    c.verts = (int)verts_.size() - c.firstVert;
}

void RecordedFrame::Fill(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                         float fringe, const float* bounds, const NVGpath* paths, int npaths,
                         const CallBox& box) {
    Call& c = Add(kFill, paint, op, scissor, fringe, box);
    std::copy(bounds, bounds + 4, c.bounds);
    AddPaths(c, paths, npaths);
}

void RecordedFrame::Stroke(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                           float fringe, float width, const NVGpath* paths, int npaths, const CallBox& box) {
    Call& c = Add(kStroke, paint, op, scissor, fringe, box);
    c.width = width;
    AddPaths(c, paths, npaths);
}

void RecordedFrame::Triangles(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                              const NVGvertex* verts, int nverts, float fringe, const CallBox& box) {
    Call& c = Add(kTriangles, paint, op, scissor, fringe, box);
    c.verts = std::max(nverts, 0);
    c.firstVert = CopyVerts(verts, c.verts);
}

NVGvertex* RecordedFrame::Moved(int first, int n, float dx, float dy) {
    NVGvertex* from = verts_.data() + first;
    if (n <= 0 || (dx == 0.0f && dy == 0.0f)) return from;
    outVerts_.resize((size_t)n);
    for (int i = 0; i < n; ++i) outVerts_[(size_t)i] = {from[i].x - dx, from[i].y - dy, from[i].u, from[i].v};
    return outVerts_.data();
}

uint64_t RecordedFrame::PrefixHash(const PixelRect& r, int until) const {
    uint64_t h = kSeed;
    const int end = std::min(until, Size());
    for (int i = 0; i < end; ++i)
        if (calls_[(size_t)i].box.Meets(r)) h = Step(h, calls_[(size_t)i].signature);
    return Step(h, (uint64_t)end);
}

int RecordedFrame::FirstChanged(const PixelRect& r, const std::vector<uint64_t>& before, int from,
                                int& reaching) const {
    reaching = 0;
    for (int i = std::max(from, 0); i < Size(); ++i) {
        const Call& c = calls_[(size_t)i];
        if (!c.box.Meets(r)) continue;
        if ((size_t)i >= before.size() || before[(size_t)i] != c.signature) return i;
        ++reaching;
    }
    return Size();
}

void RecordedFrame::Signatures(std::vector<uint64_t>& out) const {
    out.resize(calls_.size());
    for (size_t i = 0; i < calls_.size(); ++i) out[i] = calls_[i].signature;
}

// The pieces of a stroke's triangle strips that can show in r: a triangle whose bounds miss both
// r and the call's box (its scissor) leaves every pixel there as it was, and a stroke's triangles
// each draw alone. A long trace crossing a small region, or one drawn once per band of a scissored
// gradient, then costs the rasteriser only its triangles there. Pieces start at an even vertex:
// the strip's triangles keep their facing.
int RecordedFrame::StripsWithin(const Call& c, const PixelRect& r, NVGvertex* block) {
    Visible w(c, r);
    outStrips_.clear();
    for (int i = 0; i < c.paths; ++i) {
        const Path& p = paths_[(size_t)(c.firstPath + i)];
        if (p.nstroke < 3) continue;
        const NVGvertex* v = verts_.data() + p.stroke;
        int start = -1;
        auto flush = [&](int end) {
            NVGpath q{};
            q.stroke = block + (p.stroke - c.firstVert) + start;
            q.nstroke = end - start;
            q.closed = p.closed;
            q.winding = p.winding;
            q.convex = p.convex;
            outStrips_.push_back(q);
            start = -1;
        };
        for (int k = 0; k + 2 < p.nstroke; ++k) {
            if (w.Meets(v[k], v[k + 1], v[k + 2])) {
                if (start < 0) start = k & ~1;
            } else if (start >= 0 && k >= start + 1) {
                // Triangles start..k-1 use vertices start..k+1.
                flush(k + 2);
            }
        }
        if (start >= 0) flush(p.nstroke);
    }
    return (int)outStrips_.size();
}

// The same for a stencilled fill: the fans' triangles that miss what can show add nothing to the
// winding there, and the covering quad shrinks to those kept, which it must clear the stencil of.
// Each run of kept fan triangles becomes a fan of its own round the path's first vertex.
int RecordedFrame::FillWithin(const Call& c, const PixelRect& r, NVGvertex* block, float dx, float dy,
                              float bounds[4]) {
    Visible w(c, r);
    StripsWithin(c, r, block);
    const size_t strips = outStrips_.size();
    fanVerts_.clear();
    size_t room = 0;
    for (int i = 0; i < c.paths; ++i) room += 2 * (size_t)paths_[(size_t)(c.firstPath + i)].nfill + 2;
    fanVerts_.reserve(room);
    fans_.clear();
    float kx0 = INFINITY, ky0 = INFINITY, kx1 = -INFINITY, ky1 = -INFINITY;
    for (int i = 0; i < c.paths; ++i) {
        const Path& p = paths_[(size_t)(c.firstPath + i)];
        if (p.nfill < 3) continue;
        const NVGvertex* v = verts_.data() + p.fill;
        bool open = false;
        for (int k = 1; k + 1 < p.nfill; ++k) {
            const NVGvertex &a = v[0], &b = v[k], &d = v[k + 1];
            if (!w.Meets(a, b, d)) {
                open = false;
                continue;
            }
            kx0 = std::min({kx0, a.x, b.x, d.x});
            kx1 = std::max({kx1, a.x, b.x, d.x});
            ky0 = std::min({ky0, a.y, b.y, d.y});
            ky1 = std::max({ky1, a.y, b.y, d.y});
            if (!open) {
                fans_.push_back(FanRun{fanVerts_.size(), 2});
                fanVerts_.push_back({a.x - dx, a.y - dy, a.u, a.v});
                fanVerts_.push_back({b.x - dx, b.y - dy, b.u, b.v});
                open = true;
            }
            fanVerts_.push_back({d.x - dx, d.y - dy, d.u, d.v});
            ++fans_.back().n;
        }
    }
    for (const auto& f : fans_) {
        NVGpath q{};
        q.fill = fanVerts_.data() + f.first;
        q.nfill = (int)f.n;
        outStrips_.push_back(q);
    }
    // The fringes' strips come first as paths of their own: the renderer draws every path's fan
    // before any fringe, whatever path holds which.
    (void)strips;
    for (NVGpath& q : outStrips_) q.convex = 0;  // pieces of a stencilled fill stay stencilled
    if (fans_.empty()) {
        bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
    } else {
        bounds[0] = std::max(bounds[0], kx0 - dx);
        bounds[1] = std::max(bounds[1], ky0 - dy);
        bounds[2] = std::min(bounds[2], kx1 - dx);
        bounds[3] = std::min(bounds[3], ky1 - dy);
    }
    return (int)outStrips_.size();
}

void RecordedFrame::Replay(const NVGparams& to, const PixelRect* r, int from, int until, FrameTarget* target,
                           float ratio) {
    const float dx = r != nullptr ? (float)r->x : 0.0f, dy = r != nullptr ? (float)r->y : 0.0f;
    const int end = std::min(until, Size());
    for (int i = std::max(from, 0); i < end; ++i) {
        const Call& c = calls_[(size_t)i];
        if (r != nullptr && !c.box.Meets(*r)) continue;
        PixelRect part;
        if (target != nullptr && r != nullptr && Narrow(c, *r, part) && target->Within(part)) {
            // Drawn alone in a viewport round what can show: the stencil outside it stays clear.
            to.renderFlush(to.userPtr);
            to.renderViewport(to.userPtr, (float)part.w, (float)part.h, ratio);
            ReplayCall(to, c, &part, (float)part.x, (float)part.y);
            to.renderFlush(to.userPtr);
            target->Within(*r);
            to.renderViewport(to.userPtr, (float)r->w, (float)r->h, ratio);
            continue;
        }
        ReplayCall(to, c, r, dx, dy);
    }
}

// A stencilled fill whose scissor shows a small part of what it covers in r (a band of a gradient
// over a large shape): its stencil and covering passes would rasterise all of that.
bool RecordedFrame::Narrow(const Call& c, const PixelRect& r, PixelRect& part) const {
    // A single shape only: a fill of several paths drawn in a viewport of its own was seen to
    // leave parts of its region unpainted.
    if (c.kind != kFill || c.paths != 1 || paths_[(size_t)c.firstPath].convex != 0) return false;
    const Visible w(c, r);
    const int x0 = std::max(r.x, (int)std::floor(w.x0)), y0 = std::max(r.y, (int)std::floor(w.y0));
    const int x1 = std::min(r.x + r.w, (int)std::ceil(w.x1)), y1 = std::min(r.y + r.h, (int)std::ceil(w.y1));
    if (!(x1 > x0 && y1 > y0)) return false;
    part = {x0, y0, x1 - x0, y1 - y0};
    const float bw = std::min(c.bounds[2], (float)(r.x + r.w)) - std::max(c.bounds[0], (float)r.x);
    const float bh = std::min(c.bounds[3], (float)(r.y + r.h)) - std::max(c.bounds[1], (float)r.y);
    return bw > 0.0f && bh > 0.0f && 2.0f * (float)part.Area() < bw * bh;
}

void RecordedFrame::ReplayCall(const NVGparams& to, const Call& c, const PixelRect* r, float dx, float dy) {
    // Paint and scissor live in device space: they move with the vertices.
    NVGpaint paint = c.paint;
    paint.xform[4] -= dx;
    paint.xform[5] -= dy;
    NVGscissor scissor = c.scissor;
    scissor.xform[4] -= dx;
    scissor.xform[5] -= dy;
    if (c.kind == kTriangles) {
        to.renderTriangles(to.userPtr, &paint, c.op, &scissor, Moved(c.firstVert, c.verts, dx, dy), c.verts,
                           c.fringe);
        return;
    }
    // The call's vertices lie in one block: moved once.
    NVGvertex* block = Moved(c.firstVert, c.verts, dx, dy);
    outPaths_.resize((size_t)c.paths);
    for (int i = 0; i < c.paths; ++i) {
        const Path& p = paths_[(size_t)(c.firstPath + i)];
        NVGpath& q = outPaths_[(size_t)i];
        q = NVGpath{};
        q.closed = p.closed;
        q.fill = p.nfill > 0 ? block + (p.fill - c.firstVert) : nullptr;
        q.nfill = p.nfill;
        q.stroke = p.nstroke > 0 ? block + (p.stroke - c.firstVert) : nullptr;
        q.nstroke = p.nstroke;
        q.winding = p.winding;
        q.convex = p.convex;
    }
    if (c.kind == kFill) {
        float bounds[4] = {c.bounds[0] - dx, c.bounds[1] - dy, c.bounds[2] - dx, c.bounds[3] - dy};
        // One convex path is filled without the stencil: it stays whole.
        const bool convex = c.paths == 1 && paths_[(size_t)c.firstPath].convex != 0;
        if (r != nullptr && !convex) {
            const int n = FillWithin(c, *r, block, dx, dy, bounds);
            if (n > 0)
                to.renderFill(to.userPtr, &paint, c.op, &scissor, c.fringe, bounds, outStrips_.data(), n);
            return;
        }
        to.renderFill(to.userPtr, &paint, c.op, &scissor, c.fringe, bounds, outPaths_.data(), c.paths);
    } else if (r != nullptr) {
        const int n = StripsWithin(c, *r, block);
        if (n > 0)
            to.renderStroke(to.userPtr, &paint, c.op, &scissor, c.fringe, c.width, outStrips_.data(), n);
    } else {
        to.renderStroke(to.userPtr, &paint, c.op, &scissor, c.fringe, c.width, outPaths_.data(), c.paths);
    }
}

}  // namespace ui
}  // namespace chstrip
