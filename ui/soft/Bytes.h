// The software renderer's byte maths: 8-bit blending as the GL driver does it (premultiplied
// RGBA, round-to-nearest conversion, the blend factors of glBlendFuncSeparate), the four channels
// of a pixel at once where the machine has the instructions.
#pragma once

#include <cstdint>
#include <cstring>

#include "nanovg.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chstrip {
namespace ui {
namespace soft {

// Exact round(a * b / 255) for bytes.
inline int MulNorm(int a, int b) {
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The four bytes of a pixel as 16-bit lanes of a word, and back.
inline uint64_t Lanes(uint32_t w) {
    uint64_t x = w;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}
inline uint32_t Word(uint64_t x) {
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return (uint32_t)(x | x >> 16);
}
inline uint64_t Lanes(const int s[4]) {
    const uint8_t b[4] = {(uint8_t)s[0], (uint8_t)s[1], (uint8_t)s[2], (uint8_t)s[3]};
    uint32_t w = 0;
    std::memcpy(&w, b, 4);
    return Lanes(w);
}

// Source bytes (as lanes) over the pixel at d, with the source's inverse alpha ia: each channel
// min(255, s + MulNorm(d, ia)), the four at once (no lane reaches 2^16, so none spills).
inline void Over(uint8_t* d, uint64_t s, int ia) {
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    uint32_t w = 0;
    std::memcpy(&w, d, 4);
    uint64_t t = Lanes(w) * (uint64_t)ia + 0x0080008000800080ull;
    t = ((t + (t >> 8 & kLow)) >> 8) & kLow;
    uint64_t v = s + t;
    v = (v | (v >> 8 & 0x0001000100010001ull) * 0xFF) & kLow;
    w = Word(v);
    std::memcpy(d, &w, 4);
}

// Branch-free, so that loops of them run several pixels at a time. NaN gives 0.
inline float Clamp01(float x) {
    const float a = x > 0.0f ? x : 0.0f;
    return a < 1.0f ? a : 1.0f;
}

// Rounded to the nearest, ties to even, as the GL driver converts: adding 1.5 * 2^23 leaves no
// fraction to keep.
inline int ToByte(float c) { return (int)((Clamp01(c) * 255.0f + 12582912.0f) - 12582912.0f); }

// The colour c (premultiplied, 0..1) times k, in bytes as ToByte gives them, over the pixel at
// d as Over puts it: the four channels at once where the machine has the instructions.
inline void OverScaled(uint8_t* d, const float c[4], float k) {
#if defined(__SSE2__)
    // max and min with the constant second: a NaN gives the constant, as Clamp01 does.
    __m128 v = _mm_mul_ps(_mm_loadu_ps(c), _mm_set1_ps(k));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 round = _mm_set1_ps(12582912.0f);
    v = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), round), round);
    const __m128i s = _mm_cvttps_epi32(v);  // 0..255 in each
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) return;
    const int a = _mm_cvtsi128_si32(_mm_shuffle_epi32(s, 3));
    uint32_t w = 0;
    std::memcpy(&w, d, 4);
    __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)w), zero);
    t = _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16((short)(255 - a))), _mm_set1_epi16(128));
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    // Source and kept parts added; the pack saturates at 255 as the min does.
    t = _mm_add_epi16(t, _mm_packs_epi32(s, zero));
    w = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(t, zero));
    std::memcpy(d, &w, 4);
#else
    const int s[4] = {ToByte(c[0] * k), ToByte(c[1] * k), ToByte(c[2] * k), ToByte(c[3] * k)};
    if ((s[0] | s[1] | s[2] | s[3]) == 0) return;
    Over(d, Lanes(s), 255 - s[3]);
#endif
}

// Pixel indices from a double that may be far outside any picture.
inline int ClampIndex(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return (int)v;
}

// A source or destination factor of GL's blending (glBlendFuncSeparate's), in bytes.
inline int BlendFactor(int f, const int s[4], const int d[4], int c) {
    switch (f) {
        case NVG_ZERO:
            return 0;
        case NVG_ONE:
            return 255;
        case NVG_SRC_COLOR:
            return s[c];
        case NVG_ONE_MINUS_SRC_COLOR:
            return 255 - s[c];
        case NVG_DST_COLOR:
            return d[c];
        case NVG_ONE_MINUS_DST_COLOR:
            return 255 - d[c];
        case NVG_SRC_ALPHA:
            return s[3];
        case NVG_ONE_MINUS_SRC_ALPHA:
            return 255 - s[3];
        case NVG_DST_ALPHA:
            return d[3];
        case NVG_ONE_MINUS_DST_ALPHA:
            return 255 - d[3];
        case NVG_SRC_ALPHA_SATURATE:
            return c == 3 ? 255 : std::min(s[3], 255 - d[3]);
        default:
            return -1;
    }
}

inline bool KnownFactor(int f) {
    return f == NVG_ZERO || f == NVG_ONE || f == NVG_SRC_COLOR || f == NVG_ONE_MINUS_SRC_COLOR ||
           f == NVG_DST_COLOR || f == NVG_ONE_MINUS_DST_COLOR || f == NVG_SRC_ALPHA ||
           f == NVG_ONE_MINUS_SRC_ALPHA || f == NVG_DST_ALPHA || f == NVG_ONE_MINUS_DST_ALPHA ||
           f == NVG_SRC_ALPHA_SATURATE;
}

}  // namespace soft
}  // namespace ui
}  // namespace chstrip
