#include "dsp/Loudness.h"

#include <emmintrin.h>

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

namespace {

typedef double v2d __attribute__((vector_size(16)));

inline v2d Splat(double v) { return v2d{v, v}; }

// A stage's coefficients in both lanes.
struct Lanes {
    v2d b0, b1, b2, a1, a2;
    explicit Lanes(const KCoefs& c) : b0(Splat(c.b0)), b1(Splat(c.b1)), b2(Splat(c.b2)), a1(Splat(c.a1)), a2(Splat(c.a2)) {}
};

// Stage 2 as designed is a plain high-pass, b0 = b2 = 1: 1·u is u bit for bit,
// so those two products can go.
inline bool PlainHighPass(const KCoefs& c) { return c.b0 == 1.0 && c.b2 == 1.0; }

// Both stages on one pair of lanes; p0, p1, q0, q1 are the four states.
template <bool kPlain>
inline __attribute__((always_inline)) v2d Cascade(const Lanes& c1, const Lanes& c2, v2d x, v2d& p0, v2d& p1,
                                                  v2d& q0, v2d& q1) {
    const v2d u = c1.b0 * x + p0;
    p0 = c1.b1 * x - c1.a1 * u + p1;
    p1 = c1.b2 * x - c1.a2 * u;
    if constexpr (kPlain) {
        const v2d y = u + q0;
        q0 = c2.b1 * u - c2.a1 * y + q1;
        q1 = u - c2.a2 * y;
        return y;
    } else {
        const v2d y = c2.b0 * u + q0;
        q0 = c2.b1 * u - c2.a1 * y + q1;
        q1 = c2.b2 * u - c2.a2 * y;
        return y;
    }
}

inline v2d Pd(__m128 lo2) { return (v2d)_mm_cvtps_pd(lo2); }

// The states of two filters as lanes: lane 0 from a, lane 1 from b.
struct PairState {
    v2d p0, p1, q0, q1;
    PairState(const double* a, const double* b)
        : p0{a[0], b[0]}, p1{a[1], b[1]}, q0{a[2], b[2]}, q1{a[3], b[3]} {}
    void Store(double* a, double* b) const {
        a[0] = p0[0]; a[1] = p1[0]; a[2] = q0[0]; a[3] = q1[0];
        b[0] = p0[1]; b[1] = p1[1]; b[2] = q0[1]; b[3] = q1[1];
    }
};

template <bool kPlain>
void PairSumRun(const KCoefs& s1, const KCoefs& s2, double* a, double* b, const float* f, int count,
                double& sum0, double& sum1, double& sum2, double& sum3) {
    const Lanes c1(s1), c2(s2);
    PairState st(a, b);
    v2d t0 = {sum0, sum1}, t1 = {sum2, sum3};
    const auto step = [&](v2d x) __attribute__((always_inline)) {
        const v2d y = Cascade<kPlain>(c1, c2, x, st.p0, st.p1, st.q0, st.q1);
        const v2d sq = y * y;
        const v2d sL = {sq[0], sq[0]}, sR = {sq[1], sq[1]};
        t0 = t0 + sL;
        t0 = t0 + sR;
        t1 = t1 + sL;
        t1 = t1 + sR;
    };
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128 two = _mm_loadu_ps(f + 2 * i);  // L0 R0 L1 R1
        step(Pd(two));
        step(Pd(_mm_movehl_ps(two, two)));
    }
    if (i < count) step(v2d{(double)f[2 * i], (double)f[2 * i + 1]});
    st.Store(a, b);
    sum0 = t0[0];
    sum1 = t0[1];
    sum2 = t1[0];
    sum3 = t1[1];
}

}  // namespace

void KWeightPairSumRun(const KCoefs& s1, const KCoefs& s2, double* a, double* b, const float* frames,
                       int count, double& sum0, double& sum1, double& sum2, double& sum3) {
    if (count <= 0) return;
    if (PlainHighPass(s2)) PairSumRun<true>(s1, s2, a, b, frames, count, sum0, sum1, sum2, sum3);
    else PairSumRun<false>(s1, s2, a, b, frames, count, sum0, sum1, sum2, sum3);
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
    PairState left(s[0], s[1]), right(s[2], s[3]);
    v2d sums = {ag.inSum, ag.outSum};
    int count = ag.count;
    const int period = ag.period;
    const auto step = [&](v2d xl, v2d xr) __attribute__((always_inline)) {
        const v2d yl = Cascade<kPlain>(c1, c2, xl, left.p0, left.p1, left.q0, left.q1);
        const v2d yr = Cascade<kPlain>(c1, c2, xr, right.p0, right.p1, right.q0, right.q1);
        sums = sums + yl * yl;
        sums = sums + yr * yr;
        if (++count >= period) {
            const double inS = sums[0], outS = sums[1];
            count = 0;
            sums = v2d{0.0, 0.0};
            // Once the result stands, the measurement stands still.
            if (listenBand.load(std::memory_order_relaxed) == -1 && ag.CloseBlock(inS, outS)) return true;
        }
        return false;
    };
    int i = 0;
    bool done = false;
    for (; i + 4 <= frames && !done; i += 4) {
        const __m128 il = _mm_loadu_ps(inL + i), ol = _mm_loadu_ps(outL + i);
        const __m128 ir = _mm_loadu_ps(inR + i), orr = _mm_loadu_ps(outR + i);
        const __m128 l01 = _mm_unpacklo_ps(il, ol), l23 = _mm_unpackhi_ps(il, ol);  // in0 out0 in1 out1 ...
        const __m128 r01 = _mm_unpacklo_ps(ir, orr), r23 = _mm_unpackhi_ps(ir, orr);
        done = step(Pd(l01), Pd(r01)) || step(Pd(_mm_movehl_ps(l01, l01)), Pd(_mm_movehl_ps(r01, r01))) ||
               step(Pd(l23), Pd(r23)) || step(Pd(_mm_movehl_ps(l23, l23)), Pd(_mm_movehl_ps(r23, r23)));
    }
    for (; i < frames && !done; ++i)
        done = step(v2d{(double)inL[i], (double)outL[i]}, v2d{(double)inR[i], (double)outR[i]});
    left.Store(s[0], s[1]);
    right.Store(s[2], s[3]);
    ag.inSum = sums[0];
    ag.outSum = sums[1];
    ag.count = count;
}

}  // namespace

void AutoGain::RunStereo(const float* inL, const float* inR, const float* outL, const float* outR, int frames,
                         const std::atomic<int>& listenBand) {
    if (!active) {
        active = true;
        accepted = count = 0;
        inSum = outSum = inTotal = outTotal = 0.0;
        ClearStates();
    }
    if (accepted >= target || frames <= 0) return;
    if (PlainHighPass(stage2)) AutoGainLoop<true>(*this, inL, inR, outL, outR, frames, listenBand);
    else AutoGainLoop<false>(*this, inL, inR, outL, outR, frames, listenBand);
}

}  // namespace chstrip
