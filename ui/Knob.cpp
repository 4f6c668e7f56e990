/*
 * Draws a rotary knob and a row of labelled segments with NanoVG, holding nothing between calls. A
 * knob's value becomes a dial angle in degrees and then NanoVG radians, and the track, value arc,
 * dot and detent ring share that second conversion. Inks come from the current look at the moment
 * of drawing, so the look must be applied first. Lettering is measured at falling sizes until it
 * fits its room or reaches a smallest size.
 */
#include "ui/Knob.h"

#include <algorithm>
#include <cmath>

#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui {

// The travel spans 270 degrees centred on the top: 0 gives -135, 0.5 gives 0 and 0.75 gives 67.5.
float KnobAngle(float value) {
    const float v = value > 0.f ? std::min(value, 1.f) : 0.f;  // NaN too
    return 270.f * v - 135.f;
}

// NanoVG counts from the right-hand axis, clockwise on a y-down screen, so taking off 90 degrees
// puts zero at the top: 0 becomes -pi/2 and 90 becomes 0.
float KnobRadians(float degrees) { return (degrees - 90.f) * 3.14159265358979f / 180.f; }

namespace {

void Arc(NVGcontext* vg, float cx, float cy, float r, float from, float to, NVGcolor colour, float width) {
    nvgBeginPath(vg);
    nvgArc(vg, cx, cy, r, KnobRadians(from), KnobRadians(to), NVG_CW);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

// Sizes from caller values stay in a sane range so the fitting loops end quickly.
float SaneSize(float s, float fallback) { return (s > 0.f && s < 200.f) ? s : fallback; }

}  // namespace

void DrawKnob(NVGcontext* vg, float cx, float cy, float r, const KnobLook& k) {
    const float w = 8.f * r / 42.f;
    // Automatic wins over inactive here and in the colour choices below, so a knob with both set
    // keeps its glow and bright dot.
    const bool faded = k.inactive && !k.automatic;
    nvgLineCap(vg, NVG_ROUND);
    Arc(vg, cx, cy, r, -135.f, 135.f,
        (k.hover && !k.inactive) ? nvgRGBA(29, 31, 35, 255) : nvgRGBA(18, 19, 22, 255), w);

    const float theta = KnobAngle(k.value);
    const float theta0 = k.bipolar ? 0.f : -135.f;
    const NVGcolor arc = k.automatic ? col::Cyan(255) : k.inactive ? col::Fade(col::Faint(), 0.5f) : k.colour;
    if (std::fabs(theta - theta0) > 0.5f) {
        // The arc runs clockwise from its first angle to its second. A bipolar value of 0.25 sits
        // at -67.5, left of its start at 0, and unsorted it would sweep the long way round.
        const float a = std::min(theta, theta0), b = std::max(theta, theta0);
        if (!faded) Arc(vg, cx, cy, r, a, b, col::Fade(arc, 0.22f), w + 3.f);
        Arc(vg, cx, cy, r, a, b, arc, w);
    }
    // The cap style is context state and would otherwise carry over into later strokes.
    nvgLineCap(vg, NVG_BUTT);
    const float rad = KnobRadians(theta);
    Dot(vg, cx + r * std::cos(rad), cy + r * std::sin(rad), 4.5f * r / 42.f,
        faded ? col::Faint() : col::Title(), false);

    if (k.detents > 1) {
        // At least two detents keep n - 1 above zero; 11 of them stand 27 degrees apart.
        const int n = std::min(k.detents, 360);
        for (int i = 0; i < n; ++i) {
            const float d = KnobRadians(static_cast<float>(i) * 270.f / static_cast<float>(n - 1) - 135.f);
            Dot(vg, cx + 52.f * r / 42.f * std::cos(d), cy + 52.f * r / 42.f * std::sin(d), 1.1f,
                col::Faint(), false);
        }
    }

    if (!k.text.empty()) {
        const NVGcolor ink = k.automatic ? col::Cyan(255) : k.inactive ? col::Faint() : col::Text(255);
        const float room = 2.f * (r - w) - 6.f;
        const float base = r < 16.f ? 9.5f : 11.f;
        const float f = r >= 26.f ? 0.6f : 0.44f;
        float s = SaneSize(std::max(base, std::min(f * r, 18.f)) * k.sizeFactor, base);
        while (s > 8.5f) {
            Font(vg, "Rajdhani", s);
            if (TrackedWidth(vg, k.text.c_str(), -0.01f * s) <= room) break;
            s -= 0.5f;
        }
        Text(vg, cx, cy + 0.5f, k.text.c_str(), s, ink, -0.01f, 1, "Rajdhani");
    }

    if (k.atMax || !k.unit.empty()) {
        const char* unit = k.atMax ? "MAX" : k.unit.c_str();
        // The unit sits 0.7071 r below the centre, where the circle's chord is 2 * 0.7071 r wide;
        // r = 42 leaves about 46 after the stroke and margin.
        const float room = 2.f * 0.7071f * r - w - 5.f;
        float u = std::clamp(SaneSize(0.36f * r, 6.5f), 6.5f, 9.f);
        for (;;) {
            Font(vg, "Saira", u);
            if (TrackedWidth(vg, unit, 0.1f * u) <= room) break;
            u = std::max(u - 0.5f, 5.5f);
            if (u <= 5.5f) break;
        }
        const NVGcolor ink = k.automatic  ? col::Cyan(255)
                             : k.atMax    ? col::Orange(255)
                             : k.inactive ? col::Faint()
                                          : col::Dim();
        Text(vg, cx, cy + 0.7071f * r + 1.f, unit, u, ink, 0.1f, 1, "Saira");
    }
}

void DrawSegments(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected,
                  int hovered, bool active, float maxSize) {
    FillRound(vg, r, 6.f, nvgRGBA(16, 17, 20, 255));
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, 6.f, nvgRGBA(64, 67, 72, 255), 1.f);
    if (count < 1 || labels == nullptr) return;
    const float sw = (r.w - 4.f) / static_cast<float>(count);
    auto label = [&](int j) { return labels[j] != nullptr ? labels[j] : ""; };

    float s = SaneSize(std::min((r.h - 6.f) * 0.66f + 1.5f, maxSize), 6.f);
    float k = 0.14f;
    // Size and tracking carry over from label to label and never grow, so one lettering serves the
    // whole row.
    for (int j = 0; j < count && s > 6.f; ++j) {
        while (s > 6.f) {
            Font(vg, "Saira", s);
            if (TrackedWidth(vg, label(j), k * s) <= sw - 12.f) break;
            s -= 0.5f;
            if (s < 8.5f) k = 0.06f;
        }
    }

    for (int j = 0; j < count; ++j) {
        const Rect seg{r.x + 2.f + static_cast<float>(j) * sw, r.y + 2.f, sw, r.h - 4.f};
        NVGcolor ink;
        if (j == selected) {
            FillRound(vg, seg, 4.f, active ? col::CyanDeep() : nvgRGBA(40, 42, 46, 255));
            ink = active ? col::Cyan(255) : col::Faint();
        } else {
            if (j == hovered) FillRound(vg, seg, 4.f, nvgRGBA(34, 36, 40, 255));
            ink = active ? col::Dim() : col::Faint();
        }
        Text(vg, seg.x + seg.w * 0.5f, seg.y + seg.h * 0.5f + 0.5f, label(j), s, ink, k, 1, "Saira");
    }
}

}  // namespace chstrip::ui
