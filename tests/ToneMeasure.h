// Measures a processor's gain at one frequency by running a sine through it.
#pragma once

#include <cmath>
#include <functional>

namespace zvtest {

// proc(in) -> out, one sample at a time. Returns gain in dB, measured after
// `settle` seconds over a whole number of cycles.
inline double ToneGainDb(const std::function<float(float)>& proc, double hz, double rate = 48000.0,
                         double amp = 0.5, double settle = 0.5) {
    const double kPi = 3.14159265358979323846;
    const int warm = static_cast<int>(settle * rate);
    const int cycles = std::max(4, static_cast<int>(std::ceil(0.2 * hz)));
    const int len = static_cast<int>(std::lround(cycles * rate / hz));
    double inE = 0.0, outE = 0.0;
    for (int i = 0; i < warm + len; ++i) {
        const double x = amp * std::sin(2.0 * kPi * hz * i / rate);
        const double y = proc(static_cast<float>(x));
        if (i >= warm) {
            inE += x * x;
            outE += y * y;
        }
    }
    return 10.0 * std::log10(outE / inE);
}

inline double Db(double lin) { return 20.0 * std::log10(lin); }

}  // namespace zvtest
