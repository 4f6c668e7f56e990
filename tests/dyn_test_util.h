// Small signal helpers shared by the dynamics tests.
#pragma once

#include <cmath>
#include <vector>

namespace dyntest {

constexpr double kRate = 48000.0;

inline float DbToLin(double db) { return (float)std::pow(10.0, db / 20.0); }
inline double LinToDb(double v) { return 20.0 * std::log10(v > 1e-30 ? v : 1e-30); }

// Sine of a given peak level (dBFS) and frequency, sample n.
inline float Sine(double dbfs, double hz, long n, double rate = kRate) {
    return DbToLin(dbfs) * (float)std::sin(2.0 * 3.14159265358979323846 * hz * n / rate);
}

// Peak magnitude of a buffer.
inline double Peak(const std::vector<float>& v) {
    double p = 0;
    for (float x : v) p = std::fmax(p, std::fabs(x));
    return p;
}

inline double Rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += (double)x * x;
    return v.empty() ? 0.0 : std::sqrt(s / v.size());
}

}  // namespace dyntest
