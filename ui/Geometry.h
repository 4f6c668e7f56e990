// Plain records shared by every editor layer.
#pragma once

namespace chstrip {
namespace ui {

// x, y, width, height in unzoomed logical pixels.
struct Rect {
    float x, y, w, h;
    bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct MouseMods {
    bool left, right, shift, ctrl;
};

}  // namespace ui
}  // namespace chstrip
