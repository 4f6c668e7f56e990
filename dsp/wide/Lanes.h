// The vocabulary of the wide loops: xsimd batches for each instruction set the loops are
// built for, and the few lane moves xsimd leaves out (shuffles within 128-bit halves),
// spelled once per width. Included only by the loops' own sources (dsp/wide/*Sse2.cpp and
// *Avx.cpp); every loop is written once over these and instantiated for each set.
#pragma once

#include "dsp/Simd.h"
#include "dsp/WidePath.h"

#if ZV_SSE2
#include <immintrin.h>
#include <xsimd/xsimd.hpp>

namespace chstrip::lanes {

template <class A>
using F = xsimd::batch<float, A>;
template <class A>
using D = xsimd::batch<double, A>;

// The widest lanes of a set, and the four-float lanes beside them (in an AVX loop the
// narrow ones are its own 128-bit instructions, never those of the SSE2 loops).
template <Isa I>
struct Arch;
template <>
struct Arch<Isa::kSse2> {
    using Wide = xsimd::sse2;
    using Narrow = xsimd::sse2;
};
#if defined(__AVX__) && defined(__FMA__)
template <>
struct Arch<Isa::kAvx> {
    using Wide = xsimd::fma3<xsimd::avx>;
    using Narrow = xsimd::sse4_2;
};
#endif

template <class A>
inline constexpr bool kIs256 = F<A>::size == 8;

#define ZV_LANES inline __attribute__((always_inline))

// A constant in every lane.
template <class A>
ZV_LANES F<A> Splat(float v) {
    return F<A>(v);
}
template <class A>
ZV_LANES D<A> Splat(double v) {
    return D<A>(v);
}
template <class A>
ZV_LANES F<A> Zero() {
    return F<A>(0.0f);
}

// Lanes by bit pattern.
template <class A>
ZV_LANES F<A> Bits(uint32_t b) {
    return xsimd::bitwise_cast<F<A>>(xsimd::batch<uint32_t, A>(b));
}

// |x|: the sign bit cleared.
template <class A>
ZV_LANES F<A> Abs(F<A> x) {
    return x & Bits<A>(0x7fffffffu);
}

// m ? a : b by bits, lane by lane (m all ones or all zeros).
template <class A>
ZV_LANES F<A> Sel(F<A> m, F<A> a, F<A> b) {
    return xsimd::bitwise_xor(b, xsimd::bitwise_and(m, xsimd::bitwise_xor(a, b)));
}
// A comparison's lanes as all-ones floats.
template <class A>
ZV_LANES F<A> Mask(xsimd::batch_bool<float, A> m) {
    return F<A>(typename xsimd::batch_bool<float, A>::register_type(m));
}
// Lanes of a whose bits are not set in m (andnot).
template <class A>
ZV_LANES F<A> Clear(F<A> m, F<A> a) {
    if constexpr (kIs256<A>)
        return _mm256_andnot_ps(m, a);
    else
        return _mm_andnot_ps(m, a);
}

// Whether any lane of a mask is set (its sign bit).
template <class A>
ZV_LANES bool AnyLane(F<A> m) {
    if constexpr (kIs256<A>)
        return _mm256_movemask_ps(m) != 0;
    else
        return _mm_movemask_ps(m) != 0;
}

// Per-width moves. Within each 128-bit half on AVX, as the SSE2 instruction does on its
// one half.
template <class A>
ZV_LANES F<A> UnpackLo(F<A> a, F<A> b) {
    if constexpr (kIs256<A>)
        return _mm256_unpacklo_ps(a, b);
    else
        return _mm_unpacklo_ps(a, b);
}
template <class A>
ZV_LANES F<A> UnpackHi(F<A> a, F<A> b) {
    if constexpr (kIs256<A>)
        return _mm256_unpackhi_ps(a, b);
    else
        return _mm_unpackhi_ps(a, b);
}
// {a0, a1, b0, b1} and {a2, a3, b2, b3} of each half.
template <class A>
ZV_LANES F<A> LowPairs(F<A> a, F<A> b) {
    if constexpr (kIs256<A>)
        return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
    else
        return _mm_movelh_ps(a, b);
}
template <class A>
ZV_LANES F<A> HighPairs(F<A> a, F<A> b) {
    if constexpr (kIs256<A>)
        return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    else
        return _mm_movehl_ps(b, a);
}
// Four rows {a, b, c, d} of each half as their columns, x[k] = {a_k, b_k, c_k, d_k}.
template <class A>
ZV_LANES void Transpose(F<A> a, F<A> b, F<A> c, F<A> d, F<A> (&x)[4]) {
    const F<A> t0 = UnpackLo(a, b), t2 = UnpackLo(c, d);
    const F<A> t1 = UnpackHi(a, b), t3 = UnpackHi(c, d);
    x[0] = LowPairs(t0, t2);
    x[1] = HighPairs(t0, t2);
    x[2] = LowPairs(t1, t3);
    x[3] = HighPairs(t1, t3);
}
// Lane k of each half in all four of that half's lanes.
template <int k, class A>
ZV_LANES F<A> Spread(F<A> a) {
    if constexpr (kIs256<A>)
        return _mm256_permute_ps(a, _MM_SHUFFLE(k, k, k, k));
    else
        return _mm_shuffle_ps(a, a, _MM_SHUFFLE(k, k, k, k));
}
// The first lane.
template <class A>
ZV_LANES float First(F<A> a) {
    if constexpr (kIs256<A>)
        return _mm256_cvtss_f32(a);
    else
        return _mm_cvtss_f32(a);
}

// Four floats of memory in each half.
template <class A>
ZV_LANES F<A> LoadBoth(const float* p) {
    if constexpr (kIs256<A>)
        return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p));
    else
        return F<A>::load_unaligned(p);
}

// The lanes moved up by n, zeros coming in: {0, a0, a1, a2} for n = 1 (four-float lanes).
template <int n, class A>
ZV_LANES F<A> ShiftUp(F<A> a) {
    static_assert(!kIs256<A>, "four-float lanes");
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a), 4 * n));
}
// The lanes moved down by n, zeros coming in: {a1, a2, a3, 0} for n = 1.
template <int n, class A>
ZV_LANES F<A> ShiftDown(F<A> a) {
    static_assert(!kIs256<A>, "four-float lanes");
    return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(a), 4 * n));
}
// The two low floats as doubles (four-float lanes).
template <class A>
ZV_LANES D<A> WidenLow(F<A> a) {
    static_assert(!kIs256<A>, "four-float lanes");
    return _mm_cvtps_pd(a);
}
// Two floats of memory as two doubles.
template <class A>
ZV_LANES D<A> WidenPair(const float* p) {
    static_assert(!kIs256<A>, "two-double lanes");
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}
template <class A>
ZV_LANES D<A> UnpackLoD(D<A> a, D<A> b) {
    static_assert(!kIs256<A>, "two-double lanes");
    return _mm_unpacklo_pd(a, b);
}
template <class A>
ZV_LANES D<A> UnpackHiD(D<A> a, D<A> b) {
    static_assert(!kIs256<A>, "two-double lanes");
    return _mm_unpackhi_pd(a, b);
}

#if defined(__AVX__)
// Two four-float halves as one eight-float vector, and back.
template <class W, class N>
ZV_LANES F<W> Join(F<N> lo, F<N> hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
template <class N, class W>
ZV_LANES F<N> Low(F<W> v) {
    return _mm256_castps256_ps128(v);
}
template <class N, class W>
ZV_LANES F<N> High(F<W> v) {
    return _mm256_extractf128_ps(v, 1);
}
// The halves of a and b: {a lo | b lo}, {a hi | b hi} as _mm256_permute2f128_ps picks them.
template <int imm, class W>
ZV_LANES F<W> Halves(F<W> a, F<W> b) {
    return _mm256_permute2f128_ps(a, b, imm);
}
template <int imm, class W>
ZV_LANES F<W> Blend(F<W> a, F<W> b) {
    return _mm256_blend_ps(a, b, imm);
}
// The same for doubles: halves of two lanes, eight-float and four-double vectors.
template <class W, class N>
ZV_LANES D<W> JoinD(D<N> lo, D<N> hi) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}
template <class N, class W>
ZV_LANES D<N> LowD(D<W> v) {
    return _mm256_castpd256_pd128(v);
}
template <class N, class W>
ZV_LANES D<N> HighD(D<W> v) {
    return _mm256_extractf128_pd(v, 1);
}
template <int imm, class W>
ZV_LANES D<W> BlendD(D<W> a, D<W> b) {
    return _mm256_blend_pd(a, b, imm);
}
// Four floats as four doubles, and back.
template <class W, class N>
ZV_LANES D<W> WidenD(F<N> a) {
    return _mm256_cvtps_pd(a);
}
template <class N, class W>
ZV_LANES F<N> NarrowD(D<W> a) {
    return _mm256_cvtpd_ps(a);
}
// The two floats at p in every pair of lanes.
template <class W>
ZV_LANES F<W> PairEverywhere(const float* p) {
    return _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(p)));
}
#endif

}  // namespace chstrip::lanes
#endif
