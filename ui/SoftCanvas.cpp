/*
 * Draws NanoVG's output in plain memory, into a buffer of four bytes per pixel. Params() supplies
 * the render callbacks, which pass fills, strokes and triangles on to the matching methods here;
 * these paint at once instead of queueing for a flush. Textures live in a map by image id, filled
 * through the Mirror methods and looked up by each draw call. A successful Resize has to come
 * first, since without a buffer the draw calls return early. It also resets the clip, so SetClip
 * belongs after it.
 */
#include "ui/SoftCanvas.h"

#include <algorithm>
#include <cstring>

#include "ui/soft/Paint.h"

namespace chstrip {
namespace ui {

using soft::Fan;
using soft::MakeMipmaps;
using soft::Mask;
using soft::NewTexture;
using soft::Painter;
using soft::Strip;
using soft::Target;
using soft::Texture;
using soft::TriangleList;
using soft::Upload;

namespace {

// Callbacks of Params(): the canvas is the user pointer.
SoftCanvas* Of(void* u) { return static_cast<SoftCanvas*>(u); }

}  // namespace

SoftCanvas::SoftCanvas() = default;

bool SoftCanvas::Resize(int w, int h) {
    // A refused size gives the memory back and leaves the width at 0, the state the draw calls
    // test for.
    if (w <= 0 || h <= 0 || (long)w * (long)h > kMaxPixels) {
        w_ = h_ = 0;
        px_.clear();
        px_.shrink_to_fit();
        clip_ = {};
        return false;
    }
    // An unchanged size keeps the old pixels, so a caller who wants an empty canvas must also call
    // Clear; a new size starts at zero.
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        px_.assign((size_t)w * (size_t)h * 4, 0);
    }
    ClipAll();
    return true;
}

// Works on the given rectangle cut to the canvas and ignores the clip.
void SoftCanvas::Clear(const PixelRect& r) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, w_), y1 = std::min(r.y + r.h, h_);
    // Only the width needs a test, because a negative one would turn into a huge byte count; with
    // no rows the loop simply does not run. On a canvas 100 wide, row 2 and column 5 start at byte
    // 820.
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y)
        std::memset(px_.data() + ((size_t)y * (size_t)w_ + (size_t)x0) * 4, 0, (size_t)(x1 - x0) * 4);
}

void SoftCanvas::SetClip(const PixelRect& r) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, w_), y1 = std::min(r.y + r.h, h_);
    // A rectangle off the canvas becomes a clip of size 0, never a negative one, and the draw
    // calls then paint nothing.
    clip_ = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// ---------------------------------------------------------------------------------------------
// Textures

void SoftCanvas::MirrorCreate(int image, int type, int w, int h, int flags, const unsigned char* data) {
    // A refused texture leaves the map as it was, which is how renderCreateTexture below notices
    // the failure.
    if (image <= 0 || w <= 0 || h <= 0 || (long)w * (long)h > kMaxPixels) return;
    // An id already in use gets its texture replaced.
    textures_[image] = NewTexture(type, w, h, flags);
    if (data != nullptr)
        MirrorUpdate(image, 0, 0, w, h, data);
    else
        MakeMipmaps(textures_[image]);
}

void SoftCanvas::MirrorUpdate(int image, int x, int y, int w, int h, const unsigned char* data) {
    auto it = textures_.find(image);
    // Unknown ids and missing pixels are ignored without a report.
    if (it == textures_.end() || data == nullptr) return;
    Upload(it->second, x, y, w, h, data);
}

void SoftCanvas::MirrorDelete(int image) { textures_.erase(image); }

// Null is a normal result: ids start above 0, so a paint with image 0 finds no texture.
const soft::Texture* SoftCanvas::Find(int image) const {
    auto it = textures_.find(image);
    return it == textures_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void SoftCanvas::Fill(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                      float fringe, const float* bounds, const NVGpath* paths, int npaths) {
    if (w_ == 0 || clip_.w <= 0 || clip_.h <= 0 || npaths <= 0) return;
    Painter p;
    // A fill has no line width of its own, so the fringe is passed in its place as well; Stroke
    // passes the real width.
    if (!p.ConvertPaint(paint, op, scissor, fringe, fringe, Find(paint.image), false)) return;
    p.Within(clip_);
    // Narrows the clip to what this paint can reach, so the rasterising below skips the rest and
    // an empty result ends the call.
    const PixelRect clip = p.Reach(clip_);
    if (clip.w <= 0 || clip.h <= 0) return;
    p.KeepRows(clip, rowColours_);
    const Target cv{px_.data(), w_, clip};
    // A single convex path cannot overlap itself or have holes, so it is painted directly without
    // the stencil.
    if (npaths == 1 && paths[0].convex) {
        Fan(cv, paths[0].fill, paths[0].nfill, p);
        Strip(cv, paths[0].stroke, paths[0].nstroke, p);
        return;
    }
    // The stencil, then the fringes outside it and the covering quad inside.
    winding_.Build(paths, npaths, clip);
    // The mask has to be set between Build and the strips: the fringes may only land outside the
    // shape, whose inside is covered afterwards by FillInside.
    p.mask = winding_.AsMask(Mask::kOutside);
    for (int i = 0; i < npaths; ++i) Strip(cv, paths[i].stroke, paths[i].nstroke, p);
    winding_.FillInside(cv, bounds, p);
}

void SoftCanvas::Stroke(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                        float fringe, float width, const NVGpath* paths, int npaths) {
    if (w_ == 0 || clip_.w <= 0 || clip_.h <= 0) return;
    Painter p;
    if (!p.ConvertPaint(paint, op, scissor, width, fringe, Find(paint.image), false)) return;
    p.Within(clip_);
    const PixelRect clip = p.Reach(clip_);
    if (clip.w <= 0 || clip.h <= 0) return;
    p.KeepRows(clip, rowColours_);
    const Target cv{px_.data(), w_, clip};
    // No stencil is involved; each path's strip is painted in turn, and a count of 0 paints
    // nothing.
    for (int i = 0; i < npaths; ++i) Strip(cv, paths[i].stroke, paths[i].nstroke, p);
}

void SoftCanvas::Triangles(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                           const NVGvertex* verts, int nverts, float fringe) {
    if (w_ == 0 || clip_.w <= 0 || clip_.h <= 0) return;
    Painter p;
    const Texture* t = Find(paint.image);
    // The last argument is true only here, marking the paint as one for a triangle list; fills and
    // strokes pass false.
    if (!p.ConvertPaint(paint, op, scissor, 1.0f, fringe, t, true)) return;
    p.Within(clip_);
    // Set after ConvertPaint and Within but before Reach and the drawing, so both work with 0.
    p.lambda = 0.0f;
    const PixelRect clip = p.Reach(clip_);
    if (clip.w <= 0 || clip.h <= 0) return;
    const Target cv{px_.data(), w_, clip};
    TriangleList(cv, verts, nverts, p);
}

// ---------------------------------------------------------------------------------------------

NVGparams SoftCanvas::Params() {
    // Value-initialised, so a callback that is not assigned below is null.
    NVGparams p{};
    // A bare pointer: the canvas must stay at this address and outlive the NanoVG context made
    // from these parameters.
    p.userPtr = this;
    p.edgeAntiAlias = 1;
    p.renderCreate = [](void*, void*) { return 1; };
    p.renderCreateTexture = [](void* u, int type, int w, int h, int flags, const unsigned char* data) {
        SoftCanvas* c = Of(u);
        // The id is used up even if creation fails. NanoVG reads the 0 returned in that case as an
        // error.
        const int id = c->nextId_++;
        c->MirrorCreate(id, type, w, h, flags, data);
        return c->Knows(id) ? id : 0;
    };
    p.renderDeleteTexture = [](void* u, int image) {
        // Asked before the deletion, since afterwards the answer would be no in any case.
        const bool known = Of(u)->Knows(image);
        Of(u)->MirrorDelete(image);
        return known ? 1 : 0;
    };
    p.renderUpdateTexture = [](void* u, int image, int x, int y, int w, int h, const unsigned char* data) {
        if (!Of(u)->Knows(image)) return 0;
        Of(u)->MirrorUpdate(image, x, y, w, h, data);
        return 1;
    };
    p.renderGetTextureSize = [](void* u, int image, int* w, int* h) {
        const Texture* t = Of(u)->Find(image);
        if (t == nullptr) return 0;
        *w = t->levels[0].w;
        *h = t->levels[0].h;
        return 1;
    };
    // Drawing has already happened by the time a frame is flushed or cancelled, so cancelling
    // takes nothing back. The size comes from Resize, not from the viewport NanoVG reports.
    p.renderViewport = [](void*, float, float, float) {};
    p.renderCancel = [](void*) {};
    p.renderFlush = [](void*) {};
    p.renderFill = [](void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                      float fringe, const float* bounds, const NVGpath* paths,
                      int npaths) { Of(u)->Fill(*paint, op, *scissor, fringe, bounds, paths, npaths); };
    p.renderStroke = [](void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                        float fringe, float width, const NVGpath* paths,
                        int npaths) { Of(u)->Stroke(*paint, op, *scissor, fringe, width, paths, npaths); };
    p.renderTriangles = [](void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                           const NVGvertex* verts, int nverts,
                           float fringe) { Of(u)->Triangles(*paint, op, *scissor, verts, nverts, fringe); };
    // Deleting the context leaves the canvas and its textures alone; they belong to whoever owns
    // this object.
    p.renderDelete = [](void*) {};
    return p;
}

}  // namespace ui
}  // namespace chstrip
