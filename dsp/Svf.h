// The engine's one second-order section: trapezoidal state-variable filter
// with a linear output mix, plus the matching magnitude response.
#pragma once

#include <cmath>

namespace chstrip {

enum SvfType : int {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Bell = 3,
    LowShelf = 4,
    HighShelf = 5,
};

struct SvfCoefs {
    // Integrator coefficients.
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    // Output mix of input, band output and low output.
    float m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;

    // Computed in double, stored as float. Gain matters for Bell and shelves.
    static SvfCoefs Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate);
    // The same, keeping the prewarped frequency of the last call in `warp`: a dynamic
    // band remakes its sections for a new gain far more often than for a new frequency.
    struct Warp {
        double hz = -1.0, rate = -1.0, g = 0.0;
        double q = -1.0, k = 0.0;  // the limited Q and its reciprocal
    };
    static SvfCoefs Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate, Warp& warp);

    // One section to make: Make(type, freqHz, q, gainDb, rate, *warp) into *out.
    struct Job {
        SvfType type;
        double freqHz, q, gainDb;
        Warp* warp;
        SvfCoefs* out;
    };
    // Many sections at once, two side by side (the same bits as one at a time).
    static void MakeMany(const Job* jobs, int n, double sampleRate);
};

inline bool operator==(const SvfCoefs& a, const SvfCoefs& b) {
    return a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
}
inline bool operator!=(const SvfCoefs& a, const SvfCoefs& b) { return !(a == b); }

// One step of the section, for one value or for lanes of them (Svf4).
template <class T, class C>
inline T SvfStep(T x, T& ic1, T& ic2, const C& c) {
    const T d = x - ic2;
    const T band = c.a1 * ic1 + c.a2 * d;
    const T low = ic2 + c.a2 * ic1 + c.a3 * d;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return c.m0 * x + c.m1 * band + c.m2 * low;
}

struct Svf {
    float ic1 = 0.0f, ic2 = 0.0f;

    inline float Process(float x, const SvfCoefs& c) { return SvfStep(x, ic1, ic2, c); }

    void Reset() { ic1 = ic2 = 0.0f; }
    // Denormal guard, run once per chunk.
    void Flush() {
        if (ic1 < 1e-15f && ic1 > -1e-15f) ic1 = 0.0f;
        if (ic2 < 1e-15f && ic2 > -1e-15f) ic2 = 0.0f;
    }
    bool Finite() const { return std::isfinite(ic1) && std::isfinite(ic2); }
};

// Linear magnitude at f of the section Make(type, f0, q, gainDb, rate) builds.
double SvfMagnitude(SvfType type, double f0, double q, double gainDb, double f, double sampleRate);

}  // namespace chstrip
