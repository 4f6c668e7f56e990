// The window's picture kept between frames: an offscreen GL framebuffer (NanoVG's helpers) that
// presented frames are drawn into in part, and that is copied whole to the window each time,
// since the window's back buffer holds nothing certain after a swap. GL code: it joins the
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
