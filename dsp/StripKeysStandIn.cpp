// Stand-in for the sidechain key filters until the dynamics work lands.
#include <cmath>
#include <cstring>

#include "dsp/Strip.h"

namespace chstrip {

namespace {
// Filters the compressor's key (index 0) and the gate's (index 1) through optional high-pass,
// low-pass and bell stages. UpdateKeys turns parameters into coefficients, and Key runs one frame
// through the enabled stages in series, keeping state per channel. Coefficients follow a parameter
// or rate change only once UpdateKeys has run again.
constexpr double kPi = 3.14159265358979323846;

// The negated test also sends NaN to 5 Hz. The upper cap keeps the tangent below its pole; a
// quarter of the rate gives 1.
double Warp(double f, double rate) {
    if (!(f >= 5.0)) f = 5.0;
    if (f > 0.49 * rate) f = 0.49 * rate;
    return std::tan(kPi * f / rate);
}

// Fills only c[0] to c[2]; the caller sets the output mix in c[3] to c[5]. With g and k both 1,
// all three are 1/3.
void Integrators(float* c, double g, double k) {
    const double a1 = 1.0 / (1.0 + g * (g + k));
    c[0] = (float)a1;
    c[1] = (float)(g * a1);
    c[2] = (float)(g * g * a1);
}

// Band and low must both be computed from the old states before either is updated. With those
// thirds, zero states and x = 3, both are 1 and both states become 2.
inline float Run(const float* c, float* s, float x) {
    const float d = x - s[1];
    const float band = c[0] * s[0] + c[1] * d;
    const float low = s[1] + c[1] * s[0] + c[2] * d;
    s[0] = 2.0f * band - s[0];
    s[1] = 2.0f * low - s[1];
    return c[3] * x + c[4] * band + c[5] * low;
}
}  // namespace

void Strip::UpdateKeys() {
    static const int kHpf[2] = {p::CompScHpf, p::GateScHpf};
    static const int kLpf[2] = {p::CompScLpf, p::GateScLpf};
    static const int kExt[2] = {p::CompScExternal, p::GateScExternal};
    static const int kEqF[2] = {p::CompScEqFreq, p::GateScEqFreq};
    static const int kEqG[2] = {p::CompScEqGain, p::GateScEqGain};
    static const int kEqQ[2] = {p::CompScEqQ, p::GateScEqQ};
    const double k2 = 1.4142271248762552;
    for (int i = 0; i < 2; ++i) {
        KeyFilter& kf = keys[i];
        const float hp = params[kHpf[i]];
        const bool hpOn = hp > 20.5f;
        // Cleared only when switching on, so old signal is not replayed while retuning keeps the
        // state.
        if (hpOn && !kf.highPassOn) std::memset(kf.hpState, 0, sizeof kf.hpState);
        kf.highPassOn = hpOn;
        if (hpOn) {
            Integrators(kf.hp, Warp(hp, rate), k2);
            // High-pass is the input minus k2 times band minus low.
            kf.hp[3] = 1.0f;
            kf.hp[4] = (float)-k2;
            kf.hp[5] = -1.0f;
        }
        const float lp = params[kLpf[i]];
        const bool lpOn = lp < 19990.0f;
        if (lpOn && !kf.lowPassOn) std::memset(kf.lpState, 0, sizeof kf.lpState);
        kf.lowPassOn = lpOn;
        if (lpOn) {
            Integrators(kf.lp, Warp(lp, rate), k2);
            kf.lp[3] = 0.0f;
            kf.lp[4] = 0.0f;
            kf.lp[5] = 1.0f;
        }
        kf.external = params[kExt[i]] > 0.5f;
        const float gain = params[kEqG[i]];
        const bool bellOn = std::fabs(gain) > 0.05f;
        if (bellOn && !kf.bellOn) std::memset(kf.bellState, 0, sizeof kf.bellState);
        kf.bellOn = bellOn;
        if (bellOn) {
            const double A = std::pow(10.0, gain / 40.0);
            const double q = std::fmax(params[kEqQ[i]], 0.1);
            const double f = std::fmin((double)params[kEqF[i]], 0.45 * rate);
            const double k = 1.0 / (q * A);
            Integrators(kf.bell, Warp(f, rate), k);
            kf.bell[3] = 1.0f;
            // At the centre band is x / k, so the gain is A squared: +12 dB gives about 3.98.
            kf.bell[4] = (float)(k * (A * A - 1.0));
            kf.bell[5] = 0.0f;
        }
    }
}

float* Strip::Key(int key, const float* input, int n, float* scratch) {
    KeyFilter& kf = keys[key];
    const bool ext = kf.external && scPresentFrame;
    // Null means the key is the unfiltered input, and scratch stays untouched.
    if (!ext && !kf.highPassOn && !kf.lowPassOn && !kf.bellOn) return nullptr;
    for (int i = 0; i < n; ++i) {
        float x;
        // A single-channel key on a stereo strip averages both sides: 0.4 and 0.2 give 0.3.
        if (ext) x = (n == 1 && channels == 2) ? (scFrame[0] + scFrame[1]) * 0.5f : scFrame[i];
        else x = input[i];
        if (kf.highPassOn) x = Run(kf.hp, kf.hpState[i], x);
        if (kf.lowPassOn) x = Run(kf.lp, kf.lpState[i], x);
        if (kf.bellOn) x = Run(kf.bell, kf.bellState[i], x);
        scratch[i] = x;
    }
    return scratch;
}

}  // namespace chstrip
