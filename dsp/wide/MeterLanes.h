// The level meters, the correlation and the peak runs in lanes: per value the operations of
// LevelMeter::Tick2 and the plain loops of dsp/Meters.h, in the same order, so the same
// readings. A is the four-float lane set (dsp/wide/Lanes.h).
#pragma once

#include <limits>

#include "dsp/Meters.h"
#include "dsp/wide/Lanes.h"

#if ZV_SSE2
namespace chstrip::wide {

using namespace lanes;

// The largest lane of a running maximum of |x|. The lanes start at -inf or +0 and see only
// |x| ≥ +0 through maxps (which keeps its second operand on NaN), so no lane holds a NaN
// or -0 and the order of the reduction cannot matter.
template <class A>
ZV_LANES float HMax(F<A> x) {
    const F<A> y = xsimd::max(HighPairs(x, x), x);
    return First(xsimd::max(Spread<1>(y), y));
}

// LevelMeter::OnePoleStep per lane.
template <class A>
ZV_LANES F<A> OnePole(F<A> v, F<A> x, F<A> c) {
    const F<A> vc = v * c;
    return (v + x * c) - vc;
}

// A meter's smoothed values (or two meters', or one with its sum beside them) stepped
// four frames at a time. The floor test sits on each step's chain of dependences, yet
// the floor acts only near silence: while every lane is at or above `clear` the four
// steps run without it, else they run without it and, when one of them reached below
// it, are taken again with it.
template <class A>
struct Smoothed {
    F<A> v, coef, floor, clear;
    // None of the next four steps can meet the floor.
    ZV_LANES bool Clear() const { return xsimd::all(v >= clear); }
    ZV_LANES void Step(F<A> x) {
        v = OnePole(v, x, coef);
        v = lanes::Clear(Mask(v < floor), v);
    }
    // The step without its floor, and whether the floor would have changed the value:
    // below it and not +0 (the inputs are squares, ≥ +0, so the step never yields −0).
    ZV_LANES F<A> StepUnfloored(F<A> x) {
        v = OnePole(v, x, coef);
        return lanes::Clear(Mask(v == Zero<A>()), Mask(v < floor));
    }
    ZV_LANES void Four(const F<A> (&x)[4]) {
        if (__builtin_expect(Clear(), 1)) {
            for (int k = 0; k < 4; ++k) v = OnePole(v, x[k], coef);
            return;
        }
        const F<A> start = v;
        F<A> low = StepUnfloored(x[0]);
        for (int k = 1; k < 4; ++k) low = low | StepUnfloored(x[k]);
        if (__builtin_expect(AnyLane(low), 0)) {
            v = start;
            for (int k = 0; k < 4; ++k) Step(x[k]);
        }
    }
};

// Four frames' meter inputs as LevelMeter::Tick2 makes them: the peaks raised, the
// squares, their sum s and half-sum h, the difference squared.
template <class A>
struct Inputs {
    F<A> s, h, l2, r2, d2;
    ZV_LANES Inputs(F<A> L, F<A> R, F<A>& pl, F<A>& pr) {
        pl = xsimd::max(Abs(L), pl);
        pr = xsimd::max(Abs(R), pr);
        l2 = L * L;
        r2 = R * R;
        s = l2 + r2;
        h = s * Splat<A>(0.5f);  // sum / 2, exactly
        const F<A> d = L - R;
        d2 = d * d;
    }
};

// A level meter's running values over a run. The four smoothed values that share a form
// sit in one vector {ms, msL, msR, diffMs}; sumMs runs in lane 0 of its own. The peaks
// keep the largest |l| and |r| of the run in four lanes of frames each, from -inf, and
// meet the running peaks at the end: frame by frame a peak rises only to a larger value,
// so it ends as the larger of where it began and the run's largest (a NaN never counts
// either way).
template <class A>
struct Meter {
    Smoothed<A> sm4;
    F<A> sum, pl, pr;
    float peak0, peakL0, peakR0;
    F<A> monoCoef;

    // At or above `clear` in every lane, none of the next four steps can reach below the
    // floor: a step keeps at least (1 − c)(1 − 2⁻²⁴)² of a value (its inputs are squares,
    // ≥ +0), which for c ≤ 0.1 leaves more than 0.65 of it after four. With a larger c
    // the bound is +inf and every step is tested. diffMs is never floored: nothing is
    // below -inf.
    explicit Meter(const LevelMeter& m)
        : sm4{F<A>{m.ms, m.msL, m.msR, m.diffMs}, F<A>{m.coef, m.coef, m.coef, m.monoCoef},
              F<A>{1e-20f, 1e-20f, 1e-20f, -std::numeric_limits<float>::infinity()},
              m.coef <= 0.1f ? F<A>{2e-20f, 2e-20f, 2e-20f, -std::numeric_limits<float>::infinity()}
                             : Splat<A>(std::numeric_limits<float>::infinity())},
          sum{m.sumMs, 0.0f, 0.0f, 0.0f},
          pl(Splat<A>(-std::numeric_limits<float>::infinity())),
          pr(pl),
          peak0(m.peak),
          peakL0(m.peakL),
          peakR0(m.peakR),
          monoCoef{m.monoCoef, 0.0f, 0.0f, 0.0f} {}

    void Store(LevelMeter& m) const {
        alignas(16) float a[4];
        sm4.v.store_aligned(a);
        m.ms = a[0];
        m.msL = a[1];
        m.msR = a[2];
        m.diffMs = a[3];
        m.sumMs = First(sum);
        const float l = HMax(pl), r = HMax(pr);
        const float pk = l > peak0 ? l : peak0;
        m.peak = r > pk ? r : pk;
        m.peakL = l > peakL0 ? l : peakL0;
        m.peakR = r > peakR0 ? r : peakR0;
        m.channels = 2;
    }

    // sumMs one frame on (lane 0; the others hold nothing that is read).
    ZV_LANES void StepSum(F<A> s) { sum = OnePole(sum, s, monoCoef); }

    // The frames' inputs, one vector per frame, and their sums.
    ZV_LANES void FrameInputs(F<A> L, F<A> R, F<A> (&x)[4], F<A>& s) {
        const Inputs<A> in(L, R, pl, pr);
        s = in.s;
        Transpose(in.h, in.l2, in.r2, in.d2, x);
    }
    // Four frames without sumMs; s gets their sums for it.
    ZV_LANES void FourSmoothed(F<A> L, F<A> R, F<A>& s) {
        F<A> x[4];
        FrameInputs(L, R, x, s);
        sm4.Four(x);
    }
    ZV_LANES void Four(F<A> L, F<A> R) {
        F<A> s;
        FourSmoothed(L, R, s);
        StepSum(s);
        StepSum(Spread<1>(s));
        StepSum(HighPairs(s, s));
        StepSum(Spread<3>(s));
    }
    // The first n (1..3) frames of L, R, padded with copies of the last one, which leave
    // the peaks alone.
    inline void Part(F<A> L, F<A> R, int n) {
        F<A> x[4], s;
        FrameInputs(L, R, x, s);
        alignas(16) float sv[4];
        s.store_aligned(sv);
        for (int k = 0; k < n; ++k) {
            sm4.Step(x[k]);
            StepSum(F<A>{sv[k], 0.0f, 0.0f, 0.0f});
        }
    }
};

// Two meters' sumMs side by side, {a, b, a, b}: lanes 2 and 3 repeat 0 and 1 and are
// dropped.
template <class A>
struct SumPair {
    F<A> v, coef;
    SumPair(const Meter<A>& a, const Meter<A>& b)
        : v(Twice(UnpackLo(a.sum, b.sum))), coef(Twice(UnpackLo(a.monoCoef, b.monoCoef))) {}
    static F<A> Twice(F<A> ab) { return LowPairs(ab, ab); }
    ZV_LANES void Step(F<A> s) { v = OnePole(v, s, coef); }
    ZV_LANES void Four(F<A> sa, F<A> sb) {
        const F<A> lo = UnpackLo(sa, sb), hi = UnpackHi(sa, sb);  // a0 b0 a1 b1, a2 b2 a3 b3
        Step(lo);
        Step(HighPairs(lo, lo));
        Step(hi);
        Step(HighPairs(hi, hi));
    }
    void Store(Meter<A>& a, Meter<A>& b) const {
        a.sum = v;
        b.sum = Spread<1>(v);
    }
};

// The correlation sums {lr, ll, rr}: v = d·v + (1 − d)·a·b per frame, the product taken
// as ((1 − d)·a)·b.
template <class A>
struct Correlation {
    F<A> v, d4, e;

    Correlation(float d, float lr, float ll, float rr)
        : v{lr, ll, rr, 0.0f}, d4(Splat<A>(d)), e(Splat<A>(1.0f - d)) {}

    void Store(float& lr, float& ll, float& rr) const {
        alignas(16) float a[4];
        v.store_aligned(a);
        lr = a[0];
        ll = a[1];
        rr = a[2];
    }
    ZV_LANES void FrameInputs(F<A> L, F<A> R, F<A> (&x)[4]) const {
        const F<A> ea = e * L, eb = e * R;
        Transpose(ea * R, ea * L, eb * R, Zero<A>(), x);
    }
    ZV_LANES void Step(F<A> x) { v = d4 * v + x; }
    ZV_LANES void Four(F<A> L, F<A> R) {
        F<A> x[4];
        FrameInputs(L, R, x);
        for (int k = 0; k < 4; ++k) Step(x[k]);
    }
    inline void Part(F<A> L, F<A> R, int n) {
        F<A> x[4];
        FrameInputs(L, R, x);
        for (int k = 0; k < n; ++k) Step(x[k]);
    }
};

// The last n (1..3) frames of a run as a vector, padded with the last frame.
template <class A>
inline F<A> LoadPart(const float* p, int n) {
    alignas(16) float a[4];
    for (int k = 0; k < 4; ++k) a[k] = p[k < n ? k : n - 1];
    return F<A>::load_aligned(a);
}

// A stereo run through lanes that take four frames at a time and a last part.
template <class A, class Lanes>
inline void Feed(Lanes& x, const float* l, const float* r, int frames) {
    int i = 0;
    for (; i + 4 <= frames; i += 4) x.Four(F<A>::load_unaligned(l + i), F<A>::load_unaligned(r + i));
    if (i < frames) x.Part(LoadPart<A>(l + i, frames - i), LoadPart<A>(r + i, frames - i), frames - i);
}

// The last n (1..3) frames of the input and output pairs from frame i.
template <class A>
struct PartFrames {
    F<A> IL, IR, OL, OR;
    PartFrames(const float* il, const float* ir, const float* ol, const float* orr, int i, int n)
        : IL(LoadPart<A>(il + i, n)),
          IR(LoadPart<A>(ir + i, n)),
          OL(LoadPart<A>(ol + i, n)),
          OR(LoadPart<A>(orr + i, n)) {}
};

// A run's input and output pairs and the correlation over the output.
template <class A>
struct CorrRun {
    const float *il, *ir, *ol, *orr;
    float &lr, &ll, &rr;
    Correlation<A> c;
    CorrRun(const float* il_, const float* ir_, const float* ol_, const float* orr_, float d, float& lr_,
            float& ll_, float& rr_)
        : il(il_), ir(ir_), ol(ol_), orr(orr_), lr(lr_), ll(ll_), rr(rr_), c(d, lr_, ll_, rr_) {}
    PartFrames<A> PartFrom(int i, int n) const { return PartFrames<A>(il, ir, ol, orr, i, n); }
    ZV_LANES F<A> Load(const float* p, int i) const { return F<A>::load_unaligned(p + i); }
};

// The input meter, the output meter and the correlation over one run.
template <class A>
struct StereoMeters : CorrRun<A> {
    using CorrRun<A>::il, CorrRun<A>::ir, CorrRun<A>::ol, CorrRun<A>::orr, CorrRun<A>::c;
    LevelMeter &inMeter, &outMeter;
    Meter<A> a, b;
    SumPair<A> sums;

    StereoMeters(LevelMeter& in, const float* il_, const float* ir_, LevelMeter& out, const float* ol_,
                 const float* orr_, float d, float& lr_, float& ll_, float& rr_)
        : CorrRun<A>(il_, ir_, ol_, orr_, d, lr_, ll_, rr_),
          inMeter(in),
          outMeter(out),
          a(in),
          b(out),
          sums(a, b) {}

    ZV_LANES void Four(int i) {
        const F<A> OL = this->Load(ol, i), OR = this->Load(orr, i);
        F<A> sa, sb;
        a.FourSmoothed(this->Load(il, i), this->Load(ir, i), sa);
        b.FourSmoothed(OL, OR, sb);
        sums.Four(sa, sb);
        c.Four(OL, OR);
    }
    // Frames i.. to the end, then the values back.
    void Finish(int i, int frames) {
        for (; i + 4 <= frames; i += 4) Four(i);
        sums.Store(a, b);
        if (i < frames) {
            const int n = frames - i;
            const PartFrames<A> p = this->PartFrom(i, n);
            a.Part(p.IL, p.IR, n);
            b.Part(p.OL, p.OR, n);
            c.Part(p.OL, p.OR, n);
        }
        a.Store(inMeter);
        b.Store(outMeter);
        c.Store(this->lr, this->ll, this->rr);
    }
};

// One meter and the correlation over one run.
template <class A>
struct MeterCorr : CorrRun<A> {
    using CorrRun<A>::il, CorrRun<A>::ir, CorrRun<A>::ol, CorrRun<A>::orr, CorrRun<A>::c;
    LevelMeter& meter;
    Meter<A> a;

    MeterCorr(LevelMeter& m, const float* il_, const float* ir_, const float* ol_, const float* orr_, float d,
              float& lr_, float& ll_, float& rr_)
        : CorrRun<A>(il_, ir_, ol_, orr_, d, lr_, ll_, rr_), meter(m), a(m) {}

    ZV_LANES void Four(int i) {
        a.Four(this->Load(il, i), this->Load(ir, i));
        c.Four(this->Load(ol, i), this->Load(orr, i));
    }
    // Frames i.. to the end, then the values back.
    void Finish(int i, int frames) {
        for (; i + 4 <= frames; i += 4) Four(i);
        if (i < frames) {
            const int n = frames - i;
            const PartFrames<A> p = this->PartFrom(i, n);
            a.Part(p.IL, p.IR, n);
            c.Part(p.OL, p.OR, n);
        }
        a.Store(meter);
        c.Store(this->lr, this->ll, this->rr);
    }
};

// The largest stereo peak (b > a ? b : a of |l|, |r|, as a frame's peak is taken) over n
// frames, from `from` (every lane starts there).
template <class A>
inline float PeakFrom(const float* l, const float* r, int n, float from) {
    F<A> m4 = Splat<A>(from);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const F<A> a = Abs(F<A>::load_unaligned(l + k)), b = Abs(F<A>::load_unaligned(r + k));
        m4 = xsimd::max(xsimd::max(b, a), m4);
    }
    float m = HMax(m4);
    for (; k < n; ++k) {
        const float a = std::fabs(l[k]), b = std::fabs(r[k]);
        const float pk = b > a ? b : a;
        m = pk > m ? pk : m;
    }
    return m;
}

// The span's peak, -inf when none counts. Peaks are >= +0, never -0.
template <class A>
inline float SpanPeak(const float* l, const float* r, int n) {
    return PeakFrom<A>(l, r, n, -std::numeric_limits<float>::infinity());
}

// The peak of the frames that fit in a history's open point period (lanes from +0: joined,
// they give the frame-by-frame maximum, NaN included).
template <class A>
inline float PassedPeak(const float* l, const float* r, int len) {
    return PeakFrom<A>(l, r, len, 0.0f);
}

// if (x[i] > m) m = x[i] for each of n values, in order, from m ≥ -0: the lanes are never
// NaN, and a zero or less never beats m, so the lane order cannot matter.
template <class A>
inline float RaisedMax(float cur, const float* x, int n) {
    F<A> m4 = Splat<A>(-std::numeric_limits<float>::infinity());
    int k = 0;
    for (; k + 4 <= n; k += 4) m4 = xsimd::max(F<A>::load_unaligned(x + k), m4);
    alignas(16) float a[4];
    m4.store_aligned(a);
    for (int j = 0; j < 4; ++j)
        if (a[j] > cur) cur = a[j];
    for (; k < n; ++k)
        if (x[k] > cur) cur = x[k];
    return cur;
}

// Two decaying peaks (the saturation's in and out): p = std::max(p·decay, frame peak) per
// frame, both in two lanes; std::max(t, x) is t < x ? x : t, which is maxps(x, t).
template <class A>
inline void DecayPeaks(float& inPeak, float& outPeak, float decay, const float* inL, const float* inR,
                       const float* outL, const float* outR, int frames) {
    F<A> v{inPeak, outPeak, inPeak, outPeak};
    const F<A> d = Splat<A>(decay);
    const auto step = [&](F<A> x) { v = xsimd::max(x, v * d); };
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const F<A> a = Abs(F<A>::load_unaligned(inL + i)), b = Abs(F<A>::load_unaligned(inR + i));
        const F<A> c = Abs(F<A>::load_unaligned(outL + i)), e = Abs(F<A>::load_unaligned(outR + i));
        const F<A> pin = xsimd::max(b, a), pout = xsimd::max(e, c);  // b > a ? b : a
        const F<A> lo = UnpackLo(pin, pout), hi = UnpackHi(pin, pout);
        step(lo);
        step(HighPairs(lo, lo));
        step(hi);
        step(HighPairs(hi, hi));
    }
    for (; i < frames; ++i) {
        const float a = std::fabs(inL[i]), b = std::fabs(inR[i]);
        const float c = std::fabs(outL[i]), e = std::fabs(outR[i]);
        step(F<A>{b > a ? b : a, e > c ? e : c, 0.0f, 0.0f});
    }
    alignas(16) float a[4];
    v.store_aligned(a);
    inPeak = a[0];
    outPeak = a[1];
}

}  // namespace chstrip::wide
#endif
