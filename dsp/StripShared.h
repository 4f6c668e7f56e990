// The strip's shared pieces: value targets and small helpers that its stage
// files (set-up, input, chain, slots, exit, feeds) all use.
#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/DspUtil.h"
#include "dsp/Strip.h"
#include "plugin/ParamValues.h"
#include "plugin/Settings.h"

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kFarPan = -4.371139e-8f;  // float cos(pi/2)

inline float Abs(float v) { return std::fabs(v); }
inline float Peak(const float* f, int n) {
    const float a = Abs(f[0]);
    if (n < 2) return a;
    const float b = Abs(f[1]);
    return b > a ? b : a;
}
inline bool On(const ParamArray& p, int i) { return p[i] > 0.5f; }

// Full pan gives the far side the float cosine of pi/2 (the double cosine
// would be 6e-17), the same as beyond it.
inline float PanTargetL(float p) {
    if (p <= 0.0f) return 1.0f;
    if (p < 1.0f) return static_cast<float>(std::cos(p * kPi / 2.0));
    return kFarPan;
}
inline float PanTargetR(float p) {
    if (p >= 0.0f) return 1.0f;
    if (p > -1.0f) return static_cast<float>(std::cos(p * kPi / 2.0));
    return kFarPan;
}

inline float DriveTarget(const ParamArray& p, bool expert) {
    double e = 0.0;
    if (expert) {
        const float s = p[p::ConsoleSaturation];
        if (s < -100.0f)
            e = -0.9;
        else if (s > 100.0f)
            e = 1.2;
        else if (s < 0.0f)
            e = (s * 0.18) / 20.0;
        else
            e = (s * 0.24) / 20.0;
    }
    return static_cast<float>(std::pow(10.0, e));
}

inline float FaderTarget(const ParamArray& p, bool soloMuted) {
    if (On(p, p::Mute) || soloMuted || p[p::Fader] <= -59.999f) return 0.0f;
    return static_cast<float>(std::pow(10.0, p[p::Fader] / 20.0));
}

inline float WidthTarget(const ParamArray& p) {
    return On(p, p::Mono) ? 0.0f : Clamp(p[p::Width] / 100.0f, 0.0f, 2.0f);
}

inline int ConsoleTarget(const ParamArray& p, bool expert) {
    return Clamp((int)std::lround(Effective(p::Console, p[p::Console], expert)), 0, 4);
}

inline DeEsserSettings MakeDeEsserSettings(const ParamArray& p) {
    DeEsserSettings s;
    s.type[0] = (int)std::lround(p[p::DeEsser1Type]);
    s.type[1] = (int)std::lround(p[p::DeEsser2Type]);
    s.freq[0] = p[p::DeEsser1Freq];
    s.freq[1] = p[p::DeEsser2Freq];
    s.threshold[0] = p[p::DeEsser1Threshold];
    s.threshold[1] = p[p::DeEsser2Threshold];
    s.range[0] = On(p, p::DeEsser1On) ? p[p::DeEsser1Range] : 0.0f;
    s.range[1] = On(p, p::DeEsser2On) ? p[p::DeEsser2Range] : 0.0f;
    s.attack = p[p::DeEsserAttack];
    s.release = p[p::DeEsserRelease];
    s.split[0] = p[p::DeEsser1Mode] < 0.5f;
    s.split[1] = p[p::DeEsser2Mode] < 0.5f;
    s.q[0] = p[p::DeEsser1Q];
    s.q[1] = p[p::DeEsser2Q];
    s.rms = On(p, p::DeEsserDetector);
    s.listen = Clamp((int)std::lround(p[p::DeEsserListen]), 0, 2);
    return s;
}

inline int SatTypeOf(const ParamArray& p) { return RoundHalfAway(p[p::SatType]); }
inline float SatMix(const ParamArray& p, bool expert) {
    return Effective(p::SatMix, p[p::SatMix], expert) / 100.0f;
}

inline void ApplySat(Saturation& s, const ParamArray& p, bool expert) {
    s.Set(SatTypeOf(p), p[p::SatDrive], SatMix(p, expert));
}

inline ParamArray SideArray(const ParamArray& p) {
    ParamArray s = p;
    const auto& src = SideSources();
    for (int k = 0; k < kNumSide; ++k) s[src[k]] = p[kFirstSide + k];
    return s;
}

inline int LookaheadDelay(const ParamArray& p, double rate) {
    const long d = std::lround(p[p::DeEsserLookahead] * 0.001 * rate);
    return (int)std::max(0L, std::min(d, 1023L));
}

}  // namespace

}  // namespace chstrip
