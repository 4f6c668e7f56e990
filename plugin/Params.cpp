/*
 * Builds one table of the strip's parameters on first use and answers from it by index.
 * Hand-written rows fill part of it; "Side" copies of chosen rows go in from kFirstSide on, in the
 * order SideSources lists, and that list also drives the mapping between a parameter and its copy
 * in both directions. The default dynamic ranges of the four EQ bands are computed before the
 * copies are made. The shared data is constant once built, so lookups need no lock of their own.
 * Saved states name parameters by these index numbers, so a number must keep its meaning.
 */
#include "plugin/Params.h"

#include <cmath>
#include <string>

namespace chstrip {

namespace {

// Carries its index explicitly because the rows leave a gap, so a row's place in the list does not
// give its parameter number.
struct Row {
    int index;
    ParamInfo info;
};

// The numbers jump from 109 to 201: the gap of 91 indices is as long as the list in SideSources.
// The row order does not matter, but an index used twice would silently keep the later row. A
// parameter that SideSources names must have a row here, since its copy is made from that row's
// name and range.
const Row kMain[] = {
    {0, {"Input Trim", 0, -18.0f, 18.0f, 0.1f, 0.0f, "dB", 0, false}},
    {1, {"Filter On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {2, {"HPF On", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {3, {"HPF Freq", 0, 20.0f, 800.0f, 1.0f, 80.0f, "Hz", 1, false}},
    {4, {"LPF On", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {5, {"LPF Freq", 0, 1000.0f, 20000.0f, 10.0f, 16000.0f, "Hz", 1, false}},
    {6, {"Filter Slope", 2, 0.0f, 3.0f, 1.0f, 1.0f, "", 0, true}},
    {7, {"Comp On", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {8, {"Comp Threshold", 0, -50.0f, 0.0f, 0.1f, 0.0f, "dB", 0, false}},
    {9, {"Comp Ratio", 0, 1.0f, 20.0f, 0.01f, 1.5f, ":1", 1, false}},
    {10, {"Comp Attack", 0, 0.1f, 100.0f, 0.01f, 10.0f, "ms", 1, false}},
    {11, {"Comp Release", 0, 10.0f, 2500.0f, 1.0f, 120.0f, "ms", 1, false}},
    {12, {"Comp Auto Release", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {13, {"Comp Knee", 0, 0.0f, 12.0f, 0.1f, 6.0f, "dB", 0, true}},
    {14, {"Comp RMS Detector", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {15, {"Comp Make-Up", 0, 0.0f, 24.0f, 0.1f, 0.0f, "dB", 0, false}},
    {16, {"Comp Auto Make-Up", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {17, {"Gate On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {18, {"Gate Mode", 2, 0.0f, 2.0f, 1.0f, 0.0f, "", 0, false}},
    {19, {"Gate Threshold", 0, -80.0f, 0.0f, 0.1f, -80.0f, "dB", 0, false}},
    {20, {"Gate Range", 0, -80.0f, 0.0f, 0.1f, -40.0f, "dB", 0, false}},
    {21, {"Upward Max", 0, 0.0f, 24.0f, 0.1f, 12.0f, "dB", 0, false}},
    {22, {"Gate Ratio", 0, 1.0f, 8.0f, 0.01f, 2.0f, ":1", 1, false}},
    {23, {"Gate Attack", 0, 0.1f, 50.0f, 0.01f, 2.0f, "ms", 1, false}},
    {24, {"Gate Hold", 0, 0.0f, 500.0f, 1.0f, 50.0f, "ms", 0, true}},
    {25, {"Gate Release", 0, 5.0f, 2000.0f, 1.0f, 150.0f, "ms", 1, false}},
    {26, {"EQ On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {27, {"Bass On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {28, {"Bass Shelf", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {29, {"Bass Freq", 0, 30.0f, 450.0f, 1.0f, 100.0f, "Hz", 1, false}},
    {30, {"Bass Gain", 0, -15.0f, 15.0f, 0.1f, 0.0f, "dB", 0, false}},
    {31, {"Bass Q", 0, 0.1f, 18.0f, 0.01f, 0.71f, "", 1, false}},
    {32, {"Bass Prop Q", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {33, {"Low Mid On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {34, {"Low Mid Shelf", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {35, {"Low Mid Freq", 0, 100.0f, 2000.0f, 1.0f, 350.0f, "Hz", 1, false}},
    {36, {"Low Mid Gain", 0, -15.0f, 15.0f, 0.1f, 0.0f, "dB", 0, false}},
    {37, {"Low Mid Q", 0, 0.1f, 18.0f, 0.01f, 1.4f, "", 1, false}},
    {38, {"Low Mid Prop Q", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {39, {"High Mid On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {40, {"High Mid Shelf", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {41, {"High Mid Freq", 0, 600.0f, 8000.0f, 1.0f, 3000.0f, "Hz", 1, false}},
    {42, {"High Mid Gain", 0, -15.0f, 15.0f, 0.1f, 0.0f, "dB", 0, false}},
    {43, {"High Mid Q", 0, 0.1f, 18.0f, 0.01f, 1.0f, "", 1, false}},
    {44, {"High Mid Prop Q", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {45, {"High On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {46, {"High Shelf", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {47, {"High Freq", 0, 1500.0f, 16000.0f, 1.0f, 10000.0f, "Hz", 1, false}},
    {48, {"High Gain", 0, -15.0f, 15.0f, 0.1f, 0.0f, "dB", 0, false}},
    {49, {"High Q", 0, 0.1f, 18.0f, 0.01f, 0.71f, "", 1, false}},
    {50, {"High Prop Q", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {51, {"Fader", 0, -60.0f, 10.0f, 0.1f, 0.0f, "dB", 2, false}},
    {52, {"Pan", 0, -100.0f, 100.0f, 1.0f, 0.0f, "", 0, false}},
    {53, {"Mute", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {54, {"Solo", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {55, {"Auto Gain", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {56, {"Chain Order", 2, 0.0f, 23.0f, 1.0f, 0.0f, "", 0, false}},
    {57, {"Expert Mode", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {58, {"Bass Dynamic", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {59, {"Bass Dyn Range", 0, -30.0f, 0.0f, 0.5f, -3.5f, "dB", 0, true}},
    {60, {"Bass Dyn Auto Thr", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {61, {"Bass Dyn Threshold", 0, -70.0f, 0.0f, 0.1f, -30.0f, "dB", 0, true}},
    {62, {"Low Mid Dynamic", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {63, {"Low Mid Dyn Range", 0, -30.0f, 0.0f, 0.5f, -4.0f, "dB", 0, true}},
    {64, {"Low Mid Dyn Auto Thr", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {65, {"Low Mid Dyn Threshold", 0, -70.0f, 0.0f, 0.1f, -30.0f, "dB", 0, true}},
    {66, {"High Mid Dynamic", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {67, {"High Mid Dyn Range", 0, -30.0f, 0.0f, 0.5f, -5.0f, "dB", 0, true}},
    {68, {"High Mid Dyn Auto Thr", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {69, {"High Mid Dyn Threshold", 0, -70.0f, 0.0f, 0.1f, -30.0f, "dB", 0, true}},
    {70, {"High Dynamic", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {71, {"High Dyn Range", 0, -30.0f, 0.0f, 0.5f, -3.0f, "dB", 0, true}},
    {72, {"High Dyn Auto Thr", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {73, {"High Dyn Threshold", 0, -70.0f, 0.0f, 0.1f, -30.0f, "dB", 0, true}},
    {74, {"Comp Stereo Link", 0, 0.0f, 100.0f, 1.0f, 100.0f, "%", 0, false}},
    {75, {"Comp Peak-RMS", 0, 0.0f, 100.0f, 1.0f, 0.0f, "%", 0, true}},
    {76, {"Sat On", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {77, {"Sat Type", 2, 0.0f, 3.0f, 1.0f, 0.0f, "", 0, false}},
    {78, {"Sat Drive", 0, 0.0f, 36.0f, 0.1f, 6.0f, "dB", 0, false}},
    {79, {"Sat Mix", 0, 0.0f, 100.0f, 1.0f, 100.0f, "%", 0, true}},
    {80, {"Sat Position", 2, 0.0f, 4.0f, 1.0f, 0.0f, "", 0, false}},
    {81, {"Width", 0, 0.0f, 200.0f, 1.0f, 100.0f, "%", 0, false}},
    {82, {"Mono", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {83, {"Console", 2, 0.0f, 4.0f, 1.0f, 0.0f, "", 0, true}},
    {84, {"Comp Type", 2, 0.0f, 3.0f, 1.0f, 0.0f, "", 0, true}},
    {85, {"Mono Bass", 0, 0.0f, 500.0f, 5.0f, 0.0f, "Hz", 0, false}},
    {86, {"De-Esser On", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {87, {"De-Esser 1 Freq", 0, 1000.0f, 16000.0f, 10.0f, 5100.0f, "Hz", 1, false}},
    {88, {"De-Esser 1 Threshold", 0, -60.0f, 0.0f, 0.1f, 0.0f, "dB", 0, false}},
    {89, {"De-Esser 1 Range", 0, 0.0f, 24.0f, 0.1f, 6.0f, "dB", 0, false}},
    {90, {"De-Esser 1 Mode", 2, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {91, {"De-Esser Listen", 2, 0.0f, 2.0f, 1.0f, 0.0f, "", 0, false}},
    {92, {"De-Esser Position", 2, 0.0f, 5.0f, 1.0f, 5.0f, "", 0, false}},
    {93, {"De-Esser 2 Freq", 0, 1000.0f, 16000.0f, 10.0f, 2500.0f, "Hz", 1, false}},
    {94, {"De-Esser 2 Threshold", 0, -60.0f, 0.0f, 0.1f, 0.0f, "dB", 0, false}},
    {95, {"De-Esser 2 Range", 0, 0.0f, 24.0f, 0.1f, 6.0f, "dB", 0, false}},
    {96, {"De-Esser 1 Type", 2, 0.0f, 2.0f, 1.0f, 0.0f, "", 0, false}},
    {97, {"De-Esser 2 Type", 2, 0.0f, 2.0f, 1.0f, 1.0f, "", 0, false}},
    {98, {"De-Esser Attack", 0, 0.1f, 30.0f, 0.01f, 0.6f, "ms", 1, false}},
    {99, {"De-Esser Release", 0, 20.0f, 1000.0f, 1.0f, 40.0f, "ms", 1, false}},
    {100, {"De-Esser 2 Mode", 2, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {101, {"De-Esser 1 On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {102, {"De-Esser 2 On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, false}},
    {103, {"De-Esser 1 Q", 0, 0.25f, 4.0f, 0.01f, 1.0f, "x", 1, false}},
    {104, {"De-Esser 2 Q", 0, 0.25f, 4.0f, 0.01f, 1.0f, "x", 1, false}},
    {105, {"De-Esser Detector", 2, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {106, {"De-Esser Lookahead", 0, 0.0f, 5.0f, 0.1f, 0.0f, "ms", 0, false}},
    {107, {"Comp Analog", 0, 0.0f, 100.0f, 1.0f, 100.0f, "%", 0, false}},
    {108, {"Comp Mix", 0, 0.0f, 100.0f, 1.0f, 100.0f, "%", 0, false}},
    {109, {"Mid-Side", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {201, {"Plugin On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {202, {"Plugin Loudness Match", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {203, {"Plugin Position", 2, 0.0f, 6.0f, 1.0f, 5.0f, "", 0, true}},
    {204, {"Phase Invert", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {205, {"Strip Bypass", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {206, {"Comp SC HPF", 0, 20.0f, 1000.0f, 1.0f, 20.0f, "Hz", 1, false}},
    {207, {"Comp SC LPF", 0, 1000.0f, 20000.0f, 10.0f, 20000.0f, "Hz", 1, false}},
    {208, {"Comp SC External", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {209, {"Gate SC HPF", 0, 20.0f, 1000.0f, 1.0f, 20.0f, "Hz", 1, false}},
    {210, {"Gate SC LPF", 0, 1000.0f, 20000.0f, 10.0f, 20000.0f, "Hz", 1, false}},
    {211, {"Gate SC External", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, false}},
    {212, {"Comp SC EQ Freq", 0, 50.0f, 15000.0f, 1.0f, 1000.0f, "Hz", 1, false}},
    {213, {"Comp SC EQ Gain", 0, -18.0f, 18.0f, 0.1f, 0.0f, "dB", 0, false}},
    {214, {"Comp SC EQ Q", 0, 0.3f, 8.0f, 0.01f, 1.0f, "", 1, false}},
    {215, {"Gate SC EQ Freq", 0, 50.0f, 15000.0f, 1.0f, 1000.0f, "Hz", 1, false}},
    {216, {"Gate SC EQ Gain", 0, -18.0f, 18.0f, 0.1f, 0.0f, "dB", 0, false}},
    {217, {"Gate SC EQ Q", 0, 0.3f, 8.0f, 0.01f, 1.0f, "", 1, false}},
    {218, {"Low Reso On", 1, 0.0f, 1.0f, 1.0f, 0.0f, "", 0, true}},
    {219, {"Low Reso Freq", 0, 20.0f, 300.0f, 0.1f, 60.0f, "Hz", 1, true}},
    {220, {"Low Reso", 0, 0.0f, 100.0f, 0.1f, 0.0f, "%", 0, true}},
    {221, {"Low Reso Mix", 0, 0.0f, 100.0f, 1.0f, 100.0f, "%", 0, true}},
    {222, {"Low Reso Position", 2, 0.0f, 7.0f, 1.0f, 2.0f, "", 0, true}},
    {223, {"Bass Type", 2, 0.0f, 3.0f, 1.0f, 0.0f, "", 0, true}},
    {224, {"Low Mid Type", 2, 0.0f, 3.0f, 1.0f, 0.0f, "", 0, true}},
    {225, {"High Mid Type", 2, 0.0f, 3.0f, 1.0f, 0.0f, "", 0, true}},
    {226, {"High Type", 2, 0.0f, 3.0f, 1.0f, 0.0f, "", 0, true}},
    {227, {"Plugin 2 On", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {228, {"Plugin 2 Loudness Match", 1, 0.0f, 1.0f, 1.0f, 1.0f, "", 0, true}},
    {229, {"Plugin 2 Position", 2, 0.0f, 8.0f, 1.0f, 7.0f, "", 0, true}},
    {230, {"HPF Resonance", 0, 0.0f, 100.0f, 1.0f, 0.0f, "%", 0, true}},
    {231, {"LPF Resonance", 0, 0.0f, 100.0f, 1.0f, 0.0f, "%", 0, true}},
    {232, {"Console Saturation", 0, -100.0f, 100.0f, 1.0f, 0.0f, "%", 0, true}},
};

// The order of the steps matters: rows first, then the computed defaults, then the Side copies,
// which take over whatever the table holds by then. An entry that no step fills stays zeroed, with
// no name.
std::array<ParamInfo, kNumParams> BuildTable() {
    std::array<ParamInfo, kNumParams> t{};
    for (const Row& r : kMain) t[r.index] = r.info;
    // Entries 59, 63, 67 and 71 are the bands' Dyn Range parameters. The computed default replaces
    // the one written in the row, so editing only the row changes nothing; the value follows from
    // BandInfo's frequency and the curve in DynDefaultRangeDb. With the present numbers it gives
    // -3.5, -4, -5 and -3 dB.
    for (int b = 0; b < 4; ++b) t[59 + 4 * b].def = DynDefaultRangeDb(BandInfo(b).defaultHz);
    // The Side names outlive every caller: one static array, filled once.
    static std::string sideNames[kNumSide];
    const auto& src = SideSources();
    for (int k = 0; k < kNumSide; ++k) {
        // A copy by value: range, step, default and unit stay those of the source, and the changes
        // below leave the source's own entry alone.
        ParamInfo r = t[src[k]];
        sideNames[k] = std::string("Side ") + r.name;
        // The entry points into the string's buffer, so sideNames[k] must not be changed after
        // this.
        r.name = sideNames[k].c_str();
        // Set for every copy, even where the source is not advanced, as with Filter On.
        r.advanced = true;
        t[kFirstSide + k] = r;
    }
    return t;
}

}  // namespace

// The first call builds the table and can allocate for the Side names; later calls only index it.
// BuildTable and what it calls must not call Info, because entering the initialisation of the same
// static again is undefined behaviour.
const ParamInfo& Info(int index) {
    // Function-local static: C++ guarantees a single, thread-safe build.
    static const std::array<ParamInfo, kNumParams> table = BuildTable();
    // An index out of range gets the nearest end of the table instead of an error: -1 answers as
    // Input Trim. A caller that must tell a bad index has to check it first.
    if (index < 0) index = 0;
    if (index >= kNumParams) index = kNumParams - 1;
    return table[index];
}

// Position k in this list is the parameter kFirstSide + k, so inserting or reordering entries
// would make saved values land on other Side parameters. The list must hold exactly kNumSide
// entries: more do not compile, while fewer would leave zeros at the end, which read as copies of
// Input Trim. Parameters such as 74, 91, 92 and 106 are left out and have no Side copy.
const std::array<int, kNumSide>& SideSources() {
    static const std::array<int, kNumSide> src = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 75,  107, 108, 17,  18,  19, 20,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,  38,  39,  40,  41,  42, 43,
        44, 45, 46, 47, 48, 49, 50, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67,  68,  69,  70,  71,  72, 73,
        76, 77, 78, 79, 86, 87, 88, 89, 90, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105};
    return src;
}

// Inverts SideSources once into a table, so a lookup needs no search. Parameter 75 stands at
// position 16 of that list and gives kFirstSide + 16; parameters 0 and 51 are not in it and give
// -1.
int SideIndexOf(int mainIndex) {
    static const std::array<int, kNumParams> map = [] {
        std::array<int, kNumParams> m{};
        // Zero would pass for a valid parameter number, so "no copy" has to be marked before the
        // sources are entered.
        m.fill(-1);
        const auto& src = SideSources();
        for (int k = 0; k < kNumSide; ++k) m[src[k]] = kFirstSide + k;
        return m;
    }();
    // Unlike Info, a bad index is not moved to the nearest end: it has no copy, and callers get
    // the same -1.
    if (mainIndex < 0 || mainIndex >= kNumParams) return -1;
    return map[mainIndex];
}

// The way back from SideIndexOf: kFirstSide + 16 gives 75. An index outside the Side block comes
// back unchanged and unchecked, even a negative one, so the result is only as valid as the
// argument.
int SourceOf(int index) {
    if (index >= kFirstSide && index < kFirstSide + kNumSide) return SideSources()[index - kFirstSide];
    return index;
}

// The frequency limits, default frequencies and Q values here repeat those of the bands' rows in
// kMain (29, 35, 41 and 47 for the frequencies), and nothing ties the two together. Change them in
// both places. A band outside 0 to 3 gets the nearest one.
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

// The position in the list is the module's id, which ModuleOnParam shares; a module added or moved
// here must be added or moved there too. Ids out of range get the first or last name.
const char* ModuleName(int id) {
    static const char* const n[kNumModules] = {"FILTER",   "COMPRESSOR", "GATE",     "EQ",      "SAT",
                                               "DE-ESSER", "PLUGIN",     "LOW RESO", "PLUGIN 2"};
    if (id < 0) id = 0;
    if (id >= kNumModules) id = kNumModules - 1;
    return n[id];
}

// Gives the index of the switch parameter for each id, in ModuleName's order: id 3, the EQ, gives
// 26, "EQ On". These are main parameters; SideIndexOf leads from one to its Side copy where there
// is one.
int ModuleOnParam(int id) {
    static const int on[kNumModules] = {1, 7, 17, 26, 76, 86, 201, 218, 227};
    if (id < 0) id = 0;
    if (id >= kNumModules) id = kNumModules - 1;
    return on[id];
}

// Reads a curve of five points, straight over the logarithm of the frequency, and rounds to half a
// dB, the step of the Dyn Range parameters. The frequencies must rise from point to point for the
// segment search to work.
float DynDefaultRangeDb(float hz) {
    static const float fs[5] = {60.0f, 200.0f, 800.0f, 3000.0f, 9000.0f};
    static const float vs[5] = {-3.0f, -4.0f, -4.0f, -5.0f, -3.0f};
    // Written as a negated comparison so that NaN also ends here and gets -3. Exactly 60 Hz takes
    // this way out too, while 9000 Hz still goes through the last segment and comes to the same
    // -3.
    if (!(hz > fs[0]) || hz > fs[4]) return -3.0f;
    for (int i = 0; i < 4; ++i) {
        if (hz > fs[i] && hz <= fs[i + 1]) {
            // The share of the way through the segment, counted in octaves rather than Hz. For 100
            // Hz, between 60 and 200, it is ln(1.667) / ln(3.333), about 0.42, so the value is
            // about -3.42 and rounds to -3.5.
            const double t = std::log(hz / fs[i]) / std::log(fs[i + 1] / fs[i]);
            const double g = vs[i] + (vs[i + 1] - vs[i]) * t;
            // Doubling, rounding and halving keeps steps of 0.5. std::round takes ties away from
            // zero, so -3.25 becomes -3.5.
            return (float)(std::round(2.0 * g) / 2.0);
        }
    }
    return -3.0f;
}

// Reads through Info rather than kMain, so the result includes the computed Dyn Range defaults and
// the Side copies, which start at the same values as their sources.
ParamArray DefaultParams() {
    ParamArray a{};
    for (int i = 0; i < kNumParams; ++i) a[i] = Info(i).def;
    return a;
}

}  // namespace chstrip
