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
    void Run2(const float* l, const float* r, int frames);
    void Publish();
    // Clears the running values after a non-finite signal.
    void ClearRunning();
};

#if ZV_SSE2

// The runs below in SIMD lanes (dsp/wide/MeterLanes.h): per value the same operations
// in the same order as the plain forms of the portable build.

// inMeter.Run2(il, ir), outMeter.Run2(ol, orr) and CorrelationBlock(ol, orr) in one pass:
// their running values are independent, so the three chains overlap instead of each
// waiting on its own latency.
void RunStereoMeters(LevelMeter& inMeter, const float* il, const float* ir, LevelMeter& outMeter,
                     const float* ol, const float* orr, int frames, float d, float& lr, float& ll, float& rr);
// The per-frame correlation sums over a run of stereo frames:
// lr = d·lr + (1 − d)·l·r, ll and rr likewise, frame by frame.
void CorrelationBlock(const float* l, const float* r, int frames, float d, float& lr, float& ll, float& rr);
// The frames of a run that fit in a history's open point period (at least one), and
// their largest stereo peak; a NaN sample never raises it.
int PassedSpan(const float* l, const float* r, int frames, int left, float& peak);
namespace meterlanes {
// The largest stereo peak (b > a ? b : a of |l|, |r|, as a frame's peak is taken) over n
// frames, -inf when none counts.
float SpanPeak(const float* l, const float* r, int n);
}  // namespace meterlanes
// if (x[i] > m) m = x[i] for each of n values, in order.
void RaiseMaxRun(float& m, const float* x, int n);
// Two decaying peaks (the saturation's in and out) over a run of stereo frames:
// p = std::max(p·decay, frame peak) per frame.
void DecayPeaksRun(float& inPeak, float& outPeak, float decay, const float* inL, const float* inR,
                   const float* outL, const float* outR, int frames);

#else

// The portable build: each run is the per-frame step in turn.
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
