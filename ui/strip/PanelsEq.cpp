// EQ and de-esser panels: band rows with listen buttons and type selectors, the de-esser's
// band buttons, type cycle buttons and threshold faders with their level and reduction columns.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"

namespace chstrip::ui {

namespace {

const char* const kEqNames[4] = {"BASS", "LOW MID", "HIGH MID", "HIGH"};
// Widths at text scale 1, in step with kEqNames. DrawEq sets the listen button (width - 19) *
// TextScale() to the right of where the name starts, 66 - 19 = 47 px for BASS, so a renamed band
// needs a new width here too.
const float kBandNameW[4] = {66, 94, 98, 71};
const char* const kEqSeg[2] = {"SHELF", "BELL"};
const char* const kEqBlank[3] = {"", "", ""};
// Segment order of the type selector. For shelf-capable bands the index is also TypeCurve's kind;
// for the mid bands DrawEq translates it.
const char* const kEqTypesLo[3] = {"RES", "SHELF", "BELL"};
const char* const kEqTypesMid[3] = {"WIDE", "NARROW", "BELL"};

const char* const kDsModes[2] = {"SPLIT", "WIDE"};
const char* const kDsTypes[3] = {"HI SH", "BELL", "NOTCH"};
const char* const kDsFaderNames[3] = {"IN", "THR", "GR"};
const int kDsModeParam[2] = {90, 100};
const int kDsTypeParam[2] = {96, 97};
// Indexed by de-esser band, 0 or 1, like the other parameter pairs here. DrawDsVFader searches the
// hit list for these ids to find its sliders, so they must equal the ids the hits were added with.
const int kDsThrParam[2] = {88, 94};
const int kDsRangeParam[2] = {89, 95};

const NVGcolor kAmber = nvgRGBA(255, 176, 64, 255);
const NVGcolor kRed = nvgRGBA(255, 90, 80, 255);

// Decides which type names and pictograms a band gets, and whether it has the two-way SHELF/BELL
// switch outside expert mode.
bool ShelfBand(int band) { return BandInfo(band).shelfCapable; }

// The hit under the pointer, or null.
const Editor::Hit* Hovered(const Editor& ed) {
    // hover may be negative or lie past the end of a rebuilt list; both count as nothing under the
    // pointer. The result points into ed.hits and is good only until that vector changes.
    if (ed.hover < 0 || ed.hover >= (int)ed.hits.size()) return nullptr;
    return &ed.hits[(size_t)ed.hover];
}

// The default index -999 accepts a hit of any index, which leaves 0 and -1 free to be asked for as
// real values.
bool HoveredIs(const Editor& ed, Editor::Kind kind, int param, int index = -999) {
    const Editor::Hit* h = Hovered(ed);
    return h && h->kind == kind && h->param == param && (index == -999 || h->index == index);
}

// The segment under the pointer of a switch split into count equal parts.
int HoveredSegment(const Editor& ed, const Rect& r, int param, int count) {
    // The width test also protects the division below. -1 matches no segment, so callers can pass
    // the result on as it is.
    if (!HoveredIs(ed, Editor::kSegment, param) || !(r.w > 0)) return -1;
    // On a 90 px switch with 3 segments an offset of 65 gives 65 / 30 = 2. An offset of exactly 90
    // would give 3, which the clamp brings back to 2.
    return std::clamp((int)((ed.mouseX - r.x) / (r.w / (float)count)), 0, count - 1);
}

// "%.1f", or "%.0f" from 9.95 up; never a negative zero.
std::string Readout(float v) {
    // The limit is 9.95 because one decimal would round from there to "10.0" and widen the text:
    // 9.94 gives "9.9", 9.96 gives "10", -12.34 gives "-12".
    std::string s = Fixed(v, std::fabs(v) >= 9.95f ? 0 : 1);
    // Small negative values round to a signed zero, -0.04 to "-0.0"; dropping the first character
    // leaves "0.0".
    if (s == "-0.0" || s == "-0") s.erase(0, 1);
    return s;
}

// Strokes the path that is current in vg, so the caller must have begun one. Colour and width stay
// set afterwards.
void Stroke(NVGcontext* vg, NVGcolor c, float width) {
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

// The pictogram of an EQ type: 0 resonant shelf, 1 shelf, 2 bell (free Q), 3 wide, 4 narrow bell.
void TypeCurve(NVGcontext* vg, int kind, bool lowShelf, float cx, float yb, float W, NVGcolor colour) {
    // Lifts both shelf kinds so that the dip of the resonant one stays above the base line yb.
    // With 0.35, a shelf's flat low end (b = 0) sits 13 * 0.35 / 1.35 = 3.4 px above yb and its
    // top (b = 1) the full 13 px. Sharing the lift gives the two shelves the same height.
    const float p = kind <= 1 ? 0.35f : 0.0f;
    nvgBeginPath(vg);
    for (int i = 0; i <= 32; ++i) {
        // 33 points with u from -1 to 1 across the width W. The shelf formulas use c, which is u
        // mirrored for a high shelf, so the raised side is left for a low shelf and right for a
        // high one. The bells are symmetric and use u itself.
        const float u = -1.0f + (float)i / 16.0f;
        const float c = lowShelf ? u : -u;
        float b;
        switch (kind) {
            case 0:
                b = 1.0f / (1.0f + std::exp(7 * c)) - 0.35f * std::exp(-std::pow((c - 0.42f) / 0.2f, 2.0f));
                break;
            case 1:
                b = 1.0f / (1.0f + std::exp(7 * c));
                break;
            case 3:
                b = std::exp(-std::pow(u / 0.55f, 2.0f));
                break;
            case 4:
                b = std::exp(-std::pow(u / 0.16f, 2.0f));
                break;
            default:
                b = std::exp(-std::pow(u / 0.3f, 2.0f));
                break;
        }
        const float x = cx + W * u / 2, y = yb - 13 * (b + p) / (1 + p);
        if (i == 0)
            nvgMoveTo(vg, x, y);
        else
            nvgLineTo(vg, x, y);
    }
    // Round ends and joins suit the sampled curve. They are put back to NanoVG's defaults right
    // after the stroke, since later drawing on the same context would inherit them.
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    Stroke(vg, colour, 1.6f);
    nvgLineCap(vg, NVG_BUTT);
    nvgLineJoin(vg, NVG_MITER);
    if (kind != 2) return;
    // 0.78 of the 13 px height. The bell is about 0.15 W wide there, so arrows that start 0.2 W
    // from the centre stay clear of it. They mark the bell whose width is free.
    const float y = yb - 10.14f;
    // One arrow to each side, mirrored by the sign of d: first the shaft, then the head as one
    // line from barb to tip to barb, 3 px deep and 5 px high.
    for (float d : {-1.0f, 1.0f}) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, cx + 0.2f * W * d, y);
        nvgLineTo(vg, cx + 0.5f * W * d, y);
        nvgMoveTo(vg, cx + (0.5f * W - 3) * d, y - 2.5f);
        nvgLineTo(vg, cx + 0.5f * W * d, y);
        nvgLineTo(vg, cx + (0.5f * W - 3) * d, y + 2.5f);
        Stroke(vg, colour, 1.1f);
    }
}

// The dark well of a small square button: fill by state, outline half a pixel inside.
void WellButton(NVGcontext* vg, const Rect& r, float radius, NVGcolor fill, NVGcolor edge) {
    FillRound(vg, r, radius, fill);
    // A 1 px line centred half a pixel inside covers exactly the outermost pixel of r, so the
    // outline is sharp and does not spill out of the button.
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, radius, edge, 1.0f);
}

}  // namespace

// Returns a static array of three names, in the order in which DrawEq numbers the selector's
// segments.
const char* const* Editor::EqTypeNames(int band) { return ShelfBand(band) ? kEqTypesLo : kEqTypesMid; }

// Draws one row per band into the rectangles in stripState.eqRowRects, which must have been laid
// out before; a row without size is skipped. The hit list is used here for hover states only. In
// expert mode a row gets the three-way type selector, otherwise a shelf-capable band gets the
// two-way switch and the mid bands get none.
void Editor::DrawEq(NVGcontext* vg) {
    const bool eqOn = P(p::EqOn) > 0.5f;
    // An unset value counts as "1", so the mid bands show their selectors until another value is
    // stored.
    const bool midTypes = host->UiValue("ui.eq.midtypes", "1") == "1";
    // Read once per call so that the four listen buttons agree with each other. Relaxed order is
    // enough, as no other data is read on the strength of this value.
    const int listen = ShownStrip().eqListenBand.load(std::memory_order_relaxed);
    for (int b = 0; b < 4; ++b) {
        const Rect& R = stripState.eqRowRects[b];
        if (!(R.w > 0) || !(R.h > 0)) continue;
        // The name square and the selector fade when either the whole EQ or this band is off. The
        // listen button does not depend on it.
        const bool lit = eqOn && P(kBandParams[b].on) > 0.5f;
        const bool shelf = ShelfBand(b);
        if (b != 3) Line(vg, R.x + 10, R.y, R.x + R.w - 10, R.y, nvgRGBA(0, 0, 0, 60), 1.0f);

        FillRound(vg, {R.x + 10, R.y + 11, 10, 10}, 2, lit ? col::Band(b) : col::Faint());
        Text(vg, R.x + 27, R.y + 16.5f, kEqNames[b], 12, lit ? col::Title() : col::Faint(), 0.16f, 0,
             "Saira");

        // Listen button with its headphone icon.
        const float bx = R.x + 27 + (kBandNameW[b] - 19) * TextScale(), by = R.y + 6;
        const Rect lb{bx, by, 22, 20};
        const bool listening = listen == b;
        if (listening) {
            WellButton(vg, lb, 4, col::Band(b, 64), col::Band(b));
        } else {
            // Listen hits are matched by kind and by the band in index, with -1 as their
            // parameter.
            const bool hot = HoveredIs(*this, kListenBand, -1, b);
            WellButton(vg, lb, 4, hot ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255),
                       nvgRGBA(64, 67, 72, 255));
        }
        {
            // The block ends DarkGround before the selector is drawn: the icon lies in a dark
            // well, while the selector starts out on the plate's own inks.
            DarkGround dark;
            IconHeadphones(vg, bx + 11, by + 8.5f, listening ? col::Band(b) : col::Dim(), listening);
        }

        // Type selector.
        if (expert && (shelf || midTypes)) {
            // The selector is 150 px wide and ends 10 px before the row's right edge, but gives
            // way to the listen button. With R.x = 0 and bx = 74, a 300 px row gives x = 140 and
            // width 150, a 200 px row x = 104 and width 86.
            const float x = std::max(bx + 30, R.x + R.w - 160);
            const Rect s{x, R.y + 5, R.x + R.w - 10 - x, 24};
            // Nothing follows the selector in a row, so leaving here loses only the selector.
            if (!(s.w > 0)) continue;
            const int selected = EqTypeIndex(b);
            const int hovered = HoveredSegment(*this, s, kBandParams[b].type, 3);
            // Skins other than 0 have their own slide switch, which takes the place of both the
            // segments and the pictograms below.
            if (skinKind != 0) {
                DrawSlide3(vg, s, selected, hovered, lit, b);
                continue;
            }
            DrawSeg(vg, s, kEqBlank, 3, selected, hovered, lit, false, 0, 11);
            // The segments share the width inside a 2 px border. At 150 px a segment is 48.7 px
            // wide and its pictogram is capped at 30. At 40 px the segment is 12 and W becomes -2,
            // which the test before TypeCurve catches. The base line lies 6.5 px below the middle,
            // half the curve's 13 px height.
            const float seg = (s.w - 4) / 3;
            const float W = std::min(seg - 14, 30.0f);
            const float yb = s.y + s.h / 2 + 6.5f;
            DarkGround dark;
            for (int j = 0; j < 3; ++j) {
                // On shelf bands the segment number is the pictogram kind. On mid bands segments
                // 0, 1, 2 (WIDE, NARROW, BELL) become kinds 3, 4, 2.
                const int kind = shelf ? j : (j == 0 ? 3 : j == 1 ? 4 : 2);
                NVGcolor c;
                // The first matching case wins: an unlit band shows faint pictograms even for its
                // selected type, and selection outranks hover.
                if (!lit)
                    c = col::Faint();
                else if (j == selected)
                    c = col::Cyan();
                else if (j == hovered)
                    c = col::Label();
                else if (vintagePlates)
                    c = nvgRGBA(205, 205, 200, 255);
                else
                    c = col::Dim();
                if (W > 0) TypeCurve(vg, kind, BandInfo(b).lowShelf, s.x + 2 + (j + 0.5f) * seg, yb, W, c);
            }
        } else if (!expert && shelf) {
            const Rect s{R.x + R.w - 120, R.y + 5, 110, 24};
            // SHELF is the left segment, so the parameter's on state maps to 0 and off to 1.
            const int selected = P(kBandParams[b].shelf) > 0.5f ? 0 : 1;
            // 55 px is half of the switch's fixed width of 110, so the two numbers must change
            // together.
            const int hovered =
                HoveredIs(*this, kSegment, kBandParams[b].shelf) ? (mouseX >= s.x + 55 ? 1 : 0) : -1;
            DrawSeg(vg, s, kEqSeg, 2, selected, hovered, lit, false, 2, 11);
        }
    }
}

// Draws whatever parts the layout gave a width, so one method serves the strip, large and graph
// views. Steps 1 to 4 and 6 work from stored rectangles, step 5 from the hit list, and step 7 ends
// with either the band graphs or the two faders.
void Editor::DrawDs(NVGcontext* vg) {
    // The graph view keeps the flat look and the cyan accent even when vintage plates are on.
    const bool vintageStrip = vintagePlates && !graphView;
    const NVGcolor accent = vintageStrip ? kAmber : col::Cyan();

    // 1.-2. Mode segments, the large view's type segments.
    for (int k = 0; k < 2; ++k) {
        const Rect& r = dsModeRects[k];
        if (r.w > 0) {
            const int sel = (int)std::lround(P(kDsModeParam[k]));
            const int hovered = HoveredSegment(*this, r, kDsModeParam[k], 2);
            if (vintagePlates && !graphView) {
                DrawSeg(vg, r, kDsModes, 2, sel, hovered, true, true, 0, 12);
            } else {
                DarkGround dark;
                DrawSegments(vg, r, kDsModes, 2, sel, hovered, true, 12);
            }
        }
        const Rect& t = dsTypeSegRects[k];
        if (t.w > 0) {
            const int sel = std::clamp((int)std::lround(P(kDsTypeParam[k])), 0, 2);
            DrawSeg(vg, t, kDsTypes, 3, sel, HoveredSegment(*this, t, kDsTypeParam[k], 3), true, false, 0,
                    12);
        }
    }

    // 3. Type cycle buttons.
    for (int k = 0; k < 2; ++k) {
        const Rect& r = dsTypeBtnRects[k];
        if (!(r.w > 0)) continue;
        DarkGround dark;
        // Clamped because the value indexes kDsTypes further down.
        const int type = std::clamp((int)std::lround(P(kDsTypeParam[k])), 0, 2);
        const char* face = vintageStrip ? "Saira" : "Rajdhani";
        const float base = r.w < 52 ? 7.0f : r.w < 76 ? 9.0f : 10.5f;
        // The size is fitted to the tightest of the three names, not just the shown one, so the
        // text does not jump in size as the button cycles. A 60 px button starts from 9 and offers
        // 60 - 22 = 38 px.
        float size = base;
        for (const char* name : kDsTypes)
            size = std::min(size, FitSize(vg, name, base, 0.06f, r.w - 22, face));
        const bool hot = HoveredIs(*this, kSwitch, kDsTypeParam[k]);
        if (vintageStrip) {
            DrawVintageButton(vg, r, "", false, hot, true, 9.5f);
            // 3 px left of centre, to balance the chevron at the right edge; the flat button below
            // does the same.
            Text(vg, r.x + r.w / 2 - 3, r.y + r.h / 2 + 1, kDsTypes[type], size, accent, 0.06f, 1, "Saira");
        } else {
            DrawSmallButton(vg, r, "", true, hot, col::Cyan(), 11);
            Text(vg, r.x + r.w / 2 - 3, r.y + r.h / 2 - 1, kDsTypes[type], size, col::Cyan(), 0.06f, 1,
                 "Rajdhani");
        }
        // Position dots at -5, 0 and +5 px from the middle, the larger one standing for the
        // current type.
        for (int i = 0; i < 3; ++i) {
            const float x = r.x + r.w / 2 + 5.0f * (float)(i - 1), y = r.y + r.h - 3.2f;
            if (i == type)
                Dot(vg, x, y, 1.4f, accent, true);
            else
                Dot(vg, x, y, 1.1f, col::Fade(accent, 0.35f), true);
        }
        nvgBeginPath(vg);
        nvgMoveTo(vg, r.x + r.w - 7, r.y + r.h / 2 - 3);
        nvgLineTo(vg, r.x + r.w - 4, r.y + r.h / 2);
        nvgLineTo(vg, r.x + r.w - 7, r.y + r.h / 2 + 3);
        Stroke(vg, col::Fade(accent, 0.8f), 1.2f);
    }

    // 4. Settings button, with a dot while the shared settings differ from their defaults.
    const Rect& m = modRect[kModDeEsser];
    if (m.w > 0) {
        DarkGround dark;
        // The hover test below goes by the hit's kind, not by this rectangle, so the gear's place
        // and the clickable area have to be kept in step.
        const Rect g{m.x + m.w - 38 - (vintagePlates ? 10.0f : 0.0f), m.y + 4, 28, 24};
        const Hit* h = Hovered(*this);
        const bool hot = h && h->kind == kDsSettingsButton;
        WellButton(vg, g, 5,
                   menuState.dsSettingsOpen ? col::CyanDeep()
                   : hot                    ? nvgRGBA(40, 42, 46, 255)
                                            : nvgRGBA(26, 28, 31, 255),
                   nvgRGBA(64, 67, 72, 255));
        IconGear(vg, g.x + 14, g.y + 12, 6, menuState.dsSettingsOpen ? col::Cyan() : col::Label());
        // The margins absorb rounding in stored values. Lookahead and detector are compared with
        // zero and not with Info().def, so a new default for either must be entered here as well.
        const bool changed = std::fabs(P(p::DeEsserAttack) - Info(p::DeEsserAttack).def) > 0.05f ||
                             std::fabs(P(p::DeEsserRelease) - Info(p::DeEsserRelease).def) > 0.5f ||
                             P(p::DeEsserLookahead) > 0.05f || P(p::DeEsserDetector) > 0.5f;
        if (changed) Dot(vg, g.x + 25, g.y + 3, 2.5f, col::Orange(), true);
    }

    // 5. Band on and listen buttons, from the hit list.
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& h = hits[i];
        // The type cycle buttons are kSwitch hits too, so the parameter decides below which hits
        // are drawn here.
        if (h.layer || h.kind != kSwitch) continue;
        const bool hot = hover == (int)i;
        if (h.param == p::DeEsser1On || h.param == p::DeEsser2On) {
            DarkGround dark;
            const char* label = h.param == p::DeEsser1On ? "1" : "2";
            const bool on = P(h.param) > 0.5f;
            if (vintageStrip)
                DrawVintageButton(vg, h.r, label, on, hot, true, 9);
            else
                DrawSmallButton(vg, h.r, label, on, hot, col::Orange(), 11);
        } else if (h.param == p::DeEsserListen && (h.index == 1 || h.index == 2)) {
            DarkGround dark;
            const NVGcolor la = vintageStrip ? kAmber : col::Orange();
            // One parameter serves both listen buttons: its value is the number of the band being
            // heard, so at most one band is lit.
            const bool listening = (int)std::lround(P(p::DeEsserListen)) == h.index;
            WellButton(vg, h.r, 4,
                       listening ? col::Fade(la, 0.25f)
                       : hot     ? nvgRGBA(40, 42, 46, 255)
                                 : nvgRGBA(26, 28, 31, 255),
                       listening ? la : nvgRGBA(64, 67, 72, 255));
            IconHeadphones(vg, h.r.x + h.r.w / 2, h.r.y + h.r.h / 2 - 1, listening ? la : col::Dim(),
                           listening);
        }
    }

    // 6. Total reduction bar (large and graph views).
    const Rect& gr = stripState.dsGrRect;
    if (gr.w > 0) {
        Text(vg, gr.x - 4, gr.y + gr.h / 2 + 0.5f, "GR", 7.5f, col::OnPlate(col::Label()), 0.16f, 2, "Saira");
        DarkGround dark;
        FillRound(vg, gr, 3, nvgRGBA(8, 9, 11, 255));
        // A negative level means there is nothing to show, and the bar stays empty as it does with
        // the de-esser off.
        if (P(p::DeEsserOn) > 0.5f && dsGr.level >= 0) {
            const float f = std::min(dsGr.level / 24.0f, 1.0f);
            // Without this test the 2 px minimum would leave a stub at rest. The limit equals
            // 0.048 dB. On a 100 px bar, 6 dB gives f = 0.25 and a fill of 96 * 0.25 = 24 px.
            if (f > 0.002f)
                FillRound(vg, {gr.x + 2, gr.y + 2, std::max(2.0f, (gr.w - 4) * f), gr.h - 4}, 2, col::Cyan());
        }
        for (float mark : {6.0f, 12.0f, 18.0f}) {
            const float x = gr.x + mark * gr.w / 24;
            Line(vg, x, gr.y + 3, x, gr.y + gr.h - 3, nvgRGBA(255, 255, 255, 30), 1);
        }
    }

    // 7. The band graphs where the card laid them out (graph view, large view), else the faders.
    if (dsBandGraphRects[0].w > 0 || dsBandGraphRects[1].w > 0) {
        // One laid-out graph is enough to choose graphs for both bands; the return then keeps the
        // faders and their dividing line from being drawn.
        DrawDsBandGraph(vg, 0);
        DrawDsBandGraph(vg, 1);
        return;
    }
    DrawDsVFader(vg, 0);
    DrawDsVFader(vg, 1);
    const Rect& f0 = dsFaderRects[0];
    if (f0.w > 0) Line(vg, dsSplitX, f0.y, dsSplitX, f0.y + f0.h, nvgRGBA(0, 0, 0, 60), 1);
}

// Finds the band's two sliders in the hit list by parameter id and draws around the threshold's
// track, so the thumb appears where it can be grabbed. Without a threshold hit nothing is drawn;
// without a range hit the range cap uses the threshold track's height. IN, THR and GR share ty and
// th, which keeps them level with each other.
void Editor::DrawDsVFader(NVGcontext* vg, int band) {
    if (band < 0 || band > 1) return;
    const Rect F = dsFaderRects[band];
    if (!(F.w > 0)) return;
    const int thrParam = kDsThrParam[band], rangeParam = kDsRangeParam[band];
    int thrHit = -1, rangeHit = -1;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (hits[i].kind != kMiniSlider) continue;
        if (hits[i].param == thrParam) thrHit = (int)i;
        if (hits[i].param == rangeParam) rangeHit = (int)i;
    }
    if (thrHit < 0) return;

    const float thr = P(thrParam);
    const Rect T = MiniSliderTrack(hits[(size_t)thrHit]);
    const float tx = T.x, ty = T.y, tw = T.w, th = T.h;
    // The drag test keeps the thumb highlighted when the pointer leaves it during a drag.
    const bool active = hover == thrHit || dragParam == thrParam;
    const bool on = P(p::DeEsserOn) > 0.5f;
    const bool vintageStrip = vintagePlates && !graphView;
    const NVGcolor scale = graphView ? col::Faint() : col::OnPlate(col::Label());
    const NVGcolor accent = vintageStrip ? kAmber : col::Cyan();
    const NVGcolor well = nvgRGBA(8, 9, 11, 255);

    // 1. Three columns, with a scale margin on wide faders.
    const float margin = F.w >= 70 ? 11.0f : 0.0f;
    // For F.w = 74 the margin is 11 and a column 21 px wide, with centres 21.5, 42.5 and 63.5 px
    // from F.x and readouts of size 10.5. Below 70 px the margin and the printed scale are dropped
    // to give the columns the room.
    const float cw = (F.w - margin) / 3;
    auto centre = [&](int i) { return F.x + margin + (i + 0.5f) * cw; };
    const float readSize = cw < 19 ? 8.5f : cw < 23 ? 10.5f : 12.0f;
    // Maps -60 dB to the bottom and 0 dB to the top of the track; the clamp keeps levels outside
    // that range within the well. With th = 120, -15 dB lies 45 / 60 * 120 = 90 px above the
    // bottom.
    auto dbY = [&](float v) { return ty + th - (std::clamp(v, -60.0f, 0.0f) + 60.0f) / 60.0f * th; };

    // 2. dB scale of the threshold track.
    if (margin > 0)
        for (int k = 0; k <= 6; ++k)
            Text(vg, F.x + 9, ty + th - k * th / 6 + 0.5f, std::to_string(-60 + 10 * k).c_str(), 5.5f,
                 col::Fade(scale, 0.85f), 0, 2, "Rajdhani");

    // 3.-7. The columns, the track and its thumb are dark wells; scale, readouts and labels
    // stay in the plate's inks so that they read on light plates too.
    const MeterBallistics& level = dsBandLevel[band];
    const MeterBallistics& red = dsBandGr[band];
    {
        DarkGround dark;
        // 3. IN column: the detector level, orange above the threshold.
        const float c0 = centre(0);
        FillRound(vg, {c0 - 3, ty, 6, th}, 2, well);
        if (on && level.level > -60) {
            const float ly = dbY(level.level), thy = dbY(thr);
            // y grows downwards, so max picks the lower of level and threshold. With ty = 0, th =
            // 120, level -10 and threshold -20, ly is 20 and thy 40: the pale part runs from 40 to
            // 119 and the orange part from 20 to 40.
            const float top = std::max(ly, thy), bottom = ty + th - 1;
            if (bottom > top)
                FillRound(vg, {c0 - 2, top, 4, bottom - top}, 1.5f, col::Fade(col::Title(), 0.55f));
            // The second test covers values that differ but clamp to the same height, such as a
            // level of +3 over a threshold of 0, which leave no bar to draw.
            if (level.level > thr && thy > ly) FillRound(vg, {c0 - 2, ly, 4, thy - ly}, 1.5f, col::Orange());
        }
        if (on && level.peak > -60) {
            const float y = dbY(level.peak);
            Line(vg, c0 - 3, y, c0 + 3, y, col::Title(), 1.2f);
        }

        // 4. THR track with its ticks.
        FillRound(vg, T, 2, well);
        // The two ends of the track get no tick.
        for (int k = 1; k <= 5; ++k) {
            const float y = ty + th - k * th / 6;
            Line(vg, tx - 3, y, tx - 1, y, col::Fade(scale, 0.6f), 1);
        }

        // 5. GR column: 0 dB at the top, 24 dB at the bottom.
        const float c2 = centre(2);
        const float gw = std::min(cw - 4, 12.0f), gx = c2 - gw / 2;
        FillRound(vg, {gx, ty, gw, th}, 2, well);
        if (on) {
            const float g = std::clamp(red.level, 0.0f, 24.0f);
            // The bar has a minimum height of 1.5 px, so without this test some red would remain
            // at zero reduction.
            if (g > 0.02f) {
                // The 1 px taken off makes up for the start at ty + 1, so the bar ends where the
                // peak line of the same value lies: 12 dB at th = 120 ends at ty + 60.
                const Rect bar{gx + 1, ty + 1, gw - 2, std::max(1.5f, g / 24 * th - 1)};
                RoundRect(vg, bar, 1.5f);
                // The gradient spans the column and not the bar, so a given depth keeps its colour
                // while the bar grows into the darker red.
                nvgFillPaint(vg, nvgLinearGradient(vg, 0, ty, 0, ty + th, nvgRGBA(255, 92, 72, 255),
                                                   nvgRGBA(150, 30, 26, 255)));
                nvgFill(vg);
            }
            if (red.peak > 0.05f) {
                const float y = ty + std::min(red.peak, 24.0f) / 24 * th;
                Line(vg, gx, y, gx + gw, y, kRed, 1.5f);
            }
        }
        // Quarter lines, at 6, 12 and 18 dB.
        for (int q = 1; q <= 3; ++q)
            Line(vg, gx, ty + q * th / 4, gx + gw, ty + q * th / 4, nvgRGBA(255, 255, 255, 28), 1);

        // 6. RANGE: a dashed line and the red cap on the GR column.
        const float range = P(rangeParam);
        const float rf = std::clamp(range / 24.0f, 0.0f, 1.0f);
        float ry;
        bool rangeActive = false;
        // The range slider has a track of its own; following it keeps the cap under the pointer
        // even if that track differs from the threshold's.
        if (rangeHit >= 0) {
            const Rect rt = MiniSliderTrack(hits[(size_t)rangeHit]);
            ry = rt.y + rf * rt.h;
            rangeActive = hover == rangeHit || dragParam == rangeParam;
        } else {
            ry = ty + rf * th;
        }
        graph::Dashed(vg, gx - 2, ry, gx + gw + 2, ry, col::Fade(kRed, 0.7f), 1, 2, 2);
        const Rect cap{c2 - 12, ry - 7, 24, 14};
        FillRound(vg, {cap.x, cap.y + 1, cap.w, cap.h}, 2, nvgRGBA(0, 0, 0, 110));
        FillRound(vg, cap, 2, rangeActive ? col::Title() : kRed);
        // The range is held as a positive number and shown as a reduction: 6 reads "-6.0" and 12
        // reads "-12".
        const std::string rangeText = "-" + Fixed(range, range >= 9.95f ? 0 : 1);
        Text(vg, c2, ry, rangeText.c_str(), 9, nvgRGBA(20, 21, 24, 255), -0.04f, 1, "Rajdhani");

        // 7. Threshold thumb.
        const float y = ty + th - Norm(thrParam, thr) * th, cx = tx + tw / 2;
        if (vintageStrip) {
            const Rect c{cx - 9, y - 6, 18, 12};
            FillRound(vg, {c.x, c.y + 1.5f, c.w, c.h}, 2, nvgRGBA(0, 0, 0, 120));
            RoundRect(vg, c, 2);
            nvgFillPaint(vg,
                         nvgLinearGradient(vg, 0, c.y, 0, c.y + c.h,
                                           active ? nvgRGBA(236, 238, 240, 255) : nvgRGBA(214, 216, 218, 255),
                                           nvgRGBA(132, 134, 138, 255)));
            nvgFill(vg);
            StrokeRound(vg, {c.x + 0.5f, c.y + 0.5f, c.w - 1, c.h - 1}, 2, nvgRGBA(40, 41, 44, 255), 1);
            Line(vg, c.x + 2, y, c.x + c.w - 2, y, nvgRGBA(16, 16, 18, 255), 1.4f);
        } else {
            const Rect c{cx - 8, y - 4, 16, 8};
            FillRound(vg, c, 1.5f, active ? col::Title() : col::Cyan());
            Line(vg, c.x + 2, y, c.x + c.w - 2, y, nvgRGBA(20, 21, 24, 255), 1);
        }
    }

    // 8. Readouts above, labels below.
    const float ry0 = F.y + 8;
    // The number follows the held peak, which is easier to read than the moving level. Values at
    // the -60 dB floor, with 0.1 dB to spare, read as "-inf".
    if (on && level.peak > -59.9f)
        Text(vg, centre(0), ry0, Readout(level.peak).c_str(), readSize, col::Title(), -0.04f, 1, "Rajdhani");
    else
        Text(vg, centre(0), ry0, "-inf", readSize, col::Faint(), -0.04f, 1, "Rajdhani");
    Text(vg, centre(1), ry0, Readout(thr).c_str(), readSize, accent, -0.04f, 1, "Rajdhani");
    // Reduction is positive in the meter, hence the minus sign. Above 0.05 it rounds to at least
    // "-0.1".
    if (on && red.peak > 0.05f)
        Text(vg, centre(2), ry0, Readout(-red.peak).c_str(), readSize, kRed, -0.04f, 1, "Rajdhani");
    else
        Text(vg, centre(2), ry0, "0.0", readSize, col::Faint(), -0.04f, 1, "Rajdhani");
    const float labelSize = cw < 19 ? 8.0f : 9.5f;
    for (int i = 0; i < 3; ++i) {
        // Each label is fitted by itself, so a long one can shrink without making the others
        // smaller.
        const float s = FitSize(vg, kDsFaderNames[i], labelSize, 0.08f, cw - 2, "Saira");
        Text(vg, centre(i), F.y + F.h - 5, kDsFaderNames[i], s, scale, 0.08f, 1, "Saira");
    }
}

}  // namespace chstrip::ui
