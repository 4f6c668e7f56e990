// Two four-lane allpass chains side by side in one eight-float AVX vector, the states
// in registers; per lane the arithmetic of AllpassChain4::Run (no fused products), so
// the same samples as running the two chains apart.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "dsp/Svf4.h"
#include "dsp/WidePath.h"

namespace chstrip::allpass8 {

using F8 = __m256;

// z[0] the previous input of the first section, z[j + 1] the previous output of
// section j (also the previous input of section j + 1). The first chain is the low
// half, the second the high half.
template <int S>
struct Pair8 {
    F8 z[S + 1];
    F8 c[S];
    ZV_AVX static F8 Join(Float4 lo, Float4 hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256((__m128)lo), (__m128)hi, 1);
    }
    template <int N, int T>
    ZV_AVX Pair8(const AllpassChain4<N, T>& a, const AllpassChain4<N, T>& b) {
        static_assert(N / 2 == S, "sections");
        z[0] = Join(a.xPrev[0], b.xPrev[0]);
        for (int j = 0; j < S; ++j) {
            z[j + 1] = Join(a.yPrev[j], b.yPrev[j]);
            c[j] = Join(a.c[j], b.c[j]);
        }
    }
    ZV_AVX static Float4 Half(F8 v, bool high) {
        return (Float4)(high ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v));
    }
    template <int N, int T>
    ZV_AVX static void StoreHalf(const F8* z, AllpassChain4<N, T>& ch, bool high) {
        ch.xPrev[0] = Half(z[0], high);
        for (int j = 0; j < S; ++j) {
            ch.yPrev[j] = Half(z[j + 1], high);
            if (j + 1 < S) ch.xPrev[j + 1] = ch.yPrev[j];
        }
    }
    // Either chain may be left out (null) when its half only repeated the other.
    template <int N, int T>
    ZV_AVX void Store(AllpassChain4<N, T>* a, AllpassChain4<N, T>* b) const {
        if (a) StoreHalf(z, *a, false);
        if (b) StoreHalf(z, *b, true);
    }
    ZV_AVX __attribute__((always_inline)) inline F8 Run(F8 x) {
#pragma GCC unroll 8
        for (int j = 0; j < S; ++j) {
            const F8 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(x, z[j + 1]), c[j]), z[j]);
            z[j] = x;
            x = y;
        }
        z[S] = x;
        return x;
    }
};

}  // namespace chstrip::allpass8
#endif
