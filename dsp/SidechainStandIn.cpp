// Stand-in for the sidechain key filters until the dynamics module lands.
#include <cmath>

#include "dsp/ModuleStandIns.h"

namespace chstrip {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kK = 1.4142271248762552;  // 1/0.7071

// The negated test also sends NaN to 5 Hz, which a plain f < 5.0 would let through.
double Warp(double f, double rate) {
    if (!(f >= 5.0)) f = 5.0;
    if (f > 0.49 * rate) f = 0.49 * rate;
    return std::tan(kPi * f / rate);
}

// Solves the two-integrator loop once per update. With g = 1 and k = 2, a1 = 1 / (1 + 3) = 0.25,
// and a2 and a3 are 0.25 too.
SvfCoefs Section(double g, double k, float m0, float m1, float m2) {
    SvfCoefs c;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    c.a1 = (float)a1;
    c.a2 = (float)(g * a1);
    c.a3 = (float)(g * g * a1);
    c.m0 = m0;
    c.m1 = m1;
    c.m2 = m2;
    return c;
}
}  // namespace

void UpdateKeys(KeyFilter (&keys)[2], const ParamArray& p, double rate) {
    if (!(rate > 0.0 && rate < 1e7)) rate = 48000.0;
    // In each table entry 0 is the compressor's parameter and entry 1 the gate's, matching the
    // index into keys.
    static const int kHpf[2] = {p::CompScHpf, p::GateScHpf};
    static const int kLpf[2] = {p::CompScLpf, p::GateScLpf};
    static const int kExt[2] = {p::CompScExternal, p::GateScExternal};
    static const int kEqF[2] = {p::CompScEqFreq, p::GateScEqFreq};
    static const int kEqG[2] = {p::CompScEqGain, p::GateScEqGain};
    static const int kEqQ[2] = {p::CompScEqQ, p::GateScEqQ};
    for (int i = 0; i < 2; ++i) {
        KeyFilter& k = keys[i];
        const float hp = p[kHpf[i]];
        const bool hpOn = hp > 20.5f;
        // Has to run before highPassOn is overwritten, since the old flag is what shows that the
        // filter is switching on.
        if (hpOn && !k.highPassOn) k.highPassState[0] = k.highPassState[1] = Svf{};
        k.highPassOn = hpOn;
        if (hpOn) k.highPass = Section(Warp(hp, rate), kK, 1.0f, (float)-kK, -1.0f);
        const float lp = p[kLpf[i]];
        const bool lpOn = lp < 19990.0f;
        if (lpOn && !k.lowPassOn) k.lowPassState[0] = k.lowPassState[1] = Svf{};
        k.lowPassOn = lpOn;
        if (lpOn) k.lowPass = Section(Warp(lp, rate), kK, 0.0f, 0.0f, 1.0f);
        k.external = p[kExt[i]] > 0.5f;
        const float gain = p[kEqG[i]];
        const bool bellOn = std::fabs(gain) > 0.05f;
        if (bellOn && !k.bellOn) k.bellState[0] = k.bellState[1] = Svf{};
        k.bellOn = bellOn;
        if (bellOn) {
            const double A = std::pow(10.0, gain / 40.0);
            // fmax returns the other operand for NaN, so q is at least 0.1 and the division below
            // stays finite.
            const double q = std::fmax(p[kEqQ[i]], 0.1);
            const double f = std::fmin((double)p[kEqF[i]], 0.45 * rate);
            // At +12 dB and q = 1, A is 1.995 and kk is 0.501; at -12 dB kk is 1.995.
            const double kk = 1.0 / (q * A);
            k.bell = Section(Warp(f, rate), kk, 1.0f, (float)(kk * (A * A - 1.0)), 0.0f);
        }
    }
}

// Leaves the bell state alone; that one is cleared in UpdateKeys when the bell switches on.
void ClearKeyPassStates(KeyFilter& k) {
    for (int c = 0; c < 2; ++c) k.highPassState[c] = k.lowPassState[c] = Svf{};
}

void FlushKeyPassStates(KeyFilter& k) {
    for (int c = 0; c < 2; ++c) {
        k.highPassState[c].Flush();
        k.lowPassState[c].Flush();
    }
}

const float* KeyFrame(KeyFilter& k, const float* input, int channels, const float* scFrame,
                      bool scPresent, int stripChannels, float* scratch) {
    const bool sc = k.external && scPresent && scFrame;
    // Returns before scratch is written, so the caller must not read scratch after a null.
    if (!sc && !k.highPassOn && !k.lowPassOn && !k.bellOn) return nullptr;
    // channels must be at most 2, the size of the state arrays.
    for (int i = 0; i < channels; ++i) {
        float x;
        if (sc) x = (channels == 1 && stripChannels == 2) ? (scFrame[0] + scFrame[1]) * 0.5f : scFrame[i];
        else x = input[i];
        if (k.highPassOn) x = k.highPassState[i].Process(x, k.highPass);
        if (k.lowPassOn) x = k.lowPassState[i].Process(x, k.lowPass);
        if (k.bellOn) x = k.bellState[i].Process(x, k.bell);
        scratch[i] = x;
    }
    return scratch;
}

}  // namespace chstrip
