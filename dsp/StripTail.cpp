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

// BothMeters with the two meters' smoothed values in one AVX register ({in |
// out}, each half one meter's lanes): each lane does the SSE2 loop's
// arithmetic, and when either meter's floor would have acted both halves take
// their four frames again with it, which leaves the other half as it was.
struct BothMetersWide {
    meterlanes::StereoMeters& m;
    __m256 v, pl, pr, coef, floor, clear;
    ZV_AVX_INLINE explicit BothMetersWide(meterlanes::StereoMeters& meters)
        : m(meters),
          v(Join8(m.a.v, m.b.v)),
          pl(Join8(m.a.pl, m.b.pl)),
          pr(Join8(m.a.pr, m.b.pr)),
          coef(Join8(m.a.coef, m.b.coef)),
          floor(Join8(m.a.floor, m.b.floor)),
          clear(Join8(m.a.clear, m.b.clear)) {}
    ZV_AVX_INLINE void OnePole(__m256 x) {
        const __m256 vc = _mm256_mul_ps(v, coef);
        v = _mm256_sub_ps(_mm256_add_ps(v, _mm256_mul_ps(x, coef)), vc);
    }
    ZV_AVX_INLINE void Four(int i) {
        const __m128 OL = _mm_loadu_ps(m.ol + i), OR = _mm_loadu_ps(m.orr + i);
        const __m256 L = Join8(_mm_loadu_ps(m.il + i), OL), R = Join8(_mm_loadu_ps(m.ir + i), OR);
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        pl = _mm256_max_ps(_mm256_and_ps(L, absMask), pl);
        pr = _mm256_max_ps(_mm256_and_ps(R, absMask), pr);
        const __m256 l2 = _mm256_mul_ps(L, L), r2 = _mm256_mul_ps(R, R);
        const __m256 s = _mm256_add_ps(l2, r2);
        const __m256 h = _mm256_mul_ps(s, _mm256_set1_ps(0.5f));
        const __m256 d = _mm256_sub_ps(L, R);
        const __m256 d2 = _mm256_mul_ps(d, d);
        // Per half: frames as rows {h, l2, r2, d2}.
        const __m256 t0 = _mm256_unpacklo_ps(h, l2), t2 = _mm256_unpacklo_ps(r2, d2);
        const __m256 t1 = _mm256_unpackhi_ps(h, l2), t3 = _mm256_unpackhi_ps(r2, d2);
        const __m256 x[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                             _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
        if (__builtin_expect(_mm256_movemask_ps(_mm256_cmp_ps(v, clear, _CMP_GE_OQ)) == 255, 1)) {
            for (int k = 0; k < 4; ++k) OnePole(x[k]);
        } else {
            FloorSteps(x);
        }
        m.sums.Four(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
        m.c.Four(OL, OR);
    }
    // Four steps near the floor, as Meter::FourSmoothed takes them.
    ZV_AVX_INLINE void FloorSteps(const __m256 x[4]) {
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
    ZV_AVX_INLINE void Finish(int i, int frames) {
        m.a.v = _mm256_castps256_ps128(v);
        m.b.v = _mm256_extractf128_ps(v, 1);
        m.a.pl = _mm256_castps256_ps128(pl);
        m.b.pl = _mm256_extractf128_ps(pl, 1);
        m.a.pr = _mm256_castps256_ps128(pr);
        m.b.pr = _mm256_extractf128_ps(pr, 1);
        m.Finish(i, frames);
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
#define ZV_TAIL_PASS_BODY(EqLanes)                                  \
    EqModule& eqm = d.eq;                                           \
    const float *eqL = d.eqL, *eqR = d.eqR, *gm = d.gateM;          \
    const int eqCount = d.eqCount, gateCount = d.gateCount;         \
    EqLanes eq(eqm);                                                \
    GatePeakLanes gl(d.gate.peakDecay, d.gate.peak);                \
    int e = 0, mi = 0, gi = 0;                                      \
    for (int k = 0; k < pendCount;) {                               \
        const int span = std::min(pendCount - k, kw.ToBlockEnd());  \
        auto run = kw.Take();                                       \
        const float* f = pend + 2 * k;                              \
        int j = 0;                                                  \
        for (; j + 2 <= span && e + 2 <= eqCount; j += 2, e += 2) { \
            run.Two(f + 2 * j);                                     \
            eq.Step(eqL[e], eqR[e]);                                \
            eq.Step(eqL[e + 1], eqR[e + 1]);                        \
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
        eq.Step(eqL[e], eqR[e]);                                    \
        ZV_TAIL_PASS_METERS((e & 3) == 3)                           \
    }                                                               \
    if (eqCount > 0) eq.Store(eqm);                                 \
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
};

template <class MeterJob, class Job>
void TailPass(MeterJob& meters, int frames, Job& kw, const float* pend, int pendCount, const Waiting& d) {
    ZV_TAIL_PASS_BODY(EqModule::FlatLanes)
}

// With AVX the flat EQ's two quads of lanes step in one register, each lane
// with FlatLanes' arithmetic (no fused products), so the states are the same.
struct FlatLanesWide {
    __m256 ic1, ic2, t1, t2, t3;
    ZV_AVX_INLINE explicit FlatLanesWide(const EqModule& m) {
        const EqModule::FlatLanes q(m);
        ic1 = Join8(q.ic1[0], q.ic1[1]);
        ic2 = Join8(q.ic2[0], q.ic2[1]);
        t1 = Join8(q.a1[0], q.a1[1]);
        t2 = Join8(q.a2[0], q.a2[1]);
        t3 = Join8(q.a3[0], q.a3[1]);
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

template <class MeterJob, class Job>
ZV_AVX void TailPassAvx(MeterJob& meters, int frames, Job& kw, const float* pend, int pendCount,
                        const Waiting& d) {
    ZV_TAIL_PASS_BODY(FlatLanesWide)
}
#undef ZV_TAIL_PASS_BODY
#undef ZV_TAIL_PASS_METERS
#undef ZV_AVX_INLINE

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
        OneMeter one(m);
        if (wide)
            TailPassAvx(one, frames, kw, pend, pendCount, d);
        else
            TailPass(one, frames, kw, pend, pendCount, d);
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
    const Waiting d{eq, eqDefer[0], eqDefer[1], eqDeferCount, gate, gateDefer, gateDeferCount};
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
