// Polyphase IIR half-band filters (two branches of first-order allpass
// sections) for 2x up- and downsampling, sample by sample, no buffers.
#pragma once

#include <array>
#include <cmath>

namespace chstrip {

namespace halfband_detail {
// Coefficients for N coefficients and transition bandwidth t (fraction of the rate).
void Design(int n, double t, float* out);
}  // namespace halfband_detail

// N coefficients (even), transition bandwidth T thousandths of the rate.
template <int N, int T>
struct HalfBand {
    static_assert(N % 2 == 0, "two branches of equal length");

    // Designed once per process on first use, read-only afterwards.
    static const std::array<float, N>& Coefs() {
        static const std::array<float, N> c = [] {
            std::array<float, N> a{};
            halfband_detail::Design(N, T / 1000.0, a.data());
            return a;
        }();
        return c;
    }

    // One branch: N/2 allpass sections in series; index 0 takes the even
    // coefficients, index 1 the odd ones.
    struct Chain {
        float xPrev[N / 2] = {};
        float yPrev[N / 2] = {};

        inline float Run(float x, int index) {
            const float* c = Coefs().data() + index;
            for (int j = 0; j < N / 2; ++j) {
                const float y = c[2 * j] * (x - yPrev[j]) + xPrev[j];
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
        bool Finite() const {
            for (int j = 0; j < N / 2; ++j)
                if (!std::isfinite(xPrev[j]) || !std::isfinite(yPrev[j])) return false;
            return true;
        }
    };

    // One input sample becomes two output samples, A0(x) then A1(x).
    struct Up {
        Chain b0, b1;
        inline void Run(float x, float& out0, float& out1) {
            out0 = b0.Run(x, 0);
            out1 = b1.Run(x, 1);
        }
        void Reset() { b0.Reset(); b1.Reset(); }
        void Flush() { b0.Flush(); b1.Flush(); }
        bool Finite() const { return b0.Finite() && b1.Finite(); }
    };

    // Two input samples (earlier u0, later u1) become one: branch 0 takes the later.
    struct Down {
        Chain b0, b1;
        inline float Run(float u0, float u1) { return 0.5f * (b0.Run(u1, 0) + b1.Run(u0, 1)); }
        void Reset() { b0.Reset(); b1.Reset(); }
        void Flush() { b0.Flush(); b1.Flush(); }
        bool Finite() const { return b0.Finite() && b1.Finite(); }
    };
};

using HalfBand2x = HalfBand<10, 40>;
using HalfBand4x = HalfBand<6, 140>;

}  // namespace chstrip
