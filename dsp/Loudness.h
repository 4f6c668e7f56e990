// BS.1770 K-weighting and the loudness measurements built on it: auto gain
// and the hosted slots' loudness match.
#pragma once

#include <atomic>

namespace chstrip {

// One biquad stage {b0, b1, b2, a1, a2}, a0 = 1.
struct KCoefs {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Stage 1 high shelf and stage 2 high-pass for a rate (a bad rate counts as 48 kHz).
void KWeightingCoefficients(double rate, KCoefs& stage1, KCoefs& stage2);

// 10·log10(ms) − 0.691 > −70: a 10 ms block's mean square ms > 0 counts for loudness.
bool AboveLoudnessGate(double ms);

// Transposed direct form II, double precision; s points to the two states.
// The output is put into the state updates ahead of time (b1 - a1 b0 and
// b2 - a2 b0 stand for it), so a frame's states wait only on the last
// frame's first state, not on its output.
inline double KStage(const KCoefs& c, double* s, double x) {
    const double e1 = c.b1 - c.a1 * c.b0, e2 = c.b2 - c.a2 * c.b0;
    const double s0 = s[0];
    const double y = c.b0 * x + s0;
    s[0] = (e1 * x + s[1]) - c.a1 * s0;
    s[1] = e2 * x - c.a2 * s0;
    return y;
}

// Both stages; s points to four states (stage 1 then stage 2).
inline double KWeight(const KCoefs& s1, const KCoefs& s2, double* s, double x) {
    return KStage(s2, s + 2, KStage(s1, s, x));
}

// Lane helpers for the block forms: two filters on the same two stages side
// by side; KWeightPair below is one step of them.
namespace kweight {

typedef double v2d __attribute__((vector_size(16)));

// A stage's coefficients in both lanes.
struct Lanes {
    v2d b0{}, e1{}, e2{}, a1{}, a2{};  // e1, e2: KStage's
    Lanes() = default;
    explicit Lanes(const KCoefs& c)
        : b0(v2d{c.b0, c.b0}),
          e1(v2d{c.b1 - c.a1 * c.b0, c.b1 - c.a1 * c.b0}),
          e2(v2d{c.b2 - c.a2 * c.b0, c.b2 - c.a2 * c.b0}),
          a1(v2d{c.a1, c.a1}),
          a2(v2d{c.a2, c.a2}) {}
};

// Stage 2 as designed is a plain high-pass, b0 = 1: 1·u is u bit for bit, so
// that product can go.
inline bool PlainHighPass(const KCoefs& c) { return c.b0 == 1.0 && c.b2 == 1.0; }

// Both stages on one pair of lanes; p0, p1, q0, q1 are the four states.
template <bool kPlain>
inline __attribute__((always_inline)) v2d Cascade(const Lanes& c1, const Lanes& c2, v2d x, v2d& p0, v2d& p1,
                                                  v2d& q0, v2d& q1) {
    // KStage's arithmetic per lane (1 * u is u bit for bit).
    const v2d u = c1.b0 * x + p0;
    const v2d p0o = p0;
    p0 = (c1.e1 * x + p1) - c1.a1 * p0o;
    p1 = c1.e2 * x - c1.a2 * p0o;
    const v2d q0o = q0;
    const v2d y = kPlain ? u + q0o : c2.b0 * u + q0o;
    q0 = (c2.e1 * u + q1) - c2.a1 * q0o;
    q1 = c2.e2 * u - c2.a2 * q0o;
    return y;
}

// The states of two filters as lanes: lane 0 from a, lane 1 from b.
struct PairState {
    v2d p0{}, p1{}, q0{}, q1{};
    PairState() = default;
    PairState(const double* a, const double* b)
        : p0{a[0], b[0]}, p1{a[1], b[1]}, q0{a[2], b[2]}, q1{a[3], b[3]} {}
    void Store(double* a, double* b) const {
        a[0] = p0[0];
        a[1] = p1[0];
        a[2] = q0[0];
        a[3] = q1[0];
        b[0] = p0[1];
        b[1] = p1[1];
        b[2] = q0[1];
        b[3] = q1[1];
    }
};

// KWeightPairSumRun's running values: the pair's states and four sums, each
// frame adding yL² then yR² to every sum.
template <bool kPlain>
struct PairSums {
    Lanes c1, c2;
    PairState st;
    v2d t0, t1;
    PairSums(const KCoefs& s1, const KCoefs& s2, const double* a, const double* b, double sum0, double sum1,
             double sum2, double sum3)
        : c1(s1), c2(s2), st(a, b), t0{sum0, sum1}, t1{sum2, sum3} {}
    inline __attribute__((always_inline)) void Step(v2d x) {
        const v2d y = Cascade<kPlain>(c1, c2, x, st.p0, st.p1, st.q0, st.q1);
        const v2d sq = y * y;
        const v2d sL = {sq[0], sq[0]}, sR = {sq[1], sq[1]};
        t0 = t0 + sL;
        t0 = t0 + sR;
        t1 = t1 + sL;
        t1 = t1 + sR;
    }
    // Two interleaved frames {L0, R0, L1, R1}.
    inline void Two(const float* f) {
        One(f);
        One(f + 2);
    }
    inline void One(const float* f) { Step(v2d{(double)f[0], (double)f[1]}); }
    void Store(double* a, double* b, double& sum0, double& sum1, double& sum2, double& sum3) const {
        st.Store(a, b);
        sum0 = t0[0];
        sum1 = t0[1];
        sum2 = t1[0];
        sum3 = t1[1];
    }
};

// A span's running values of the slots' measure between block ends: the stages' lanes,
// the filters' states and four sums ({dry, wet} of slot 0 and of slot 1). With `same`
// the four sums are equal and take the same additions, so lane 0 of t0 stands for them.
struct SpanSums {
    Lanes c1, c2;
    PairState st;
    v2d t0{}, t1{};
    bool same = false;
};

// A span stepped frame by frame, in the order the slots take it (one K-weighting on the
// shared states, each frame adding yL² then yR² to every sum).
template <bool kPlain>
struct SpanRun : SpanSums {
    explicit SpanRun(const SpanSums& s) : SpanSums(s) {}
    inline __attribute__((always_inline)) void Step(v2d x) {
        const v2d y = Cascade<kPlain>(c1, c2, x, st.p0, st.p1, st.q0, st.q1);
        const v2d sq = y * y;
        if (same) {
            double v = t0[0];
            v += sq[0];
            v += sq[1];
            t0[0] = v;
        } else {
            const v2d sL = {sq[0], sq[0]}, sR = {sq[1], sq[1]};
            t0 = t0 + sL;
            t0 = t0 + sR;
            t1 = t1 + sL;
            t1 = t1 + sR;
        }
    }
    inline __attribute__((always_inline)) void One(const float* f) { Step(v2d{(double)f[0], (double)f[1]}); }
    inline __attribute__((always_inline)) void Two(const float* f) {
        One(f);
        One(f + 2);
    }
};

}  // namespace kweight

// Two independent signals through the same two stages at once; a and b point
// to four states each. Same arithmetic as two KWeight calls.
inline void KWeightPair(const KCoefs& s1, const KCoefs& s2, double* a, double* b, double xa, double xb,
                        double& ya, double& yb) {
    kweight::PairState st(a, b);
    const kweight::v2d y = kweight::Cascade<false>(kweight::Lanes(s1), kweight::Lanes(s2),
                                                   kweight::v2d{xa, xb}, st.p0, st.p1, st.q0, st.q1);
    st.Store(a, b);
    ya = y[0];
    yb = y[1];
}

// KWeightPair over a run of interleaved stereo frames {L, R} (the pair is
// L and R), each frame adding yL² then yR² to each of the four sums. Same
// arithmetic per value as the frame-by-frame pair; states in registers.
void KWeightPairSumRun(const KCoefs& s1, const KCoefs& s2, double* a, double* b, const float* frames,
                       int count, double& sum0, double& sum1, double& sum2, double& sum3);

// A K-weighted comparison of two stereo signals (before and after something) in 10 ms blocks.
struct KPairMeasure {
    double states[4][4] = {};  // before L, after L, before R, after R
    KCoefs stage1, stage2;
    int period = 480;  // frames per block
    int count = 0;     // frames in the current block
};

struct AutoGain : KPairMeasure {
    // Input and output squares of the current block, and the totals of the accepted blocks.
    double inSum = 0.0, outSum = 0.0;
    double inTotal = 0.0, outTotal = 0.0;
    int accepted = 0;
    int target = 400;
    bool active = false;
    float resultDb = 0.0f;
    int resultCount = 0;

    void ClearStates();
    // Ends a 10 ms block with its two sums of squares: a block above -70 LUFS joins the
    // totals, and once enough have joined the result is refreshed (then true).
    bool CloseBlock(double inSquares, double outSquares);
    // The stereo measurement over a run of frames, exactly as frame by frame:
    // start when not active, nothing once the result stands, else each frame's
    // input (dry) and output K-weighted into the block sums, a block closing
    // every period frames; a block only counts while listenBand is -1, and
    // the run stops at the block that brings the result.
    void RunStereo(const float* inL, const float* inR, const float* outL, const float* outR, int frames,
                   const std::atomic<int>& listenBand);
};

// Before is the slot's dry signal, after its wet one.
struct SlotMatch : KPairMeasure {
    double dryBlocks[300] = {}, wetBlocks[300] = {};
    int ringIndex = 0;
    int ringCount = 0;
    double rate = 48000.0;
    double drySum = 0.0, wetSum = 0.0;
    double dryTotal = 0.0, wetTotal = 0.0;
    float matchDb = 0.0f;
    float matchGain = 1.0f;
    float matchGainTarget = 1.0f;
    float matchGainStep = 0.0f;
    float matchCoef = 0.019801326f;

    void Prepare(double rate);
};

}  // namespace chstrip
