/*
 * Builds the parameter table on first use and serves it through Info(), which clamps its index.
 * Main rows are generated from ParamTable.def; Side rows are copies of the mains that
 * SideSources() lists, and SideIndexOf() and SourceOf() translate through that same list.
 * BoundValue() uses a row's range and kind to turn an outside number into a storable one.
 */
#include "common/Params.h"

#include <cmath>
#include <string>

namespace chstrip {

namespace {

struct Row {
    int index;
    ParamInfo info;
};

const Row kMain[] = {
#define ZV_PARAM(index, id, name, kind, min, max, step, def, unit, curve, advanced) \
    {index, {name, kind, min, max, step, def, unit, curve, advanced}},
#include "common/ParamTable.def"
};

// Main rows go in first, since each Side row is a copy of one. Nothing called from here may use
// Info(), whose static is still being initialised at that point.
std::array<ParamInfo, kNumParams> BuildTable() {
    std::array<ParamInfo, kNumParams> t{};
    for (const Row& r : kMain) t[r.index] = r.info;
    // Replaces the table's default with one derived from the band's default frequency, ahead of
    // the Side loop so that a copy of this row would carry it too.
    for (int b = 0; b < 4; ++b) t[BandParams(b).dynRange].def = DynDefaultRangeDb(BandInfo(b).defaultHz);
    // The Side names outlive every caller: one static array, filled once.
    static std::string sideNames[kNumSide];
    const auto& src = SideSources();
    for (int k = 0; k < kNumSide; ++k) {
        ParamInfo r = t[src[k]];
        sideNames[k] = std::string("Side ") + r.name;
        // ParamInfo holds only a pointer, so the text must stay in sideNames, unchanged from here
        // on.
        r.name = sideNames[k].c_str();
        r.advanced = true;
        t[kFirstSide + k] = r;
    }
    return t;
}

}  // namespace

const ParamInfo& Info(int index) {
    // Function-local static: C++ guarantees a single, thread-safe build.
    static const std::array<ParamInfo, kNumParams> table = BuildTable();
    if (index < 0) index = 0;
    if (index >= kNumParams) index = kNumParams - 1;
    return table[index];
}

const std::array<int, kNumSide>& SideSources() {
    static const std::array<int, kNumSide> src = {
#define ZV_SIDE(id) p::id,
#include "common/ParamTable.def"
    };
    return src;
}

int SideIndexOf(int mainIndex) {
    static const std::array<int, kNumParams> map = [] {
        std::array<int, kNumParams> m{};
        m.fill(-1);
        const auto& src = SideSources();
        for (int k = 0; k < kNumSide; ++k) m[src[k]] = kFirstSide + k;
        return m;
    }();
    if (mainIndex < 0 || mainIndex >= kNumParams) return -1;
    return map[mainIndex];
}

int SourceOf(int index) {
    // Main rows resume after the Side block: 110 to 200 are translated, 201 and up return
    // unchanged.
    if (index >= kFirstSide && index < kFirstSide + kNumSide) return SideSources()[index - kFirstSide];
    return index;
}

const BandInfoRec& BandInfo(int band) {
    static const BandInfoRec info[4] = {
        {"BASS", 30.0f, 450.0f, true, true, 100.0f, 0.0f, 0.71f},
        {"LOW MID", 100.0f, 2000.0f, false, false, 350.0f, 0.0f, 1.4f},
        {"HIGH MID", 600.0f, 8000.0f, false, false, 3000.0f, 0.0f, 1.0f},
        {"HIGH", 1500.0f, 16000.0f, true, false, 10000.0f, 0.0f, 0.71f},
    };
    if (band < 0) band = 0;
    if (band > 3) band = 3;
    return info[band];
}

const char* ModuleName(int id) {
    static const char* const n[kNumModules] = {"FILTER",   "COMPRESSOR", "GATE",     "EQ",      "SAT",
                                               "DE-ESSER", "PLUGIN",     "LOW RESO", "PLUGIN 2"};
    if (id < 0) id = 0;
    if (id >= kNumModules) id = kNumModules - 1;
    return n[id];
}

int ModuleOnParam(int id) {
    if (id < 0) id = 0;
    if (id >= kNumModules) id = kNumModules - 1;
    return kModuleOnParams[id];
}

float DynDefaultRangeDb(float hz) {
    static const float fs[5] = {60.0f, 200.0f, 800.0f, 3000.0f, 9000.0f};
    static const float vs[5] = {-3.0f, -4.0f, -4.0f, -5.0f, -3.0f};
    // The negated test sends NaN to -3 dB as well, along with 60 Hz and below.
    if (!(hz > fs[0]) || hz > fs[4]) return -3.0f;
    for (int i = 0; i < 4; ++i) {
        if (hz > fs[i] && hz <= fs[i + 1]) {
            // Interpolates over log frequency, then rounds to half decibels: 100 Hz lies 0.424 of
            // the way from 60 to 200, giving -3.42, which becomes -3.5.
            const double t = std::log(hz / fs[i]) / std::log(fs[i + 1] / fs[i]);
            const double g = vs[i] + (vs[i + 1] - vs[i]) * t;
            return (float)(std::round(2.0 * g) / 2.0);
        }
    }
    return -3.0f;
}

ParamArray DefaultParams() {
    ParamArray a{};
    for (int i = 0; i < kNumParams; ++i) a[i] = Info(i).def;
    return a;
}

float BoundValue(int index, double value, float keep) {
    // NaN and infinities return keep unclamped, so the caller must pass one that already suits
    // this parameter.
    if (!std::isfinite(value)) return keep;
    const ParamInfo& info = Info(index);
    const double v = value < info.min ? info.min : (value > info.max ? info.max : value);
    if (info.kind == kToggle) return v > 0.5 ? 1.0f : 0.0f;
    if (info.kind == kChoice) return (float)std::round(v);
    return (float)v;
}

}  // namespace chstrip
