// BS.1770 K-weighting and the loudness measurements built on it: auto gain
// and the hosted slots' loudness match.
#pragma once

#include "dsp/Simd.h"
#include "dsp/WidePath.h"

#if ZV_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#define ZV_KWEIGHT_FUSED 1
#include <immintrin.h>
#else
#define ZV_KWEIGHT_FUSED 0
#endif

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
    v2d b0, e1, e2, a1, a2;  // e1, e2: KStage's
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

#if ZV_SSE2
// The two low floats as doubles.
inline v2d Pd(__m128 lo2) { return (v2d)_mm_cvtps_pd(lo2); }
#endif

// The states of two filters as lanes: lane 0 from a, lane 1 from b.
struct PairState {
    v2d p0, p1, q0, q1;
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
#if ZV_SSE2
        const __m128 two = _mm_loadu_ps(f);
        Step(Pd(two));
        Step(Pd(_mm_movehl_ps(two, two)));
#else
        One(f);
        One(f + 2);
#endif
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

#if ZV_KWEIGHT_FUSED
#define ZV_FUSED_INLINE ZV_AVX __attribute__((always_inline)) inline

// PairSums for the wide loops: the same two stages, each product fused into its sum,
// and both stages in one register, {stage 1 L, R | stage 2 L, R}, stage 2 a frame
// behind so that its input is stage 1's last output. Each stage's second state is
// kept as its two parts, the input's share E = e2 x and the last first state P, so
// that the next first state waits on one fused step of the last:
// (e1 x + E) - a2 P - a1 s0 instead of e1 x + (E - a2 P) - a1 s0. The squares of
// a run add up on their own and join the sums when the run is stored. All four
// sums take the same additions; with `same` they are equal and lane 0 of the
// first stands for them.
template <bool kPlain>
struct FusedSums {
    __m256d b0, e1, e2, a1, a2;
    __m256d s0, P, E;
    __m256d sq;   // the run's squares: stage 2's L and R in lanes 2 and 3
    __m128d u;    // stage 1's last output, stage 2's next input
    bool primed;  // stage 1 is a frame ahead
    __m128d t0, t1;
    bool same;
    static ZV_FUSED_INLINE __m256d Both(v2d lo, v2d hi) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256((__m128d)lo), (__m128d)hi, 1);
    }
    ZV_FUSED_INLINE FusedSums(const Lanes& c1, const Lanes& c2, const PairState& st, v2d sums0, v2d sums1,
                              bool allSame)
        : b0(Both(c1.b0, kPlain ? v2d{1.0, 1.0} : c2.b0)),
          e1(Both(c1.e1, c2.e1)),
          e2(Both(c1.e2, c2.e2)),
          a1(Both(c1.a1, c2.a1)),
          a2(Both(c1.a2, c2.a2)),
          s0(Both(st.p0, st.q0)),
          P(_mm256_setzero_pd()),
          E(Both(st.p1, st.q1)),
          sq(_mm256_setzero_pd()),
          u(_mm_setzero_pd()),
          primed(false),
          t0((__m128d)sums0),
          t1((__m128d)sums1),
          same(allSame) {}
    // Both stages one step on X = {x | u}; returns {stage 1's output | stage 2's}.
    ZV_FUSED_INLINE __m256d Both(__m256d X) {
        const __m256d h = _mm256_fnmadd_pd(a2, P, _mm256_fmadd_pd(e1, X, E));
        const __m256d y = _mm256_fmadd_pd(b0, X, s0);
        P = s0;
        s0 = _mm256_fnmadd_pd(a1, s0, h);
        E = _mm256_mul_pd(e2, X);
        return y;
    }
    ZV_FUSED_INLINE void Step(__m128d x) {
        if (__builtin_expect(!primed, 0)) {
            // The run's first frame: stage 1 alone (stage 2 keeps its states).
            const __m256d s0o = s0, Po = P, Eo = E;
            u = _mm256_castpd256_pd128(Both(_mm256_castpd128_pd256(x)));
            s0 = _mm256_blend_pd(s0, s0o, 12);
            P = _mm256_blend_pd(P, Po, 12);
            E = _mm256_blend_pd(E, Eo, 12);
            primed = true;
            return;
        }
        const __m256d y = Both(_mm256_insertf128_pd(_mm256_castpd128_pd256(x), u, 1));
        u = _mm256_castpd256_pd128(y);
        sq = _mm256_fmadd_pd(y, y, sq);
    }
    ZV_FUSED_INLINE void Two(const float* f) {
        const __m128 two4 = _mm_loadu_ps(f);
        Step(_mm_cvtps_pd(two4));
        Step(_mm_cvtps_pd(_mm_movehl_ps(two4, two4)));
    }
    ZV_FUSED_INLINE void One(const float* f) { Step(_mm_setr_pd((double)f[0], (double)f[1])); }
    ZV_FUSED_INLINE void Store(PairState& st, v2d& sums0, v2d& sums1) {
        if (primed) {
            // Stage 2 takes the last frame (stage 1 keeps its states).
            const __m256d s0o = s0, Po = P, Eo = E;
            const __m256d y = Both(_mm256_insertf128_pd(_mm256_setzero_pd(), u, 1));
            sq = _mm256_fmadd_pd(y, y, sq);
            s0 = _mm256_blend_pd(s0, s0o, 3);
            P = _mm256_blend_pd(P, Po, 3);
            E = _mm256_blend_pd(E, Eo, 3);
            primed = false;
        }
        const __m128d hi = _mm256_extractf128_pd(sq, 1);
        const __m128d run = _mm_add_sd(hi, _mm_unpackhi_pd(hi, hi));  // lane 0: the run's L² + R²
        const __m128d both = _mm_unpacklo_pd(run, run);
        t0 = _mm_add_pd(t0, both);
        t1 = _mm_add_pd(t1, both);
        sq = _mm256_setzero_pd();
        const __m256d second = _mm256_fnmadd_pd(a2, P, E);
        st.p0 = (v2d)_mm256_castpd256_pd128(s0);
        st.q0 = (v2d)_mm256_extractf128_pd(s0, 1);
        st.p1 = (v2d)_mm256_castpd256_pd128(second);
        st.q1 = (v2d)_mm256_extractf128_pd(second, 1);
        sums0 = (v2d)t0;
        sums1 = (v2d)t1;
        if (same) sums0[1] = sums1[0] = sums1[1] = sums0[0];
    }
};
#undef ZV_FUSED_INLINE
#endif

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
