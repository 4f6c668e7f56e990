// Two channels of one state-variable section side by side in one SSE
// register. Lane by lane the states are exactly Svf::Process's; the output is the
// same mix in a shorter form (equal to float rounding).
#pragma once

#include "dsp/Simd.h"

#include "dsp/Svf.h"

#if ZV_SSE2 && !defined(ZV_NO_SVF_PAIR)
#define ZV_SVF_PAIR 1
#endif

namespace chstrip {

// Coefficients of both channels, field-major: {a1, a2, a3, m0, m1, m2, c, p, q} x
// {ch0, ch1, 0, 0}. The output mix m0*x + m1*band + m2*low written out in the input and
// the two states is c*x + p*ic1 + q*ic2: only c*x waits for the input, so a chain of
// sections passes a frame on in a multiply and an add each.
struct alignas(16) SvfPairCoefs {
    float v[9][4] = {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0},
                     {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};

    // c, p, q of both channels' sections, from their float coefficients (rounded once),
    // the two side by side.
    void Pack(const SvfCoefs& c0, const SvfCoefs& c1) {
        using D2 = double __attribute__((vector_size(16)));
        const D2 a1 = {c0.a1, c1.a1}, a2 = {c0.a2, c1.a2}, a3 = {c0.a3, c1.a3};
        const D2 m0 = {c0.m0, c1.m0}, m1 = {c0.m1, c1.m1}, m2 = {c0.m2, c1.m2};
        const D2 c = m0 + m1 * a2 + m2 * a3;
        const D2 p = m1 * a1 + m2 * a2;
        const D2 q = m2 * (1.0 - a3) - m1 * a2;
        const float f[9][2] = {{c0.a1, c1.a1},
                               {c0.a2, c1.a2},
                               {c0.a3, c1.a3},
                               {c0.m0, c1.m0},
                               {c0.m1, c1.m1},
                               {c0.m2, c1.m2},
                               {static_cast<float>(c[0]), static_cast<float>(c[1])},
                               {static_cast<float>(p[0]), static_cast<float>(p[1])},
                               {static_cast<float>(q[0]), static_cast<float>(q[1])}};
        for (int j = 0; j < 9; ++j) {
            v[j][0] = f[j][0];
            v[j][1] = f[j][1];
            v[j][2] = v[j][3] = 0.0f;
        }
    }
};

// Two consecutive sections of both channels: lanes {k ch0, k ch1, k+1 ch0, k+1 ch1}.
struct alignas(16) SvfQuadCoefs {
    float v[9][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0},
                     {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};

    // Section `half` (0: k, 1: k+1) from its pair record.
    void Pack(int half, const SvfPairCoefs& pair) {
        for (int j = 0; j < 9; ++j) {
            v[j][2 * half] = pair.v[j][0];
            v[j][2 * half + 1] = pair.v[j][1];
        }
    }
};

#if ZV_SSE2
// With the coefficients doubled (t1 = 2 a1, ...) the doubling of band and low moves
// into the products: scaling by 2 is exact, so every value is what 2 * band - ic1
// and 2 * low - ic2 give, one multiply shorter on the frame-to-frame path.
inline __attribute__((always_inline)) void NextStates2(__m128 x, __m128 ic1, __m128 ic2, __m128 t1, __m128 t2,
                                                       __m128 t3, __m128& n1, __m128& n2) {
    const __m128 d = _mm_sub_ps(x, ic2);
    n1 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(t1, ic1), _mm_mul_ps(t2, d)), ic1);
    n2 =
        _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(ic2, ic2), _mm_mul_ps(t2, ic1)), _mm_mul_ps(t3, d)), ic2);
}
#endif

#if ZV_SVF_PAIR
// The section's state update per lane (Svf::Process's arithmetic); v holds the lanes'
// a1, a2 and a3 in rows 0 to 2.
inline void NextStates(__m128 x, __m128 ic1, __m128 ic2, const float (*v)[4], __m128& n1, __m128& n2) {
    const __m128 a1 = _mm_load_ps(v[0]), a2 = _mm_load_ps(v[1]), a3 = _mm_load_ps(v[2]);
    NextStates2(x, ic1, ic2, _mm_add_ps(a1, a1), _mm_add_ps(a2, a2), _mm_add_ps(a3, a3), n1, n2);
}

// x holds channel 0 in lane 0 and channel 1 in lane 1.
inline __m128 ProcessPair(__m128 x, Svf& s0, Svf& s1, const SvfPairCoefs& c) {
    __m128 st = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&s0));
    st = _mm_loadh_pi(st, reinterpret_cast<const __m64*>(&s1));  // ic1 ic2 ic1' ic2'
    const __m128 ic1 = _mm_shuffle_ps(st, st, _MM_SHUFFLE(2, 2, 2, 0));
    const __m128 ic2 = _mm_shuffle_ps(st, st, _MM_SHUFFLE(3, 3, 3, 1));
    __m128 n1, n2;
    NextStates(x, ic1, ic2, c.v, n1, n2);
    const __m128 ns = _mm_unpacklo_ps(n1, n2);
    _mm_storel_pi(reinterpret_cast<__m64*>(&s0), ns);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&s1), ns);
    const __m128 cx = _mm_load_ps(c.v[6]), p = _mm_load_ps(c.v[7]), q = _mm_load_ps(c.v[8]);
    return _mm_add_ps(_mm_mul_ps(cx, x), _mm_add_ps(_mm_mul_ps(p, ic1), _mm_mul_ps(q, ic2)));
}

// Sections k and k+1 of both channels, their states in s0[0..1] (channel 0) and
// s1[0..1] (channel 1). x holds the frame in lanes 0-1 and again in 2-3; so does the
// result. Section k's output needs only its old states, so it comes first and
// becomes section k+1's input; the four state updates then run in one go, each
// lane with exactly ProcessPair's arithmetic.
inline __m128 ProcessQuad(__m128 x, Svf* s0, Svf* s1, const SvfQuadCoefs& c) {
    const __m128 sa = _mm_loadu_ps(reinterpret_cast<const float*>(s0));
    const __m128 sb = _mm_loadu_ps(reinterpret_cast<const float*>(s1));
    const __m128 lo = _mm_unpacklo_ps(sa, sb), hi = _mm_unpackhi_ps(sa, sb);
    const __m128 ic1 = _mm_movelh_ps(lo, hi), ic2 = _mm_movehl_ps(hi, lo);
    const __m128 cx = _mm_load_ps(c.v[6]), p = _mm_load_ps(c.v[7]), q = _mm_load_ps(c.v[8]);
    const __m128 w = _mm_add_ps(_mm_mul_ps(p, ic1), _mm_mul_ps(q, ic2));
    const __m128 first = _mm_add_ps(_mm_mul_ps(cx, x), w);  // lanes 0-1: section k
    const __m128 in = _mm_movelh_ps(x, first);
    const __m128 out = _mm_add_ps(_mm_mul_ps(cx, in), w);  // lanes 2-3: section k+1
    __m128 n1, n2;
    NextStates(in, ic1, ic2, c.v, n1, n2);
    const __m128 nlo = _mm_unpacklo_ps(n1, n2), nhi = _mm_unpackhi_ps(n1, n2);
    _mm_storeu_ps(reinterpret_cast<float*>(s0), _mm_movelh_ps(nlo, nhi));
    _mm_storeu_ps(reinterpret_cast<float*>(s1), _mm_movehl_ps(nhi, nlo));
    return _mm_movehl_ps(out, out);
}

// Two scalar loads: the frame usually comes from two scalar stores, which a
// single 64-bit load could not take straight from the store buffer.
inline __m128 LoadPair(const float* io) { return _mm_unpacklo_ps(_mm_load_ss(io), _mm_load_ss(io + 1)); }
inline void StorePair(float* io, __m128 x) { _mm_storel_pi(reinterpret_cast<__m64*>(io), x); }
#endif

}  // namespace chstrip
