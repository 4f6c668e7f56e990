// The audio ring's samples as their owner stores them: each a relaxed atomic store of one word,
// as other instances read them while the owner writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "dsp/Simd.h"

#if ZV_SSE2
#include <emmintrin.h>
#endif

namespace chstrip {
namespace mix {

#if ZV_SSE2
inline float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The four samples of a vector into out[0..3]. A relaxed store of a float is a store from a
// general register; the samples get there as two 64-bit halves, not one move each.
inline void StoreFour(std::atomic<float>* out, __m128 v) {
    const __m128i bits = _mm_castps_si128(v);
    const auto lo = (uint64_t)_mm_cvtsi128_si64(bits);
    const auto hi = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(bits, bits));
    out[0].store(FloatOf((uint32_t)lo), std::memory_order_relaxed);
    out[1].store(FloatOf((uint32_t)(lo >> 32)), std::memory_order_relaxed);
    out[2].store(FloatOf((uint32_t)hi), std::memory_order_relaxed);
    out[3].store(FloatOf((uint32_t)(hi >> 32)), std::memory_order_relaxed);
}

// The mono signal (l + r) * 0.5 of four frames.
inline __m128 MonoOf(__m128 l, __m128 r) { return _mm_mul_ps(_mm_add_ps(l, r), _mm_set1_ps(0.5f)); }
inline __m128 MonoFour(const float* l, const float* r) { return MonoOf(_mm_loadu_ps(l), _mm_loadu_ps(r)); }
#endif

}  // namespace mix
}  // namespace chstrip
