// One graph card's records: the frame every card shares (move handle, on switch, open
// large, gear, dB-range box) and the body of each module with its graph area and controls.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/Params.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/graph/GraphCards.h"
#include "ui/graph/Primitives.h"

namespace chstrip {
namespace ui {

namespace graph {

// Computes rectangles once and leaves them in two forms: hit records for the mouse, and member
// rectangles that the drawing methods read later. ClearGraphRecords empties the optional
// rectangles, and an empty one tells the drawing code that the part isn't there. LayoutGraphModule
// then places the title bar from both ends towards the middle, dropping or narrowing what doesn't
// fit, and switches to the module's body. The plot rectangle must be stored before the geometry
// derived from it is asked for. Offsets here are repeated in the drawing code, so the two have to
// change together.
const CardInfo& Card(int id) {
    // Indexed by module id, so the rows must keep the order of the kMod constants and there must
    // be one for each module.
    static const CardInfo kCards[kNumModules] = {
        {"FILTER", 1, 102, 112, 72},   {"COMPRESSOR", 7, 174, 184, 144},  {"GATE", 17, 86, 96, 56},
        {"EQ", 26, 60, 70, 30},        {"SATURATION", 76, 174, 184, 144}, {"DE-ESSER", 86, 142, 152, 112},
        {"PLUGIN", 201, 108, 118, 78}, {"LOW RESO", 218, 134, 144, 104},  {"PLUGIN 2", 227, 126, 136, 96},
    };
    // Stands in for an id outside the table, so callers can use the reference without a check.
    static const CardInfo kOther = {"", 26, 0, 0, 0};
    return id >= 0 && id < kNumModules ? kCards[id] : kOther;
}

}  // namespace graph

namespace {

const char* const kRangeTipEq =
    "Gain scale +-3 to 24 dB: drag up / down, double-click to type, Cmd-click: 18";
const char* const kRangeTipGate =
    "How deep the picture reaches, -6 to -90 dB: drag up / down, double-click to type, Cmd-click: -90";
const char* const kRangeTipComp =
    "How deep the picture reaches, -6 to -90 dB: drag up / down, double-click to type, Cmd-click: -60";
const char* const kSidechainTip =
    "SIDECHAIN: opens its window (internal / external key, HPF, bell, LPF); lit while in use";
const char* const kAnalogTip =
    "ANALOG: the compressor's analog behaviour as measured (saturation, ripple in the low end, frequency "
    "response), loudness matched. The gear sets how much";

// Compressor types per console model.
constexpr int kCompTypes[5] = {4, 2, 2, 4, 3};

}  // namespace

// Run before a new layout, so that a part which is no longer placed isn't drawn from its old
// rectangle. DrawGraphFilter and DrawGraphGate, for instance, skip rectangles without width.
void Editor::ClearGraphRecords() {
    for (Rect& r : filterBoxes) r = Rect{};
    slopeRect = satSegRect = gateSegRect = resoRect = Rect{};
    compTypeRect = graphState.compKnobRect = graphState.compHeaderRect = Rect{};
    gateMeterRect = graphState.gateKnobRect = graphState.eqBandBoxRect = Rect{};
    for (Rect& r : dsTypeSegRects) r = Rect{};
    for (Rect& r : dsBandGraphRects) r = Rect{};
    for (Rect& r : dsTypeBtnRects) r = Rect{};
    for (Rect& r : dsModeRects) r = Rect{};
    for (Rect& r : dsFaderRects) r = Rect{};
    dsSplitX = 0.0f;
    // Set again when the compressor's title bar is laid out; the body then reads it to decide
    // where the sidechain button goes.
    compScTop = false;
}

// Splits the compressor's plot into a history on the left and the transfer area on the right. It
// reads the stored plot rectangle, so that must be set for the current layout first.
Editor::CompGraphGeometry Editor::CompGeo() {
    const Rect& R = graphState.plotRects[kModComp];
    CompGraphGeometry g;
    // DbRange is a positive depth; the axis wants the negative level at the bottom.
    g.depthDb = -DbRange(kModComp);
    g.topDb = 0.0f;
    g.squareH = R.h - 32.0f;
    // A true square only when there is width for it. A plot of 516 by 232 gives 200 by 200; at a
    // width of 316 the area is 110 wide and still 200 high.
    g.squareW = std::min(0.55f * (R.w - 116.0f), g.squareH);
    g.squareX = R.x + R.w - 66.0f - g.squareW;
    g.squareY = R.y + 10.0f;
    g.historyLeft = R.x + 8.0f;
    // Leaves 34 pixels between the history and the transfer area.
    g.historyRight = g.squareX - 34.0f;
    return g;
}

// Records one card in the rectangle r at position slot of the chain. The title bar comes first
// because its leftovers, such as compScTop and the button positions, steer the body. Unknown ids
// are ignored, which also protects the array writes below.
void Editor::LayoutGraphModule(int id, int slot, const Rect& r) {
    if (id < 0 || id >= kNumModules) return;
    const graph::CardInfo& info = graph::Card(id);
    const bool large = popped >= 0;
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    // Vintage plates take 10 pixels on both sides, so the left-hand and right-hand controls move
    // inwards.
    const float v = vintagePlates ? 10.0f : 0.0f;
    const float right = x + w - v;
    float z = info.openLarge;
    // The enlarged compressor outside the graph view uses a fixed 130 instead of the table's
    // value.
    if (id == kModComp && large && host->UiValue("ui.view", "strip") != "graph") z = 130.0f;
    // Left edge of the open-large button; the controls to its right are measured from here.
    const float olx = x + 36.0f + z + v;

    // 1. Card rect and chain position.
    modRect[id] = r;
    chainSlot[id] = slot;
    // 2. Move handle (not in the large view).
    if (!large)
        AddHit(kCardMove, Rect{x + 4, y + 2, vintagePlates ? info.handleVintage : info.handle, 28}, -1, id,
               "Drag to move this module to another place in the chain");
    // 3. On / bypass.
    // Every EQ card has its gear beside the switch, the large one too.
    const bool wideRight = id == kModComp || id == kModGate || id == kModDeEsser || id == kModEq;
    // With a gear, the 44 wide switch ends 6 pixels before it: the switch covers right - 88 to
    // right - 44 and the gear starts at right - 38. Without one, the switch moves to 8 pixels from
    // the edge.
    const float d = wideRight ? 88.0f : 52.0f;
    AddHit(kSwitch, Rect{right - d, y + 6, 44, 20}, info.onParam, 0,
           "Module on / bypass (right-click works too)");
    // 4. Open large / back.
    AddHit(kOpenLarge, Rect{olx, y + 7, 18, 18}, -1, id, popped == id ? "Back" : "Open large");
    // 5. Settings gear.
    const Rect gear{right - 38, y + 4, 28, 24};
    // These cases must match the ids in wideRight, which reserved the gear's room.
    switch (id) {
        case kModComp:
            AddHit(kCompSettingsButton, gear, -1, 0, "Compressor settings: auto make-up, analog behaviour");
            break;
        case kModEq:
            AddHit(kAnalyzerButton, gear, -1, 0, "Analyzer settings");
            break;
        case kModDeEsser:
            AddHit(kDsSettingsButton, gear, -1, 0, "ATTACK and RELEASE of both bands");
            break;
        case kModGate:
            AddHit(kGateSettingsButton, gear, -1, 0, "Gate settings: SIDECHAIN (key filter, external key)");
            break;
        default:
            break;
    }
    // 6. The compressor's sidechain button in the title bar when there is room.
    if (id == kModComp) {
        // The button would cover right - 136 to right - 96, leaving 8 pixels before the switch. It
        // goes here only if it starts at least 98 pixels after the open-large button's left edge;
        // otherwise the body puts it in its bottom row.
        compScTop = right - 136.0f >= olx + 98.0f;
        if (compScTop)
            AddHit(kSidechainButton, Rect{right - 136, y + 6, 40, 20}, -1, kKeyComp, kSidechainTip);
    }
    // 7. Gate mode selector.
    if (id == kModGate) {
        // A narrow card (columns side by side on a short screen) keeps it clear of the on switch.
        const float room = right - d - 6.0f - (olx + 30.0f);
        // With right = 600 and olx = 120 the room is 600 - 88 - 6 - 150 = 356, held to the full
        // 222. Below 120 the selector stops shrinking.
        gateSegRect = Rect{olx + 30, y + 5, std::clamp(room, 120.0f, 222.0f), 24};
        AddHit(kSegment, gateSegRect, p::GateMode, 3, "Gate / Expander / Upward expander");
    }
    // 8. dB-range box of the gate and the EQ.
    const float msRoom = expert && MsUi() ? 46.0f : 0.0f;
    if (id == kModEq || id == kModGate) {
        // The gate's box starts after its mode selector at full width: 30 + 222 + 8 = 260. The EQ
        // has no selector, so its box follows the open-large button directly.
        const float bx = id == kModEq ? olx + 28.0f : olx + 260.0f;
        const float limit = right - d - msRoom;
        // The box is 54 wide and needs 6 pixels of air before the right-hand controls; without
        // them it gets no record.
        if (limit - 6.0f >= bx + 54.0f) {
            graphState.rangeBoxes[id] = Rect{bx, y + 7, 54, 18};
            AddHit(kDbRange, graphState.rangeBoxes[id], -1, id, id == kModEq ? kRangeTipEq : kRangeTipGate);
        }
    }

    // 9. The body.
    const float x0 = x + 10.0f, y0 = y + 41.0f, bw = w - 20.0f, bh = h - 51.0f;
    const float bottom = y0 + bh;
    switch (id) {
        case kModFilter: {
            const Rect G{x0, y0, bw, bh};
            graphState.plotRects[id] = G;
            AddHit(kGraph, G, -1, kModFilter, "Drag HP and LP sideways");
            // The controls lie inside the plot. DrawGraphFilter ends its axis 22 pixels above the
            // bottom, so this 22 high row finishes 4 pixels above the axis line.
            const float ry = G.y + G.h - 48.0f;
            // Two boxes of 118 with the 100 wide slope selector and two gaps of 6 make 348;
            // without the selector, a gap of 8 makes 244.
            const float wr = expert ? 348.0f : 244.0f;
            // The middle of the axis, not of the card: DrawGraphFilter leaves 34 on the left and
            // 48 in total.
            const float cx = G.x + 34.0f + (G.w - 48.0f) / 2.0f;
            const float rowX = cx - wr / 2.0f;
            filterBoxes[0] = Rect{rowX, ry, 118, 22};
            filterBoxes[1] = Rect{rowX + wr - 118, ry, 118, 22};
            const float lpX = filterBoxes[1].x;
            // The low-pass box is the mirror image: its knob lies on the left and its switch on
            // the right, so the two knobs face each other.
            AddHit(kSwitch, Rect{rowX, ry, 56, 22}, p::HpfOn, 0, "High-pass on / off");
            AddHit(kKnob, Rect{rowX + 56, ry, 62, 22}, p::HpfFreq, 0, "High-pass frequency");
            AddHit(kKnob, Rect{lpX, ry, 62, 22}, p::LpfFreq, 0, "Low-pass frequency");
            AddHit(kSwitch, Rect{lpX + 62, ry, 56, 22}, p::LpfOn, 0, "Low-pass on / off");
            if (expert) {
                slopeRect = Rect{rowX + 124, ry, 100, 22};
                AddHit(kSegment, slopeRect, p::FilterSlope, 4,
                       "Slope in dB per octave: how steep the filters cut");
            }
            break;
        }
        case kModComp: {
            // One row from a body width of 542 in expert mode and 394 otherwise, where the divided
            // width reaches 74; below that the boxes wrap to two rows.
            const int rows = (bw - 24.0f) / (expert ? 7.0f : 5.0f) >= 74.0f ? 1 : 2;
            // The second height is the first plus one row pitch of 71.
            const float kh = rows == 1 ? 109.0f : 180.0f;
            const Rect G{x0, y0, bw, bh - kh - 8.0f};
            // Stored before CompGeo is called below, which reads it back.
            graphState.plotRects[id] = G;
            AddHit(kGraph, G, -1, kModComp, "Drag the threshold line or the T and R points");
            const Rect K{x0, y0 + G.h + 8.0f, bw, kh};
            graphState.compKnobRect = K;
            // dB-range box left of the transfer square, clear of the open-large button.
            const CompGraphGeometry geo = CompGeo();
            // The box starts 44 pixels left of the transfer area, so it moves with the plot's
            // proportions.
            const float bx = geo.squareX - 44.0f;
            // Room kept for the switch, the M/S control and, when it is in the title bar, the
            // sidechain button: 136 - 88 = 48.
            const float limit = right - 88.0f - msRoom - (compScTop ? 48.0f : 0.0f);
            const float olRight = olx + 18.0f;
            if (bx + 54.0f <= limit - 6.0f && bx >= olRight + 6.0f) {
                graphState.rangeBoxes[id] = Rect{bx, y + 7, 54, 18};
                AddHit(kDbRange, graphState.rangeBoxes[id], -1, id, kRangeTipComp);
            }
            // The header text gets what remains between the open-large button and the range box,
            // at most 102 pixels. Under 70 it is left empty.
            const float left = std::max(bx - 110.0f, olRight + 10.0f);
            graphState.compHeaderRect =
                (bx - 8.0f) - left >= 70.0f ? Rect{left, y + 6, (bx - 8.0f) - left, 20} : Rect{};
            // Console's compressor types.
            const int console = Console();
            // The console number indexes a table of five, hence the clamp. With a single type
            // there is nothing to choose and no selector is placed.
            const int types = kCompTypes[std::clamp(console, 0, 4)];
            if (expert && types > 1) {
                // The segment width differs per console; the selector's right edge stays 10 pixels
                // from the box's edge, so it grows to the left.
                const float sw = console == 2 ? 96.0f : console == 3 ? 54.0f : 46.0f;
                const float total = sw * (float)types;
                compTypeRect = Rect{K.x + K.w - 10.0f - total, K.y + 5, total, 20};
                AddHit(kSegment, compTypeRect, p::CompType, types, "The compressor of this console");
            }
            // Value boxes.
            static const int kParams[8] = {8, 9, 15, 10, 11, 108, 13, 74};
            static const char* const kLabels[8] = {"THRESH",  "RATIO", "MAKE-UP", "ATTACK",
                                                   "RELEASE", "MIX",   "KNEE",    "LINK"};
            // The last two entries, KNEE and LINK, exist only in expert mode, so box[6] and box[7]
            // may be used only there. The order also matters to the switches below, which are
            // attached by index: 2 is MAKE-UP, 3 ATTACK, 4 RELEASE.
            const int boxes = expert ? 8 : 6;
            // Rounded up: eight boxes in two rows make four columns, six make three.
            const int cols = (boxes + rows - 1) / rows;
            const float cell = (K.w - 24.0f) / (float)cols;
            Rect box[8];
            for (int i = 0; i < boxes; ++i) {
                // Fills row by row. With four columns, box 5 lands in the second column of the
                // second row.
                box[i] = Rect{K.x + 12 + (float)(i % cols) * cell, K.y + 34 + (float)(i / cols) * 71,
                              cell - 8, 44};
                AddField(kParams[i], box[i], kLabels[i], "", false);
            }
            // A small control 6 pixels under a box. 44 + 6 + 17 = 67 still fits the row pitch of
            // 71, so it clears the row below.
            auto under = [&](const Rect& b, float dx, float width) {
                return Rect{b.x + dx, b.y + b.h + 6, width, 17};
            };
            AddHit(kSwitch, under(box[2], 0, 38), p::CompAutoMakeUp, 0,
                   "Auto make-up: learns 1-2 s, then holds");
            AddHit(kRelearn, under(box[2], 44, 22), -1, 0, "Learn again");
            AddHit(kSwitch, under(box[4], 0, 38), p::CompAutoRelease, 0, "Auto release: follows the music");
            // The spare places differ by mode: stereo link is a switch under ATTACK here, while
            // expert mode has the LINK box instead and puts the detector slider under THRESH.
            if (!expert)
                AddHit(kSwitch, under(box[3], 0, 62), p::CompStereoLink, 0,
                       "Stereo link: LINKED = both channels by the louder one, UNLINKED = each channel on "
                       "its own");
            else
                AddHit(kMiniSlider, under(box[0], -4, 118), p::CompPeakRms, kSliderAcross,
                       "Detector: fade from PEAK to RMS");
            // Button row.
            const float rowY = K.y + 34 + (float)(rows - 1) * 71 + 49;
            float scX = K.x + K.w - 52.0f;
            // Lines the button up with the LINK box, but not nearer than 116 pixels to the right
            // edge.
            if (expert) scX = std::min(K.x + K.w - 116.0f, box[7].x);
            if (!compScTop) AddHit(kSidechainButton, Rect{scX, rowY, 40, 19}, -1, kKeyComp, kSidechainTip);
            if (expert && CompHasAnalog()) {
                // Takes the sidechain button's place when that one is in the title bar. Otherwise
                // it goes to its right if 48 + 96 = 144 pixels fit before the margin, and else to
                // its left, where 110 leaves a gap of 14.
                float ax;
                if (compScTop)
                    ax = scX;
                else if (K.x + K.w - 12.0f >= scX + 144.0f)
                    ax = scX + 48.0f;
                else
                    ax = scX - 110.0f;
                AddHit(kAnalogSwitch, Rect{ax, rowY, 96, 19}, -1, 0, kAnalogTip);
            }
            break;
        }
        case kModGate: {
            const int gm = (int)std::lround(P(p::GateMode));
            // The row count is chosen from this number before the list below is built, so a knob
            // added there needs GateKnobCount to follow.
            const int dk = graph::GateKnobCount(gm, expert);
            const int rows = (bw - 68.0f) / (float)dk >= 74.0f ? 1 : 2;
            // 144 is 92 plus one more row at a pitch of 52.
            const float kh = rows == 1 ? 92.0f : 144.0f;
            // The plot and the knob box give up 44 pixels on the right: 34 for the gain column,
            // which runs the full height, and a gap of 10.
            const Rect G{x0, y0, bw - 44.0f, bh - kh - 8.0f};
            graphState.plotRects[id] = G;
            AddHit(kGraph, G, -1, kModGate, "Drag the T point");
            gateMeterRect = Rect{x0 + bw - 34.0f, y0, 34, bh};
            const Rect K{x0, y0 + G.h + 8.0f, bw - 44.0f, kh};
            graphState.gateKnobRect = K;
            // Six is the longest list, the expander's in expert mode; a further entry needs larger
            // arrays.
            int ps[6], n = 0;
            const char* ls[6];
            // Appends parameter and label together, so the two arrays stay in step and n counts
            // both.
            auto add = [&](int p, const char* l) {
                ps[n] = p;
                ls[n++] = l;
            };
            if (gm == 2) {
                // Upward mode limits its boost with MAX, parameter 21, where the other modes have
                // RANGE, parameter 20. It has no HOLD, even in expert mode.
                add(19, "THRESH"), add(22, "RATIO"), add(21, "MAX"), add(23, "ATTACK"), add(25, "RELEASE");
            } else if (gm == 1) {
                add(19, "THRESH"), add(22, "RATIO"), add(20, "RANGE"), add(23, "ATTACK");
                if (expert) add(24, "HOLD");
                add(25, "RELEASE");
            } else {
                add(19, "THRESH"), add(20, "RANGE"), add(23, "ATTACK");
                if (expert) add(24, "HOLD");
                add(25, "RELEASE");
            }
            // Counted from the list really built, so the boxes fill the width whether or not HOLD
            // is there.
            const int cols = (n + rows - 1) / rows;
            const float cell = (K.w - 24.0f) / (float)cols;
            for (int i = 0; i < n; ++i)
                AddField(ps[i],
                         Rect{K.x + 12 + (float)(i % cols) * cell, K.y + 34 + (float)(i / cols) * 52,
                              cell - 8, 44},
                         ls[i], "", false);
            break;
        }
        case kModEq:
            LayoutGraphEqBody(Rect{x0, y0, bw, bh});
            break;
        case kModSat: {
            // The curve is as wide as the body is high, up to the limit, which is a little larger
            // in the enlarged card.
            const float g = std::min(bh, large ? 140.0f : 132.0f);
            graphState.plotRects[id] = Rect{x0, y0, g, bh};
            const float R = x0 + g + 16.0f;
            // The controls take the remaining width up to a cap, so they don't stretch across a
            // wide card.
            const float s = std::min(x0 + bw - R, large ? 300.0f : 400.0f);
            satSegRect = Rect{R, y0 + 2, s, 30};
            AddHit(kSegment, satSegRect, p::SatType, 4,
                   "EVEN: mostly 2nd harmonic (tube) / ODD: 3rd (transformer, tape) / HEAVY: a clipper / "
                   "CRUSH: a "
                   "pedal");
            // Expert mode shares the selector's width between DRIVE and MIX with 12 pixels between
            // them; otherwise DRIVE has it alone.
            const float u = expert ? (s - 12.0f) / 2.0f : s;
            AddField(p::SatDrive, Rect{R, y0 + 50, u, 46}, "DRIVE",
                     "Drive into the curve; the level stays matched at -18 dBFS", false);
            if (expert)
                AddField(p::SatMix, Rect{R + u + 12, y0 + 50, u, 46}, "MIX", "Dry / saturated", false);
            break;
        }
        case kModDeEsser: {
            // Two equal halves with a gutter of 18; the split line runs down its middle.
            const float half = (bw - 18.0f) / 2.0f;
            dsSplitX = x0 + half + 9.0f;
            for (int i = 0; i < 2; ++i) {
                const float bx = x0 + (float)i * (half + 18.0f);
                AddHit(kSwitch, Rect{bx, y0 + 6, 26, 24}, i == 0 ? p::DeEsser1On : p::DeEsser2On, 0,
                       i == 0 ? "Band 1 on / off" : "Band 2 on / off");
                // At most 150 wide, and 118 less than the half when that is smaller.
                dsModeRects[i] = Rect{bx + 32, y0 + 6, std::min(half - 118.0f, 150.0f), 24};
                AddHit(
                    kSegment, dsModeRects[i], i == 0 ? p::DeEsser1Mode : p::DeEsser2Mode, 2,
                    "SPLIT: only this band's range is turned down / WIDE: the whole signal, like a classic "
                    "de-esser");
                // The 34 pixels kept free take the listen switch, 26 wide after a gap of 6.
                dsTypeSegRects[i] = Rect{bx, y0 + 38, std::min(half - 34.0f, 260.0f), 24};
                AddHit(kSegment, dsTypeSegRects[i], i == 0 ? p::DeEsser1Type : p::DeEsser2Type, 3,
                       "Click: HI SHELF (everything above FREQ) / BELL (around FREQ) / NOTCH (narrow, right "
                       "on FREQ)");
                // The card has no type cycle button: its listen switch sits where the panel's would.
                AddHit(kSwitch, Rect{dsTypeSegRects[i].x + dsTypeSegRects[i].w + 6, y0 + 38, 26, 24},
                       p::DeEsserListen, i + 1,
                       i == 0 ? "Listen: hear only what band 1 hears (to find its FREQ)"
                              : "Listen: hear only what band 2 hears (to find its FREQ)");
                // The two gaps of 6 come off first, then FREQ gets 38 percent, Q 26 and RANGE the
                // rest. A half of 212 gives 76, 52 and 72, so rounding can't leave the row short.
                const float a = half - 12.0f;
                const float fw = 0.38f * a, qw = 0.26f * a, rw = a - fw - qw;
                const char* rangeTip =
                    "RANGE: the most this band turns down. Drag the red cap on the GR column down for more "
                    "(double-click: type, Cmd-click: -6 dB)";
                AddField(
                    i == 0 ? p::DeEsser1Freq : p::DeEsser2Freq, Rect{bx, y0 + 70, fw, 44}, "FREQ",
                    "Frequency: where this band works (1 - 16 kHz); its LISTEN button helps to find the hiss",
                    false);
                AddField(i == 0 ? p::DeEsser1Q : p::DeEsser2Q, Rect{bx + fw + 6, y0 + 70, qw, 44}, "Q", "",
                         false);
                AddField(i == 0 ? p::DeEsser1Range : p::DeEsser2Range,
                         Rect{bx + fw + qw + 12, y0 + 70, rw, 44}, "RANGE", rangeTip, false);
                const float s = bottom - y0 - 140.0f;
                // The graph is at least 120 high, so on a short card it may reach past the body.
                // The fader is 20 taller and starts 10 higher, so it extends 10 pixels past the
                // graph at both ends.
                const float gh = s > 120.0f ? s : 120.0f;
                const float ch = s > 120.0f ? s + 20.0f : 140.0f;
                dsBandGraphRects[i] = Rect{bx, y0 + 128, half - 86.0f, gh};
                dsFaderRects[i] = Rect{bx + half - 82.0f, y0 + 118, 82, ch};
                AddHit(
                    kMiniSlider, dsFaderRects[i], i == 0 ? p::DeEsser1Threshold : p::DeEsser2Threshold,
                    kSliderThreshold,
                    "Threshold: how far the sibilance may rise against the rest of the signal before it is "
                    "turned "
                    "down (Shift: fine); the red column beside it shows how much this band turns down now");
                // The fader's rectangle is divided into three columns after an 11 pixel margin.
                // The third gets its own record for RANGE, lying over the threshold record that
                // covers the whole rectangle.
                const float cw = (82.0f - 11.0f) / 3.0f;
                AddHit(kMiniSlider, Rect{dsFaderRects[i].x + 11 + 2 * cw, dsFaderRects[i].y, cw, ch},
                       i == 0 ? p::DeEsser1Range : p::DeEsser2Range, kSliderRange, rangeTip);
            }
            break;
        }
        case kModPlugin:
        case kModPlugin2:
            LayoutPlug(Rect{x0, y0, bw, bh}, id);
            break;
        case kModLowReso:
            resoRect = Rect{x + 22, y + 47, w - 134, 30};
            AddHit(kMiniSlider, resoRect, p::LowReso, kSliderPlain,
                   "LOW RESO: a broad +4 dB lift in the low end, the thump of a kick or a bass. Left: "
                   "centred at 65 "
                   "Hz (like a classic desk's bass at 60 Hz), right: centred higher, up to 127 Hz, into the "
                   "low mids");
            break;
        default:
            break;
    }
    // The value boxes inside these dark boxes need no well of their own on light plates.
    if (id == kModEq) graphState.graphDarkBoxes[0] = graphState.eqBandBoxRect;
    // Copied after the switch, because the body code above is what fills these rectangles.
    if (id == kModComp) graphState.graphDarkBoxes[1] = graphState.compKnobRect;
    if (id == kModGate) graphState.graphDarkBoxes[2] = graphState.gateKnobRect;
}

// Lays out the EQ body from the top down and ends with the selected band's box. The lowest 108
// pixels belong to that box and aren't part of the draggable graph. Offsets from the bottom must
// agree with DrawEqReadouts, which reads the same rectangle back from plotRects.
void Editor::LayoutGraphEqBody(const Rect& B) {
    const float x0 = B.x, y0 = B.y, bw = B.w, bottom = B.y + B.h;
    graphState.plotRects[kModEq] = B;
    AddHit(
        kGraph, Rect{x0, y0, bw, B.h - 108.0f}, -1, kModEq,
        "Drag a point: frequency and gain; wheel: Q; Shift: listen to the band; LC / HC: low and high cut");
    const graph::Axis A = EqAxis();

    // Band chips and listen buttons across the top of the plot.
    static const float kChip[4] = {47, 75, 79, 52};
    float c[4], sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // A chip may take a quarter of the axis less 34, of which 24 go to its listen button and
        // the gap before it. Otherwise its width follows the text scale.
        c[i] = std::min(A.w / 4.0f - 34.0f, TextScale() * kChip[i] - 1.0f);
        sum += c[i] + 24.0f;
    }
    // The leftover width is shared by the three gaps between the bands. For an axis of 400 at
    // scale 1 the chips are 46, 66, 66 and 51, sum is 325 and the gap 21. A narrow plot keeps at
    // least 4.
    const float g = std::max(4.0f, (A.w - 12.0f - sum) / 3.0f);
    float x = A.x + 4.0f;
    for (int i = 0; i < 4; ++i) {
        AddHit(kBandOn, Rect{x, A.y - 2, c[i], 18}, kBandParams[i].on, i, "Band on / bypass");
        AddHit(kListenBand, Rect{x + c[i] + 4, A.y - 2, 20, 18}, -1, i, "Listen to this band alone");
        x += c[i] + 24.0f + g;
    }

    // Analyzer legend.
    static const char* const kNames[6][2] = {{"LEFT", "RIGHT"}, {"MID", "SIDE"}, {"LEFT", ""},
                                             {"RIGHT", ""},     {"MID", ""},     {"SIDE", ""}};
    // Same setting and same clamp as DrawEqLegend, so the record widths belong to the names drawn
    // later.
    const int ch = std::clamp(UiInt("ui.ana.ch", 0), 0, 5);
    const float ly = A.y + 27.0f;
    x = A.x + 4.0f;
    for (int k = 0; k < 2; ++k) {
        const std::string name = kNames[ch][k];
        // Single-channel views have one name only; the peak hold entry then moves up into the free
        // place.
        if (name.empty()) continue;
        // 36 pixels for the colour bar and margins plus 8.6 per letter: 70.4 for LEFT. The fixed
        // 113.4 of the peak hold entry is the same sum for its nine characters.
        const float wd = (float)name.size() * 8.6f + 36.0f;
        AddHit(kAnalyzerTrace, Rect{x, ly - 11, wd, 22}, -1, k, "Show / hide this curve");
        x += wd + 8.0f;
    }
    AddHit(kAnalyzerTrace, Rect{x, ly - 11, 113.4f, 22}, -1, kHoldTrace,
           "Peak hold (double-click the spectrum resets it)");
    AddHit(kAnalyzerAvg, Rect{A.x + A.w - 50, ly - 10, 46, 20}, -1, 0,
           "Average: the white mist shows the spectrum over the last seconds");
    // Sits in the margin right of the plot, centred on the keyboard's row, which DrawEqReadouts
    // places 152 to 116 pixels above the bottom.
    AddHit(kKeyboardButton, Rect{A.x + A.w + 10, bottom - 145, 32, 22}, -1, 0,
           UiInt("ui.ana.kb", 0) != 0 ? "Hide the keyboard" : "Show the keyboard");

    // The selected band's box.
    const int b = graphState.selectedBand;
    // With no band selected the box rectangle isn't set here; once cleared it stays empty, and the
    // drawing code shows its hint.
    if (b < 0 || b > 3) return;
    const float bwid = expert ? 469.0f : 276.0f;
    // The side margin shrinks from 8 to 2 when the box hardly fits.
    const float m = bwid > bw - 16.0f ? 2.0f : 8.0f;
    float bx = A.X(P(kBandParams[b].freq)) - bwid / 2.0f;
    // A box wider than the body less both margins is centred and may overhang. This also keeps
    // std::clamp from getting a lower bound above its upper one: at bw = 480 the 469 wide box can
    // still move between 2 and 9.
    if (bwid > bw - 4.0f)
        bx = x0 + (bw - bwid) / 2.0f;
    else
        bx = std::clamp(bx, x0 + m, x0 + bw - m - bwid);
    // Leaves 18 pixels under the strip's top edge, enough for the 8 pixel pointer and the end of
    // the leader line, and 12 below the box.
    const float by = bottom - 90.0f;
    graphState.eqBandBoxRect = Rect{bx, by, bwid, 78};
    AddHit(kSwitch, Rect{bx + 6, by + 4, 16, 16}, kBandParams[b].on, 0, "Band on / bypass");
    AddHit(kBandClose, Rect{bx + bwid - 22, by + 3, 18, 18}, -1, 0, "Close");
    const bool shelf = BandInfo(b).shelfCapable;
    // The tip branches like the type text in DrawEqReadouts, so it offers what a click can reach.
    const char* typeTip = expert && BandTypes(b)
                              ? (shelf ? "Click: RES SHELF, SHELF or BELL" : "Click: WIDE, NARROW or BELL")
                              : (shelf ? "Click: shelf or bell" : "This band is always a bell");
    AddHit(kBandType, Rect{bx + 9, by + 32, 60, 38}, -1, b, typeTip);
    AddField(kBandParams[b].gain, Rect{bx + 75, by + 32, 60, 38}, "GAIN", "", false);
    AddField(kBandParams[b].freq, Rect{bx + 141, by + 32, 60, 38}, "FREQ", "", false);
    // Expert mode moves Q 20 pixels to the right to make room for the proportional Q switch in
    // front of it.
    AddField(kBandParams[b].q, Rect{bx + (expert ? 227.0f : 207.0f), by + 32, 60, 38}, "Q", "", false);
    // The controls from here on lie beyond the 276 pixel box that the simple mode draws.
    if (!expert) return;
    // A band whose Q is fixed gets no link switch; the gap simply stays empty.
    if (!EqQFixed(b))
        AddHit(kSwitch, Rect{bx + 203, by + 42, 18, 18}, kBandParams[b].propQ, 0,
               "Proportional Q: links gain and Q like SSL consoles. More gain, narrower bell; at 7.5 dB the "
               "set Q, at "
               "15 dB twice. The arrow shows the Q in effect");
    AddHit(kSwitch, Rect{bx + 295, by + 30, 40, 42}, kBandParams[b].dynamic, 0,
           "Dynamic EQ: the band cuts by up to RANGE while its own range gets louder than THRESH (2.5:1). "
           "Attack and "
           "release follow the frequency");
    AddField(kBandParams[b].dynRange, Rect{bx + 343, by + 32, 56, 38}, "RANGE",
             "Dynamic EQ: the deepest extra cut", false);
    AddField(kBandParams[b].dynThreshold, Rect{bx + 403, by + 32, 58, 38}, "THR",
             "Dynamic EQ: the level in the band that starts the cut. AUTO: the band's usual level", false);
    // Overlaps the upper right part of the THR field; both end at 461, which is 8 pixels before
    // the box's edge.
    AddHit(kSwitch, Rect{bx + 429, by + 29, 32, 15}, kBandParams[b].dynAutoThr, 0,
           "AUTO threshold: the band's usual level (3 s)");
}

}  // namespace ui
}  // namespace chstrip
