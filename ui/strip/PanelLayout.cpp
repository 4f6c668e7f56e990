// Module panel layout: the header row every module panel shares, and the bodies of the
// input, FILTER, COMPRESSOR, SAT and LOW RESO panels as hits, knobs and rectangles.
#include <algorithm>
#include <cmath>

#include "common/Params.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {

// The text scale of the kit; it never changes.
constexpr float kTextScale = 1.3f;

// Width reserved for each module's title in its header row.
constexpr float kTitleWidth[kNumModules] = {72, 130, 56, 30, 144, 112, 78, 104, 96};
// Compressor types per console model: CLEAN, BRITISH SOLID STATE, BRITISH CLASSIC, AMERICAN, BRITISH STUDIO.
constexpr int kCompTypes[5] = {4, 2, 2, 4, 3};

// Indexed by Console(), in step with kCompTypes. Each text names its types in segment order: four
// for console 0, two each for consoles 1 and 2, four for console 3 and three for console 4. Change
// both tables together.
const char* const kCompTypeTips[5] = {
    "CLEAN: neutral / OPTO: soft knee, program dependent release / VCA: firm, the ratio as labelled / FET: "
    "very "
    "fast, punchy, ratio pushes harder",
    "CHANNEL: the soft channel compressor / BUS: the firmer bus compressor with its two-stage auto release",
    "CHANNEL: the channel compressor, soft knee, fast / DIODE BRIDGE: the bus compressor, hard knee up to "
    "2:1, "
    "soft from 3:1, slower attack",
    "CH FF: channel compressor in feed forward / CH FB: in feedback, gentle, never past 3:1 / BUS FF, BUS "
    "FB: the "
    "bus compressor in feed forward (the ratio as labelled) or feedback (gentle, about 2:1); KNEE goes from "
    "hard "
    "to soft",
    "COMP: a soft 2:1 leveller / LIMIT: about 8:1 / TUBE: slow vari-mu, recovery 0.5 to 3 s"};

const char* const kCompScTip =
    "SIDECHAIN: opens its window (internal / external key, HPF, bell, LPF); lit while in use";
// Shared by the high-pass and low-pass sliders. DrawFilter follows the last sentence: it dims the
// resonance row unless the slope is above 6.
const char* const kResonanceTip =
    "RESONANCE: a bump at the filter's corner, up to about +9 dB (like the Tevrin Omni Channel's filters). "
    "Not at "
    "6 dB/oct";
const char* const kTrimTip = "Input trim before all modules";

}  // namespace

// Enters the knob twice: in knobs with its centre and radius, and as a hit that reaches 6 px past
// the rim at the sides and below, and 16 px above it. At r = 26.25 the hit is 64.5 by 74.5 px.
// Anything placed beside a knob has to clear these margins.
void Editor::AddKnob(int param, float cx, float cy, float r, const char* label, const char* tip) {
    knobs.push_back(KnobPos{param, cx, cy, r, label});
    AddHit(kKnob, Rect{cx - r - 6, cy - r - 16, 2 * r + 12, 2 * r + 22}, param, 0, tip);
}

// The hit has the kind kKnob, as a round knob's has, but covers exactly r with no margin, and the
// entry goes into fields instead of knobs.
void Editor::AddField(int param, const Rect& r, const char* name, const char* tip, bool flag) {
    AddHit(kKnob, r, param, 0, tip);
    fields.push_back(Field{param, r, name, flag});
}

void Editor::LayoutModule(int id, int chainIndex, const Rect& R, float half) {
    if (id < 0 || id >= kNumModules) return;
    const float v = vintagePlates ? 10.0f : 0.0f;
    modRect[id] = R;
    chainSlot[id] = chainIndex;

    // Header row: on / bypass, open large, the settings button.
    const bool wideOn = id == kModComp || id == kModDeEsser || id == kModGate ||
                        (id == kModEq && !(vintagePlates && !expert));
    // The switch is 44 px wide. An offset of 88 leaves room on its right for the gear, which
    // starts 6 px after it; 52 leaves just an 8 px margin where there is no gear. The EQ condition
    // in wideOn has to agree with the one that adds its gear below.
    const float b = wideOn ? 88.0f : 52.0f;
    AddHit(kSwitch, Rect{R.x + R.w - v - b, R.y + 6, 44, 20}, kModuleOnParams[id], 0,
           "Module on / bypass (right-click works too)");
    AddHit(kOpenLarge, Rect{R.x + 36 + kTitleWidth[id] + v, R.y + 7, 18, 18}, -1, id, "Open large");
    const Rect gear{R.x + R.w - 38 - v, R.y + 4, 28, 24};
    switch (id) {
        case kModComp:
            AddHit(kCompSettingsButton, gear, -1, 0, "Compressor settings: auto make-up, analog behaviour");
            break;
        case kModGate:
            AddHit(kGateSettingsButton, gear, -1, 0, "Gate settings: SIDECHAIN (key filter, external key)");
            // Ends 96 px from the right edge (plus v), which is 8 px before the on switch at 88.
            AddHit(kSidechainButton, Rect{R.x + R.w - v - 136, R.y + 6, 40, 20}, -1, kKeyGate,
                   "SIDECHAIN: key filter (HPF / LPF) and external key; lit while in use");
            break;
        case kModEq:
            if (!(vintagePlates && !expert))
                AddHit(kEqSettingsButton, gear, -1, 0,
                       "EQ settings: values at the knobs, WIDE / NARROW for the mid bands");
            break;
        case kModDeEsser:
            AddHit(kDsSettingsButton, gear, -1, 0, "ATTACK and RELEASE of both bands");
            break;
        default:
            break;
    }

    // The controls sit at their natural places, centred in the added height.
    const Rect I{R.x, R.y + half, R.w, R.h - 2 * half};
    const bool modern = !vintagePlates;
    const bool mock = UiInt("ui.mock.gateval") != 0;

    switch (id) {
        case kModFilter: {
            // The 24 px are three gaps of 8: left, between the boxes and right. With I.w = 324
            // each box is 150 wide, at 8 to 158 and 166 to 316.
            const float w = (I.w - 24) / 2;
            const float h = 90 + (modern && mock ? 14.0f : 0.0f) + (expert ? 18.0f : 0.0f);
            const Rect H{I.x + 8, I.y + 42, w, h}, L{I.x + 16 + w, I.y + 42, w, h};
            filterBoxes[0] = H;
            filterBoxes[1] = L;
            // Both switches have their centre 18 px in from the box's outer edge and 67 px down,
            // the point where DrawFilter draws the lamp. Move the two together.
            AddHit(kSwitch, Rect{H.x + 7, H.y + 56, 22, 22}, p::HpfOn, 0, "High-pass on / off");
            AddHit(kSwitch, Rect{L.x + L.w - 29, L.y + 56, 22, 22}, p::LpfOn, 0, "Low-pass on / off");
            AddKnob(p::HpfFreq, H.x + H.w - 54, H.y + 44, 27.5f, "", "High-pass frequency");
            AddKnob(p::LpfFreq, L.x + 54, L.y + 44, 27.5f, "", "Low-pass frequency");
            if (expert) {
                AddHit(kMiniSlider, Rect{H.x + 8, H.y + H.h - 16, H.w - 16, 13}, p::HpfResonance,
                       kSliderPlain, kResonanceTip);
                AddHit(kMiniSlider, Rect{L.x + 8, L.y + L.h - 16, L.w - 16, 13}, p::LpfResonance,
                       kSliderPlain, kResonanceTip);
                // Placed 6 px under the boxes, so it follows their height. It is filled in expert
                // mode only and not cleared otherwise.
                slopeRect = Rect{I.x + I.w - 160, H.y + H.h + 6, 152, 22};
                AddHit(kSegment, slopeRect, p::FilterSlope, 4, "Slope: how steep the filters cut");
            }
            break;
        }
        case kModComp: {
            const float s = R.x + R.w - v - 136;
            // The sidechain button goes into the header if it starts at least 26 px after the
            // title: 18 px for the open-large button and 8 px of gap. Without vintage plates that
            // needs a panel of 328 px or more; with them 348 px. In a narrower panel the button
            // moves down beside the lowest knob row.
            compScTop = s >= R.x + 36 + 130 + v + 26;
            if (compScTop) AddHit(kSidechainButton, Rect{s, R.y + 6, 40, 20}, -1, kKeyComp, kCompScTip);
            // Emptied first, so that a layout without type segments doesn't keep the rectangle of
            // an earlier one.
            compTypeRect = Rect{};
            const int c = Console();
            float Y = I.y;
            // The range test on c guards the reads of both console tables. The segments are 24 px
            // high plus an 8 px gap, and everything further down is measured from Y, so adding 32
            // shifts the whole body.
            if (expert && c >= 0 && c <= 4 && kCompTypes[c] >= 2) {
                compTypeRect = Rect{I.x + 8 + v, I.y + 40, I.w - 16 - 2 * v, 24};
                AddHit(kSegment, compTypeRect, p::CompType, kCompTypes[c], kCompTypeTips[c]);
                Y += 32;
            }
            stripState.compGrRect = Rect{I.x + 8, Y + 40, I.w - 16, 140};
            const Rect& G = stripState.compGrRect;
            AddHit(kChoice, Rect{G.x + G.w - 78, Y + 44, 34, 16}, -1, choice::kNeedle, "Needle meter");
            AddHit(kChoice, Rect{G.x + G.w - 42, Y + 44, 34, 16}, -1, choice::kLed, "LED meter");

            // Three equal columns, with the third moved 6 px left to make room for the re-learn
            // button. With I.w = 300 the centres are 50, 150 and 244, and the button, which starts
            // where the MAKE-UP knob's hit ends, covers 276.25 to 292.25.
            const float x1 = I.x + I.w / 6, x2 = I.x + I.w / 2, x3 = I.x + 5 * I.w / 6 - 6;
            const float y1 = Y + 242;
            // Extra distance between the first and second knob rows. Since y3 is counted from y2,
            // the third row moves down with it.
            float e2 = 0;
            if (vintagePlates && expert && c == 4)
                e2 = 12;
            else if (vintagePlates && expert && c == 2)
                e2 = 8;
            else if (modern && mock)
                e2 = 10;
            const float y2 = Y + 340 + e2;
            const float y3 = y2 + 76 + (modern && mock ? 16.0f : 0.0f);
            const float r = 26.25f;
            AddKnob(p::CompThreshold, x1, y1, r, "THRESH",
                    "Threshold: above this level the compressor works");
            AddKnob(p::CompRatio, x2, y1, r, "RATIO", "Ratio (the end position is LIMIT)");
            AddKnob(p::CompMakeUp, x3, y1, r, "MAKE-UP", "Make-up gain");
            // The left rim that the auto make-up switch is set against. 34.125 is 1.3 times the
            // knob radius 26.25, so on console 4 with vintage plates in expert mode the switch
            // moves 7.875 px further left.
            const float a = x3 - (vintagePlates && expert && c == 4 ? 34.125f : 26.25f);
            AddHit(kSwitch, Rect{a - 30, y1 - 10, 18, 26}, p::CompAutoMakeUp, 0,
                   "Auto make-up on / off (learns 1-2 s, then holds)");
            AddHit(kRelearn, Rect{x3 + 32.25f, y1 - 9, 16, 18}, -1, 0, "Re-learn the auto make-up");
            if (expert)
                AddHit(kMiniSlider, Rect{x1 + 34.025f, y1 - 30, 24, 54}, p::CompPeakRms, kSliderUpright,
                       "Detector: fade from PEAK (bottom) to RMS (top)");
            AddKnob(p::CompAttack, x1, y2, r, "ATT", "Attack time");
            AddKnob(p::CompRelease, x2, y2, r, "REL", "Release time");
            AddHit(kSwitch, Rect{x2 + 38.25f, y2 - 10, 18, 26}, p::CompAutoRelease, 0,
                   "Auto release (program dependent)");
            AddKnob(
                108, x3, y2, r, "MIX",
                "Mix: 100 % = only the compressed signal, lower = parallel compression (the dry signal mixed "
                "back in)");
            if (expert) {
                // The two small knobs are 52 px apart and their hits 49.5 px wide, which leaves
                // 2.5 px between them. A larger radius would make the hits overlap unless the
                // offset of 26 grows too.
                AddKnob(p::CompKnee, x3 - 26, y3, 18.75f, "KNEE", "Knee width");
                AddKnob(
                    74, x3 + 26, y3, 18.75f, "LINK",
                    "Stereo link: 100 % = both channels by the louder one, 0 % = each channel on its own");
                const bool analog = CompHasAnalog();
                if (analog)
                    AddHit(kAnalogSwitch, Rect{R.x + 14 + v, y3 - 19, 112, 20}, -1, 0,
                           "ANALOG: the compressor's analog behaviour as measured (saturation, ripple in the "
                           "low "
                           "end, frequency response), loudness matched. The gear sets how much");
                // Fallback for a panel too narrow for the header button. Below the analog switch,
                // which ends at y3 + 1, the button starts at y3 + 7 and is 24 px high; without
                // that switch it is centred on the knob row.
                if (!compScTop)
                    AddHit(kSidechainButton,
                           analog ? Rect{R.x + 14 + v, y3 + 7, 40, 24} : Rect{R.x + 14 + v, y3 - 14, 40, 28},
                           -1, kKeyComp, kCompScTip);
            } else {
                if (!compScTop)
                    AddHit(kSidechainButton, Rect{R.x + 14 + v, y3 - 14, 40, 28}, -1, kKeyComp, kCompScTip);
                AddHit(kSwitch, Rect{x3 - 30, y3 - 14, 60, 30}, p::CompStereoLink, 0,
                       "Stereo link: LINKED = both channels by the louder one, UNLINKED = each channel on "
                       "its own");
            }
            // Runs under the second row from 16 px left of the ATT centre to 16 px right of the
            // REL centre.
            stripState.compTimeRect =
                Rect{x1 - 16, y2 + 38 + (modern && mock ? 12.0f : 0.0f), x2 - x1 + 32, 8};
            stripState.compSepRect =
                Rect{R.x + 12 + v, y1 + 44 + (modern && mock ? 9.0f : 0.0f), R.w - 24 - 2 * v, 1};
            break;
        }
        case kModGate:
            LayoutGate(I);
            break;
        case kModEq:
            LayoutEq(I);
            break;
        case kModDeEsser:
            // Takes R, not I: the de-esser's faders and its Q knobs are placed from the panel's
            // full height, so added height stretches them instead of becoming a margin.
            LayoutDs(R);
            break;
        case kModSat: {
            satSegRect = Rect{I.x + 10 + v, I.y + 44, I.w - 20 - 2 * v, 32};
            AddHit(kSegment, satSegRect, p::SatType, 4,
                   "EVEN: mostly 2nd harmonic (tube) / ODD: 3rd (transformer, tape) / HEAVY: a clipper / "
                   "CRUSH: a "
                   "pedal");
            // A quarter of the segment width puts DRIVE and MIX under the middles of the left and
            // right halves, but no more than 110 px from the centre. A 300 px row gives 75; a 600
            // px row would give 150 and is held at 110.
            const float c = I.x + I.w / 2, u = std::min(satSegRect.w / 4, 110.0f);
            const float y = I.y + 116 + (vintagePlates ? 30.8f : 27.5f);
            AddKnob(p::SatDrive, expert ? c - u : c, y, 27.5f, "DRIVE",
                    "Drive into the curve; the level stays matched at -18 dBFS");
            if (expert) AddKnob(p::SatMix, c + u, y, 27.5f, "MIX", "Dry / saturated");
            break;
        }
        case kModLowReso:
            // The 78 px kept free at the right are for the frequency that DrawReso writes 10 px
            // after this rectangle.
            resoRect = Rect{I.x + 12 + v, I.y + 40, I.w - 24 - 2 * v - 78, 30};
            AddHit(
                kMiniSlider, resoRect, p::LowReso, kSliderPlain,
                "LOW RESO: a broad +4 dB lift in the low end, the thump of a kick or a bass. Left: centred "
                "at 65 "
                "Hz (like a classic desk's bass at 60 Hz), right: centred higher, up to 127 Hz, into the low "
                "mids");
            break;
        default:
            LayoutPlug(I, id);
            break;
    }
}

// Has three arrangements: the enlarged view (popped >= 0), the graph view and the normal strip.
// Each sets its own meter and clip rectangles. The enlarged view adds no saturation switch, meter
// choice or console saturation slider.
void Editor::LayoutInput(const Rect& R) {
    const float v = vintagePlates ? 10.0f : 0.0f;
    stripState.inputRect = R;
    // An empty rectangle stands for "no slider" in AddConSat, so it has to be reset before the
    // branches that may fill it.
    stripState.conSatRect = Rect{};
    AddHit(kOpenLarge, Rect{R.x + 85 + v, R.y + 9, 18, 18}, -1, kPopInput,
           popped == kPopInput ? "Back" : "Input metering: peak L/R and two VU meters");
    const char* const satTip = "Saturation on / off (the SAT module, its place in the CHAIN)";
    const bool conSat = expert && Console() != 0;
    // Reads conSatRect when called, not when defined, so each branch sets the rectangle first and
    // calls this after.
    auto AddConSat = [&]() {
        if (stripState.conSatRect.w > 0)
            AddHit(kMiniSlider, stripState.conSatRect, p::ConsoleSaturation, kSliderPlain,
                   "CONSOLE SATURATION: drives the desk's saturation, the loudness stays the same (TRIM "
                   "makes it "
                   "louder as well). Double-click: 0");
    };
    Rect clip;
    if (popped >= 0) {
        if (graphView)
            AddField(p::InputTrim, Rect{R.x + 12, R.y + 40, 86, 40}, "TRIM", kTrimTip, false);
        else
            AddKnob(p::InputTrim, R.x + 56, R.y + 66, 20, "TRIM", kTrimTip);
        stripState.inMeterRect = Rect{R.x + 124, R.y + 10, R.w - 136, 28};
        clip = Rect{R.x + R.w - 52, R.y + R.h - 24, 42, 16};
    } else if (graphView) {
        AddField(p::InputTrim, Rect{R.x + 12, R.y + 34, 86, 40}, "TRIM", kTrimTip, false);
        AddHit(kSwitch, Rect{R.x + 112, R.y + 46, 40, 20}, p::SatOn, 0, satTip);
        stripState.inMeterRect = Rect{R.x + 12, R.y + R.h - 56, R.w - 124, 26};
        stripState.inChoiceRect = Rect{R.x + R.w - 100, R.y + 34, 88, 20};
        stripState.vuRefRect = Rect{R.x + R.w - 236, R.y + 32, 128, 24};
        // Fills the space between the saturation switch and the VU reference. At R.w = 700 it runs
        // from 290 to 400, 64 px short of vuRefRect at 464.
        if (conSat && R.w > 560) stripState.conSatRect = Rect{R.x + 290, R.y + 33, R.w - 590, 22};
        AddConSat();
        LayoutInMeterMode();
        clip = Rect{R.x + R.w - 100, R.y + R.h - 26, 88, 16};
    } else {
        AddKnob(p::InputTrim, R.x + 52, R.y + 88, 30, "TRIM", kTrimTip);
        AddHit(kSwitch, Rect{R.x + 112 + v, R.y + 8, 50, 24}, p::SatOn, 0, satTip);
        stripState.inMeterRect = Rect{R.x + 104, R.y + 52, R.w - 114, 28};
        stripState.inChoiceRect = Rect{R.x + R.w - 106, R.y + 117, 96, 24};
        // Ends 6 px before the choice buttons until the cap of 132 px is reached. At R.w = 320 it
        // is 104 wide, from 104 to 208, with the buttons at 214; from R.w = 348 on it stays at
        // 132.
        stripState.vuRefRect = Rect{R.x + 104, R.y + 117, std::min(R.w - 216, 132.0f), 24};
        // The slider ends at 165, so a height of 171 keeps 6 px below it. k comes to 132 here,
        // which makes the slider start at 144 and end 62 px before the right edge.
        if (conSat && R.h >= 171) {
            const float k = 120 * kTextScale / 1.3f + 12;
            stripState.conSatRect = Rect{R.x + 12 + k, R.y + 143, R.w - 74 - k, 22};
        }
        AddConSat();
        LayoutInMeterMode();
        clip = Rect{R.x + R.w - 66, R.y + 9, 56, 22};
    }
    AddHit(kClipLamp, clip, -1, 0, "Clip indicator (click to reset)");
}

// Splits inChoiceRect into a peak half and a VU half. Callers have to set inChoiceRect and
// vuRefRect first, as both are read here.
void Editor::LayoutInMeterMode() {
    const Rect& C = stripState.inChoiceRect;
    AddHit(kChoice, Rect{C.x, C.y, C.w / 2, C.h}, -1, choice::kInPeak, "Peak meter (sample peak, RMS line)");
    AddHit(kChoice, Rect{C.x + C.w / 2, C.y, C.w / 2, C.h}, -1, choice::kInVu,
           "VU meter (300 ms, like a needle VU); the scale shows VU");
    // The reference can be dragged only if the VU meter is chosen at layout time; with no stored
    // choice the mode counts as peak.
    if (host->UiValue("ui.inmeter", "peak") == "vu")
        AddHit(kVuRef, stripState.vuRefRect, -1, 0,
               "0 VU = this level in dBFS. Drag up / down to change it, double-click: -18");
}

}  // namespace ui
}  // namespace chstrip
