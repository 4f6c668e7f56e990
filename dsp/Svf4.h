// State-variable sections and allpass chains run four lanes at a time, for modules
// that process bands or channels side by side. Each lane does exactly the scalar
// arithmetic of chstrip::Svf and HalfBand<N, T>::Chain.
#pragma once

#include <cmath>

#include "dsp/DynMath.h"
#include "dsp/HalfBand.h"
#include "dsp/Svf.h"

namespace chstrip {

// Four state-variable sections side by side (same arithmetic as Svf::Process per lane).
using Float4 = dynmath::F4;

struct SvfCoefs4 {
    // Pass-through until set.
    Float4 a1 = {1, 1, 1, 1}, a2 = {0, 0, 0, 0}, a3 = {0, 0, 0, 0};
    Float4 m0 = {1, 1, 1, 1}, m1 = {0, 0, 0, 0}, m2 = {0, 0, 0, 0};
    void SetLanes(int first, int count, const SvfCoefs& c) {
        for (int i = first; i < first + count; ++i) {
            a1[i] = c.a1, a2[i] = c.a2, a3[i] = c.a3;
            m0[i] = c.m0, m1[i] = c.m1, m2[i] = c.m2;
        }
    }
};
struct Svf4 {
    Float4 ic1 = {0, 0, 0, 0}, ic2 = {0, 0, 0, 0};
    inline Float4 Process(Float4 x, const SvfCoefs4& c) {
        const Float4 d = x - ic2;
        const Float4 band = c.a1 * ic1 + c.a2 * d;
        const Float4 low = ic2 + c.a2 * ic1 + c.a3 * d;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return c.m0 * x + c.m1 * band + c.m2 * low;
    }
};

// N/2 first-order allpass sections of a half-band branch, four lanes; lane i uses the
// coefficients of branch index[i] (0 even, 1 odd).
template <int N, int T>
struct AllpassChain4 {
    Float4 c[N / 2];
    Float4 xPrev[N / 2];
    Float4 yPrev[N / 2];

    void Init(const int (&index)[4]) {
        const auto& k = HalfBand<N, T>::Coefs();
        for (int j = 0; j < N / 2; ++j) {
            for (int i = 0; i < 4; ++i) c[j][i] = k[index[i] + 2 * j];
            xPrev[j] = yPrev[j] = Float4{0, 0, 0, 0};
        }
    }
    void Reset() {
        for (int j = 0; j < N / 2; ++j) xPrev[j] = yPrev[j] = Float4{0, 0, 0, 0};
    }
    inline Float4 Run(Float4 x) {
        for (int j = 0; j < N / 2; ++j) {
            const Float4 y = c[j] * (x - yPrev[j]) + xPrev[j];
            xPrev[j] = x;
            yPrev[j] = y;
            x = y;
        }
        return x;
    }
    bool Finite() const {
        for (int j = 0; j < N / 2; ++j)
            for (int i = 0; i < 4; ++i)
                if (!std::isfinite(xPrev[j][i]) || !std::isfinite(yPrev[j][i])) return false;
        return true;
    }
};

inline bool Finite4(const Svf4& s) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(s.ic1[i]) || !std::isfinite(s.ic2[i])) return false;
    return true;
}

}  // namespace chstrip
