// The saturation's anti-aliased curves, written once: the curves and their
// antiderivatives with satcurve::F and F1's branches turned into selects (same
// operations, same order), and the first-order anti-aliasing over a stretch of frames.
// SSE2 takes one oversampled sample of both channels per vector, AVX two; per lane the
// arithmetic is the same, so are the samples.
#pragma once

#include <cstdint>

#include "dsp/Saturation.h"
#include "dsp/wide/Lanes.h"
#include "dsp/wide/Runs.h"

#if ZV_SSE2
namespace chstrip::wide {

using lanes::D;
using lanes::F;

namespace sat {

// Products with reciprocals in place of divisions in the antiderivatives, which run on
// every oversampled sample (the curves themselves keep their divisions).
constexpr double kInv27 = 1.0 / 27.0;
constexpr double kInvHeavyF1 = 1.0 / 2.3999999999999995;

template <class A>
ZV_LANES D<A> K(double v) {
    return D<A>(v);
}
template <class A>
ZV_LANES D<A> BitsD(uint64_t b) {
    return xsimd::bitwise_cast<D<A>>(xsimd::batch<uint64_t, A>(b));
}
template <class A>
ZV_LANES D<A> MaskD(xsimd::batch_bool<double, A> m) {
    return D<A>(typename xsimd::batch_bool<double, A>::register_type(m));
}
template <class A>
ZV_LANES D<A> AbsD(D<A> x) {
    return x & BitsD<A>(0x7fffffffffffffffull);
}
// m ? a : b, lane by lane (m all ones or all zeros): exact, as bit operations.
template <class A>
ZV_LANES D<A> SelD(D<A> m, D<A> a, D<A> b) {
    return b ^ (m & (a ^ b));
}
// a >= k, false for a NaN as in the scalar branches.
template <class A>
ZV_LANES D<A> AtLeast(D<A> a, double k) {
    return MaskD<A>(K<A>(k) <= a);
}
template <class A>
ZV_LANES D<A> Le(D<A> a, D<A> b) {
    return MaskD<A>(a <= b);
}
template <class A>
ZV_LANES D<A> Lt(D<A> a, D<A> b) {
    return MaskD<A>(a < b);
}

// c(u): u - 4/27 u^3 inside +-1.5, +-1 outside. The cubic is exactly +-1 at +-1.5, so
// clamping the argument gives the saturated branch; a NaN passes the clamps unchanged.
template <class A>
ZV_LANES D<A> CubicV(D<A> u) {
    const D<A> w = xsimd::min(K<A>(1.5), xsimd::max(K<A>(-1.5), u));
    return w - ((K<A>(0.14814814814814814) * w) * w) * w;
}
// v2 / 2 - v2^2 / 27: v2 / 2 is exact, so a fused step rounds as the two do.
template <class A>
ZV_LANES D<A> CubicIntV(D<A> v) {
    const D<A> a = AbsD(v);
    const D<A> v2 = v * v;
    const D<A> p = xsimd::fms(v2, K<A>(0.5), (v2 * v2) * K<A>(kInv27));
    return SelD(AtLeast(a, 1.5), a - K<A>(0.5625), p);
}

template <int kType>
struct Curve;

template <>
struct Curve<kSatEven> {
    template <class A>
    static ZV_LANES D<A> F(D<A> x) {
        return CubicV(x + K<A>(0.35)) - K<A>(0.34364814814814815);
    }
    template <class A>
    static ZV_LANES D<A> F1(D<A> u) {
        return CubicIntV(u + K<A>(0.35)) - K<A>(0.34364814814814815) * u;
    }
};
template <>
struct Curve<kSatOdd> {
    template <class A>
    static ZV_LANES D<A> F(D<A> x) {
        return CubicV(x);
    }
    template <class A>
    static ZV_LANES D<A> F1(D<A> u) {
        return CubicIntV(u);
    }
};
template <>
struct Curve<kSatHeavy> {
    template <class A>
    static ZV_LANES D<A> F(D<A> x) {
        const D<A> a = AbsD(x);
        // Sign: -1 below zero, else 1.
        const D<A> s =
            K<A>(1.0) ^ (Lt(x, K<A>(0.0)) & BitsD<A>(0x3ff0000000000000ull ^ 0xbff0000000000000ull));
        const D<A> t = a - K<A>(0.8);
        const D<A> knee = s * (a - (t * t) / K<A>(0.7999999999999998));
        return SelD(Le(a, K<A>(0.8)), x, SelD(AtLeast(a, 1.2), s, knee));
    }
    template <class A>
    static ZV_LANES D<A> F1(D<A> u) {
        const D<A> a = AbsD(u);
        const D<A> h = (u * u) * K<A>(0.5);
        const D<A> t = a - K<A>(0.8);
        const D<A> knee = h - ((t * t) * t) * K<A>(kInvHeavyF1);
        const D<A> lin = (a - K<A>(1.2)) + K<A>(0.6933333333333334);
        return SelD(Le(a, K<A>(0.8)), h, SelD(Lt(a, K<A>(1.2)), knee, lin));
    }
};
// The negative half is the curve scaled by 0.8 (the antiderivative by 0.8 * 0.8,
// which is the constant 0.6400000000000001 exactly); dividing and multiplying by 1
// leave the positive half exact.
template <>
struct Curve<kSatCrush> {
    template <class A>
    static ZV_LANES D<A> Scale(D<A> x) {
        return K<A>(0.8) ^ (Le(K<A>(0.0), x) & BitsD<A>(0x3ff0000000000000ull ^ 0x3fe999999999999aull));
    }
    template <class A>
    static ZV_LANES D<A> F(D<A> x) {
        const D<A> k = Scale(x);
        return CubicV(x / k) * k;
    }
    // 1.25 * u below zero for u / 0.8, and 0.8 * 0.8 = 0.6400000000000001 exactly.
    template <class A>
    static ZV_LANES D<A> F1(D<A> u) {
        const D<A> pos = Le(K<A>(0.0), u);
        const D<A> inv = K<A>(1.25) ^ (pos & BitsD<A>(0x3ff0000000000000ull ^ 0x3ff4000000000000ull));
        const D<A> k2 =
            K<A>(0.6400000000000001) ^ (pos & BitsD<A>(0x3ff0000000000000ull ^ 0x3fe47ae147ae147cull));
        return CubicIntV(u * inv) * k2;
    }
};
template <>
struct Curve<kLinear> {
    template <class A>
    static ZV_LANES D<A> F(D<A> x) {
        return x;
    }
    template <class A>
    static ZV_LANES D<A> F1(D<A> u) {
        return (u * u) * K<A>(0.5);
    }
};

// The samples before each lane's: the vector before on SSE2 (one sample a vector), the
// upper half of the one before and the lower of this one on AVX ({prev, a} for {a, b}).
template <class A>
ZV_LANES D<A> Before(D<A> last, D<A> s) {
    if constexpr (D<A>::size == 4)
        return _mm256_permute2f128_pd(last, s, 0x21);
    else
        return last;
}

// The oversampled samples of frame i as doubles, vector j.
template <class A>
ZV_LANES D<A> Samples(const float* v, int j) {
    if constexpr (D<A>::size == 4) {
        return _mm256_cvtps_pd(_mm_loadu_ps(v + 4 * j));
    } else {
        return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(v + 2 * j))));
    }
}

// The downsampler's order, later sample first: {b L, b R, a L, a R} from {a, b}.
template <class A>
ZV_LANES void Out(float* v, const D<A>* q, int count) {
    if constexpr (D<A>::size == 4) {
        for (int j = 0; j < count; ++j) {
            const __m128 f = _mm256_cvtpd_ps(q[j]);
            _mm_storeu_ps(v + 4 * j, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 0, 3, 2)));
        }
    } else {
        for (int j = 0; j + 1 < count; j += 2)
            _mm_storeu_ps(v + 2 * j, _mm_movelh_ps(_mm_cvtpd_ps(q[j + 1]), _mm_cvtpd_ps(q[j])));
    }
}

}  // namespace sat

// First-order anti-aliasing over n frames: frame i's eight floats at v + 8 i hold its
// oversampled samples {a, b} (and {c, d} with kFour) of both channels, in time order,
// and become the curve's outputs in the downsamplers' order. prev and prevF1 are each
// channel's last sample and its antiderivative. The difference quotients need only the
// inputs; the midpoint curve, for steps below 1e-4 (or NaN), runs only for a frame where
// some sample needs it.
template <class A, int kType, bool kFour>
inline void CurveRun(double* prev, double* prevF1, float* v, int n) {
    using C = sat::Curve<kType>;
    constexpr int kLanes = D<A>::size;
    constexpr int kVectors = (kFour ? 8 : 4) / kLanes;
    // The samples before the stretch: each channel's last, in the upper half on AVX.
    D<A> last, lastF;
    if constexpr (kLanes == 4) {
        last = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(prev));
        lastF = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(prevF1));
    } else {
        last = D<A>::load_unaligned(prev);
        lastF = D<A>::load_unaligned(prevF1);
    }
    for (int i = 0; i < n; ++i, v += 8) {
        D<A> s[kVectors], f[kVectors], p[kVectors], q[kVectors], ok[kVectors];
        for (int j = 0; j < kVectors; ++j) s[j] = sat::Samples<A>(v, j);
        for (int j = 0; j < kVectors; ++j) f[j] = C::F1(s[j]);
        D<A> all;
        for (int j = 0; j < kVectors; ++j) {
            p[j] = sat::Before<A>(j ? s[j - 1] : last, s[j]);
            const D<A> pf = sat::Before<A>(j ? f[j - 1] : lastF, f[j]);
            const D<A> d = s[j] - p[j];
            q[j] = (f[j] - pf) / d;
            ok[j] = sat::AtLeast(sat::AbsD(d), 0.0001);
            all = j ? all & ok[j] : ok[j];
        }
        if (__builtin_expect(!xsimd::all(xsimd::batch_bool<double, A>(all.data)), 0)) {
            for (int j = 0; j < kVectors; ++j)
                q[j] = sat::SelD(ok[j], q[j], C::F((s[j] + p[j]) * sat::K<A>(0.5)));
        }
        sat::Out<A>(v, q, kVectors);
        last = s[kVectors - 1];
        lastF = f[kVectors - 1];
    }
    // Each channel's last sample: the upper half on AVX.
    if constexpr (kLanes == 4) {
        _mm_storeu_pd(prev, _mm256_extractf128_pd(last, 1));
        _mm_storeu_pd(prevF1, _mm256_extractf128_pd(lastF, 1));
    } else {
        last.store_unaligned(prev);
        lastF.store_unaligned(prevF1);
    }
}

template <Isa I, int kType, bool kFour>
void SatCurveRun(double* prev, double* prevF1, float* v, int n) {
    CurveRun<typename lanes::Arch<I>::Wide, kType, kFour>(prev, prevF1, v, n);
}

}  // namespace chstrip::wide
#endif
