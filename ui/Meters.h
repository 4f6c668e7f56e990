// Level meters, the VU bar, the needle meter and the modern fader cap. Levels come in dB,
// already smoothed and held by the tick; at or below -60 dB nothing is drawn for a level.
#pragma once

#include <cmath>
#include <vector>

#include "nanovg.h"
#include "ui/Geometry.h"

namespace chstrip::ui {

NVGcolor LevelColour(float dB);
void DrawLedSegment(NVGcontext* vg, const Rect& r, float dB, bool lit);

// Horizontal meters map -60..+6 dB linearly over the inner width.
float HMeterX(const Rect& meter, float dB);
void DrawHMeter(NVGcontext* vg, const Rect& r, float level, float rms, float hold);
void DrawHMeterScale(NVGcontext* vg, const Rect& meter, float y);
void DrawHVuBar(NVGcontext* vg, const Rect& r, float vu);

// The needle angle of a VU value in radians from the vertical, clockwise positive.
float VuAngle(float v);
// Needle meter; shows -reduction (a gain reduction is positive).
void DrawGrVu(NVGcontext* vg, const Rect& r, float reduction, bool vintage, const char* label);

void DrawFaderCap(NVGcontext* vg, float cx, float cy, bool hover, bool drag);

// Geometry of the vintage horizontal LED run for an inner width.
struct LedRun {
    float pitch = 7.f, width = 5.f;
    int count = 0;
    float x0 = 0.f;
};
LedRun HLedRun(const Rect& inner);

namespace detail {
void DrawVMeterModern(NVGcontext* vg, const Rect& r, float level, float rms, float hold,
                      const float (&stopY)[6], float yLevel, float yRms, float yHold);
void DrawVMeterLeds(NVGcontext* vg, const Rect& r, float level, float rms, float hold,
                    const std::vector<float>& segLevels, float yRms);
bool VintageLook();
int VLedCount(const Rect& r);
// The LED levels of one meter, kept between meters and frames (the editor draws on one thread).
std::vector<float>& VLedLevels();
}  // namespace detail

// Level of the vertical LED at centre line y under the caller's law: 22 halvings of -60..+10.
template <typename F>
float VMeterLevelAt(float y, F yOf) {
    if (y < yOf(10.f)) return 10.f;
    if (y > yOf(-60.f)) return -61.f;
    float lo = -60.f, hi = 10.f;
    for (int i = 0; i < 22; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (yOf(mid) > y)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Vertical meter over the caller's dB-to-y law.
template <typename F>
void DrawVMeter(NVGcontext* vg, const Rect& r, float level, float rms, float hold, F yOf) {
    const Rect in{r.x + 2.f, r.y + 2.f, r.w - 4.f, r.h - 4.f};
    auto Y = [&](float v) {
        const float y = yOf(v);
        if (!(y > in.y)) return in.y;  // NaN too
        return y < in.y + in.h ? y : in.y + in.h;
    };
    if (!detail::VintageLook()) {
        const float stopY[6] = {Y(-60.f), Y(-18.f), Y(-6.f), Y(-3.f), Y(-3.f), Y(10.f)};
        detail::DrawVMeterModern(vg, r, level, rms, hold, stopY, Y(level), Y(rms), Y(hold));
        return;
    }
    const int n = detail::VLedCount(r);
    std::vector<float>& levels = detail::VLedLevels();
    levels.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float top = in.y + in.h - static_cast<float>(i + 1) * 4.f - static_cast<float>(i) * 2.f;
        levels[static_cast<size_t>(i)] = VMeterLevelAt(top + 2.f, yOf);
    }
    detail::DrawVMeterLeds(vg, r, level, rms, hold, levels, Y(rms));
}

}  // namespace chstrip::ui
