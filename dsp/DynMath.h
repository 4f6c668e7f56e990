// Cheap log2/exp2 for the per-frame level and gain conversions of the dynamics
// modules (a few 1e-7 relative error; the library calls cost several times more).
#pragma once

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
    // ln(m) = 2 atanh(t), |t| <= 0.172
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float ln = 2.0f * t * (1.0f + t2 * (0.33333333f + t2 * (0.2f + t2 * 0.14285714f)));
    return (float)e + ln * 1.44269504f;
}

// 2^x; exactly 1 at x = 0. Out-of-range and NaN arguments are clamped.
inline float Exp2(float x) {
    if (!(x > -126.0f)) x = -126.0f;
    if (x > 127.0f) x = 127.0f;
    const float r = (x + 12582912.0f) - 12582912.0f;  // nearest integer
    const float g = (x - r) * 0.69314718f;             // |g| <= 0.347
    const float p =
        1.0f + g * (1.0f + g * (0.5f + g * (0.16666667f + g * (0.041666667f + g * (0.0083333333f + g * 0.0013888889f)))));
    const uint32_t bits = (uint32_t)((int)r + 127) << 23;
    float s;
    std::memcpy(&s, &bits, 4);
    return p * s;
}

// 20*log10(x) for x > 0, and its inverse.
inline float AmpToDb(float x) { return 6.0205999f * Log2(x); }
inline float DbToAmp(float db) { return Exp2(db * 0.16609640f); }
// 10*log10(x) for a power.
inline float PowToDb(float x) { return 3.0103f * Log2(x); }

}  // namespace dynmath
}  // namespace chstrip
