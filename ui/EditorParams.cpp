// Parameter access: every read and write goes to the shown instance, with the
// Side mapping, the control curves, host gestures and the undo mark.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/ParamValues.h"
#include "plugin/Session.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {

// Moves values between the controls and an instance's parameters. P reads a value, Norm turns it
// into a knob position from 0 to 1, and SetNorm turns a position back into a value and hands it to
// SetP. SetP opens no gesture, so a drag has to be framed by BeginE and EndE, with openEdits
// remembering what was opened. SetValue, Toggle and ResetParam go through EditOnce instead, which
// opens, writes and closes in one call and keeps nothing in openEdits.
bool IsQ(int i) { return i == p::BassQ || i == p::LowMidQ || i == p::HighMidQ || i == p::HighQ; }

// The Q range runs from low to low * factor: 0.1 * 180 = 18 in expert mode, 0.3 * 33.33 = 10
// otherwise. Norm repeats these two upper ends as its own limit, so both places must change
// together.
struct QLaw {
    float low, factor;
};

QLaw QFor(bool expert) { return expert ? QLaw{0.1f, 180.0f} : QLaw{0.3f, 33.333332f}; }

// Release has six table values plus a seventh, last position that means auto release; attack has
// seven table values.
int Positions(int i) { return i == p::CompRatio ? 6 : 7; }

// What an edit sets on parameter m of t: the value given, or the switch flipped from its
// value now (read inside the gesture).
float Given(Instance&, int, float v) { return v; }
float Flipped(Instance& t, int m, float) { return t.Param(m) > 0.5f ? 0.0f : 1.0f; }

}  // namespace

Instance& Editor::Target() { return shown ? *shown : *static_cast<Instance*>(host); }

// Maps to the Side twin only in expert mode with the Side shown and MidSide on; a parameter
// without a twin keeps its own number. MidSide is read from Target() directly, because P() would
// call back into this function.
int Editor::MapIndex(int i) {
    if (i < 0 || i >= kFirstSide || !sideShown || !expert) return i;
    if (!(Target().Param(p::MidSide) > 0.5f)) return i;
    const int s = SideIndexOf(i);
    return s < 0 ? i : s;
}

float Editor::P(int i) { return Target().Param(MapIndex(i)); }
void Editor::BeginE(int i) { OpenEdit(Target(), i, MapIndex(i)); }
void Editor::EndE(int i) { CloseEdit(i); }

// Compares the pointer and serial without touching the instance, so it may be asked about one that
// has gone. The host passes without a serial; for others a serial of 0 never matches.
bool Editor::Lives(Instance* inst, uint64_t serial) {
    if (inst == static_cast<Instance*>(host)) return true;
    return serial != 0 && Session::Get().Serial(inst) == serial;
}

// Keeps the unmapped number as key and the mapped one as param. If the Side view is switched in
// mid drag, CloseEdit still finds the entry by key and ends the gesture on the parameter where it
// began.
void Editor::OpenEdit(Instance& t, int key, int param) {
    openEdits.push_back(Gesture{&t, Session::Get().Serial(&t), key, param});
    t.BeginEdit(param);
}

void Editor::CloseEdit(int key) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    for (size_t n = openEdits.size(); n-- > 0;) {
        if (openEdits[n].key != key) continue;
        const Gesture g = openEdits[n];
        // The entry goes even when its instance has left; then only the EndEdit call is dropped.
        openEdits.erase(openEdits.begin() + (long)n);
        if (Lives(g.inst, g.serial)) g.inst->EndEdit(g.param);
        return;
    }
}

void Editor::CloseAllEdits() {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    while (!openEdits.empty()) CloseEdit(openEdits.back().key);
}

// Marks the edit and restarts the sinceEdit clock, which Tick counts up again.
void Editor::SetP(int i, float v) {
    editedHere = true;
    sinceEdit = 0.0f;
    Target().SetParam(MapIndex(i), v);
}

bool Editor::IsStructural(int i) {
    switch (i) {
        case p::GateMode:
        case p::BassShelf:
        case p::HighShelf:
        case p::ChainOrder:
        case p::ExpertMode:
        case p::Console:
        case p::CompType:
        case p::BassType:
        case p::LowMidType:
        case p::HighMidType:
        case p::HighType:
            return true;
        default:
            return false;
    }
}

float Editor::Norm(int i, float v) {
    // Relies on ratio, attack and release being numbered next to each other; whatever in this
    // range is neither ratio nor attack is handled as release.
    if (!expert && i >= p::CompRatio && i <= p::CompRelease) {
        if (i == p::CompRelease && P(p::CompAutoRelease) > 0.5f) return 1.0f;
        const float w = Effective(i, v, false);
        const float* steps;
        int n;
        if (i == p::CompRatio) {
            steps = StudentRatios().data();
            n = 6;
        } else if (i == p::CompAttack) {
            steps = StudentAttacks().data();
            n = 7;
        } else {
            steps = StudentReleases().data();
            n = 6;
        }
        // Picks the table entry nearest to the value; on a tie the earlier one stays. Entry 3 of
        // the release table gives 3 / 6 = 0.5.
        int k = 0;
        for (int j = 1; j < n; ++j)
            if (std::fabs(steps[j] - w) < std::fabs(steps[k] - w)) k = j;
        return (float)k / (float)(Positions(i) - 1);
    }
    if (IsQ(i)) {
        const QLaw q = QFor(expert);
        const float high = expert ? 18.0f : 10.0f;
        float r;
        if (v < q.low)
            r = 1.0f;
        else if (v > high)
            r = q.factor;
        else
            r = v / q.low;
        return std::log(r) / std::log(q.factor);
    }
    const ParamInfo& in = Info(i);
    // NaN is replaced by the default before the clamp, which would let it through.
    const float e = std::clamp(v == v ? v : in.def, in.min, in.max);
    switch (in.curve) {
        case kLog:
            return std::log(e / in.min) / std::log(in.max / in.min);
        case kFaderLaw:
            // The upper half of the travel covers -10 to +10, so 0 sits at 0.75; the lower half
            // runs linearly from the minimum to -10.
            if (e >= -10.0f) return (e + 10.0f) / 40.0f + 0.5f;
            return 0.5f * (e - in.min) / (-10.0f - in.min);
        default:
            return in.max > in.min ? (e - in.min) / (in.max - in.min) : 0.0f;
    }
}

void Editor::SetNorm(int i, float pos) {
    const float pp = std::clamp(pos == pos ? pos : 0.0f, 0.0f, 1.0f);
    const ParamInfo& in = Info(i);
    float value;
    if (!expert && i >= p::CompRatio && i <= p::CompRelease) {
        const int k = (int)std::lround((Positions(i) - 1) * pp);
        if (i == p::CompRelease) {
            const bool autoOn = k == 6;
            // Auto release is written in its own gesture, and only when it changes, so dragging
            // within the table positions doesn't rewrite it.
            if (autoOn != (P(p::CompAutoRelease) > 0.5f)) {
                BeginE(p::CompAutoRelease);
                SetP(p::CompAutoRelease, autoOn ? 1.0f : 0.0f);
                EndE(p::CompAutoRelease);
            }
            // The release value itself stays untouched while auto is on.
            if (autoOn) return;
            value = StudentReleases()[(size_t)std::clamp(k, 0, 5)];
        } else if (i == p::CompRatio) {
            value = StudentRatios()[(size_t)std::clamp(k, 0, 5)];
        } else {
            value = StudentAttacks()[(size_t)std::clamp(k, 0, 6)];
        }
    } else if (IsQ(i)) {
        const QLaw q = QFor(expert);
        // Equal travel multiplies Q equally: outside expert mode, position 0.5 gives 0.3 *
        // sqrt(33.33), about 1.73.
        value = q.low * std::pow(q.factor, pp);
    } else {
        switch (in.curve) {
            case kLog:
                value = in.min * std::pow(in.max / in.min, pp);
                break;
            case kFaderLaw:
                value = pp >= 0.5f ? (pp - 0.5f) * 40.0f - 10.0f : in.min + (-10.0f - in.min) * 2.0f * pp;
                break;
            default:
                value = in.min + (in.max - in.min) * pp;
                break;
        }
    }
    // Steps are counted from zero, not from the minimum, so rounding can pass a limit; the clamp
    // therefore comes after it.
    if (in.step > 0.0f && in.curve != kLog) value = in.step * std::round(value / in.step);
    value = std::clamp(value, in.min, in.max);
    SetP(i, value);
}

// Target and mapped number are fetched once, so begin, write and end all reach the same parameter.
// CheckShown runs before a layout so that it isn't built for an instance that has left.
void Editor::EditOnce(int i, float (*to)(Instance& t, int m, float arg), float arg, bool relayout) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    Instance& t = Target();
    const int m = MapIndex(i);
    t.BeginEdit(m);
    const float v = to(t, m, arg);
    editedHere = true;
    sinceEdit = 0.0f;
    t.SetParam(m, v);
    t.EndEdit(m);
    CheckShown();
    if (relayout && IsStructural(i)) Layout();
}

void Editor::SetValue(int i, float v) { EditOnce(i, Given, v, true); }

void Editor::Toggle(int i) { EditOnce(i, Flipped, 0.0f, true); }

void Editor::ResetParam(int i) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    EditOnce(i, Given, Info(i).def, false);
    // With auto still on, Norm would keep the knob at its last position whatever the release
    // value.
    if (i == p::CompRelease && !expert && P(p::CompAutoRelease) > 0.5f) Toggle(p::CompAutoRelease);
}

void Editor::ParamChanged(int i) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    if (IsStructural(i)) Layout();
}

int Editor::Console() {
    if (!expert) return 0;
    return std::clamp((int)std::lround(P(p::Console)), 0, 4);
}

// Unlike MapIndex, this doesn't ask whether the Side is the one shown.
bool Editor::MsUi() { return expert && Target().Param(p::MidSide) > 0.5f; }

void Editor::SetVarFromX(const Rect& r, float x) {
    // The track starts 6 in from the left and is 52 shorter than the rect. With r.x = 0 and r.w =
    // 252, x = 106 gives t = 0.5, and 4.5 rounds to 5. NaN passes the clamp and is turned into 0
    // below.
    const float t = std::clamp((x - (r.x + 6.0f)) / (r.w - 52.0f), 0.0f, 1.0f);
    const float pct = std::round(1.0f + 7.0f * (t == t ? t : 0.0f));
    Options o = Target().GetOptions();
    if (o.varPct != pct) {
        o.varPct = pct;
        Target().SetOptions(o);
    }
}

void Editor::SetTintFromX(const Rect& r, float x) {
    const float t = (x - (r.x + 6.0f)) / (r.w - 52.0f);
    int pct;
    if (t < 0.0f)
        pct = 0;
    else if (t > 1.0f)
        pct = 100;
    else
        pct = (int)std::lround(100.0f * t);
    SetUi("ui.tint", pct);
}

// Rounds to the nearest entry of kMant times a power of ten, measured by ratio: 0.07 becomes 0.08,
// since 8/7 is closer than 7/6. The 10 lets 9.5 go up to the next decade. Zero and infinity come
// back unchanged, NaN as 0.
float Editor::Nice(float x) {
    if (x == 0.0f || !std::isfinite(x)) return x == x ? x : 0.0f;
    static const float kMant[] = {1, 1.5f, 2, 2.5f, 3, 4, 5, 6, 8, 10};
    const double a = std::fabs((double)x);
    const double base = std::pow(10.0, std::floor(std::log10(a)));
    double best = kMant[0];
    double dist = std::fabs(std::log(a / (base * best)));
    for (float m : kMant) {
        const double d = std::fabs(std::log(a / (base * m)));
        if (d < dist) {
            dist = d;
            best = m;
        }
    }
    const double r = base * best;
    return (float)(x < 0 ? -r : r);
}

}  // namespace ui
}  // namespace chstrip
