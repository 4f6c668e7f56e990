#include "dsp/Console.h"
#include "dsp/AllpassPair8.h"
#include "dsp/DspUtil.h"
#include "dsp/Simd.h"
#include "dsp/WidePath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if ZV_SSE2
#include <immintrin.h>
#endif

namespace chstrip {

#define ZV_INLINE_LAMBDA __attribute__((always_inline))
#define ZV_INLINE __attribute__((always_inline)) inline

const ConsoleShape& ConsoleParams(int model) {
    static const ConsoleShape clean = {0, 0, 0, 0, 0, 0, 1e9, 1e9, 0};
    static const ConsoleShape solidState = {0.0124503,  0.0431915, -0.0289636, -0.151656, 0.0147109,
                                            0.00600219, 1.0119,    1.0017,     0.40146};
    static const ConsoleShape classic = {0, -0.008, 0, 0, 0, 0, 4.2, 4.2, 0.35};
    static const ConsoleShape american = {0, 0, 0, 0, 0, 0, 1, 1.03, 0.25};
    static const ConsoleShape studio = {-0.00685813, 0.398613, -0.0809018, -0.5, 0.0946848,
                                        0.145621,    2,        1.5181,     0.6};
    switch (model) {
        case 1:
            return solidState;
        case 2:
            return classic;
        case 3:
            return american;
        case 4:
            return studio;
    }
    return clean;
}

namespace {

double SoftLimit(double m, double ceiling, double knee) {
    const double w = std::max(knee, 1e-6) * ceiling;
    if (m >= ceiling + w) return ceiling;
    if (m > ceiling - w) {
        const double d = m - (ceiling - w);
        return m - d * d / (4.0 * w);
    }
    return m;
}

double Poly(const ConsoleShape& p, double x) {
    const double x2 = x * x;
    return x + x2 * (p.c2 + x * (p.c3 + x * (p.c4 + x * (p.c5 + x * (p.c6 + x * p.c7)))));
}

}  // namespace

void Console::Set(const ConsoleSettings& s) {
    if (s.model != model) {
        const ConsoleShape& p = ConsoleParams(s.model);
        // assign() keeps the storage once it is allocated, so a rebuild never allocates.
        curve.assign(kPoints, 0.0);
        curveIntegral.assign(kPoints, 0.0);
        for (int half = 0; half < 2; ++half) {
            const double sign = half == 0 ? 1.0 : -1.0;
            const double ceiling = half == 0 ? p.posCeiling : p.negCeiling;
            double m = 0.0;
            bool frozen = false;
            for (int j = 0; j <= kCentre; ++j) {
                const double x = sign * j / 256.0;
                const double v = sign * Poly(p, x);
                if (!frozen) {
                    if (v < m)
                        frozen = true;
                    else
                        m = v;
                }
                curve[kCentre + (half == 0 ? j : -j)] = sign * SoftLimit(m, ceiling, p.knee);
            }
        }
        curveIntegral[kCentre] = 0.0;
        for (int i = kCentre + 1; i < kPoints; ++i)
            curveIntegral[i] = curveIntegral[i - 1] + (curve[i - 1] + curve[i]) / 512.0;
        for (int i = kCentre - 1; i >= 0; --i)
            curveIntegral[i] = curveIntegral[i + 1] - (curve[i + 1] + curve[i]) / 512.0;
        spans.assign(4 * (kPoints - 1), 0.0);
        for (int i = 0; i < kPoints - 1; ++i) {
            spans[4 * i] = curveIntegral[i];
            spans[4 * i + 1] = curve[i] * (1.0 / 256.0);
            spans[4 * i + 2] = (curve[i + 1] - curve[i]) * (1.0 / 512.0);
        }
        tableStep = 1.0 / 256.0;
        model = s.model;
        Reset();
    }
    model = s.model;
    driveDb = s.driveDb;
    compensate = s.compensate;
    inGain = (float)std::pow(10.0, driveDb / 20.0);
    outGain = compensate ? 1.0f / inGain : 1.0f;
}

Console::Console() {
    const int lanes[4] = {0, 1, 0, 1};
    up1.Init(lanes);
    down1.Init(lanes);
    up2.Init(lanes);
    down2.Init(lanes);
}

void Console::Prepare(double rate, const ConsoleSettings& s) {
    sampleRate = rate;
    model = -1;
    driveDb = 0.0f;
    compensate = false;
    Set(s);
    Reset();
}

void Console::Reset() {
    up1.Reset();
    up2.Reset();
    down2.Reset();
    down1.Reset();
    for (int c = 0; c < 2; ++c) {
        prevX[c] = 0.0;
        prevIntegral[c] = curveIntegral.empty() ? 0.0 : Integral(0.0);
        dcIn[c] = dcOut[c] = 0.0f;
    }
    const double fs = sampleRate > 0 ? sampleRate : 48000.0;
    dcCoef = (float)std::exp(-2.0 * 3.14159265358979323846 * 5.0 / fs);
}

// The index is taken from the position clamped to the table, so a NaN position reads
// inside the table (and yields NaN through u) instead of far outside it.
static inline int TableIndex(double t) {
    return (int)std::min(std::max(0.0, t), (double)(Console::kPoints - 2));  // max(0, NaN) is 0
}

double Console::Value(double x) const {
    if (curve.empty()) return x;
    if (x <= -8.0) return curve[0];
    if (x >= 8.0) return curve[kPoints - 1];
    const double t = TablePos(x);
    const int i = TableIndex(t);
    return curve[i] + (curve[i + 1] - curve[i]) * (t - i);
}

double Console::Integral(double x) const {
    if (curve.empty()) return x * x / 2.0;
    if (x >= 8.0) return (x - 8.0) * curve[kPoints - 1] + curveIntegral[kPoints - 1];
    if (x <= -8.0) return (x + 8.0) * curve[0] + curveIntegral[0];
    const double t = TablePos(x);
    const int i = TableIndex(t);
    const double u = t - i;
    return curveIntegral[i] + (curve[i] + (curve[i + 1] - curve[i]) * u * 0.5) * u * tableStep;
}

double Console::Shape(int ch, double x) {
    const double f = Integral(x);
    const double d = x - prevX[ch];
    const double y = std::fabs(d) >= 1e-5 ? (f - prevIntegral[ch]) / d : Value((x + prevX[ch]) * 0.5);
    prevX[ch] = x;
    prevIntegral[ch] = f;
    return y;
}

#if ZV_SSE2
namespace {

// The curve lookups for two channels at once, lanes {left, right}: per lane exactly
// the arithmetic of Console::Integral and Console::Value with the usual 1/256 step.
struct Lookup2 {
    const double* c;
    const double* ci;
    const double* sp;
    double tableStep;
    const __m128d eight = _mm_set1_pd(8.0), minusEight = _mm_set1_pd(-8.0);
    const __m128d scale = _mm_set1_pd(256.0), top = _mm_set1_pd(Console::kPoints - 2);
    const __m128d half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0), eps = _mm_set1_pd(1e-5);
    const __m128d magPd = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128i absBits = _mm_castps_si128(_mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const __m128i belowEight = _mm_castps_si128(_mm_castsi128_ps(_mm_set1_epi32(0x40ffffff)));

    explicit Lookup2(const Console& k)
        : c(k.curve.data()), ci(k.curveIntegral.data()), sp(k.spans.data()), tableStep(k.tableStep) {}

    // t, the clamped index and u = t - i per lane.
    inline void Pos(__m128d x, int& i0, int& i1, __m128d& u) const {
        const __m128d t = _mm_mul_pd(_mm_add_pd(x, eight), scale);
        const __m128d tc = _mm_min_pd(_mm_max_pd(t, _mm_setzero_pd()), top);
        const __m128i iv = _mm_cvttpd_epi32(tc);
        u = _mm_sub_pd(t, _mm_cvtepi32_pd(iv));
        i0 = _mm_cvtsi128_si32(iv);
        i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 1));
    }
    // The points i and i + 1 of the curve.
    inline void Points(int i0, int i1, __m128d& a, __m128d& b) const {
        const __m128d p0 = _mm_loadu_pd(c + i0), p1 = _mm_loadu_pd(c + i1);
        a = _mm_unpacklo_pd(p0, p1);
        b = _mm_unpackhi_pd(p0, p1);
    }
    static inline __m128d Select(__m128d m, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
    }

    // The integral from the table for lanes inside (-8, 8); Ends() fixes the others.
    inline __m128d Inner(__m128d x) const {
        __m128d u, a, b;
        int i0, i1;
        Pos(x, i0, i1, u);
        Points(i0, i1, a, b);
        const __m128d base = _mm_loadh_pd(_mm_load_sd(ci + i0), ci + i1);
        const __m128d h = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(b, a), u), half);
        const __m128d area = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(a, h), u), _mm_set1_pd(tableStep));
        return _mm_add_pd(base, area);
    }
    // Inner for lanes known to lie inside (-8, 8), where t > 0 needs no lower clamp,
    // from the spans table (bit for bit the same integral).
    inline __m128d InnerNear(__m128d x) const {
        const __m128d t = _mm_mul_pd(_mm_add_pd(x, eight), scale);
        const __m128i iv = _mm_cvttpd_epi32(_mm_min_pd(t, top));
        const __m128d u = _mm_sub_pd(t, _mm_cvtepi32_pd(iv));
        // Both lanes' offsets 4 i into the spans at once.
        const uint64_t both = (uint64_t)_mm_cvtsi128_si64(_mm_slli_epi32(iv, 2));
        const double* s0 = sp + (uint32_t)both;
        const double* s1 = sp + (uint32_t)(both >> 32);
        const __m128d p0 = _mm_loadu_pd(s0), p1 = _mm_loadu_pd(s1);
        const __m128d base = _mm_unpacklo_pd(p0, p1), a = _mm_unpackhi_pd(p0, p1);
        const __m128d d = _mm_loadh_pd(_mm_load_sd(s0 + 2), s1 + 2);
        return _mm_add_pd(base, _mm_mul_pd(_mm_add_pd(a, _mm_mul_pd(d, u)), u));
    }
    inline __m128d Ends(__m128d x, __m128d f) const {
        const __m128d cLo = _mm_set1_pd(c[0]), cHi = _mm_set1_pd(c[Console::kPoints - 1]);
        const __m128d iLo = _mm_set1_pd(ci[0]), iHi = _mm_set1_pd(ci[Console::kPoints - 1]);
        const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, eight), cHi), iHi);
        const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_add_pd(x, eight), cLo), iLo);
        f = Select(_mm_cmple_pd(x, minusEight), lo, f);
        return Select(_mm_cmpge_pd(x, eight), hi, f);
    }
    inline __m128d Value(__m128d x) const {
        __m128d u, a, b;
        int i0, i1;
        Pos(x, i0, i1, u);
        Points(i0, i1, a, b);
        __m128d v = _mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(b, a), u));
        const __m128d cLo = _mm_set1_pd(c[0]), cHi = _mm_set1_pd(c[Console::kPoints - 1]);
        v = Select(_mm_cmple_pd(x, minusEight), cLo, v);
        return Select(_mm_cmpge_pd(x, eight), cHi, v);
    }
};

// Console::Shape for one oversampled sample of both channels, once the integral f of
// x is known: the quotient where the step is wide enough, else the midpoint value.
inline __m128d Quotient(const Lookup2& k, __m128d x, __m128d f, __m128d px, __m128d pf) {
    const __m128d d = _mm_sub_pd(x, px);
    const __m128d wide = _mm_cmpge_pd(_mm_andnot_pd(k.sign, d), k.eps);
    const __m128d q = _mm_div_pd(_mm_sub_pd(f, pf), d);
    if (_mm_movemask_pd(wide) == 3) return q;
    const __m128d v = k.Value(_mm_mul_pd(_mm_add_pd(x, px), k.half));
    return Lookup2::Select(wide, q, v);
}

struct Memory {
    __m128d prevX, prevF;
    __m128 dcIn, dcOut;  // lanes 0 and 1
};

// A chain's state in locals for a block. Section j + 1 takes section j's output as
// its input, so its previous input always equals section j's previous output: only
// the first previous input and the M previous outputs are kept.
template <int M>
struct ChainRegs {
    Float4 x0;
    Float4 y[M];
    const Float4* c;

    template <int N, int T>
    static bool Fits(const AllpassChain4<N, T>& ch) {
        for (int j = 1; j < M; ++j)
            if (std::memcmp(&ch.xPrev[j], &ch.yPrev[j - 1], sizeof(Float4)) != 0) return false;
        return true;
    }
    template <int N, int T>
    explicit ChainRegs(const AllpassChain4<N, T>& ch) : x0(ch.xPrev[0]), c(ch.c) {
        static_assert(N / 2 == M, "sections");
        for (int j = 0; j < M; ++j) y[j] = ch.yPrev[j];
    }
    template <int N, int T>
    void StoreTo(AllpassChain4<N, T>& ch) const {
        ch.xPrev[0] = x0;
        for (int j = 0; j < M; ++j) {
            ch.yPrev[j] = y[j];
            if (j + 1 < M) ch.xPrev[j + 1] = y[j];
        }
    }
    // AllpassChain4::Run.
    inline Float4 Run(Float4 x) {
        Float4 xp = x0;
        x0 = x;
#pragma GCC unroll 8
        for (int j = 0; j < M; ++j) {
            const Float4 old = y[j];
            const Float4 o = c[j] * (x - old) + xp;
            y[j] = o;
            xp = old;
            x = o;
        }
        return x;
    }
};

// The three steps of one stereo frame. x = {left, right, -, -} after the drive; p and
// q are the four-times samples {a, b} and {d, e} of each channel as {L, L, R, R}.
template <class C2, class C4>
inline void UpFrame(C2& up1, C4& up2, __m128 x, __m128& p, __m128& q) {
    const __m128 sv = (__m128)up1.Run((Float4)_mm_unpacklo_ps(x, x));
    p = (__m128)up2.Run((Float4)_mm_shuffle_ps(sv, sv, _MM_SHUFFLE(2, 2, 0, 0)));
    q = (__m128)up2.Run((Float4)_mm_shuffle_ps(sv, sv, _MM_SHUFFLE(3, 3, 1, 1)));
}

// The curve on the four samples: p, q become the downsampler inputs {b, a} and {e, d}
// of each channel. Every branch of the lookups on every lane.
__attribute__((noinline)) void ShapeFrameFull(const Lookup2& k, __m128d& prevX, __m128d& prevF, __m128& p,
                                              __m128& q) {
    // {a, b} of each channel as double pairs {left, right}.
    const __m128 ps = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 qs = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d xa = _mm_cvtps_pd(ps), xb = _mm_cvtps_pd(_mm_movehl_ps(ps, ps));
    const __m128d xd = _mm_cvtps_pd(qs), xe = _mm_cvtps_pd(_mm_movehl_ps(qs, qs));
    const __m128d fa = k.Ends(xa, k.Inner(xa)), fb = k.Ends(xb, k.Inner(xb));
    const __m128d fd = k.Ends(xd, k.Inner(xd)), fe = k.Ends(xe, k.Inner(xe));
    const __m128d ya = Quotient(k, xa, fa, prevX, prevF);
    const __m128d yb = Quotient(k, xb, fb, xa, fa);
    const __m128d yd = Quotient(k, xd, fd, xb, fb);
    const __m128d ye = Quotient(k, xe, fe, xd, fd);
    prevX = xe;
    prevF = fe;
    p = _mm_unpacklo_ps(_mm_cvtpd_ps(yb), _mm_cvtpd_ps(ya));
    q = _mm_unpacklo_ps(_mm_cvtpd_ps(ye), _mm_cvtpd_ps(yd));
}

// The usual case first: every sample inside the table and every step wide enough
// for the quotient. Anything else goes to the full version, which starts over.
__attribute__((always_inline)) inline void ShapeFrame(const Lookup2& k, __m128d& prevX, __m128d& prevF,
                                                      __m128& p, __m128& q) {
    // Magnitude bits above those of 8.0f: at or beyond the table's ends, or NaN.
    const __m128i absBits = k.absBits, belowEight = k.belowEight;
    const __m128i outside =
        _mm_or_si128(_mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(p), absBits), belowEight),
                     _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(q), absBits), belowEight));
    if (_mm_movemask_epi8(outside) != 0) return ShapeFrameFull(k, prevX, prevF, p, q);
    const __m128 ps = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 qs = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d xa = _mm_cvtps_pd(ps), xb = _mm_cvtps_pd(_mm_movehl_ps(ps, ps));
    const __m128d xd = _mm_cvtps_pd(qs), xe = _mm_cvtps_pd(_mm_movehl_ps(qs, qs));
    const __m128d da = _mm_sub_pd(xa, prevX), db = _mm_sub_pd(xb, xa);
    const __m128d dd = _mm_sub_pd(xd, xb), de = _mm_sub_pd(xe, xd);
    // Every step at least 1e-5 wide. Only da can be NaN here (through prevX); min
    // returns its second operand when either is NaN, so the NaN reaches the compare.
    const __m128d mag = k.magPd;
    const __m128d m =
        _mm_min_pd(_mm_min_pd(_mm_min_pd(_mm_and_pd(db, mag), _mm_and_pd(dd, mag)), _mm_and_pd(de, mag)),
                   _mm_and_pd(da, mag));
    if (_mm_movemask_pd(_mm_cmpge_pd(m, k.eps)) != 3) return ShapeFrameFull(k, prevX, prevF, p, q);
    const __m128d fa = k.InnerNear(xa), fb = k.InnerNear(xb), fd = k.InnerNear(xd), fe = k.InnerNear(xe);
    const __m128d ya = _mm_div_pd(_mm_sub_pd(fa, prevF), da);
    const __m128d yb = _mm_div_pd(_mm_sub_pd(fb, fa), db);
    const __m128d yd = _mm_div_pd(_mm_sub_pd(fd, fb), dd);
    const __m128d ye = _mm_div_pd(_mm_sub_pd(fe, fd), de);
    prevX = xe;
    prevF = fe;
    p = _mm_unpacklo_ps(_mm_cvtpd_ps(yb), _mm_cvtpd_ps(ya));
    q = _mm_unpacklo_ps(_mm_cvtpd_ps(ye), _mm_cvtpd_ps(yd));
}

// ShapeFrame over a piece of frames with four doubles per vector ({a, b} or {d, e} of
// both channels), for CPUs with AVX: per lane the same operations in the same order
// (no FMA), so the same samples with half the arithmetic.
namespace wide {

using D4 = __m256d;

// InnerNear on four lanes.
ZV_AVX inline D4 InnerNear(const Lookup2& k, D4 x) {
    const D4 t = _mm256_mul_pd(_mm256_add_pd(x, _mm256_set1_pd(8.0)), _mm256_set1_pd(256.0));
    const __m128i iv = _mm256_cvttpd_epi32(_mm256_min_pd(t, _mm256_set1_pd(Console::kPoints - 2)));
    const D4 u = _mm256_sub_pd(t, _mm256_cvtepi32_pd(iv));
    // Each lane's span {integral, curve / 256, slope / 512, 0} in one load, then turned
    // into one vector per field.
    const __m128i o = _mm_slli_epi32(iv, 2);
    const D4 r0 = _mm256_loadu_pd(k.sp + (uint32_t)_mm_cvtsi128_si32(o));
    const D4 r1 = _mm256_loadu_pd(k.sp + (uint32_t)_mm_extract_epi32(o, 1));
    const D4 r2 = _mm256_loadu_pd(k.sp + (uint32_t)_mm_extract_epi32(o, 2));
    const D4 r3 = _mm256_loadu_pd(k.sp + (uint32_t)_mm_extract_epi32(o, 3));
    const D4 t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const D4 t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    const D4 base = _mm256_permute2f128_pd(t0, t2, 0x20);
    const D4 d = _mm256_permute2f128_pd(t0, t2, 0x31);
    const D4 a = _mm256_permute2f128_pd(t1, t3, 0x20);
    return _mm256_add_pd(base, _mm256_mul_pd(_mm256_add_pd(a, _mm256_mul_pd(d, u)), u));
}

// {a L, a R, b L, b R} from the four-times samples as {a L, b L, a R, b R}.
ZV_AVX inline D4 Wide(__m128 p) { return _mm256_cvtps_pd(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0))); }
// And back, as the downsampler's {b L, a L, b R, a R}.
ZV_AVX inline __m128 Narrow(D4 y) {
    const __m128 f = _mm256_cvtpd_ps(y);
    return _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 3, 0, 2));
}

// ShapeFrame frame by frame, the memory of the last sample and integral of each
// channel in lanes 2 and 3.
struct ShapeSteps {
    const Lookup2& k;
    const __m128i absBits, belowEight;
    const D4 mag, eps;
    D4 lastX, lastF;
    ZV_AVX ShapeSteps(const Lookup2& k_, __m128d prevX, __m128d prevF)
        : k(k_),
          absBits(k_.absBits),
          belowEight(k_.belowEight),
          mag(_mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL))),
          eps(_mm256_set1_pd(1e-5)),
          lastX(_mm256_insertf128_pd(_mm256_castpd128_pd256(prevX), prevX, 1)),
          lastF(_mm256_insertf128_pd(_mm256_castpd128_pd256(prevF), prevF, 1)) {}
    ZV_AVX inline __attribute__((always_inline)) void Frame(__m128& p, __m128& q) {
        const __m128i outside =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(p), absBits), belowEight),
                         _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(q), absBits), belowEight));
        const D4 x0 = Wide(p), x1 = Wide(q);
        const D4 p0 = _mm256_permute2f128_pd(lastX, x0, 0x21);  // {prev, a}
        const D4 p1 = _mm256_permute2f128_pd(x0, x1, 0x21);     // {b, d}
        const D4 d0 = _mm256_sub_pd(x0, p0), d1 = _mm256_sub_pd(x1, p1);
        // Every step at least 1e-5 wide (false for a NaN step).
        const D4 wideEnough = _mm256_and_pd(_mm256_cmp_pd(eps, _mm256_and_pd(d0, mag), _CMP_LE_OS),
                                            _mm256_cmp_pd(eps, _mm256_and_pd(d1, mag), _CMP_LE_OS));
        if (_mm_movemask_epi8(outside) != 0 || _mm256_movemask_pd(wideEnough) != 15) {
            __m128d px = _mm256_extractf128_pd(lastX, 1), pf = _mm256_extractf128_pd(lastF, 1);
            ShapeFrameFull(k, px, pf, p, q);
            lastX = _mm256_insertf128_pd(lastX, px, 1);
            lastF = _mm256_insertf128_pd(lastF, pf, 1);
            return;
        }
        const D4 f0 = InnerNear(k, x0), f1 = InnerNear(k, x1);
        const D4 pf0 = _mm256_permute2f128_pd(lastF, f0, 0x21);
        const D4 pf1 = _mm256_permute2f128_pd(f0, f1, 0x21);
        p = Narrow(_mm256_div_pd(_mm256_sub_pd(f0, pf0), d0));
        q = Narrow(_mm256_div_pd(_mm256_sub_pd(f1, pf1), d1));
        lastX = x1;
        lastF = f1;
    }
    ZV_AVX void Store(__m128d& prevX, __m128d& prevF) const {
        prevX = _mm256_extractf128_pd(lastX, 1);
        prevF = _mm256_extractf128_pd(lastF, 1);
    }
};

ZV_AVX __attribute__((noinline)) void ShapeRun(const Lookup2& k, __m128d& prevX, __m128d& prevF, __m128* buf,
                                               int n) {
    ShapeSteps sh(k, prevX, prevF);
    for (int i = 0; i < n; ++i) sh.Frame(buf[2 * i], buf[2 * i + 1]);
    sh.Store(prevX, prevF);
}

}  // namespace wide

// Back to the base rate, make-up gain and DC blocker; returns {left, right, -, -}.
template <class C4, class C2>
inline __m128 DownFrame(C4& down2, C2& down1, __m128 p, __m128 q, __m128 outGain, __m128 dcCoef, __m128& dcIn,
                        __m128& dcOut) {
    const __m128 r0 = (__m128)down2.Run((Float4)p);
    const __m128 r1 = (__m128)down2.Run((Float4)q);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 h = _mm_mul_ps(half, _mm_add_ps(_mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0)),
                                                 _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1))));
    // h = {h0L, h0R, h1L, h1R}; down1 takes {h1L, h0L, h1R, h0R}.
    const __m128 g = (__m128)down1.Run((Float4)_mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 3, 0, 2)));
    const __m128 gs = _mm_shuffle_ps(g, g, _MM_SHUFFLE(3, 1, 2, 0));
    __m128 y = _mm_mul_ps(half, _mm_add_ps(gs, _mm_movehl_ps(gs, gs)));
    y = _mm_mul_ps(y, outGain);
    const __m128 o = _mm_add_ps(_mm_sub_ps(y, dcIn), _mm_mul_ps(dcCoef, dcOut));
    dcIn = y;
    dcOut = o;
    return o;
}

}  // namespace
#endif

#if ZV_SSE2
namespace {
inline Memory Load(const Console& k) {
    Memory m;
    m.prevX = _mm_loadu_pd(k.prevX);
    m.prevF = _mm_loadu_pd(k.prevIntegral);
    m.dcIn = _mm_setr_ps(k.dcIn[0], k.dcIn[1], 0.0f, 0.0f);
    m.dcOut = _mm_setr_ps(k.dcOut[0], k.dcOut[1], 0.0f, 0.0f);
    return m;
}
inline void Store(Console& k, const Memory& m) {
    _mm_storeu_pd(k.prevX, m.prevX);
    _mm_storeu_pd(k.prevIntegral, m.prevF);
    alignas(16) float v[4];
    _mm_store_ps(v, m.dcIn);
    k.dcIn[0] = v[0], k.dcIn[1] = v[1];
    _mm_store_ps(v, m.dcOut);
    k.dcOut[0] = v[0], k.dcOut[1] = v[1];
}
}  // namespace
#endif

void Console::Tick(float* io, int channels) {
    const int n = std::min(channels, 2);
    if (model == kConsoleClean || curve.empty()) {
        if (!compensate)
            for (int c = 0; c < n; ++c) io[c] *= inGain;
        return;
    }
#if ZV_SSE2
    if (n == 2 && StereoFast()) {
        Memory m = Load(*this);
        const Lookup2 k(*this);
        __m128 p, q;
        UpFrame(up1, up2, _mm_mul_ps(_mm_setr_ps(io[0], io[1], 0.0f, 0.0f), _mm_set1_ps(inGain)), p, q);
        ShapeFrame(k, m.prevX, m.prevF, p, q);
        const __m128 o =
            DownFrame(down2, down1, p, q, _mm_set1_ps(outGain), _mm_set1_ps(dcCoef), m.dcIn, m.dcOut);
        io[0] = _mm_cvtss_f32(o);
        io[1] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
        Store(*this, m);
        return;
    }
#endif
    // One channel at a time: the same arithmetic per lane as the stereo path.
    for (int c = 0; c < n; ++c) {
        const float x = io[c] * inGain;
        float y;
        if (stages >= 2) {
            float s0, s1, a, b, d, e;
            UpLane(up1, c, x, s0, s1);
            UpLane(up2, c, s0, a, b);
            UpLane(up2, c, s1, d, e);
            const float ya = (float)Shape(c, a), yb = (float)Shape(c, b);
            const float yd = (float)Shape(c, d), ye = (float)Shape(c, e);
            const float h0 = DownLane(down2, c, ya, yb);
            const float h1 = DownLane(down2, c, yd, ye);
            y = DownLane(down1, c, h0, h1);
        } else {
            float s0, s1;
            UpLane(up1, c, x, s0, s1);
            const float y0 = (float)Shape(c, s0), y1 = (float)Shape(c, s1);
            y = DownLane(down1, c, y0, y1);
        }
        y *= outGain;
        const float out = y - dcIn[c] + dcCoef * dcOut[c];
        dcIn[c] = y;
        dcOut[c] = out;
        io[c] = out;
    }
}

#if ZV_SSE2
namespace {
namespace wide {

using F8 = __m256;
ZV_AVX inline F8 Join(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
ZV_AVX inline __m128 Low(F8 v) { return _mm256_castps256_ps128(v); }
ZV_AVX inline __m128 High(F8 v) { return _mm256_extractf128_ps(v, 1); }

// Two chains side by side in one eight-float vector; per lane ChainRegs::Run.
using allpass8::Pair8;

// Console::Run's three steps as a pipeline over pieces of the block, so that an
// upsampling chain and a downsampling chain (same lengths) always run side by side:
// piece k's first upsampler beside piece k - 2's last downsampler, piece k's second
// upsampler beside piece k - 1's first downsampler, and piece k's curve a frame
// behind its second upsampler. Per lane the arithmetic of UpFrame, ShapeFrame and
// DownFrame, so the same samples.
// With kAfter each output frame also goes through the studio cut as it leaves,
// so that cut's chain runs beside the pipeline's rather than after it.
template <bool kAfter>
ZV_AVX __attribute__((noinline)) void PipelinedRun(Console& con, const Lookup2& k, Memory& m, float* l,
                                                   float* r, int frames, StudioCut* after) {
    StudioCut cut;
    if (kAfter) cut = *after;
    // Short pieces: each loop's end then overlaps the next loop's start more often.
    constexpr int kPiece = 32;
    __m128 su[kPiece];          // first upsampler's outputs of piece k
    __m128 buf[2][2 * kPiece];  // four-times samples, pieces k and k - 1
    __m128 gin[2][kPiece];      // last downsampler's inputs, pieces k - 1 and k - 2
    const __m128 g = _mm_set1_ps(con.inGain), og = _mm_set1_ps(con.outGain), dc = _mm_set1_ps(con.dcCoef);
    const __m128 half = _mm_set1_ps(0.5f);
    const int pieces = (frames + kPiece - 1) / kPiece;
    auto len = [&](int p) { return p >= 0 && p < pieces ? std::min(kPiece, frames - p * kPiece) : 0; };
    auto upIn = [&](const float* pl, const float* pr, int i) ZV_INLINE_LAMBDA {
        const __m128 x = _mm_mul_ps(_mm_setr_ps(pl[i], pr[i], 0.0f, 0.0f), g);
        return _mm_unpacklo_ps(x, x);
    };
    auto downOut = [&](__m128 v, float* pl, float* pr, int i) ZV_INLINE_LAMBDA {
        const __m128 gs = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));
        __m128 y = _mm_mul_ps(half, _mm_add_ps(gs, _mm_movehl_ps(gs, gs)));
        y = _mm_mul_ps(y, og);
        const __m128 o = _mm_add_ps(_mm_sub_ps(y, m.dcIn), _mm_mul_ps(dc, m.dcOut));
        m.dcIn = y;
        m.dcOut = o;
        float ol = _mm_cvtss_f32(o), orr = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
        if (kAfter) {
            ol = cut.Step(0, ol);
            orr = cut.Step(1, orr);
        }
        pl[i] = ol;
        pr[i] = orr;
    };
    auto toDown1 = [&](__m128 r0, __m128 r1) ZV_INLINE_LAMBDA {
        const __m128 h = _mm_mul_ps(half, _mm_add_ps(_mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0)),
                                                     _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 3, 0, 2));
    };
    for (int p = 0; p < pieces + 2; ++p) {
        const int nU = len(p), nD2 = len(p - 1), nD1 = len(p - 2);
        float* const ul = l + p * kPiece;
        float* const ur = r + p * kPiece;
        // First upsampler of piece p beside the last downsampler of piece p - 2.
        {
            const __m128* gi = gin[p & 1];
            float* const dl = l + (p - 2) * kPiece;
            float* const dr = r + (p - 2) * kPiece;
            const int both = std::min(nU, nD1);
            if (both > 0) {
                Pair8<5> c(con.up1, con.down1);
                for (int i = 0; i < both; ++i) {
                    const F8 o = c.Run(Join(upIn(ul, ur, i), gi[i]));
                    su[i] = Low(o);
                    downOut(High(o), dl, dr, i);
                }
                c.Store(&con.up1, &con.down1);
            }
            if (nU > both) {
                Pair8<5> c(con.up1, con.up1);
                for (int i = both; i < nU; ++i) su[i] = Low(c.Run(Join(upIn(ul, ur, i), upIn(ul, ur, i))));
                c.Store(&con.up1, (AllpassChain4<10, 40>*)nullptr);
            }
            if (nD1 > both) {
                Pair8<5> c(con.down1, con.down1);
                for (int i = both; i < nD1; ++i) downOut(Low(c.Run(Join(gi[i], gi[i]))), dl, dr, i);
                c.Store(&con.down1, (AllpassChain4<10, 40>*)nullptr);
            }
        }
        // Second upsampler of piece p beside the first downsampler of piece p - 1.
        {
            __m128* const bu = buf[p & 1];
            const __m128* const bd = buf[(p + 1) & 1];
            __m128* const go = gin[(p + 1) & 1];
            const int both = std::min(nU, nD2);
            auto pIn = [&](int i)
                           ZV_INLINE_LAMBDA { return _mm_shuffle_ps(su[i], su[i], _MM_SHUFFLE(2, 2, 0, 0)); };
            auto qIn = [&](int i)
                           ZV_INLINE_LAMBDA { return _mm_shuffle_ps(su[i], su[i], _MM_SHUFFLE(3, 3, 1, 1)); };
            // The curve of piece p a frame behind its second upsampler: its lookups and
            // divisions fill the time that loop's chains leave.
            ShapeSteps sh(k, m.prevX, m.prevF);
            if (both > 0) {
                Pair8<3> c(con.up2, con.down2);
                for (int i = 0; i < both; ++i) {
                    const F8 a = c.Run(Join(pIn(i), bd[2 * i]));
                    const F8 b = c.Run(Join(qIn(i), bd[2 * i + 1]));
                    if (i > 0) sh.Frame(bu[2 * i - 2], bu[2 * i - 1]);
                    bu[2 * i] = Low(a);
                    bu[2 * i + 1] = Low(b);
                    go[i] = toDown1(High(a), High(b));
                }
                c.Store(&con.up2, &con.down2);
            }
            if (nU > both) {
                Pair8<3> c(con.up2, con.up2);
                for (int i = both; i < nU; ++i) {
                    bu[2 * i] = Low(c.Run(Join(pIn(i), pIn(i))));
                    bu[2 * i + 1] = Low(c.Run(Join(qIn(i), qIn(i))));
                }
                c.Store(&con.up2, (AllpassChain4<6, 140>*)nullptr);
            }
            if (nD2 > both) {
                Pair8<3> c(con.down2, con.down2);
                for (int i = both; i < nD2; ++i) {
                    const __m128 r0 = Low(c.Run(Join(bd[2 * i], bd[2 * i])));
                    const __m128 r1 = Low(c.Run(Join(bd[2 * i + 1], bd[2 * i + 1])));
                    go[i] = toDown1(r0, r1);
                }
                c.Store(&con.down2, (AllpassChain4<6, 140>*)nullptr);
            }
            for (int i = both > 0 ? both - 1 : 0; i < nU; ++i) sh.Frame(bu[2 * i], bu[2 * i + 1]);
            sh.Store(m.prevX, m.prevF);
        }
    }
    if (kAfter) *after = cut;
}

}  // namespace wide
}  // namespace
#endif

void Console::Run(float* l, float* r, int frames, StudioCut* after) {
    const auto cut = [&] {
        if (after)
            for (int i = 0; i < frames; ++i) {
                l[i] = after->Step(0, l[i]);
                r[i] = after->Step(1, r[i]);
            }
    };
#if ZV_SSE2
    if (StereoFast() && ChainRegs<5>::Fits(up1) && ChainRegs<3>::Fits(up2) && ChainRegs<3>::Fits(down2) &&
        ChainRegs<5>::Fits(down1)) {
        Memory m = Load(*this);
        const Lookup2 k(*this);
        if (widepath::Enabled()) {
            if (after)
                wide::PipelinedRun<true>(*this, k, m, l, r, frames, after);
            else
                wide::PipelinedRun<false>(*this, k, m, l, r, frames, nullptr);
            Store(*this, m);
            return;
        }
        const __m128 g = _mm_set1_ps(inGain), og = _mm_set1_ps(outGain), dc = _mm_set1_ps(dcCoef);
        // Each step over a piece of the block in turn, so each loop's state stays in
        // registers; the four-times samples wait in a small buffer.
        constexpr int kPiece = 64;
        __m128 buf[2 * kPiece];
        for (int start = 0; start < frames; start += kPiece) {
            const int len = std::min(kPiece, frames - start);
            float* const pl = l + start;
            float* const pr = r + start;
            {
                ChainRegs<5> u1(up1);
                ChainRegs<3> u2(up2);
                for (int i = 0; i < len; ++i)
                    UpFrame(u1, u2, _mm_mul_ps(_mm_setr_ps(pl[i], pr[i], 0.0f, 0.0f), g), buf[2 * i],
                            buf[2 * i + 1]);
                u1.StoreTo(up1);
                u2.StoreTo(up2);
            }
            {
                __m128d px = m.prevX, pf = m.prevF;
                if (widepath::Enabled())
                    wide::ShapeRun(k, px, pf, buf, len);
                else
                    for (int i = 0; i < len; ++i) ShapeFrame(k, px, pf, buf[2 * i], buf[2 * i + 1]);
                m.prevX = px;
                m.prevF = pf;
            }
            {
                ChainRegs<3> d2(down2);
                ChainRegs<5> d1(down1);
                __m128 dcIn = m.dcIn, dcOut = m.dcOut;
                for (int i = 0; i < len; ++i) {
                    const __m128 o = DownFrame(d2, d1, buf[2 * i], buf[2 * i + 1], og, dc, dcIn, dcOut);
                    pl[i] = _mm_cvtss_f32(o);
                    pr[i] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
                }
                d2.StoreTo(down2);
                d1.StoreTo(down1);
                m.dcIn = dcIn;
                m.dcOut = dcOut;
            }
        }
        Store(*this, m);
        cut();
        return;
    }
#endif
    EachStereoFrame(l, r, frames, [this](float* f) { Tick(f, 2); });
    cut();
}

void Console::Flush() {
    FlushChain(up1);
    FlushChain(up2);
    FlushChain(down2);
    FlushChain(down1);
    for (int c = 0; c < 2; ++c) {
        if (std::fabs(dcIn[c]) < 1e-15f) dcIn[c] = 0.0f;
        if (std::fabs(dcOut[c]) < 1e-15f) dcOut[c] = 0.0f;
    }
}

bool Console::Finite() const {
    for (int c = 0; c < 2; ++c)
        if (!std::isfinite(prevX[c]) || !std::isfinite(prevIntegral[c]) || !std::isfinite(dcOut[c]) ||
            !std::isfinite(dcIn[c]) || !std::isfinite(down1.yPrev[4][2 * c]) ||
            !std::isfinite(down1.yPrev[4][2 * c + 1]))
            return false;
    return true;
}

}  // namespace chstrip
