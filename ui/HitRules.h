// Small tables of the input dispatch, kept apart so they can be checked on their own.
#pragma once

#include "common/Params.h"

namespace chstrip {
namespace ui {
namespace rules {

// The switch a right press on a knob flips (module or band on, band dynamics), -1 none.
inline int RightClickSwitch(int p) {
    if (p == p::HpfOn || p == p::LpfOn || p == p::FilterSlope) return p::FilterOn;
    if (p == p::HpfFreq) return p::HpfOn;
    if (p == p::LpfFreq) return p::LpfOn;
    if ((p >= p::CompThreshold && p <= p::CompAutoMakeUp) || p == p::CompAnalog || p == p::CompMix)
        return p::CompOn;
    if (p >= p::GateMode && p <= p::GateRelease) return p::GateOn;
    for (const BandParamIds& b : kBandParams) {
        if (p >= b.freq && p <= b.q) return b.on;
        if (p == b.dynRange || p == b.dynThreshold) return b.dynamic;
    }
    if ((p >= p::BassOn && p <= p::HighPropQ) || (p >= p::BassDynamic && p <= p::HighDynThreshold))
        return p::EqOn;
    if (p >= p::SatType && p <= p::SatMix) return p::SatOn;
    if ((p >= p::DeEsser1Freq && p <= p::DeEsserListen) || (p >= p::DeEsser2Freq && p <= p::DeEsserLookahead))
        return p::DeEsserOn;
    if (p >= p::LowResoFreq && p <= p::LowResoMix) return p::LowResoOn;
    return -1;
}

// The default dB range of a graph (the compressor's, the gate's, the EQ's), restored by Ctrl.
inline float DefaultDbRange(int graph) {
    return graph == kModComp ? 60.0f : graph == kModGate ? 90.0f : 18.0f;
}

// The dynamic band's automatic-threshold switch for a Dyn Threshold knob, -1 none.
inline int AutoThresholdSwitch(int p) {
    for (const BandParamIds& b : kBandParams)
        if (p == b.dynThreshold) return b.dynAutoThr;
    return -1;
}

}  // namespace rules
}  // namespace ui
}  // namespace chstrip
