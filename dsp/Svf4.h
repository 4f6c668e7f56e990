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
    inline Float4 Process(Float4 x, const SvfCoefs4& c) { return SvfStep(x, ic1, ic2, c); }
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

// One lane of a chain on its own: the scalar arithmetic every lane does.
template <int N, int T>
inline float RunLane(AllpassChain4<N, T>& ch, int lane, float x) {
    for (int j = 0; j < N / 2; ++j) {
        const float y = ch.c[j][lane] * (x - ch.yPrev[j][lane]) + ch.xPrev[j][lane];
        ch.xPrev[j][lane] = x;
        ch.yPrev[j][lane] = y;
        x = y;
    }
    return x;
}
// 2x up: one sample to branch 0 then branch 1 of a channel's lane pair.
template <int N, int T>
inline void UpLane(AllpassChain4<N, T>& ch, int c, float x, float& o0, float& o1) {
    o0 = RunLane(ch, 2 * c, x);
    o1 = RunLane(ch, 2 * c + 1, x);
}
// 2x down: branch 0 takes the later sample.
template <int N, int T>
inline float DownLane(AllpassChain4<N, T>& ch, int c, float u0, float u1) {
    return 0.5f * (RunLane(ch, 2 * c, u1) + RunLane(ch, 2 * c + 1, u0));
}

// Sets every state of a chain below 1e-15 in magnitude to 0.
template <int N, int T>
inline void FlushChain(AllpassChain4<N, T>& ch) {
    for (int j = 0; j < N / 2; ++j)
        for (int i = 0; i < 4; ++i) {
            if (std::fabs(ch.xPrev[j][i]) < 1e-15f) ch.xPrev[j][i] = 0.0f;
            if (std::fabs(ch.yPrev[j][i]) < 1e-15f) ch.yPrev[j][i] = 0.0f;
        }
}

inline bool Finite4(const Svf4& s) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(s.ic1[i]) || !std::isfinite(s.ic2[i])) return false;
    return true;
}

}  // namespace chstrip
