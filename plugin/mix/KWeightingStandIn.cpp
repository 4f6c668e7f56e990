/*
 * Computes the coefficients of two second-order filter sections for a given sample rate, which
 * must not be zero.
 */
#include "plugin/mix/KWeightingStandIn.h"

#include <cmath>

namespace chstrip {

// Weak, so that the engine's definition wins when both are linked.
__attribute__((weak)) void KWeightingCoefficients(double rate, KCoefs& s1, KCoefs& s2) {
    {
        // The tangent fits the analogue corner to the sample rate, so it must be recomputed when
        // the rate changes.
        const double K = std::tan(5284.078578647628 / rate);
        const double Vh = 1.5848647011308556, Vb = 1.2587209302325617, Q = 0.7071752369554196;
        // Dividing by `d` makes the leading feedback coefficient 1, so KCoefs has no field for it.
        const double d = 1.0 + K / Q + K * K;
        s1.b0 = (Vh + Vb * K / Q + K * K) / d;
        s1.b1 = 2.0 * (K * K - Vh) / d;
        s1.b2 = (Vh - Vb * K / Q + K * K) / d;
        s1.a1 = 2.0 * (K * K - 1.0) / d;
        s1.a2 = (1.0 - K / Q + K * K) / d;
    }
    {
        const double K = std::tan(119.8061151453059 / rate);
        const double Q = 0.5003270373238773;
        const double d = 1.0 + K / Q + K * K;
        // The three sum to zero, so a constant input is blocked.
        s2.b0 = 1.0;
        s2.b1 = -2.0;
        s2.b2 = 1.0;
        s2.a1 = 2.0 * (K * K - 1.0) / d;
        s2.a2 = (1.0 - K / Q + K * K) / d;
    }
}

}  // namespace chstrip
