/*
 * Turns pixel travel or wheel notches into a new 0..1 position. No state is kept: the caller
 * passes the current position in and gets the new one back.
 */
#include <cmath>

#include "common/Params.h"
#include "ui/DragWheel.h"

namespace chstrip {
namespace ui {
namespace law {

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

float Drag(float b, float travel, float pixels, bool fine, bool reversed) {
    if (!(pixels > 0.0f)) return Clamp01(b);
    float u = travel / pixels * (fine ? kFineFactor : 1.0f);
    return Clamp01(b + (reversed ? -u : u));
}

// Only the gaps between positions count: 6 steps span 5 * 12 = 60 pixels, so 12 pixels move by
// 0.2. The result is not snapped.
float SteppedDrag(float b, float travel, int steps, bool fine) {
    if (steps < 2) return Clamp01(b);
    return Drag(b, travel, (float)(steps - 1) * kStepPixels, fine);
}

float Wheel(float pos, float notches, bool fine, bool reversed) {
    const float d = reversed ? -notches : notches;
    return Clamp01(pos + d * (fine ? kWheelFine : kWheelStep));
}

float SteppedWheel(float pos, float notches, int steps) {
    if (steps < 2) return Clamp01(pos);
    // Snaps to the nearest position before stepping: 0.45 of 6 steps is 2.25, so 2, and one up
    // gives 3 / 5 = 0.6.
    int k = (int)std::lround(Clamp01(pos) * (float)(steps - 1)) + (notches > 0.0f ? 1 : -1);
    if (k < 0) k = 0;
    if (k > steps - 1) k = steps - 1;
    return (float)k / (float)(steps - 1);
}

int SimpleSteps(int param) {
    switch (param) {
        case p::CompRatio:
            return 6;
        case p::CompAttack:
        case p::CompRelease:
            return 7;
        default:
            return 0;
    }
}

bool Reversed(int param) { return param == p::DeEsser1Range || param == p::DeEsser2Range; }

}  // namespace law
}  // namespace ui
}  // namespace chstrip
