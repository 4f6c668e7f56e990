// A compressor model's analog colour: envelope-slope gain modulation, 2x oversampled
// harmonics and gentle loudness-matched filters, run after the gain, before the mix.
#pragma once

#include <cmath>

#include "dsp/HalfBand.h"
#include "dsp/Svf.h"

namespace chstrip {

struct CompAnalogModel {
    float transientDepth, halfWave, even, odd, oddPerGr;
    float hpHz, hpQ, bellHz, bellDb, bellQ, shelfDb, shelfHz;
};

// The model's constants; a model outside 0..14 gets the CLEAN row.
const CompAnalogModel& AnalogModel(int model);

class CompAnalog {
public:
    using HB = HalfBand<10, 40>;

    void MakeFilters();
    double LoudnessMatch() const;

    // Rate-dependent values, filters from the stored constants, states cleared.
    void Prepare(double sampleRate);
    // Loads a model's constants and the amount (0..1); rebuilds the filters only
    // when a filter constant or the amount changed.
    void Load(int model, float analogAmount);
    // The compressor's effective release (ms).
    void SetRelease(float ms);
    void Reset();
    bool Finite() const;

    bool Runs() const { return active && amount > 0.0f; }

    // One sample of channel ch after the compressor's gain; gr is that channel's
    // smoothed gain reduction in dB.
    inline float Process(int ch, float x, float grDb) {
        if (transientDepth > 0.0f) {
            const float r = 2.0f * halfWave * (x > 0.0f ? x : 0.0f) + (1.0f - halfWave) * std::fabs(x);
            envFast[ch] += releaseCoef * (r - envFast[ch]);
            envSmooth[ch] += smoothCoef * (envFast[ch] - envSmooth[ch]);
            envSlow[ch] += slowCoef * (r - envSlow[ch]);
            const float m = envFast[ch] > envSlow[ch] ? envFast[ch] : envSlow[ch];
            const float d = m > 1e-5f ? (envFast[ch] - envSmooth[ch]) / m : 0.0f;
            const float s = grDb > 20.0f ? 2.0f : 0.1f * grDb;
            const float y = transientDepth * amount * s * d;
            x *= (y < -3.0f) ? 1.34539f : (y > 3.0f) ? 0.65461004f : 1.0f - 0.11513f * y;
        }
        const float a2 = even * amount;
        const float grPart = grDb / 6.0f < 1.0f ? grDb / 6.0f : 1.0f;
        const float a3 = (odd + oddPerGr * grPart) * amount;
        if (a2 != 0.0f || a3 != 0.0f) {
            const float s0 = up0[ch].Run(x, 0), s1 = up1[ch].Run(x, 1);
            const float d0 = s0 * s0 * (a2 + a3 * s0);
            const float d1 = s1 * s1 * (a2 + a3 * s1);
            x += 0.5f * (down0[ch].Run(d1, 0) + down1[ch].Run(d0, 1));
        }
        if (hpHz > 0.0f) x = hpState[ch].Process(x, hp);
        if (bellDb != 0.0f) x = bellState[ch].Process(x, bell);
        if (shelfDb != 0.0f) x = shelfState[ch].Process(x, shelf);
        return x * match;
    }

    double sampleRate = 48000.0;
    float transientDepth = 0, halfWave = 0, even = 0, odd = 0, oddPerGr = 0;
    float hpHz = 0, hpQ = 0.707f, bellHz = 0, bellDb = 0, bellQ = 0.7f, shelfDb = 0, shelfHz = 20000.0f;
    bool active = false;
    float match = 1.0f;
    float amount = 0.0f;
    float release = -1.0f;
    float releaseCoef = 0.0f, slowCoef = 0.0f, smoothCoef = 0.0f;
    float envFast[2] = {}, envSlow[2] = {}, envSmooth[2] = {};
    SvfCoefs hp{}, bell{}, shelf{};
    Svf hpState[2]{}, bellState[2]{}, shelfState[2]{};
    HB::Chain up0[2]{}, up1[2]{}, down0[2]{}, down1[2]{};
};

}  // namespace chstrip
