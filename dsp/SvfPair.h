// Two channels of one state-variable section side by side in one SSE
// register. Lane by lane it is exactly Svf::Process, in the same order.
#pragma once

#include "dsp/Svf.h"

#if defined(__SSE2__) && !defined(ZV_NO_SVF_PAIR)
#include <emmintrin.h>
#define ZV_SVF_PAIR 1
#endif

namespace chstrip {

// Coefficients of both channels, field-major: {a1, a2, a3, m0, m1, m2} x {ch0, ch1, 0, 0}.
struct alignas(16) SvfPairCoefs {
    float v[6][4] = {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                     {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};

    void Pack(const SvfCoefs& c0, const SvfCoefs& c1) {
        const float f0[6] = {c0.a1, c0.a2, c0.a3, c0.m0, c0.m1, c0.m2};
        const float f1[6] = {c1.a1, c1.a2, c1.a3, c1.m0, c1.m1, c1.m2};
        for (int j = 0; j < 6; ++j) {
            v[j][0] = f0[j];
            v[j][1] = f1[j];
            v[j][2] = v[j][3] = 0.0f;
        }
    }
};

#if ZV_SVF_PAIR
// x holds channel 0 in lane 0 and channel 1 in lane 1.
inline __m128 ProcessPair(__m128 x, Svf& s0, Svf& s1, const SvfPairCoefs& c) {
    __m128 st = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&s0));
    st = _mm_loadh_pi(st, reinterpret_cast<const __m64*>(&s1));  // ic1 ic2 ic1' ic2'
    const __m128 ic1 = _mm_shuffle_ps(st, st, _MM_SHUFFLE(2, 2, 2, 0));
    const __m128 ic2 = _mm_shuffle_ps(st, st, _MM_SHUFFLE(3, 3, 3, 1));
    const __m128 a1 = _mm_load_ps(c.v[0]), a2 = _mm_load_ps(c.v[1]), a3 = _mm_load_ps(c.v[2]);
    const __m128 d = _mm_sub_ps(x, ic2);
    const __m128 band = _mm_add_ps(_mm_mul_ps(a1, ic1), _mm_mul_ps(a2, d));
    const __m128 low = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(a2, ic1)), _mm_mul_ps(a3, d));
    const __m128 n1 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), band), ic1);
    const __m128 n2 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), low), ic2);
    const __m128 ns = _mm_unpacklo_ps(n1, n2);
    _mm_storel_pi(reinterpret_cast<__m64*>(&s0), ns);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&s1), ns);
    const __m128 m0 = _mm_load_ps(c.v[3]), m1 = _mm_load_ps(c.v[4]), m2 = _mm_load_ps(c.v[5]);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, band)), _mm_mul_ps(m2, low));
}

// Two scalar loads: the frame usually comes from two scalar stores, which a
// single 64-bit load could not take straight from the store buffer.
inline __m128 LoadPair(const float* io) {
    return _mm_unpacklo_ps(_mm_load_ss(io), _mm_load_ss(io + 1));
}
inline void StorePair(float* io, __m128 x) { _mm_storel_pi(reinterpret_cast<__m64*>(io), x); }
#endif

}  // namespace chstrip
