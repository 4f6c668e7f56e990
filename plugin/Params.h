// Parameter model: the 233-entry table every part of the strip reads.
#pragma once

#include <array>
#include <cstdint>

namespace chstrip {

// Fixes the length of ParamArray, so valid indices run from 0 to 232. The highest named index
// below, ConsoleSaturation, sits exactly at 232; a parameter added after it needs this count
// raised as well.
constexpr int kNumParams = 233;
// The Side copies fill one block, from 110 up to 110 + 91 - 1 = 200. That is why the named indices
// jump from MidSide at 109 to PluginOn at 201.
constexpr int kFirstSide = 110;
// Also sizes the array that SideSources() returns. With 110 indices below the block and only 91
// copies, some main parameters have no Side copy, which is the case SideIndexOf answers with -1.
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
    // Ids are dense from 0 to 8 and kNumModules counts them, so a new id goes at the end together
    // with a higher count.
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

// Rounds halves away from zero, as every choice read does.
inline int RoundHalfAway(float v) { return (int)(v < 0 ? v - 0.5f : v + 0.5f); }

// Named indices of the main parameters.
namespace p {
// Unscoped with int as its base, so a name can index a ParamArray directly. Every value is written
// out because position is identity: inserting a name in the middle must not shift the ones after
// it.
enum : int {
    InputTrim = 0,
    FilterOn = 1,
    HpfOn = 2,
    HpfFreq = 3,
    LpfOn = 4,
    LpfFreq = 5,
    FilterSlope = 6,
    CompOn = 7,
    CompThreshold = 8,
    CompRatio = 9,
    CompAttack = 10,
    CompRelease = 11,
    CompAutoRelease = 12,
    CompKnee = 13,
    CompRmsDetector = 14,
    CompMakeUp = 15,
    CompAutoMakeUp = 16,
    GateOn = 17,
    GateMode = 18,
    GateThreshold = 19,
    GateRange = 20,
    UpwardMax = 21,
    GateRatio = 22,
    GateAttack = 23,
    GateHold = 24,
    GateRelease = 25,
    EqOn = 26,
    // The four EQ bands repeat the same six fields in the same order, so a band's field lies at 27
    // + 6 * band + offset. For example, HighMidGain is 27 + 6 * 2 + 3 = 42.
    BassOn = 27,
    BassShelf = 28,
    BassFreq = 29,
    BassGain = 30,
    BassQ = 31,
    BassPropQ = 32,
    LowMidOn = 33,
    LowMidShelf = 34,
    LowMidFreq = 35,
    LowMidGain = 36,
    LowMidQ = 37,
    LowMidPropQ = 38,
    HighMidOn = 39,
    HighMidShelf = 40,
    HighMidFreq = 41,
    HighMidGain = 42,
    HighMidQ = 43,
    HighMidPropQ = 44,
    HighOn = 45,
    HighShelf = 46,
    HighFreq = 47,
    HighGain = 48,
    HighQ = 49,
    HighPropQ = 50,
    Fader = 51,
    Pan = 52,
    Mute = 53,
    Solo = 54,
    AutoGain = 55,
    ChainOrder = 56,
    ExpertMode = 57,
    // The dynamic fields follow the same band order with a stride of four: HighDynRange is 58 + 4
    // * 3 + 1 = 71.
    BassDynamic = 58,
    BassDynRange = 59,
    BassDynAutoThr = 60,
    BassDynThreshold = 61,
    LowMidDynamic = 62,
    LowMidDynRange = 63,
    LowMidDynAutoThr = 64,
    LowMidDynThreshold = 65,
    HighMidDynamic = 66,
    HighMidDynRange = 67,
    HighMidDynAutoThr = 68,
    HighMidDynThreshold = 69,
    HighDynamic = 70,
    HighDynRange = 71,
    HighDynAutoThr = 72,
    HighDynThreshold = 73,
    CompStereoLink = 74,
    CompPeakRms = 75,
    SatOn = 76,
    SatType = 77,
    SatDrive = 78,
    SatMix = 79,
    SatPosition = 80,
    Width = 81,
    Mono = 82,
    Console = 83,
    CompType = 84,
    MonoBass = 85,
    DeEsserOn = 86,
    // The two de-esser bands share no fixed stride: the frequencies are 6 apart (87, 93), the
    // modes 10 (90, 100) and the types 1 (96, 97). Address these by name.
    DeEsser1Freq = 87,
    DeEsser1Threshold = 88,
    DeEsser1Range = 89,
    DeEsser1Mode = 90,
    DeEsserListen = 91,
    DeEsserPosition = 92,
    DeEsser2Freq = 93,
    DeEsser2Threshold = 94,
    DeEsser2Range = 95,
    DeEsser1Type = 96,
    DeEsser2Type = 97,
    DeEsserAttack = 98,
    DeEsserRelease = 99,
    DeEsser2Mode = 100,
    DeEsser1On = 101,
    DeEsser2On = 102,
    DeEsser1Q = 103,
    DeEsser2Q = 104,
    DeEsserDetector = 105,
    DeEsserLookahead = 106,
    CompAnalog = 107,
    CompMix = 108,
    MidSide = 109,
    // First index past the Side block. Main parameters continue here, so an index above 109 is not
    // necessarily a Side copy.
    PluginOn = 201,
    PluginLoudnessMatch = 202,
    PluginPosition = 203,
    PhaseInvert = 204,
    StripBypass = 205,
    CompScHpf = 206,
    CompScLpf = 207,
    CompScExternal = 208,
    GateScHpf = 209,
    GateScLpf = 210,
    GateScExternal = 211,
    CompScEqFreq = 212,
    CompScEqGain = 213,
    CompScEqQ = 214,
    GateScEqFreq = 215,
    GateScEqGain = 216,
    GateScEqQ = 217,
    LowResoOn = 218,
    LowResoFreq = 219,
    LowReso = 220,
    LowResoMix = 221,
    LowResoPosition = 222,
    // The band types sit side by side, so band b has its type at 223 + b.
    BassType = 223,
    LowMidType = 224,
    HighMidType = 225,
    HighType = 226,
    Plugin2On = 227,
    Plugin2LoudnessMatch = 228,
    Plugin2Position = 229,
    HpfResonance = 230,
    LpfResonance = 231,
    ConsoleSaturation = 232
};
}  // namespace p

}  // namespace chstrip
