// Control services of the strip view that the input dispatch and the typed entry
// use: value texts, fader position, mini slider tracks, EQ band types, the 0 VU
// reference, ANALOG availability. Chip moves come with their panel.
#include <cmath>
#include <cstdio>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "common/Settings.h"
#include "common/TextNumbers.h"
#include "dsp/Dynamics.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Strip.h"
#include "plugin/mix/MixBlock.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Bands count from the bass up: 0 and 3 are the outer ones with a shelf, 1 and 2 the low and high
// mid.
bool IsShelfBand(int band) { return band == 0 || band == 3; }

}  // namespace

// The order of the branches matters: parameters with their own wording are caught before the tests
// on the unit, and what is left gets two decimals. Some branches read the raw value v, others the
// effective value e.
void Editor::KnobText(int p, std::string& text, std::string& unit) {
    const float v = P(p);
    float e = Effective(p, v, expert);
    const ParamInfo& info = Info(p);
    unit = info.unit ? info.unit : "";
    // These three show what the built compressor settings yield, so e is replaced before any
    // branch formats it.
    if (p == p::CompAttack || p == p::CompRelease || p == p::CompKnee) {
        const CompShape s = ShapeFor(MakeCompSettings(ViewValues(), Target().GetOptions()));
        e = p == p::CompAttack ? s.attack : p == p::CompRelease ? s.release : s.knee;
    }
    char buf[64];
    if (p == p::DeEsser1Range || p == p::DeEsser2Range) {
        // The range is stored positive and shown negative: 6 reads -6.0. Up to 0.05 it is forced
        // to zero, as -0.04 would otherwise print as -0.0.
        text = text::Printf("%.1f", v > 0.05f ? -v : 0.0f);
        unit = "dB";
    } else if (p == p::CompRatio || p == p::Pan) {
        Format(p, v, expert, buf, sizeof buf);
        text = buf;
        unit.clear();
    } else if (p == p::CompRelease && P(p::CompAutoRelease) > 0.5f) {
        text = "AUTO";
        unit.clear();
    } else if (p == p::CompMakeUp && P(p::CompAutoMakeUp) > 0.5f) {
        text = text::Printf("%+.1f", autoMakeup);
        unit = "dB";
    } else if (p == p::GateRatio) {
        text = "1:" + text::Printf("%.1f", e);
        unit.clear();
    } else if (p == p::CompStereoLink || p == p::SatMix || p == p::Width || p == p::CompAnalog ||
               p == p::CompMix || p == p::LowReso || p == p::LowResoMix) {
        text = text::Printf("%.0f", e);
        unit = "%";
    } else if (p == p::MonoBass && e < 20.0f) {
        text = "OFF";
        unit.clear();
    } else if (p == p::DeEsser1Q || p == p::DeEsser2Q) {
        const int type = RoundHalfAway(P(p == p::DeEsser1Q ? p::DeEsser1Type : p::DeEsser2Type));
        // The stored Q is scaled by the filter type: 2 reads 0.78 for type 0, 3.60 for type 2 and
        // 2.00 otherwise.
        text = text::Printf("%.2f", type == 0 ? e * 0.39f : type == 2 ? e * 1.8f : e);
        unit.clear();
    } else if (unit == "Hz") {
        if (e >= 1000.0f) {
            // Near 10 kHz two decimals would round up to 10.00, so one is used from there: 9990
            // reads 9.99 kHz, 12000 reads 12.0 kHz.
            text = text::Printf(e >= 9995.0f ? "%.1f" : "%.2f", e / 1000.0f);
            unit = "kHz";
        } else {
            text = text::Printf("%.0f", e);
        }
    } else if (unit == "ms") {
        if (e >= 1000.0f) {
            text = text::Printf("%.1f", e / 1000.0f);
            unit = "s";
        } else {
            text = text::Printf(e < 10.0f ? "%.1f" : "%.0f", e);
        }
    } else if (unit == "dB") {
        const bool sign = p == p::InputTrim || p == p::CompMakeUp || p == p::UpwardMax || p == p::BassGain ||
                          p == p::LowMidGain || p == p::HighMidGain || p == p::HighGain;
        text = text::Printf(sign ? "%+.1f" : "%.1f", e);
    } else {
        text = text::Printf("%.2f", e);
    }
}

// With Auto Gain on, the value is held to -59.9..10 dB, so a stored 12 shows as 10. At -59.999 or
// below it passes unchanged, which keeps the fader's bottom end distinct from a very low level.
float Editor::FaderShownDb() {
    const float v = P(p::Fader);
    if (P(p::AutoGain) > 0.5f && v > -59.999f) return Clamp(v, -59.9f, 10.0f);
    return v;
}

// The parameter is set first and read back, so the Auto Gain clamp works in dB. Both dragNorm
// entries then come from the resulting level rather than from norm, and agree with a clamped
// value; -60 dB or less gives 0.
void Editor::JumpFader(float norm) {
    SetNorm(p::Fader, norm);
    if (P(p::AutoGain) > 0.5f && P(p::Fader) > -59.999f) SetP(p::Fader, Clamp(P(p::Fader), -59.9f, 10.0f));
    const float db = P(p::Fader);
    dragNorm[0] = dragNorm[1] = db <= -60.0f ? 0.0f : mix::MixFaderNorm(db);
}

// The groove inside the hit. Its insets along the slider are repeated in MiniSliderLen, so change
// the two together or the thumb leaves the groove.
Rect Editor::MiniSliderTrack(const Hit& h) {
    const Rect& r = h.r;
    switch (h.index) {
        case kSliderAcross:
            return Rect{r.x + 38, r.y + r.h / 2 - 2, r.w - 72, 4};
        case kSliderPlain:
            return Rect{r.x + 6, r.y + r.h / 2 + 3, r.w - 12, 4};
        case kSliderThreshold: {
            // From a width of 70 the left 11 units are kept free before centring: with x 0 and
            // width 80 the centre lies at 45.5, not 40.
            const float x0 = r.w >= 70 ? r.x + 11 : r.x, w = r.w >= 70 ? r.w - 11 : r.w;
            return Rect{x0 + w / 2 - 2.5f, r.y + 20, 5, r.h - 36};
        }
        case kSliderRange:
            return Rect{r.x + r.w / 2 - 2.5f, r.y + 20, 5, r.h - 36};
        default:
            return Rect{r.x + r.w / 2 - 2, r.y + 13, 4, r.h - 26};
    }
}

float Editor::MiniSliderLen(const Hit& h) {
    const Rect& r = h.r;
    float len;
    switch (h.index) {
        case kSliderAcross:
            len = r.w - 72;
            break;
        case kSliderUpright:
            len = r.h - 26;
            break;
        case kSliderPlain:
            len = r.w - 12;
            break;
        case kSliderThreshold:
        case kSliderRange:
            len = r.h - 36;
            break;
        default:
            len = 10;
            break;
    }
    // The floor keeps the length positive when a hit is smaller than its insets.
    return len < 10 ? 10 : len;
}

// The graph view's horizontal fader runs along its hit.
Rect Editor::HFaderTrack(const Hit& h) { return h.r; }

// Text that gives no finite number, and 0 itself, fall back to -18 instead of being clamped; -40
// becomes -30.
float Editor::InVuRef() {
    const double v = text::ToDouble(host->UiValue("ui.vuref", "-18").c_str());
    if (!std::isfinite(v) || v == 0.0) return -18.0f;
    return Clamp((float)v, -30.0f, -6.0f);
}

// Consoles 1 to 4 decide alone; the compressor type counts just for console 0, and any other
// console value gives false.
bool Editor::CompHasAnalog() {
    const int c = (int)std::lround(Effective(p::Console, P(p::Console), expert));
    const int t = (int)std::lround(Effective(p::CompType, P(p::CompType), expert));
    return (c >= 1 && c <= 4) || (c == 0 && t >= 1 && t <= 3);
}

// Maps the stored type to a switch position, where 2 is the bell with a free Q. On an outer band
// type 1 wins over the shelf switch. SetEqTypeIndex is the inverse.
int Editor::EqTypeIndex(int band) {
    if (band < 0 || band > 3) return 0;
    const int t = (int)std::lround(P(kBandParams[band].type));
    if (IsShelfBand(band)) return t == 1 ? 0 : P(kBandParams[band].shelf) > 0.5f ? 1 : 2;
    return t == 2 ? 0 : t == 3 ? 1 : 2;
}

void Editor::SetEqTypeIndex(int band, int index) {
    if (band < 0 || band > 3) return;
    if (IsShelfBand(band)) {
        SetValue(kBandParams[band].type, index == 0 ? 1.0f : 0.0f);
        // Position 0 turns the shelf switch on as well, which is what makes EqQFixed report a
        // fixed Q there.
        SetValue(kBandParams[band].shelf, index == 2 ? 0.0f : 1.0f);
    } else {
        SetValue(kBandParams[band].type, index == 0 ? 2.0f : index == 1 ? 3.0f : 0.0f);
    }
}

bool Editor::BandTypes(int band) {
    if (!expert || band < 0 || band > 3) return false;
    return IsShelfBand(band) || host->UiValue("ui.eq.midtypes", "1") == "1";
}

// An outer band follows its shelf switch even outside expert mode; a middle band has a fixed Q
// just while its types are offered and position 0 or 1 is chosen.
bool Editor::EqQFixed(int band) {
    if (band < 0 || band > 3) return false;
    if (IsShelfBand(band)) return P(kBandParams[band].shelf) > 0.5f;
    if (!expert || host->UiValue("ui.eq.midtypes", "1") != "1") return false;
    return EqTypeIndex(band) != 2;
}

// The automatic threshold the shown strip's EQ publishes for a dynamic band; the knob's own
// value while the engine has published none (its automatic thresholds lie in -70..-6 dB).
float Editor::AutoThreshold(int band) {
    if (band < 0 || band > 3) return -30.0f;
    Strip& s = ShownStrip();
    const float v = (MsUi() && sideShown ? s.SideEq() : s.eq).dynThresholdDb[band];
    return std::isfinite(v) && v >= -70.0f && v <= -6.0f ? v : P(kBandParams[band].dynThreshold);
}

}  // namespace ui
}  // namespace chstrip
