// Small helpers shared by the engine and the plug-in: the clamp, the rate
// check and one-pole coefficients.
#pragma once

#include <atomic>
#include <cmath>
#include <limits>

#include "common/Clamp.h"

namespace chstrip {

// A rate the coefficient formulas can take: non-positive, NaN or absurd
// rates count as 48 kHz.
inline double UsableRate(double fs) { return (fs > 0.0 && fs < 1e7) ? fs : 48000.0; }

// One-pole coefficient 1 − exp(−1/(T·rate)) for a time constant of T seconds.
inline float OnePole(double seconds, double rate) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

// 10^e as a per-block target takes it (a gain for e = dB / 20), worked out
// again only when e moves.
struct Pow10Memo {
    double e = std::numeric_limits<double>::quiet_NaN();
    float value = 1.0f;
    float operator()(double x) {
        if (!(x == e)) {
            value = static_cast<float>(std::pow(10.0, x));
            e = x;
        }
        return value;
    }
};

// A frame-by-frame step over split stereo buffers: each frame {l, r} goes
// through step(float[2]) in place.
template <class Step>
inline void EachStereoFrame(float* l, float* r, int frames, Step&& step) {
    for (int i = 0; i < frames; ++i) {
        float f[2] = {l[i], r[i]};
        step(f);
        l[i] = f[0];
        r[i] = f[1];
    }
}

// A value one thread publishes and another reads as it likes: relaxed atomic
// loads and stores, so no torn or cached read, and no ordering cost.
template <class T>
struct Relaxed {
    std::atomic<T> v;
    constexpr Relaxed(T x = T()) : v(x) {}
    Relaxed(const Relaxed& o) : v(o.load()) {}
    Relaxed& operator=(const Relaxed& o) {
        store(o.load());
        return *this;
    }
    Relaxed& operator=(T x) {
        store(x);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return v.load(std::memory_order_relaxed); }
    void store(T x) { v.store(x, std::memory_order_relaxed); }
};

// Linear level to dB, -120 at or below 1e-6.
inline float Db(float v) { return v <= 1e-6f ? -120.0f : 20.0f * std::log10(v); }

// Per-sample decay exp(−1/(T·rate)) for a time constant of T seconds.
inline float Decay(double seconds, double rate) {
    return static_cast<float>(std::exp(-1.0 / (seconds * rate)));
}

}  // namespace chstrip
