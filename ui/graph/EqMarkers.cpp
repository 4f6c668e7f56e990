// What the EQ graph carries besides its curves: the filter's cut markers, the analyzer's
// legend and AVG button, the band chips with their listen buttons, the crosshair readout,
// the keyboard toggle and the selected band's box.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/graph/EqGraph.h"
#include "ui/graph/SpectrumDraw.h"

namespace chstrip {
namespace ui {

namespace graph {

// Reads back what the layout left behind: the hit records give each button's rectangle, and the
// parameters and UI settings decide how it looks. The layout therefore has to fill hits and the
// band box before these methods draw, or the buttons and the box don't appear. EqHitHovered
// answers the hover question for the legend, the chips and the listen buttons. The readout method
// turns the mouse position into a frequency and a level, asks ReadNote for the nearest note, keeps
// that note in graphState and lights it on the keyboard.
NoteReading ReadNote(double hz) {
    static const char* const kNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    NoteReading r;
    // Zero, negative, NaN and infinite input are read as 440 Hz, so log2 gets a positive finite
    // number and the result is "A4 +0".
    if (!(hz > 0.0) || !std::isfinite(hz)) hz = 440.0;
    // Fractional MIDI note, 69 at 440 Hz. 1000 Hz gives 83.21: note 83, 21 cents, "B5 +21".
    const double v = 12.0 * std::log2(hz / 440.0) + 69.0;
    r.note = (int)std::lround(v);
    // The note was rounded to the nearest, so the cents stay within -50..+50.
    r.cents = (int)std::lround((v - r.note) * 100.0);
    // A negative note leaves a negative remainder in C++; adding 12 and taking the remainder again
    // keeps the index within 0..11.
    const int pitch = ((r.note % 12) + 12) % 12;
    char buf[32];
    // %d prints a minus by itself, so only the plus, also for 0, has to be added.
    std::snprintf(buf, sizeof buf, "%s%d %s%d", kNotes[pitch], r.note / 12 - 1, r.cents >= 0 ? "+" : "",
                  r.cents);
    r.text = buf;
    return r;
}

}  // namespace graph

namespace {

const NVGcolor kMarkLit = nvgRGB(214, 216, 220);

// Measures at zero tracking, which fits only texts drawn with tracking 0. The font is set first
// because TrackedWidth is given neither face nor size, and it stays set in the context afterwards.
float TextWidth(NVGcontext* vg, const char* text, float size, const char* face) {
    Font(vg, face, size);
    return TrackedWidth(vg, text, 0.0f);
}

}  // namespace

// True for the record under the mouse. Band chips, listen buttons and analyzer traces also light
// up when another record of the same kind and index is hovered. A hover index outside the list
// counts as nothing hovered.
bool Editor::EqHitHovered(size_t i) {
    if (hover < 0 || hover >= (int)hits.size()) return false;
    if ((size_t)hover == i) return true;
    const Hit& h = hits[i];
    const Hit& o = hits[(size_t)hover];
    if (h.kind != kBandOn && h.kind != kListenBand && h.kind != kAnalyzerTrace) return false;
    return o.kind == h.kind && (o.index == h.index || h.index == -999);
}

// Pass 0 is the low cut, pass 1 the high cut. Both draw a line and a handle box; the shading, the
// hatching and the caption are added only while that cut is working.
void Editor::DrawEqCutMarkers(NVGcontext* vg, const graph::Axis& a) {
    for (int k = 0; k < 2; ++k) {
        const int freqParam = k == 0 ? 3 : 5, onParam = k == 0 ? 2 : 4;
        const float x = a.X(P(freqParam));
        // A cut works only with both the filter module and its own switch on; otherwise its line
        // and box stay dim.
        const bool active = P(p::FilterOn) > 0.5f && P(onParam) > 0.5f;
        NVGcolor mark = nvgRGB(106, 109, 115);
        if (active) {
            // The removed side of the plot: from the left edge to the line for the low cut, from
            // the line to the right edge for the high cut. A line on that edge or beyond it leaves
            // no width and the fill is skipped.
            const float rx = k == 0 ? a.x : x;
            const float rw = k == 0 ? x - a.x : a.x + a.w - x;
            if (rw > 0.0f) {
                nvgBeginPath(vg);
                nvgRect(vg, rx, a.y, rw, a.h);
                // The shade is lightest at the line and reaches its full darkness 60 pixels into
                // the cut side.
                nvgFillPaint(vg, nvgLinearGradient(vg, x, 0, k == 0 ? x - 60 : x + 60, 0,
                                                   nvgRGBA(10, 11, 13, 90), nvgRGBA(10, 11, 13, 158)));
                nvgFill(vg);
                nvgSave(vg);
                // The hatch lines start and end outside the shaded area, so the scissor trims
                // them; the save and restore around it keep the clip from affecting later drawing.
                nvgScissor(vg, rx, a.y, rw, a.h);
                nvgBeginPath(vg);
                // The strokes climb at 45 degrees, moving right by the plot's height. Starting one
                // height to the left is what fills the upper left corner.
                for (float o = -a.h; o < rw + a.h; o += 7.0f) {
                    nvgMoveTo(vg, rx + o, a.y + a.h);
                    nvgLineTo(vg, rx + o + a.h, a.y);
                }
                nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 13));
                nvgStrokeWidth(vg, 1.0f);
                nvgStroke(vg);
                nvgRestore(vg);
            }
            // Starts 18 pixels down, below the chip row that LayoutGraphEqBody ends 16 pixels
            // under the axis top.
            graph::Dashed(vg, x, a.y + 18, x, a.y + a.h, nvgRGBA(214, 216, 220, 140), 1.0f, 2.0f, 3.0f);
            std::string val, unit;
            KnobText(freqParam, val, unit);
            const std::string caption = std::string(k == 0 ? "LOW CUT " : "HIGH CUT ") + val + " " + unit;
            // Beside the line on its cut side; on the other side when the plot has no room there.
            Font(vg, "Saira", 9.5f);
            // TrackedWidth takes tracking in pixels while Text takes it as a fraction of the size,
            // hence 0.06 times 9.5 here and plain 0.06 in the Text call.
            const float w = TrackedWidth(vg, caption.c_str(), 0.06f * 9.5f);
            const bool fitsLeft = x - 6.0f - w >= a.x + 4.0f, fitsRight = x + 6.0f + w <= a.x + a.w - 4.0f;
            // With neither side wide enough, the low cut's caption stays left and the high cut's
            // stays right. For a plot from 40 to 140 with the line at 130 and a caption 60 wide,
            // the left start of 64 is past 44, so the low cut fits on its own side.
            const bool left = k == 0 ? fitsLeft || !fitsRight : !fitsRight && fitsLeft;
            Text(vg, left ? x - 6.0f - w : x + 6.0f, a.y + 44, caption.c_str(), 9.5f,
                 nvgRGBA(214, 216, 220, 190), 0.06f, 0, "Saira");
            mark = kMarkLit;
        } else {
            graph::Dashed(vg, x, a.y + 18, x, a.y + a.h, nvgRGBA(140, 143, 149, 64), 1.0f, 2.0f, 3.0f);
        }
        const Rect box{x - 15.0f, a.y + a.h - 25.0f, 30.0f, 18.0f};
        // Drag codes 20 and 21 stand for the low and the high cut handle. A held box swaps its
        // colours: filled with the mark colour, dark letters.
        const bool held = graphState.graphDrag == 20 + k;
        FillRound(vg, box, 4, held ? mark : nvgRGBA(17, 19, 23, 235));
        StrokeRound(vg, box, 4, mark, 1.3f);
        Text(vg, x, a.y + a.h - 15.5f, k == 0 ? "LC" : "HC", 10, held ? nvgRGB(20, 22, 26) : mark, 0.0f, 1,
             "Rajdhani");
    }
}

// Walks the hit records instead of computing positions, so what is drawn matches what can be
// clicked. The name table has to agree with the one in LayoutGraphEqBody, which sizes the records
// by name length and adds none for an empty name.
void Editor::DrawEqLegend(NVGcontext* vg) {
    static const char* const kNames[6][2] = {{"LEFT", "RIGHT"}, {"MID", "SIDE"}, {"LEFT", ""},
                                             {"RIGHT", ""},     {"MID", ""},     {"SIDE", ""}};
    // The stored value picks a table row, so it is clamped to the six rows.
    const int ch = std::clamp(UiInt("ui.ana.ch", 0), 0, 5);
    // A bit mask of hidden curves: bit 0 for the first trace, bit 1 for the second. A value of 2
    // hides only the second.
    const int hide = UiInt("ui.ana.hide", 0);
    const bool hold = UiInt("ui.ana.hold", 1) != 0;
    const bool avg = UiInt("ui.ana.avg", 0) > 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (h.layer) continue;
        if (h.kind == kAnalyzerTrace) {
            const char* name;
            bool on;
            NVGcolor trace;
            // Indices 0 and 1 are the channel curves; any other index on this kind is the peak
            // hold entry.
            if (h.index == 0 || h.index == 1) {
                name = kNames[ch][h.index];
                on = (hide & (1 << h.index)) == 0;
                const NVGcolor c = col::Cyan(255);
                // The second curve uses the same cyan moved 55 percent towards white, so the two
                // stay related but distinct.
                trace = h.index == 0 ? c : nvgLerpRGBA(c, nvgRGB(255, 255, 255), 0.55f);
            } else {
                name = "PEAK HOLD";
                on = hold;
                trace = col::Orange(255);
            }
            if (EqHitHovered(i)) {
                FillRound(vg, h.r, 5, nvgRGBA(255, 255, 255, 10));
                StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 4.5f, col::Cyan(150));
            }
            FillRound(vg, Rect{h.r.x + 8, h.r.y + h.r.h / 2 - 1.5f, 14, 3}, 1.5f,
                      on ? trace : nvgRGB(78, 81, 88));
            Text(vg, h.r.x + 30, h.r.y + h.r.h / 2 + 0.5f, name, 10.5f,
                 on ? nvgRGB(154, 157, 163) : nvgRGB(82, 85, 92), 0.18f, 0, "Saira");
        } else if (h.kind == kAnalyzerAvg) {
            const bool hot =
                hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kAnalyzerAvg;
            NVGcolor fill, stroke, text;
            // Four looks from two flags, hovered and switched on. The combined case is tested
            // first, since either single test would also match it.
            if (hot && avg)
                fill = nvgRGBA(236, 242, 250, 60), stroke = nvgRGBA(240, 246, 255, 230),
                text = nvgRGB(245, 249, 255);
            else if (hot)
                fill = nvgRGBA(255, 255, 255, 16), stroke = col::Fade(col::Cyan(255), 0.8f),
                text = nvgRGBA(190, 193, 198, 230);
            else if (avg)
                fill = nvgRGBA(236, 242, 250, 38), stroke = nvgRGBA(240, 246, 255, 170),
                text = nvgRGB(245, 249, 255);
            else
                fill = nvgRGBA(255, 255, 255, 7), stroke = nvgRGBA(150, 153, 158, 70),
                text = nvgRGBA(190, 193, 198, 150);
            FillRound(vg, h.r, h.r.h / 2, fill);
            StrokeRound(vg, h.r, h.r.h / 2, stroke, 1.0f);
            Text(vg, h.r.x + h.r.w / 2 + 1, h.r.y + h.r.h / 2 + 0.5f, "AVG", 10.5f, text, 0.18f, 1, "Saira");
        }
    }
}

// G is the gain range of the plot, used to place the selected band's point. The steps run from
// back to front: chips, crosshair, keyboard, its toggle, then the band box, whose missing
// selection ends the method early.
void Editor::DrawEqReadouts(NVGcontext* vg, const graph::Axis& a, float G) {
    const Rect& R = graphState.plotRects[kModEq];
    Strip& strip = ShownStrip();
    // Read once so that the four listen buttons agree within a frame, even if the value changes
    // meanwhile.
    const int listen = strip.eqListenBand.load();

    // Band chips and listen buttons.
    if (graphView)
        for (size_t i = 0; i < hits.size(); ++i) {
            const Hit& h = hits[i];
            // The index is used for the band tables below, so records outside 0..3 are dropped
            // here.
            if (h.layer || (h.kind != kBandOn && h.kind != kListenBand) || h.index < 0 || h.index > 3)
                continue;
            const int b = h.index;
            const bool hot = EqHitHovered(i);
            if (h.kind == kBandOn) {
                if (hot) {
                    FillRound(vg, h.r, 4, nvgRGBA(255, 255, 255, 10));
                    StrokeRound(vg, h.r, 4, nvgRGBA(255, 255, 255, 36));
                }
                const bool on = P(kBandParams[b].on) > 0.5f;
                // Being off wins over being selected: a bypassed band stays grey and gets the
                // strike-through even when its box is open.
                const NVGcolor ink = !on                            ? nvgRGB(85, 88, 94)
                                     : b == graphState.selectedBand ? col::Band(b)
                                                                    : col::Dim();
                const char* name = BandInfo(b).name;
                // The name's size is fitted to the chip less 4 pixels, as the layout may make
                // chips narrower than their names need.
                const float size = FitSize(vg, name, 9.5f, 0.14f, h.r.w - 4);
                Text(vg, h.r.x + h.r.w / 2, h.r.y + h.r.h / 2 + 0.5f, name, size, ink, 0.14f, 1, "Saira");
                if (!on)
                    Line(vg, h.r.x + 4, h.r.y + h.r.h / 2, h.r.x + h.r.w - 4, h.r.y + h.r.h / 2,
                         nvgRGB(85, 88, 94), 1.0f);
            } else {
                const bool lit = b == listen;
                if (lit) {
                    FillRound(vg, h.r, 4, col::Band(b));
                    StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 4, col::Band(b));
                } else {
                    FillRound(vg, h.r, 4, hot ? nvgRGB(40, 42, 46) : nvgRGBA(255, 255, 255, 8));
                    StrokeRound(vg, Rect{h.r.x + 0.5f, h.r.y + 0.5f, h.r.w - 1, h.r.h - 1}, 4,
                                nvgRGBA(255, 255, 255, 30));
                }
                IconHeadphones(vg, h.r.x + h.r.w / 2, h.r.y + h.r.h / 2 - 1,
                               lit ? nvgRGB(22, 18, 10) : col::Dim(), lit);
            }
        }

    // Crosshair readout under the mouse.
    const Rect K{a.x, R.y + R.h - 152.0f, a.w, UiInt("ui.ana.kb", 0) != 0 ? 36.0f : 0.0f};
    // Stays -1, meaning no note, unless the crosshair is shown.
    int note = -1;
    const float mx = mouseX, my = mouseY;
    // No crosshair during a drag, under the open analyzer menu or outside the plot. The height
    // test protects the division in the level formula.
    if (graphState.graphDrag < 0 && !menuState.analyzerMenuOpen && mx >= a.x && mx <= a.x + a.w &&
        my >= a.y && my <= a.y + a.h && a.h > 0.0f) {
        const double f = graph::EqColumnHz(a, mx);
        const graph::NoteReading nr = graph::ReadNote(f);
        note = nr.note;
        // Linear from dbMax at the top to dbMin at the bottom: on a 6 to -84 scale the middle
        // reads 6 - 0.5 * 90 = -39 dB.
        const float level = a.dbMax - (my - a.y) / a.h * (a.dbMax - a.dbMin);
        const NVGcolor cross = nvgRGBA(255, 255, 255, 70);
        // A one pixel line is sharp only when centred on a pixel, hence the half.
        const float vx = std::round(mx) + 0.5f, hy = std::round(my) + 0.5f;
        // K has zero height while the keyboard is hidden. Shown, the line runs on through the
        // keys; hidden, it stops at the plot's bottom.
        Line(vg, vx, my, vx, K.h > 0.0f ? K.y + K.h : a.y + a.h, cross, 1.0f);
        Line(vg, mx, hy, a.x + a.w + 2, hy, cross, 1.0f);
        char lv[24];
        text::PrintTo(lv, sizeof lv, "%.1f", (double)level);
        const float tw = TextWidth(vg, lv, 12.5f, "Rajdhani");
        // The tag grows to the left: its right edge stays 41 pixels past the plot and the
        // right-aligned number ends at 36, leaving 5 pixels of padding on both sides.
        const Rect tag{a.x + a.w + 41 - (tw + 10), std::round(my) - 9, tw + 10, 18};
        FillRound(vg, tag, 4, nvgRGBA(16, 17, 20, 240));
        StrokeRound(vg, tag, 4, nvgRGBA(245, 247, 250, 150));
        Text(vg, a.x + a.w + 36, std::round(my) + 0.5f, lv, 12.5f, nvgRGB(245, 247, 250), 0.0f, 2,
             "Rajdhani");
        Dot(vg, mx, my, 4, nvgRGB(245, 247, 250), false);

        char ta[32], tc[32];
        if (f >= 1000.0)
            text::PrintTo(ta, sizeof ta, "%.2f kHz", f / 1000.0);
        else
            text::PrintTo(ta, sizeof ta, "%.0f Hz", f);
        text::PrintTo(tc, sizeof tc, "%.1f dB", (double)level);
        const float wA = TextWidth(vg, ta, 14, "Rajdhani");
        const float wB = TextWidth(vg, nr.text.c_str(), 12, "Saira");
        const float wC = TextWidth(vg, tc, 14, "Rajdhani");
        // The paddings must match the text offsets below. With widths 50, 40 and 45 the box is 177
        // wide and the texts start at 10, 70 and 122, so the last one ends 10 pixels before the
        // edge.
        const float W = 10 + wA + 10 + wB + 12 + wC + 10;
        float bx = mx + 12;
        // Near the right edge the box flips to the left of the mouse.
        if (mx + 12 + W > a.x + a.w) bx = mx - 12 - W;
        // Centred on the mouse, then kept within the plot; if the plot is lower than the box's 26
        // pixels, the top edge wins.
        const float by = std::max(a.y, std::min(my - 13, a.y + a.h - 26));
        const Rect box{bx, by, W, 26};
        FillRound(vg, box, 6, nvgRGBA(16, 17, 20, 225));
        StrokeRound(vg, box, 6, nvgRGB(70, 73, 78));
        Text(vg, bx + 10, by + 13.5f, ta, 14, col::Text(255), 0.0f, 0, "Rajdhani");
        Text(vg, bx + 20 + wA, by + 13.5f, nr.text.c_str(), 12, col::Orange(), 0.0f, 0, "Saira");
        Text(vg, bx + 32 + wA + wB, by + 13.5f, tc, 14, col::Text(255), 0.0f, 0, "Rajdhani");
    }
    // Written on frames without a crosshair too, so the -1 clears the previous note.
    graphState.eqHighlightNote = note;

    // Keyboard, the note under the crosshair lit.
    if (K.h > 0.0f) graph::DrawKeyboard(vg, a, K, note, col::Cyan(255));

    // Keyboard toggle.
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        if (h.layer || h.kind != kKeyboardButton) continue;
        const bool hot = (int)i == hover;
        const bool shown = K.h > 0.0f;
        const Rect& k = h.r;
        FillRound(vg, k, 5, nvgRGBA(255, 255, 255, hot ? 16 : 7));
        const NVGcolor cyan = col::Cyan(255);
        NVGcolor stroke, key;
        if (shown)
            stroke = col::Fade(cyan, hot ? 220.0f / 255.0f : 110.0f / 255.0f),
            key = col::Fade(cyan, hot ? 230.0f / 255.0f : 150.0f / 255.0f);
        else
            stroke = nvgRGBA(150, 153, 158, hot ? 170 : 60), key = nvgRGBA(190, 193, 198, hot ? 230 : 90);
        StrokeRound(vg, k, 5, stroke, 1.0f);
        // Three keys 6 wide at a pitch of 7.5 span 21 pixels, so starting 10.5 left of the middle
        // centres them.
        const float cx0 = k.x + k.w / 2 - 10.5f;
        for (int j = 0; j < 3; ++j) FillRound(vg, Rect{cx0 + 7.5f * j, k.y + 4.5f, 6, k.h - 9}, 1.2f, key);
        // The two dark keys sit over the gaps between the light ones: a gap's middle is 0.75 left
        // of the next key, and so is the middle of a 4.4 wide key starting 2.95 left of it.
        for (int j = 1; j <= 2; ++j)
            FillRound(vg, Rect{cx0 + 7.5f * j - 2.95f, k.y + 4, 4.4f, (k.h - 9) * 0.58f}, 1.0f,
                      nvgRGBA(18, 19, 22, 235));
    }

    // The selected band's box under the plot.
    FillRect(vg, Rect{R.x, R.y + R.h - 108, R.w, 108}, nvgRGBA(0, 0, 0, 46));
    Line(vg, R.x, R.y + R.h - 107.5f, R.x + R.w, R.y + R.h - 107.5f, nvgRGBA(255, 255, 255, 15), 1.0f);
    const int s = graphState.selectedBand;
    const Rect& BB = graphState.eqBandBoxRect;
    // Without a valid selection or a laid-out box only the hint is drawn. Everything after this
    // return indexes the band tables with s and relies on 0..3.
    if (s < 0 || s > 3 || !(BB.w > 0.0f)) {
        Text(vg, R.x + R.w / 2, R.y + R.h - 54, "Click a point: type, frequency, gain and Q appear here", 11,
             nvgRGBA(140, 143, 149, 180), 0.02f, 1, "Saira");
        return;
    }
    const NVGcolor band = col::Band(s);
    const float xb = a.X(P(kBandParams[s].freq)), yb = graph::EqGainY(a, G, P(kBandParams[s].gain));
    // Keeps the pointer 16 pixels from the box's corners. The inner max holds the upper bound at
    // or above the lower one, which std::clamp requires.
    const float px = std::clamp(xb, BB.x + 16, std::max(BB.x + 16, BB.x + BB.w - 16));
    const float base = R.y + R.h - 108;
    // The leader goes straight down from just under the point to the strip's top, then slants to
    // the pointer, since the box may have been pushed sideways at the plot's edge.
    graph::Dashed(vg, xb, yb + 10, xb, base, col::Band(s, 140), 1.0f, 3.0f, 3.0f);
    graph::Dashed(vg, xb, base, px, BB.y - 8, col::Band(s, 140), 1.0f, 3.0f, 3.0f);
    nvgBeginPath(vg);
    nvgMoveTo(vg, px - 8, BB.y);
    nvgLineTo(vg, px, BB.y - 8);
    nvgLineTo(vg, px + 8, BB.y);
    nvgClosePath(vg);
    nvgFillColor(vg, band);
    nvgFill(vg);
    char title[48];
    std::snprintf(title, sizeof title, "%d  %s", s + 1, BandInfo(s).name);
    DrawValueBox(vg, BB, band, title, P(kBandParams[s].on) > 0.5f);
    const bool closeHot = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kBandClose;
    Text(vg, BB.x + BB.w - 13, BB.y + 12, "\xC3\x97", 13, closeHot ? col::Title() : col::Dim(), 0.0f, 1,
         "Saira");
    Text(vg, BB.x + 9, BB.y + 40, "TYPE", 9, col::Dim(), 0.14f, 0, "Saira");
    const bool shelfCapable = BandInfo(s).shelfCapable;
    const char* type;
    // Expert mode with selectable types uses a three-way index; otherwise only the shelf switch
    // matters, and a band that can't be a shelf reads BELL whatever that switch holds. The type
    // tooltip in LayoutGraphEqBody branches the same way.
    if (expert && BandTypes(s)) {
        static const char* const kShelf[3] = {"RES SH", "SHELF", "BELL"};
        static const char* const kMid[3] = {"WIDE", "NARROW", "BELL"};
        const int t = std::clamp(EqTypeIndex(s), 0, 2);
        type = shelfCapable ? kShelf[t] : kMid[t];
    } else {
        type = shelfCapable && P(kBandParams[s].shelf) > 0.5f ? "SHELF" : "BELL";
    }
    Text(vg, BB.x + 9, BB.y + 59, type, 11, col::Title(), 0.06f, 0, "Saira");
}

}  // namespace ui
}  // namespace chstrip
