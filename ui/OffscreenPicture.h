// The window's picture on the GL side: a texture copied whole to the window at each of the
// framework's paints (the window's back buffer holds nothing certain after a swap). Under a
// software GL driver the regions drawn in software are copied into it, and in frames of the
// window's own they go onto the screen as X images put into the window (no GL work), or, where
// its pixels are not 32-bit true colour, copied into the back buffer and onto the screen region
// by region. Under a driver that draws on a GPU, GL draws the regions into the texture (with a
// stencil of its own), and frames of the window's own copy them onto the screen from it. The
// renderer's GLX description decides at the first frame; ZV_EDITOR_RENDERER=gl or =software
// forces either. GL and X code: it joins the deliverables only.
#pragma once

#include <memory>

#include "nanovg.h"
#include "ui/FrameDamage.h"

namespace chstrip {
namespace ui {

// A target for `ctx`, the window's NanoVG context. Its GL objects are made at the first frame and
// deleted with it: destroy it while the window's GL context is current.
std::unique_ptr<FrameTarget> MakeOffscreenPicture(NVGcontext* ctx);

}  // namespace ui
}  // namespace chstrip
