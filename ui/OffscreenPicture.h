// The window's picture on the GL side: a texture the regions drawn in software are copied into,
// copied whole to the window at each of the framework's paints (the window's back buffer holds
// nothing certain after a swap). In frames of the window's own the regions go onto the screen
// as X images put into the window (no GL work), or, where its pixels are not 32-bit true colour,
// copied into the back buffer and onto the screen region by region. GL and X code: it joins the
// deliverables only (ui/ChannelStripUIOffscreen.cpp).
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
