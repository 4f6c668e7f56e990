// Partial frames: which pixels of a frame changed since the last presented one, and the frame's
// drawing kept so that only those pixels are drawn again.
//
// Every drawing call of a frame feeds its signature into the tiles of the window that its pixels
// can reach (its vertices, antialiasing fringe and stroke included, cut by its scissor). A tile
// whose sequence of signatures differs from the presented frame's is damaged; damaged tiles are
// joined into a few rectangles. Each rectangle of the picture is drawn again from a cleared state
// with every call that reaches it, in the frame's order, clipped to it: its pixels come out as a
// whole frame gives them, whatever lies over or under the change, and nothing outside it is
// drawn.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nanovg.h"

namespace chstrip {
namespace ui {

// Device pixels, y down from the window's top.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    long Area() const { return (long)w * (long)h; }
};

// Device bounds of what one call can touch: x0, y0, x1, y1 (empty when x1 <= x0 or y1 <= y0).
struct CallBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return !(x1 > x0 && y1 > y0); }
    bool Meets(const PixelRect& r) const {
        return !Empty() && x1 > (float)r.x && x0 < (float)(r.x + r.w) && y1 > (float)r.y &&
               y0 < (float)(r.y + r.h);
    }
};

// Two pictures can be compared with: the offscreen one (kPicture) and the one on the screen
// (kScreen), which frames drawn straight to the window update alone.
class TileDamage {
  public:
    enum Baseline { kPicture = 0, kScreen = 1, kBaselines = 2 };
    static constexpr int kTile = 16;
    // More regions than this are joined (each costs a pass over the frame's calls).
    static constexpr int kMaxRects = 32;
    // Damage that makes more rectangles than this is taken in coarser blocks of tiles, up to
    // kMaxBlock x kMaxBlock tiles.
    static constexpr int kCoarsenAbove = 64;
    static constexpr int kMaxBlock = 16;

    // A frame of w x h pixels begins; each of its calls is then added in drawing order.
    void Begin(int w, int h);
    void Add(uint64_t signature, const CallBox& box);
    // The regions to draw again: none when the frame equals the picture `b`, the whole frame
    // when nothing of its size was drawn into it or it is not known.
    const std::vector<PixelRect>& Finish(Baseline b = kPicture);
    // The frame is now in picture `b`: the next one is compared with it.
    void Commit(Baseline b = kPicture);
    // Picture `b` (or both) is not known: the next frame is drawn whole into it.
    void Invalidate(Baseline b) { haveShown_[b] = false; }
    void Invalidate() { haveShown_[kPicture] = haveShown_[kScreen] = false; }

    // The underlay, tile by tile: a picture that holds, for each tile, what the first calls of
    // a frame reaching it drew there; it holds for a later frame whose first calls reaching the
    // tile are those again.
    // Whether the underlay holds every tile of r (a region of Finish) at one place of this frame:
    // `from` gets it, the first call not drawn in the underlay anywhere in r.
    bool UnderlayHolds(const PixelRect& r, int& from) const;
    // r cut into rectangles whose tiles all hold an underlay or all do not (`holds` says which
    // of each), added to `parts`; r whole when that takes too many.
    void UnderlayParts(const PixelRect& r, std::vector<PixelRect>& parts, std::vector<bool>& holds) const;
    // The tiles of r now hold what the calls of this frame (`frame`) before `until` drew there.
    void KeepUnderlay(const PixelRect& r, int until, const class RecordedFrame& frame);
    // No tile holds an underlay.
    void DropUnderlays();

  private:
    void BlockRects(int f);
    void JoinRects();
    bool Tiles(const CallBox& box, int& c0, int& r0, int& c1, int& r1) const;
    bool Holds(size_t tile) const;

    int w_ = 0, h_ = 0, cols_ = 0, rows_ = 0;
    std::vector<uint64_t> now_, shown_[kBaselines];
    bool haveShown_[kBaselines] = {};
    std::vector<PixelRect> rects_;
    std::vector<PixelRect> open_, next_;  // tile rectangles growing down, reused
    std::vector<unsigned char> damaged_, blocks_, alive_;
    std::vector<long> waste_;
    int added_ = 0;  // calls of this frame so far
    // Per tile, the underlay: how many calls reaching it it holds (-1: none) and their signature;
    // and in this frame, the calls reaching it so far, the signature of the first of them the
    // underlay holds, where they end (the place after the last) and where the next one is.
    // What every call reaching a tile reads and writes lies apart from what few calls touch: a
    // frame's calls pass over the window's tiles many times.
    struct Under {
        int seen = 0;
        int count = -1;
        uint64_t now = 0;
    };
    struct UnderEnds {
        uint64_t kept = 0;
        int after = 0, next = 0;
    };
    std::vector<Under> under_;
    std::vector<UnderEnds> ends_;
};

// The drawing calls of one frame as the renderer got them, vertices copied.
class RecordedFrame {
  public:
    void Clear();
    // Each call comes with its signature and the box of what it can touch.
    void Fill(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor, float fringe,
              const float* bounds, const NVGpath* paths, int npaths, const CallBox& box);
    void Stroke(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor, float fringe,
                float width, const NVGpath* paths, int npaths, const CallBox& box);
    void Triangles(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                   const NVGvertex* verts, int nverts, float fringe, const CallBox& box);
    void Sign(uint64_t signature) {
        if (!keys_.empty()) keys_.back().signature = signature;
    }
    // Hands every call from `from` up to `until` that reaches r (all of them when r is null) to
    // the renderer `to`, as it was recorded, or `moved` so that r's corner is the origin (for a
    // renderer whose viewport is r). Returns how many.
    int Replay(const NVGparams& to, const PixelRect* r, int from = 0, int until = 1 << 30,
               bool moved = false);
    int Size() const { return (int)calls_.size(); }
    // What one call was, for the next frame to compare with.
    struct Key {
        uint64_t signature = 0;
        CallBox box;
    };
    void Keys(std::vector<Key>& out) const;
    // From `from` on, the first call reaching r that is not the one at its place among the calls
    // of `before` (a frame's Keys) reaching r; Size() when there is none. `reaching`: the calls
    // from `from` that reach r before it.
    int FirstChanged(const PixelRect& r, const std::vector<Key>& before, int from, int& reaching) const;
    // Each call before `until` that reaches r: f(signature, box).
    template <typename F>
    void EachReaching(const PixelRect& r, int until, F f) const {
        const int end = std::min(until, Size());
        for (int i = 0; i < end; ++i) {
            const Key& k = keys_[(size_t)i];
            if (k.box.Meets(r)) f(k.signature, k.box);
        }
    }

  private:
    enum Kind { kFill, kStroke, kTriangles };
    struct Call {
        Kind kind = kFill;
        NVGpaint paint{};
        NVGcompositeOperationState op{};
        NVGscissor scissor{};
        float fringe = 0, width = 0;
        float bounds[4] = {};
        int firstPath = 0, paths = 0;  // fills and strokes only
        int firstVert = 0, verts = 0;  // every vertex of the call, in one block
    };
    struct Path {
        int fill = 0, nfill = 0, stroke = 0, nstroke = 0;
        int convex = 0, winding = 0;
        unsigned char closed = 0;
    };
    Call& Add(Kind kind, const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
              float fringe, const CallBox& box);
    void AddPaths(Call& c, const NVGpath* paths, int npaths);
    int CopyVerts(const NVGvertex* v, int n);
    void ReplayCall(const NVGparams& to, const Call& c, float dx, float dy);

    std::vector<Call> calls_;
    // Each call's signature and box, apart: every region of a frame reads them all.
    std::vector<Key> keys_;
    std::vector<Path> paths_;
    std::vector<NVGvertex> verts_;
    std::vector<NVGpath> outPaths_;
    std::vector<NVGvertex> movedVerts_;
};

// Where the picture is kept and how it reaches the window: a texture of its size on the GL side
// that lives with the window. Under a software GL driver the regions of a frame are drawn in
// software and copied into it; under a driver that draws on a GPU, GL draws them into it.
// Called inside the renderer's flush, GL context current.
class FrameTarget {
  public:
    virtual ~FrameTarget() = default;
    // A frame of the framework's paint, of w x h pixels: false when the picture cannot reach the
    // window (the frame then goes to the window whole, drawn by the GL renderer). `fresh`: the
    // texture was made anew, nothing of the picture is in it.
    virtual bool BeginPicture(int w, int h, bool& fresh) = 0;
    // True when GL draws the regions into the texture (known from the first BeginPicture on);
    // false when they are drawn in software and uploaded.
    virtual bool DrawsRegions() const { return false; }
    // GL drawing goes to r of the texture alone, cleared there as the window is before a frame;
    // the GL viewport is r (the calls are moved to its corner).
    virtual void Region(const PixelRect& r) { (void)r; }
    // These rectangles of the picture (premultiplied RGBA of the texture's size, top row first)
    // go into the texture.
    virtual void Upload(const uint8_t* pixels, const std::vector<PixelRect>& rects) = 0;
    // The whole picture onto the window (the framework swaps it onto the screen).
    virtual void EndPicture() = 0;
    // True once it is known that regions of the picture can be put on the screen alone (a frame
    // of the framework's paint tells).
    virtual bool ShowsRegions() const = 0;
    // A frame of the window's own, of w x h pixels: false when the texture is not of that size.
    virtual bool BeginScreen(int w, int h) = 0;
    // Puts these regions of the picture on the screen at once (from `pixels`, as Upload has them,
    // or from the texture when GL draws); the rest of the window keeps what it shows.
    virtual void ShowRegions(const uint8_t* pixels, const std::vector<PixelRect>& regions) = 0;
};

}  // namespace ui
}  // namespace chstrip
