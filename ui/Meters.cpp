/*
 * Draws level meters, a VU bar, a needle meter and a fader cap from values handed in on each call;
 * smoothing and peak holding happen before that. A level is first mapped to a coordinate, and
 * bars, markers and LEDs are placed by that mapping. The current look chooses between a continuous
 * bar and a run of LEDs. Vertical meters arrive through the template in the header, which applies
 * the caller's dB-to-y law and passes finished positions or LED levels to the detail functions, so
 * both sides must agree on the LED spacing.
 */
#include "ui/Meters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/Look.h"
#include "ui/Text.h"

namespace chstrip::ui {
namespace {

const NVGcolor kRed = nvgRGBA(255, 90, 80, 255);

float Clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;  // NaN too
    return v < hi ? v : hi;
}

Rect Inner(const Rect& r) { return {r.x + 2.f, r.y + 2.f, r.w - 4.f, r.h - 4.f}; }

// Colours of the bar's stops, -60 -18 -6 -3 -3 and the top.
void BarStops(NVGcolor (&c)[6]) {
    c[0] = col::CyanDark();
    c[1] = col::Cyan(255);
    c[2] = col::Orange(255);
    // Stops 3 and 4 both lie at -3 dB, which makes the change from orange to red a hard edge. The
    // stretch between them has no width, and the drawing loops skip it.
    c[3] = col::Orange(255);
    c[4] = kRed;
    c[5] = kRed;
}

// The dark strip shows one unit on each side of the light one, so the marker stands out on lit and
// unlit parts of the bar alike.
void RmsMarkerH(NVGcontext* vg, const Rect& in, float x, int whiteAlpha) {
    FillRect(vg, {x - 2.5f, in.y, 5.f, in.h}, nvgRGBA(0, 0, 0, 110));
    FillRect(vg, {x - 1.5f, in.y, 3.f, in.h}, nvgRGBA(255, 255, 255, static_cast<unsigned char>(whiteAlpha)));
}

void RmsMarkerV(NVGcontext* vg, const Rect& in, float y, int whiteAlpha) {
    FillRect(vg, {in.x, y - 2.f, in.w, 4.f}, nvgRGBA(0, 0, 0, 110));
    FillRect(vg, {in.x, y - 1.f, in.w, 2.f}, nvgRGBA(255, 255, 255, static_cast<unsigned char>(whiteAlpha)));
}

}  // namespace

// Matches the bar's colours for a single level: -39 is halfway from dark cyan to cyan, -12 halfway
// from cyan to orange, and from -3 up it is red without a blend. NaN fails the three comparisons
// and ends as dark cyan through Clamp.
NVGcolor LevelColour(float dB) {
    if (dB >= -3.f) return kRed;
    if (dB >= -6.f) return col::Orange(255);
    if (dB >= -18.f) return nvgLerpRGBA(col::Cyan(255), col::Orange(255), (dB + 18.f) / 12.f);
    return nvgLerpRGBA(col::CyanDark(), col::Cyan(255), Clamp((dB + 60.f) / 42.f, 0.f, 1.f));
}

void DrawLedSegment(NVGcontext* vg, const Rect& r, float dB, bool lit) {
    const unsigned char* c;
    static const unsigned char kRedLed[3] = {255, 70, 56}, kAmber[3] = {255, 196, 60},
                               kGreen[3] = {92, 220, 96};
    c = dB >= -3.f ? kRedLed : dB >= -12.f ? kAmber : kGreen;
    if (lit) {
        nvgBeginPath(vg);
        // The rectangle is 4 units larger on each side than the LED, because the gradient can only
        // paint its glow inside the current path.
        nvgRect(vg, r.x - 4.f, r.y - 4.f, r.w + 8.f, r.h + 8.f);
        nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y, r.w, r.h, 1.5f, 5.f, nvgRGBA(c[0], c[1], c[2], 150),
                                        nvgRGBA(c[0], c[1], c[2], 0)));
        nvgFill(vg);
        FillRound(vg, r, 1.5f, nvgRGBA(c[0], c[1], c[2], 255));
        FillRect(vg, {r.x + 1.f, r.y + 1.f, r.w - 2.f, std::min(0.3f * r.h, 2.f)},
                 nvgRGBA(255, 255, 255, 72));
    } else {
        FillRound(vg, r, 1.5f, nvgRGBA(c[0], c[1], c[2], 33));
    }
}

// The 66 dB range is spread evenly over the inner width. A meter at x = 0 with w = 334 has 330
// units inside from x = 2, so 0 dB falls at 302; levels outside the range stick to the ends.
float HMeterX(const Rect& meter, float dB) {
    const Rect in = Inner(meter);
    return in.x + in.w * (Clamp(dB, -60.f, 6.f) + 60.f) / 66.f;
}

LedRun HLedRun(const Rect& in) {
    LedRun run;
    if (in.w >= 380.f) {
        run.pitch = 8.f;
        run.width = 6.f;
    }
    // Both pitches include a gap of 2, and the last LED needs none, hence the added 2. An inner
    // width of 200 gives floor(202 / 7) = 28 LEDs covering 194, and the spare 6 is split evenly on
    // both sides.
    const float n = std::floor((in.w + 2.f) / run.pitch);
    // The clamp turns a negative or NaN result into no LEDs and keeps the conversion to int in
    // range.
    run.count = static_cast<int>(Clamp(n, 0.f, 4096.f));
    run.x0 = in.x + (in.w - (static_cast<float>(run.count) * run.pitch - 2.f)) * 0.5f;
    return run;
}

void DrawHMeter(NVGcontext* vg, const Rect& r, float level, float rms, float hold) {
    Inset(vg, r, 4.f);
    const Rect in = Inner(r);
    auto X = [&](float v) { return HMeterX(r, v); };
    if (!CurrentLook().vintage) {
        FillRect(vg, {X(-3.f), in.y, in.x + in.w - X(-3.f), in.h}, nvgRGBA(255, 90, 80, 34));
        if (level > -60.f) {
            static const float kStops[6] = {-60.f, -18.f, -6.f, -3.f, -3.f, 6.f};
            NVGcolor c[6];
            BarStops(c);
            const float end = X(level);
            for (int i = 0; i < 5; ++i) {
                const float a = X(kStops[i]), b = std::min(X(kStops[i + 1]), end);
                if (!(b > a)) continue;
                nvgBeginPath(vg);
                nvgRect(vg, a, in.y, b - a, in.h);
                // The gradient spans the whole stretch between two stops even when the bar ends
                // inside it, so a colour stays tied to its dB value and does not slide as the
                // level moves.
                nvgFillPaint(vg, nvgLinearGradient(vg, a, 0.f, X(kStops[i + 1]), 0.f, c[i], c[i + 1]));
                nvgFill(vg);
            }
        }
        if (rms > -60.f) RmsMarkerH(vg, in, X(rms), 245);
        if (hold > -60.f) FillRect(vg, {X(hold) - 1.f, in.y, 2.f, in.h}, LevelColour(hold));
        return;
    }
    const LedRun run = HLedRun(in);
    // Inverse of HMeterX taken at the centre of LED i; it must change together with that mapping
    // or the LEDs would disagree with the RMS marker.
    auto levelOf = [&](int i) {
        return (run.x0 + static_cast<float>(i) * run.pitch + run.width * 0.5f - in.x) / in.w * 66.f - 60.f;
    };
    // LED levels rise with the index, so the last one at or below the hold is the peak LED; -1
    // means the hold lies below them all.
    int peak = -1;
    for (int i = 0; i < run.count; ++i)
        if (levelOf(i) <= hold) peak = i;
    for (int i = 0; i < run.count; ++i) {
        const float d = levelOf(i);
        // The peak LED lights by itself, with a dark gap beneath it once the level has fallen.
        const bool lit = level >= d || (i == peak && hold > -60.f);
        DrawLedSegment(vg, {run.x0 + static_cast<float>(i) * run.pitch, in.y + 1.f, run.width, in.h - 2.f}, d,
                       lit);
    }
    if (rms > -60.f) RmsMarkerH(vg, in, X(rms), 240);
}

void DrawHMeterScale(NVGcontext* vg, const Rect& meter, float y) {
    static const int kNarrow[] = {-60, -48, -36, -24, -12, 0, 6};
    static const int kMid[] = {-60, -48, -36, -24, -18, -12, -6, 0, 6};
    static const int kWide[] = {-60, -48, -36, -24, -18, -12, -9, -6, -3, 0, 3, 6};
    const int* marks = kWide;
    int n = 12;
    // Narrow meters get fewer marks so the numbers do not crowd. Each n must equal the length of
    // its list.
    if (meter.w < 300.f) {
        marks = kNarrow;
        n = 7;
    } else if (meter.w < 380.f) {
        marks = kMid;
        n = 9;
    }
    for (int i = 0; i < n; ++i) {
        const int v = marks[i];
        const float x = HMeterX(meter, static_cast<float>(v));
        Line(vg, x, y - 7.f, x, y - 4.f, col::Faint(), 1.f);
        char text[16];
        // The sign is written as text, with the UTF-8 minus sign for negative values, so the
        // number itself is passed as positive.
        if (v > 0)
            std::snprintf(text, sizeof text, "+%d", v);
        else if (v == 0)
            std::snprintf(text, sizeof text, "0");
        else
            std::snprintf(text, sizeof text, "\xE2\x88\x92%d", -v);
        Text(vg, x, y, text, 10.5f, v < -3 ? col::Dim() : kRed, 0.f, 1, "Rajdhani");
    }
}

void DrawHVuBar(NVGcontext* vg, const Rect& r, float vu) {
    Inset(vg, r, 4.f);
    const Rect in = Inner(r);
    // The bar runs from -24 to +6 VU, so 0 VU lies at 24 / 30 = 0.8 of the width.
    const float z = in.x + 0.8f * in.w;
    FillRect(vg, {z, in.y, in.x + in.w - z, in.h}, nvgRGBA(255, 90, 80, 34));
    // The negated test leaves on NaN as well as on levels at or below the start of the scale.
    if (!(vu > -24.f)) return;
    const float t = (vu + 24.f) / 30.f;
    const float e = in.x + std::min(t, 1.f) * in.w;
    const float end = std::min(z, e);
    if (end > in.x) {
        nvgBeginPath(vg);
        nvgRect(vg, in.x, in.y, end - in.x, in.h);
        // The gradient ends at 0 VU, not at the end of the bar, so full cyan is reached only
        // there.
        nvgFillPaint(vg, nvgLinearGradient(vg, in.x, 0.f, z, 0.f, col::CyanDark(), col::Cyan(255)));
        nvgFill(vg);
    }
    if (e > z) FillRect(vg, {z, in.y, e - z, in.h}, kRed);
}

// The deflection follows amplitude rather than dB, which crowds the low marks on the left. +3
// gives 0.84, 0 gives about 0.35, -20 gives about -0.72, and very low values approach -0.84.
float VuAngle(float v) { return 1.68f * std::pow(10.f, (v - 3.f) / 20.f) - 0.84f; }

void DrawGrVu(NVGcontext* vg, const Rect& r, float reduction, bool vintage, const char* label) {
    constexpr float kHalfPi = 1.57079632679f;
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    if (vintage) {
        FillRound(vg, {x - 3.f, y - 3.f, w + 6.f, h + 6.f}, 9.f, nvgRGBA(14, 13, 11, 255));
        StrokeRound(vg, {x - 2.5f, y - 2.5f, w + 5.f, h + 5.f}, 9.f, nvgRGBA(255, 250, 235, 40), 1.f);
        RoundRect(vg, r, 6.f);
        nvgFillPaint(vg, nvgLinearGradient(vg, x, y, x, y + h, nvgRGBA(241, 233, 208, 255),
                                           nvgRGBA(214, 200, 164, 255)));
        nvgFill(vg);
    } else {
        Inset(vg, r, 6.f);
    }
    // The scissor keeps the scale, needle and hub inside the face, whose pivot lies on the bottom
    // edge. It needs the matching restore below, or later drawing would stay clipped.
    nvgSave(vg);
    nvgIntersectScissor(vg, x + 1.f, y + 1.f, w - 2.f, h - 2.f);
    const float px = x + w * 0.5f, py = y + h, rr = 0.66f * h;
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    if (vintage)
        nvgFillPaint(vg, nvgRadialGradient(vg, px, py, 0.2f * h, 1.2f * h, nvgRGBA(255, 214, 140, 70),
                                           nvgRGBA(255, 214, 140, 0)));
    else
        nvgFillPaint(vg, nvgRadialGradient(vg, px, py, 0.2f * h, 1.3f * h, nvgRGBA(40, 43, 48, 140),
                                           nvgRGBA(40, 43, 48, 0)));
    nvgFill(vg);
    const NVGcolor ink = vintage ? nvgRGBA(40, 34, 26, 255) : nvgRGBA(200, 203, 208, 255);
    const NVGcolor red = vintage ? nvgRGBA(200, 40, 28, 255) : kRed;
    // Turns an angle from the vertical and a distance from the pivot into a point; the cosine is
    // subtracted because y grows downwards.
    auto at = [&](float phi, float rho, float& ox, float& oy) {
        ox = px + rho * std::sin(phi);
        oy = py - rho * std::cos(phi);
    };
    nvgBeginPath(vg);
    // VuAngle counts from the vertical and nvgArc from the right-hand axis, so a quarter turn is
    // taken off.
    nvgArc(vg, px, py, rr, VuAngle(-20.f) - kHalfPi, VuAngle(3.f) - kHalfPi, NVG_CW);
    nvgStrokeColor(vg, ink);
    nvgStrokeWidth(vg, 1.f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    // A stroke 5 wide centred 3 outside the scale line covers 0.5 to 5.5 beyond it, so the red
    // zone lies against the line without hiding it.
    nvgArc(vg, px, py, rr + 3.f, VuAngle(0.f) - kHalfPi, VuAngle(3.f) - kHalfPi, NVG_CW);
    nvgStrokeColor(vg, red);
    nvgStrokeWidth(vg, 5.f);
    nvgStroke(vg);

    static const int kMajors[] = {-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3};
    static const char* const kNames[] = {"20", "10", "7", "5", "3", "2", "1", "0", "1", "2", "3"};
    const float numberSize = h >= 110.f ? 12.f : 9.f;
    for (int i = 0; i < 11; ++i) {
        const float phi = VuAngle(static_cast<float>(kMajors[i]));
        const NVGcolor c = kMajors[i] > 0 ? red : ink;
        float ax, ay, bx, by, tx, ty;
        at(phi, rr, ax, ay);
        at(phi, rr + 7.f, bx, by);
        at(phi, rr + 16.f, tx, ty);
        Line(vg, ax, ay, bx, by, c, 1.f);
        Text(vg, tx, ty, kNames[i], numberSize, c, 0.f, 1, "Rajdhani");
    }
    if (label != nullptr && *label != '\0')
        Text(vg, px, y + 0.54f * h, label, 14.f, col::Fade(ink, 0.35f), 0.08f, 1, "Michroma");

    // The limits let the needle go slightly past the -20 and +3 marks and no further. A reduction
    // of 7 points at the -7 mark, and a negative one moves the needle right of 0.
    const float g = Clamp(reduction, -3.2f, 21.f);
    float nx, ny;
    at(VuAngle(-g), rr + 8.f, nx, ny);
    const float off = vintage ? 3.f : 1.5f;
    Line(vg, px + off, py + off, nx + off, ny + off, nvgRGBA(0, 0, 0, vintage ? 50 : 90), 2.f);
    Line(vg, px, py, nx, ny, vintage ? nvgRGBA(22, 20, 17, 255) : col::Cyan(255), vintage ? 1.3f : 1.6f);
    // Drawn after the needle so the hub hides its lower part, up to 0.32 h from the pivot.
    nvgBeginPath(vg);
    nvgCircle(vg, px, py, 0.32f * h);
    nvgFillPaint(vg, vintage ? nvgLinearGradient(vg, px, py - 0.32f * h, px, py, nvgRGBA(58, 52, 44, 255),
                                                 nvgRGBA(24, 21, 18, 255))
                             : nvgLinearGradient(vg, px, py - 0.32f * h, px, py, nvgRGBA(46, 48, 52, 255),
                                                 nvgRGBA(22, 23, 26, 255)));
    nvgFill(vg);
    nvgRestore(vg);
    // The glass highlight and edge shadow come last, after the restore, so they lie over the
    // scale, needle and hub.
    if (vintage) {
        RoundRect(vg, r, 6.f);
        nvgFillPaint(vg, nvgLinearGradient(vg, x, y, x + 0.4f * w, y + 0.7f * h, nvgRGBA(255, 255, 255, 60),
                                           nvgRGBA(255, 255, 255, 0)));
        nvgFill(vg);
        RoundRect(vg, r, 6.f);
        nvgFillPaint(
            vg, nvgBoxGradient(vg, x, y + 2.f, w, h, 6.f, 8.f, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 80)));
        nvgFill(vg);
    }
}

void DrawFaderCap(NVGcontext* vg, float cx, float cy, bool hover, bool drag) {
    const Rect cap{cx - 18.f, cy - 19.f, 36.f, 38.f};
    FillRound(vg, {cap.x, cap.y + 3.f, cap.w, cap.h}, 4.f, nvgRGBA(0, 0, 0, 110));
    RoundRect(vg, cap, 4.f);
    nvgFillPaint(vg, nvgLinearGradient(vg, cap.x, cap.y, cap.x, cap.y + cap.h, nvgRGBA(92, 95, 101, 255),
                                       nvgRGBA(38, 40, 44, 255)));
    nvgFill(vg);
    StrokeRound(vg, {cx - 17.5f, cy - 18.5f, 35.f, 37.f}, 4.f, nvgRGBA(0, 0, 0, 160), 1.f);
    for (int i = -3; i <= 3; ++i) {
        // The middle groove is left out because the coloured line drawn below marks the fader's
        // position there.
        if (i == 0) continue;
        const float gy = cy + 4.2f * static_cast<float>(i);
        Line(vg, cx - 14.f, gy, cx + 14.f, gy, nvgRGBA(0, 0, 0, 70), 1.f);
        Line(vg, cx - 14.f, gy + 1.f, cx + 14.f, gy + 1.f, nvgRGBA(255, 255, 255, 22), 1.f);
    }
    Line(vg, cx - 15.f, cy, cx + 15.f, cy,
         (hover || drag) ? col::Orange(255) : col::Fade(col::Orange(255), 0.85f), 2.f);
}

namespace detail {

// Lets the template in the header ask for the look without including Look.h.
bool VintageLook() { return CurrentLook().vintage; }

// One buffer serves all vertical LED meters on a thread and keeps its capacity between them. The
// template resizes and refills it for each meter, so its contents hold only until the next one.
std::vector<float>& VLedLevels() {
    thread_local std::vector<float> levels;
    return levels;
}

// LEDs are 4 high with gaps of 2, and the last needs no gap: a height of 204 leaves 200 inside and
// gives floor(202 / 6) = 33. A rectangle too small for one gives 0, which the template can resize
// to.
int VLedCount(const Rect& r) {
    const float h = r.h - 4.f;
    return static_cast<int>(Clamp(std::floor((h + 2.f) / 6.f), 0.f, 4096.f));
}

// The stops and levels arrive as y positions already held inside the inner rectangle. Since y
// grows downwards, stopY is expected to fall from the -60 dB entry to the top one.
void DrawVMeterModern(NVGcontext* vg, const Rect& r, float level, float rms, float hold,
                      const float (&stopY)[6], float yLevel, float yRms, float yHold) {
    Inset(vg, r, 3.f);
    const Rect in = Inner(r);
    FillRect(vg, {in.x, in.y, in.w, stopY[3] - in.y}, nvgRGBA(255, 90, 80, 34));
    if (level > -60.f) {
        NVGcolor c[6];
        BarStops(c);
        for (int i = 0; i < 5; ++i) {
            // The top of each piece is cut at the level, so pieces wholly above it come out empty
            // and are skipped.
            const float bottom = stopY[i], top = std::max(stopY[i + 1], yLevel);
            if (!(bottom > top)) continue;
            nvgBeginPath(vg);
            nvgRect(vg, in.x, top, in.w, bottom - top);
            nvgFillPaint(vg, nvgLinearGradient(vg, 0.f, stopY[i], 0.f, stopY[i + 1], c[i], c[i + 1]));
            nvgFill(vg);
        }
    }
    if (rms > -60.f) RmsMarkerV(vg, in, yRms, 245);
    if (hold > -60.f) FillRect(vg, {in.x, yHold - 1.f, in.w, 2.f}, LevelColour(hold));
}

void DrawVMeterLeds(NVGcontext* vg, const Rect& r, float level, float rms, float hold,
                    const std::vector<float>& segLevels, float yRms) {
    Inset(vg, r, 3.f);
    const Rect in = Inner(r);
    const int n = static_cast<int>(segLevels.size());
    int peak = -1;
    // The search relies on levels rising with the index, which holds because LED 0 is the lowest.
    for (int i = 0; i < n; ++i)
        if (segLevels[static_cast<size_t>(i)] <= hold) peak = i;
    for (int i = 0; i < n; ++i) {
        const float d = segLevels[static_cast<size_t>(i)];
        const bool lit = level >= d || (i == peak && hold > -60.f);
        // Counts up from the bottom edge: LED 0 starts 4 above it and LED 1 starts 10 above. The
        // template samples the levels with the same formula, so the two must change together.
        const float top = in.y + in.h - static_cast<float>(i + 1) * 4.f - static_cast<float>(i) * 2.f;
        DrawLedSegment(vg, {in.x + 1.f, top, in.w - 2.f, 4.f}, d, lit);
    }
    if (rms > -60.f) RmsMarkerV(vg, in, yRms, 240);
}

}  // namespace detail
}  // namespace chstrip::ui
