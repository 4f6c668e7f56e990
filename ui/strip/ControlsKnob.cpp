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

bool In(int p, int lo, int hi) { return p >= lo && p <= hi; }

int SourceOf(int p) {
    if (p >= kFirstSide && p < kFirstSide + kNumSide) return SideSources()[(size_t)(p - kFirstSide)];
    return p;
}

bool EqBandKnob(int p) { return In(p, 29, 31) || In(p, 35, 37) || In(p, 41, 43) || In(p, 47, 49); }

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string Fixed(double v, int decimals) { return text::Fixed(v, decimals); }

// Drawn width of a line of text at a nominal size and tracking.
float Width(NVGcontext* vg, const char* text, float size, float tracking, const char* face) {
    Font(vg, face, size);
    return TrackedWidth(vg, text, tracking * size);
}

bool Whole(float s) { return std::fabs(s - std::round(s)) <= 0.05f; }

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
    if (In(p, 2, 6)) return 1;
    if (In(p, 8, 16) || p == 107 || p == 108) return 7;
    if (In(p, 18, 25)) return 17;
    if (In(p, 27, 50) || In(p, 58, 73)) return 26;
    if (In(p, 77, 79)) return 76;
    if (In(p, 87, 91) || In(p, 93, 106)) return 86;
    if (In(p, 219, 221)) return 218;
    return -1;
}

bool Editor::KnobOff(int p) {
    const int m = ModuleSwitchOf(p);
    if (m >= 0 && P(m) <= 0.5f) return true;
    int band = -1;
    if (In(p, 29, 31)) band = 27;
    if (In(p, 35, 37)) band = 33;
    if (In(p, 41, 43)) band = 39;
    if (In(p, 47, 49)) band = 45;
    if (p == 3) band = 2;
    if (p == 5) band = 4;
    if (band >= 0 && P(band) <= 0.5f) return true;
    if ((p == 81 || p == 85) && inMono) return true;
    return false;
}

void Editor::DrawOneKnob(NVGcontext* vg, const KnobPos& k, const std::vector<KnobPos>& all, bool queue) {
    const int p = k.param;
    const Look& look = CurrentLook();
    KnobLook kl;
    kl.value = Norm(p, P(p));
    const ParamInfo& info = Info(p);
    kl.bipolar =
        (p == 0 || p == 30 || p == 36 || p == 42 || p == 48 || p == 52) && info.min < 0 && info.max > 0;
    kl.colour = col::Orange();
    if (p == 10 || p == 11 || In(p, 23, 25)) kl.colour = col::Cyan();
    int band = -1;
    if (p == 29) kl.colour = nvgRGB(255, 190, 70), band = 0;
    if (p == 35) kl.colour = nvgRGB(110, 205, 100), band = 1;
    if (p == 41) kl.colour = nvgRGB(90, 170, 245), band = 2;
    if (p == 47) kl.colour = nvgRGB(205, 125, 235), band = 3;
    KnobText(p, kl.text, kl.unit);
    if (!expert) kl.detents = p == 9 ? 6 : (p == 10 || p == 11) ? 7 : 0;
    kl.hover = hover >= 0 && hover < (int)hits.size() && hits[(size_t)hover].kind == kKnob &&
               hits[(size_t)hover].param == p;

    bool off = KnobOff(p);
    if (p == 31 || p == 37 || p == 43 || p == 49) {
        const int b = (p - 31) / 6;
        bool fixed = false;
        if ((p == 31 || p == 49) && P(p == 31 ? 28 : 46) > 0.5f) {
            kl.text = "\xE2\x80\x94";
            kl.unit = "SH";
            fixed = true;
        } else if (EqQFixed(b)) {
            kl.text = "\xE2\x80\x94";
            kl.unit = EqTypeIndex(b) != 0 ? "NR" : "WD";
            fixed = true;
        }
        if (fixed) off = true;
        if (!expert && P(p) >= 9.9999f) kl.atMax = true;
    }
    bool bandOff = false;
    if ((p == 87 || p == 88 || p == 89 || p == 90 || p == 96 || p == 101 || p == 103) && P(101) <= 0.5f)
        bandOff = true;
    if ((p == 93 || p == 94 || p == 95 || p == 97 || p == 100 || p == 102 || p == 104) && P(102) <= 0.5f)
        bandOff = true;
    kl.inactive = off || bandOff;

    const int src = SourceOf(p);
    const bool dsKnob = In(src, 87, 90) || In(src, 93, 97) || In(src, 100, 104);
    if (src == 13 || src == 74 || src == 81 || src == 85 || dsKnob)
        kl.sizeFactor = 1.0f;
    else if (src == 3 || src == 5)
        kl.sizeFactor = 0.8f;
    else
        kl.sizeFactor = 0.9f;

    if (p == 11 && P(12) > 0.5f) kl.automatic = true;
    if (p == 15 && P(16) > 0.5f) {
        kl.automatic = true;
        kl.value = std::clamp(autoMakeup / 24.0f, 0.0f, 1.0f);
    }
    if (p == 89 || p == 95) kl.value = 1.0f - kl.value;
    knobDy = 0;
    labelLift = 0;
    knobRing = k.radius * 1.06f;
    if (EqBandKnob(p) && !look.vintage && !ValuesShown() && p != dragParam) {
        kl.text.clear();
        kl.unit.clear();
        kl.atMax = false;
    }

    if (look.vintage) {
        DrawVintageKnob(vg, k, kl, band);
    } else if (!graphView && popped < 0 && UiInt("ui.mock.gateval", 0) != 0 &&
               !(src == 0 || src == 52 || src == 81 || src == 85 || dsKnob || src == 13 || src == 74)) {
        const std::string shown = kl.text;
        kl.text.clear();
        DrawKnob(vg, k.cx, k.cy, k.radius, kl);
        const NVGcolor c = kl.automatic ? col::Cyan() : kl.inactive ? col::Faint() : col::Text(255);
        Text(vg, k.cx, k.cy + k.radius + 15, shown.c_str(), 13, c, -0.01f, 1, "Rajdhani");
    } else {
        DrawKnob(vg, k.cx, k.cy, k.radius, kl);
    }

    if (queue) {
        const float ring = look.vintage ? std::max(knobRing, 1.06f * k.radius) : k.radius * 52.0f / 42.0f;
        scaleJobs.push_back(ScaleJob{p, k.cx, k.cy + knobDy, k.radius, k.label, kl.inactive, ring});
    }

    if (k.label && *k.label) {
        float limit = 1e9f;
        for (const KnobPos& q : all) {
            if (std::fabs((q.cy - q.radius) - (k.cy - k.radius)) > 14 || std::fabs(q.cx - k.cx) <= 1)
                continue;
            const float w = q.label && *q.label ? Width(vg, q.label, 9.5f, 0.16f, "Saira") : 0.0f;
            limit = std::min(limit, 2 * std::fabs(q.cx - k.cx) - w - 12);
        }
        limit = std::max(limit, 2 * k.radius + 8);
        const NVGcolor c = band < 0 || off ? col::Dim() : col::OnPlate(col::Band(band));
        const float y = k.cy - (look.vintage ? k.radius + 15 : k.radius * 52.0f / 42.0f + 11) - labelLift;
        const float size = FitSize(vg, k.label, 9.5f, 0.16f, limit);
        Text(vg, k.cx, y, k.label, size, c, 0.16f, 1, "Saira");
    }
}

void Editor::DrawVintageKnob(NVGcontext* vg, const KnobPos& k, const KnobLook& kl, int band) {
    const Look& look = CurrentLook();
    const int p = k.param;
    const bool skin = look.skin != 0;
    const int set = skin ? look.skin
                         : (look.knobStyle == 2   ? 3
                            : look.knobStyle == 3 ? 4
                                                  : look.knobStyle + 1);
    if (In(p, 29, 31)) band = 0;
    if (In(p, 35, 37)) band = 1;
    if (In(p, 41, 43)) band = 2;
    if (In(p, 47, 49)) band = 3;
    const bool eqKnob = EqBandKnob(p);
    const bool freq = p == 29 || p == 35 || p == 41 || p == 47;
    float ring = 1.06f * k.radius, crop = 0.66f;
    knobDy = 0;
    labelLift = 0;
    int strip = 0;
    // Film strip indices of the vintage image set.
    enum {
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
            else if (p == 0 || p == 78)
                strip = SsRed;
            else if ((In(p, 8, 11) || any({13, 15, 74, 75, 108})) && std::lround(P(84)) == 1)
                strip = SsLightBlue;
            else if (In(p, 19, 25))
                strip = SsGreen;
            else
                strip = SsInput;
            break;
        }
        case 2:
            if (p == 0 || p == 78) {
                strip = ClRed;
                if (skin) labelLift = 0.3f * k.radius;
            } else if (p == 8 || p == 19) {
                strip = ClRed;
                if (skin) {
                    crop = 0.54f;
                    ring *= 0.66f / 0.54f;
                    knobDy = 6;
                    labelLift = std::max(0.5222222f * k.radius - 6, 0.0f);
                }
            } else if (any({15, 79, 108})) {
                strip = ClBlue;
                if (skin) labelLift = 0.3f * k.radius;
            } else if (p == 9 || p == 75) {
                strip = ClGreyPtr;
                if (skin) labelLift = 0.3f * k.radius;
            } else if (p == 3 || p == 5) {
                strip = ClBareBlue;
                crop = 0.52f;
            } else if (freq) {
                strip = ClGreyRing;
                crop = 0.84f;
            } else if (eqKnob || any({23, 24, 25})) {
                strip = ClBare;
                crop = 0.62f;
            } else if (any({10, 11, 20, 21, 22, 52, 81, 85})) {
                strip = ClBare;
                crop = 0.52f;
            } else {
                strip = ClGrey;
            }
            break;
        case 3:
            crop = 0.78f;
            if (any({0, 15, 78}))
                strip = AmRed;
            else if (p == 8 || In(p, 22, 25) || p == 81 || p == 85)
                strip = AmGrey;
            else if (any({9, 10, 11, 13, 19, 52, 74, 75, 108}))
                strip = AmBlack;
            else if (p == 3 || p == 5)
                strip = AmBrown;
            else if (p == 20 || p == 21)
                strip = AmWhite;
            else
                strip = AmBlue;
            break;
        default:
            strip = StBlack;
            crop = 0.68f;
            if (skin && any({8, 15, 19})) {
                crop = 0.5f;
                ring *= 1.36f;
                knobDy = 8;
                labelLift = std::max(0.36f * k.radius - 8, 0.0f);
            } else if (skin && any({9, 20, 21, 22})) {
                knobDy = 8;
            }
            break;
    }
    knobRing = ring;
    const float cy = k.cy + knobDy;
    NVGcolor dot = col::Faint();
    if (kl.inactive) dot = col::Fade(dot, 0.5f);
    if (kl.detents > 1) {
        for (int i = 0; i < kl.detents; ++i) {
            float c, s;
            Direction((float)i / (float)(kl.detents - 1), c, s);
            Dot(vg, k.cx + c * ring, cy + s * ring, 1.15f, dot, false);
        }
    } else {
        for (int i = 0; i <= 10; ++i) {
            float c, s;
            Direction((float)i / 10.0f, c, s);
            Dot(vg, k.cx + c * ring, cy + s * ring, (i == 0 || i == 5 || i == 10) ? 1.15f : 0.8f, dot, false);
        }
    }
    if (p == dragParam) {
        const bool unit = !kl.unit.empty();
        const NVGcolor c = kl.automatic ? col::OnPlate(nvgRGB(255, 176, 64)) : col::Text(255);
        Text(vg, k.cx, cy - (unit ? 4.0f : 0.0f), kl.text.c_str(), 15, c, 0, 1, "Rajdhani");
        if (unit) Text(vg, k.cx, cy + 9, kl.unit.c_str(), 8.5f, col::Dim(), 0.12f, 1, "Saira");
        return;
    }
    const float alpha = kl.inactive && !kl.automatic ? 0.42f : 1.0f;
    vintage::Knob(vg, images.knobs[strip], k.cx, cy, k.radius, kl.value, alpha, crop);
}

namespace {

struct Mark {
    float pos;
    std::string text;
    int pair;
};

// Per-knob working lists, kept between knobs and frames so that a frame allocates nothing
// once they have grown (the editor draws on one thread).
struct ScaleScratch {
    std::vector<Mark> marks;
    std::vector<Rect> boxes;
    std::vector<char> hit;
    std::vector<float> cs, sn;
};
ScaleScratch& Scratch() {
    thread_local ScaleScratch s;
    return s;
}

}  // namespace

std::string Editor::MarkText(int p, float value) {
    const ParamInfo& info = Info(p);
    const std::string unit = info.unit ? info.unit : "";
    const float s = ScaleShown(p, value);
    if (p == 52) return value < -0.5f ? "L" : value > 0.5f ? "R" : "C";
    if (p == 9) {
        if (value >= info.max - 0.01f) return "LIM";
        return Fixed(s, s < 10 ? 1 : 0);
    }
    if (p == 22) return Fixed(s, 0);
    if (unit == "Hz") {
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
        if (info.min < 0 && info.max > 0 && s > 0.05f) return "+" + Fixed(s, 0);
        return Fixed(s, 0);
    }
    if (unit == "%") return Fixed(s, 0);
    return Fixed(s, std::fabs(s) < 10 && !Whole(s) ? 1 : 0);
}

void Editor::DrawKnobScale(NVGcontext* vg, const KnobPos& k, bool dim, float ringRadius, int pass,
                           const std::vector<KnobPos>* others) {
    const int p = k.param;
    const int src = SourceOf(p);
    if (src == 13 || src == 74 || p == 78 || p == 79 || p == 81 || p == 85) return;
    const std::vector<KnobPos>& list = others ? *others : knobs;
    const ParamInfo& info = Info(p);
    const bool vint = CurrentLook().vintage;

    ScaleScratch& scratch = Scratch();
    std::vector<Mark>& marks = scratch.marks;
    marks.clear();
    auto add = [&](float t, float value, int pair) {
        std::string text = MarkText(p, value);
        for (const Mark& m : marks)
            if (m.text == text) return false;
        marks.push_back(Mark{t, text, pair});
        return true;
    };
    const bool qKnob = p == 31 || p == 37 || p == 43 || p == 49;
    if (!expert && In(p, 9, 11)) {
        if (p == 9) {
            const auto& r = StudentRatios();
            add(0, r[0], -1), add(0.4f, r[2], -1), add(1, r[5], -1);
        } else if (p == 10) {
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
        const bool freq = src == 29 || src == 35 || src == 41 || src == 47;
        if (info.min < 0 && info.max > 0 && k.radius >= 22 && info.curve != kLog) {
            add(Norm(p, 0), 0, -1);
        } else if (k.radius < 22 || src == 3 || src == 5) {
        } else if (freq) {
            static const float kPairs[4][2] = {{70, 200}, {250, 800}, {1300, 3500}, {3000, 8000}};
            const int b = (src - 29) / 6;
            const float a = Norm(p, kPairs[b][0]), bb = Norm(p, kPairs[b][1]);
            const float w = (a + 1 - bb) / 2;
            const size_t before = marks.size();
            const bool ok1 = add(w, kPairs[b][0], 0);
            const bool ok2 = add(1 - w, kPairs[b][1], 0);
            if (!ok1 || !ok2) marks.resize(before);
        } else {
            static const float kSmall[1] = {0.25f};
            static const float kLarge[3] = {0.17f, 0.34f, 0.27f};
            const float* fr = k.radius < 30 ? kSmall : kLarge;
            const int n = k.radius < 30 ? 1 : 3;
            int pair = 0;
            const bool rounding = !(p == 89 || p == 95 || p == 52);
            for (int i = 0; i < n; ++i) {
                float v = ScaleValueAt(p, std::clamp(fr[i], 0.0f, 1.0f));
                const bool noNice = p == 85 && v < 20;
                if (rounding && v != 0 && !noNice) v = Nice(v);
                const float a = Norm(p, v);
                if (a <= 0.03f || a >= 0.5f) continue;
                float u = ScaleValueAt(p, 1 - a);
                if (rounding && !(p == 85 && u < 20) && u != 0) {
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
                const float w = (a + 1 - b) / 2;
                const size_t before = marks.size();
                const bool ok1 = add(w, v, pair);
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
        ownLabel = Rect{k.cx - lw / 2, labelTop - labelLift - 6, lw, 12};
    }
    Rect panel{0, 0, 0, 0};
    bool havePanel = false;
    for (int i = 0; i < kNumModules; ++i) {
        const Rect& r = modRect[i];
        if (r.w > 0 && r.h > 0 && r.Contains(k.cx, k.cy)) panel = r, havePanel = true;
    }
    if (!havePanel && inputRect.w > 0 && inputRect.h > 0 && inputRect.Contains(k.cx, k.cy))
        panel = inputRect, havePanel = true;
    if (!havePanel && faderPanel.w > 0 && faderPanel.h > 0 && faderPanel.Contains(k.cx, k.cy))
        panel = faderPanel, havePanel = true;
    if (havePanel) {
        const float in = vint ? 15.0f : 5.0f;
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
        const float lift = end && src == 0 ? 6.0f : 0.0f;
        const float x = k.cx + cs[i] * (R + tw / 2), y = k.cy + sn[i] * (R + boxH / 2) - lift;
        boxes[i] = Rect{x - tw / 2 - 1, y - boxH / 2, tw + 2, boxH};
        const Rect& b = boxes[i];
        bool c = sn[i] < -0.85f;
        for (const KnobPos& q : list) {
            if (c) break;
            if (q.cx == k.cx && q.cy == k.cy) continue;
            const float e = vint ? 1.12f * q.radius : q.radius * 52.0f / 42.0f + 1;
            if (Overlap(b, Rect{q.cx - e, q.cy - e, 2 * e, 2 * e})) c = true;
            if (q.label && *q.label) {
                const float hw = 5.2f * (float)std::strlen(q.label) + 6;
                const float top = q.cy - (vint ? q.radius + 15 : q.radius * 52.0f / 42.0f + 11) - 9;
                if (Overlap(b, Rect{q.cx - hw, top, 2 * hw, 18})) c = true;
            }
        }
        for (const Rect& r : markBoxes)
            if (!c && Overlap(b, r)) c = true;
        for (const Hit& h : hits) {
            if (c) break;
            if (h.layer) continue;
            if (h.kind != kSwitch && h.kind != kMiniSlider && h.kind != kSidechainButton &&
                h.kind != kAnalogSwitch)
                continue;
            if (Overlap(b, Rect{h.r.x - 2, h.r.y - 2, h.r.w + 4, h.r.h + 4})) c = true;
        }
        if (!c && havePanel &&
            (b.x < panel.x || b.x + b.w > panel.x + panel.w || b.y + b.h > panel.y + panel.h))
            c = true;
        if (!c && !end && ownLabel.w > 0 && Overlap(b, ownLabel)) c = true;
        hit[i] = c;
    }
    for (size_t i = 0; i < n; ++i)
        if (hit[i] && marks[i].pair >= 0)
            for (size_t j = 0; j < n; ++j)
                if (marks[j].pair == marks[i].pair) hit[j] = 1;
    for (size_t i = 0; i < n; ++i) {
        if (marks[i].pair < 0 || hit[i]) continue;
        bool clash = false;
        for (size_t j = 0; j < n && !clash; ++j) {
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
        if (!end && hit[i]) continue;
        Dot(vg, k.cx + cs[i] * (ringRadius + 3), k.cy + sn[i] * (ringRadius + 3), 1.1f, dotCol, false);
        if (hit[i]) continue;
        markBoxes.push_back(boxes[i]);
        Text(vg, boxes[i].x + boxes[i].w / 2, boxes[i].y + boxH / 2, m.text.c_str(), size, textCol, 0.02f, 1,
             "Rajdhani");
    }
}

}  // namespace chstrip::ui
