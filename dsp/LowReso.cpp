#include "dsp/LowReso.h"

#include <cmath>

namespace chstrip {

namespace {

inline float Unit(float pct) {
    const float t = pct / 100.0f;
    if (!(t >= 0.0f)) return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

// Glide toward a target, snapping once close enough.
inline void Approach(float& v, float target, float k, float snap) {
    v = v + (target - v) * k;
    if (std::fabs(target - v) <= snap) v = target;
}

}  // namespace

float LowResoHz(float amountPct) { return 65.0f * std::pow(1.9538461f, Unit(amountPct)); }

LowResoSettings MakeLowResoSettings(float amountPct, float mixPct) {
    const float t = Unit(amountPct);
    LowResoSettings s;
    s.targetHz = 65.0f * std::pow(1.9538461f, t);
    s.targetGainDb = 4.0f;
    s.targetQ = 0.097f - 0.003000006f * t;
    s.targetMix = Unit(mixPct);
    return s;
}

LowResoSettings MakeLowResoSettings(const ParamArray& params) {
    return MakeLowResoSettings(params[p::LowReso], params[p::LowResoMix]);
}

void LowReso::MakeCoefs() {
    const double rate = SafeRate(sampleRate);
    double f = hz;
    if (!(f >= 10.0)) {
        f = 10.0 < 0.49 * rate ? 10.0 : 0.49 * rate;
    } else if (f > 0.45 * rate) {
        f = 0.45 * rate;
    }
    coefs = SvfCoefs::Make(Bell, f, q, gainDb, rate);
}

void LowReso::Prepare(double rate, const LowResoSettings& s) {
    Reset();
    hz = targetHz;
    gainDb = targetGainDb;
    q = targetQ;
    sampleRate = SafeRate(rate);
    MakeCoefs();
    Set(s);
}

void LowReso::Tick(float* io, int channels) {
    mix = mix + (targetMix - mix) * 0.002f;
    // Stop the tail before it turns denormal.
    if (std::fabs(targetMix - mix) < 1e-7f) mix = targetMix;
    if (countdown + 1 > 15) {
        countdown = 0;
        if (hz != targetHz || q != targetQ || gainDb != targetGainDb) {
            const float k = static_cast<float>(1.0 - std::exp(-16.0 / (0.03 * SafeRate(sampleRate))));
            Approach(hz, targetHz, k, 0.01f);
            Approach(q, targetQ, k, 1e-5f);
            Approach(gainDb, targetGainDb, k, 1e-4f);
            MakeCoefs();
        }
    } else {
        ++countdown;
    }
    const int nch = channels > 1 ? 2 : 1;
    for (int c = 0; c < nch; ++c) {
        const float x = io[c];
        const float y = state[c].Process(x, coefs);
        io[c] = x + (y - x) * mix;
    }
}

}  // namespace chstrip
