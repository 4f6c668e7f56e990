// The window's picture on the GL side: a texture the regions drawn in software are copied into,
// copied whole to the window at each of the framework's paints (the window's back buffer holds
// nothing certain after a swap) and region by region onto the screen in frames of the window's
// own. GL code: it joins the deliverables only (ui/ChannelStripUIOffscreen.cpp).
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
