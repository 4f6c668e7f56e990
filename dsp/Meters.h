// What the audio thread publishes about a strip for the editor: level meters,
// compressor and de-esser histories, the analyzer sample feed and readouts.
#pragma once

#include "dsp/Simd.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/DspUtil.h"

namespace chstrip {

// Raises an atomic float to v; never lowers it.
inline void RaiseAtomic(std::atomic<float>& a, float v) {
    float cur = a.load(std::memory_order_relaxed);
    while (v > cur &&
           !a.compare_exchange_weak(cur, v, std::memory_order_release, std::memory_order_relaxed)) {}
}

struct LevelMeter {
    // Audio-thread working state.
    float coef = 1.0f;
    float ms = 0.0f;
    float peak = 0.0f;
    float msL = 0.0f, msR = 0.0f;
    float peakL = 0.0f, peakR = 0.0f;
    float diffMs = 0.0f;
    float sumMs = 0.0f;
    float monoCoef = 1.0f;
    int channels = 2;

    // Published. Peaks are taken by the reader with an exchange against 0.
    std::atomic<bool> mono{false};
    std::atomic<float> pubPeakL{0.0f}, pubPeakR{0.0f};
    std::atomic<float> rmsL{0.0f}, rmsR{0.0f};
    std::atomic<float> pubPeak{0.0f};
    std::atomic<float> rms{0.0f};
    std::atomic<bool> clip{false};  // cleared by the editor

    void Prepare(double rate);
    // A one-pole step m + (x - m)·c, taken as (m + x·c) − m·c: both products are
    // ready at once, so a frame waits on the last one for two adds only.
    static inline float OnePoleStep(float m, float x, float c) {
        const float mc = m * c;
        return (m + x * c) - mc;
    }
    // A running mean square one frame on; below 1e-20 it rests at 0 (no denormals).
    static inline void MeanSquare(float& m, float x2, float c) {
        m = OnePoleStep(m, x2, c);
        m = m < 1e-20f ? 0.0f : m;
    }
    inline void Tick(const float* frame, int n) {
        if (n == 2) {
            Tick2(frame[0], frame[1]);
            return;
        }
        const float x = n > 0 ? frame[0] : 0.0f;
        const float a = std::fabs(x);
        const float x2 = x * x;
        peak = a > peak ? a : peak;
        channels = n;
        MeanSquare(ms, n > 0 ? x2 : 0.0f, coef);
        peakL = a > peakL ? a : peakL;
        peakR = a > peakR ? a : peakR;
        MeanSquare(msL, x2, coef);
        MeanSquare(msR, x2, coef);
    }
    inline void Tick2(float l, float r) {
        const float al = std::fabs(l), ar = std::fabs(r);
        const float l2 = l * l, r2 = r * r;
        const float sum = l2 + r2;
        peak = al > peak ? al : peak;
        peak = ar > peak ? ar : peak;
        channels = 2;
        MeanSquare(ms, sum / 2.0f, coef);
        const float d = l - r;
        diffMs = OnePoleStep(diffMs, d * d, monoCoef);
        sumMs = OnePoleStep(sumMs, sum, monoCoef);
        peakL = al > peakL ? al : peakL;
        peakR = ar > peakR ? ar : peakR;
        MeanSquare(msL, l2, coef);
        MeanSquare(msR, r2, coef);
    }
    // Tick2 over a run of frames: the same operations per value in the same
    // order, four frames' inputs at a time and the running values in lanes.
    inline void Run2(const float* l, const float* r, int frames);
    void Publish();
    // Clears the running values after a non-finite signal.
    void ClearRunning();
};

#if ZV_SSE2

namespace meterlanes {

// The lane steps go inline wherever they are called, the AVX loops that step
// them beside other chains included: a call would put their running values
// through memory every four frames.
#define ZV_LANE inline __attribute__((always_inline))

// The largest lane of a running maximum of |x|. The lanes start at -inf or
// +0 and see only |x| ≥ +0 through maxps (which keeps its second operand on
// NaN), so no lane holds a NaN or -0 and the order of the reduction cannot
// matter.
inline float HMax(__m128 x) {
    const __m128 y = _mm_max_ps(_mm_movehl_ps(x, x), x);
    return _mm_cvtss_f32(_mm_max_ss(_mm_shuffle_ps(y, y, 1), y));
}

ZV_LANE __m128 Abs(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

// LevelMeter::OnePoleStep per lane.
ZV_LANE __m128 OnePole(__m128 v, __m128 x, __m128 c) {
    const __m128 vc = _mm_mul_ps(v, c);
    return _mm_sub_ps(_mm_add_ps(v, _mm_mul_ps(x, c)), vc);
}

// A level meter's running values over a run. The four smoothed values that
// share a form sit in one vector {ms, msL, msR, diffMs}; sumMs runs in lane 0
// of its own. The peaks keep the largest |l| and |r| of the run in four lanes
// of frames each, from -inf, and meet the running peaks at the end: frame by
// frame a peak rises only to a larger value, so it ends as the larger of
// where it began and the run's largest (a NaN never counts either way).
struct Meter {
    __m128 v, sm, pl, pr;
    float peak0, peakL0, peakR0;
    __m128 coef, monoCoef, floor;
    // At or above `clear` in every lane, none of the next four steps can reach
    // below the floor: a step keeps at least (1 − c)(1 − 2⁻²⁴)² of a value (its
    // inputs are squares, ≥ +0), which for c ≤ 0.1 leaves more than 0.65 of it
    // after four. With a larger c the bound is +inf and every step is tested.
    __m128 clear;

    explicit Meter(const LevelMeter& m)
        : v(_mm_setr_ps(m.ms, m.msL, m.msR, m.diffMs)),
          sm(_mm_set_ss(m.sumMs)),
          pl(_mm_set1_ps(-std::numeric_limits<float>::infinity())),
          pr(pl),
          peak0(m.peak),
          peakL0(m.peakL),
          peakR0(m.peakR),
          coef(_mm_setr_ps(m.coef, m.coef, m.coef, m.monoCoef)),
          monoCoef(_mm_set_ss(m.monoCoef)),
          // diffMs is never flushed: nothing is below -inf.
          floor(_mm_setr_ps(1e-20f, 1e-20f, 1e-20f, -std::numeric_limits<float>::infinity())),
          clear(m.coef <= 0.1f ? _mm_setr_ps(2e-20f, 2e-20f, 2e-20f, -std::numeric_limits<float>::infinity())
                               : _mm_set1_ps(std::numeric_limits<float>::infinity())) {}
    // None of the next four steps can meet the floor.
    ZV_LANE bool Clear() const { return _mm_movemask_ps(_mm_cmpge_ps(v, clear)) == 15; }

    void Store(LevelMeter& m) const {
        alignas(16) float a[4];
        _mm_store_ps(a, v);
        m.ms = a[0];
        m.msL = a[1];
        m.msR = a[2];
        m.diffMs = a[3];
        m.sumMs = _mm_cvtss_f32(sm);
        const float l = HMax(pl), r = HMax(pr);
        const float pk = l > peak0 ? l : peak0;
        m.peak = r > pk ? r : pk;
        m.peakL = l > peakL0 ? l : peakL0;
        m.peakR = r > peakR0 ? r : peakR0;
        m.channels = 2;
    }

    // One frame: x = {sum/2, l², r², (l−r)²}, s = sum in lane 0.
    ZV_LANE void Step(__m128 x, __m128 s) {
        StepSmoothed(x);
        StepSum(s);
    }
    ZV_LANE void StepSmoothed(__m128 x) {
        v = OnePole(v, x, coef);
        v = _mm_andnot_ps(_mm_cmplt_ps(v, floor), v);
    }
    ZV_LANE void StepSum(__m128 s) {
        sm = _mm_sub_ss(_mm_add_ss(sm, _mm_mul_ss(s, monoCoef)), _mm_mul_ss(sm, monoCoef));
    }
    // The smoothed step without its floor, and whether the floor would have
    // changed the value: below it and not +0 (the inputs are squares, ≥ +0,
    // so the step never yields −0).
    ZV_LANE __m128 StepUnfloored(__m128 x) {
        v = OnePole(v, x, coef);
        return _mm_andnot_ps(_mm_cmpeq_ps(v, _mm_setzero_ps()), _mm_cmplt_ps(v, floor));
    }

    // Peaks of four frames; the frames' inputs, one vector per frame.
    ZV_LANE void Inputs(__m128 L, __m128 R, __m128 x[4], __m128& s) {
        const __m128 al = Abs(L), ar = Abs(R);
        pl = _mm_max_ps(al, pl);
        pr = _mm_max_ps(ar, pr);
        __m128 l2 = _mm_mul_ps(L, L), r2 = _mm_mul_ps(R, R);
        s = _mm_add_ps(l2, r2);
        __m128 h = _mm_mul_ps(s, _mm_set1_ps(0.5f));  // sum / 2, exactly
        const __m128 d = _mm_sub_ps(L, R);
        __m128 d2 = _mm_mul_ps(d, d);
        _MM_TRANSPOSE4_PS(h, l2, r2, d2);
        x[0] = h;
        x[1] = l2;
        x[2] = r2;
        x[3] = d2;
    }

    // Four frames. The floor test sits on each step's chain of dependences,
    // yet the floor acts only near silence: the four steps run without it,
    // and only when one of them reached below it are they taken again with it.
    ZV_LANE void Four(__m128 L, __m128 R) {
        __m128 s;
        FourSmoothed(L, R, s);
        StepSum(s);
        StepSum(_mm_shuffle_ps(s, s, 1));
        StepSum(_mm_movehl_ps(s, s));
        StepSum(_mm_shuffle_ps(s, s, 3));
    }
    // Four without sumMs; s gets the four frames' sums for it.
    ZV_LANE void FourSmoothed(__m128 L, __m128 R, __m128& s) {
        __m128 x[4];
        Inputs(L, R, x, s);
        if (__builtin_expect(Clear(), 1)) {
            for (int k = 0; k < 4; ++k) v = OnePole(v, x[k], coef);
            return;
        }
        const __m128 start = v;
        __m128 low = StepUnfloored(x[0]);
        low = _mm_or_ps(low, StepUnfloored(x[1]));
        low = _mm_or_ps(low, StepUnfloored(x[2]));
        low = _mm_or_ps(low, StepUnfloored(x[3]));
        if (__builtin_expect(_mm_movemask_ps(low) != 0, 0)) {
            v = start;
            for (int k = 0; k < 4; ++k) StepSmoothed(x[k]);
        }
    }

    // The first n (1..3) frames of L, R, padded with copies of the last
    // one, which leave the peaks alone.
    inline void Part(__m128 L, __m128 R, int n) {
        __m128 x[4], s;
        Inputs(L, R, x, s);
        alignas(16) float sv[4];
        _mm_store_ps(sv, s);
        for (int k = 0; k < n; ++k) Step(x[k], _mm_set_ss(sv[k]));
    }
};

// Two meters' sumMs side by side, {a, b, a, b}: lanes 2 and 3 repeat 0 and
// 1 and are dropped.
struct SumPair {
    __m128 v, coef;
    SumPair(const Meter& a, const Meter& b)
        : v(Twice(_mm_unpacklo_ps(a.sm, b.sm))), coef(Twice(_mm_unpacklo_ps(a.monoCoef, b.monoCoef))) {}
    static __m128 Twice(__m128 ab) { return _mm_movelh_ps(ab, ab); }
    ZV_LANE void Step(__m128 s) { v = OnePole(v, s, coef); }
    ZV_LANE void Four(__m128 sa, __m128 sb) {
        const __m128 lo = _mm_unpacklo_ps(sa, sb), hi = _mm_unpackhi_ps(sa, sb);  // a0 b0 a1 b1, a2 b2 a3 b3
        Step(lo);
        Step(_mm_movehl_ps(lo, lo));
        Step(hi);
        Step(_mm_movehl_ps(hi, hi));
    }
    void Store(Meter& a, Meter& b) const {
        a.sm = v;
        b.sm = _mm_shuffle_ps(v, v, 1);
    }
};

// The correlation sums {lr, ll, rr}: v = d·v + (1 − d)·a·b per frame, the
// product taken as ((1 − d)·a)·b.
struct Correlation {
    __m128 v, d4;
    __m128 e;

    Correlation(float d, float lr, float ll, float rr)
        : v(_mm_setr_ps(lr, ll, rr, 0.0f)), d4(_mm_set1_ps(d)), e(_mm_set1_ps(1.0f - d)) {}

    void Store(float& lr, float& ll, float& rr) const {
        alignas(16) float a[4];
        _mm_store_ps(a, v);
        lr = a[0];
        ll = a[1];
        rr = a[2];
    }

    ZV_LANE void Inputs(__m128 L, __m128 R, __m128 x[4]) {
        const __m128 ea = _mm_mul_ps(e, L), eb = _mm_mul_ps(e, R);
        __m128 lr = _mm_mul_ps(ea, R), ll = _mm_mul_ps(ea, L), rr = _mm_mul_ps(eb, R);
        __m128 z = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(lr, ll, rr, z);
        x[0] = lr;
        x[1] = ll;
        x[2] = rr;
        x[3] = z;
    }
    ZV_LANE void Step(__m128 x) { v = _mm_add_ps(_mm_mul_ps(d4, v), x); }
    ZV_LANE void Four(__m128 L, __m128 R) {
        __m128 x[4];
        Inputs(L, R, x);
        Step(x[0]);
        Step(x[1]);
        Step(x[2]);
        Step(x[3]);
    }
    inline void Part(__m128 L, __m128 R, int n) {
        __m128 x[4];
        Inputs(L, R, x);
        for (int k = 0; k < n; ++k) Step(x[k]);
    }
};

// The last n (1..3) frames of a run as vectors, padded with the last frame.
inline void LoadPart(const float* p, int n, __m128& v) {
    alignas(16) float a[4];
    for (int k = 0; k < 4; ++k) a[k] = p[k < n ? k : n - 1];
    v = _mm_load_ps(a);
}

// The last n (1..3) frames of the input and output pairs from frame i.
struct PartFrames {
    __m128 IL, IR, OL, OR;
    PartFrames(const float* il, const float* ir, const float* ol, const float* orr, int i, int n) {
        LoadPart(il + i, n, IL);
        LoadPart(ir + i, n, IR);
        LoadPart(ol + i, n, OL);
        LoadPart(orr + i, n, OR);
    }
};

}  // namespace meterlanes

namespace meterlanes {
// A stereo run through lanes that take four frames at a time and a last part.
template <class Lanes>
inline void Feed(Lanes& x, const float* l, const float* r, int frames) {
    int i = 0;
    for (; i + 4 <= frames; i += 4) x.Four(_mm_loadu_ps(l + i), _mm_loadu_ps(r + i));
    if (i < frames) {
        __m128 L, R;
        LoadPart(l + i, frames - i, L);
        LoadPart(r + i, frames - i, R);
        x.Part(L, R, frames - i);
    }
}
}  // namespace meterlanes

inline void LevelMeter::Run2(const float* l, const float* r, int frames) {
    if (frames <= 0) return;
    meterlanes::Meter m(*this);
    meterlanes::Feed(m, l, r, frames);
    m.Store(*this);
}

// The per-frame correlation sums over a run of stereo frames:
// lr = d·lr + (1 − d)·l·r, ll and rr likewise, frame by frame.
inline void CorrelationBlock(const float* l, const float* r, int frames, float d, float& lr, float& ll,
                             float& rr) {
    if (frames <= 0) return;
    meterlanes::Correlation c(d, lr, ll, rr);
    meterlanes::Feed(c, l, r, frames);
    c.Store(lr, ll, rr);
}

namespace meterlanes {

// A run's input and output pairs and the correlation over the output.
struct CorrRun {
    const float *il, *ir, *ol, *orr;
    float &lr, &ll, &rr;
    Correlation c;

    CorrRun(const float* il_, const float* ir_, const float* ol_, const float* orr_, float d, float& lr_,
            float& ll_, float& rr_)
        : il(il_), ir(ir_), ol(ol_), orr(orr_), lr(lr_), ll(ll_), rr(rr_), c(d, lr_, ll_, rr_) {}
    PartFrames PartFrom(int i, int n) const { return PartFrames(il, ir, ol, orr, i, n); }
};

// The input meter, the output meter and the correlation over one run.
struct StereoMeters : CorrRun {
    LevelMeter &inMeter, &outMeter;
    Meter a, b;
    SumPair sums;

    StereoMeters(LevelMeter& in, const float* il_, const float* ir_, LevelMeter& out, const float* ol_,
                 const float* orr_, float d, float& lr_, float& ll_, float& rr_)
        : CorrRun(il_, ir_, ol_, orr_, d, lr_, ll_, rr_),
          inMeter(in),
          outMeter(out),
          a(in),
          b(out),
          sums(a, b) {}

    ZV_LANE void Four(int i) {
        const __m128 OL = _mm_loadu_ps(ol + i), OR = _mm_loadu_ps(orr + i);
        __m128 sa, sb;
        a.FourSmoothed(_mm_loadu_ps(il + i), _mm_loadu_ps(ir + i), sa);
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
            const PartFrames p = PartFrom(i, n);
            a.Part(p.IL, p.IR, n);
            b.Part(p.OL, p.OR, n);
            c.Part(p.OL, p.OR, n);
        }
        a.Store(inMeter);
        b.Store(outMeter);
        c.Store(lr, ll, rr);
    }
};

// One meter and the correlation over one run.
struct MeterCorr : CorrRun {
    LevelMeter& meter;
    Meter a;

    MeterCorr(LevelMeter& m, const float* il_, const float* ir_, const float* ol_, const float* orr_, float d,
              float& lr_, float& ll_, float& rr_)
        : CorrRun(il_, ir_, ol_, orr_, d, lr_, ll_, rr_), meter(m), a(m) {}

    ZV_LANE void Four(int i) {
        a.Four(_mm_loadu_ps(il + i), _mm_loadu_ps(ir + i));
        c.Four(_mm_loadu_ps(ol + i), _mm_loadu_ps(orr + i));
    }
    // Frames i.. to the end, then the values back.
    void Finish(int i, int frames) {
        for (; i + 4 <= frames; i += 4) Four(i);
        if (i < frames) {
            const int n = frames - i;
            const PartFrames p = PartFrom(i, n);
            a.Part(p.IL, p.IR, n);
            c.Part(p.OL, p.OR, n);
        }
        a.Store(meter);
        c.Store(lr, ll, rr);
    }
};

}  // namespace meterlanes
#undef ZV_LANE

// inMeter.Run2(il, ir), outMeter.Run2(ol, orr) and CorrelationBlock(ol, orr)
// in one pass: their running values are independent, so the three chains
// overlap instead of each waiting on its own latency.
inline void RunStereoMeters(LevelMeter& inMeter, const float* il, const float* ir, LevelMeter& outMeter,
                            const float* ol, const float* orr, int frames, float d, float& lr, float& ll,
                            float& rr) {
    if (frames <= 0) return;
    meterlanes::StereoMeters m(inMeter, il, ir, outMeter, ol, orr, d, lr, ll, rr);
    m.Finish(0, frames);
}

// The frames of a run that fit in a history's open point period (at least
// one), and their largest stereo peak; a NaN sample never raises it.
inline int PassedSpan(const float* l, const float* r, int frames, int left, float& peak) {
    const int len = left < 1 ? 1 : (left < frames ? left : frames);
    // maxps(b, a) is b > a ? b : a, NaN included; the lanes start at +0 and
    // only see values ≥ +0, so joining them gives the frame-by-frame maximum.
    __m128 m4 = _mm_setzero_ps();
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        const __m128 a = meterlanes::Abs(_mm_loadu_ps(l + k)), b = meterlanes::Abs(_mm_loadu_ps(r + k));
        m4 = _mm_max_ps(_mm_max_ps(b, a), m4);
    }
    float m = meterlanes::HMax(m4);
    for (; k < len; ++k) {
        const float a = std::fabs(l[k]), b = std::fabs(r[k]);
        const float pk = b > a ? b : a;
        m = pk > m ? pk : m;
    }
    peak = m;
    return len;
}

namespace meterlanes {

// The largest stereo peak (b > a ? b : a of |l|, |r|, as a frame's peak is
// taken) over n frames, -inf when none counts. Peaks are ≥ +0, never -0.
inline float SpanPeak(const float* l, const float* r, int n) {
    __m128 m4 = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 a = Abs(_mm_loadu_ps(l + k)), b = Abs(_mm_loadu_ps(r + k));
        m4 = _mm_max_ps(_mm_max_ps(b, a), m4);
    }
    float m = HMax(m4);
    for (; k < n; ++k) {
        const float a = std::fabs(l[k]), b = std::fabs(r[k]);
        const float pk = b > a ? b : a;
        m = pk > m ? pk : m;
    }
    return m;
}

}  // namespace meterlanes

// if (x[i] > m) m = x[i] for each of n values, in order. A maximum that only
// rises ends as the larger of where it began and the values' largest; this
// holds bit for bit unless zeros can raise it (m below zero), where the first
// zero's sign would count: that case goes value by value.
inline void RaiseMaxRun(float& m, const float* x, int n) {
    float cur = m;
    if (cur < 0.0f) {
        for (int k = 0; k < n; ++k)
            if (x[k] > cur) cur = x[k];
        m = cur;
        return;
    }
    __m128 m4 = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    int k = 0;
    for (; k + 4 <= n; k += 4) m4 = _mm_max_ps(_mm_loadu_ps(x + k), m4);
    // Lanes are never NaN; a zero or less never beats cur ≥ -0, so the lane
    // order cannot matter either.
    alignas(16) float a[4];
    _mm_store_ps(a, m4);
    for (int j = 0; j < 4; ++j)
        if (a[j] > cur) cur = a[j];
    for (; k < n; ++k)
        if (x[k] > cur) cur = x[k];
    m = cur;
}

// Two decaying peaks (the saturation's in and out) over a run of stereo
// frames: p = std::max(p·decay, frame peak) per frame, both in two lanes.
inline void DecayPeaksRun(float& inPeak, float& outPeak, float decay, const float* inL, const float* inR,
                          const float* outL, const float* outR, int frames) {
    if (frames <= 0) return;
    __m128 v = _mm_setr_ps(inPeak, outPeak, inPeak, outPeak);
    const __m128 d = _mm_set1_ps(decay);
    // std::max(t, x) is t < x ? x : t, which is maxps(x, t).
    const auto step = [&](__m128 x) { v = _mm_max_ps(x, _mm_mul_ps(v, d)); };
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = meterlanes::Abs(_mm_loadu_ps(inL + i)), b = meterlanes::Abs(_mm_loadu_ps(inR + i));
        const __m128 c = meterlanes::Abs(_mm_loadu_ps(outL + i)), e = meterlanes::Abs(_mm_loadu_ps(outR + i));
        const __m128 pin = _mm_max_ps(b, a), pout = _mm_max_ps(e, c);  // b > a ? b : a
        const __m128 lo = _mm_unpacklo_ps(pin, pout), hi = _mm_unpackhi_ps(pin, pout);
        step(lo);
        step(_mm_movehl_ps(lo, lo));
        step(hi);
        step(_mm_movehl_ps(hi, hi));
    }
    for (; i < frames; ++i) {
        const float a = std::fabs(inL[i]), b = std::fabs(inR[i]);
        const float c = std::fabs(outL[i]), e = std::fabs(outR[i]);
        step(_mm_setr_ps(b > a ? b : a, e > c ? e : c, 0.0f, 0.0f));
    }
    alignas(16) float a[4];
    _mm_store_ps(a, v);
    inPeak = a[0];
    outPeak = a[1];
}

#else

// Without SIMD lanes each run is the per-frame step in turn.
inline void LevelMeter::Run2(const float* l, const float* r, int frames) {
    for (int i = 0; i < frames; ++i) Tick2(l[i], r[i]);
}

inline void CorrelationBlock(const float* l, const float* r, int frames, float d, float& lr, float& ll,
                             float& rr) {
    const float e = 1.0f - d;
    for (int i = 0; i < frames; ++i) {
        const float el = e * l[i], er = e * r[i];
        lr = d * lr + el * r[i];
        ll = d * ll + el * l[i];
        rr = d * rr + er * r[i];
    }
}

inline void RunStereoMeters(LevelMeter& inMeter, const float* il, const float* ir, LevelMeter& outMeter,
                            const float* ol, const float* orr, int frames, float d, float& lr, float& ll,
                            float& rr) {
    inMeter.Run2(il, ir, frames);
    outMeter.Run2(ol, orr, frames);
    CorrelationBlock(ol, orr, frames, d, lr, ll, rr);
}

namespace meterlanes {
inline float SpanPeak(const float* l, const float* r, int n) {
    float m = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < n; ++k) {
        const float a = std::fabs(l[k]), b = std::fabs(r[k]);
        const float pk = b > a ? b : a;
        m = pk > m ? pk : m;
    }
    return m;
}
}  // namespace meterlanes

inline int PassedSpan(const float* l, const float* r, int frames, int left, float& peak) {
    const int len = left < 1 ? 1 : (left < frames ? left : frames);
    const float m = meterlanes::SpanPeak(l, r, len);
    peak = m > 0.0f ? m : 0.0f;
    return len;
}

inline void RaiseMaxRun(float& m, const float* x, int n) {
    for (int k = 0; k < n; ++k)
        if (x[k] > m) m = x[k];
}

inline void DecayPeaksRun(float& inPeak, float& outPeak, float decay, const float* inL, const float* inR,
                          const float* outL, const float* outR, int frames) {
    for (int i = 0; i < frames; ++i) {
        const float a = std::fabs(inL[i]), b = std::fabs(inR[i]);
        const float c = std::fabs(outL[i]), e = std::fabs(outR[i]);
        const float pin = b > a ? b : a, pout = e > c ? e : c;
        const float ti = inPeak * decay, to = outPeak * decay;
        inPeak = pin > ti ? pin : ti;
        outPeak = pout > to ? pout : to;
    }
}

#endif  // ZV_SSE2

// What the compressor and de-esser histories share: the ring the editor drains, and one
// point per period of frames with the largest in and out peaks (and the owner's other
// maxima, which start at 0 and only rise) since the point before. H::Emit makes a point.
template <class Point, class H>
struct PointHistory {
    static constexpr int kSize = 2048;
    Point ring[kSize];
    std::atomic<int64_t> write{0};
    std::atomic<int64_t> read{0};
    int period = 240;
    int count = 0;
    float maxIn = 0.0f, maxOut = 0.0f;

    // A point of a module that is off: the same peak in and out, zero for the rest, which
    // never raises the other maxima.
    inline void TickPassed(float pk) {
        if (pk > maxIn) maxIn = pk;
        if (pk > maxOut) maxOut = pk;
        if (++count >= period) Self().Emit();
    }
    // TickPassed for each stereo frame of a run, one point period at a time: the maxima
    // only rise, so a period's largest peak raises them as the frames would one by one.
    inline void RunPassed(const float* l, const float* r, int frames) {
        for (int i = 0; i < frames;) {
            float m;
            const int len = PassedSpan(l + i, r + i, frames - i, period - count, m);
            if (m > maxIn) maxIn = m;
            if (m > maxOut) maxOut = m;
            i += len;
            count += len;
            if (count >= period) Self().Emit();
        }
    }

  protected:
    H& Self() { return *static_cast<H*>(this); }
    // The owner's Tick over a run of stereo frames with the in and out peaks of each frame,
    // one point period at a time; extra(i, len) raises the owner's other maxima over the
    // same span.
    template <class Extra>
    inline void PeakSpansRun(const float* inL, const float* inR, const float* outL, const float* outR,
                             int frames, Extra extra) {
        for (int i = 0; i < frames;) {
            const int left = period - count;
            const int len = left < 1 ? 1 : (left < frames - i ? left : frames - i);
            const float mi = meterlanes::SpanPeak(inL + i, inR + i, len);
            const float mo = meterlanes::SpanPeak(outL + i, outR + i, len);
            if (mi > maxIn) maxIn = mi;
            if (mo > maxOut) maxOut = mo;
            extra(i, len);
            i += len;
            count += len;
            if (count >= period) Self().Emit();
        }
    }
    // Hands a point to the editor unless it lags a whole ring behind; the next period
    // starts from nothing.
    inline void Push(const Point& p) {
        const int64_t w = write.load(std::memory_order_relaxed);
        if (w - read.load(std::memory_order_acquire) < kSize) {
            ring[w & (kSize - 1)] = p;
            write.store(w + 1, std::memory_order_release);
        }
        count = 0;
        maxIn = maxOut = 0.0f;
    }
};

struct CompPoint {
    float inDb = -120.0f;
    float outDb = -120.0f;
    float gr = 0.0f;
};

struct CompHistory : PointHistory<CompPoint, CompHistory> {
    float maxGr = 0.0f;

    void Prepare(double rate);
    inline void Tick(float inPeak, float outPeak, float gr) {
        if (inPeak > maxIn) maxIn = inPeak;
        if (outPeak > maxOut) maxOut = outPeak;
        if (gr > maxGr) maxGr = gr;
        if (++count >= period) Emit();
    }
    // Tick(peak of in frame, peak of out frame, gr[i]) for each stereo frame
    // of a run, one point period at a time.
    inline void Run(const float* inL, const float* inR, const float* outL, const float* outR, const float* gr,
                    int frames) {
        PeakSpansRun(inL, inR, outL, outR, frames, [&](int i, int len) { RaiseMaxRun(maxGr, gr + i, len); });
    }

  private:
    friend struct PointHistory<CompPoint, CompHistory>;
    void Emit();
};

struct DsPoint {
    float levelDb[4] = {-120.0f, -120.0f, -120.0f, -120.0f};
    float gr[2] = {0.0f, 0.0f};
};

struct DsHistory : PointHistory<DsPoint, DsHistory> {
    float maxLevel[2] = {0, 0}, maxGr[2] = {0, 0};

    void Prepare(double rate);
    inline void Tick(float inPeak, float outPeak, const float* levels, const float* grs) {
        if (inPeak > maxIn) maxIn = inPeak;
        if (outPeak > maxOut) maxOut = outPeak;
        for (int b = 0; b < 2; ++b) {
            if (levels[b] > maxLevel[b]) maxLevel[b] = levels[b];
            if (grs[b] > maxGr[b]) maxGr[b] = grs[b];
        }
        if (++count >= period) Emit();
    }
    // Tick(peak of in frame, peak of out frame, {levels[0][i], levels[1][i]},
    // {grs[0][i], grs[1][i]}) for each stereo frame of a run.
    inline void Run(const float* inL, const float* inR, const float* outL, const float* outR,
                    const float* const levels[2], const float* const grs[2], int frames) {
        PeakSpansRun(inL, inR, outL, outR, frames, [&](int i, int len) {
            for (int b = 0; b < 2; ++b) {
                RaiseMaxRun(maxLevel[b], levels[b] + i, len);
                RaiseMaxRun(maxGr[b], grs[b] + i, len);
            }
        });
    }

  private:
    friend struct PointHistory<DsPoint, DsHistory>;
    void Emit();
};

struct AnalyzerFrame {
    float l = 0.0f, r = 0.0f;
};

struct AnalyzerRing {
    static constexpr int kSize = 32768;
    AnalyzerFrame frames[kSize];
    std::atomic<int64_t> write{0};
    std::atomic<int64_t> read{0};
    std::atomic<bool> feed{false};  // the editor's switch

    inline void Push(float l, float r) {
        const int64_t w = write.load(std::memory_order_relaxed);
        if (w - read.load(std::memory_order_acquire) >= kSize) return;  // full: drop
        frames[w & (kSize - 1)] = {l, r};
        write.store(w + 1, std::memory_order_release);
    }
    // Push for each frame of a run: the frames that fit, one hand-over at the end.
    inline void PushRun(const float* l, const float* r, int count) {
        const int64_t w = write.load(std::memory_order_relaxed);
        const int64_t room = kSize - (w - read.load(std::memory_order_acquire));
        const int n = room <= 0 ? 0 : (room < count ? (int)room : count);
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) frames[(w + i) & (kSize - 1)] = {l[i], r[i]};
        write.store(w + n, std::memory_order_release);
    }
};

// Written by the audio thread at each chunk end, read by the editor as it likes.
struct StripReadouts {
    Relaxed<float> compGrDb{0.0f};
    Relaxed<float> compLevelDb{-120.0f};
    Relaxed<float> compMakeUpDb{0.0f};
    Relaxed<float> gateGainDb{0.0f};
    Relaxed<float> gateLevelDb{-120.0f};
    Relaxed<float> learnRemaining{0.0f};
    Relaxed<float> autoGainProgress{0.0f};
    Relaxed<float> autoGainDb{0.0f};
    Relaxed<int> autoGainCount{0};
    Relaxed<bool> gateOpen{false};
    Relaxed<float> correlation{1.0f};
    Relaxed<float> satReductionDb{0.0f};
    Relaxed<float> dsReductionDb{0.0f};
    Relaxed<float> dsBand1ReductionDb{0.0f};
    Relaxed<float> dsBand2ReductionDb{0.0f};
    Relaxed<float> dsBand1LevelDb{-120.0f};
    Relaxed<float> dsBand2LevelDb{-120.0f};
    // Audio-thread working maxima of the band levels, not published.
    float dsBand1LevelMax = 0.0f, dsBand2LevelMax = 0.0f;
    Relaxed<int> learnState{0};
};

}  // namespace chstrip
