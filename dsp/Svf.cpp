#include "dsp/Svf.h"
#include "dsp/Simd.h"

#include <cmath>
#include <complex>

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

// Two sections side by side in double lanes. Every step is one IEEE operation (or
// the library's exp and tan lane by lane), so each lane gives the bits the same
// steps give on their own.
using D2 = double __attribute__((vector_size(16)));
using I2 = long long __attribute__((vector_size(16)));

inline D2 Splat(double v) { return D2{v, v}; }
// m ? a : b, lane by lane, m all ones or all zeros.
inline D2 Sel(I2 m, D2 a, D2 b) { return (D2)(((I2)a & m) | ((I2)b & ~m)); }
#if ZV_SSE2
// Of positive lanes: the correctly rounded root, as std::sqrt gives.
inline D2 Sqrt(D2 v) { return (D2)_mm_sqrt_pd((__m128d)v); }
#else
inline D2 Sqrt(D2 v) { return D2{std::sqrt(v[0]), std::sqrt(v[1])}; }
#endif

inline I2 Is(const I2 type, SvfType t) { return type == I2{t, t}; }

// The library's exponential and tangent of each job first, one after another, so
// they overlap; then the rest two jobs at a time.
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

// Jobs a and b (they may be the same) in the two lanes.
void MakeTwo(const SvfCoefs::Job& a, const SvfCoefs::Job& b, const Lib& la, const Lib& lb) {
    const D2 g = D2{la.g, lb.g};
    const D2 A = D2{la.A, lb.A};
    const D2 q = D2{LimitQ(a.q), LimitQ(b.q)};
    const D2 kq = 1.0 / q;
    a.warp->q = q[0], a.warp->k = kq[0];
    b.warp->q = q[1], b.warp->k = kq[1];
    const D2 sA = Sqrt(A);
    const D2 AA = A * A;
    const I2 type = I2{a.type, b.type};
    const I2 bell = Is(type, Bell), lowShelf = Is(type, LowShelf), highShelf = Is(type, HighShelf);
    const I2 highPass = Is(type, HighPass);
    const D2 one = Splat(1.0), zero = Splat(0.0);
    const D2 kBell = 1.0 / (q * A);
    const D2 k = Sel(bell, kBell, kq);
    const D2 gs = Sel(lowShelf, g / sA, Sel(highShelf, g * sA, g));
    const D2 m0 = Sel(highShelf, AA, Sel(highPass | bell | lowShelf, one, zero));
    D2 m1 = Sel(highPass, -kq, Sel(Is(type, BandPass), kq, zero));
    m1 = Sel(bell, kBell * (AA - 1.0), Sel(lowShelf, kq * (A - 1.0), Sel(highShelf, kq * (1.0 - A) * A, m1)));
    const D2 m2 = Sel(Is(type, LowPass), one,
                      Sel(highPass, -one, Sel(lowShelf, AA - 1.0, Sel(highShelf, 1.0 - AA, zero))));
    const D2 a1 = 1.0 / (1.0 + gs * (gs + k));
    const D2 a2 = gs * a1;
    const D2 a3 = gs * a2;
    const SvfCoefs::Job* const job[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        SvfCoefs& c = *job[i]->out;
        c.a1 = static_cast<float>(a1[i]);
        c.a2 = static_cast<float>(a2[i]);
        c.a3 = static_cast<float>(a3[i]);
        c.m0 = static_cast<float>(m0[i]);
        c.m1 = static_cast<float>(m1[i]);
        c.m2 = static_cast<float>(m2[i]);
    }
}

}  // namespace

SvfCoefs SvfCoefs::Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate) {
    Warp warp;
    return Make(type, freqHz, q, gainDb, sampleRate, warp);
}

SvfCoefs SvfCoefs::Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate, Warp& warp) {
    SvfCoefs c;
    const Job job{type, freqHz, q, gainDb, &warp, &c};
    Lib lib;
    LibOf(job, SafeRate(sampleRate), lib);
    MakeTwo(job, job, lib, lib);
    return c;
}

void SvfCoefs::MakeMany(const Job* jobs, int n, double sampleRate) {
    const double rate = SafeRate(sampleRate);
    constexpr int kMax = 32;
    for (int at = 0; at < n; at += kMax) {
        const int m = n - at < kMax ? n - at : kMax;
        Lib lib[kMax];
        for (int i = 0; i < m; ++i) LibOf(jobs[at + i], rate, lib[i]);
        int i = 0;
        for (; i + 1 < m; i += 2) MakeTwo(jobs[at + i], jobs[at + i + 1], lib[i], lib[i + 1]);
        if (i < m) MakeTwo(jobs[at + i], jobs[at + i], lib[i], lib[i]);
    }
}

double SvfMagnitude(SvfType type, double f0, double q, double gainDb, double f, double sampleRate) {
    const double rate = SafeRate(sampleRate);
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
