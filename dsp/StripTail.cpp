// The chunk's last pass: meters, correlation and the work that waited for it
// (the slots' shared K-weighting, a flat EQ's states), all reading buffers the
// chunk has finished with.
#include "dsp/Strip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dsp/StripShared.h"
#include "dsp/WidePath.h"

#if ZV_SVF_PAIR
#include <immintrin.h>
#endif

namespace chstrip {

void Strip::FlushEqDefer() {
    const int n = eqDeferCount;
    if (n == 0) return;
    eqDeferCount = 0;
#if ZV_SVF_PAIR
    EqModule::FlatLanes lanes(eq);
    for (int i = 0; i < n; ++i) lanes.Step(eqDefer[0][i], eqDefer[1][i]);
    lanes.Store(eq);
#endif
}

void Strip::FlushGateDefer() {
    const int n = gateDeferCount;
    gateDeferCount = 0;
    gate.RunDeferred(gateDefer, n);
}

#if ZV_SVF_PAIR
namespace {

// Two meters whose running values are the same bit for bit.
bool SameRunning(const LevelMeter& a, const LevelMeter& b) {
    const float fa[] = {a.coef, a.ms, a.peak, a.msL, a.msR, a.peakL, a.peakR, a.diffMs, a.sumMs, a.monoCoef};
    const float fb[] = {b.coef, b.ms, b.peak, b.msL, b.msR, b.peakL, b.peakR, b.diffMs, b.sumMs, b.monoCoef};
    return a.channels == b.channels && std::memcmp(fa, fb, sizeof fa) == 0;
}

// Equal samples (+0 and -0 alike: a meter sees only squares and magnitudes).
bool SameSamples(const float* a, const float* b, int n) {
    __m128 diff = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        diff = _mm_or_ps(diff, _mm_cmpneq_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    bool same = _mm_movemask_ps(diff) == 0;
    for (; i < n; ++i) same = same && a[i] == b[i];
    return same;
}

// The meters of a chunk whose output is its input (a transparent strip), both
// standing where they stood alike: the output meter is the input meter once
// more, so it is run once and copied.
struct OneMeter {
    meterlanes::MeterCorr one;
    LevelMeter& out;
    explicit OneMeter(meterlanes::StereoMeters& m)
        : one(m.inMeter, m.il, m.ir, m.ol, m.orr, m.c.d4[0], m.lr, m.ll, m.rr), out(m.outMeter) {}
    static bool Applies(const meterlanes::StereoMeters& m, int frames) {
        return SameRunning(m.inMeter, m.outMeter) && SameSamples(m.il, m.ol, frames) &&
               SameSamples(m.ir, m.orr, frames);
    }
    inline void Four(int i) { one.Four(i); }
    void Finish(int i, int frames) {
        one.Finish(i, frames);
        const LevelMeter& a = one.meter;
        LevelMeter& b = out;
        b.ms = a.ms;
        b.peak = a.peak;
        b.msL = a.msL;
        b.msR = a.msR;
        b.peakL = a.peakL;
        b.peakR = a.peakR;
        b.diffMs = a.diffMs;
        b.sumMs = a.sumMs;
        b.channels = a.channels;
    }
};

// Both meters and the correlation, four frames at a time.
struct BothMeters {
    meterlanes::StereoMeters& m;
    inline void Four(int i) { m.Four(i); }
    void Finish(int i, int frames) { m.Finish(i, frames); }
};

#define ZV_AVX_INLINE ZV_AVX __attribute__((always_inline)) inline

ZV_AVX_INLINE __m256 Join8(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// Eight smoothed meter values in one AVX register, each lane with the SSE2 loop's
// arithmetic (Meter::FourSmoothed): four steps without the floor while no lane can
// reach it, and taken again with it when one of them did.
struct WideSmoothed {
    __m256 v, coef, floor, clear;
    ZV_AVX_INLINE void OnePole(__m256 x) {
        const __m256 vc = _mm256_mul_ps(v, coef);
        v = _mm256_sub_ps(_mm256_add_ps(v, _mm256_mul_ps(x, coef)), vc);
    }
    ZV_AVX_INLINE void Four(const __m256 x[4]) {
        if (__builtin_expect(_mm256_movemask_ps(_mm256_cmp_ps(v, clear, _CMP_GE_OQ)) == 255, 1)) {
            for (int k = 0; k < 4; ++k) OnePole(x[k]);
            return;
        }
        const __m256 zero = _mm256_setzero_ps();
        const __m256 start = v;
        __m256 low = zero;
        for (int k = 0; k < 4; ++k) {
            OnePole(x[k]);
            low = _mm256_or_ps(low, _mm256_andnot_ps(_mm256_cmp_ps(v, zero, _CMP_EQ_OQ),
                                                     _mm256_cmp_ps(v, floor, _CMP_LT_OQ)));
        }
        if (__builtin_expect(_mm256_movemask_ps(low) != 0, 0)) {
            v = start;
            for (int k = 0; k < 4; ++k) {
                OnePole(x[k]);
                v = _mm256_andnot_ps(_mm256_cmp_ps(v, floor, _CMP_LT_OQ), v);
            }
        }
    }
};

// Four frames' rows {a, b, c, d} of each half as the frames' columns.
ZV_AVX_INLINE void Transpose(__m256 a, __m256 b, __m256 c, __m256 d, __m256 x[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t2 = _mm256_unpacklo_ps(c, d);
    const __m256 t1 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    x[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    x[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    x[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    x[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Four frames' meter inputs in each half of L and R, as Meter::Inputs makes them: the
// peaks raised, the squares, their sum and half-sum, the difference squared.
struct MeterInputs8 {
    __m256 s, h, l2, r2, d2;
    ZV_AVX_INLINE MeterInputs8(__m256 L, __m256 R, __m256& pl, __m256& pr) {
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        pl = _mm256_max_ps(_mm256_and_ps(L, absMask), pl);
        pr = _mm256_max_ps(_mm256_and_ps(R, absMask), pr);
        l2 = _mm256_mul_ps(L, L);
        r2 = _mm256_mul_ps(R, R);
        s = _mm256_add_ps(l2, r2);
        h = _mm256_mul_ps(s, _mm256_set1_ps(0.5f));
        const __m256 d = _mm256_sub_ps(L, R);
        d2 = _mm256_mul_ps(d, d);
    }
};

// BothMeters with the two meters' smoothed values in one AVX register ({in |
// out}, each half one meter's lanes): when either meter's floor would have acted
// both halves take their four frames again with it, which leaves the other half
// as it was.
struct BothMetersWide {
    meterlanes::StereoMeters& m;
    WideSmoothed sm;
    __m256 pl, pr;
    ZV_AVX_INLINE explicit BothMetersWide(meterlanes::StereoMeters& meters)
        : m(meters),
          sm{Join8(m.a.v, m.b.v), Join8(m.a.coef, m.b.coef), Join8(m.a.floor, m.b.floor),
             Join8(m.a.clear, m.b.clear)},
          pl(Join8(m.a.pl, m.b.pl)),
          pr(Join8(m.a.pr, m.b.pr)) {}
    ZV_AVX_INLINE void Four(int i) {
        const __m128 OL = _mm_loadu_ps(m.ol + i), OR = _mm_loadu_ps(m.orr + i);
        const MeterInputs8 in(Join8(_mm_loadu_ps(m.il + i), OL), Join8(_mm_loadu_ps(m.ir + i), OR), pl, pr);
        __m256 x[4];
        Transpose(in.h, in.l2, in.r2, in.d2, x);
        sm.Four(x);
        m.sums.Four(_mm256_castps256_ps128(in.s), _mm256_extractf128_ps(in.s, 1));
        m.c.Four(OL, OR);
    }
    ZV_AVX_INLINE void Finish(int i, int frames) {
        m.a.v = _mm256_castps256_ps128(sm.v);
        m.b.v = _mm256_extractf128_ps(sm.v, 1);
        m.a.pl = _mm256_castps256_ps128(pl);
        m.b.pl = _mm256_extractf128_ps(pl, 1);
        m.a.pr = _mm256_castps256_ps128(pr);
        m.b.pr = _mm256_extractf128_ps(pr, 1);
        m.Finish(i, frames);
    }
};

// OneMeter with the meter's smoothed values and its sum in one AVX register,
// {ms, msL, msR, diffMs | sumMs, 0, 0, 0}: the sum takes StepSum's steps in its
// lane (never floored), and the four frames' inputs {h, l2, r2, d2 | sum} come out
// of one transpose.
struct OneMeterWide {
    OneMeter base;
    WideSmoothed sm;
    __m256 pl, pr;  // the same frames' peaks in both halves
    ZV_AVX_INLINE explicit OneMeterWide(meterlanes::StereoMeters& m) : base(m) {
        const meterlanes::Meter& a = base.one.a;
        const __m128 never = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        sm = {Join8(a.v, a.sm), Join8(a.coef, a.monoCoef), Join8(a.floor, never), Join8(a.clear, never)};
        pl = Join8(a.pl, a.pl);
        pr = Join8(a.pr, a.pr);
    }
    ZV_AVX_INLINE void Four(int i) {
        meterlanes::MeterCorr& mc = base.one;
        const MeterInputs8 in(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(mc.il + i)),
                              _mm256_broadcast_ps(reinterpret_cast<const __m128*>(mc.ir + i)), pl, pr);
        const __m256 zero = _mm256_setzero_ps();
        __m256 x[4];
        Transpose(_mm256_permute2f128_ps(in.h, in.s, 0x20), _mm256_blend_ps(in.l2, zero, 0xf0),
                  _mm256_blend_ps(in.r2, zero, 0xf0), _mm256_blend_ps(in.d2, zero, 0xf0), x);
        sm.Four(x);
        mc.c.Four(_mm_loadu_ps(mc.ol + i), _mm_loadu_ps(mc.orr + i));
    }
    ZV_AVX_INLINE void Finish(int i, int frames) {
        meterlanes::Meter& a = base.one.a;
        a.v = _mm256_castps256_ps128(sm.v);
        a.sm = _mm256_extractf128_ps(sm.v, 1);
        a.pl = _mm256_castps256_ps128(pl);
        a.pr = _mm256_castps256_ps128(pr);
        base.Finish(i, frames);
    }
};

// The queued slot frames' job without block ends (the frames wait only while
// none falls due), in the span form of LiveSlots.
template <bool kPlain>
struct PairJob {
    kweight::PairSums<kPlain>& p;
    int ToBlockEnd() const { return std::numeric_limits<int>::max(); }
    kweight::PairSums<kPlain> Take() const { return p; }
    void Put(const kweight::PairSums<kPlain>& r, int /*n*/) { p = r; }
    using RunWide = kweight::FusedSums<kPlain>;
    ZV_AVX inline __attribute__((always_inline)) RunWide TakeWide() const {
        return RunWide(p.c1, p.c2, p.st, p.t0, p.t1, false);
    }
    ZV_AVX inline __attribute__((always_inline)) void PutWide(RunWide& r, int /*n*/) {
        r.Store(p.st, p.t0, p.t1);
    }
};

// The meters, the slots' measure and the flat EQ's states in one pass: three
// chains that each wait on their own last frame, so stepped side by side they
// overlap. Each chain steps in its own order through its own frames; only the
// steps of different chains interleave. The slots' measure runs span by span
// between block ends, every running value a local, so it stays in registers.
// One body for each width of lanes (the wider one is compiled for AVX).
// Four meter frames and four of the gate's detector every fourth frame of another chain.
#define ZV_TAIL_PASS_METERS(cond)  \
    if (cond) {                    \
        if (mi + 4 <= frames) {    \
            meters.Four(mi);       \
            mi += 4;               \
        }                          \
        if (gi + 4 <= gateCount) { \
            gl.Four(gm + gi);      \
            gi += 4;               \
        }                          \
    }
#define ZV_TAIL_PASS_BODY(EqLanes, Take, Put)                       \
    EqModule& eqm = d.eq;                                           \
    const float *eqL = d.eqL, *eqR = d.eqR, *gm = d.gateM;          \
    const int eqCount = d.eqCount, gateCount = d.gateCount;         \
    EqLanes eq(eqm, d.blocks, eqCount);                             \
    GatePeakLanes gl(d.gate.peakDecay, d.gate.peak);                \
    int e = 0, mi = 0, gi = 0;                                      \
    for (int k = 0; k < pendCount;) {                               \
        const int span = std::min(pendCount - k, kw.ToBlockEnd());  \
        auto run = kw.Take();                                       \
        const float* f = pend + 2 * k;                              \
        int j = 0;                                                  \
        for (; j + 2 <= span && e + 2 <= eqCount; j += 2, e += 2) { \
            run.Two(f + 2 * j);                                     \
            eq.Pair(eqL, eqR, e);                                   \
            ZV_TAIL_PASS_METERS(j & 2)                              \
        }                                                           \
        for (; j + 2 <= span; j += 2) {                             \
            run.Two(f + 2 * j);                                     \
            ZV_TAIL_PASS_METERS(j & 2)                              \
        }                                                           \
        if (j < span) run.One(f + 2 * j);                           \
        kw.Put(run, span);                                          \
        k += span;                                                  \
    }                                                               \
    for (; e < eqCount; ++e) {                                      \
        eq.One(eqL, eqR, e);                                        \
        ZV_TAIL_PASS_METERS((e & 3) == 3)                           \
    }                                                               \
    if (eqCount > 0) eq.Finish(eqm, eqL, eqR, eqCount);             \
    for (; gi + 4 <= gateCount; gi += 4) gl.Four(gm + gi);          \
    for (; gi < gateCount; ++gi) gl.One(gm[gi]);                    \
    if (gateCount > 0) d.gate.TakeDeferred(gl.pk);                  \
    meters.Finish(mi, frames);

// Runs nothing: the tail pass without slot frames.
struct NoSlotJob {
    struct Run {
        void Two(const float*) {}
        void One(const float*) {}
    };
    int ToBlockEnd() const { return std::numeric_limits<int>::max(); }
    Run Take() const { return {}; }
    void Put(const Run&, int) {}
    Run TakeWide() const { return {}; }
    void PutWide(const Run&, int) {}
};

// The work that waited for the chunk's last pass beside the slots' measure: a
// flat EQ's input frames and an open gate's key magnitudes.
struct Waiting {
    EqModule& eq;
    const float *eqL, *eqR;
    int eqCount;
    Gate& gate;
    const float* gateM;
    int gateCount;
    FlatEqBlocks& blocks;
};

// The flat EQ's states frame by frame, as its own flat path steps them.
struct FlatLanesFrames {
    EqModule::FlatLanes q;
    FlatLanesFrames(const EqModule& m, FlatEqBlocks&, int) : q(m) {}
    inline __attribute__((always_inline)) void Pair(const float* l, const float* r, int e) {
        q.Step(l[e], r[e]);
        q.Step(l[e + 1], r[e + 1]);
    }
    inline __attribute__((always_inline)) void One(const float* l, const float* r, int e) {
        q.Step(l[e], r[e]);
    }
    void Finish(EqModule& m, const float*, const float*, int) { q.Store(m); }
};

template <class MeterJob, class Job>
void TailPass(MeterJob& meters, int frames, Job& kw, const float* pend, int pendCount, const Waiting& d) {
    ZV_TAIL_PASS_BODY(FlatLanesFrames, Take, Put)
}

// With AVX the flat EQ's eight lanes ({section k ch0, k ch1, k+1 ch0, k+1 ch1},
// k = 0, 2) take 16 frames in one step of the states (FlatEqBlocks), the states
// in double; the frames after the last whole block step one by one.
void MakeFlatBlocks(FlatEqBlocks& t, const float (&key)[3][8]) {
    for (int i = 0; i < 8; ++i) {
        const double t1 = key[0][i], t2 = key[1][i], t3 = key[2][i];
        // One frame: ic1' = (t1 - 1) ic1 - t2 ic2 + t2 x, ic2' = t2 ic1 + (1 - t3) ic2 + t3 x.
        const double a[2][2] = {{t1 - 1.0, -t2}, {t2, 1.0 - t3}};
        double g0 = t2, g1 = t3;  // A^j B
        for (int j = 0; j < 16; ++j) {
            t.g[j][0][i] = (float)g0;
            t.g[j][1][i] = (float)g1;
            const double n0 = a[0][0] * g0 + a[0][1] * g1, n1 = a[1][0] * g0 + a[1][1] * g1;
            g0 = n0;
            g1 = n1;
        }
        double p[2][2] = {{a[0][0], a[0][1]}, {a[1][0], a[1][1]}};
        for (int sq = 0; sq < 4; ++sq) {  // A^2, A^4, A^8, A^16
            const double q[2][2] = {
                {p[0][0] * p[0][0] + p[0][1] * p[1][0], p[0][0] * p[0][1] + p[0][1] * p[1][1]},
                {p[1][0] * p[0][0] + p[1][1] * p[1][0], p[1][0] * p[0][1] + p[1][1] * p[1][1]}};
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c) p[r][c] = q[r][c];
        }
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                t.p[r][c][i] = p[r][c];
                t.a[r][c][i] = a[r][c];
            }
        t.b[0][i] = t2;
        t.b[1][i] = t3;
    }
    std::memcpy(t.key, key, sizeof key);
    t.made = true;
}

struct FlatBlocksWide {
    const FlatEqBlocks& t;
    __m256d s1[2], s2[2];  // ic1, ic2 of lanes 0-3 and 4-7
    int done = 0;          // frames the states are stepped through
    ZV_AVX_INLINE static FlatEqBlocks& Tables(const EqModule::FlatLanes& q, FlatEqBlocks& t) {
        alignas(32) float key[3][8];
        for (int k = 0; k < 2; ++k) {
            _mm_store_ps(&key[0][4 * k], q.a1[k]);
            _mm_store_ps(&key[1][4 * k], q.a2[k]);
            _mm_store_ps(&key[2][4 * k], q.a3[k]);
        }
        if (!t.made || std::memcmp(key, t.key, sizeof key) != 0) MakeFlatBlocks(t, key);
        return t;
    }
    // Nothing to step (count 0): the tables stay as they are, whatever the EQ's sections now.
    ZV_AVX_INLINE FlatBlocksWide(const EqModule& m, FlatEqBlocks& blocks, int count)
        : FlatBlocksWide(EqModule::FlatLanes(m), blocks, count) {}
    ZV_AVX_INLINE FlatBlocksWide(const EqModule::FlatLanes& q, FlatEqBlocks& blocks, int count)
        : t(count > 0 ? Tables(q, blocks) : blocks) {
        for (int k = 0; k < 2; ++k) {
            s1[k] = _mm256_cvtps_pd(q.ic1[k]);
            s2[k] = _mm256_cvtps_pd(q.ic2[k]);
        }
    }
    ZV_AVX_INLINE __m256d Load(const double* p, int k) const { return _mm256_load_pd(p + 4 * k); }
    // Frames f .. f+15.
    ZV_AVX_INLINE void Block(const float* l, const float* r, int f) {
        alignas(16) float pairs[32];
        for (int k = 0; k < 16; k += 4) {
            const __m128 L = _mm_loadu_ps(l + f + k), R = _mm_loadu_ps(r + f + k);
            _mm_store_ps(pairs + 2 * k, _mm_unpacklo_ps(L, R));
            _mm_store_ps(pairs + 2 * k + 4, _mm_unpackhi_ps(L, R));
        }
        __m256 u[2][2] = {{_mm256_setzero_ps(), _mm256_setzero_ps()},
                          {_mm256_setzero_ps(), _mm256_setzero_ps()}};
        for (int k = 0; k < 16; ++k) {
            const __m256 x =
                _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(pairs + 2 * k)));
            u[0][k & 1] = _mm256_fmadd_ps(_mm256_load_ps(t.g[15 - k][0]), x, u[0][k & 1]);
            u[1][k & 1] = _mm256_fmadd_ps(_mm256_load_ps(t.g[15 - k][1]), x, u[1][k & 1]);
        }
        const __m256 v1 = _mm256_add_ps(u[0][0], u[0][1]), v2 = _mm256_add_ps(u[1][0], u[1][1]);
        const __m256d in1[2] = {_mm256_cvtps_pd(_mm256_castps256_ps128(v1)),
                                _mm256_cvtps_pd(_mm256_extractf128_ps(v1, 1))};
        const __m256d in2[2] = {_mm256_cvtps_pd(_mm256_castps256_ps128(v2)),
                                _mm256_cvtps_pd(_mm256_extractf128_ps(v2, 1))};
        for (int k = 0; k < 2; ++k) {
            const __m256d n1 = _mm256_fmadd_pd(Load(&t.p[0][0][0], k), s1[k],
                                               _mm256_fmadd_pd(Load(&t.p[0][1][0], k), s2[k], in1[k]));
            const __m256d n2 = _mm256_fmadd_pd(Load(&t.p[1][0][0], k), s1[k],
                                               _mm256_fmadd_pd(Load(&t.p[1][1][0], k), s2[k], in2[k]));
            s1[k] = n1;
            s2[k] = n2;
        }
        done = f + 16;
    }
    ZV_AVX_INLINE void Frame(float l, float r) {
        const __m256d x = _mm256_setr_pd(l, r, l, r);
        for (int k = 0; k < 2; ++k) {
            const __m256d n1 = _mm256_fmadd_pd(
                Load(&t.a[0][0][0], k), s1[k],
                _mm256_fmadd_pd(Load(&t.a[0][1][0], k), s2[k], _mm256_mul_pd(Load(&t.b[0][0], k), x)));
            const __m256d n2 = _mm256_fmadd_pd(
                Load(&t.a[1][0][0], k), s1[k],
                _mm256_fmadd_pd(Load(&t.a[1][1][0], k), s2[k], _mm256_mul_pd(Load(&t.b[1][0], k), x)));
            s1[k] = n1;
            s2[k] = n2;
        }
    }
    // Frames e and e + 1 are in: a block that ends with them runs now.
    ZV_AVX_INLINE void Pair(const float* l, const float* r, int e) {
        if (((e + 2) & 15) == 0) Block(l, r, e - 14);
    }
    ZV_AVX_INLINE void One(const float* l, const float* r, int e) {
        if (((e + 1) & 15) == 0) Block(l, r, e - 15);
    }
    ZV_AVX_INLINE void Finish(EqModule& m, const float* l, const float* r, int count) {
        for (int i = done; i < count; ++i) Frame(l[i], r[i]);
        EqModule::FlatLanes q(m);
        for (int k = 0; k < 2; ++k) {
            q.ic1[k] = _mm256_cvtpd_ps(s1[k]);
            q.ic2[k] = _mm256_cvtpd_ps(s2[k]);
        }
        q.Store(m);
    }
};

template <class MeterJob, class Job>
ZV_AVX void TailPassAvx(MeterJob meters, int frames, Job& kw, const float* pend, int pendCount,
                        const Waiting& d) {
    ZV_TAIL_PASS_BODY(FlatBlocksWide, TakeWide, PutWide)
}
#undef ZV_TAIL_PASS_BODY
#undef ZV_TAIL_PASS_METERS
#undef ZV_AVX_INLINE

template <class Job>
ZV_AVX void TailPassOneMeter(meterlanes::StereoMeters& m, int frames, Job& kw, const float* pend,
                             int pendCount, const Waiting& d) {
    OneMeterWide one(m);
    TailPassAvx(one, frames, kw, pend, pendCount, d);
}

template <class Job>
ZV_AVX void TailPassWideMeters(meterlanes::StereoMeters& m, int frames, Job& kw, const float* pend,
                               int pendCount, const Waiting& d) {
    BothMetersWide both(m);
    TailPassAvx(both, frames, kw, pend, pendCount, d);
}

// The tail pass with the widest lanes this processor has, the meters run as
// the chunk allows.
template <class Job>
void TailPassBest(meterlanes::StereoMeters& m, int frames, Job& kw, const float* pend, int pendCount,
                  const Waiting& d) {
    const bool wide = widepath::Enabled();
    if (OneMeter::Applies(m, frames)) {
        if (wide) {
            TailPassOneMeter(m, frames, kw, pend, pendCount, d);
        } else {
            OneMeter one(m);
            TailPass(one, frames, kw, pend, pendCount, d);
        }
    } else if (wide) {
        TailPassWideMeters(m, frames, kw, pend, pendCount, d);
    } else {
        BothMeters both{m};
        TailPass(both, frames, kw, pend, pendCount, d);
    }
}

}  // namespace
#endif

void Strip::RunTail(const float* il, const float* ir, const float* ol, const float* orr, int frames) {
    if (frames <= 0) return;
#if ZV_SVF_PAIR
    meterlanes::StereoMeters m(inMeter, il, ir, outMeter, ol, orr, corrDecay, corrLR, corrLL, corrRR);
    const int pendCount = slotPendCount;
    const Waiting d{eq, eqDefer[0], eqDefer[1], eqDeferCount, gate, gateDefer, gateDeferCount, eqBlocks};
    eqDeferCount = 0;
    gateDeferCount = 0;
    if (pendCount == 0) {
        NoSlotJob none;
        TailPassBest(m, frames, none, nullptr, 0, d);
        return;
    }
    slotPendCount = 0;
    const bool live = slotPendLive;
    slotPendLive = false;
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    const float* pend = &slotPend[0][0];
    const auto run = [&](auto plain) {
        constexpr bool kPlain = decltype(plain)::value;
        if (live) {
            LiveSlots<kPlain> kw(*this);
            TailPassBest(m, frames, kw, pend, pendCount, d);
            kw.Store();
        } else {
            kweight::PairSums<kPlain> sums(m0.stage1, m0.stage2, m0.states[0], m0.states[2], m0.drySum,
                                           m0.wetSum, m1.drySum, m1.wetSum);
            PairJob<kPlain> kw{sums};
            TailPassBest(m, frames, kw, pend, pendCount, d);
            if (pendCount > 0)
                sums.Store(m0.states[0], m0.states[2], m0.drySum, m0.wetSum, m1.drySum, m1.wetSum);
        }
    };
    if (kweight::PlainHighPass(m0.stage2))
        run(std::true_type{});
    else
        run(std::false_type{});
#else
    RunStereoMeters(inMeter, il, ir, outMeter, ol, orr, frames, corrDecay, corrLR, corrLL, corrRR);
#endif
}

}  // namespace chstrip
