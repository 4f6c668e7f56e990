#include "dsp/Svf.h"
#include "dsp/DspUtil.h"
#include "dsp/Simd.h"
#include "dsp/WidePath.h"

#include <cmath>
#include <complex>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace chstrip {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn10 = 2.30258509299404568402;

double LimitFreq(double f, double rate) {
    if (!(f >= 5.0)) f = 5.0;  // also catches NaN
    if (f > 0.49 * rate) f = 0.49 * rate;
    return f;
}

double LimitQ(double q) { return (q > 0.025) ? q : 0.025; }

double SafeGain(double gainDb) { return std::isfinite(gainDb) ? gainDb : 0.0; }
}  // namespace

namespace {

// Sections side by side in W double lanes. Every step is one IEEE operation (or the
// library's exp and tan lane by lane), so each lane gives the bits the same steps give
// on their own, at any width.
template <int W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
    using D = double __attribute__((vector_size(16)));
    using I = long long __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<4> {
    using D = double __attribute__((vector_size(32)));
    using I = long long __attribute__((vector_size(32)));
};

// Roots of positive lanes in memory: correctly rounded, as std::sqrt gives.
template <int W>
inline void Roots(const double* in, double* out);
template <>
inline void Roots<2>(const double* in, double* out) {
#if ZV_SSE2
    _mm_storeu_pd(out, _mm_sqrt_pd(_mm_loadu_pd(in)));
#else
    for (int i = 0; i < 2; ++i) out[i] = std::sqrt(in[i]);
#endif
}
#if defined(__x86_64__) && defined(__GNUC__)
template <>
ZV_AVX inline void Roots<4>(const double* in, double* out) {
    _mm256_storeu_pd(out, _mm256_sqrt_pd(_mm256_loadu_pd(in)));
}
#endif

// The library's exponential and tangent of each job first, one after another, so
// they overlap; then the rest W jobs at a time.
struct Lib {
    double g, A;
};

inline void LibOf(const SvfCoefs::Job& j, double rate, Lib& out) {
    const double f = LimitFreq(j.freqHz, rate);
    SvfCoefs::Warp& w = *j.warp;
    // A section that keeps its frequency keeps its prewarped one.
    if (!(f == w.hz && rate == w.rate)) w = {f, rate, std::tan(kPi * f / rate)};
    out.g = w.g;
    // 10^(gain/40) through exp: a dynamic band remakes its sections every 16 frames
    // and pow costs twice as much; the two differ by an ulp of a double at most, far
    // below the float the coefficients are kept in. exp(0) is exactly 1.
    out.A = std::exp(SafeGain(j.gainDb) * (kLn10 / 40.0));
}

// Jobs job[0..W) (the same one may come more than once) in the W lanes; selections by
// masks, lane by lane.
template <int W>
inline __attribute__((always_inline)) void MakeLanes(const SvfCoefs::Job* const* job, const Lib* const* lib) {
    using D = typename LaneTypes<W>::D;
    using I = typename LaneTypes<W>::I;
    D g, A, q;
    I type;
    for (int i = 0; i < W; ++i) {
        g[i] = lib[i]->g, A[i] = lib[i]->A, q[i] = LimitQ(job[i]->q);
        type[i] = job[i]->type;
    }
    const D kq = 1.0 / q;
    for (int i = 0; i < W; ++i) job[i]->warp->q = q[i], job[i]->warp->k = kq[i];
    alignas(32) double roots[W], as[W];
    for (int i = 0; i < W; ++i) as[i] = A[i];
    Roots<W>(as, roots);
    D sA;
    for (int i = 0; i < W; ++i) sA[i] = roots[i];
    const D AA = A * A;
    const I none = {};
    const I bell = type == none + (long long)Bell, lowShelf = type == none + (long long)LowShelf;
    const I highShelf = type == none + (long long)HighShelf, highPass = type == none + (long long)HighPass;
    const D zero = {}, one = zero + 1.0;
    const D kBell = 1.0 / (q * A);
    const D k = bell ? kBell : kq;
    const D gs = lowShelf ? g / sA : (highShelf ? g * sA : g);
    const D m0 = highShelf ? AA : ((highPass | bell | lowShelf) ? one : zero);
    D m1 = highPass ? -kq : (type == none + (long long)BandPass ? kq : zero);
    m1 = bell ? kBell * (AA - 1.0) : (lowShelf ? kq * (A - 1.0) : (highShelf ? kq * (1.0 - A) * A : m1));
    const D m2 = type == none + (long long)LowPass
                     ? one
                     : (highPass ? -one : (lowShelf ? AA - 1.0 : (highShelf ? 1.0 - AA : zero)));
    const D a1 = 1.0 / (1.0 + gs * (gs + k));
    const D a2 = gs * a1;
    const D a3 = gs * a2;
    for (int i = 0; i < W; ++i) {
        SvfCoefs& c = *job[i]->out;
        c.a1 = static_cast<float>(a1[i]);
        c.a2 = static_cast<float>(a2[i]);
        c.a3 = static_cast<float>(a3[i]);
        c.m0 = static_cast<float>(m0[i]);
        c.m1 = static_cast<float>(m1[i]);
        c.m2 = static_cast<float>(m2[i]);
    }
}

void MakeTwo(const SvfCoefs::Job* const* job, const Lib* const* lib) { MakeLanes<2>(job, lib); }

#if defined(__x86_64__) && defined(__GNUC__)
// Four at a time on CPUs with AVX.
ZV_AVX void MakeFour(const SvfCoefs::Job* const* job, const Lib* const* lib) { MakeLanes<4>(job, lib); }
#endif

}  // namespace

SvfCoefs SvfCoefs::Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate) {
    Warp warp;
    return Make(type, freqHz, q, gainDb, sampleRate, warp);
}

SvfCoefs SvfCoefs::Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate, Warp& warp) {
    SvfCoefs c;
    const Job job{type, freqHz, q, gainDb, &warp, &c};
    Lib lib;
    LibOf(job, UsableRate(sampleRate), lib);
    const Job* const jobs[2] = {&job, &job};
    const Lib* const libs[2] = {&lib, &lib};
    MakeTwo(jobs, libs);
    return c;
}

void SvfCoefs::MakeMany(const Job* jobs, int n, double sampleRate) {
    const double rate = UsableRate(sampleRate);
    constexpr int kMax = 32;
#if defined(__x86_64__) && defined(__GNUC__)
    const bool four = widepath::Enabled();
#endif
    for (int at = 0; at < n; at += kMax) {
        const int m = n - at < kMax ? n - at : kMax;
        Lib lib[kMax];
        for (int i = 0; i < m; ++i) LibOf(jobs[at + i], rate, lib[i]);
        // Each lane a job; the last job fills the lanes past the end.
        const Job* j[kMax + 3];
        const Lib* l[kMax + 3];
        for (int i = 0; i < m + 3; ++i) {
            const int x = i < m ? i : m - 1;
            j[i] = &jobs[at + x], l[i] = &lib[x];
        }
        int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        for (; four && i + 2 < m; i += 4) MakeFour(j + i, l + i);
#endif
        for (; i < m; i += 2) MakeTwo(j + i, l + i);
    }
}

double SvfMagnitude(SvfType type, double f0, double q, double gainDb, double f, double sampleRate) {
    const double rate = UsableRate(sampleRate);
    f0 = LimitFreq(f0, rate);
    if (!(f >= 0.0)) f = 0.0;
    if (f > 0.4999 * rate) f = 0.4999 * rate;
    const double w = std::tan(kPi * f / rate) / std::tan(kPi * f0 / rate);
    const std::complex<double> s(0.0, w);
    q = LimitQ(q);
    const double A = std::pow(10.0, SafeGain(gainDb) / 40.0);
    const double sA = std::sqrt(A);
    std::complex<double> h;
    switch (type) {
        case LowPass:
            h = 1.0 / (s * s + s / q + 1.0);
            break;
        case HighPass:
            h = s * s / (s * s + s / q + 1.0);
            break;
        case BandPass:
            h = (s / q) / (s * s + s / q + 1.0);
            break;
        case Bell:
            h = (s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0);
            break;
        case LowShelf:
            h = A * (s * s + s * sA / q + A) / (A * s * s + s * sA / q + 1.0);
            break;
        case HighShelf:
            h = A * (A * s * s + s * sA / q + 1.0) / (s * s + s * sA / q + A);
            break;
        default:
            return 0.0;
    }
    return std::abs(h);
}

}  // namespace chstrip
