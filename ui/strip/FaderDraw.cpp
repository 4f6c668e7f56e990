// Fader panel drawing (plate, tint, scale, track, output meters, cap, buttons, readout, stereo
// block, reduction, auto gain, chain column) and the ghost of a chain chip being dragged.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/Vintage.h"

namespace chstrip::ui {

namespace {

// Paints from state that is already laid out: rectangles come from stripState, clickable areas
// from the hits list, values from P() and the meter readings, and the code here changes none of
// them. DrawFaderModule is the main pass and works from back to front, so a later step covers an
// earlier one; it calls DrawStereo, DrawReduction and DrawAutoGain on the way. Controls are found
// by scanning hits for their kind and parameter, and a control counts as hovered when its position
// in that list equals hover. DrawChipDrag is separate from that pass and paints the chip that the
// pass leaves out while it is dragged.
constexpr float kPi = 3.14159265358979f;

// Looked up by the chain chip's Hit::index and by dragChip, so the order of the names must match
// those numbers.
const char* const kChipNames[10] = {"FILTER", "COMP", "GATE", "EQ",     "SAT",
                                    "DS",     "PLUG", "RESO", "PLUG 2", "OUT"};

// A rectangle with no width or no height means the control is absent from the layout, and the
// drawing steps skip it.
bool Present(const Rect& r) { return r.w > 0 && r.h > 0; }

// Takes a packed 0xRRGGBB value and an alpha of 0 to 1. The casts keep the low eight bits of each
// shift, so 0xFF8000 gives 255, 128, 0 and bits above the red byte are ignored.
NVGcolor Rgb(uint32_t c, float alpha) {
    return nvgRGBA((unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c,
                   ToByte(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

std::string Db(float v) { return text::Fixed(v, 0); }

// An arrow down the span d..c, its tip at c.
void Arrow(NVGcontext* vg, float x, float d, float c, NVGcolor colour) {
    // The length is negative when c lies above d, so overlapping ends draw nothing, the same as a
    // gap too short for a head.
    const float len = c - d;
    if (len < 6) return;
    // The head takes 45 % of the span up to 5 px: a span of 10 gives 4.5 and a span of 20 gives 5.
    // The shaft is added only above 12 px.
    const float head = std::min(0.45f * len, 5.0f);
    if (len > 12) Line(vg, x, d + 1, x, c - head, colour, 1.2f);
    nvgBeginPath(vg);
    // The base starts half a pixel above the end of the shaft, so the two overlap and leave no
    // seam.
    nvgMoveTo(vg, x - 4, c - head - 0.5f);
    nvgLineTo(vg, x + 4, c - head - 0.5f);
    nvgLineTo(vg, x, c);
    nvgClosePath(vg);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

}  // namespace

// Returns at once without a panel rectangle, which also skips the stereo, reduction and auto gain
// blocks called from here. The scale, meters and cap depend on a track height above zero, while
// the buttons, readout and chain column are drawn without that condition.
void Editor::DrawFaderModule(NVGcontext* vg) {
    const Rect& R = stripState.faderPanel;
    if (!Present(R)) return;
    const Rect& t = stripState.faderTrack;
    const Rect& meter = stripState.outMeterRect;
    const bool vintage = CurrentLook().vintage;
    // hover can be negative or beyond the end of the list, so it is checked before use. A null hov
    // means that nothing is hovered.
    const Hit* hov = hover >= 0 && hover < (int)hits.size() ? &hits[(size_t)hover] : nullptr;

    // 1. Plate; 2. track-colour tint
    PlateOr(vg, R);
    // Without a shown instance the host supplies the colour. The mask drops the top byte, so the
    // zero test below looks at red, green and blue alone.
    const uint32_t colour = (shown ? shown : static_cast<Instance*>(host))->TrackColour() & 0xFFFFFFu;
    // Zero stands for no colour, so pure black can't be used as a tint.
    const bool tintOn = colour != 0 && UiInt("ui.tinton", 1) != 0;
    if (tintOn) {
        // Mode 0 tints a box around the fader and meters, at the strength from TintPercent(). Any
        // other mode tints the whole plate and reads ui.tint directly, where the default of 50
        // gives an alpha of 0.21.
        if (UiInt("ui.tintmode", 0) == 0) {
            if (t.h > 0) {
                const float pct = (float)TintPercent() / 100.0f;
                // The right edge is whichever lies further right: 13 px before the chip list or 18
                // px past the meter. The box therefore encloses the meter even when the chip list
                // starts close to it.
                const float x1 = std::max(stripState.chipListLeft - 13, meter.x + meter.w + 18);
                const Rect box{R.x + 12, R.y + 38, x1 - (R.x + 12), t.y + t.h + 16 - (R.y + 38)};
                FillRound(vg, box, 7, Rgb(colour, 0.42f * pct));
                if (stripState.noPlates)
                    StrokeRound(vg, Rect{box.x + 0.5f, box.y + 0.5f, box.w - 1, box.h - 1}, 7,
                                Rgb(colour, std::min(1.0f, 2 * 0.42f * pct)), 1);
            }
        } else {
            const float pct = (float)std::clamp(UiInt("ui.tint", 50), 0, 100) / 100.0f;
            FillRound(vg, Rect{R.x + 1, R.y + 1, R.w - 2, R.h - 2}, 7, Rgb(colour, 0.42f * pct));
        }
    }

    // 3. Previous/next instance
    DrawBrowse(vg);

    // Turns dB into a y position. Screen y grows downwards, so the normalised value is taken off
    // the bottom edge: with t.y 100 and t.h 200, a norm of 0.75 lands at 150. Scale, meters and
    // cap all use this one mapping, and a separate formula in any of them would break their
    // alignment.
    auto yOf = [&](float v) { return t.y + t.h - FaderNorm(v) * t.h; };
    const float cx = t.x + t.w / 2;
    if (t.h > 0) {
        // 4. Scale
        for (float v : {10.0f, 5.0f, 0.0f, -5.0f, -10.0f, -20.0f, -30.0f, -40.0f}) {
            const std::string s = v > 0 ? "+" + Db(v) : Db(v);
            Text(vg, t.x - 16, yOf(v), s.c_str(), 11.5f, v == 0 ? col::Title() : col::Dim(), 0, 2,
                 "Rajdhani");
            if (!vintage) Line(vg, t.x - 13, yOf(v), t.x - 7, yOf(v), col::Dim(), 1);
        }
        if (!vintage)
            for (float v : {7.5f, 2.5f, -2.5f, -7.5f, -15.0f, -25.0f, -35.0f, -50.0f})
                Line(vg, t.x - 11, yOf(v), t.x - 7, yOf(v), col::Faint(), 1);
        // Placed on the bottom edge directly, since minus infinity has no finite dB value to pass
        // to yOf.
        Text(vg, t.x - 16, t.y + t.h, "-inf", 10.5f, col::Dim(), 0, 2, "Rajdhani");

        // 5. Track
        if (!vintage) {
            FillRound(vg, t, 3, nvgRGB(8, 9, 11));
            StrokeRound(vg, t, 3, nvgRGBA(60, 63, 68, 120), 1);
        } else {
            // Draws 49 ticks in 48 equal steps of height, with every fourth one longer and
            // stronger. They don't go through yOf, so the dB labels remain the reference for
            // values.
            for (int j = 0; j <= 48; ++j) {
                const float y = t.y + (float)j * t.h / 48;
                const bool major = j % 4 == 0;
                const float len = major ? 12.0f : 9.0f;
                const NVGcolor c = col::Fade(col::Dim(), major ? 0.8f : 0.45f);
                const float w = major ? 1.5f : 1.0f;
                Line(vg, cx - 5 - len, y, cx - 5, y, c, w);
                Line(vg, cx + 5, y, cx + 5 + len, y, c, w);
            }
            const Rect slot{cx - 3, t.y - 6, 6, t.h + 12};
            FillRound(vg, slot, 3, nvgRGB(30, 30, 32));
            nvgBeginPath(vg);
            nvgRoundedRect(vg, slot.x, slot.y, slot.w, slot.h, 3);
            // Both y coordinates are 0, so the shading runs purely from left to right across the
            // slot.
            nvgFillPaint(vg, nvgLinearGradient(vg, slot.x, 0, slot.x + slot.w, 0, nvgRGB(95, 95, 98),
                                               nvgRGB(12, 12, 13)));
            nvgFill(vg);
        }

        // 6. Output meters on the fader's law
        const float labelY = meter.y + meter.h + 9;
        // In mono one bar shows the louder of the two channels, taken separately for level, RMS
        // and peak.
        if (outMono) {
            const MeterBallistics& a = outChannels[0];
            const MeterBallistics& b = outChannels[1];
            DrawVMeter(vg, meter, std::max(a.level, b.level), std::max(outChRms[0], outChRms[1]),
                       std::max(a.peak, b.peak), yOf);
            Text(vg, meter.x + meter.w / 2, labelY, "M", 8, col::Dim(), 0, 1, "Saira");
        } else {
            // Two bars share the width with a 2 px gap: a meter 12 px wide gives bars of 5 px at
            // offsets 0 and 7.
            const float w = (meter.w - 2) / 2;
            for (int c = 0; c < 2; ++c) {
                const Rect m{meter.x + (float)c * (w + 2), meter.y, w, meter.h};
                DrawVMeter(vg, m, outChannels[c].level, outChRms[c], outChannels[c].peak, yOf);
                Text(vg, m.x + w / 2, labelY, c == 0 ? "L" : "R", 8, col::Dim(), 0, 1, "Saira");
            }
        }

        // 7. Cap
        const float y = yOf(FaderShownDb());
        const bool capHover = hov && hov->kind == kFader;
        const bool capDrag = dragParam == p::Fader;
        if (!vintage) {
            DrawFaderCap(vg, cx, y, capHover, capDrag);
        } else {
            const NVGcolor tint = tintOn ? Rgb(colour, 1) : nvgRGB(218, 218, 222);
            // The image is centred across the track, but its anchor lies 27.23 px below its top,
            // about 2 px above the middle of its 58.75 px height. That row is the one that sits on
            // the fader value.
            const float ix = cx - 14.5f, iy = y - 27.234375f;
            nvgBeginPath(vg);
            // The painted area reaches 4 px left, 3 px above, 8 px right and 9 px below the cap.
            // The extra room at the right and bottom holds the offset shadow with its soft edge,
            // which a tighter rectangle would cut off.
            nvgRect(vg, ix - 4, iy - 3, 41.0625f, 70.75f);
            nvgFillPaint(vg, nvgBoxGradient(vg, ix + 3, iy + 4, 27.0625f, 56.75f, 2, 6, nvgRGBA(0, 0, 0, 120),
                                            nvgRGBA(0, 0, 0, 0)));
            nvgFill(vg);
            const int img = images.FaderCap(vg, tint);
            // Without a valid image handle the cap picture is skipped, and the shadow and hover
            // outline are still drawn.
            if (img > 0) {
                nvgBeginPath(vg);
                nvgRect(vg, ix, iy, 29.0625f, 58.75f);
                nvgFillPaint(vg, nvgImagePattern(vg, ix, iy, 29.0625f, 58.75f, 0, img, 1));
                nvgFill(vg);
            }
            if (capHover || capDrag)
                StrokeRound(vg, Rect{cx - 16, y - 31, 32, 54}, 2, nvgRGBA(255, 255, 255, 50), 1);
        }
    }

    // 8. Mute, solo, bypass
    {
        // Stays alive until the closing brace of this block, so it covers the buttons and has
        // ended before the readout. It needs a name, because an unnamed temporary would be
        // destroyed at once.
        DarkGround dark;
        for (int i = 0; i < (int)hits.size(); ++i) {
            const Hit& h = hits[(size_t)i];
            if (h.kind != kSwitch || h.layer) continue;
            // Switch parameters are floats, and anything above 0.5 counts as on.
            const bool lit = P(h.param) > 0.5f;
            if (h.param == p::Mute) {
                DrawSmallButton(vg, h.r, "M", lit, false, nvgRGB(255, 90, 80), 11);
            } else if (h.param == p::Solo) {
                DrawSmallButton(vg, h.r, "S", lit, false, col::Orange(), 11);
            } else if (h.param == p::StripBypass) {
                const NVGcolor gold = nvgRGB(242, 201, 74);
                DrawSmallButton(vg, h.r, "", lit, hover == i, gold, 11);
                const float bx = h.r.x + h.r.w / 2, by = h.r.y + h.r.h / 2 + 1;
                const float rr = std::min(0.26f * h.r.h, 7.0f);
                const NVGcolor ink = lit ? gold : col::Label();
                nvgBeginPath(vg);
                // The arc leaves a gap of 1.5 radians, about 86 degrees, centred on the top, and
                // the stem drawn next stands in that gap.
                nvgArc(vg, bx, by, rr, -kPi / 2 + 0.75f, 3 * kPi / 2 - 0.75f, NVG_CW);
                nvgStrokeColor(vg, ink);
                nvgStrokeWidth(vg, 1.6f);
                nvgLineCap(vg, NVG_ROUND);
                nvgStroke(vg);
                // The stem is a new path but keeps the colour, width and round cap set for the
                // arc, as these belong to the NanoVG state and not to the path.
                nvgBeginPath(vg);
                nvgMoveTo(vg, bx, by - rr - 2);
                nvgLineTo(vg, bx, by - 1);
                nvgStroke(vg);
                // The cap style persists in the NanoVG state, so later lines would get round ends
                // without this reset.
                nvgLineCap(vg, NVG_BUTT);
            }
        }
    }

    // 9. Readout
    if (Present(stripState.faderReadoutRect)) {
        float v = P(p::Fader);
        // With auto gain on, the shown value is held between -59.9 and 10, so -59.95 reads -59.9.
        // Values at or below -59.999 skip the clamp, which lets -60 still reach the -inf text.
        if (P(p::AutoGain) > 0.5f && v > -59.999f) v = std::clamp(v, -59.9f, 10.0f);
        const std::string s = v <= -60.0f ? std::string("-inf") : text::Fixed(v, 1);
        // The number is centred 6 px left of the middle to make room for the unit, which starts 3
        // px after the number's right edge.
        const float rx = stripState.faderReadoutRect.x + stripState.faderReadoutRect.w / 2 - 6;
        const float ry = stripState.faderReadoutRect.y + stripState.faderReadoutRect.h / 2;
        const float tw = Text(vg, rx, ry, s.c_str(), 17, col::OnPlate(col::Orange()), 0, 1, "Rajdhani");
        Text(vg, rx + tw / 2 + 3, ry + 1, "dB", 10.5f, col::Dim(), 0.1f, 0, "Saira");
    }

    // 10. Auto gain, stereo block, reduction, route
    DrawAutoGain(vg);
    DrawStereo(vg);
    DrawReduction(vg);
    DrawRoute(vg);

    // 11. Chain column
    Line(vg, stripState.chipListLeft - 10, R.y + 42, stripState.chipListLeft - 10, R.y + R.h - 12,
         nvgRGBA(0, 0, 0, 80), 1);
    Text(vg, stripState.chipListLeft + 27, R.y + 48, "CHAIN", 9.5f, col::Label(), 0.18f, 1, "Saira");

    // 12. Flow arrows
    thread_local std::vector<Rect> chips;  // kept between frames: no allocation once grown
    chips.clear();
    // The dragged chip is not filtered out here, although step 13 doesn't draw it, so the arrows
    // keep pointing to its place in the column.
    for (const Hit& h : hits)
        if (h.kind == kChainChip && !h.layer) chips.push_back(h.r);
    // Stable by y; an insertion sort of the ten chips needs no buffer (std::stable_sort takes one).
    for (size_t i = 1; i < chips.size(); ++i)
        for (size_t j = i; j > 0 && chips[j].y < chips[j - 1].y; --j) std::swap(chips[j], chips[j - 1]);
    const NVGcolor arrow = col::Fade(col::Label(), 0.85f);
    if (!chips.empty()) Arrow(vg, chips[0].x + chips[0].w / 2, R.y + 55, chips[0].y - 2, arrow);
    // Written as i + 1 < size because size() - 1 would wrap to a huge number for an empty list.
    for (size_t i = 0; i + 1 < chips.size(); ++i) {
        const Rect& a = chips[i];
        const Rect& b = chips[i + 1];
        // Only chips whose centres are less than 2 px apart horizontally are joined; neighbours
        // standing side by side get no arrow.
        if (std::fabs((a.x + a.w / 2) - (b.x + b.w / 2)) < 2)
            Arrow(vg, a.x + a.w / 2, a.y + a.h + 2, b.y - 2, arrow);
    }

    // 13. Chips
    DarkGround dark;
    for (int i = 0; i < (int)hits.size(); ++i) {
        const Hit& h = hits[(size_t)i];
        // The index range check protects the kChipNames lookup below.
        if (h.kind != kChainChip || h.layer || h.index == dragChip || h.index < 0 || h.index > kOutChip)
            continue;
        const bool out = h.index == kOutChip;
        // The output chip gets no hover highlight, and its name is dimmed.
        FillRound(vg, h.r, 5, hover == i && !out ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 5, nvgRGB(64, 67, 72), 1);
        Text(vg, h.r.x + h.r.w / 2, h.r.y + h.r.h / 2 + 0.5f, kChipNames[h.index], 10,
             out ? col::Dim() : col::Text(255), 0.1f, 1, "Rajdhani");
    }
}

// Draws three independent parts: the mono and phase switches found in hits, the stereo row, and
// the correlation meter. The last two are skipped when their rectangles are absent.
void Editor::DrawStereo(NVGcontext* vg) {
    {
        DarkGround dark;
        for (int i = 0; i < (int)hits.size(); ++i) {
            const Hit& h = hits[(size_t)i];
            if (h.kind != kSwitch || h.layer) continue;
            const bool on = P(h.param) > 0.5f;
            if (h.param == p::Mono) {
                DrawSmallButton(vg, h.r, "MONO", on, hover == i, col::Orange(), 11);
            } else if (h.param == p::PhaseInvert) {
                DrawSmallButton(vg, h.r, "", on, hover == i, col::Orange(), 11);
                const float x = h.r.x + h.r.w / 2, y = h.r.y + h.r.h / 2;
                const NVGcolor ink = on ? col::Orange() : col::Label();
                nvgBeginPath(vg);
                nvgCircle(vg, x, y, 5);
                nvgStrokeColor(vg, ink);
                nvgStrokeWidth(vg, 1.4f);
                nvgStroke(vg);
                Line(vg, x - 6.5f, y + 6.5f, x + 6.5f, y - 6.5f, ink, 1.4f);
            }
        }
    }

    if (Present(stripState.msRowRect)) {
        static const char* const kLabels[3] = {"L/R", "MID", "SIDE"};
        const bool ms = P(p::MidSide) > 0.5f;
        // Segment 0 is L/R, 1 is mid and 2 is side. Outside expert mode the row shows L/R even if
        // the mid/side parameter is on.
        const int selected = expert && ms ? 1 + (sideShown ? 1 : 0) : 0;
        int hovered = -1;
        if (hover >= 0 && hover < (int)hits.size()) {
            const Hit& h = hits[(size_t)hover];
            if (h.kind == kChoice && h.param == p::MidSide && choice::kStereoRow.Has(h.index))
                hovered = choice::kStereoRow.Of(h.index);
        }
        // With a mono input the row is greyed out, unless mid/side is already on.
        const bool enabled = !(inMono && !ms);
        DrawSeg(vg, stripState.msRowRect, kLabels, 3, selected, hovered, enabled, true, 0, 12);
    }

    const Rect& m = stripState.stereoMeterRect;
    if (Present(m)) {
        Text(vg, m.x + m.w / 2, m.y - 9, "CORRELATION", 8.5f, col::OnPlate(col::Label()), 0.16f, 1, "Saira");
        FillRound(vg, Rect{m.x - 2, m.y - 2, m.w + 4, m.h + 4}, 3, nvgRGB(8, 9, 11));
        const float e = correlation;
        const float mid = m.x + m.w / 2;
        float end;
        NVGcolor c;
        // NaN fails every comparison, so without this test it would reach the last branch and give
        // a NaN bar end. It is shown like a value below -1: a full red bar to the left.
        if (e < -1 || std::isnan(e)) {
            end = m.x;
            c = nvgRGB(255, 90, 80);
        } else if (e > 1) {
            end = m.x + m.w;
            c = nvgRGB(110, 205, 100);
        } else {
            // The bar grows from the centre, half the width per unit: at a width of 100, a value
            // of 0.5 ends 25 px to the right in green and -0.2 ends 10 px to the left in red.
            end = mid + e * m.w / 2;
            c = e < 0 ? nvgRGB(255, 90, 80) : e < 0.3f ? col::Orange() : nvgRGB(110, 205, 100);
        }
        float bx0 = std::min(mid, end), bx1 = std::max(mid, end);
        // Keeps a bar of 1 px visible when the value is at or near zero.
        if (bx1 - bx0 < 1) bx1 = bx0 + 1;
        FillRect(vg, Rect{bx0, m.y + 1, bx1 - bx0, m.h - 2}, col::Fade(c, 0.55f));
        Line(vg, end, m.y - 1, end, m.y + m.h + 1, c, 2);
        Line(vg, mid, m.y, mid, m.y + m.h, nvgRGBA(255, 255, 255, 50), 1);
        const NVGcolor ink = col::OnPlate(col::Dim());
        Text(vg, m.x, m.y + m.h + 10, "-1", 9, ink, 0, 1, "Rajdhani");
        Text(vg, mid, m.y + m.h + 10, "0", 9, ink, 0, 1, "Rajdhani");
        Text(vg, m.x + m.w, m.y + m.h + 10, "+1", 9, ink, 0, 1, "Rajdhani");
    }
}

void Editor::DrawReduction(NVGcontext* vg) {
    const Rect& r = stripState.reductionRect;
    if (!Present(r)) return;
    Text(vg, r.x + r.w / 2, r.y + 4, "REDUCTION", 8.5f, col::OnPlate(col::Label()), 0.16f, 1, "Saira");
    // Leaves 14 px above the well for the title and 16 px below it for the bar names.
    const Rect well{r.x, r.y + 14, r.w, r.h - 30};
    FillRound(vg, well, 4, nvgRGB(8, 9, 11));
    for (float v : {0.0f, 6.0f, 12.0f, 24.0f}) {
        // The scale covers 0 to 24 dB downwards, with 8 px free at each end. In a well 112 px
        // high, 6 dB lies 32 px down. The bar tracks use the same margins, so changing one alone
        // would misplace the readings.
        const float y = well.y + 8 + v / 24 * (well.h - 16);
        Text(vg, r.x + 12, y, Db(v).c_str(), 8.5f, col::Faint(), 0, 1, "Rajdhani");
        Line(vg, r.x + 20, y, r.x + r.w - 6, y, nvgRGBA(255, 255, 255, 14), 1);
    }
    struct Bar {
        const MeterBallistics* reading;
        // Holds the parameter id that P() looks up, not the on state itself.
        int on;
        NVGcolor colour;
        const char* name;
        const char* shortName;
    };
    const Bar bars[4] = {{&gateGr, p::GateOn, nvgRGB(110, 205, 100), "GATE", "GT"},
                         {&compGr, p::CompOn, col::Orange(), "COMP", "CMP"},
                         {&dsGr, p::DeEsserOn, col::Cyan(), "DS", "DS"},
                         {&satGr, p::SatOn, nvgRGB(255, 90, 80), "SAT", "SAT"}};
    // The 28 px are 22 on the left for the scale and 6 on the right. A width of 128 gives four
    // columns of 25 px, each with a 10 px bar in its middle.
    const float cw = (r.w - 28) / 4;
    const bool small = r.w < 120;
    const float size = small ? 7.0f : 8.0f, tracking = small ? 0.02f : 0.1f;
    for (int i = 0; i < 4; ++i) {
        const Bar& b = bars[i];
        const float bx = r.x + 22 + ((float)i + 0.5f) * cw - 5;
        const Rect track{bx, well.y + 8, 10, well.h - 16};
        FillRound(vg, track, 2, nvgRGB(28, 30, 34));
        const bool on = P(b.on) > 0.5f;
        const float g = b.reading->level;
        // A negative or NaN reading fails this test and leaves the track empty, as does a stage
        // that is switched off.
        if (on && g >= 0) {
            float hgt = 0;
            // The bar hangs from the top and is full above 24 dB. Readings up to about 0.05 dB
            // draw nothing, and larger ones get at least 2 px: on a 96 px track, 6 dB gives 24 px.
            if (g > 24)
                hgt = track.h;
            else if (g / 24 > 0.002f)
                hgt = std::max(2.0f, g / 24 * track.h);
            if (hgt > 0) FillRound(vg, Rect{track.x, track.y, track.w, hgt}, 2, b.colour);
        }
        const NVGcolor ink = col::OnPlate(on ? col::Label() : col::Faint());
        const char* name = b.name;
        Font(vg, "Saira", size);
        float w = TrackedWidth(vg, name, tracking * size);
        float s = size;
        // A name too wide for its column is first swapped for the short one, and only if that
        // still doesn't fit is the type reduced, to no less than 70 % of its size.
        if (w > cw - 2) {
            name = b.shortName;
            w = TrackedWidth(vg, name, tracking * size);
            if (w > cw - 2) s = std::max((cw - 2) * size / w, 0.7f * size);
        }
        Text(vg, bx + 5, well.y + well.h + 9, name, s, ink, tracking, 1, "Saira");
    }
}

// Uses the first auto gain switch in hits that is not on a layer, and draws nothing if there is
// none. The button doubles as a progress bar.
void Editor::DrawAutoGain(NVGcontext* vg) {
    const Hit* hit = nullptr;
    int index = -1;
    for (int i = 0; i < (int)hits.size(); ++i)
        if (hits[(size_t)i].kind == kSwitch && hits[(size_t)i].param == p::AutoGain &&
            !hits[(size_t)i].layer) {
            hit = &hits[(size_t)i];
            index = i;
            break;
        }
    if (!hit) return;
    DarkGround dark;
    const Rect& r = hit->r;
    const bool on = P(p::AutoGain) > 0.5f;
    const bool hovered = hover == index;
    FillRound(vg, r, 4, on ? col::CyanDeep() : hovered ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
    // std::clamp passes NaN through unchanged, so a value that isn't finite becomes 0 before it
    // can reach the bar width.
    const float progress = std::clamp(std::isfinite(autoGainProgress) ? autoGainProgress : 0.0f, 0.0f, 1.0f);
    if (on && progress > 0) FillRound(vg, Rect{r.x, r.y, r.w * progress, r.h}, 4, col::Cyan(89));
    StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 4, on ? col::Cyan() : nvgRGB(64, 67, 72),
                1);
    const char* label = !on ? "AUTO GAIN" : progress > 0 ? "MEASURING" : "WAITING";
    float size = 10.5f;
    Font(vg, "Saira", size);
    // Measures MEASURING whatever label is shown, so the type size stays the same when the label
    // changes. At a button width of 60 and a text width of 70, the size becomes 10.5 * 50 / 70 =
    // 7.5; the floor is 7.35.
    const float w = TrackedWidth(vg, "MEASURING", 0.12f * size);
    if (w > r.w - 10 && w > 0) size = std::max(10.5f * (r.w - 10) / w, 7.35f);
    Text(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, label, size, on ? col::Cyan() : col::Dim(), 0.12f, 1,
         "Saira");
}

// Does nothing unless dragChip is 0 to 8, which leaves out the last name in the table, OUT.
void Editor::DrawChipDrag(NVGcontext* vg) {
    if (dragChip < 0 || dragChip > 8) return;
    // dragAt stores y first and x second.
    const float px = dragAt[1], py = dragAt[0];
    if (dragChipGraph) {
        // Chip and module numbers are compared directly here, so they must stay the same. The
        // search ends at the first module under the pointer, and the dragged chip's own module
        // gets no outline.
        for (int i = 0; i < kNumModules; ++i) {
            const Rect& r = modRect[i];
            if (!Present(r) || !r.Contains(px, py)) continue;
            if (i != dragChip) StrokeRound(vg, Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, 8, col::Cyan(), 2);
            break;
        }
    }
    // Over the graph the ghost is centred on the pointer; in the chain column its x is fixed and
    // only its height follows.
    const Rect g{dragChipGraph ? px - 27 : stripState.chipListLeft, py - 12, 54, 24};
    FillRound(vg, Rect{g.x, g.y + 4, g.w, g.h}, 5, nvgRGBA(0, 0, 0, 120));
    FillRound(vg, g, 5, nvgRGB(40, 42, 46));
    StrokeRound(vg, Rect{g.x + 0.5f, g.y + 0.5f, g.w - 1, g.h - 1}, 5, col::Cyan(), 1);
    Text(vg, g.x + g.w / 2, g.y + g.h / 2 + 0.5f, kChipNames[dragChip], 10, col::Cyan(), 0.1f, 1, "Rajdhani");
}

}  // namespace chstrip::ui
