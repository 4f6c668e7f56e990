// Bodies of the GATE, EQ and DE-ESSER panels: their knobs, switches, sliders and the
// rectangles their drawers read.
#include <algorithm>
#include <cmath>

#include "common/Params.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {
constexpr float kTextScale = 1.3f;
}  // namespace

// Builds the two knob rows from the mode and the expert flag, then places them by their count. The
// mode decides which parameters get a knob, so a change of mode needs a new layout.
void Editor::LayoutGate(const Rect& I) {
    const bool modern = !vintagePlates;
    const bool mock = UiInt("ui.mock.gateval") != 0;
    gateSegRect = Rect{I.x + 8, I.y + 38, I.w - 42, 30};
    AddHit(kSegment, gateSegRect, p::GateMode, 3, "Gate / Expander / Upward expander");
    gateMeterRect = Rect{I.x + 8, I.y + 74, I.w - 16, 66};

    const float mode = P(p::GateMode);
    // NaN counts as mode 0, since rounding it to an integer gives no defined result. Other values
    // are rounded and held to 0..2: 1.6 becomes 2.
    const int m = mode != mode ? 0 : std::clamp((int)std::lround(mode), 0, 2);
    struct K {
        int param;
        const char* label;
    };
    // Three entries are the most a row can get: THRESH, RATIO and MAX or RANGE above, ATT, HOLD
    // and REL below. A fourth would need larger arrays and another spacing in row.
    K row1[3], row2[3];
    int n1 = 0, n2 = 0;
    row1[n1++] = {p::GateThreshold, "THRESH"};
    if (m >= 1) row1[n1++] = {p::GateRatio, "RATIO"};
    row1[n1++] = m == 2 ? K{p::UpwardMax, "MAX"} : K{p::GateRange, "RANGE"};
    row2[n2++] = {p::GateAttack, "ATT"};
    if (m < 2 && expert) row2[n2++] = {p::GateHold, "HOLD"};
    row2[n2++] = {p::GateRelease, "REL"};

    const int c = Console();
    const float f = vintagePlates && expert && c == 4   ? 12.0f
                    : vintagePlates && expert && c == 2 ? 8.0f
                                                        : 0.0f;
    const float m14 = modern && mock ? 14.0f : 0.0f;
    const float e = modern ? 12.0f : 0.0f;
    auto row = [&](const K* ks, int n, float y) {
        for (int k = 0; k < n; ++k) {
            // Two knobs sit at the quarters, three at the sixths. With I.w = 300 that is 75 and
            // 225, or 50, 150 and 250.
            const float cx = n == 2 ? I.x + (k == 0 ? I.w / 4 : 3 * I.w / 4) : I.x + (2 * k + 1) * I.w / 6;
            AddKnob(ks[k].param, cx, y, 26.25f, ks[k].label, "");
        }
    };
    row(row1, n1, I.y + 206);
    row(row2, n2, I.y + 290 + f + m14 + e);
    // Lies 38 px below the centres of the second row (52 with the mock spacing) and reaches 16 px
    // past the centres of a two-knob row on both sides.
    stripState.gateTimeRect = Rect{I.x + I.w / 4 - 16, I.y + 328 + f + 2 * m14 + e, I.w / 2 + 32, 8};
}

void Editor::LayoutEq(const Rect& I) {
    const bool mock = UiInt("ui.mock.gateval") != 0 && !vintagePlates;
    // The rows start at 34 px, so of the 36 px taken off, 2 remain free under the last one.
    const float bh = (I.h - 36) / 4;
    const bool midTypes = host->UiValue("ui.eq.midtypes", "1") == "1";
    static const float kNameWidth[4] = {66, 94, 98, 71};  // BASS, LOW MID, HIGH MID, HIGH
    for (int i = 0; i < 4; ++i) {
        // Screen rows run from HIGH at the top down to BASS, while the band tables run from BASS
        // up, so row 0 is band 3. Everything per band is indexed by n, and i serves only for the
        // height.
        const int n = 3 - i;
        const int P0 = kBandParams[n].on;
        const float yb = I.y + 34 + i * bh;
        stripState.eqRowRects[n] = Rect{I.x, yb, I.w, bh};
        // Scales the name width except for a fixed 19 px: for BASS 1.3 * 47 + 19 = 80.1. The
        // listen button and the type segments both start from this width.
        const float tw = kTextScale * (kNameWidth[n] - 19) + 19;
        AddHit(kBandOn, Rect{I.x + 8, yb + 6, tw - 4, 20}, P0, n, "Band on / off");
        AddHit(kListenBand, Rect{I.x + 8 + tw, yb + 6, 22, 20}, -1, n, "Listen to this band alone");
        const bool shelfBand = n == 0 || n == 3;
        if (expert) {
            if (shelfBand || midTypes) {
                // Normally 150 px wide and 10 px from the right edge, but it starts no earlier
                // than 8 px after the listen button. For HIGH MID at I.w = 300 that limit is 159.7
                // instead of 140, so the segments shrink to 130.3 px.
                const float x = std::max(I.x + 38 + tw, I.x + I.w - 160);
                AddHit(kSegment, Rect{x, yb + 5, I.x + I.w - 10 - x, 24}, kBandParams[n].type, 3,
                       shelfBand ? "RES SHELF (shelf with its counter dip), SHELF or BELL"
                                 : "WIDE, NARROW (the width follows the gain) or BELL (Q knob)");
            }
        } else if (shelfBand) {
            AddHit(kSegment, Rect{I.x + I.w - 120, yb + 5, 110, 24}, kBandParams[n].shelf, 2,
                   "Shelf or bell");
        }
        const float yk = yb + bh - 32 - (mock ? 4.0f : 0.0f);
        AddKnob(kBandParams[n].gain, I.x + 52, yk - 26.25f, 26.25f, "GAIN", "");
        AddKnob(kBandParams[n].freq, I.x + I.w / 2, yk - 57, 35, "FREQ", "");
        AddKnob(kBandParams[n].q, I.x + I.w - 52, yk - 26.25f, 26.25f, "Q", "");
    }
}

// Two equal columns, each with switches and knobs on the left and a fader on the right. At R.w =
// 300 a column is 134 px: 61 for the controls, a 6 px gap and 67 for the fader.
void Editor::LayoutDs(const Rect& R) {
    stripState.dsGrRect = Rect{};
    for (int k = 0; k < 2; ++k) dsTypeSegRects[k] = dsBandGraphRects[k] = Rect{};
    const float cw = (R.w - 32) / 2;
    dsSplitX = R.x + 10 + cw + 6;
    const float sw = std::max(66.0f, std::round(cw / 2));
    const float o = cw - sw - 6;
    struct Band {
        int on, type, mode, freq, thresh, range, q;
        const char *onTip, *listenTip;
    };
    // The numbers are parameter indices in the order of Band's members, so reordering the struct
    // means reordering both rows.
    static const Band kBands[2] = {
        {101, 96, 90, 87, 88, 89, 103, "Band 1 on / off",
         "Listen: hear only what band 1 hears (to find its FREQ)"},
        {102, 97, 100, 93, 94, 95, 104, "Band 2 on / off",
         "Listen: hear only what band 2 hears (to find its FREQ)"},
    };
    for (int k = 0; k < 2; ++k) {
        const Band& b = kBands[k];
        const float xk = R.x + 10 + k * (cw + 12);
        AddHit(kSwitch, Rect{xk, R.y + 45, 22, 22}, b.on, 0, b.onTip);
        AddHit(kSwitch, Rect{xk + 26, R.y + 45, 24, 22}, p::DeEsserListen, k + 1, b.listenTip);
        dsTypeBtnRects[k] = Rect{xk, R.y + 73, o, 24};
        AddHit(
            kSwitch, dsTypeBtnRects[k], b.type, 0,
            "Click: HI SHELF (everything above FREQ) / BELL (around FREQ) / NOTCH (narrow, right on FREQ)");
        dsModeRects[k] = Rect{xk, R.y + 103, o, 22};
        AddHit(
            kSegment, dsModeRects[k], b.mode, 2,
            "SPLIT: only this band's range is turned down / WIDE: the whole signal, like a classic de-esser");

        // FREQ and Q, centred in the part left of the slider; Q at the bottom, never too close.
        const float cx = xk + o / 2;
        // While the radius isn't clamped, the hit is 2 px narrower than the control part. Only the
        // lower limit of 9 can make it too wide, which happens when o is below 30.
        const float r = std::clamp((o - 14) / 2, 9.0f, 18.75f);
        const float yF = R.y + 153 + r;
        // Puts the lower rim of Q 16 px above the panel's bottom, but keeps at least 12 px between
        // the two knob hits. At r = 18.75 the minimum distance of 71.5 takes over once the panel
        // is lower than 278 px.
        const float d = std::max(R.y + R.h - 16 - r - yF, 2 * r + 34);
        auto knob = [&](int param, float cy, const char* label, const char* tip) {
            knobs.push_back(KnobPos{param, cx, cy, r, label});
            Rect hr{cx - r - 6, cy - r - 16, 2 * r + 12, 2 * r + 22};
            // Cuts the hit to the control part so that it doesn't reach into the fader or the next
            // column.
            if (o < 2 * r + 12) {
                hr.x = xk;
                hr.w = o;
            }
            AddHit(kKnob, hr, param, 0, tip);
        };
        knob(b.freq, yF, "FREQ",
             "Frequency: where this band works (1 - 16 kHz); its LISTEN button helps to find the hiss");
        knob(b.q, yF + d, "Q",
             "Q: how wide the band is (low = wide); with HI SHELF how steep the shelf rises");

        dsFaderRects[k] = Rect{xk + cw - sw, R.y + 44, sw, R.h - 50};
        AddHit(kMiniSlider, dsFaderRects[k], b.thresh, kSliderThreshold,
               "Threshold: how far the sibilance may rise against the rest of the signal before it is turned "
               "down "
               "(Shift: fine); the red column beside it shows how much this band turns down now");
        const Rect& F = dsFaderRects[k];
        const float margin = F.w >= 70 ? 11.0f : 0.0f;
        const float t = (F.w - margin) / 3;
        // Covers the right third of the fader, on top of the threshold hit that spans all of it.
        // For a 100 px fader the margin is 11, a third is 29.67 and this part starts at 70.33.
        AddHit(kMiniSlider, Rect{F.x + margin + 2 * t, F.y, t, F.h}, b.range, kSliderRange,
               "RANGE: the most this band turns down. Drag the red cap on the GR column down for more "
               "(double-click: "
               "type, Cmd-click: -6 dB)");
    }
}

}  // namespace ui
}  // namespace chstrip
