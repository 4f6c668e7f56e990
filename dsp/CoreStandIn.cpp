// Weak stand-ins for the parameter value functions and settings builders the
// strip calls; the plug-in core's definitions replace them at link time.
#include <cmath>

#include "plugin/ParamValues.h"
#include "plugin/Settings.h"

namespace chstrip {

namespace {
// Compares by ratio, not by difference: the distance is |log(value / entry)|. With the ratio
// table, 3 gives 0.405 against 2 and 0.288 against 4, so 4 wins although both are 1 away. Needs n
// of at least 1 and positive entries.
float Nearest(const float* v, int n, float value) {
    // Keeps the logarithm finite for zero or negative input, which then lands on the smallest
    // entry.
    const float m = value > 0.000001f ? value : 0.000001f;
    float best = v[0];
    double bestD = std::fabs(std::log(m / v[0]));
    for (int i = 1; i < n; ++i) {
        const double d = std::fabs(std::log(m / v[i]));
        // Strictly less, so a tie keeps the earlier entry.
        if (d < bestD) { bestD = d; best = v[i]; }
    }
    return best;
}
}  // namespace

// Expert mode passes the value through; otherwise an index is snapped to a table, limited, fixed
// to a constant, or left alone by default.
__attribute__((weak)) float Effective(int index, float value, bool expert) {
    if (expert) return value;
    // A side index takes the rule of its source index, so this mapping must come before the
    // switch.
    if (index >= kFirstSide && index < kFirstSide + kNumSide) index = SideSources()[index - kFirstSide];
    static const float ratios[] = {1.5f, 2, 4, 8, 10, 20};
    static const float attacks[] = {0.1f, 1, 3, 10, 30, 60, 90};
    static const float releases[] = {100, 300, 600, 1200, 1800, 2500};
    switch (index) {
        case 6: return 1.0f;
        case 9: return Nearest(ratios, 6, value);
        case 10: return Nearest(attacks, 7, value);
        case 11: return Nearest(releases, 6, value);
        case 13: return 6.0f;
        case 14: return 0.0f;
        case 24: return 50.0f;
        case 31: case 37: case 43: case 49: return std::fmin(std::fmax(value, 0.3f), 10.0f);
        // A two-way switch: 49.9 becomes 0 and 50 becomes 100, which MakeCompSettings scales to 0
        // or 1.
        case 74: return value >= 50.0f ? 100.0f : 0.0f;
        case 75: return 0.0f;
        case 79: return 100.0f;
        case 83: case 84: case 230: case 231: case 232: return 0.0f;
        default: return value;
    }
}

// Reads chain as the number of a permutation of four modules, then inserts the other five by
// position. Chain 15: 15 / 6 takes entry 2 (gate), the remainder 3 / 2 takes entry 1 (comp), the
// remainder 1 takes EQ, and the filter is left.
__attribute__((weak)) std::array<int, kNumModules> FullOrder(int chain, int satPos, int deEsserPos,
                                                             int plugPos, int lowResoPos, int plug2Pos) {
    int c = chain < 0 ? 0 : (chain > 23 ? 23 : chain);
    int rest[4] = {kModFilter, kModComp, kModGate, kModEq};
    int n = 4;
    int list[kNumModules];
    int len = 0;
    // Closing the gap keeps the remaining modules in order, which the next index relies on.
    auto take = [&](int i) {
        list[len++] = rest[i];
        for (int k = i; k < n - 1; ++k) rest[k] = rest[k + 1];
        --n;
    };
    take(c / 6);
    c %= 6;
    take(c / 2);
    c %= 2;
    take(c);
    take(0);
    // Positions refer to the list as it stands at that moment, clamped to its ends.
    auto insert = [&](int id, int pos) {
        if (pos < 0) pos = 0;
        if (pos > len) pos = len;
        for (int k = len; k > pos; --k) list[k] = list[k - 1];
        list[pos] = id;
        ++len;
    };
    // The order of these calls matters: with satPos and deEsserPos both 0, the de-esser ends up
    // ahead of the saturator.
    insert(kModSat, satPos);
    insert(kModDeEsser, deEsserPos);
    insert(kModPlugin, plugPos);
    insert(kModLowReso, lowResoPos);
    insert(kModPlugin2, plug2Pos);
    std::array<int, kNumModules> out{};
    // Four taken plus five inserted fill nine entries, so kNumModules has to match.
    for (int i = 0; i < kNumModules; ++i) out[i] = list[i];
    return out;
}

__attribute__((weak)) FilterSettings MakeFilterSettings(const ParamArray& p, bool expert) {
    static const int slopes[] = {6, 12, 24, 48};
    FilterSettings s;
    s.hpfOn = p[p::HpfOn] > 0.5f;
    s.hpfHz = p[p::HpfFreq];
    s.lpfOn = p[p::LpfOn] > 0.5f;
    s.lpfHz = p[p::LpfFreq];
    // The cast truncates, so 2.9 selects entry 2, a slope of 24.
    int i = (int)Effective(p::FilterSlope, p[p::FilterSlope], expert);
    s.slope = slopes[i < 0 ? 0 : (i > 3 ? 3 : i)];
    return s;
}

__attribute__((weak)) CompSettings MakeCompSettings(const ParamArray& p, const Options& o) {
    const bool e = o.expert;
    CompSettings s;
    s.threshold = p[p::CompThreshold];
    s.ratio = Effective(9, p[9], e);
    s.attack = Effective(10, p[10], e);
    s.release = Effective(11, p[11], e);
    s.autoRelease = p[p::CompAutoRelease] > 0.5f;
    s.knee = Effective(13, p[13], e);
    s.peakRms = Effective(75, p[75], e) / 100.0f;
    s.makeUp = p[p::CompMakeUp];
    s.autoMakeUp = p[p::CompAutoMakeUp] > 0.5f;
    s.mkMode = o.mkMode;
    s.mkLearn = o.mkLearn;
    s.mkWindow = o.mkWindow;
    s.mkResponse = o.mkResponse;
    s.mkRange = o.mkRange;
    s.stereoLink = Effective(74, p[74], e) / 100.0f;
    s.analog = p[p::CompAnalog] / 100.0f;
    s.mix = p[p::CompMix] / 100.0f;
    return s;
}

__attribute__((weak)) GateSettings MakeGateSettings(const ParamArray& p, bool expert) {
    GateSettings s;
    const int m = RoundHalfAway(p[p::GateMode]);
    s.mode = m < 0 ? 0 : (m > 2 ? 2 : m);
    s.threshold = p[p::GateThreshold];
    s.range = p[p::GateRange];
    s.upwardMax = p[p::UpwardMax];
    // Must follow the range and upwardMax assignments, as it overrides both when the threshold
    // sits at its minimum, within 0.05.
    if (s.threshold <= Info(p::GateThreshold).min + 0.05f) s.range = s.upwardMax = 0.0f;
    s.ratio = p[p::GateRatio];
    s.attack = p[p::GateAttack];
    s.hold = Effective(24, p[24], expert);
    s.release = p[p::GateRelease];
    return s;
}

__attribute__((weak)) EqSettings MakeEqSettings(const ParamArray& p, bool expert, int band) {
    EqSettings s;
    for (int b = 0; b < 4; ++b) {
        // Band 2 starts at 39 with its Q at 43, while its dynamic values start at 66.
        const int base = 27 + 6 * b;
        EqBandSettings& e = s.band[b];
        e.on = p[base] > 0.5f;
        e.shelf = BandInfo(b).shelfCapable && p[base + 1] > 0.5f;
        e.freq = p[base + 2];
        e.gain = p[base + 3];
        // Outside expert mode Effective has already held Q to 0.3..10, so these wider limits only
        // bite in expert mode.
        e.q = std::fmin(std::fmax(Effective(base + 4, p[base + 4], expert), 0.1f), 18.0f);
        e.dynamic = expert && p[58 + 4 * b] > 0.5f;
        e.dynRange = p[59 + 4 * b];
        e.dynAutoThreshold = p[60 + 4 * b] > 0.5f;
        e.dynThreshold = p[61 + 4 * b];
    }
    s.selectedBand = (band >= 0 && band <= 3) ? band : -1;
    return s;
}

}  // namespace chstrip
