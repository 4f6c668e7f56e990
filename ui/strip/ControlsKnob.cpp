// Knobs of the strip view: the look of one knob from its parameter's state, the film-strip
// knob of the vintage look, and the ring of scale numbers placed so that none collide.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/ParamValues.h"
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

constexpr float kPi = 3.14159265358979f;

// Inclusive at both ends. The range tests below rely on the order of the parameter ids, so moving
// an id can silently shift a knob into or out of a group.
bool In(int p, int lo, int hi) { return p >= lo && p <= hi; }

// Ids in the side block are turned into the id they stand beside through the SideSources table, by
// offset; other ids come back unchanged. Size and scale layout use this source id, while the value
// is still read with the original one.
int SourceOf(int p) {
    if (p >= kFirstSide && p < kFirstSide + kNumSide) return SideSources()[(size_t)(p - kFirstSide)];
    return p;
}

// Needs the ids from freq to q of one band to be contiguous, since the test is a plain range
// check.
bool EqBandKnob(int p) {
    for (const BandParamIds& b : kBandParams)
        if (In(p, b.freq, b.q)) return true;
    return false;
}

// Strict comparisons mean boxes that merely touch do not overlap. A zero-sized box lying inside
// another still counts, so callers with an unset box must test its width first.
bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string Fixed(double v, int decimals) { return text::Fixed(v, decimals); }

// Drawn width of a line of text at a nominal size and tracking.
float Width(NVGcontext* vg, const char* text, float size, float tracking, const char* face) {
    // Tracking arrives as a fraction of the size and is multiplied out here: 0.16 at size 9.5
    // gives 1.52. The font is selected first because the measurement depends on it, so the context
    // is left on this face and size.
    Font(vg, face, size);
    return TrackedWidth(vg, text, tracking * size);
}

bool Whole(float s) { return std::fabs(s - std::round(s)) <= 0.05f; }

// Maps travel 0..1 onto a 270 degree sweep with the gap at the bottom. With y pointing down, 0
// gives -225 degrees (lower left), 0.5 gives -90 (straight up) and 1 gives 45 (lower right). Input
// outside 0..1 is clamped.
float Direction(float t, float& c, float& s) {
    const float tt = std::clamp(t, 0.0f, 1.0f);
    const float th = (270.0f * tt - 225.0f) * kPi / 180.0f;
    c = std::cos(th);
    s = std::sin(th);
    return th;
}

}  // namespace

// The module switch a knob's parameter follows; -1 for none.
int Editor::ModuleSwitchOf(int p) {
    // The tests run in order and return at the first match. A parameter placed outside its
    // module's contiguous run has to be named separately, as CompAnalog and CompMix are below.
    if (In(p, p::HpfOn, p::FilterSlope)) return p::FilterOn;
    if (In(p, p::CompThreshold, p::CompAutoMakeUp) || p == p::CompAnalog || p == p::CompMix) return p::CompOn;
    if (In(p, p::GateMode, p::GateRelease)) return p::GateOn;
    if (In(p, p::BassOn, p::HighPropQ) || In(p, p::BassDynamic, p::HighDynThreshold)) return p::EqOn;
    if (In(p, p::SatType, p::SatMix)) return p::SatOn;
    if (In(p, p::DeEsser1Freq, p::DeEsserListen) || In(p, p::DeEsser2Freq, p::DeEsserLookahead))
        return p::DeEsserOn;
    if (In(p, p::LowResoFreq, p::LowResoMix)) return p::LowResoOn;
    return -1;
}

// Works from the outside in: a module that is off turns its knobs off whatever the inner switches
// say, then the knob's own band or filter switch decides, and last the mono input case for the two
// stereo knobs.
bool Editor::KnobOff(int p) {
    const int m = ModuleSwitchOf(p);
    // Switch parameters are floats, read as on above 0.5; exactly 0.5 is off.
    if (m >= 0 && P(m) <= 0.5f) return true;
    // A band's knobs and a filter's frequency follow their own switch too.
    int own = -1;
    for (const BandParamIds& b : kBandParams)
        if (In(p, b.freq, b.q)) own = b.on;
    if (p == p::HpfFreq) own = p::HpfOn;
    if (p == p::LpfFreq) own = p::LpfOn;
    if (own >= 0 && P(own) <= 0.5f) return true;
    if ((p == p::Width || p == p::MonoBass) && inMono) return true;
    return false;
}

// Gathers value, text, colour and state into a KnobLook, draws the knob, optionally queues its
// scale, then draws the label. The order matters: the vintage drawing writes offsets into
// stripState that the queue and the label read afterwards.
void Editor::DrawOneKnob(NVGcontext* vg, const KnobPos& k, const std::vector<KnobPos>& all, bool queue) {
    const int p = k.param;
    const Look& look = CurrentLook();
    KnobLook kl;
    kl.value = Norm(p, P(p));
    const ParamInfo& info = Info(p);
    // Being on the list is not enough: the range must also cross zero, or there would be no centre
    // to draw from.
    kl.bipolar = (p == p::InputTrim || p == p::BassGain || p == p::LowMidGain || p == p::HighMidGain ||
                  p == p::HighGain || p == p::Pan) &&
                 info.min < 0 && info.max > 0;
    kl.colour = col::Orange();
    if (p == p::CompAttack || p == p::CompRelease || In(p, p::GateAttack, p::GateRelease))
        kl.colour = col::Cyan();
    // Stays -1 except for the four frequency knobs, where it selects the band colour of the label
    // further down.
    int band = -1;
    if (p == p::BassFreq) kl.colour = nvgRGB(255, 190, 70), band = 0;
    if (p == p::LowMidFreq) kl.colour = nvgRGB(110, 205, 100), band = 1;
    if (p == p::HighMidFreq) kl.colour = nvgRGB(90, 170, 245), band = 2;
    if (p == p::HighFreq) kl.colour = nvgRGB(205, 125, 235), band = 3;
    KnobText(p, kl.text, kl.unit);
    // The counts match the student tables used by DrawKnobScale, whose last indices are 5 for the
    // ratio and 6 for attack and release. Zero means no fixed steps.
    if (!expert) kl.detents = p == p::CompRatio ? 6 : (p == p::CompAttack || p == p::CompRelease) ? 7 : 0;
    // The hover index is checked against the size of hits before it is used, and a hit of another
    // kind on the same parameter does not light the knob.
    kl.hover = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kKnob &&
               hits[(size_t)hover].param == p;

    bool off = KnobOff(p);
    if (p == p::BassQ || p == p::LowMidQ || p == p::HighMidQ || p == p::HighQ) {
        // Turns a Q id into a band index 0..3, which holds only while the four Q ids are spaced
        // six apart.
        const int b = (p - p::BassQ) / 6;
        bool fixed = false;
        // A band switched to shelf has no adjustable Q, so a dash replaces the number. The shelf
        // test comes before the fixed-Q test and wins when both apply.
        if ((p == p::BassQ || p == p::HighQ) && P(p == p::BassQ ? p::BassShelf : p::HighShelf) > 0.5f) {
            kl.text = "\xE2\x80\x94";
            kl.unit = "SH";
            fixed = true;
        } else if (EqQFixed(b)) {
            kl.text = "\xE2\x80\x94";
            kl.unit = EqTypeIndex(b) != 0 ? "NR" : "WD";
            fixed = true;
        }
        // A fixed Q is shown as inactive even when its band is switched on.
        if (fixed) off = true;
        // Compares just below 10, the top of the non-expert Q scale, so a float that lands
        // slightly short still counts as the maximum.
        if (!expert && P(p) >= 9.9999f) kl.atMax = true;
    }
    // KnobOff checks the de-esser's module switch but not the switches of its two bands, so those
    // are tested here.
    bool bandOff = false;
    if ((p == p::DeEsser1Freq || p == p::DeEsser1Threshold || p == p::DeEsser1Range || p == p::DeEsser1Mode ||
         p == p::DeEsser1Type || p == p::DeEsser1On || p == p::DeEsser1Q) &&
        P(p::DeEsser1On) <= 0.5f)
        bandOff = true;
    if ((p == p::DeEsser2Freq || p == p::DeEsser2Threshold || p == p::DeEsser2Range || p == p::DeEsser2Type ||
         p == p::DeEsser2Mode || p == p::DeEsser2On || p == p::DeEsser2Q) &&
        P(p::DeEsser2On) <= 0.5f)
        bandOff = true;
    kl.inactive = off || bandOff;

    // Sizes are chosen by the source id, so a side knob gets the same size factor as the knob it
    // corresponds to.
    const int src = SourceOf(p);
    const bool dsKnob = In(src, p::DeEsser1Freq, p::DeEsser1Mode) ||
                        In(src, p::DeEsser2Freq, p::DeEsser2Type) || In(src, p::DeEsser2Mode, p::DeEsser2Q);
    if (src == p::CompKnee || src == p::CompStereoLink || src == p::Width || src == p::MonoBass || dsKnob)
        kl.sizeFactor = 1.0f;
    else if (src == p::HpfFreq || src == p::LpfFreq)
        kl.sizeFactor = 0.8f;
    else
        kl.sizeFactor = 0.9f;

    if (p == p::CompRelease && P(p::CompAutoRelease) > 0.5f) kl.automatic = true;
    if (p == p::CompMakeUp && P(p::CompAutoMakeUp) > 0.5f) {
        kl.automatic = true;
        // With automatic make-up the pointer follows the computed gain instead of the stored
        // parameter. 24 is full travel, so a gain of 6 puts the knob at 0.25; values outside 0..24
        // stop at the ends.
        kl.value = std::clamp(autoMakeup / 24.0f, 0.0f, 1.0f);
    }
    // The range knobs turn the other way: a normalised 0.25 is drawn at 0.75. Just the drawn
    // position is flipped; text and parameter keep their meaning.
    if (p == p::DeEsser1Range || p == p::DeEsser2Range) kl.value = 1.0f - kl.value;
    // These three fields are shared by all knobs, and the plain drawing path never sets them.
    // Without the reset, a knob would inherit the offsets of the vintage knob drawn before it.
    stripState.knobDy = 0;
    stripState.labelLift = 0;
    stripState.knobRing = k.radius * 1.06f;
    // Outside the vintage look, EQ knobs stay blank until values are switched on or the knob is
    // being dragged.
    if (EqBandKnob(p) && !look.vintage && !ValuesShown() && p != dragParam) {
        kl.text.clear();
        kl.unit.clear();
        kl.atMax = false;
    }

    if (look.vintage) {
        DrawVintageKnob(vg, k, kl, band);
    } else if (!graphView && popped < 0 && UiInt("ui.mock.gateval", 0) != 0 &&
               !(src == p::InputTrim || src == p::Pan || src == p::Width || src == p::MonoBass || dsKnob ||
                 src == p::CompKnee || src == p::CompStereoLink)) {
        // The text is copied before it is cleared, so the knob is drawn without its value and the
        // same value can be written below it.
        const std::string shown = kl.text;
        kl.text.clear();
        DrawKnob(vg, k.cx, k.cy, k.radius, kl);
        const NVGcolor c = kl.automatic ? col::Cyan() : kl.inactive ? col::Faint() : col::Text(255);
        Text(vg, k.cx, k.cy + k.radius + 15, shown.c_str(), 13, c, -0.01f, 1, "Rajdhani");
    } else {
        DrawKnob(vg, k.cx, k.cy, k.radius, kl);
    }

    if (queue) {
        // The scale needs the radius of the ring actually drawn. The plain look uses 52/42 of the
        // knob radius, so 21 gives 26; the vintage look takes the ring DrawVintageKnob stored,
        // which may be wider than the default 1.06.
        const float ring =
            look.vintage ? std::max(stripState.knobRing, 1.06f * k.radius) : k.radius * 52.0f / 42.0f;
        // The centre is queued with the vintage shift applied, so the numbers circle the knob
        // where it was really drawn.
        stripState.scaleJobs.push_back(
            ScaleJob{p, k.cx, k.cy + stripState.knobDy, k.radius, k.label, kl.inactive, ring});
    }

    if (k.label && *k.label) {
        float limit = 1e9f;
        for (const KnobPos& q : all) {
            // Neighbours are knobs whose top edges lie within 14 of this one, which compares rows
            // by their label height rather than their centres. The second test leaves out the knob
            // itself and others in the same column.
            if (std::fabs((q.cy - q.radius) - (k.cy - k.radius)) > 14 || std::fabs(q.cx - k.cx) <= 1)
                continue;
            const float w = q.label && *q.label ? Width(vg, q.label, 9.5f, 0.16f, "Saira") : 0.0f;
            // Finds the width at which this centred label still clears its neighbour's. With
            // centres 60 apart and a neighbour's label 40 wide the limit is 120 - 40 - 12 = 68:
            // half widths 34 and 20 leave a gap of 6.
            limit = std::min(limit, 2 * std::fabs(q.cx - k.cx) - w - 12);
        }
        // The floor keeps the label from shrinking below the knob's own width plus 8, even where
        // the neighbours ask for less.
        limit = std::max(limit, 2 * k.radius + 8);
        const NVGcolor c = band < 0 || off ? col::Dim() : col::OnPlate(col::Band(band));
        // DrawKnobScale repeats this distance to work out the label's box, so the two formulas
        // have to change together.
        const float y =
            k.cy - (look.vintage ? k.radius + 15 : k.radius * 52.0f / 42.0f + 11) - stripState.labelLift;
        const float size = FitSize(vg, k.label, 9.5f, 0.16f, limit);
        Text(vg, k.cx, y, k.label, size, c, 0.16f, 1, "Saira");
    }
}

// Chooses strip, crop and ring by image set and parameter, then draws the dots and either the knob
// image or the dragged value. It also leaves knobDy, labelLift and knobRing in stripState for the
// caller's label and scale.
void Editor::DrawVintageKnob(NVGcontext* vg, const KnobPos& k, const KnobLook& kl, int band) {
    const Look& look = CurrentLook();
    const int p = k.param;
    const bool skin = look.skin != 0;
    // A skin names its set directly. Without one, the result is knobStyle plus one, so style 0
    // gives set 1 and style 3 gives set 4; sets other than 1 to 3 end in the default case.
    const int set = skin ? look.skin
                         : (look.knobStyle == 2   ? 3
                            : look.knobStyle == 3 ? 4
                                                  : look.knobStyle + 1);
    // The caller passes a band for frequency knobs alone, so it is looked up again here to cover
    // gain and Q as well.
    for (int b = 0; b < 4; ++b)
        if (In(p, kBandParams[b].freq, kBandParams[b].q)) band = b;
    const bool eqKnob = EqBandKnob(p);
    const bool freq = p == p::BassFreq || p == p::LowMidFreq || p == p::HighMidFreq || p == p::HighFreq;
    float ring = 1.06f * k.radius, crop = 0.66f;
    stripState.knobDy = 0;
    stripState.labelLift = 0;
    int strip = 0;
    // Film strip indices of the vintage image set.
    enum {
        // The value indexes images.knobs directly, so the order here must match the order in which
        // the images are stored.
        SsInput,
        SsRed,
        SsGreen,
        SsBlue,
        SsBlack,
        ClRed,
        ClBlue,
        ClGrey,
        ClGreyRing,
        AmRed,
        AmBlue,
        StBlack,
        ClGreyPtr,
        AmGrey,
        AmBlack,
        SsLightBlue,
        AmBrown,
        ClBare,
        AmWhite,
        AmRound,
        ClBareBlue
    };
    auto any = [p](std::initializer_list<int> l) { return std::find(l.begin(), l.end(), p) != l.end(); };
    switch (set) {
        case 1: {
            crop = 0.62f;
            static const int kSsBand[4] = {SsBlack, SsBlue, SsGreen, SsRed};
            if (eqKnob)
                strip = kSsBand[std::clamp(band, 0, 3)];
            else if (p == p::InputTrim || p == p::SatDrive)
                strip = SsRed;
            else if ((In(p, p::CompThreshold, p::CompRelease) ||
                      any({p::CompKnee, p::CompMakeUp, p::CompStereoLink, p::CompPeakRms, p::CompMix})) &&
                     std::lround(P(p::CompType)) == 1)
                strip = SsLightBlue;
            else if (In(p, p::GateThreshold, p::GateRelease))
                strip = SsGreen;
            else
                strip = SsInput;
            break;
        }
        case 2:
            if (p == p::InputTrim || p == p::SatDrive) {
                strip = ClRed;
                if (skin) stripState.labelLift = 0.3f * k.radius;
            } else if (p == p::CompThreshold || p == p::GateThreshold) {
                strip = ClRed;
                if (skin) {
                    crop = 0.54f;
                    // The ring grows by the same ratio as the crop shrinks from its 0.66 default,
                    // which keeps the dots in step with the image scale.
                    ring *= 0.66f / 0.54f;
                    stripState.knobDy = 6;
                    // The knob has already moved down by 6, so the label needs that much less
                    // lift. A radius of 30 gives 15.67 - 6 = 9.67; below a radius of about 11.5
                    // the result stops at zero.
                    stripState.labelLift = std::max(0.5222222f * k.radius - 6, 0.0f);
                }
            } else if (any({p::CompMakeUp, p::SatMix, p::CompMix})) {
                strip = ClBlue;
                if (skin) stripState.labelLift = 0.3f * k.radius;
            } else if (p == p::CompRatio || p == p::CompPeakRms) {
                strip = ClGreyPtr;
                if (skin) stripState.labelLift = 0.3f * k.radius;
            } else if (p == p::HpfFreq || p == p::LpfFreq) {
                strip = ClBareBlue;
                crop = 0.52f;
            } else if (freq) {
                // Has to be tested before eqKnob, because the frequency knobs are EQ knobs too and
                // would otherwise take the bare strip.
                strip = ClGreyRing;
                crop = 0.84f;
            } else if (eqKnob || any({p::GateAttack, p::GateHold, p::GateRelease})) {
                strip = ClBare;
                crop = 0.62f;
            } else if (any({p::CompAttack, p::CompRelease, p::GateRange, p::UpwardMax, p::GateRatio, p::Pan,
                            p::Width, p::MonoBass})) {
                strip = ClBare;
                crop = 0.52f;
            } else {
                strip = ClGrey;
            }
            break;
        case 3:
            crop = 0.78f;
            if (any({p::InputTrim, p::CompMakeUp, p::SatDrive}))
                strip = AmRed;
            else if (p == p::CompThreshold || In(p, p::GateRatio, p::GateRelease) || p == p::Width ||
                     p == p::MonoBass)
                strip = AmGrey;
            else if (any({p::CompRatio, p::CompAttack, p::CompRelease, p::CompKnee, p::GateThreshold, p::Pan,
                          p::CompStereoLink, p::CompPeakRms, p::CompMix}))
                strip = AmBlack;
            else if (p == p::HpfFreq || p == p::LpfFreq)
                strip = AmBrown;
            else if (p == p::GateRange || p == p::UpwardMax)
                strip = AmWhite;
            else
                strip = AmBlue;
            break;
        default:
            strip = StBlack;
            crop = 0.68f;
            if (skin && any({p::CompThreshold, p::CompMakeUp, p::GateThreshold})) {
                crop = 0.5f;
                // 1.36 is 0.68 / 0.5, the set's usual crop over this one, so the ring widens along
                // with the image.
                ring *= 1.36f;
                stripState.knobDy = 8;
                stripState.labelLift = std::max(0.36f * k.radius - 8, 0.0f);
            } else if (skin && any({p::CompRatio, p::GateRange, p::UpwardMax, p::GateRatio})) {
                stripState.knobDy = 8;
            }
            break;
    }
    stripState.knobRing = ring;
    const float cy = k.cy + stripState.knobDy;
    NVGcolor dot = col::Faint();
    if (kl.inactive) dot = col::Fade(dot, 0.5f);
    // Draws one dot per step, spread over the full sweep: seven steps lie 45 degrees apart.
    // Requiring more than one step also keeps the division by detents - 1 away from zero.
    if (kl.detents > 1) {
        for (int i = 0; i < kl.detents; ++i) {
            float c, s;
            Direction((float)i / (float)(kl.detents - 1), c, s);
            Dot(vg, k.cx + c * ring, cy + s * ring, 1.15f, dot, false);
        }
    } else {
        // Eleven dots lie 27 degrees apart, with larger ones at both ends and the middle.
        for (int i = 0; i <= 10; ++i) {
            float c, s;
            Direction((float)i / 10.0f, c, s);
            Dot(vg, k.cx + c * ring, cy + s * ring, (i == 0 || i == 5 || i == 10) ? 1.15f : 0.8f, dot, false);
        }
    }
    // While a knob is dragged, its value takes the place of the image inside the ring of dots,
    // hence the early return. The number moves up by 4 when a unit has to fit below it.
    if (p == dragParam) {
        const bool unit = !kl.unit.empty();
        const NVGcolor c = kl.automatic ? col::OnPlate(nvgRGB(255, 176, 64)) : col::Text(255);
        Text(vg, k.cx, cy - (unit ? 4.0f : 0.0f), kl.text.c_str(), 15, c, 0, 1, "Rajdhani");
        if (unit) Text(vg, k.cx, cy + 9, kl.unit.c_str(), 8.5f, col::Dim(), 0.12f, 1, "Saira");
        return;
    }
    // An automatic knob keeps full strength even when inactive, so its computed position stays
    // readable.
    const float alpha = kl.inactive && !kl.automatic ? 0.42f : 1.0f;
    vintage::Knob(vg, images.knobs[strip], k.cx, cy, k.radius, kl.value, alpha, crop);
}

namespace {

struct Mark {
    // Travel from 0 to 1, as taken by Direction.
    float pos;
    std::string text;
    // Two marks with the same number stand mirrored and are shown or dropped together; -1 marks
    // one that stands alone.
    int pair;
};

// Per-knob working lists, kept between knobs and frames so that a frame allocates nothing
// once they have grown (the editor draws on one thread).
struct ScaleScratch {
    std::vector<Mark> marks;
    std::vector<Rect> boxes;
    // Runs parallel to marks; nonzero means the number at that index must not be drawn.
    std::vector<char> hit;
    std::vector<float> cs, sn;
};
ScaleScratch& Scratch() {
    // The lists keep their old contents between calls, so DrawKnobScale clears or reassigns each
    // before use.
    thread_local ScaleScratch s;
    return s;
}

}  // namespace

std::string Editor::MarkText(int p, float value) {
    const ParamInfo& info = Info(p);
    const std::string unit = info.unit ? info.unit : "";
    // Pan and the ratio limit are tested on the raw value; the numbers printed below use this
    // converted one.
    const float s = ScaleShown(p, value);
    if (p == p::Pan) return value < -0.5f ? "L" : value > 0.5f ? "R" : "C";
    if (p == p::CompRatio) {
        if (value >= info.max - 0.01f) return "LIM";
        return Fixed(s, s < 10 ? 1 : 0);
    }
    if (p == p::GateRatio) return Fixed(s, 0);
    if (unit == "Hz") {
        // Written as 500 to "500", 1000 to "1k", 1500 to "1.5k" and 12000 to "12k".
        if (s < 1000) return Fixed(s, 0);
        const float k = s / 1000.0f;
        if (k >= 10) return Fixed(k, 0) + "k";
        return Fixed(k, Whole(k) ? 0 : 1) + "k";
    }
    if (unit == "ms") {
        if (s >= 1000) return Fixed(s / 1000.0f, 1) + "s";
        if (s < 10) return Fixed(s, Whole(s) ? 0 : 1);
        return Fixed(s, 0);
    }
    if (unit == "dB") {
        // The plus sign appears only on ranges that cross zero, and the small threshold keeps zero
        // itself unsigned.
        if (info.min < 0 && info.max > 0 && s > 0.05f) return "+" + Fixed(s, 0);
        return Fixed(s, 0);
    }
    if (unit == "%") return Fixed(s, 0);
    return Fixed(s, std::fabs(s) < 10 && !Whole(s) ? 1 : 0);
}

// Builds the list of marks, gives each a text box, rejects those that collide, then draws one
// group: pass 0 the end marks, other passes the inner ones. Accepted boxes pile up in
// stripState.markBoxes, so running pass 0 first gives the end numbers first claim on the space.
void Editor::DrawKnobScale(NVGcontext* vg, const KnobPos& k, bool dim, float ringRadius, int pass,
                           const std::vector<KnobPos>* others) {
    const int p = k.param;
    const int src = SourceOf(p);
    if (src == p::CompKnee || src == p::CompStereoLink || p == p::SatDrive || p == p::SatMix ||
        p == p::Width || p == p::MonoBass)
        return;
    const std::vector<KnobPos>& list = others ? *others : knobs;
    const ParamInfo& info = Info(p);
    const bool vint = CurrentLook().vintage;

    ScaleScratch& scratch = Scratch();
    std::vector<Mark>& marks = scratch.marks;
    marks.clear();
    // Refuses a text already on the scale, since two values may round to the same string. The
    // false result lets callers that add pairs roll back the first half.
    auto add = [&](float t, float value, int pair) {
        std::string text = MarkText(p, value);
        for (const Mark& m : marks)
            if (m.text == text) return false;
        marks.push_back(Mark{t, text, pair});
        return true;
    };
    const bool qKnob = p == p::BassQ || p == p::LowMidQ || p == p::HighMidQ || p == p::HighQ;
    if (!expert && In(p, p::CompRatio, p::CompRelease)) {
        if (p == p::CompRatio) {
            const auto& r = StudentRatios();
            // Positions follow the step index: entry 2 of the steps 0..5 sits at 2/5 = 0.4. The
            // attack and release tables run 0..6, so their entry 3 sits at 0.5.
            add(0, r[0], -1), add(0.4f, r[2], -1), add(1, r[5], -1);
        } else if (p == p::CompAttack) {
            const auto& a = StudentAttacks();
            add(0, a[0], -1), add(0.5f, a[3], -1), add(1, a[6], -1);
        } else {
            const auto& r = StudentReleases();
            add(0, r[0], -1), add(0.5f, r[3], -1);
            marks.push_back(Mark{1, "AUTO", -1});
        }
    } else {
        if (qKnob) {
            add(0, expert ? 0.1f : 0.3f, -1), add(1, expert ? 18.0f : 10.0f, -1);
        } else if (info.curve == kFaderLaw) {
            add(0, info.min, -1), add(1, 10.0f, -1);
        } else {
            add(0, info.min, -1), add(1, info.max, -1);
        }
        const bool freq =
            src == p::BassFreq || src == p::LowMidFreq || src == p::HighMidFreq || src == p::HighFreq;
        // Ranges that cross zero get a mark at zero and no inner pairs. Small knobs and the two
        // filter frequencies fall through the empty branch below with just their ends.
        if (info.min < 0 && info.max > 0 && k.radius >= 22 && info.curve != kLog) {
            add(Norm(p, 0), 0, -1);
        } else if (k.radius < 22 || src == p::HpfFreq || src == p::LpfFreq) {
        } else if (freq) {
            static const float kPairs[4][2] = {{70, 200}, {250, 800}, {1300, 3500}, {3000, 8000}};
            // The index must come out as 0 to 3 for the four frequency ids, so renumbering those
            // parameters breaks the table lookup.
            const int b = (src - 29) / 6;
            const float a = Norm(p, kPairs[b][0]), bb = Norm(p, kPairs[b][1]);
            // Averages the low number's position with the mirror image of the high one's, so the
            // two stand symmetrically. Positions 0.30 and 0.74 give 0.28, and the marks go to 0.28
            // and 0.72.
            const float w = (a + 1 - bb) / 2;
            const size_t before = marks.size();
            const bool ok1 = add(w, kPairs[b][0], 0);
            const bool ok2 = add(1 - w, kPairs[b][1], 0);
            if (!ok1 || !ok2) marks.resize(before);
        } else {
            static const float kSmall[1] = {0.25f};
            // Listed by priority, not by position: a later pair that overlaps an earlier one is
            // the one dropped.
            static const float kLarge[3] = {0.17f, 0.34f, 0.27f};
            const float* fr = k.radius < 30 ? kSmall : kLarge;
            const int n = k.radius < 30 ? 1 : 3;
            int pair = 0;
            const bool rounding = !(p == p::DeEsser1Range || p == p::DeEsser2Range || p == p::Pan);
            for (int i = 0; i < n; ++i) {
                float v = ScaleValueAt(p, std::clamp(fr[i], 0.0f, 1.0f));
                const bool noNice = p == p::MonoBass && v < 20;
                if (rounding && v != 0 && !noNice) v = Nice(v);
                // The position is taken again after rounding, because the rounded value no longer
                // sits at the requested fraction. Marks too close to the start, or at or past the
                // middle, are skipped.
                const float a = Norm(p, v);
                if (a <= 0.03f || a >= 0.5f) continue;
                float u = ScaleValueAt(p, 1 - a);
                if (rounding && !(p == p::MonoBass && u < 20) && u != 0) {
                    // Rounding the mirrored value directly could land well away from its mirror
                    // position. Seven scaled candidates are rounded instead, and the one nearest
                    // to 1 - a is kept.
                    static const float kM[7] = {0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.4f};
                    float best = u, bestD = 1e9f;
                    for (float m : kM) {
                        const float c = Nice(u * m);
                        const float d = std::fabs(Norm(p, c) - (1 - a));
                        if (d < bestD) bestD = d, best = c;
                    }
                    u = best;
                }
                const float b = Norm(p, u);
                if (b <= 0.5f || b >= 0.97f) continue;
                // As with the frequency pairs, the error is split between both sides: a = 0.26 and
                // b = 0.76 give marks at 0.25 and 0.75.
                const float w = (a + 1 - b) / 2;
                const size_t before = marks.size();
                const bool ok1 = add(w, v, pair);
                // The second half is tried only if the first was accepted; on failure the list is
                // cut back, so no half pair remains. The pair number advances only on success.
                const bool ok2 = ok1 && add(1 - w, u, pair);
                if (ok1 && ok2)
                    ++pair;
                else
                    marks.resize(before);
            }
        }
    }

    // Placement and collisions.
    const bool small = k.radius < 22;
    const float size = small ? 7.0f : 8.0f, boxH = small ? 9.8f : 11.2f;
    const NVGcolor textCol =
        dim ? col::Fade(col::Faint(), 0.55f) : col::Fade(col::OnPlate(col::Label()), 0.85f);
    const NVGcolor dotCol = dim ? col::Fade(col::Faint(), 0.4f) : col::Fade(col::OnPlate(col::Label()), 0.6f);
    const float labelTop = k.cy - (vint ? k.radius + 15 : k.radius * 52.0f / 42.0f + 11);
    Rect ownLabel{0, 0, 0, 0};
    if (k.label && *k.label) {
        const float lw = Width(vg, k.label, 9.5f, 0.16f, "Saira") + 4;
        ownLabel = Rect{k.cx - lw / 2, labelTop - stripState.labelLift - 6, lw, 12};
    }
    Rect panel{0, 0, 0, 0};
    bool havePanel = false;
    // Finds the panel under the knob's centre, trying modules first, then the input and fader
    // areas. If none contains it, the panel limit is not applied.
    for (int i = 0; i < kNumModules; ++i) {
        const Rect& r = modRect[i];
        if (r.w > 0 && r.h > 0 && r.Contains(k.cx, k.cy)) panel = r, havePanel = true;
    }
    if (!havePanel && stripState.inputRect.w > 0 && stripState.inputRect.h > 0 &&
        stripState.inputRect.Contains(k.cx, k.cy))
        panel = stripState.inputRect, havePanel = true;
    if (!havePanel && stripState.faderPanel.w > 0 && stripState.faderPanel.h > 0 &&
        stripState.faderPanel.Contains(k.cx, k.cy))
        panel = stripState.faderPanel, havePanel = true;
    if (havePanel) {
        const float in = vint ? 15.0f : 5.0f;
        // Insets both sides and the bottom but leaves the top alone. A vintage panel 100 wide
        // leaves 70 for numbers.
        panel = Rect{panel.x + in, panel.y, panel.w - 2 * in, panel.h - 4};
    }

    const size_t n = marks.size();
    std::vector<Rect>& boxes = scratch.boxes;
    std::vector<char>& hit = scratch.hit;
    std::vector<float>&cs = scratch.cs, &sn = scratch.sn;
    boxes.assign(n, Rect{0, 0, 0, 0});
    hit.assign(n, 0);
    cs.assign(n, 0.0f);
    sn.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const Mark& m = marks[i];
        Direction(m.pos, cs[i], sn[i]);
        const float tw = Width(vg, m.text.c_str(), size, 0.02f, "Rajdhani");
        const float R = ringRadius + 7.5f;
        const bool end = m.pos <= 0.01f || m.pos >= 0.99f;
        const float lift = end && src == p::InputTrim ? 6.0f : 0.0f;
        // Half the text's width and height are added along the direction, so long numbers move
        // outward instead of into the ring. With ring 26 and text 20 wide, R is 33.5 and the last
        // mark sits 0.707 * 43.5 = 30.8 to the right.
        const float x = k.cx + cs[i] * (R + tw / 2), y = k.cy + sn[i] * (R + boxH / 2) - lift;
        boxes[i] = Rect{x - tw / 2 - 1, y - boxH / 2, tw + 2, boxH};
        const Rect& b = boxes[i];
        // The arc within about 32 degrees of straight up, roughly 0.38 to 0.62 of the travel, is
        // kept free; the drawing loop leaves out both dot and number there.
        bool c = sn[i] < -0.85f;
        for (const KnobPos& q : list) {
            if (c) break;
            if (q.cx == k.cx && q.cy == k.cy) continue;
            // Neighbours are treated as squares around their rings, which is stricter at the
            // corners than a circle would be.
            const float e = vint ? 1.12f * q.radius : q.radius * 52.0f / 42.0f + 1;
            if (Overlap(b, Rect{q.cx - e, q.cy - e, 2 * e, 2 * e})) c = true;
            if (q.label && *q.label) {
                // The neighbour's label is estimated at 5.2 per byte to each side plus 6, not
                // measured: four letters reserve 26.8 either way.
                const float hw = 5.2f * (float)std::strlen(q.label) + 6;
                const float top = q.cy - (vint ? q.radius + 15 : q.radius * 52.0f / 42.0f + 11) - 9;
                if (Overlap(b, Rect{q.cx - hw, top, 2 * hw, 18})) c = true;
            }
        }
        for (const Rect& r : stripState.markBoxes)
            if (!c && Overlap(b, r)) c = true;
        for (const Hit& h : hits) {
            if (c) break;
            // Hits with a nonzero layer are ignored; of the rest, just the four control kinds
            // below block a number, with a margin of 2.
            if (h.layer) continue;
            if (h.kind != kSwitch && h.kind != kMiniSlider && h.kind != kSidechainButton &&
                h.kind != kAnalogSwitch)
                continue;
            if (Overlap(b, Rect{h.r.x - 2, h.r.y - 2, h.r.w + 4, h.r.h + 4})) c = true;
        }
        if (!c && havePanel &&
            (b.x < panel.x || b.x + b.w > panel.x + panel.w || b.y + b.h > panel.y + panel.h))
            c = true;
        // End marks are exempt from this test. The width check matters because an unset label box
        // would still register as a point.
        if (!c && !end && ownLabel.w > 0 && Overlap(b, ownLabel)) c = true;
        hit[i] = c;
    }
    // Spreads a collision to the other half of the pair, so the scale never shows a lopsided
    // number.
    for (size_t i = 0; i < n; ++i)
        if (hit[i] && marks[i].pair >= 0)
            for (size_t j = 0; j < n; ++j)
                if (marks[j].pair == marks[i].pair) hit[j] = 1;
    for (size_t i = 0; i < n; ++i) {
        if (marks[i].pair < 0 || hit[i]) continue;
        bool clash = false;
        for (size_t j = 0; j < n && !clash; ++j) {
            // Compares only with marks of a lower pair number, which includes the standalone ones
            // at -1. Marks already rejected take up no space, so a later pair can use their place.
            if (hit[j] || marks[j].pair >= marks[i].pair) continue;
            if (Overlap(boxes[i], boxes[j])) clash = true;
        }
        if (clash)
            for (size_t j = 0; j < n; ++j)
                if (marks[j].pair == marks[i].pair) hit[j] = 1;
    }

    for (size_t i = 0; i < n; ++i) {
        const Mark& m = marks[i];
        const bool end = m.pos <= 0.01f || m.pos >= 0.99f;
        if ((pass == 0) != end) continue;
        if (sn[i] < -0.85f) continue;
        // A rejected inner mark loses its dot as well, while a rejected end mark keeps its dot and
        // loses just the number.
        if (!end && hit[i]) continue;
        Dot(vg, k.cx + cs[i] * (ringRadius + 3), k.cy + sn[i] * (ringRadius + 3), 1.1f, dotCol, false);
        if (hit[i]) continue;
        // Recorded only for numbers really drawn, so that scales handled later keep clear of them.
        stripState.markBoxes.push_back(boxes[i]);
        Text(vg, boxes[i].x + boxes[i].w / 2, boxes[i].y + boxH / 2, m.text.c_str(), size, textCol, 0.02f, 1,
             "Rajdhani");
    }
}

}  // namespace chstrip::ui
