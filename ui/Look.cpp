/*
 * Keeps the process-wide look, theme and text scale, and derives colours from them on request. Raw
 * settings are first forced into range in the look record; after that the inks are picked by the
 * ground being drawn on, and orange and cyan by the theme. A colour is worked out at the moment of
 * the call, so one fetched earlier does not follow a later change.
 */
#include "ui/Look.h"

#include <algorithm>
#include <cmath>

namespace chstrip::ui {

Look& CurrentLook() {
    static Look look;
    return look;
}

int& CurrentTheme() {
    static int theme = 0;
    return theme;
}

float& TextScale() {
    static float scale = 1.3f;
    return scale;
}

void ApplyLook(const LookInputs& in) {
    CurrentTheme() = std::clamp(in.theme, 0, 3);
    Look& l = CurrentLook();
    l.vintage = in.vintage;
    l.contrast = std::clamp(in.contrast, 0, 2);
    l.knobStyle = in.vknobs == 2 ? 2 : 3;
    const int panel = (in.vpanel == 0 || in.vpanel == 2) ? in.vpanel : 6;
    // No DarkGround may be alive across this reset: its destructor would take the depth to -1, and
    // a depth other than 0 selects the default inks.
    l.depth = 0;
    l.skin = std::clamp(in.skin, 0, 4);
    // A skin overrides the panel setting: skin 1 gives plate 3 and skin 4 gives plate 6.
    l.plate = l.skin != 0 ? l.skin + 2 : panel;
    l.consoleTint = in.vintage ? 0 : std::clamp(in.consoleTint, 0, 4);
}

void ResetLook() { CurrentLook() = Look{}; }

unsigned char ToByte(float v) {
    if (!(v > 0.f)) return 0;  // NaN too
    if (v >= 255.f) return 255;
    return static_cast<unsigned char>(v);
}

namespace col {
namespace {

// The order is the column order of the ink tables, which Pick indexes with it.
enum class Ground { Default, LightPlate, ClassicPlate, ConsoleTint };

Ground Current() {
    const Look& l = CurrentLook();
    // Tested first so that a dark well gets light inks even on a light plate.
    if (l.depth != 0) return Ground::Default;
    if (l.vintage) {
        if (l.plate == 2 || l.plate == 3 || l.plate == 6) return Ground::LightPlate;
        if (l.plate == 4) return Ground::ClassicPlate;
        return Ground::Default;
    }
    return l.consoleTint != 0 ? Ground::ConsoleTint : Ground::Default;
}

struct Ink {
    unsigned char r, g, b;
};

NVGcolor Pick(const Ink (&ink)[4], int alpha = 255) {
    const Ink& i = ink[static_cast<int>(Current())];
    return nvgRGBA(i.r, i.g, i.b, ToByte(static_cast<float>(alpha)));
}

constexpr Ink kTitle[4] = {{240, 241, 243}, {34, 35, 37}, {18, 28, 42}, {240, 241, 243}};
constexpr Ink kLabel[4] = {{176, 179, 185}, {52, 54, 57}, {244, 246, 248}, {244, 246, 248}};
constexpr Ink kDim[4] = {{140, 143, 149}, {70, 72, 76}, {226, 230, 235}, {226, 230, 235}};
constexpr Ink kFaint[4] = {{88, 91, 97}, {104, 106, 110}, {200, 208, 218}, {200, 208, 218}};
constexpr Ink kText[4] = {{214, 216, 220}, {30, 31, 33}, {214, 216, 220}, {214, 216, 220}};

constexpr Ink kOrange[4] = {{255, 183, 74}, {244, 206, 70}, {236, 64, 52}, {228, 228, 230}};
constexpr Ink kCyan[4] = {{62, 232, 242}, {92, 156, 255}, {104, 214, 112}, {150, 178, 204}};

int Theme() {
    const int t = CurrentTheme();
    return (t >= 1 && t <= 3) ? t : 0;
}

NVGcolor Accent(const Ink (&ink)[4], int alpha) {
    const Ink& i = ink[Theme()];
    return nvgRGBA(i.r, i.g, i.b, ToByte(static_cast<float>(alpha)));
}

}  // namespace

NVGcolor Title() { return Pick(kTitle); }
NVGcolor Label() { return Pick(kLabel); }
NVGcolor Dim() { return Pick(kDim); }
NVGcolor Faint() { return Pick(kFaint); }
NVGcolor Text(int alpha) { return Pick(kText, alpha); }
NVGcolor Orange(int alpha) { return Accent(kOrange, alpha); }
NVGcolor Cyan(int alpha) { return Accent(kCyan, alpha); }
NVGcolor CyanDeep() { return nvgLerpRGBA(nvgRGBA(20, 22, 26, 255), Cyan(255), 0.22f); }
NVGcolor CyanDark() { return nvgLerpRGBA(nvgRGBA(20, 22, 26, 255), Cyan(255), 0.62f); }

NVGcolor OnPlate(NVGcolor colour) {
    if (Current() != Ground::LightPlate) return colour;
    // The blend covers alpha too, so a translucent colour comes out more opaque: alpha 0.5 becomes
    // 0.725.
    return nvgLerpRGBA(colour, nvgRGBA(20, 16, 10, 255), 0.45f);
}

NVGcolor Band(int index, int alpha) {
    static constexpr Ink kBands[4] = {{255, 190, 70}, {110, 205, 100}, {90, 170, 245}, {205, 125, 235}};
    const Ink& i = kBands[std::clamp(index, 0, 3)];
    return nvgRGBA(i.r, i.g, i.b, ToByte(static_cast<float>(alpha)));
}

NVGcolor Hex(unsigned rgb, int alpha) {
    return nvgRGBA((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, ToByte(static_cast<float>(alpha)));
}

NVGcolor Fade(NVGcolor colour, float factor) {
    // Written as a negated test so NaN counts as zero along with negative factors; a factor above
    // 1 can raise alpha up to 1.
    if (!(factor > 0.f)) factor = 0.f;
    colour.a = std::min(1.f, colour.a * factor);
    return colour;
}

}  // namespace col
}  // namespace chstrip::ui
