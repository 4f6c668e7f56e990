// Four consecutive state-variable sections of both channels side by side in one AVX
// vector, lanes {section j ch0, section j ch1} for j = 0..3, each section a frame
// behind the one before it: at a step section j takes what section j - 1 gave at the
// step before, so no section of a step waits on another. Per lane the arithmetic of
// ProcessQuad (the output mix c x + p ic1 + q ic2, NextStates2's update), so the same
// samples as the sections one after the other.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "dsp/SvfPair.h"
#include "dsp/WidePath.h"

namespace chstrip::skew8 {

using F8 = __m256;

ZV_AVX inline F8 Join(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// Lanes 2j and 2j + 1 of v in lanes 0-1.
ZV_AVX inline __m128 Pair(F8 v, int j) {
    const __m128 h = j < 2 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1);
    return (j & 1) ? _mm_movehl_ps(h, h) : h;
}

// The lanes of sections 0..3 whose frame s - shift - j lies in [0, len).
ZV_AVX inline F8 OnLanes(int s, int shift, int len) {
    const F8 f = _mm256_add_ps(_mm256_set1_ps((float)(s - shift)),
                               _mm256_setr_ps(0.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f));
    return _mm256_and_ps(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OQ),
                         _mm256_cmp_ps(f, _mm256_set1_ps((float)len), _CMP_LT_OQ));
}

struct SvfSkew8 {
    F8 ic1, ic2, t1, t2, t3, cx, p, q;
    F8 out;  // the last step's outputs, section j's in lanes 2j and 2j + 1

    // Sections 0-1 from lo, 2-3 from hi: coefficients and states {ic1, ic2} in the
    // quad layout {k ch0, k ch1, k+1 ch0, k+1 ch1}.
    ZV_AVX SvfSkew8(const SvfQuadCoefs& lo, const SvfQuadCoefs& hi, __m128 ic1Lo, __m128 ic1Hi, __m128 ic2Lo,
                    __m128 ic2Hi)
        : ic1(Join(ic1Lo, ic1Hi)),
          ic2(Join(ic2Lo, ic2Hi)),
          cx(Row(lo, hi, 6)),
          p(Row(lo, hi, 7)),
          q(Row(lo, hi, 8)),
          out(_mm256_setzero_ps()) {
        // Doubled, as NextStates2 takes them.
        const F8 a1 = Row(lo, hi, 0), a2 = Row(lo, hi, 1), a3 = Row(lo, hi, 2);
        t1 = _mm256_add_ps(a1, a1), t2 = _mm256_add_ps(a2, a2), t3 = _mm256_add_ps(a3, a3);
    }
    ZV_AVX static F8 Row(const SvfQuadCoefs& lo, const SvfQuadCoefs& hi, int row) {
        return Join(_mm_load_ps(lo.v[row]), _mm_load_ps(hi.v[row]));
    }
    ZV_AVX __m128 Ic1(bool high) const {
        return high ? _mm256_extractf128_ps(ic1, 1) : _mm256_castps256_ps128(ic1);
    }
    ZV_AVX __m128 Ic2(bool high) const {
        return high ? _mm256_extractf128_ps(ic2, 1) : _mm256_castps256_ps128(ic2);
    }

    // x (lanes 0-1) into section 0; the others take the last step's outputs. Where
    // `on` is clear a section has no frame: its states stay. Returns the new outputs.
    template <bool kMasked>
    ZV_AVX inline __attribute__((always_inline)) F8 Step(__m128 x, F8 on) {
        const __m128 lo = _mm256_castps256_ps128(out), hi = _mm256_extractf128_ps(out, 1);
        const F8 in = Join(_mm_movelh_ps(x, lo), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 3, 2)));
        const F8 w = _mm256_add_ps(_mm256_mul_ps(p, ic1), _mm256_mul_ps(q, ic2));
        out = _mm256_add_ps(_mm256_mul_ps(cx, in), w);
        const F8 d = _mm256_sub_ps(in, ic2);
        F8 n1 = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(t1, ic1), _mm256_mul_ps(t2, d)), ic1);
        F8 n2 = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(ic2, ic2), _mm256_mul_ps(t2, ic1)),
                                            _mm256_mul_ps(t3, d)),
                              ic2);
        if (kMasked) {
            n1 = _mm256_blendv_ps(ic1, n1, on);
            n2 = _mm256_blendv_ps(ic2, n2, on);
        }
        ic1 = n1;
        ic2 = n2;
        return out;
    }
};

}  // namespace chstrip::skew8
#endif
