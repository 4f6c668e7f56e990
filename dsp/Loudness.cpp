#include "dsp/Loudness.h"

#include <cmath>

namespace chstrip {

void KWeightingCoefficients(double rate, KCoefs& s1, KCoefs& s2) {
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 48000.0;
    {
        const double K = std::tan(5284.078578647628 / rate);
        const double Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double Q = 0.7071752369554196;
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
        s2.b0 = 1.0;
        s2.b1 = -2.0;
        s2.b2 = 1.0;
        s2.a1 = 2.0 * (K * K - 1.0) / d;
        s2.a2 = (1.0 - K / Q + K * K) / d;
    }
}

void AutoGain::ClearStates() {
    for (auto& row : states)
        for (double& s : row) s = 0.0;
}

void SlotMatch::Prepare(double r) {
    if (!(r > 0.0) || !std::isfinite(r)) r = 48000.0;
    rate = r;
    KWeightingCoefficients(r, stage1, stage2);
    for (auto& row : states)
        for (double& s : row) s = 0.0;
    for (int i = 0; i < 300; ++i) dryBlocks[i] = wetBlocks[i] = 0.0;
    ringIndex = 0;
    drySum = wetSum = dryTotal = wetTotal = 0.0;
    const long p = std::lround(0.01 * r);
    period = p < 1 ? 1 : (int)p;
    count = 0;
    matchDb = 0.0f;
    matchGain = matchGainTarget = 1.0f;
    matchGainStep = 0.0f;
    matchCoef = 0.019801326f;
}

bool AutoGain::CloseBlock(double inSquares, double outSquares) {
    const double mi = inSquares / period;
    if (mi > 0.0 && 10.0 * std::log10(mi) - 0.691 > -70.0) {
        accepted += 1;
        inTotal += mi;
        outTotal += outSquares / period;
    }
    if (accepted < target) return false;
    if (outTotal <= 1e-12) {
        resultDb = 0.0f;
    } else {
        const float db = static_cast<float>(10.0 * std::log10(inTotal / outTotal));
        resultDb = db < -24.0f ? -24.0f : (db > 24.0f ? 24.0f : db);
    }
    resultCount += 1;
    return true;
}

}  // namespace chstrip
