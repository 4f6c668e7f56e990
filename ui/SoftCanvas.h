// A NanoVG renderer in software: the editor's picture is rasterised into memory and the GL
// window only shows it. A software GL driver spends most of a frame on the shapes NanoVG hands it
// (thin stroke triangles shaded in blocks of 4 x 4 pixels, stencilled fans over every fill, a
// wake-up of all its threads at each flush); here each call costs about the pixels it covers.
//
// The pixels are the GL renderer's: the same triangles, covered at pixel centres and culled as
// it culls them; a non-convex fill coloured where the winding of its fans is not zero, its fringe
// only outside; the paint, scissor and edge formulas of its shader in single precision; textures
// sampled as GL samples them (nearest or linear, repeat or clamp, mipmaps made as the driver
// makes them); 8-bit blending. Pixels are premultiplied RGBA, top row first.
//
// This is the renderer's glue (nanovg_gl.h's glnvg__render* callbacks); its parts live in
// ui/soft/: Bytes.h (byte maths and blending), Texture.* (textures, mipmaps, sampling), Paint.*
// (the uniforms and the fragment shader), Raster.* (triangles and the stencil's winding runs).
// ui/soft/FOLLOWS.md lists what of nanovg_gl.h it follows, to go through when the framework
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "nanovg.h"
#include "ui/FrameDamage.h"
#include "ui/LargePages.h"
#include "ui/soft/Raster.h"
#include "ui/soft/Texture.h"

namespace chstrip {
namespace ui {

class SoftCanvas {
  public:
    // The largest picture drawn in software (a 7680 x 4320 screen fits).
    static constexpr long kMaxPixels = 1L << 25;

    SoftCanvas();
    SoftCanvas(const SoftCanvas&) = delete;
    SoftCanvas& operator=(const SoftCanvas&) = delete;

    // A picture of w x h, cleared when its size changes; false (and no picture) when it cannot be
    // had.
    bool Resize(int w, int h);
    int Width() const { return w_; }
    int Height() const { return h_; }
    const uint8_t* Pixels() const { return px_.data(); }
    uint8_t* Pixels() { return px_.data(); }

    // Transparent black, as a GL window is cleared.
    void Clear(const PixelRect& r);
    // Drawing changes only the pixels of r (within the picture); the whole picture by default.
    void SetClip(const PixelRect& r);
    void ClipAll() { SetClip({0, 0, w_, h_}); }

    // Textures under the ids the window's GL renderer gave them, data as NanoVG hands them over
    // (an update's data is the whole image; its rectangle is read from it).
    void MirrorCreate(int image, int type, int w, int h, int flags, const unsigned char* data);
    void MirrorUpdate(int image, int x, int y, int w, int h, const unsigned char* data);
    void MirrorDelete(int image);
    bool Knows(int image) const { return textures_.count(image) != 0; }

    // The renderer's calls.
    void Fill(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor, float fringe,
              const float* bounds, const NVGpath* paths, int npaths);
    void Stroke(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor, float fringe,
                float width, const NVGpath* paths, int npaths);
    void Triangles(const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor,
                   const NVGvertex* verts, int nverts, float fringe);

    // A whole renderer for nvgCreateInternal, drawing into this canvas, with texture ids of its
    // own. The canvas must outlive the context.
    NVGparams Params();

  private:
    const soft::Texture* Find(int image) const;

    int w_ = 0, h_ = 0;
    std::vector<uint8_t, LargePages<uint8_t>> px_;
    PixelRect clip_;
    std::map<int, soft::Texture> textures_;
    int nextId_ = 1;

    std::vector<float> rowColours_;  // a gradient's colour per row, for the call being drawn
    soft::WindingRuns winding_;      // a fill's stencil
};

}  // namespace ui
}  // namespace chstrip
