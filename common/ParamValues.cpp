/*
 * Turns raw parameter values into the values in effect and into display text, and works out the
 * module order. Format first maps the index, then passes the value through Effective, which fixes
 * or snaps many settings outside expert mode, and prints the result itself or leaves it to
 * FormatByUnit. The text therefore shows the setting in effect, not the raw input. The functions
 * keep no state beyond constant tables, so no order of calls is needed.
 */
#include "common/ParamValues.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/Clamp.h"
#include "common/TextNumbers.h"

namespace chstrip {

// The steps must stay above zero, because NearestStep divides by them and takes logarithms. The
// last one, 20, is shown as LIMIT by Format.
const std::array<float, 6>& StudentRatios() {
    static const std::array<float, 6> v = {1.5f, 2.0f, 4.0f, 8.0f, 10.0f, 20.0f};
    return v;
}

const std::array<float, 7>& StudentAttacks() {
    static const std::array<float, 7> v = {0.1f, 1.0f, 3.0f, 10.0f, 30.0f, 60.0f, 90.0f};
    return v;
}

const std::array<float, 6>& StudentReleases() {
    static const std::array<float, 6> v = {100.0f, 300.0f, 600.0f, 1200.0f, 1800.0f, 2500.0f};
    return v;
}

namespace {

// Distance is measured between logarithms, so equal ratios count as equally far. A ratio of 3 lies
// midway between 2 and 4 on a linear scale, but here 4 wins: log(4/3) is 0.29 against 0.41 for
// log(3/2).
template <size_t N>
float NearestStep(const std::array<float, N>& steps, float value) {
    // A NaN compares false everywhere and so ends up at the first step.
    double m = value > 0.000001f ? (double)value : 0.000001;
    float best = steps[0];
    double bestDist = std::fabs(std::log(m / steps[0]));
    for (size_t i = 1; i < N; ++i) {
        double d = std::fabs(std::log(m / steps[i]));
        // Strictly less, so on a tie the earlier step stays.
        if (d < bestDist) {
            bestDist = d;
            best = steps[i];
        }
    }
    return best;
}

// Cuts toward zero without undefined behaviour for huge or NaN values.
int TruncInt(float v) {
    // Written as a negated range test so that NaN fails it too; NaN then gives the negative limit,
    // which the callers' Clamp turns into their lowest choice.
    if (!(v > -1e9f && v < 1e9f)) return v > 0 ? 1000000000 : -1000000000;
    return (int)v;
}

// Same limits as TruncInt; they leave room for the 1 that Format adds to the result without
// overflowing an int.
int RoundInt(float v) {
    if (!(v > -1e9f && v < 1e9f)) return v > 0 ? 1000000000 : -1000000000;
    return RoundHalfAway(v);
}

// Value texts are shown to users and hosts everywhere: keep the decimal point
// a point whatever LC_NUMERIC the host runs with.
int Print(char* buf, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int Print(char* buf, int size, const char* fmt, ...) {
    char dummy[1];
    // With no usable buffer the text goes into a single spare byte, so VPrintTo still gets valid
    // memory and a size of at least 1.
    if (buf == nullptr || size <= 0) {
        buf = dummy;
        size = 1;
    }
    va_list ap;
    va_start(ap, fmt);
    const int n = text::VPrintTo(buf, (size_t)size, fmt, ap);
    va_end(ap);
    return n;
}

const char* const kGateModes[3] = {"GATE", "EXPANDER", "UPWARD"};
const char* const kDeEsserTypes[3] = {"HI SHELF", "BELL", "NOTCH"};
const char* const kSatTypes[4] = {"EVEN", "ODD", "HEAVY", "CRUSH"};

int FormatByUnit(int index, float v, char* buf, int size) {
    const ParamInfo& info = Info(index);
    if (std::strcmp(info.unit, "Hz") == 0) {
        // 1500 reads "1.50k" and 12500 reads "12.5k": one decimal fewer from 10 kHz up.
        if (v >= 1000.0f) {
            double k = v / 1000.0;
            return v >= 10000.0f ? Print(buf, size, "%.1fk", k) : Print(buf, size, "%.2fk", k);
        }
        return Print(buf, size, "%.0f", (double)v);
    }
    if (std::strcmp(info.unit, "ms") == 0) {
        if (v >= 1000.0f) return Print(buf, size, "%.1f s", v / 1000.0);
        if (v < 10.0f) return Print(buf, size, "%.1f ms", (double)v);
        return Print(buf, size, "%.0f ms", (double)v);
    }
    if (info.kind == kToggle) return Print(buf, size, "%s", v > 0.5f ? "ON" : "OFF");
    // The value is an index into the slopes, not a slope: 2 reads "24 dB/OCT".
    if (index == p::FilterSlope)
        return Print(buf, size, "%d dB/OCT", SlopeFromIndex(Clamp<int>(TruncInt(v), 0, 3)));
    if (index == p::GateMode) return Print(buf, size, "%s", kGateModes[Clamp<int>(TruncInt(v), 0, 2)]);
    if (std::strcmp(info.unit, "dB") == 0) return Print(buf, size, "%+.1f dB", (double)v);
    return Print(buf, size, "%.2f", (double)v);
}

}  // namespace

// Outside expert mode a parameter is either fixed, snapped to a step, limited or passed through
// unchanged. The stored value is not touched, so switching back to expert brings it back into
// effect.
float Effective(int index, float value, bool expert) {
    if (expert) return value;
    // Format has already mapped its index, so SourceOf runs twice on that path and must leave its
    // own result unchanged.
    index = SourceOf(index);
    switch (index) {
        case p::FilterSlope:
            // An index again: SlopeFromIndex makes it 12 dB per octave.
            return 1.0f;
        case p::CompRatio:
            return NearestStep(StudentRatios(), value);
        case p::CompAttack:
            return NearestStep(StudentAttacks(), value);
        case p::CompRelease:
            return NearestStep(StudentReleases(), value);
        case p::CompKnee:
            return 6.0f;
        case p::CompRmsDetector:
            return 0.0f;
        case p::GateHold:
            return 50.0f;
        case p::BassQ:
        case p::LowMidQ:
        case p::HighMidQ:
        case p::HighQ:
            return std::clamp(value, 0.3f, 10.0f);
        case p::CompStereoLink:
            // The link is all or nothing here, and exactly 50 counts as linked.
            return value >= 50.0f ? 100.0f : 0.0f;
        case p::CompPeakRms:
            return 0.0f;
        case p::SatMix:
            return 100.0f;
        case p::Console:
            return 0.0f;
        case p::CompType:
            return 0.0f;
        case p::HpfResonance:
        case p::LpfResonance:
        case p::ConsoleSaturation:
            return 0.0f;
        default:
            return value;
    }
}

// An index out of range is pulled to the nearest parameter before the lookup. Cases that break
// instead of returning get the plain text for their unit.
int Format(int index, float value, bool expert, char* buf, int size) {
    index = SourceOf(index < 0 ? 0 : (index >= kNumParams ? kNumParams - 1 : index));
    const float v = Effective(index, value, expert);
    if (ShownFromOne(index)) return Print(buf, size, "%d", RoundInt(v) + 1);
    switch (index) {
        case p::CompRatio:
            if (v >= 19.99f) return Print(buf, size, "LIMIT");
            return v < 10.0f ? Print(buf, size, "%.1f:1", (double)v) : Print(buf, size, "%.0f:1", (double)v);
        case p::GateRatio:
            return Print(buf, size, "1:%.1f", (double)v);
        case p::CompStereoLink:
            return Print(buf, size, "%.0f %%", (double)v);
        case p::CompPeakRms:
            // Values that would round to 0 % or 100 % are named instead.
            if (v < 0.5f) return Print(buf, size, "PEAK");
            if (v > 99.5f) return Print(buf, size, "RMS");
            return Print(buf, size, "%.0f %%", (double)v);
        case p::SatType:
            return Print(buf, size, "%s", kSatTypes[Clamp<int>(RoundInt(v), 0, 3)]);
        case p::Console:
            return Print(buf, size, "%s", ConsoleName(Clamp<int>(RoundInt(v), 0, 4)));
        case p::MonoBass:
            if (v < 20.0f) return Print(buf, size, "OFF");
            break;
        case p::DeEsser1Mode:
        case p::DeEsser2Mode:
            return Print(buf, size, "%s", v > 0.5f ? "WIDE" : "SPLIT");
        case p::DeEsserListen: {
            int r = RoundInt(v);
            return r == 0 ? Print(buf, size, "OFF") : Print(buf, size, "%d", r);
        }
        case p::DeEsser1Type:
        case p::DeEsser2Type:
            return Print(buf, size, "%s", kDeEsserTypes[Clamp<int>(RoundInt(v), 0, 2)]);
        case p::DeEsser1Q:
        case p::DeEsser2Q:
            return Print(buf, size, "x%.2f", (double)v);
        case p::DeEsserDetector:
            return Print(buf, size, "%s", v > 0.5f ? "RMS" : "PEAK");
        case p::CompScHpf:
        case p::GateScHpf:
            if (v <= 20.5f) return Print(buf, size, "OFF");
            break;
        case p::CompScLpf:
        case p::GateScLpf:
            if (v >= 19990.0f) return Print(buf, size, "OFF");
            break;
        case p::Fader:
            if (v <= -60.0f) return Print(buf, size, "-inf");
            break;
        case p::Pan:
            // Anything nearer the middle would print as L0 or R0.
            if (std::fabs(v) < 0.5f) return Print(buf, size, "C");
            return Print(buf, size, "%c%.0f", v < 0 ? 'L' : 'R', std::fabs((double)v));
        case p::SatMix:
        case p::Width:
        case p::CompAnalog:
        case p::CompMix:
        case p::LowReso:
        case p::LowResoMix:
        case p::HpfResonance:
        case p::LpfResonance:
            return Print(buf, size, "%.0f %%", (double)v);
        case p::ConsoleSaturation:
            // Small values are replaced by a positive zero, so a slight negative never reads "-0
            // %".
            return Print(buf, size, "%+.0f %%", std::fabs(v) < 0.5f ? 0.0 : (double)v);
        default:
            break;
    }
    return FormatByUnit(index, v, buf, size);
}

std::array<int, kNumModules> FullOrder(int chain, int satPos, int deEsserPos, int plugPos, int lowResoPos,
                                       int plug2Pos) {
    int c = Clamp<int>(chain, 0, 23);
    int core[4] = {kModFilter, kModComp, kModGate, kModEq};
    int rest = 4;
    std::array<int, kNumModules> out{};
    int n = 0;
    // Lexicographic permutation index: factorial digits 3!, 2!, 1!.
    const int radix[3] = {6, 2, 1};
    // Each digit picks one of the modules left over. Chain 9: 9/6 picks Comp and leaves 3, 3/2
    // picks Gate and leaves 1, 1/1 picks Eq, and Filter comes last.
    for (int k = 0; k < 3; ++k) {
        int pick = c / radix[k];
        c %= radix[k];
        out[n++] = core[pick];
        // Closing the gap keeps the remaining modules in their original order, which the numbering
        // of the chains relies on.
        for (int j = pick; j + 1 < rest; ++j) core[j] = core[j + 1];
        --rest;
    }
    out[n++] = core[0];

    // The order of this list matters: each position counts within the chain built so far,
    // including modules inserted before. With satPos and deEsserPos both 0, the de-esser ends up
    // ahead of the saturation.
    const int ids[5] = {kModSat, kModDeEsser, kModPlugin, kModLowReso, kModPlugin2};
    const int pos[5] = {satPos, deEsserPos, plugPos, lowResoPos, plug2Pos};
    for (int k = 0; k < 5; ++k) {
        // Position n is allowed and appends. As n grows from 4 to 8, the upper limit rises with
        // each insertion.
        int at = Clamp<int>(pos[k], 0, n);
        // Runs from the end backwards so that no entry is overwritten before it has moved.
        for (int j = n; j > at; --j) out[j] = out[j - 1];
        out[at] = ids[k];
        ++n;
    }
    return out;
}

const char* ConsoleName(int model) {
    static const char* const n[kConsoleCount] = {"CLEAN", "BRITISH SOLID STATE", "BRITISH CLASSIC",
                                                 "AMERICAN", "BRITISH STUDIO"};
    return n[Clamp<int>(model, 0, kConsoleCount - 1)];
}

int SlopeFromIndex(int index) {
    static const int s[4] = {6, 12, 24, 48};
    return s[Clamp<int>(index, 0, 3)];
}

const char* CompTypeName(int console, int type) {
    const ConsoleCompTypes& c = kCompTypes[Clamp<int>(console, 0, kConsoleCount - 1)];
    // The type is limited by this console's own count, so a number too high for it gives its last
    // type. Each console needs at least one.
    return c.types[Clamp<int>(type, 0, c.count - 1)].name;
}

int CompTypeCount(int console) { return kCompTypes[Clamp<int>(console, 0, kConsoleCount - 1)].count; }

}  // namespace chstrip
