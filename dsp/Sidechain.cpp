/*
 * Builds and runs the key signals that the compressor and gate detect on. KeyParamsFor picks one
 * key's values, UpdateKeyFilter turns them into on flags and coefficients, and KeyFrame passes
 * samples through the sections that are on: high-pass, then low-pass, then bell. Flags,
 * coefficients and per-channel states share one KeyFilter, so an update has to come before the
 * frames that should hear it.
 */
#include "dsp/Sidechain.h"

#include <cmath>

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKeyK = 1.4142271248762552;  // 1/0.7071

// Prewarps the frequency so the section lands on it despite the bilinear mapping. The tangent
// diverges at half the rate, so the ceiling of 0.49 keeps it finite: 23520 Hz at 48000.
double Warp(double f, double rate) {
    if (f < 5.0) f = 5.0;
    if (f > 0.49 * rate) f = 0.49 * rate;
    return std::tan(kPi * f / rate);
}

// Sets the solver terms and leaves m0 to m2 to the caller, as these alone choose the response.
void Integrators(SvfCoefs& c, double g, double k) {
    const double a1 = 1.0 / (1.0 + g * (g + k));
    c.a1 = (float)a1;
    c.a2 = (float)(g * a1);
    c.a3 = (float)(g * g * a1);
}

void ClearPair(Svf (&s)[2]) { s[0] = s[1] = Svf{}; }

void FlushSvf(Svf& s) {
    if (std::fabs(s.ic1) < 1e-15f) s.ic1 = 0.0f;
    if (std::fabs(s.ic2) < 1e-15f) s.ic2 = 0.0f;
}

}  // namespace

KeyParams KeyParamsFor(const ParamArray& params, int key) {
    // The compressor's key (0) and the gate's (1) differ only in their parameters.
    struct Ids {
        int hpf, lpf, external, freq, gain, q;
    };
    static constexpr Ids kIds[2] = {
        {p::CompScHpf, p::CompScLpf, p::CompScExternal, p::CompScEqFreq, p::CompScEqGain, p::CompScEqQ},
        {p::GateScHpf, p::GateScLpf, p::GateScExternal, p::GateScEqFreq, p::GateScEqGain, p::GateScEqQ}};
    const Ids& id = kIds[key == 0 ? 0 : 1];
    KeyParams kp;
    kp.highPassHz = params[id.hpf];
    kp.lowPassHz = params[id.lpf];
    kp.external = params[id.external] > 0.5f;
    kp.bellHz = params[id.freq];
    kp.bellGainDb = params[id.gain];
    kp.bellQ = params[id.q];
    return kp;
}

void UpdateKeyFilter(KeyFilter& k, const KeyParams& p, double rateIn) {
    // NaN fails both comparisons, so it also falls back to 48000.
    const double rate = (rateIn > 0.0 && rateIn < 1e7) ? rateIn : 48000.0;

    const bool hp = p.highPassHz > 20.5f;
    if (hp && !k.highPassOn) ClearPair(k.highPassState);
    k.highPassOn = hp;
    if (hp) {
        Integrators(k.highPass, Warp(p.highPassHz, rate), kKeyK);
        k.highPass.m0 = 1.0f;
        k.highPass.m1 = (float)-kKeyK;
        k.highPass.m2 = -1.0f;
    }

    const bool lp = p.lowPassHz < 19990.0f;
    if (lp && !k.lowPassOn) ClearPair(k.lowPassState);
    k.lowPassOn = lp;
    if (lp) {
        Integrators(k.lowPass, Warp(p.lowPassHz, rate), kKeyK);
        k.lowPass.m0 = 0.0f;
        k.lowPass.m1 = 0.0f;
        k.lowPass.m2 = 1.0f;
    }

    k.external = p.external;

    const bool bell = std::fabs(p.bellGainDb) > 0.05f;
    if (bell && !k.bellOn) ClearPair(k.bellState);
    k.bellOn = bell;
    if (bell) {
        // Dividing by 40 makes A the square root of the linear gain: +12 dB gives A = 1.995, and A
        // * A = 3.98 at the centre.
        const double A = std::pow(10.0, p.bellGainDb / 40.0);
        const double Q = p.bellQ > 0.1f ? (double)p.bellQ : 0.1;
        double f = p.bellHz;
        if (f > 0.45 * rate) f = 0.45 * rate;
        // With A in the damping, a cut is the exact inverse of the boost of the same size.
        const double kk = 1.0 / (Q * A);
        Integrators(k.bell, Warp(f, rate), kk);
        k.bell.m0 = 1.0f;
        k.bell.m1 = (float)(kk * (A * A - 1.0));
        k.bell.m2 = 0.0f;
    }
}

void UpdateKeys(KeyFilter (&keys)[2], const ParamArray& params, double rate) {
    for (int i = 0; i < 2; ++i) UpdateKeyFilter(keys[i], KeyParamsFor(params, i), rate);
}

void ClearKeyPassStates(KeyFilter& k) {
    ClearPair(k.highPassState);
    ClearPair(k.lowPassState);
}

void FlushKeyPassStates(KeyFilter& k) {
    for (int c = 0; c < 2; ++c) {
        FlushSvf(k.highPassState[c]);
        FlushSvf(k.lowPassState[c]);
    }
}

const float* KeyFrame(KeyFilter& k, const float* input, int channels, const float* scFrame, bool scPresent,
                      int stripChannels, float* scratch) {
    const bool sc = k.external && scPresent && scFrame;
    if (!sc && !k.highPassOn && !k.lowPassOn && !k.bellOn) return nullptr;
    // The states exist for two channels, so the count is held to 0..2.
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    for (int i = 0; i < n; ++i) {
        float x;
        // A single-channel key in a stereo strip takes the mean of both sides: 0.4 and 0.2 give
        // 0.3.
        if (sc)
            x = (n == 1 && stripChannels == 2) ? 0.5f * (scFrame[0] + scFrame[1]) : scFrame[i];
        else
            x = input[i];
        if (k.highPassOn) x = k.highPassState[i].Process(x, k.highPass);
        if (k.lowPassOn) x = k.lowPassState[i].Process(x, k.lowPass);
        if (k.bellOn) x = k.bellState[i].Process(x, k.bell);
        scratch[i] = x;
    }
    return scratch;
}

}  // namespace chstrip
