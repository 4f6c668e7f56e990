// Plain shapes, wells, panels, the small button, icons and the popup panel.
#include <algorithm>
#include <cmath>

#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui {

// Only starts the path. Painting is up to the caller, who can fill and stroke the same path
// because neither consumes it.
void RoundRect(NVGcontext* vg, const Rect& r, float radius) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
}

void FillRect(NVGcontext* vg, const Rect& r, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgRect(vg, r.x, r.y, r.w, r.h);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

void FillRound(NVGcontext* vg, const Rect& r, float radius, NVGcolor colour) {
    RoundRect(vg, r, radius);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

void StrokeRound(NVGcontext* vg, const Rect& r, float radius, NVGcolor colour, float width) {
    RoundRect(vg, r, radius);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

void Line(NVGcontext* vg, float x1, float y1, float x2, float y2, NVGcolor colour, float width) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x1, y1);
    nvgLineTo(vg, x2, y2);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

// The halo goes down first so that the dot covers its middle. With radius 4 it starts to fade at 2
// and is gone at 12.
void Dot(NVGcontext* vg, float x, float y, float radius, NVGcolor colour, bool glow) {
    if (glow) {
        nvgBeginPath(vg);
        nvgCircle(vg, x, y, 3.f * radius);
        nvgFillPaint(vg, nvgRadialGradient(vg, x, y, 0.5f * radius, 3.f * radius, col::Fade(colour, 0.45f),
                                           col::Fade(colour, 0.f)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, radius);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

void Inset(NVGcontext* vg, const Rect& r, float radius) {
    RoundRect(vg, r, radius);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, nvgRGBA(12, 13, 16, 255),
                                       nvgRGBA(18, 20, 23, 255)));
    nvgFill(vg);
    // Strokes the path that was just filled, since no new one has been begun.
    nvgStrokeColor(vg, nvgRGBA(6, 7, 9, 255));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    RoundRect(vg, r, radius);
    // An inner shadow: clear in the middle and darker towards the rim over a feather of 8. Moving
    // the box down by 2 makes the top edge the darkest.
    nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y + 2.f, r.w, r.h, radius, 8.f, nvgRGBA(0, 0, 0, 0),
                                    nvgRGBA(0, 0, 0, 80)));
    nvgFill(vg);
}

void Panel(NVGcontext* vg, const Rect& r, float radius) {
    // Both tables are indexed by contrast and run from the lightest panel to the darkest.
    static const NVGcolor kTop[3] = {nvgRGBA(58, 61, 66, 255), nvgRGBA(45, 47, 51, 255),
                                     nvgRGBA(30, 32, 35, 255)};
    static const NVGcolor kBottom[3] = {nvgRGBA(46, 48, 52, 255), nvgRGBA(35, 37, 40, 255),
                                        nvgRGBA(22, 23, 26, 255)};
    const Look& look = CurrentLook();
    // The vintage look is fixed to the middle entry; the clamp keeps any other contrast value
    // inside the tables.
    const int c = look.vintage ? 1 : std::clamp(look.contrast, 0, 2);
    RoundRect(vg, r, radius);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, kTop[c], kBottom[c]));
    nvgFill(vg);
    // Tints count from 1, so value 1 reads entry 0; anything outside 1 to 4 leaves the panel
    // untinted. The tint covers the gradient but lies below the corner light and shade that
    // follow.
    if (look.consoleTint >= 1 && look.consoleTint <= 4) {
        static const NVGcolor kTint[4] = {nvgRGBA(134, 135, 142, 208), nvgRGBA(150, 172, 196, 234),
                                          nvgRGBA(0, 0, 0, 130), nvgRGBA(178, 192, 170, 156)};
        FillRound(vg, r, radius, kTint[look.consoleTint - 1]);
    }
    // The light from the top left and the shade from the bottom right each reach 0.6 of the
    // diagonal, just past the centre. On a 300x400 panel the diagonal is 500, the reach 300 and
    // the centre 250 away.
    const float d = std::sqrt(r.w * r.w + r.h * r.h);
    RoundRect(vg, r, radius);
    nvgFillPaint(vg, nvgRadialGradient(vg, r.x, r.y, 0.f, 0.6f * d, nvgRGBA(132, 136, 142, 64),
                                       nvgRGBA(132, 136, 142, 0)));
    nvgFill(vg);
    RoundRect(vg, r, radius);
    nvgFillPaint(vg, nvgRadialGradient(vg, r.x + r.w, r.y + r.h, 0.f, 0.6f * d, nvgRGBA(0, 0, 0, 60),
                                       nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    // The faint light line sits half a unit inside; the dark line on the true edge is drawn after
    // it and so lies on top where they meet.
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, radius, nvgRGBA(255, 255, 255, 14), 1.f);
    StrokeRound(vg, r, radius, nvgRGBA(0, 0, 0, 110), 1.f);
}

void DrawSmallButton(NVGcontext* vg, const Rect& r, const char* label, bool lit, bool hovered,
                     NVGcolor colour, float fontSize) {
    // A stroke is centred on its path, so half a unit of inset keeps the 1-unit border within the
    // button.
    const Rect edge{r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f};
    NVGcolor ink;
    // Lit wins over hovered: a lit button looks the same with the pointer on it.
    if (lit) {
        FillRound(vg, r, 4.f, col::Fade(colour, 0.22f));
        StrokeRound(vg, edge, 4.f, colour, 1.f);
        ink = colour;
    } else {
        FillRound(vg, r, 4.f, hovered ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
        StrokeRound(vg, edge, 4.f, nvgRGBA(64, 67, 72, 255), 1.f);
        ink = col::Label();
    }
    Text(vg, r.x + r.w * 0.5f, r.y + r.h * 0.5f + 0.5f, label, fontSize, ink, 0.06f, 1, "Rajdhani");
}

void IconGear(NVGcontext* vg, float cx, float cy, float radius, NVGcolor colour) {
    constexpr float kPi = 3.14159265358979f;
    nvgBeginPath(vg);
    // Each step adds two points at the same radius, 22.5 degrees apart, and the radius alternates.
    // Step 0 covers 0 to 22.5 degrees at full radius, step 1 covers 22.5 to 45 at 0.74 of it,
    // which gives eight teeth with radial flanks.
    for (int i = 0; i < 16; ++i) {
        const float a = static_cast<float>(i) * 2.f * kPi / 16.f;
        const float rho = (i % 2 == 0) ? radius : 0.74f * radius;
        const float x = cx + rho * std::cos(a), y = cy + rho * std::sin(a);
        if (i == 0)
            nvgMoveTo(vg, x, y);
        else
            nvgLineTo(vg, x, y);
        nvgLineTo(vg, cx + rho * std::cos(a + kPi / 8.f), cy + rho * std::sin(a + kPi / 8.f));
    }
    nvgClosePath(vg);
    nvgCircle(vg, cx, cy, 0.36f * radius);
    // Applies to the circle just added, so the one fill below leaves the centre open.
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

void IconHeadphones(NVGcontext* vg, float x, float y, NVGcolor colour, bool filled) {
    constexpr float kPi = 3.14159265358979f;
    nvgBeginPath(vg);
    // With y pointing down, going clockwise from pi to 2 pi draws the upper half circle, the
    // headband.
    nvgArc(vg, x, y + 1.f, 5.f, kPi, 2.f * kPi, NVG_CW);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
    // The cups are 3.6 wide, so taking off 1.8 centres each on an end of the band.
    for (float cx : {x - 5.f - 1.8f, x + 5.f - 1.8f}) {
        RoundRect(vg, {cx, y + 0.5f, 3.6f, 5.f}, 1.f);
        if (filled) {
            nvgFillColor(vg, colour);
            nvgFill(vg);
        } else {
            nvgStrokeColor(vg, colour);
            nvgStrokeWidth(vg, 1.2f);
            nvgStroke(vg);
        }
    }
}

void MenuPanel(NVGcontext* vg, const Rect& r) {
    // The shadow is the same shape moved 6 down, painted first so that only its lower part shows
    // clearly below the almost opaque panel.
    FillRound(vg, {r.x, r.y + 6.f, r.w, r.h}, 9.f, nvgRGBA(0, 0, 0, 120));
    FillRound(vg, r, 8.f, nvgRGBA(28, 30, 34, 250));
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, 8.f, nvgRGBA(64, 67, 72, 255), 1.f);
}

namespace graph {

void Dashed(NVGcontext* vg, float x1, float y1, float x2, float y2, NVGcolor colour, float width, float dash,
            float gap) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Also keeps the division by len further down away from zero.
    if (!(len > 0.f)) return;
    nvgBeginPath(vg);
    // Falls back to a solid line when the pattern could not advance or would take more than 20000
    // steps. The negated comparisons send NaN the same way.
    if (!(dash > 0.f) || !(gap >= 0.f) || len / (dash + gap) > 20000.f) {
        nvgMoveTo(vg, x1, y1);
        nvgLineTo(vg, x2, y2);
    } else {
        const float ux = dx / len, uy = dy / len;
        for (float t = 0.f; t < len; t += dash + gap) {
            // Cuts the last dash at the end point: a length of 10 with dash 4 and gap 3 gives 0 to
            // 4 and 7 to 10.
            const float e = std::min(t + dash, len);
            nvgMoveTo(vg, x1 + ux * t, y1 + uy * t);
            nvgLineTo(vg, x1 + ux * e, y1 + uy * e);
        }
    }
    // All dashes are pieces of one path, so a single stroke call paints them.
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

}  // namespace graph
}  // namespace chstrip::ui
