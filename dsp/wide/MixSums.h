// The mix-bus meter's sums and peak (MixMeter::Add), written once. Four frames feed the
// four sums, frame k + j lane j; each lane adds (a² + b²) / 2 frame by frame, so the
// width of the vectors changes nothing but their number.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "dsp/wide/Lanes.h"
#include "dsp/wide/Runs.h"

#if ZV_SSE2
namespace chstrip::wide {

using lanes::D;
using lanes::F;

namespace mixsums {

// The four sums: one AVX vector or two SSE2 ones.
template <class W>
struct Sums {
    static constexpr int kCount = 4 / D<W>::size;
    D<W> v[kCount];
    ZV_LANES void Load(const double* p) {
        for (int j = 0; j < kCount; ++j) v[j] = D<W>::load_unaligned(p + j * D<W>::size);
    }
    ZV_LANES void Store(double* p) const {
        for (int j = 0; j < kCount; ++j) v[j].store_unaligned(p + j * D<W>::size);
    }
};

// Four frames' floats as the sums' lanes in double.
template <class W, class N>
ZV_LANES void Widen(F<N> a, D<W> (&d)[Sums<W>::kCount]) {
    if constexpr (D<W>::size == 4) {
        d[0] = _mm256_cvtps_pd(a);
    } else {
        d[0] = _mm_cvtps_pd(a);
        d[1] = _mm_cvtps_pd(_mm_movehl_ps(a, a));
    }
}

// The four floats of a vector into out[0..3], each a relaxed store of one word (other
// instances read the ring while its owner writes); the words leave as two 64-bit halves.
ZV_LANES float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
template <class N>
ZV_LANES void StoreWords(std::atomic<float>* out, F<N> v) {
    const __m128i bits = _mm_castps_si128(v);
    const auto lo = (uint64_t)_mm_cvtsi128_si64(bits);
    const auto hi = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(bits, bits));
    out[0].store(FloatOf((uint32_t)lo), std::memory_order_relaxed);
    out[1].store(FloatOf((uint32_t)(lo >> 32)), std::memory_order_relaxed);
    out[2].store(FloatOf((uint32_t)hi), std::memory_order_relaxed);
    out[3].store(FloatOf((uint32_t)(hi >> 32)), std::memory_order_relaxed);
}

// The largest lane.
template <class N>
ZV_LANES float MaxLane(F<N> m) {
    const __m128 h = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_max_ss(h, _mm_shuffle_ps(h, h, 1)));
}

template <class W, class N>
ZV_LANES F<N> Narrowed(F<W> m) {
    if constexpr (F<W>::size == 8)
        return xsimd::max(F<N>(_mm256_castps256_ps128(m)), F<N>(_mm256_extractf128_ps(m, 1)));
    else
        return m;
}

// The mono signal (l + r) / 2 of a vector's frames into the ring.
template <class W, class N>
ZV_LANES void StoreMono(std::atomic<float>* mono, F<W> l, F<W> r) {
    const F<W> v = (l + r) * F<W>(0.5f);
    if constexpr (F<W>::size == 8) {
        StoreWords<N>(mono, F<N>(_mm256_castps256_ps128(v)));
        StoreWords<N>(mono + 4, F<N>(_mm256_extractf128_ps(v, 1)));
    } else {
        StoreWords<N>(mono, v);
    }
}

// Four frames' a² + b² into the sums (twice the half-squares: a float's square is exact
// in double, so the fused sum rounds as the sum of the two products does).
template <class W, class N>
ZV_LANES void FastFour(Sums<W>& q, F<N> a, F<N> b) {
    D<W> da[Sums<W>::kCount], db[Sums<W>::kCount];
    Widen<W, N>(a, da);
    Widen<W, N>(b, db);
    for (int j = 0; j < Sums<W>::kCount; ++j) q.v[j] = q.v[j] + xsimd::fma(da[j], da[j], db[j] * db[j]);
}

// The masked four-frame step: a non-finite sample counts as +0.
template <class N>
ZV_LANES F<N> FiniteOnly(F<N> x) {
    const __m128i expo = _mm_set1_epi32(0x7f800000);
    const __m128 bad = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), expo), expo));
    return _mm_andnot_ps(bad, x);
}

}  // namespace mixsums

// Frames k..end (whole four-frame groups, the first on part[0]) as the chunk comes, no
// sample masked: the lanes add a² + b² to twice the parts, which is the masked loop's
// arithmetic scaled by two, so exactly its sums. A non-finite sample leaves a lane
// infinite or NaN: then nothing is kept and the result is false. With a ring (kMono) the
// same pass stores the frames' mono signal there, whatever they hold. The peak is the
// magnitudes' largest, whose order cannot matter.
template <class W, class N, bool kMono>
inline bool MixFast(const float* l, const float* r, int k, int end, double* part, float& pk,
                    std::atomic<float>* mono) {
    using mixsums::Sums;
    Sums<W> q;
    q.Load(part);
    for (int j = 0; j < Sums<W>::kCount; ++j) q.v[j] = q.v[j] + q.v[j];
    constexpr int kStep = F<W>::size;
    F<W> m(0.0f);
    for (; k + kStep <= end; k += kStep) {
        const F<W> lf = F<W>::load_unaligned(l + k), rf = F<W>::load_unaligned(r + k);
        if (kMono) mixsums::StoreMono<W, N>(mono + k, lf, rf);
        m = xsimd::max(m, xsimd::max(lanes::Abs(lf), lanes::Abs(rf)));
        mixsums::FastFour<W, N>(q, F<N>::load_unaligned(l + k), F<N>::load_unaligned(r + k));
        if constexpr (kStep == 8)
            mixsums::FastFour<W, N>(q, F<N>::load_unaligned(l + k + 4), F<N>::load_unaligned(r + k + 4));
    }
    F<N> m4 = mixsums::Narrowed<W, N>(m);
    if (k < end) {
        const F<N> lf = F<N>::load_unaligned(l + k), rf = F<N>::load_unaligned(r + k);
        if (kMono) mixsums::StoreMono<N, N>(mono + k, lf, rf);
        m4 = xsimd::max(m4, xsimd::max(lanes::Abs(lf), lanes::Abs(rf)));
        mixsums::FastFour<W, N>(q, lf, rf);
    }
    // x - x is 0 only for finite x.
    for (int j = 0; j < Sums<W>::kCount; ++j)
        if (!xsimd::all((q.v[j] - q.v[j]) == D<W>(0.0))) return false;
    for (int j = 0; j < Sums<W>::kCount; ++j) q.v[j] = q.v[j] * D<W>(0.5);
    q.Store(part);
    const float v = mixsums::MaxLane<N>(m4);
    pk = pk < v ? v : pk;
    return true;
}

// The four-frame groups from k while four frames are left, a non-finite sample counting
// as +0: each lane adds HalfSquares' ((a² + b²) · 0.5) frame by frame; m4 gathers the
// magnitudes. Returns where it stopped.
template <class W, class N>
inline int MixMasked(const float* l, const float* r, int k, int len, double* part, float* m4) {
    using mixsums::Sums;
    Sums<W> p;
    p.Load(part);
    F<N> m = F<N>::load_unaligned(m4);
    for (; k + 4 <= len; k += 4) {
        const F<N> a = mixsums::FiniteOnly<N>(F<N>::load_unaligned(l + k));
        const F<N> b = mixsums::FiniteOnly<N>(F<N>::load_unaligned(r + k));
        D<W> da[Sums<W>::kCount], db[Sums<W>::kCount];
        mixsums::Widen<W, N>(a, da);
        mixsums::Widen<W, N>(b, db);
        for (int j = 0; j < Sums<W>::kCount; ++j)
            p.v[j] = p.v[j] + (da[j] * da[j] + db[j] * db[j]) * D<W>(0.5);
        m = xsimd::max(m, xsimd::max(lanes::Abs(a), lanes::Abs(b)));
    }
    p.Store(part);
    m.store_unaligned(m4);
    return k;
}

template <Isa I, bool kMono>
bool MixFastSums(const float* l, const float* r, int k, int end, double* part, float& pk,
                 std::atomic<float>* mono) {
    return MixFast<typename lanes::Arch<I>::Wide, typename lanes::Arch<I>::Narrow, kMono>(l, r, k, end, part,
                                                                                          pk, mono);
}

template <Isa I>
int MixMaskedSums(const float* l, const float* r, int k, int len, double* part, float* m4) {
    return MixMasked<typename lanes::Arch<I>::Wide, typename lanes::Arch<I>::Narrow>(l, r, k, len, part, m4);
}

}  // namespace chstrip::wide
#endif
