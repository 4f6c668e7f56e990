// Polyphase IIR half-band filters for 2x up- and downsampling, sample by sample.
#pragma once

#include <array>
#include <cmath>

namespace chstrip {

namespace halfband_detail {
// Coefficients of the two-branch allpass half-band design for N coefficients and
// transition bandwidth t (fraction of the sample rate).
template <int N>
std::array<float, N> Design(double t) {
    const double pi = 3.14159265358979323846;
    const double k0 = std::tan((1.0 - 2.0 * t) * pi / 4.0);
    const double k = k0 * k0;
    const double r = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - r) / (1.0 + r);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const int order = 2 * N + 1;
    std::array<float, N> out{};
    for (int c = 1; c <= N; ++c) {
        double num = 0.0;
        for (int i = 0; i < 100; ++i) {
            const double term = (i % 2 ? -1.0 : 1.0) * std::pow(q, (double)i * (i + 1)) *
                                std::sin((2.0 * i + 1.0) * c * pi / order);
            num += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        num *= std::pow(q, 0.25);
        double den = 0.5;
        for (int i = 1; i < 100; ++i) {
            const double term =
                (i % 2 ? -1.0 : 1.0) * std::pow(q, (double)i * i) * std::cos(2.0 * i * c * pi / order);
            den += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        const double w = num / den;
        const double w2 = w * w;
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        out[c - 1] = (float)((1.0 - x) / (1.0 + x));
    }
    return out;
}
}  // namespace halfband_detail

template <int N, int T>
struct HalfBand {
    static const std::array<float, N>& Coefs() {
        static const std::array<float, N> c = halfband_detail::Design<N>(T / 1000.0);
        return c;
    }

    // One branch: N/2 first-order allpass sections in series.
    struct Chain {
        float xPrev[N / 2] = {};
        float yPrev[N / 2] = {};

        float Run(float x, int index) {
            const std::array<float, N>& c = Coefs();
            for (int j = 0; j < N / 2; ++j) {
                const float y = c[index + 2 * j] * (x - yPrev[j]) + xPrev[j];
                xPrev[j] = x;
                yPrev[j] = y;
                x = y;
            }
            return x;
        }
        void Reset() {
            for (int j = 0; j < N / 2; ++j) xPrev[j] = yPrev[j] = 0.0f;
        }
        void Flush() {
            for (int j = 0; j < N / 2; ++j) {
                if (std::fabs(xPrev[j]) < 1e-15f) xPrev[j] = 0.0f;
                if (std::fabs(yPrev[j]) < 1e-15f) yPrev[j] = 0.0f;
            }
        }
    };

    // The two branches of a filter.
    struct Branches {
        Chain b0, b1;
        void Reset() {
            b0.Reset();
            b1.Reset();
        }
        void Flush() {
            b0.Flush();
            b1.Flush();
        }
    };

    // One input sample becomes two output samples.
    struct Up : Branches {
        void Run(float x, float& out0, float& out1) {
            out0 = this->b0.Run(x, 0);
            out1 = this->b1.Run(x, 1);
        }
    };

    // Two input samples (earlier u0, later u1) become one output sample.
    struct Down : Branches {
        float Run(float u0, float u1) { return 0.5f * (this->b0.Run(u1, 0) + this->b1.Run(u0, 1)); }
    };
};

using HalfBand2x = HalfBand<10, 40>;
using HalfBand4x = HalfBand<6, 140>;

}  // namespace chstrip
