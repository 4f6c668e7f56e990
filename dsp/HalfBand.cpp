/*
 * Works out the allpass coefficients of a two-branch half-band filter from a transition bandwidth,
 * summing two fast-shrinking series in q for each coefficient and writing n floats to out.
 */
#include "dsp/HalfBand.h"

#include <cmath>

namespace chstrip {
namespace halfband_detail {

void Design(int n, double t, float* out) {
    const double pi = 3.14159265358979323846;
    // t has to lie strictly between 0 and 0.5: at 0.5, k becomes 0 and w2 / k below divides by
    // zero. For t = 0.04, k is about 0.777.
    const double k0 = std::tan((1.0 - 2.0 * t) * pi / 4.0);
    const double k = k0 * k0;
    const double r = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - r) / (1.0 + r);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const int order = 2 * n + 1;
    for (int c = 1; c <= n; ++c) {
        double num = 0.0;
        for (int i = 0; i < 100; ++i) {
            const double term = ((i & 1) ? -1.0 : 1.0) * std::pow(q, (double)i * (i + 1)) *
                                std::sin((2.0 * i + 1.0) * c * pi / order);
            num += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        num *= std::pow(q, 0.25);
        // Both series are taken at half size: the leading 1 becomes 0.5 here and num drops its
        // factor 2, so num / den is unchanged.
        double den = 0.5;
        for (int i = 1; i < 100; ++i) {
            const double term = ((i & 1) ? -1.0 : 1.0) * std::pow(q, (double)i * i) *
                                std::cos(2.0 * i * c * pi / order);
            den += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        const double w = num / den;
        const double w2 = w * w;
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        out[c - 1] = static_cast<float>((1.0 - x) / (1.0 + x));
    }
}

}  // namespace halfband_detail
}  // namespace chstrip
