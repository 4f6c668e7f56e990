/*
 * Finds which parts of a frame differ from an earlier one and keeps the frame's drawing calls so
 * that those parts can be drawn again. TileDamage hashes call signatures into tiles between Begin
 * and Finish, turns differing tiles into pixel rectangles, and takes the frame as the new baseline
 * at Commit. The same pass checks whether the first calls on a tile match its underlay, so drawing
 * can start after them. RecordedFrame holds the calls in drawing order, and Replay hands those
 * meeting a rectangle to a renderer. Places passed between the two count calls, so both must get
 * the same calls in the same order.
 */
#include "ui/FrameDamage.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace chstrip {
namespace ui {
namespace {

constexpr uint64_t kSeed = 0x452821E638D01377ull;
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
// Rectangles are joined while the join adds at most this many clean tiles.
constexpr long kJoinWaste = 8;

// The result depends on the order of the signatures as well as their values. kMul is odd and the
// shift can be undone, so for one w different h give different results: two tiles that have
// diverged do not become equal again through the same later calls.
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

void TileDamage::Begin(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        // Rounds up so that a partial tile at the edge counts: a width of 100 gives (100 + 15) /
        // 16 = 7 columns, the last one 4 pixels wide.
        cols_ = (w + kTile - 1) / kTile;
        rows_ = (h + kTile - 1) / kTile;
        for (auto& b : shown_) b.assign((size_t)cols_ * (size_t)rows_, 0);
        // The old signatures and underlays are indexed by the old column count, so neither can be
        // compared after a change of size.
        Invalidate();
        DropUnderlays();
    }
    // Needed even when the size stays the same, since Add builds on what is here. A tile that no
    // call reaches keeps kSeed and so equals one that was untouched in the baseline.
    now_.assign((size_t)cols_ * (size_t)rows_, kSeed);
    for (Under& u : under_) {
        u.seen = 0;
        u.now = kSeed;
    }
    for (UnderEnds& e : ends_) {
        e.after = 0;
        // INT_MAX stands for no call after the underlay, so the minimum taken in UnderlayHolds
        // ignores it.
        e.next = INT_MAX;
    }
    added_ = 0;
}

void TileDamage::DropUnderlays() {
    under_.assign((size_t)cols_ * (size_t)rows_, Under{});
    ends_.assign(under_.size(), UnderEnds{});
}

// The tiles holding pixels whose centres the box can reach: columns floor(x0) to ceil(x1) - 1.
bool TileDamage::Tiles(const CallBox& box, int& c0, int& r0, int& c1, int& r1) const {
    if (box.Empty() || cols_ == 0 || rows_ == 0) return false;
    const float x0 = std::max(box.x0, 0.0f), y0 = std::max(box.y0, 0.0f);
    const float x1 = std::min(box.x1, (float)w_), y1 = std::min(box.y1, (float)h_);
    // Written as a negation so that a NaN edge is refused as well as a box wholly outside the
    // window.
    if (!(x1 > x0 && y1 > y0)) return false;
    c0 = (int)std::floor(x0) / kTile;
    r0 = (int)std::floor(y0) / kTile;
    // The far edge is exclusive: x1 = 32 gives (32 - 1) / 16 = column 1, while x1 = 32.5 gives (33
    // - 1) / 16 = column 2. The results c1 and r1 are inclusive.
    c1 = std::min(cols_ - 1, ((int)std::ceil(x1) - 1) / kTile);
    r1 = std::min(rows_ - 1, ((int)std::ceil(y1) - 1) / kTile);
    return true;
}

void TileDamage::Add(uint64_t signature, const CallBox& box) {
    // Counted before the box is tested, so a call that touches no tile still takes a number and
    // later places stay in step with the recorded frame.
    const int index = added_++;
    int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
    if (!Tiles(box, c0, r0, c1, r1)) return;
    for (int r = r0; r <= r1; ++r) {
        const size_t base = (size_t)r * (size_t)cols_;
        uint64_t* row = &now_[base];
        Under* under = &under_[base];
        UnderEnds* ends = &ends_[base];
        for (int c = c0; c <= c1; ++c) {
            row[c] = Step(row[c], signature);
            Under& u = under[c];
            const int n = u.seen++;
            // With a count of 2 and calls 3, 5 and 9 reaching the tile, 3 and 5 are hashed,
            // `after` becomes 6 and `next` becomes 9. A count of -1 matches neither branch, so a
            // tile without an underlay costs just the hash above.
            if (n < u.count) {
                u.now = Step(u.now, signature);
                if (n + 1 == u.count) ends[c].after = index + 1;
            } else if (n == u.count) {
                ends[c].next = index;
            }
        }
    }
}

// Each tile's underlay ends after its last call and before its next one: one place between those
// suits every tile of r.
bool TileDamage::UnderlayHolds(const PixelRect& r, int& from) const {
    from = 0;
    if (r.w <= 0 || r.h <= 0 || under_.size() != now_.size()) return false;
    const int c0 = r.x / kTile, r0 = r.y / kTile;
    const int c1 = std::min(cols_, (r.x + r.w + kTile - 1) / kTile);
    const int r1 = std::min(rows_, (r.y + r.h + kTile - 1) / kTile);
    int latest = 0, earliest = added_;
    for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
            const size_t t = (size_t)y * (size_t)cols_ + (size_t)x;
            const Under& u = under_[t];
            const UnderEnds& e = ends_[t];
            // The tile must have an underlay, have met at least as many calls as it holds, and
            // have met the same ones in the same order.
            if (u.count < 0 || u.seen < u.count || u.now != e.kept) return false;
            latest = std::max(latest, e.after);
            earliest = std::min(earliest, e.next);
        }
    // A `latest` of 0 means no tile here has a kept call to skip. If one tile's underlay ends at 6
    // and another's next call is 4, starting at 6 would lose call 4, so no common place exists.
    // Equal values are fine, as `after` is already one past the last kept call.
    if (latest == 0 || latest > earliest) return false;
    from = latest;
    return true;
}

// The test of UnderlayHolds for one tile, without the common place: a part marked as holding can
// still be refused there.
bool TileDamage::Holds(size_t tile) const {
    const Under& u = under_[tile];
    return u.count >= 0 && u.seen >= u.count && u.now == ends_[tile].kept;
}

void TileDamage::UnderlayParts(const PixelRect& r, std::vector<PixelRect>& parts,
                               std::vector<bool>& holds) const {
    constexpr size_t kMaxParts = 16;
    const size_t first = parts.size();
    // Gives up on cutting: r goes in as one part that holds nothing, and entries from earlier
    // calls stay. Both vectors must have the same length on entry, since one size serves for both.
    auto whole = [&] {
        parts.resize(first);
        holds.resize(first);
        parts.push_back(r);
        holds.push_back(false);
    };
    if (r.w <= 0 || r.h <= 0 || under_.size() != now_.size()) return whole();
    const int c0 = r.x / kTile, r0 = r.y / kTile;
    const int c1 = std::min(cols_, (r.x + r.w + kTile - 1) / kTile);
    const int r1 = std::min(rows_, (r.y + r.h + kTile - 1) / kTile);
    // Runs of tiles alike along each row; a run under one of the same columns and kind
    // lengthens it (tile units until the end).
    struct Part {
        PixelRect t;
        bool holds;
        bool open;
    };
    std::vector<Part> work;
    for (int y = r0; y < r1; ++y) {
        // A part that did not reach down to this row has a gap below it and can no longer grow.
        for (Part& p : work) p.open = p.open && p.t.y + p.t.h == y;
        for (int x = c0; x < c1;) {
            const bool h = Holds((size_t)y * (size_t)cols_ + (size_t)x);
            const int x0 = x;
            while (x < c1 && Holds((size_t)y * (size_t)cols_ + (size_t)x) == h) ++x;
            // The check on the bottom edge also keeps a part already lengthened in this row from
            // being taken twice.
            auto it = std::find_if(work.begin(), work.end(), [&](const Part& p) {
                return p.open && p.holds == h && p.t.x == x0 && p.t.w == x - x0 && p.t.y + p.t.h == y;
            });
            if (it != work.end()) {
                ++it->t.h;
            } else {
                if (work.size() >= kMaxParts) return whole();
                work.push_back({{x0, y, x - x0, 1}, h, true});
            }
        }
    }
    for (const Part& p : work) {
        // Tiles can overhang r, so parts are cut back to it: x = 20 with width 20 covers tile
        // columns 1 and 2, pixels 16 to 48, and comes out as 20 to 40.
        const int x0 = std::max(r.x, p.t.x * kTile), y0 = std::max(r.y, p.t.y * kTile);
        const int x1 = std::min(r.x + r.w, (p.t.x + p.t.w) * kTile),
                  y1 = std::min(r.y + r.h, (p.t.y + p.t.h) * kTile);
        parts.push_back({x0, y0, x1 - x0, y1 - y0});
        holds.push_back(p.holds);
    }
}

// r should lie on tile edges or the window's edge, as Finish's rectangles do: a call touching a
// tile only outside r is skipped here but counted by Add. The running state of this frame is left
// alone, so the new underlay can be tested once the next frame has been begun and added.
void TileDamage::KeepUnderlay(const PixelRect& r, int until, const RecordedFrame& frame) {
    if (r.w <= 0 || r.h <= 0 || under_.size() != now_.size()) return;
    const int c0 = r.x / kTile, r0 = r.y / kTile;
    const int c1 = std::min(cols_, (r.x + r.w + kTile - 1) / kTile);
    const int r1 = std::min(rows_, (r.y + r.h + kTile - 1) / kTile);
    for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
            const size_t t = (size_t)y * (size_t)cols_ + (size_t)x;
            // Starts from zero calls, not -1: a tile that nothing reaches before `until` then
            // holds an empty underlay, whose kSeed matches the start value in Begin.
            under_[t].count = 0;
            ends_[t].kept = kSeed;
        }
    frame.EachReaching(r, until, [&](uint64_t signature, const CallBox& box) {
        int a = 0, b = 0, c = -1, d = -1;
        if (!Tiles(box, a, b, c, d)) return;
        // A call can reach far beyond r, and tiles out there must keep their own underlays. Tiles
        // gives inclusive ends, while r1 and c1 are exclusive.
        for (int y = std::max(b, r0); y <= std::min(d, r1 - 1); ++y)
            for (int x = std::max(a, c0); x <= std::min(c, c1 - 1); ++x) {
                const size_t t = (size_t)y * (size_t)cols_ + (size_t)x;
                ++under_[t].count;
                ends_[t].kept = Step(ends_[t].kept, signature);
            }
    });
}

// Call it after the frame's last Add. It does not change the baseline, and the returned vector is
// a member that the next Finish overwrites.
const std::vector<PixelRect>& TileDamage::Finish(Baseline b) {
    rects_.clear();
    if (w_ == 0 || h_ == 0) return rects_;
    const std::vector<uint64_t>& shown = shown_[b];
    if (!haveShown_[b]) {
        rects_.push_back({0, 0, w_, h_});
        return rects_;
    }
    damaged_.resize(now_.size());
    for (size_t i = 0; i < now_.size(); ++i) damaged_[i] = now_[i] != shown[i];
    // Damage too ragged for a few rectangles of tiles is taken in blocks of 2 x 2 tiles, 4 x 4 and
    // so on: the rectangles grow with the window, and what is drawn again stays near what changed.
    for (int f = 1;; f *= 2) {
        BlockRects(f);
        // Tries f = 1, 2, 4, 8 and 16, starting over from the tiles each time, and accepts
        // whatever 16 gives. JoinRects then brings the number down to kMaxRects.
        if (rects_.size() <= (size_t)kCoarsenAbove || f >= kMaxBlock) break;
    }
    JoinRects();
    for (PixelRect& o : rects_) {
        o.x *= kTile;
        o.y *= kTile;
        // The last column and row can be partial: in a window 100 wide, a tile at x = 96 is cut
        // from 16 to 4 pixels.
        o.w = std::min(o.w * kTile, w_ - o.x);
        o.h = std::min(o.h * kTile, h_ - o.y);
    }
    return rects_;
}

// Rectangles (in tiles) of the blocks of f x f tiles that hold a damaged tile: runs of them along
// each row of blocks; a run under one of the same columns lengthens it.
void TileDamage::BlockRects(int f) {
    rects_.clear();
    const int bcols = (cols_ + f - 1) / f, brows = (rows_ + f - 1) / f;
    if (f == 1) {
        blocks_ = damaged_;
    } else {
        // f is a power of two: a shift finds a tile's block.
        int shift = 0;
        while ((1 << shift) < f) ++shift;
        blocks_.assign((size_t)bcols * (size_t)brows, 0);
        for (int r = 0; r < rows_; ++r) {
            const unsigned char* row = &damaged_[(size_t)r * (size_t)cols_];
            unsigned char* to = &blocks_[(size_t)(r >> shift) * (size_t)bcols];
            for (int c = 0; c < cols_; ++c)
                if (row[c]) to[c >> shift] = 1;
        }
    }
    // open_ holds the rectangles whose last row is the one just above; next_ collects those that
    // reach the current row.
    open_.clear();
    for (int r = 0; r < brows; ++r) {
        next_.clear();
        const size_t base = (size_t)r * (size_t)bcols;
        for (int c = 0; c < bcols;) {
            if (!blocks_[base + (size_t)c]) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < bcols && blocks_[base + (size_t)c]) ++c;
            auto it = std::find_if(open_.begin(), open_.end(),
                                   [&](const PixelRect& o) { return o.x == c0 && o.w == c - c0; });
            if (it != open_.end()) {
                PixelRect grown = *it;
                ++grown.h;
                next_.push_back(grown);
                // Width 0 marks the old copy as continued, so the loop below does not output it;
                // it cannot match another run, whose width is at least 1.
                it->w = 0;  // taken
            } else {
                next_.push_back({c0, r, c - c0, 1});
            }
        }
        for (const PixelRect& o : open_)
            if (o.w > 0) rects_.push_back(o);
        open_.swap(next_);
    }
    // Rectangles that reach the bottom row have no later row to close them.
    for (const PixelRect& o : open_) rects_.push_back(o);
    for (PixelRect& o : rects_) {
        o = {o.x * f, o.y * f, o.w * f, o.h * f};
        // Blocks can overhang the grid: with 7 columns and f = 4, the second block starts at 4 and
        // is cut to 3 wide. Without this the areas in JoinRects would count tiles that do not
        // exist.
        o.w = std::min(o.w, cols_ - o.x);
        o.h = std::min(o.h, rows_ - o.y);
    }
}

// Joins the two rectangles whose union adds the fewest clean tiles, while that is little or while
// there are too many. What each pair's union would add is kept and only the joined one's reckoned
// again.
void TileDamage::JoinRects() {
    const size_t n = rects_.size();
    if (n < 2) return;
    auto waste = [&](size_t i, size_t j) {
        // Single tiles at columns 0 and 2 of one row give 3 - 1 - 1 = 1, and touching ones give 0.
        // The value is negative when the rectangles overlap enough, which joins them early.
        // Overlaps can also remain in the result, since a union may cover part of a third
        // rectangle.
        return Area(Union(rects_[i], rects_[j])) - Area(rects_[i]) - Area(rects_[j]);
    };
    waste_.assign(n * n, 0);
    alive_.assign(n, 1);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) waste_[i * n + j] = waste_[j * n + i] = waste(i, j);
    size_t left = n;
    while (left > 1) {
        size_t bi = 0, bj = 0;
        long best = 0;
        bool have = false;
        for (size_t i = 0; i < n; ++i) {
            if (!alive_[i]) continue;
            const long* row = &waste_[i * n];
            for (size_t j = i + 1; j < n; ++j)
                if (alive_[j] && (!have || row[j] < best)) {
                    have = true;
                    best = row[j];
                    bi = i;
                    bj = j;
                }
        }
        // Above kMaxRects the cheapest pair is joined whatever it wastes; at or below it, only
        // cheap joins go on.
        if (left <= (size_t)kMaxRects && best > kJoinWaste) break;
        rects_[bi] = Union(rects_[bi], rects_[bj]);
        alive_[bj] = 0;
        --left;
        // The union lives on in slot bi, so just its row and column are stale; both halves of the
        // table are written because a later scan reads whichever index is smaller first.
        for (size_t j = 0; j < n; ++j)
            if (alive_[j] && j != bi) waste_[bi * n + j] = waste_[j * n + bi] = waste(bi, j);
    }
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        if (alive_[i]) rects_[k++] = rects_[i];
    rects_.resize(k);
}

// Call it after the frame's last Add and before the next Begin, which resets now_.
void TileDamage::Commit(Baseline b) {
    shown_[b] = now_;
    haveShown_[b] = true;
}

// ---------------------------------------------------------------------------------------------

void RecordedFrame::Clear() {
    calls_.clear();
    keys_.clear();
    paths_.clear();
    verts_.clear();
}

// calls_ and keys_ grow together and share an index. The signature stays 0 until Sign sets it on
// the newest key, so Sign has to come before the next call is recorded. The returned reference
// lasts until calls_ grows again.
RecordedFrame::Call& RecordedFrame::Add(Kind kind, const NVGpaint& paint, NVGcompositeOperationState op,
                                        const NVGscissor& scissor, float fringe, const CallBox& box) {
    calls_.emplace_back();
    Call& c = calls_.back();
    c.kind = kind;
    c.paint = paint;
    c.op = op;
    c.scissor = scissor;
    c.fringe = fringe;
    keys_.push_back({0, box});
    return c;
}

// Gives an index rather than a pointer, because verts_ may move as it grows.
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
    // Fill and stroke vertices of the call's paths lie in one unbroken run, which lets ReplayCall
    // shift them in a single pass.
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

int RecordedFrame::FirstChanged(const PixelRect& r, const std::vector<Key>& before, int from,
                                int& reaching) const {
    // Pairs calls by their order among those reaching r, so calls elsewhere that come or go do not
    // matter. Surplus calls at the end of `before` have no partner here and are not reported.
    reaching = 0;
    size_t j = 0;
    for (int i = 0; i < Size(); ++i) {
        const Key& c = keys_[(size_t)i];
        if (!c.box.Meets(r)) continue;
        while (j < before.size() && !before[j].box.Meets(r)) ++j;
        const bool same = j < before.size() && before[j].signature == c.signature;
        ++j;
        // Calls before `from` are passed over only after j has moved on; otherwise the later pairs
        // would be out of step.
        if (i < from) continue;
        if (!same) return i;
        ++reaching;
    }
    return Size();
}

void RecordedFrame::Keys(std::vector<Key>& out) const { out = keys_; }

int RecordedFrame::Replay(const NVGparams& to, const PixelRect* r, int from, int until, bool moved) {
    const int end = std::min(until, Size());
    // The shift applies only with both `moved` and a rectangle; otherwise the calls go out in
    // window coordinates.
    const float dx = moved && r != nullptr ? (float)r->x : 0.0f,
                dy = moved && r != nullptr ? (float)r->y : 0.0f;
    int handed = 0;
    for (int i = std::max(from, 0); i < end; ++i) {
        if (r != nullptr && !keys_[(size_t)i].box.Meets(*r)) continue;
        ReplayCall(to, calls_[(size_t)i], dx, dy);
        ++handed;
    }
    return handed;
}

void RecordedFrame::ReplayCall(const NVGparams& to, const Call& c, float dx, float dy) {
    // Paint and scissor lie in device space: they move with the vertices.
    NVGpaint paint = c.paint;
    // Works on copies, since the same recorded call may be replayed for several rectangles. With r
    // at (48, 32), a vertex at (50, 40) becomes (2, 8).
    NVGscissor scissor = c.scissor;
    NVGvertex* block = verts_.data() + c.firstVert;
    float bounds[4] = {c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]};
    if (dx != 0.0f || dy != 0.0f) {
        paint.xform[4] -= dx;
        paint.xform[5] -= dy;
        scissor.xform[4] -= dx;
        scissor.xform[5] -= dy;
        bounds[0] -= dx;
        bounds[1] -= dy;
        bounds[2] -= dx;
        bounds[3] -= dy;
        movedVerts_.resize((size_t)std::max(c.verts, 0));
        for (int i = 0; i < c.verts; ++i) {
            const NVGvertex& v = block[i];
            movedVerts_[(size_t)i] = NVGvertex{v.x - dx, v.y - dy, v.u, v.v};
        }
        block = movedVerts_.data();
    }
    if (c.kind == kTriangles) {
        to.renderTriangles(to.userPtr, &paint, c.op, &scissor, block, c.verts, c.fringe);
        return;
    }
    outPaths_.resize((size_t)c.paths);
    for (int i = 0; i < c.paths; ++i) {
        const Path& p = paths_[(size_t)(c.firstPath + i)];
        NVGpath& q = outPaths_[(size_t)i];
        // Clears the fields that are not recorded, which would otherwise carry over from the call
        // replayed before.
        q = NVGpath{};
        q.closed = p.closed;
        // Turns an index into verts_ into a place in the call's own block, which may be the moved
        // copy: with firstVert 100, a fill at 106 is block + 6. The pointers lead into reused
        // buffers, so the renderer must copy whatever it needs after it returns.
        q.fill = p.nfill > 0 ? block + (p.fill - c.firstVert) : nullptr;
        q.nfill = p.nfill;
        q.stroke = p.nstroke > 0 ? block + (p.stroke - c.firstVert) : nullptr;
        q.nstroke = p.nstroke;
        q.winding = p.winding;
        q.convex = p.convex;
    }
    if (c.kind == kFill)
        to.renderFill(to.userPtr, &paint, c.op, &scissor, c.fringe, bounds, outPaths_.data(), c.paths);
    else
        to.renderStroke(to.userPtr, &paint, c.op, &scissor, c.fringe, c.width, outPaths_.data(), c.paths);
}

}  // namespace ui
}  // namespace chstrip
