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

// The meters over the chunk. When the output is the input (a transparent
// strip) and both meters stand where they stood alike, the output meter is the
// input meter once more: it is run once and copied.
void Meters(meterlanes::StereoMeters& m, int frames) {
    if (SameRunning(m.inMeter, m.outMeter) && SameSamples(m.il, m.ol, frames) &&
        SameSamples(m.ir, m.orr, frames)) {
        meterlanes::MeterCorr one(m.inMeter, m.il, m.ir, m.ol, m.orr, m.c.d4[0], m.lr, m.ll, m.rr);
        one.Finish(frames);
        const LevelMeter& a = m.inMeter;
        LevelMeter& b = m.outMeter;
        b.ms = a.ms;
        b.peak = a.peak;
        b.msL = a.msL;
        b.msR = a.msR;
        b.peakL = a.peakL;
        b.peakR = a.peakR;
        b.diffMs = a.diffMs;
        b.sumMs = a.sumMs;
        b.channels = a.channels;
        return;
    }
    m.Finish(0, frames);
}

// The queued slot frames' job without block ends (the frames wait only while
// none falls due), in the span form of LiveSlots.
template <bool kPlain>
struct PairJob {
    kweight::PairSums<kPlain>& p;
    int ToBlockEnd() const { return std::numeric_limits<int>::max(); }
    kweight::PairSums<kPlain> Take() const { return p; }
    void Put(const kweight::PairSums<kPlain>& r, int /*n*/) { p = r; }
};

// The meters first, then the slots' measure beside the EQ's states: together
// their running values would not fit the vector registers. Each chain steps in
// its own order through its own frames; only the steps of different chains
// interleave. The slots' measure runs span by span between block ends, every
// running value a local, so it stays in registers. One body for each width of
// EQ lanes (the wider one is compiled for AVX).
#define ZV_TAIL_PASS_BODY(EqLanes)                                  \
    Meters(meters, frames);                                         \
    EqLanes eq(eqm);                                                \
    int e = 0;                                                      \
    for (int k = 0; k < pendCount;) {                               \
        const int span = std::min(pendCount - k, kw.ToBlockEnd());  \
        auto run = kw.Take();                                       \
        const float* f = pend + 2 * k;                              \
        int j = 0;                                                  \
        for (; j + 2 <= span && e + 2 <= eqCount; j += 2, e += 2) { \
            run.Two(f + 2 * j);                                     \
            eq.Step(eqL[e], eqR[e]);                                \
            eq.Step(eqL[e + 1], eqR[e + 1]);                        \
        }                                                           \
        for (; j + 2 <= span; j += 2) run.Two(f + 2 * j);           \
        if (j < span) run.One(f + 2 * j);                           \
        kw.Put(run, span);                                          \
        k += span;                                                  \
    }                                                               \
    for (; e < eqCount; ++e) eq.Step(eqL[e], eqR[e]);               \
    if (eqCount > 0) eq.Store(eqm);

template <class Job>
void TailPass(meterlanes::StereoMeters& meters, int frames, Job& kw, const float* pend, int pendCount,
              EqModule& eqm, const float* eqL, const float* eqR, int eqCount) {
    ZV_TAIL_PASS_BODY(EqModule::FlatLanes)
}

// With AVX the flat EQ's two quads of lanes step in one register, each lane
// with FlatLanes' arithmetic (no fused products), so the states are the same.
#define ZV_AVX_INLINE ZV_AVX __attribute__((always_inline)) inline
struct FlatLanesWide {
    __m256 ic1, ic2, t1, t2, t3;
    ZV_AVX_INLINE static __m256 Join(__m128 lo, __m128 hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    ZV_AVX_INLINE explicit FlatLanesWide(const EqModule& m) {
        const EqModule::FlatLanes q(m);
        ic1 = Join(q.ic1[0], q.ic1[1]);
        ic2 = Join(q.ic2[0], q.ic2[1]);
        t1 = Join(q.a1[0], q.a1[1]);
        t2 = Join(q.a2[0], q.a2[1]);
        t3 = Join(q.a3[0], q.a3[1]);
    }
    ZV_AVX_INLINE void Step(float l, float r) {
        const __m256 x = _mm256_setr_ps(l, r, l, r, l, r, l, r);
        const __m256 d = _mm256_sub_ps(x, ic2);
        const __m256 n1 = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(t1, ic1), _mm256_mul_ps(t2, d)), ic1);
        const __m256 n2 =
            _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(ic2, ic2), _mm256_mul_ps(t2, ic1)),
                                        _mm256_mul_ps(t3, d)),
                          ic2);
        ic1 = n1;
        ic2 = n2;
    }
    ZV_AVX_INLINE void Store(EqModule& m) const {
        EqModule::FlatLanes q(m);
        q.ic1[0] = _mm256_castps256_ps128(ic1);
        q.ic1[1] = _mm256_extractf128_ps(ic1, 1);
        q.ic2[0] = _mm256_castps256_ps128(ic2);
        q.ic2[1] = _mm256_extractf128_ps(ic2, 1);
        q.Store(m);
    }
};
#undef ZV_AVX_INLINE

template <class Job>
ZV_AVX void TailPassAvx(meterlanes::StereoMeters& meters, int frames, Job& kw,
                                                const float* pend, int pendCount, EqModule& eqm,
                                                const float* eqL, const float* eqR, int eqCount) {
    ZV_TAIL_PASS_BODY(FlatLanesWide)
}
#undef ZV_TAIL_PASS_BODY

// The tail pass with the widest EQ lanes this processor has.
template <class Job>
inline void TailPassBest(meterlanes::StereoMeters& meters, int frames, Job& kw, const float* pend,
                         int pendCount, EqModule& eqm, const float* eqL, const float* eqR, int eqCount) {
    if (eqCount > 0 && widepath::Enabled())
        TailPassAvx(meters, frames, kw, pend, pendCount, eqm, eqL, eqR, eqCount);
    else
        TailPass(meters, frames, kw, pend, pendCount, eqm, eqL, eqR, eqCount);
}

}  // namespace
#endif

void Strip::RunTail(const float* il, const float* ir, const float* ol, const float* orr, int frames) {
    if (frames <= 0) return;
#if ZV_SVF_PAIR
    meterlanes::StereoMeters m(inMeter, il, ir, outMeter, ol, orr, corrDecay, corrLR, corrLL, corrRR);
    const int pendCount = slotPendCount;
    const int eqCount = eqDeferCount;
    if (pendCount == 0 && eqCount == 0) {
        Meters(m, frames);
        return;
    }
    slotPendCount = 0;
    eqDeferCount = 0;
    const bool live = slotPendLive;
    slotPendLive = false;
    SlotMatch& m0 = slotMatch[0];
    SlotMatch& m1 = slotMatch[1];
    const float* pend = &slotPend[0][0];
    const auto run = [&](auto plain) {
        constexpr bool kPlain = decltype(plain)::value;
        if (live) {
            LiveSlots<kPlain> kw(*this);
            TailPassBest(m, frames, kw, pend, pendCount, eq, eqDefer[0], eqDefer[1], eqCount);
            kw.Store();
        } else {
            kweight::PairSums<kPlain> sums(m0.stage1, m0.stage2, m0.states[0], m0.states[2], m0.drySum,
                                           m0.wetSum, m1.drySum, m1.wetSum);
            PairJob<kPlain> kw{sums};
            TailPassBest(m, frames, kw, pend, pendCount, eq, eqDefer[0], eqDefer[1], eqCount);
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
