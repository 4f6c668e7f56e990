// Shared controls of the strip view: segment switches, vintage push buttons and toggles, the
// EQ type slide, the PEAK/RMS mini slider, card frames, typed value boxes and the buttons
// drawn straight from the hit list, plus the knob and scale passes of a frame.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Vintage.h"

namespace chstrip::ui {

namespace {

float Width(NVGcontext* vg, const char* text, float size, float tracking, const char* face) {
    Font(vg, face, size);
    return TrackedWidth(vg, text, tracking * size);
}

// Largest size from size down to floor at which the text fits maxWidth.
float Shrink(NVGcontext* vg, const char* text, float size, float floor, float tracking, float maxWidth,
             const char* face) {
    // Steps down by 0.5, with the last step cut to the floor: from 9 with floor 6.3 it goes 6.5,
    // then 6.3. At the floor the size is returned even if the text is still too wide, so a caller
    // can't rely on the fit.
    float s = size;
    while (s > floor && Width(vg, text, s, tracking, face) > maxWidth) s = std::max(floor, s - 0.5f);
    return s;
}

// Needs at least one point. The round cap and join stay set in vg afterwards, and strokes drawn
// later inherit them; the arrows in DrawSlide3 do so.
void Polyline(NVGcontext* vg, const float* xs, const float* ys, int n, NVGcolor c, float width) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, xs[0], ys[0]);
    for (int i = 1; i < n; ++i) nvgLineTo(vg, xs[i], ys[i]);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, width);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

// The small margins keep a value resting a hair off its end from counting as a change: a high-pass
// at 20.3 or a gain of 0.04 still reads as unused.
bool KeyInUse(Editor& ed, int ext, int hpf, int lpf, int gain) {
    return ed.P(ext) > 0.5f || ed.P(hpf) > 20.5f || ed.P(lpf) < 19990.0f || std::fabs(ed.P(gain)) > 0.05f;
}

}  // namespace

// Picks one of three drawings: plain segments outside the vintage look, a toggle with a word on
// either side for two choices, or a row of push buttons. Passing buttons as true forces the row
// for two choices as well. A count of zero or less draws nothing.
void Editor::DrawSeg(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected,
                     int hovered, bool enabled, bool buttons, int style, float textSize) {
    if (count <= 0) return;
    if (!CurrentLook().vintage) {
        DarkGround well;
        DrawSegments(vg, r, labels, count, selected, hovered, enabled, textSize);
        return;
    }
    if (count == 2 && !buttons) {
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2 + 0.5f;
        // The words stand 6 units beyond half of g, and style 1 adds 10 more to make room for its
        // lamps. With style 1 and cx 100, the left word is placed at 66 and its lamp at 77.
        const float g = style == 1 ? 36.0f : 30.0f;
        const int toggleStyle = style == 0 ? 2 : style == 1 ? 1 : style;
        const float extra = style == 1 ? 10.0f : 0.0f;
        for (int side = 0; side < 2; ++side) {
            // Disabled outranks selected, and selected outranks hovered, so a disabled switch
            // looks the same under the pointer.
            NVGcolor c = col::Faint();
            if (!enabled)
                c = col::Fade(col::Faint(), 0.6f);
            else if (selected == side)
                c = col::Title();
            else if (hovered == side)
                c = col::Label();
            if (side == 0)
                Text(vg, cx - g / 2 - 6 - extra, cy, labels[0], 10, c, 0.14f, 2, "Saira");
            else
                Text(vg, cx + g / 2 + 6 + extra, cy, labels[1], 10, c, 0.14f, 0, "Saira");
        }
        const float alpha = enabled ? 1.0f : 0.5f;
        if (style == 1) {
            // The lamps need enabled as well as the selection, so a disabled switch shows both
            // dark while the toggle still tells its position.
            vintage::Led(vg, cx - 5 - g / 2, cy, 2.6f, nvgRGB(80, 230, 90), selected == 0 && enabled, alpha);
            vintage::Led(vg, cx + 5 + g / 2, cy, 2.6f, nvgRGB(255, 70, 50), selected == 1 && enabled, alpha);
        }
        vintage::Toggle(vg, images, cx, cy, g, selected == 1, alpha, toggleStyle);
        return;
    }
    const float bw = r.w / (float)count;
    // The start size is at least 9.5: a textSize of 11 would give 8.8 and is raised, while 14
    // gives 11.2.
    float size = std::max(0.8f * textSize, 9.5f);
    // One size is found for the whole row, so a single long label shrinks its neighbours too. The
    // loop ends when each label fits or at 5.5, where a label may still overrun. The tracking rule
    // is the one DrawVintageButton draws with; if they differed, the measured width would be
    // wrong.
    for (;;) {
        bool fits = true;
        const float tracking = size < 7.5f ? 0.04f : 0.12f;
        for (int j = 0; j < count && fits; ++j)
            if (labels[j] && Width(vg, labels[j], size, tracking, "Saira") > bw - 10) fits = false;
        if (fits || size <= 5.5f) break;
        size = std::max(5.5f, size - 0.5f);
    }
    // Each button is inset by 1 on every side, which leaves a gap of 2 between neighbours.
    for (int j = 0; j < count; ++j)
        DrawVintageButton(vg, Rect{r.x + (float)j * bw + 1, r.y + 1, bw - 2, r.h - 2}, labels[j],
                          selected == j, hovered == j, enabled, size);
}

// DrawSeg reads as many labels as the count says, with no end marker, so the array must hold at
// least two entries here, and three or four for the siblings below.
void Editor::DrawSeg2(NVGcontext* vg, const Rect& r, const char* const* labels, int selected, int hovered,
                      bool enabled, bool buttons, int style, float textSize) {
    DrawSeg(vg, r, labels, 2, selected, hovered, enabled, buttons, style, textSize);
}
void Editor::DrawSeg3(NVGcontext* vg, const Rect& r, const char* const* labels, int selected, int hovered,
                      bool enabled, bool buttons, int style, float textSize) {
    DrawSeg(vg, r, labels, 3, selected, hovered, enabled, buttons, style, textSize);
}
void Editor::DrawSeg4(NVGcontext* vg, const Rect& r, const char* const* labels, int selected, int hovered,
                      bool enabled, bool buttons, int style, float textSize) {
    DrawSeg(vg, r, labels, 4, selected, hovered, enabled, buttons, style, textSize);
}

// DrawSeg passes its selection as down and its enabled state as lit: a chosen button of a disabled
// switch stays pressed, but its bar is dark and its text faint.
void Editor::DrawVintageButton(NVGcontext* vg, const Rect& r, const char* text, bool down, bool hovered,
                               bool lit, float textSize) {
    const float dy = down ? 1.0f : 0.0f;
    // Up, the shadow shows 1.5 units below the body. Down, the body drops by 1 and the shadow by
    // just 0.5, so the body covers the shadow's lower edge and the button looks sunk.
    FillRound(vg, Rect{r.x, r.y + (down ? 0.5f : 1.5f), r.w, r.h}, 3, nvgRGBA(0, 0, 0, 150));
    const Rect body{r.x, r.y + dy, r.w, r.h};
    nvgBeginPath(vg);
    RoundRect(vg, body, 3);
    const NVGcolor top = down ? nvgRGB(40, 38, 34) : hovered ? nvgRGB(80, 78, 72) : nvgRGB(66, 64, 58);
    const NVGcolor bottom = down ? nvgRGB(26, 25, 22) : nvgRGB(34, 33, 30);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, body.y, 0, body.y + body.h, top, bottom));
    nvgFill(vg);
    StrokeRound(vg, Rect{body.x + 0.5f, body.y + 0.5f, body.w - 1, body.h - 1}, 3, nvgRGB(10, 9, 8), 1);
    // The bar moves from 4 to 5 when pressed, in step with the body's drop of 1.
    const Rect bar{r.x + 5, r.y + (down ? 5.0f : 4.0f), r.w - 10, 2.5f};
    if (down && lit) {
        // The halo reaches 3 units past the bar at both ends and is centred on it in height; it is
        // painted first so that the bright bar stays on top.
        FillRound(vg, Rect{bar.x - 3, bar.y + bar.h / 2 - 3.25f, bar.w + 6, 6.5f}, 3,
                  nvgRGBA(255, 176, 64, 60));
        FillRound(vg, bar, 1, nvgRGB(255, 176, 64));
    } else {
        FillRound(vg, bar, 1, nvgRGB(30, 26, 20));
    }
    if (text && *text) {
        DarkGround well;
        const NVGcolor c = !lit ? col::Faint() : down ? nvgRGB(255, 176, 64) : col::Label();
        // The text sits 3 units below the centre to leave room for the bar, and dy moves it with
        // the body.
        Text(vg, r.x + r.w / 2, r.y + r.h / 2 + 3 + dy, text, textSize, c, textSize < 7.5f ? 0.04f : 0.12f, 1,
             "Saira");
    }
}

// Draws the slide with a small response curve for each position: 0 on the left, 1 above, 2 on the
// right, the numbering EqTypeIndex uses. The band decides the shapes, shelves for a band that can
// be one and bells for the others.
void Editor::DrawSlide3(NVGcontext* vg, const Rect& r, int selected, int hovered, bool enabled, int band) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2 + 8;
    vintage::Slide3(vg, images, cx, cy, 34, selected, enabled ? 1.0f : 0.5f);
    // An index outside 0..3 borrows band 0's shapes, which keeps the BandInfo lookup in range.
    const int b = band < 0 || band > 3 ? 0 : band;
    const bool shelf = BandInfo(b).shelfCapable;
    const bool high = !BandInfo(b).lowShelf;
    // The width of a side curve: half the rectangle less half of the 34-unit slide and a gap of 6
    // on both sides of the curve. A width of 100 gives 21; from 110 up it stays at 26.
    const float pw = std::min(r.w / 2 - 17 - 12, 26.0f);
    auto colour = [&](int pos) {
        if (!enabled) return col::Fade(col::Faint(), 0.6f);
        return pos == selected ? col::Title() : pos == hovered ? col::Label() : col::Faint();
    };
    constexpr int kN = 33;
    float xs[kN], ys[kN];
    // A logistic step that falls from left to right, mirrored for a high shelf by negating u. The
    // dip subtracts up to 0.35 around m = 0.42, which takes f below zero, so the result is shifted
    // and divided by 1.35 to fit 0..1 again. At m = 0.42 the step is 0.05, less 0.35 is -0.30, and
    // the result is about 0.04; at m = 1 it settles near 0.26.
    auto shelfCurve = [&](float u, bool dip) {
        const float m = high ? -u : u;
        float f = 1.0f / (1.0f + std::exp(7.0f * m));
        if (dip) f -= 0.35f * std::exp(-std::pow((m - 0.42f) / 0.2f, 2.0f));
        return dip ? (f + 0.35f) / 1.35f : f;
    };
    // Position 0: a shelf with a dip, or a wide bell.
    {
        const float c0 = cx - 17 - 6 - pw / 2, base = cy + 5;
        for (int i = 0; i < kN; ++i) {
            // With 33 points the middle one, i = 16, gives u = 0 exactly, so the peak of a bell is
            // always among the points drawn.
            const float u = -1 + 2 * (float)i / (kN - 1);
            const float f = shelf ? shelfCurve(u, true) : std::exp(-std::pow(u / 0.55f, 2.0f));
            xs[i] = c0 + u * pw / 2;
            // Screen y grows downwards, hence the subtraction: a response of 1 ends 10 units above
            // the base.
            ys[i] = base - 10 * f;
        }
        Polyline(vg, xs, ys, kN, colour(0), 1.6f);
    }
    // Position 1: a plain shelf, or a narrow bell.
    {
        // The base is 8 below the top and the curve at most 8 high, so it stays within the
        // rectangle's upper edge.
        const float base = r.y + 8;
        for (int i = 0; i < kN; ++i) {
            const float u = -1 + 2 * (float)i / (kN - 1);
            float f;
            if (shelf) {
                const float m = high ? -u : u;
                // The scaling is written out because shelfCurve without a dip returns the bare
                // step. With it, the foot rests near 0.26, level with the foot of the dipped shelf
                // at position 0.
                f = (1.0f / (1.0f + std::exp(7.0f * m)) + 0.35f) / 1.35f;
            } else {
                f = std::exp(-std::pow(u / 0.16f, 2.0f));
            }
            xs[i] = cx + u * 10;
            ys[i] = base - 8 * f;
        }
        Polyline(vg, xs, ys, kN, colour(1), 1.6f);
    }
    // Position 2: a bell with arrows for its free Q.
    {
        const float c2 = cx + 17 + 6 + pw / 2, base = cy + 5;
        for (int i = 0; i < kN; ++i) {
            const float u = -1 + 2 * (float)i / (kN - 1);
            xs[i] = c2 + u * pw / 2;
            ys[i] = base - 10 * std::exp(-std::pow(u / 0.3f, 2.0f));
        }
        const NVGcolor c = colour(2);
        Polyline(vg, xs, ys, kN, c, 1.6f);
        // At this height the bell has narrowed to about 0.075 pw on either side of its centre, so
        // arrows starting at 0.2 pw stay clear of the curve. They end at pw / 2, where the curve
        // ends as well.
        const float ay = base - 7.8f;
        // side is -1 and then 1, and mirrors the shaft and the head about c2.
        for (int side = -1; side <= 1; side += 2) {
            const float x0 = c2 + side * 0.2f * pw, x1 = c2 + side * pw / 2;
            nvgBeginPath(vg);
            nvgMoveTo(vg, x0, ay);
            nvgLineTo(vg, x1, ay);
            nvgMoveTo(vg, x1 - side * 3, ay - 2.5f);
            nvgLineTo(vg, x1, ay);
            nvgLineTo(vg, x1 - side * 3, ay + 2.5f);
            nvgStrokeColor(vg, c);
            nvgStrokeWidth(vg, 1.1f);
            nvgStroke(vg);
        }
    }
}

// Draws groove, fill, thumb and the two words from the hit's own geometry, with MiniSliderTrack
// for the place and MiniSliderLen for the travel. The words show which half the value is in:
// exactly 0.5 still counts as PEAK.
void Editor::DrawMiniSlider(NVGcontext* vg, const Hit& h) {
    const int p = h.param;
    const float t = std::clamp(Norm(p, P(p)), 0.0f, 1.0f);
    // The index comes from the address, so h must be an element of hits and not a copy; otherwise
    // the comparison with hover means nothing.
    const int idx = (int)(&h - hits.data());
    // The dragged parameter counts as well, so the thumb stays bright when the pointer leaves the
    // hit during a drag.
    const bool active = (idx >= 0 && idx < (int)hits.size() && idx == hover) || p == dragParam;
    const NVGcolor accent = CurrentLook().vintage ? col::OnPlate(nvgRGB(255, 176, 64)) : col::Cyan();
    const Rect tr = MiniSliderTrack(h);
    const float len = MiniSliderLen(h);
    const bool horizontal = h.index == kSliderAcross || h.index == kSliderPlain;
    FillRound(vg, tr, 2, nvgRGB(12, 13, 15));
    const NVGcolor thumb = active ? col::Title() : col::Label();
    const Rect& r = h.r;
    if (horizontal) {
        // The thumb is 6 wide and centred on the value, so at either end it stands 3 units past
        // the groove.
        const float vx = tr.x + t * len, vy = tr.y + tr.h / 2;
        if (t > 0) FillRound(vg, Rect{tr.x, tr.y, t * len, tr.h}, 2, col::Fade(accent, 0.55f));
        FillRound(vg, Rect{vx - 3, vy - 7, 6, 14}, 1.5f, thumb);
        const float ly = r.y + r.h / 2 + 0.5f;
        Text(vg, r.x + 14, ly, "PEAK", 7, t <= 0.5f ? accent : col::Faint(), 0.1f, 1, "Saira");
        Text(vg, r.x + r.w - 14, ly, "RMS", 7, t > 0.5f ? accent : col::Faint(), 0.1f, 1, "Saira");
    } else {
        const float bottom = tr.y + tr.h;
        // Upright sliders count from the bottom: with the groove's top at 20, a length of 100 and
        // t = 0.25, the thumb lies at 95. The fill runs from there down to the bottom.
        const float vy = bottom - t * len, vx = tr.x + tr.w / 2;
        if (t > 0) FillRound(vg, Rect{tr.x, vy, tr.w, bottom - vy}, 2, col::Fade(accent, 0.55f));
        FillRound(vg, Rect{vx - 7, vy - 3, 14, 6}, 1.5f, thumb);
        Line(vg, vx - 6, vy, vx + 6, vy, nvgRGB(20, 21, 24), 1);
        Text(vg, r.x + r.w / 2 - 3, r.y + 5, "RMS", 6.5f, t > 0.5f ? accent : col::Faint(), 0.12f, 0,
             "Saira");
        Text(vg, r.x + r.w / 2, r.y + r.h - 5, "PEAK", 6.5f, t <= 0.5f ? accent : col::Faint(), 0.12f, 1,
             "Saira");
    }
}

void Editor::DrawValueBox(NVGcontext* vg, const Rect& r, NVGcolor colour, const char* title, bool lit) {
    FillRound(vg, r, 7, nvgRGBA(30, 32, 36, 250));
    nvgSave(vg);
    // The tint is the full rounded shape cut to the top 24 units, which gives it the box's round
    // upper corners and a straight lower edge. The restore has to come before the border, or the
    // border would be cut off too.
    nvgIntersectScissor(vg, r.x, r.y, r.w, std::min(24.0f, r.h));
    FillRound(vg, r, 7, col::Fade(colour, 0.14f));
    nvgRestore(vg);
    StrokeRound(vg, Rect{r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f}, 7, colour, 1.5f);
    const float lx = r.x + 13, ly = r.y + 12;
    if (lit) {
        nvgBeginPath(vg);
        nvgCircle(vg, lx, ly, 12);
        // The gradient fades to the same colour at zero alpha and ends at the circle's radius of
        // 12, so the glow has no visible rim. The dot is drawn over it afterwards.
        nvgFillPaint(vg,
                     nvgRadialGradient(vg, lx, ly, 4, 12, col::Fade(colour, 0.45f), col::Fade(colour, 0.0f)));
        nvgFill(vg);
        Dot(vg, lx, ly, 4, colour, false);
    } else {
        Dot(vg, lx, ly, 4, nvgRGB(60, 62, 66), false);
    }
    if (title && *title) Text(vg, r.x + 25, r.y + 12.5f, title, 10, col::Label(), 0.16f, 0, "Saira");
}

// Without a shown instance this reads the host's own one, so callers need no null test on shown.
float Editor::ShownParam(int p) {
    Instance& inst = shown ? *shown : *host->Self();
    return inst.Param(p);
}

// A band switch of the shown instance, its Side copy while the Side values are on screen.
bool Editor::ShownSwitchOn(int p) {
    // The Side copy is used just when the Side is shown, expert is on and the instance itself has
    // Mid/Side switched on.
    if (sideShown && expert && ShownParam(p::MidSide) > 0.5f) {
        const auto& sources = SideSources();
        // The position in SideSources gives the copy's id: a switch found at index 3 is read from
        // kFirstSide + 3. One that isn't in the list has no copy and falls through to its own
        // value.
        for (int j = 0; j < kNumSide; ++j)
            if (sources[(size_t)j] == p) return ShownParam(kFirstSide + j) > 0.5f;
    }
    return ShownParam(p) > 0.5f;
}

// Each field starts with the text from KnobText; the tests that follow may replace it, grey it
// through off or mark it through autoFlag. They must therefore run after KnobText and before the
// size is fitted, since a replaced text has another width.
void Editor::DrawFields(NVGcontext* vg) {
    DrawPropQLink(vg);
    DrawDynGroup(vg);
    const Look& look = CurrentLook();
    const bool lightPlate = look.vintage && (look.plate == 2 || look.plate == 3 || look.plate == 6);
    for (const Field& f : fields) {
        const int p = f.param;
        bool off = false;
        // A negative result means the parameter has no module switch, so nothing greys it here.
        const int m = ModuleSwitchOf(p);
        if (m >= 0 && P(m) <= 0.5f) off = true;
        int band = -1;
        // Relies on the ids of a band running without a gap from freq to q, with no other band's
        // ids between them.
        for (int b = 0; b < 4; ++b)
            if (p >= kBandParams[b].freq && p <= kBandParams[b].q) band = b;
        // Goes through ShownSwitchOn rather than P, so a band switched off just on the Side is
        // grey while the Side is on screen.
        if (band >= 0 && !ShownSwitchOn(kBandParams[band].on)) off = true;
        if ((p == p::DeEsser1Freq || p == p::DeEsser1Threshold || p == p::DeEsser1Range ||
             p == p::DeEsser1Mode || p == p::DeEsser1Type || p == p::DeEsser1Q) &&
            !ShownSwitchOn(p::DeEsser1On))
            off = true;
        if ((p == p::DeEsser2Freq || p == p::DeEsser2Threshold || p == p::DeEsser2Range ||
             p == p::DeEsser2Type || p == p::DeEsser2Mode || p == p::DeEsser2Q) &&
            !ShownSwitchOn(p::DeEsser2On))
            off = true;
        std::string text, unit;
        KnobText(p, text, unit);
        bool autoFlag = (p == p::CompMakeUp && P(p::CompAutoMakeUp) > 0.5f) ||
                        (p == p::CompRelease && P(p::CompAutoRelease) > 0.5f);
        // A Q that can't be turned gets a placeholder instead of a number. This test and the next
        // restate the rules of EqQFixed for the outer and the middle bands, so a change to one
        // belongs in the other.
        if ((p == p::BassQ && P(p::BassShelf) > 0.5f) || (p == p::HighQ && P(p::HighShelf) > 0.5f)) {
            text = "\xE2\x80\x94";
            unit.clear();
            off = true;
        }
        if (expert && (p == p::LowMidQ || p == p::HighMidQ) && host->UiValue("ui.eq.midtypes", "1") == "1" &&
            EqTypeIndex(p == p::LowMidQ ? 1 : 2) != 2) {
            text = "\xE2\x80\x94";
            unit.clear();
            off = true;
        }
        for (int b = 0; b < 4; ++b) {
            const int range = kBandParams[b].dynRange, thr = kBandParams[b].dynThreshold,
                      dyn = kBandParams[b].dynamic, autoThr = kBandParams[b].dynAutoThr;
            if (p != range && p != thr) continue;
            const bool bandOn = ShownSwitchOn(kBandParams[b].on), dynOn = ShownSwitchOn(dyn);
            // A dynamic range or threshold does something just while its band and the band's
            // dynamics are both on.
            if (!bandOn || !dynOn) off = true;
            if (p == thr && ShownSwitchOn(autoThr)) {
                autoFlag = true;
                // While the band, its dynamics or the EQ is off there is no running threshold to
                // show, so the word stands in for it. Otherwise AutoThreshold gives the number,
                // which is the knob's own value until the engine has published one.
                if (!dynOn || P(p::EqOn) <= 0.5f || !bandOn) {
                    text = "AUTO";
                    unit.clear();
                } else {
                    text = text::Fixed(AutoThreshold(b), 1);
                    unit = "dB";
                }
            }
        }
        const Rect& r = f.r;
        // One parameter can have several hits, so the corner is compared as well as the id. The
        // comparison is exact: the field and its hit must be laid out with the same x and y.
        const bool hovered = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kKnob &&
                             hits[(size_t)hover].param == p && hits[(size_t)hover].r.x == r.x &&
                             hits[(size_t)hover].r.y == r.y;
        // On these plates a field gets its own dark backing, unless its centre already lies in one
        // of the graph's dark boxes, where a second one would show as a patch. Boxes without width
        // are passed over.
        if (lightPlate) {
            const float mx = r.x + r.w / 2, my = r.y + r.h / 2;
            bool inBox = false;
            for (const Rect& dark : graphState.graphDarkBoxes)
                if (dark.w > 0 && dark.Contains(mx, my)) inBox = true;
            if (!inBox) FillRound(vg, Rect{r.x - 7, r.y - 4, r.w + 4, r.h + 8}, 5, nvgRGBA(14, 15, 18, 225));
        }
        if (hovered && !off) FillRound(vg, Rect{r.x - 3, r.y, r.w + 6, r.h}, 4, nvgRGBA(255, 255, 255, 9));
        DarkGround well;
        if (f.name && *f.name) {
            const float size =
                Shrink(vg, f.name, f.flag ? 10.0f : 9.0f, f.flag ? 7.0f : 6.3f, 0.14f, r.w - 4, "Saira");
            Text(vg, r.x, r.y + 8, f.name, size, col::Dim(), 0.14f, 0, "Saira");
        }
        // The unit is joined on before fitting, so number and unit shrink together and share the
        // width.
        const std::string value = unit.empty() ? text : text + " " + unit;
        const float size = Shrink(vg, value.c_str(), f.flag ? 17.0f : 15.0f, f.flag ? 11.9f : 10.5f, 0.0f,
                                  r.w - 4, "Rajdhani");
        // Off outranks automatic: a greyed field stays faint even when its value is an automatic
        // one.
        const NVGcolor c = off ? col::Faint() : autoFlag ? col::Cyan() : col::Title();
        Text(vg, r.x, r.y + (f.flag ? 30.0f : 27.0f), value.c_str(), size, c, 0, 0, "Rajdhani");
    }
}

// The order is that of the layers: first the small buttons and the ANALOG switch, then the knobs,
// then their scales, and last the buttons that open a panel large, which would otherwise be
// painted over by knobs or scale marks. Hits with a layer are left out of both loops over the
// list.
void Editor::DrawHitsGeneric(NVGcontext* vg) {
    const NVGcolor grey = nvgRGB(64, 67, 72);
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (h.layer) continue;
        const bool hovered = (int)i == hover;
        if (h.kind == kGateSettingsButton || h.kind == kEqSettingsButton) {
            DarkGround well;
            const bool open =
                h.kind == kGateSettingsButton ? menuState.keyPanelOpen : menuState.eqSettingsOpen;
            FillRound(vg, h.r, 5, open ? col::CyanDeep() : hovered ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
            StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 5, grey, 1);
            const float cx = h.r.x + h.r.w / 2, cy = h.r.y + h.r.h / 2;
            IconGear(vg, cx, cy, std::min(h.r.w, h.r.h) * 0.3f, open ? col::Cyan() : col::Label());
            // The dot tells that something behind the button differs from its usual setting. The
            // two EQ settings default to "1", so one that was never stored leaves the button
            // unmarked.
            bool marked;
            if (h.kind == kGateSettingsButton)
                marked = KeyInUse(*this, 211, 209, 210, 216);
            else
                marked =
                    host->UiValue("ui.values", "1") != "1" || host->UiValue("ui.eq.midtypes", "1") != "1";
            if (marked) Dot(vg, h.r.x + h.r.w - 3, h.r.y + 3, 2.5f, col::Orange(), true);
        } else if (h.kind == kSidechainButton) {
            DarkGround well;
            // An index other than kKeyComp is taken as the gate, here and in the test for the open
            // panel below.
            const bool inUse =
                h.index == kKeyComp
                    ? KeyInUse(*this, p::CompScExternal, p::CompScHpf, p::CompScLpf, p::CompScEqGain)
                    : KeyInUse(*this, p::GateScExternal, p::GateScHpf, p::GateScLpf, p::GateScEqGain);
            const bool selected = menuState.keyPanelOpen &&
                                  menuState.keyPanelTarget == (h.index == kKeyComp ? kKeyComp : kKeyGate);
            // Use outranks the open panel: a sidechain in use stays orange while its panel is
            // open, and hovering changes just an idle button.
            const NVGcolor fill = inUse      ? col::Fade(col::Orange(), 0.25f)
                                  : selected ? col::CyanDeep()
                                  : hovered  ? nvgRGB(40, 42, 46)
                                             : nvgRGB(26, 28, 31);
            const NVGcolor line = inUse ? col::Orange() : selected ? col::Cyan() : grey;
            const NVGcolor ink = inUse ? col::Orange() : selected ? col::Cyan() : col::Label();
            FillRound(vg, h.r, 4, fill);
            StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 4, line, 1);
            // Up to a width of 60 the short label is used.
            Text(vg, h.r.x + h.r.w / 2, h.r.y + h.r.h / 2, h.r.w > 60 ? "SIDECHAIN" : "SC", 11, ink, 0.1f, 1,
                 "Rajdhani");
        } else if (h.kind == kAnalogSwitch) {
            DarkGround well;
            // on is the switch's position, active also needs the compressor to run. With the
            // compressor off the switch keeps its position and is merely dimmed, so the setting
            // can still be read.
            const bool on = P(p::CompAnalog) > 0, active = on && P(p::CompOn) > 0.5f;
            const float cy = h.r.y + h.r.h / 2;
            float switchLeft;
            if (CurrentLook().vintage) {
                const float cx = h.r.x + h.r.w - 15;
                vintage::Toggle(vg, images, cx, cy, 26, on, P(p::CompOn) > 0.5f ? 1.0f : 0.5f, 2);
                // The toggle is 26 wide, so its left edge is 13 from the centre. Both looks leave
                // their left edge in switchLeft, and the word is placed 8 units before it.
                switchLeft = cx - 13;
            } else {
                const float cx = h.r.x + h.r.w - 17;
                const Rect pill{cx - 15, cy - 7, 30, 14};
                FillRound(vg, pill, 7,
                          !on ? nvgRGB(12, 13, 15) : col::Fade(col::Cyan(), active ? 0.55f : 0.25f));
                StrokeRound(vg, pill, 7, !on ? grey : col::Fade(col::Cyan(), active ? 0.9f : 0.4f), 1);
                const NVGcolor knob = !on      ? (hovered ? col::Label() : col::Faint())
                                      : active ? col::Title()
                                               : col::Label();
                // The knob rests 7 units from either end of the 30-unit pill, which makes its
                // travel 16 units.
                Dot(vg, on ? pill.x + pill.w - 7 : pill.x + 7, cy, 5, knob, true);
                switchLeft = pill.x;
            }
            const NVGcolor ink = active    ? (CurrentLook().vintage ? col::Title() : col::Cyan())
                                 : hovered ? col::Label()
                                           : col::Dim();
            Text(vg, switchLeft - 8, cy, "ANALOG", 10, ink, 0.14f, 2, "Saira");
        }
    }

    // Emptied before the knobs so that scales of the last frame aren't drawn again. The jobs are
    // read after the knob loop has finished, which puts the scales above the knobs instead of
    // under a neighbour drawn later.
    stripState.scaleJobs.clear();
    for (const KnobPos& k : knobs) DrawOneKnob(vg, k, knobs, true);
    // Cleared once before both passes and not between them, so boxes recorded in pass 0 are still
    // there in pass 1.
    stripState.markBoxes.clear();
    // Pass 0 runs for every scale before pass 1 starts for the first, so what pass 1 draws can
    // take account of the neighbours' marks as well as its own.
    for (int pass = 0; pass < 2; ++pass)
        for (const ScaleJob& j : stripState.scaleJobs)
            DrawKnobScale(vg, KnobPos{j.param, j.cx, j.cy, j.radius, j.label}, j.dim, j.ringRadius, pass,
                          nullptr);

    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (h.layer || h.kind != kOpenLarge) continue;
        DarkGround well;
        // popped is negative while no panel is open large; the test keeps a hit with a negative
        // index from matching it.
        const bool isPopped = popped >= 0 && h.index == popped;
        const bool hovered = (int)i == hover;
        FillRound(vg, h.r, 4, isPopped ? col::CyanDeep() : hovered ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 4,
                    isPopped ? col::Cyan() : grey, 1);
        const float cx = h.r.x + h.r.w / 2, cy = h.r.y + h.r.h / 2;
        nvgBeginPath(vg);
        if (isPopped) {  // back: an arrow to the left
            nvgMoveTo(vg, cx + 5, cy);
            nvgLineTo(vg, cx - 4.5f, cy);
            nvgMoveTo(vg, cx - 0.5f, cy - 4);
            nvgLineTo(vg, cx - 4.5f, cy);
            nvgLineTo(vg, cx - 0.5f, cy + 4);
        } else {
            // Two arrows mirrored through the centre: s = 1 points up and to the right, s = -1
            // down and to the left. The shafts start 0.5 off the centre, which leaves a small gap
            // between them.
            for (int s = -1; s <= 1; s += 2) {
                nvgMoveTo(vg, cx + s * 0.5f, cy - s * 0.5f);
                nvgLineTo(vg, cx + s * 5, cy - s * 5);
                nvgMoveTo(vg, cx + s * 1, cy - s * 5);
                nvgLineTo(vg, cx + s * 5, cy - s * 5);
                nvgLineTo(vg, cx + s * 5, cy - s * 1);
            }
        }
        // Both arrows, or the one back arrow, are subpaths of one path, so this single stroke
        // draws them.
        nvgStrokeColor(vg, isPopped ? col::Cyan() : hovered ? col::Label() : col::Faint());
        nvgStrokeWidth(vg, 1.4f);
        nvgLineCap(vg, NVG_ROUND);
        nvgStroke(vg);
    }
}

}  // namespace chstrip::ui
