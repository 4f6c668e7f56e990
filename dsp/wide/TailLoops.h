// The chunk's last pass, written once: meters, correlation and the work that waited for
// them (the slots' shared K-weighting, a flat EQ's states, an open gate's detector), all
// reading buffers the chunk has finished with. Three chains that each wait on their own
// last frame, stepped side by side so that they overlap; each steps in its own order
// through its own frames, only the steps of different chains interleave. Per set
// (Policy): SSE2 steps each chain as its plain form does; AVX steps the meters in
// eight-float lanes (the same arithmetic) and fuses the K-weighting and a flat EQ's
// states (within rounding, tested).
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>

#include "dsp/Eq.h"
#include "dsp/wide/MeterLanes.h"
#include "dsp/wide/Tail.h"

#if ZV_SSE2
namespace chstrip::wide {

// An open gate's detector over deferred key magnitudes, four frames at a time with the
// frame loop's arithmetic: frame k's peak is max(decay · peak_{k−1}, m[k]), so over four
// frames it is the larger of the old peak decayed 1 to k + 1 times and each m[i] decayed
// k − i times, the products taken one after another as the frame loop takes them. Only
// the old peak's decays wait on the last four frames. m ≥ +0 holds no NaN; a NaN peak
// loses every comparison, as there.
template <class A>
struct GatePeaks {
    F<A> dv, d1, d2, last;
    F<A> pk;  // the peak in every lane
    float decay;
    GatePeaks(float d, float peak)
        : dv(Splat<A>(d)),
          d1{1.0f, d, d, d},
          d2{1.0f, 1.0f, d, d},
          last{1.0f, 1.0f, 1.0f, d},
          pk(peak),
          decay(d) {}
    // The four frames' peaks.
    ZV_LANES F<A> Four(const float* m) {
        const F<A> mv = F<A>::load_unaligned(m);
        // r[k] = max over i <= k of m[i] decayed k − i times (0 is below every m).
        F<A> r = xsimd::max(dv * ShiftUp<1>(mv), mv);
        const F<A> r2 = dv * (dv * ShiftUp<2>(r));
        r = xsimd::max(r2, r);
        // The old peak decayed 1 to 4 times; decayed > m ? decayed : m.
        const F<A> pv = xsimd::max(((pk * dv) * d1 * d2) * last, r);
        pk = Spread<3>(pv);
        return pv;
    }
    float Peak() const { return First(pk); }
};

// The gate's deferred detector, as Gate::RunDeferred steps it.
template <class A>
inline float GateDetector(float decay, float peak, const float* m, int n) {
    GatePeaks<A> g(decay, peak);
    int j = 0;
    for (; j + 4 <= n; j += 4) g.Four(m + j);
    float pk = g.Peak();
    for (; j < n; ++j) {
        const float decayed = decay * pk;
        pk = decayed > m[j] ? decayed : m[j];
    }
    return pk;
}

// With the coefficients doubled (t1 = 2 a1, ...) the doubling of band and low moves into
// the products: scaling by 2 is exact, so every value is what 2 * band - ic1 and 2 * low -
// ic2 give, one multiply shorter on the frame-to-frame path.
template <class A>
ZV_LANES void NextStates2(F<A> x, F<A> ic1, F<A> ic2, F<A> t1, F<A> t2, F<A> t3, F<A>& n1, F<A>& n2) {
    const F<A> d = x - ic2;
    n1 = (t1 * ic1 + t2 * d) - ic1;
    n2 = (((ic2 + ic2) + t2 * ic1) + t3 * d) - ic2;
}

// A flat chain's four sections on both channels, one frame at a time, as the EQ's flat
// path steps them: {section k ch0, k ch1, k+1 ch0, k+1 ch1}, k = 0, 2.
template <class A>
struct FlatLanes {
    F<A> ic1[2], ic2[2], a1[2], a2[2], a3[2];
    explicit FlatLanes(const EqModule& m) {
        for (int q = 0; q < 2; ++q) {
            const F<A> sa = F<A>::load_unaligned(reinterpret_cast<const float*>(&m.mainState[0][2 * q]));
            const F<A> sb = F<A>::load_unaligned(reinterpret_cast<const float*>(&m.mainState[1][2 * q]));
            const F<A> lo = UnpackLo(sa, sb), hi = UnpackHi(sa, sb);
            ic1[q] = LowPairs(lo, hi);
            ic2[q] = HighPairs(lo, hi);
            const F<A> c1 = F<A>::load_aligned(m.chainQuad[q].v[0]);
            const F<A> c2 = F<A>::load_aligned(m.chainQuad[q].v[1]);
            const F<A> c3 = F<A>::load_aligned(m.chainQuad[q].v[2]);
            a1[q] = c1 + c1;
            a2[q] = c2 + c2;
            a3[q] = c3 + c3;
        }
    }
    ZV_LANES void Step(float l, float r) {
        const F<A> x{l, r, l, r};
        for (int q = 0; q < 2; ++q) NextStates2(x, ic1[q], ic2[q], a1[q], a2[q], a3[q], ic1[q], ic2[q]);
    }
    void Store(EqModule& m) const {
        for (int q = 0; q < 2; ++q) {
            const F<A> lo = UnpackLo(ic1[q], ic2[q]), hi = UnpackHi(ic1[q], ic2[q]);
            LowPairs(lo, hi).store_unaligned(reinterpret_cast<float*>(&m.mainState[0][2 * q]));
            HighPairs(lo, hi).store_unaligned(reinterpret_cast<float*>(&m.mainState[1][2 * q]));
        }
    }
};

// The flat EQ's states frame by frame in the last pass.
template <class A>
struct FlatFrames {
    FlatLanes<A> q;
    FlatFrames(const EqModule& m, FlatEqBlocks&, int) : q(m) {}
    ZV_LANES void Pair(const float* l, const float* r, int e) {
        q.Step(l[e], r[e]);
        q.Step(l[e + 1], r[e + 1]);
    }
    ZV_LANES void One(const float* l, const float* r, int e) { q.Step(l[e], r[e]); }
    ZV_LANES void Sixteen(const float* l, const float* r, int e) {
        for (int i = e; i < e + 16; ++i) q.Step(l[i], r[i]);
    }
    void Finish(EqModule& m, const float*, const float*, int) { q.Store(m); }
};

// The meters of a chunk whose output is its input (a transparent strip), both standing
// where they stood alike: the output meter is the input meter once more, so it is run
// once and copied.
template <class A>
struct OneMeter {
    MeterCorr<A> one;
    LevelMeter& out;
    explicit OneMeter(StereoMeters<A>& m)
        : one(m.inMeter, m.il, m.ir, m.ol, m.orr, First(m.c.d4), m.lr, m.ll, m.rr), out(m.outMeter) {}
    ZV_LANES void Four(int i) { one.Four(i); }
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
template <class A>
struct BothMeters {
    StereoMeters<A>& m;
    ZV_LANES void Four(int i) { m.Four(i); }
    void Finish(int i, int frames) { m.Finish(i, frames); }
};

// The per-set parts of the pass.
template <Isa I, bool kPlain>
struct Policy;

template <bool kPlain>
struct Policy<Isa::kSse2, kPlain> {
    using N = xsimd::sse2;
    using KRun = kweight::SpanRun<kPlain>;
    using Eq = FlatFrames<N>;
    using One = OneMeter<N>;
    using Both = BothMeters<N>;
    static ZV_LANES void Two(KRun& k, const float* f) {
        const F<N> two = F<N>::load_unaligned(f);
        k.Step(kweight::v2d(__m128d(WidenLow(two))));
        k.Step(kweight::v2d(__m128d(WidenLow(HighPairs(two, two)))));
    }
    static ZV_LANES void Store(KRun& k, kweight::SpanSums& s) { s = k; }
    static ZV_LANES void Begin(KRun& k, const float* f) { k.One(f); }
};

// The pass: the slots' frames span by span (their running values locals between block
// ends), a flat EQ's frames beside them, and four meter frames and four of the gate's
// detector every fourth frame of another chain; while every chain has 16 frames ahead
// (the usual chunk, all of its frames waiting) they step 16 at a time.
template <class P, class MeterJob>
ZV_LANES void PassBody(MeterJob& meters, TailArgs& d) {
    using N = typename P::N;
    const int frames = d.frames;
    const float *eqL = d.eqL, *eqR = d.eqR, *gm = d.gateM;
    const int eqCount = d.eqCount, gateCount = d.gateCount, pendCount = d.pendCount;
    typename P::Eq eq(*d.eq, *d.eqBlocks, eqCount);
    GatePeaks<N> gl(d.gatePeakDecay, d.gatePeak);
    int e = 0, mi = 0, gi = 0;
    const auto every4 = [&]() __attribute__((always_inline)) {
        if (mi + 4 <= frames) {
            meters.Four(mi);
            mi += 4;
        }
        if (gi + 4 <= gateCount) {
            gl.Four(gm + gi);
            gi += 4;
        }
    };
    for (int k = 0; k < pendCount;) {
        const int span = std::min(pendCount - k, d.slots.toBlockEnd(d.slots.job));
        kweight::SpanSums sums;
        d.slots.take(d.slots.job, sums);
        typename P::KRun run(sums);
        const float* f = d.pend + 2 * k;
        P::Begin(run, f);
        int j = 1;
        while (j + 16 <= span && mi + 16 <= frames) {
            const bool eq16 = e + 16 <= eqCount && (e & 15) == 0, gate16 = gi + 16 <= gateCount;
            for (int q = 0; q < 16; q += 4) {
                P::Two(run, f + 2 * (j + q));
                P::Two(run, f + 2 * (j + q + 2));
                meters.Four(mi + q);
                if (gate16) gl.Four(gm + gi + q);
            }
            if (eq16) {
                eq.Sixteen(eqL, eqR, e);
                e += 16;
            }
            if (gate16) gi += 16;
            j += 16;
            mi += 16;
        }
        for (; j + 2 <= span && e + 2 <= eqCount; j += 2, e += 2) {
            P::Two(run, f + 2 * j);
            eq.Pair(eqL, eqR, e);
            if (j & 2) every4();
        }
        for (; j + 2 <= span; j += 2) {
            P::Two(run, f + 2 * j);
            if (j & 2) every4();
        }
        if (j < span) run.One(f + 2 * j);
        P::Store(run, sums);
        d.slots.put(d.slots.job, sums, span);
        k += span;
    }
    for (; e < eqCount; ++e) {
        eq.One(eqL, eqR, e);
        if ((e & 3) == 3) every4();
    }
    if (eqCount > 0) eq.Finish(*d.eq, eqL, eqR, eqCount);
    for (; gi + 4 <= gateCount; gi += 4) gl.Four(gm + gi);
    float pk = gl.Peak();
    for (; gi < gateCount; ++gi) {
        const float decayed = gl.decay * pk;
        pk = decayed > gm[gi] ? decayed : gm[gi];
    }
    d.gatePeak = pk;
    meters.Finish(mi, frames);
}

// Two meters whose running values are the same bit for bit.
template <class A>
inline bool SameRunning(const LevelMeter& a, const LevelMeter& b) {
    const float fa[] = {a.coef, a.ms, a.peak, a.msL, a.msR, a.peakL, a.peakR, a.diffMs, a.sumMs, a.monoCoef};
    const float fb[] = {b.coef, b.ms, b.peak, b.msL, b.msR, b.peakL, b.peakR, b.diffMs, b.sumMs, b.monoCoef};
    return a.channels == b.channels && std::memcmp(fa, fb, sizeof fa) == 0;
}

// Equal samples (+0 and -0 alike: a meter sees only squares and magnitudes).
template <class A>
inline bool SameSamples(const float* a, const float* b, int n) {
    F<A> diff = Zero<A>();
    int i = 0;
    for (; i + 4 <= n; i += 4) diff = diff | Mask(F<A>::load_unaligned(a + i) != F<A>::load_unaligned(b + i));
    bool same = !AnyLane(diff);
    for (; i < n; ++i) same = same && a[i] == b[i];
    return same;
}

#if defined(__AVX__) && defined(__FMA__)
// Eight smoothed meter values in one AVX register ({in | out}, or {one meter | its sum}),
// with Smoothed's arithmetic per lane: when a lane's floor would have acted, all eight
// take their four frames again with it, which leaves the others as they were.

// The K-weighting for the wide loops: the same two stages, each product fused into its
// sum, and both stages in one register, {stage 1 L, R | stage 2 L, R}, stage 2 a frame
// behind so that its input is stage 1's last output. Each stage's second state is kept as
// its two parts, the input's share E = e2 x and the last first state P, so that the next
// first state waits on one fused step of the last: (e1 x + E) - a2 P - a1 s0 instead of
// e1 x + (E - a2 P) - a1 s0. The squares of a run add up on their own and join the sums
// when the run is stored. All four sums take the same additions; with `same` they are
// equal and lane 0 of the first stands for them.
template <class W, class N, bool kPlain>
struct FusedSums {
    D<W> b0, e1, e2, a1, a2;
    D<W> s0, P, E;
    D<W> sq;      // the run's squares: stage 2's L and R in lanes 2 and 3
    D<N> u;       // stage 1's last output, stage 2's next input
    bool primed;  // stage 1 is a frame ahead
    D<N> t0, t1;
    bool same;
    static ZV_LANES D<N> Lanes2(kweight::v2d v) { return D<N>(__m128d(v)); }
    static ZV_LANES D<W> Both(kweight::v2d lo, kweight::v2d hi) {
        return JoinD<W, N>(Lanes2(lo), Lanes2(hi));
    }
    explicit ZV_LANES FusedSums(const kweight::SpanSums& s)
        : b0(Both(s.c1.b0, kPlain ? kweight::v2d{1.0, 1.0} : s.c2.b0)),
          e1(Both(s.c1.e1, s.c2.e1)),
          e2(Both(s.c1.e2, s.c2.e2)),
          a1(Both(s.c1.a1, s.c2.a1)),
          a2(Both(s.c1.a2, s.c2.a2)),
          s0(Both(s.st.p0, s.st.q0)),
          P(0.0),
          E(Both(s.st.p1, s.st.q1)),
          sq(0.0),
          u(0.0),
          primed(false),
          t0(Lanes2(s.t0)),
          t1(Lanes2(s.t1)),
          same(s.same) {}
    // Both stages one step on X = {x | u}; returns {stage 1's output | stage 2's}.
    ZV_LANES D<W> Step2(D<W> X) {
        const D<W> h = xsimd::fnma(a2, P, xsimd::fma(e1, X, E));
        const D<W> y = xsimd::fma(b0, X, s0);
        P = s0;
        s0 = xsimd::fnma(a1, s0, h);
        E = e2 * X;
        return y;
    }
    // The span's first frame: stage 1 alone (stage 2 keeps its states).
    ZV_LANES void Begin(const float* f) {
        const D<W> s0o = s0, Po = P, Eo = E;
        const D<N> x = WidenPair<N>(f);
        u = LowD<N>(Step2(JoinD<W, N>(x, x)));
        s0 = BlendD<12>(s0, s0o);
        P = BlendD<12>(P, Po);
        E = BlendD<12>(E, Eo);
        primed = true;
    }
    ZV_LANES void Step(D<N> x) {
        const D<W> y = Step2(JoinD<W, N>(x, u));
        u = LowD<N>(y);
        sq = xsimd::fma(y, y, sq);
    }
    ZV_LANES void One(const float* f) { Step(WidenPair<N>(f)); }
    ZV_LANES void Store(kweight::SpanSums& s) {
        if (primed) {
            // Stage 2 takes the last frame (stage 1 keeps its states).
            const D<W> s0o = s0, Po = P, Eo = E;
            const D<W> y = Step2(JoinD<W, N>(D<N>(0.0), u));
            sq = xsimd::fma(y, y, sq);
            s0 = BlendD<3>(s0, s0o);
            P = BlendD<3>(P, Po);
            E = BlendD<3>(E, Eo);
            primed = false;
        }
        const D<N> hi = HighD<N>(sq);
        const D<N> run = hi + UnpackHiD(hi, hi);  // lane 0: the run's L² + R²
        const D<N> both = UnpackLoD(run, run);
        t0 = t0 + both;
        t1 = t1 + both;
        sq = D<W>(0.0);
        const D<W> second = xsimd::fnma(a2, P, E);
        s.st.p0 = kweight::v2d(__m128d(LowD<N>(s0)));
        s.st.q0 = kweight::v2d(__m128d(HighD<N>(s0)));
        s.st.p1 = kweight::v2d(__m128d(LowD<N>(second)));
        s.st.q1 = kweight::v2d(__m128d(HighD<N>(second)));
        s.t0 = kweight::v2d(__m128d(t0));
        s.t1 = kweight::v2d(__m128d(t1));
        if (same) s.t0[1] = s.t1[0] = s.t1[1] = s.t0[0];
    }
};

// The flat EQ's tables for 16 frames at a time: the eight lanes ({section k ch0, k ch1,
// k+1 ch0, k+1 ch1}, k = 0, 2) take 16 frames in one step of the states, in double.
template <class W>
inline void MakeFlatBlocks(FlatEqBlocks& t, const float (&key)[3][8]) {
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

// A flat EQ's states 16 frames at a time in double (the tables above, fused); the frames
// after the last whole block step one by one.
template <class W, class N>
struct FlatBlocks {
    const FlatEqBlocks& t;
    D<W> s1[2], s2[2];  // ic1, ic2 of lanes 0-3 and 4-7
    int done = 0;       // frames the states are stepped through
    static FlatEqBlocks& Tables(const FlatLanes<N>& q, FlatEqBlocks& t) {
        alignas(32) float key[3][8];
        for (int k = 0; k < 2; ++k) {
            q.a1[k].store_aligned(&key[0][4 * k]);
            q.a2[k].store_aligned(&key[1][4 * k]);
            q.a3[k].store_aligned(&key[2][4 * k]);
        }
        if (!t.made || std::memcmp(key, t.key, sizeof key) != 0) MakeFlatBlocks<W>(t, key);
        return t;
    }
    // Nothing to step (count 0): the tables stay as they are, whatever the EQ's sections now.
    FlatBlocks(const EqModule& m, FlatEqBlocks& blocks, int count)
        : FlatBlocks(FlatLanes<N>(m), blocks, count) {}
    FlatBlocks(const FlatLanes<N>& q, FlatEqBlocks& blocks, int count)
        : t(count > 0 ? Tables(q, blocks) : blocks) {
        for (int k = 0; k < 2; ++k) {
            s1[k] = WidenD<W>(q.ic1[k]);
            s2[k] = WidenD<W>(q.ic2[k]);
        }
    }
    ZV_LANES D<W> Load(const double* p, int k) const { return D<W>::load_aligned(p + 4 * k); }
    // Frames f .. f+15.
    ZV_LANES void Block(const float* l, const float* r, int f) {
        alignas(16) float pairs[32];
        for (int k = 0; k < 16; k += 4) {
            const F<N> L = F<N>::load_unaligned(l + f + k), R = F<N>::load_unaligned(r + f + k);
            UnpackLo(L, R).store_aligned(pairs + 2 * k);
            UnpackHi(L, R).store_aligned(pairs + 2 * k + 4);
        }
        F<W> u[2][2] = {{Zero<W>(), Zero<W>()}, {Zero<W>(), Zero<W>()}};
        for (int k = 0; k < 16; ++k) {
            const F<W> x = PairEverywhere<W>(pairs + 2 * k);
            u[0][k & 1] = xsimd::fma(F<W>::load_aligned(t.g[15 - k][0]), x, u[0][k & 1]);
            u[1][k & 1] = xsimd::fma(F<W>::load_aligned(t.g[15 - k][1]), x, u[1][k & 1]);
        }
        const F<W> v1 = u[0][0] + u[0][1], v2 = u[1][0] + u[1][1];
        const D<W> in1[2] = {WidenD<W>(Low<N>(v1)), WidenD<W>(High<N>(v1))};
        const D<W> in2[2] = {WidenD<W>(Low<N>(v2)), WidenD<W>(High<N>(v2))};
        for (int k = 0; k < 2; ++k) {
            const D<W> n1 =
                xsimd::fma(Load(&t.p[0][0][0], k), s1[k], xsimd::fma(Load(&t.p[0][1][0], k), s2[k], in1[k]));
            const D<W> n2 =
                xsimd::fma(Load(&t.p[1][0][0], k), s1[k], xsimd::fma(Load(&t.p[1][1][0], k), s2[k], in2[k]));
            s1[k] = n1;
            s2[k] = n2;
        }
        done = f + 16;
    }
    ZV_LANES void Frame(float l, float r) {
        const D<W> x{(double)l, (double)r, (double)l, (double)r};
        for (int k = 0; k < 2; ++k) {
            const D<W> n1 = xsimd::fma(Load(&t.a[0][0][0], k), s1[k],
                                       xsimd::fma(Load(&t.a[0][1][0], k), s2[k], Load(&t.b[0][0], k) * x));
            const D<W> n2 = xsimd::fma(Load(&t.a[1][0][0], k), s1[k],
                                       xsimd::fma(Load(&t.a[1][1][0], k), s2[k], Load(&t.b[1][0], k) * x));
            s1[k] = n1;
            s2[k] = n2;
        }
    }
    // Frames e and e + 1 are in: a block that ends with them runs now.
    ZV_LANES void Pair(const float* l, const float* r, int e) {
        if (((e + 2) & 15) == 0) Block(l, r, e - 14);
    }
    ZV_LANES void One(const float* l, const float* r, int e) {
        if (((e + 1) & 15) == 0) Block(l, r, e - 15);
    }
    // Frames e .. e+15, e a multiple of 16.
    ZV_LANES void Sixteen(const float* l, const float* r, int e) { Block(l, r, e); }
    void Finish(EqModule& m, const float* l, const float* r, int count) {
        for (int i = done; i < count; ++i) Frame(l[i], r[i]);
        FlatLanes<N> q(m);
        for (int k = 0; k < 2; ++k) {
            q.ic1[k] = NarrowD<N>(s1[k]);
            q.ic2[k] = NarrowD<N>(s2[k]);
        }
        q.Store(m);
    }
};

// BothMeters with the two meters' smoothed values in one AVX register ({in | out}, each
// half one meter's lanes).
template <class W, class N>
struct BothMetersWide {
    StereoMeters<N>& m;
    Smoothed<W> sm;
    F<W> pl, pr;
    ZV_LANES explicit BothMetersWide(StereoMeters<N>& meters)
        : m(meters),
          sm{Join<W, N>(m.a.sm4.v, m.b.sm4.v), Join<W, N>(m.a.sm4.coef, m.b.sm4.coef),
             Join<W, N>(m.a.sm4.floor, m.b.sm4.floor), Join<W, N>(m.a.sm4.clear, m.b.sm4.clear)},
          pl(Join<W, N>(m.a.pl, m.b.pl)),
          pr(Join<W, N>(m.a.pr, m.b.pr)) {}
    ZV_LANES void Four(int i) {
        const F<N> OL = m.Load(m.ol, i), OR = m.Load(m.orr, i);
        const Inputs<W> in(Join<W, N>(m.Load(m.il, i), OL), Join<W, N>(m.Load(m.ir, i), OR), pl, pr);
        F<W> x[4];
        Transpose(in.h, in.l2, in.r2, in.d2, x);
        sm.Four(x);
        m.sums.Four(Low<N>(in.s), High<N>(in.s));
        m.c.Four(OL, OR);
    }
    ZV_LANES void Finish(int i, int frames) {
        m.a.sm4.v = Low<N>(sm.v);
        m.b.sm4.v = High<N>(sm.v);
        m.a.pl = Low<N>(pl);
        m.b.pl = High<N>(pl);
        m.a.pr = Low<N>(pr);
        m.b.pr = High<N>(pr);
        m.Finish(i, frames);
    }
};

// OneMeter in two AVX registers: the meter's smoothed values and its sum, {ms, msL, msR,
// diffMs | sumMs, -, -, -}, and the correlation's sums in the high lanes of the other,
// {- | -, lr, ll, rr}. One transpose makes both from four rows {h | s}, {l² | lr},
// {r² | ll}, {d² | rr} of the input's squares and the output's products; each lane
// takes its own steps (the lanes marked - hold values nothing reads; the meter's have a
// coefficient of 0 and stay where they start).
template <class W, class N>
struct OneMeterWide {
    OneMeter<N> base;
    Smoothed<W> sm;
    F<W> corr, cd, e1;  // e1: {1 | 1 − d}
    F<W> pl, pr;        // the peaks in the low half
    ZV_LANES explicit OneMeterWide(StereoMeters<N>& m) : base(m) {
        const Meter<N>& a = base.one.a;
        const Correlation<N>& c = base.one.c;
        const F<N> never = Splat<N>(-std::numeric_limits<float>::infinity());
        sm = {Join<W, N>(a.sm4.v, a.sum), Join<W, N>(a.sm4.coef, a.monoCoef), Join<W, N>(a.sm4.floor, never),
              Join<W, N>(a.sm4.clear, never)};
        corr = Join<W, N>(Zero<N>(), ShiftUp<1>(c.v));
        cd = Join<W, N>(c.d4, c.d4);
        e1 = Join<W, N>(Splat<N>(1.0f), c.e);
        pl = Join<W, N>(a.pl, a.pl);
        pr = Join<W, N>(a.pr, a.pr);
    }
    ZV_LANES void Four(int i) {
        const MeterCorr<N>& mc = base.one;
        // {input | output}: the meter reads the input, the correlation the output.
        const F<W> L = Join<W, N>(mc.Load(mc.il, i), mc.Load(mc.ol, i));
        const F<W> R = Join<W, N>(mc.Load(mc.ir, i), mc.Load(mc.orr, i));
        pl = xsimd::max(Abs(L), pl);
        pr = xsimd::max(Abs(R), pr);
        const F<W> eL = L * e1, eR = R * e1;                     // {L | e L}, {R | e R}: L · 1 is L
        const F<W> l2 = eL * Blend<0xf0>(L, R);                  // {L L | (e L) R}
        const F<W> r2 = Blend<0xf0>(R, eL) * Blend<0xf0>(R, L);  // {R R | (e L) L}
        const F<W> d = L - R;
        const F<W> d2 = Blend<0xf0>(d, eR) * Blend<0xf0>(d, R);  // {d d | (e R) R}
        const F<W> s = l2 + r2;
        F<W> x[4];
        Transpose(Halves<0x20>(s * Splat<W>(0.5f), s), l2, r2, d2, x);
        sm.Four(x);
        for (int k = 0; k < 4; ++k) corr = cd * corr + x[k];
    }
    ZV_LANES void Finish(int i, int frames) {
        Meter<N>& a = base.one.a;
        a.sm4.v = Low<N>(sm.v);
        a.sum = High<N>(sm.v);
        a.pl = Low<N>(pl);
        a.pr = Low<N>(pr);
        base.one.c.v = ShiftDown<1>(High<N>(corr));
        base.Finish(i, frames);
    }
};

template <bool kPlain>
struct Policy<Isa::kAvx, kPlain> {
    using W = typename Arch<Isa::kAvx>::Wide;
    using N = typename Arch<Isa::kAvx>::Narrow;
    using KRun = FusedSums<W, N, kPlain>;
    using Eq = FlatBlocks<W, N>;
    static ZV_LANES void Two(KRun& k, const float* f) {
        k.Step(WidenPair<N>(f));
        k.Step(WidenPair<N>(f + 2));
    }
    static ZV_LANES void Store(KRun& k, kweight::SpanSums& s) { k.Store(s); }
    static ZV_LANES void Begin(KRun& k, const float* f) { k.Begin(f); }
};
#endif

// The pass with the widest lanes of the set, the meters run as the chunk allows.
template <Isa I, bool kPlain>
void TailPass(TailArgs& a) {
    using P = Policy<I, kPlain>;
    using N = typename P::N;
    StereoMeters<N> m(*a.inMeter, a.il, a.ir, *a.outMeter, a.ol, a.orr, a.corrDecay, *a.corrLR, *a.corrLL,
                      *a.corrRR);
    const bool one = SameRunning<N>(*a.inMeter, *a.outMeter) && SameSamples<N>(a.il, a.ol, a.frames) &&
                     SameSamples<N>(a.ir, a.orr, a.frames);
    if constexpr (I == Isa::kSse2) {
        if (one) {
            OneMeter<N> j(m);
            PassBody<P>(j, a);
        } else {
            BothMeters<N> j{m};
            PassBody<P>(j, a);
        }
    } else {
#if defined(__AVX__) && defined(__FMA__)
        using W = typename P::W;
        if (one) {
            OneMeterWide<W, N> j(m);
            PassBody<P>(j, a);
        } else {
            BothMetersWide<W, N> j(m);
            PassBody<P>(j, a);
        }
#endif
    }
}

template <Isa I>
void StepFlatEq(EqModule& eq, const float* l, const float* r, int n) {
    FlatLanes<typename Arch<I>::Narrow> lanes(eq);
    for (int i = 0; i < n; ++i) lanes.Step(l[i], r[i]);
    lanes.Store(eq);
}

}  // namespace chstrip::wide
#endif
