/*
 * Measures K-weighted energy in blocks of about 10 ms and turns it into a gain that matches an
 * output's loudness to its input's. Frames pass through two filter stages whose states persist
 * between calls, and their squares add up until a block is full. A block whose input is loud
 * enough joins the totals, and when the target number has joined, the ratio of the totals becomes
 * the result. The stereo loops work on local copies of states and sums and write them back at the
 * end, so blocks can span calls.
 */
#include "dsp/Loudness.h"

#include "dsp/Simd.h"

#include <cmath>

namespace chstrip {

namespace {
// The loudness test solved for the mean square, about 1.17e-7, so that most blocks are decided
// without a logarithm.
const double kLoudnessGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
}  // namespace

bool AboveLoudnessGate(double ms) {
    // Away from the gate, farther than the logarithm's error could reach, the
    // answer is known without it.
    if (ms > kLoudnessGate * (1.0 + 1e-9)) return true;
    // The narrow band around the gate falls through to the exact formula, and so does a NaN, which
    // fails that comparison too and returns false.
    if (ms < kLoudnessGate * (1.0 - 1e-9)) return false;
    return 10.0 * std::log10(ms) - 0.691 > -70.0;
}

void KWeightingCoefficients(double rate, KCoefs& s1, KCoefs& s2) {
    // Written as a negated test so that a NaN rate also falls back to 48 kHz.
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
        // The numerator stays 1, -2, 1, not divided by d: PlainHighPass tests for exactly these
        // ones to choose the loop without the b0 product.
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
    // 48000 gives 480 frames. A rate below 50 rounds to 0, and the floor of 1 keeps block means
    // from dividing by zero.
    period = p < 1 ? 1 : (int)p;
    count = 0;
    matchDb = 0.0f;
    matchGain = matchGainTarget = 1.0f;
    matchGainStep = 0.0f;
    matchCoef = 0.019801326f;
}

bool AutoGain::CloseBlock(double inSquares, double outSquares) {
    const double mi = inSquares / period;
    // The input alone decides, so both totals cover the same blocks even where the output is
    // silent.
    if (mi > 0.0 && AboveLoudnessGate(mi)) {
        accepted += 1;
        inTotal += mi;
        outTotal += outSquares / period;
    }
    if (accepted < target) return false;
    // A practically silent output has no useful ratio, so the gain stays at 0 dB instead of
    // dividing by zero or jumping to the limit.
    if (outTotal <= 1e-12) {
        resultDb = 0.0f;
    } else {
        // The -0.691 offset would cancel in the difference, so the plain ratio is enough: an
        // output with four times the input's energy gives about -6.02 dB.
        const float db = static_cast<float>(10.0 * std::log10(inTotal / outTotal));
        resultDb = db < -24.0f ? -24.0f : (db > 24.0f ? 24.0f : db);
    }
    resultCount += 1;
    return true;
}

namespace {

using kweight::Lanes;
using kweight::PairState;
using kweight::v2d;

template <bool kPlain>
void PairSumRun(const KCoefs& s1, const KCoefs& s2, double* a, double* b, const float* f, int count,
                double& sum0, double& sum1, double& sum2, double& sum3) {
    kweight::PairSums<kPlain> job(s1, s2, a, b, sum0, sum1, sum2, sum3);
    int i = 0;
    // Frames are interleaved, so frame i starts at f + 2 * i; with count 5, pairs start at frames
    // 0 and 2 and the last frame goes through One.
    for (; i + 2 <= count; i += 2) job.Two(f + 2 * i);
    if (i < count) job.One(f + 2 * i);
    job.Store(a, b, sum0, sum1, sum2, sum3);
}

}  // namespace

void KWeightPairSumRun(const KCoefs& s1, const KCoefs& s2, double* a, double* b, const float* frames,
                       int count, double& sum0, double& sum1, double& sum2, double& sum3) {
    if (count <= 0) return;
    if (kweight::PlainHighPass(s2))
        PairSumRun<true>(s1, s2, a, b, frames, count, sum0, sum1, sum2, sum3);
    else
        PairSumRun<false>(s1, s2, a, b, frames, count, sum0, sum1, sum2, sum3);
}

namespace {

// Lanes {in, out}: one pair for the left channel, one for the right, so the
// two sums {inSum, outSum} take each frame's squares without shuffles and in
// the frame-by-frame order (in += L², out += L², in += R², out += R²).
template <bool kPlain>
void AutoGainLoop(AutoGain& ag, const float* inL, const float* inR, const float* outL, const float* outR,
                  int frames, const std::atomic<int>& listenBand) {
    const Lanes c1(ag.stage1), c2(ag.stage2);
    double(&s)[4][4] = ag.states;
    // Row order matters: lane 0 carries the input and lane 1 the output, for left and then right.
    PairState left(s[0], s[1]), right(s[2], s[3]);
    v2d sums = {ag.inSum, ag.outSum};
    int count = ag.count;
    const int period = ag.period;
    const auto step = [&](v2d xl, v2d xr) __attribute__((always_inline)) {
        const v2d yl = kweight::Cascade<kPlain>(c1, c2, xl, left.p0, left.p1, left.q0, left.q1);
        const v2d yr = kweight::Cascade<kPlain>(c1, c2, xr, right.p0, right.p1, right.q0, right.q1);
        sums = sums + yl * yl;
        sums = sums + yr * yr;
        if (++count >= period) {
            const double inS = sums[0], outS = sums[1];
            // The block is cleared before listenBand is checked, so one ending while a band is
            // listened to is dropped whole, while the filters keep running without a jump in their
            // states.
            count = 0;
            sums = v2d{0.0, 0.0};
            // Once the result stands, the measurement stands still.
            if (listenBand.load(std::memory_order_relaxed) == -1 && ag.CloseBlock(inS, outS)) return true;
        }
        return false;
    };
    bool done = false;
    for (int i = 0; i < frames && !done; ++i)
        done = step(v2d{(double)inL[i], (double)outL[i]}, v2d{(double)inR[i], (double)outR[i]});
    left.Store(s[0], s[1]);
    right.Store(s[2], s[3]);
    ag.inSum = sums[0];
    ag.outSum = sums[1];
    // An unfinished block carries over: with a period of 480 and calls of 256 frames, the first
    // block closes 224 frames into the second call.
    ag.count = count;
}

}  // namespace

void AutoGain::RunStereo(const float* inL, const float* inR, const float* outL, const float* outR, int frames,
                         const std::atomic<int>& listenBand) {
    // Clearing active is what requests a new measurement; the next call restarts it, even with no
    // frames. The last resultDb stays readable until a new one replaces it.
    if (!active) {
        active = true;
        accepted = count = 0;
        inSum = outSum = inTotal = outTotal = 0.0;
        ClearStates();
    }
    if (accepted >= target || frames <= 0) return;
    if (kweight::PlainHighPass(stage2))
        AutoGainLoop<true>(*this, inL, inR, outL, outR, frames, listenBand);
    else
        AutoGainLoop<false>(*this, inL, inR, outL, outR, frames, listenBand);
}

}  // namespace chstrip
