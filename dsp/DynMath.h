// Cheap log2/exp2 for the per-frame level and gain conversions of the dynamics
// modules (a few 1e-7 relative error; the library calls cost several times more).
#pragma once

#include "dsp/Simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace chstrip {
namespace dynmath {

// log2 of a positive, finite, normal x.
inline float Log2(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    int e = (int)((b >> 23) & 0xffu) - 127;
    b = (b & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy(&m, &b, 4);
    if (m > 1.41421356f) {
        m *= 0.5f;
        e += 1;
    }
    // log2(1 + u) = u * Q(u) on -0.293 <= u <= 0.414 (least-squares fit, error ~5e-8),
    // evaluated with short dependency chains (Estrin) and no division.
    const float u = m - 1.0f;
    const float u2 = u * u, u4 = u2 * u2;
    const float q = ((1.442694821f + u * -0.7213575746f) + u2 * (0.4809323188f + u * -0.3600646632f)) +
                    u4 * ((0.2868851212f + u * -0.2504973527f) + u2 * (0.2357155196f + u * -0.1430237862f));
    return (float)e + u * q;
}

// 2^x; exactly 1 at x = 0. Out-of-range and NaN arguments are clamped.
inline float Exp2(float x) {
    if (!(x > -126.0f)) x = -126.0f;
    if (x > 127.0f) x = 127.0f;
    const float r = (x + 12582912.0f) - 12582912.0f;  // nearest integer
    const float f = x - r;                            // |f| <= 0.5; 2^f by its Taylor series in f*ln2
    const float f2 = f * f, f4 = f2 * f2;
    const float p = ((1.0f + f * 0.693147181f) + f2 * (0.240226507f + f * 0.0555041087f)) +
                    f4 * ((0.00961812911f + f * 0.00133335581f) + f2 * 0.000154035304f);
    const uint32_t bits = (uint32_t)((int)r + 127) << 23;
    float s;
    std::memcpy(&s, &bits, 4);
    return p * s;
}

// c ? a : b without a branch: attack/release choices flip unpredictably on audio.
inline float Select(bool c, float a, float b) {
    uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    const uint32_t m = 0u - (uint32_t)c;
    const uint32_t r = (ua & m) | (ub & ~m);
    float out;
    std::memcpy(&out, &r, 4);
    return out;
}

// 20*log10(x) for x > 0, and its inverse.
inline float AmpToDb(float x) { return 6.0205999f * Log2(x); }
inline float DbToAmp(float db) { return Exp2(db * 0.16609640f); }
// 10*log10(x) for a power.
inline float PowToDb(float x) { return 3.0103f * Log2(x); }

// Four lanes of the same, for modules that run bands side by side. Each lane does
// exactly the arithmetic of the scalar version.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

inline F4 Splat(float v) { return F4{v, v, v, v}; }

// a > b ? a : b and a < b ? a : b, lane by lane (a NaN in a gives b): one instruction
// each where the plain selects cost a compare and three logic operations.
inline F4 Max(F4 a, F4 b) {
#if ZV_SSE2
    return (F4)_mm_max_ps((__m128)a, (__m128)b);
#else
    return a > b ? a : b;
#endif
}
inline F4 Min(F4 a, F4 b) {
#if ZV_SSE2
    return (F4)_mm_min_ps((__m128)a, (__m128)b);
#else
    return a < b ? a : b;
#endif
}

// The sign bits of a lane mask as an int, lane 0 in bit 0.
inline int MoveMask(I4 m) {
#if ZV_SSE2
    return _mm_movemask_ps((__m128)m);
#else
    return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0);
#endif
}
inline F4 Sqrt(F4 v) {
#if ZV_SSE2
    return (F4)_mm_sqrt_ps((__m128)v);
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// Lane constants of the conversions, read from memory: left to itself the compiler
// rebuilds every one from a scalar (a load and a shuffle) in each frame.
struct alignas(16) Consts4 {
    F4 one, log2c[8], lo, hi, round, exp2c[7], ampToDb, dbToAmp, powToDb;
};
inline constexpr Consts4 kConsts4 = {
    {1.0f, 1.0f, 1.0f, 1.0f},
    {{1.442694821f, 1.442694821f, 1.442694821f, 1.442694821f},
     {-0.7213575746f, -0.7213575746f, -0.7213575746f, -0.7213575746f},
     {0.4809323188f, 0.4809323188f, 0.4809323188f, 0.4809323188f},
     {-0.3600646632f, -0.3600646632f, -0.3600646632f, -0.3600646632f},
     {0.2868851212f, 0.2868851212f, 0.2868851212f, 0.2868851212f},
     {-0.2504973527f, -0.2504973527f, -0.2504973527f, -0.2504973527f},
     {0.2357155196f, 0.2357155196f, 0.2357155196f, 0.2357155196f},
     {-0.1430237862f, -0.1430237862f, -0.1430237862f, -0.1430237862f}},
    {-126.0f, -126.0f, -126.0f, -126.0f},
    {127.0f, 127.0f, 127.0f, 127.0f},
    {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f},
    {{1.0f, 1.0f, 1.0f, 1.0f},
     {0.693147181f, 0.693147181f, 0.693147181f, 0.693147181f},
     {0.240226507f, 0.240226507f, 0.240226507f, 0.240226507f},
     {0.0555041087f, 0.0555041087f, 0.0555041087f, 0.0555041087f},
     {0.00961812911f, 0.00961812911f, 0.00961812911f, 0.00961812911f},
     {0.00133335581f, 0.00133335581f, 0.00133335581f, 0.00133335581f},
     {0.000154035304f, 0.000154035304f, 0.000154035304f, 0.000154035304f}},
    {6.0205999f, 6.0205999f, 6.0205999f, 6.0205999f},
    {0.16609640f, 0.16609640f, 0.16609640f, 0.16609640f},
    {3.0103f, 3.0103f, 3.0103f, 3.0103f},
};

// Log2 from the float bits b and their unbiased exponent e.
inline F4 Log2Bits(I4 b, I4 e) {
    const Consts4& k = kConsts4;
    // Mantissa above sqrt(2): halve it (one less in its exponent field) and count the
    // octave. The test on the mantissa bits is the float comparison m > 1.41421356f.
    const I4 mant = b & 0x007fffff;
    const I4 big = mant > 0x003504f3;  // lanes -1 where true
    const F4 m = (F4)(mant | (0x3f800000 + (big & -0x00800000)));
    e -= big;
    const F4 u = m - k.one;
    const F4 u2 = u * u, u4 = u2 * u2;
    const F4* c = k.log2c;
    const F4 q =
        ((c[0] + u * c[1]) + u2 * (c[2] + u * c[3])) + u4 * ((c[4] + u * c[5]) + u2 * (c[6] + u * c[7]));
    return __builtin_convertvector(e, F4) + u * q;
}

inline F4 Log2(F4 x) {
    const I4 b = (I4)x;
    return Log2Bits(b, ((b >> 23) & 0xff) - 127);
}

// Log2 for lanes whose sign bit is clear (positive numbers, +inf): the same bits as
// Log2, without masking the sign off the exponent.
inline F4 Log2Pos(F4 x) {
    typedef uint32_t U4 __attribute__((vector_size(16)));
    const I4 b = (I4)x;
    return Log2Bits(b, (I4)((U4)b >> 23) - 127);
}

// Exp2 for arguments known to lie in [-126, 127] (no NaN): the same bits without the clamps.
inline F4 Exp2InRange(F4 x) {
    const Consts4& k = kConsts4;
    const F4 r = (x + k.round) - k.round;
    const F4 f = x - r;
    const F4 f2 = f * f, f4 = f2 * f2;
    const F4* c = k.exp2c;
    const F4 p = ((c[0] + f * c[1]) + f2 * (c[2] + f * c[3])) + f4 * ((c[4] + f * c[5]) + f2 * c[6]);
    const I4 bits = (__builtin_convertvector(r, I4) + 127) << 23;
    return p * (F4)bits;
}

inline F4 Exp2(F4 x) {
    const Consts4& k = kConsts4;
    x = Max(x, k.lo);
    x = Min(k.hi, x);
    return Exp2InRange(x);
}

inline F4 AmpToDb(F4 x) { return kConsts4.ampToDb * Log2(x); }
inline F4 DbToAmp(F4 db) { return Exp2(db * kConsts4.dbToAmp); }
inline F4 PowToDb(F4 x) { return kConsts4.powToDb * Log2(x); }

}  // namespace dynmath
}  // namespace chstrip
