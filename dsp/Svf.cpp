#include "dsp/Svf.h"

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

SvfCoefs SvfCoefs::Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate) {
    Warp warp;
    return Make(type, freqHz, q, gainDb, sampleRate, warp);
}

SvfCoefs SvfCoefs::Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate, Warp& warp) {
    const double rate = SafeRate(sampleRate);
    const double f = LimitFreq(freqHz, rate);
    if (!(f == warp.hz && rate == warp.rate)) warp = {f, rate, std::tan(kPi * f / rate)};
    double g = warp.g;
    q = LimitQ(q);
    if (!(q == warp.q)) warp.q = q, warp.k = 1.0 / q;
    double k = warp.k;
    // 10^(gain/40) through exp: a dynamic band remakes its sections every 16 frames
    // and pow costs twice as much; the two differ by an ulp of a double at most,
    // far below the float the coefficients are kept in. exp(0) is exactly 1.
    const double A = std::exp(SafeGain(gainDb) * (kLn10 / 40.0));
    double m0 = 0, m1 = 0, m2 = 0;
    switch (type) {
        case LowPass:
            m2 = 1;
            break;
        case HighPass:
            m0 = 1;
            m1 = -k;
            m2 = -1;
            break;
        case BandPass:
            m1 = k;
            break;
        case Bell:
            k = 1.0 / (q * A);
            m0 = 1;
            m1 = k * (A * A - 1.0);
            break;
        case LowShelf:
            g = g / std::sqrt(A);
            m0 = 1;
            m1 = k * (A - 1.0);
            m2 = A * A - 1.0;
            break;
        case HighShelf:
            g = g * std::sqrt(A);
            m0 = A * A;
            m1 = k * (1.0 - A) * A;
            m2 = 1.0 - A * A;
            break;
        default:
            break;
    }
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    SvfCoefs c;
    c.a1 = static_cast<float>(a1);
    c.a2 = static_cast<float>(a2);
    c.a3 = static_cast<float>(a3);
    c.m0 = static_cast<float>(m0);
    c.m1 = static_cast<float>(m1);
    c.m2 = static_cast<float>(m2);
    return c;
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
