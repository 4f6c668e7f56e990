// One page showing every primitive of the drawing kit, for the screenshot test and the benchmark.
#pragma once

#include "nanovg.h"
#include "ui/Vintage.h"

namespace zvtest {

constexpr int kGalleryWidth = 1280;
constexpr int kGalleryHeight = 940;

// Draws the page; leaves the look record as it found it (reset).
void DrawKitGallery(NVGcontext* vg, chstrip::ui::vintage::Images& images);

}  // namespace zvtest
