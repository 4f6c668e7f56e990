// Temporary: the 2x half-band filters until dsp/HalfBand.h is on this branch.
#pragma once

#if __has_include("dsp/HalfBand.h")
#include "dsp/HalfBand.h"
#else
#include <array>
#include <cmath>

namespace chstrip {

// T is the transition bandwidth in thousandths of the sample rate, so 40 means 0.04. N has to be
// even, as each chain runs N / 2 sections and an odd N would leave the last coefficient without
// one.
template <int N, int T>
struct HalfBand {
    static const std::array<float, N>& Coefs() {
        // The first call runs the whole design, with its pow and sine loops; later calls for the
        // same N and T return the stored array.
        static const std::array<float, N> c = Design();
        return c;
    }
    static std::array<float, N> Design() {
        const double pi = 3.14159265358979323846, t = T / 1000.0;
        const double k0 = std::tan((1.0 - 2.0 * t) * pi / 4.0), k = k0 * k0;
        const double r = std::pow(1.0 - k * k, 0.25);
        const double e = 0.5 * (1.0 - r) / (1.0 + r), e4 = e * e * e * e;
        const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
        const int order = 2 * N + 1;
        std::array<float, N> out{};
        for (int c = 1; c <= N; ++c) {
            double num = 0.0, den = 0.5;
            for (int i = 0; i < 100; ++i) {
                const double term = (i % 2 ? -1.0 : 1.0) * std::pow(q, (double)i * (i + 1)) *
                                    std::sin((2.0 * i + 1.0) * c * pi / order);
                num += term;
                // The exponent i(i + 1) makes the terms vanish quickly: with t = 0.04, q is about
                // 0.058 and the loop ends at i = 9, so 100 is just a cap.
                if (std::fabs(term) <= 1e-100) break;
            }
            num *= std::pow(q, 0.25);
            for (int i = 1; i < 100; ++i) {
                const double term = (i % 2 ? -1.0 : 1.0) * std::pow(q, (double)i * i) *
                                    std::cos(2.0 * i * c * pi / order);
                den += term;
                if (std::fabs(term) <= 1e-100) break;
            }
            const double w = num / den, w2 = w * w;
            const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
            out[c - 1] = (float)((1.0 - x) / (1.0 + x));
        }
        return out;
    }
    struct Chain {
        float xPrev[N / 2] = {};
        float yPrev[N / 2] = {};
        float Run(float x, int index) {
            const std::array<float, N>& c = Coefs();
            for (int j = 0; j < N / 2; ++j) {
                // Needs the section's previous input and output, so both are overwritten after it.
                // With a coefficient of 0.5 and cleared states, inputs 1, 1 give 0.5, then 0.5 *
                // (1 - 0.5) + 1 = 1.25.
                const float y = c[index + 2 * j] * (x - yPrev[j]) + xPrev[j];
                xPrev[j] = x;
                yPrev[j] = y;
                x = y;
            }
            return x;
        }
    };
};

}  // namespace chstrip
#endif
