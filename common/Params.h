// Parameter model: the 233-entry table every part of the strip reads.
#pragma once

#include <array>
#include <cstdint>

namespace chstrip {

constexpr int kNumParams = 233;
constexpr int kFirstSide = 110;
constexpr int kNumSide = 91;
constexpr int kNumModules = 9;

using ParamArray = std::array<float, kNumParams>;

enum ParamKind { kCont = 0, kToggle = 1, kChoice = 2 };
enum ParamCurve { kLinear = 0, kLog = 1, kFaderLaw = 2 };

struct ParamInfo {
    const char* name;
    int kind;
    float min, max, step, def;
    const char* unit;
    int curve;
    bool advanced;
};

struct BandInfoRec {
    const char* name;
    float minHz, maxHz;
    bool shelfCapable, lowShelf;
    float defaultHz, defaultGain, defaultQ;
};

// Module ids, in the order of the chain-order tables.
enum ModuleId {
    kModFilter = 0,
    kModComp = 1,
    kModGate = 2,
    kModEq = 3,
    kModSat = 4,
    kModDeEsser = 5,
    kModPlugin = 6,
    kModLowReso = 7,
    kModPlugin2 = 8
};

const ParamInfo& Info(int index);
const std::array<int, kNumSide>& SideSources();
const BandInfoRec& BandInfo(int band);
const char* ModuleName(int id);
int ModuleOnParam(int id);
float DynDefaultRangeDb(float hz);
// Index of the Side copy of a main parameter, or -1.
int SideIndexOf(int mainIndex);
// A Side index maps to its source, any other index to itself.
int SourceOf(int index);
// The table's defaults.
ParamArray DefaultParams();
// What a value from outside (a host, a saved state) becomes before it is stored anywhere: clamped
// to the parameter's range, a toggle 0 or 1 (on above 0.5), a choice the nearest integer (halves
// away from zero). A value that is no finite number gives `keep`.
float BoundValue(int index, double value, float keep);

// Rounds halves away from zero, as every choice read does.
inline int RoundHalfAway(float v) { return (int)(v < 0 ? v - 0.5f : v + 0.5f); }

// Named indices, generated from the table: p::CompThreshold for "Comp Threshold", and
// p::SideCompThreshold for its Side copy.
namespace detail {
enum SideOrdinal : int {
#define ZV_SIDE(id) kSideOrdinal##id,
#include "common/ParamTable.def"
    kSideRows
};
}  // namespace detail
namespace p {
enum : int {
#define ZV_PARAM(index, id, ...) id = index,
#define ZV_SIDE(id) Side##id = kFirstSide + detail::kSideOrdinal##id,
#include "common/ParamTable.def"
};
}  // namespace p

namespace detail {
constexpr int kMainIndices[] = {
#define ZV_PARAM(index, ...) index,
#include "common/ParamTable.def"
};
// Main rows run 0..kFirstSide-1, then on after the Side block, in order and without gaps.
constexpr bool MainRowsInOrder() {
    for (int i = 0; i < (int)(sizeof(kMainIndices) / sizeof(kMainIndices[0])); ++i)
        if (kMainIndices[i] != (i < kFirstSide ? i : i + kNumSide)) return false;
    return true;
}
}  // namespace detail
static_assert(sizeof(detail::kMainIndices) / sizeof(int) == kNumParams - kNumSide,
              "one row per main parameter");
static_assert(detail::MainRowsInOrder(), "main rows in index order around the Side block");
static_assert(detail::kSideRows == kNumSide, "one Side row per Side copy");

// The parameters of one EQ band, by band 0..3 (bass, low mid, high mid, high).
struct BandParamIds {
    int on, shelf, freq, gain, q, propQ, dynamic, dynRange, dynAutoThr, dynThreshold, type;
};
constexpr BandParamIds kBandParams[4] = {
    {p::BassOn, p::BassShelf, p::BassFreq, p::BassGain, p::BassQ, p::BassPropQ, p::BassDynamic,
     p::BassDynRange, p::BassDynAutoThr, p::BassDynThreshold, p::BassType},
    {p::LowMidOn, p::LowMidShelf, p::LowMidFreq, p::LowMidGain, p::LowMidQ, p::LowMidPropQ, p::LowMidDynamic,
     p::LowMidDynRange, p::LowMidDynAutoThr, p::LowMidDynThreshold, p::LowMidType},
    {p::HighMidOn, p::HighMidShelf, p::HighMidFreq, p::HighMidGain, p::HighMidQ, p::HighMidPropQ,
     p::HighMidDynamic, p::HighMidDynRange, p::HighMidDynAutoThr, p::HighMidDynThreshold, p::HighMidType},
    {p::HighOn, p::HighShelf, p::HighFreq, p::HighGain, p::HighQ, p::HighPropQ, p::HighDynamic,
     p::HighDynRange, p::HighDynAutoThr, p::HighDynThreshold, p::HighType},
};
// Out-of-range bands are clamped, as BandInfo does.
constexpr const BandParamIds& BandParams(int band) {
    return kBandParams[band < 0 ? 0 : (band > 3 ? 3 : band)];
}

// The on-parameter of each module, by ModuleId.
constexpr int kModuleOnParams[kNumModules] = {p::FilterOn,  p::CompOn,   p::GateOn,    p::EqOn,     p::SatOn,
                                              p::DeEsserOn, p::PluginOn, p::LowResoOn, p::Plugin2On};

}  // namespace chstrip
