// Temporary: the state-variable section until dsp/Svf.h is on this branch.
#pragma once

#if __has_include("dsp/Svf.h")
#include "dsp/Svf.h"
#else
#include <cmath>

namespace chstrip {

enum SvfType : int { LowPass = 0, HighPass = 1, BandPass = 2, Bell = 3, LowShelf = 4, HighShelf = 5 };

struct SvfCoefs {
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;

    static SvfCoefs Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate) {
        const double pi = 3.14159265358979323846;
        // Keeps the tangent finite and positive: it grows without bound toward half the rate, and
        // at the 0.49 limit g is about 31.8.
        if (freqHz < 5.0) freqHz = 5.0;
        if (freqHz > 0.49 * sampleRate) freqHz = 0.49 * sampleRate;
        double g = std::tan(pi * freqHz / sampleRate);
        if (q < 0.025) q = 0.025;
        double k = 1.0 / q;
        // Square root of the linear gain, so A * A is the full gain: 12 dB gives A of about 1.995
        // and A * A of about 3.98.
        const double A = std::pow(10.0, gainDb / 40.0);
        double m0 = 0, m1 = 0, m2 = 0;
        switch (type) {
            case LowPass: m2 = 1; break;
            case HighPass: m0 = 1; m1 = -k; m2 = -1; break;
            case BandPass: m1 = k; break;
            // The band output peaks at 1/k times the input, so the centre gain is 1 + (A * A - 1)
            // = A * A.
            case Bell: k = 1.0 / (q * A); m0 = 1; m1 = k * (A * A - 1); break;
            // At DC low equals the input and band is 0, so the gain is m0 + m2 = A * A; far above
            // the corner only m0 = 1 remains.
            case LowShelf: g /= std::sqrt(A); m0 = 1; m1 = k * (A - 1); m2 = A * A - 1; break;
            case HighShelf: g *= std::sqrt(A); m0 = A * A; m1 = k * (1 - A) * A; m2 = 1 - A * A; break;
            default: break;
        }
        SvfCoefs c;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        c.a1 = (float)a1;
        c.a2 = (float)(g * a1);
        c.a3 = (float)(g * g * a1);
        c.m0 = (float)m0;
        c.m1 = (float)m1;
        c.m2 = (float)m2;
        return c;
    }
};

struct Svf {
    float ic1 = 0.0f, ic2 = 0.0f;
    inline float Process(float x, const SvfCoefs& c) {
        const float d = x - ic2;
        const float band = c.a1 * ic1 + c.a2 * d;
        const float low = ic2 + c.a2 * ic1 + c.a3 * d;
        // Both states change only after band and low are computed, since low still needs the old
        // ic1.
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return c.m0 * x + c.m1 * band + c.m2 * low;
    }
};

}  // namespace chstrip
#endif
