// What the audio thread publishes about a strip for the editor: level meters,
// compressor and de-esser histories, the analyzer sample feed and readouts.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace chstrip {

// Raises an atomic float to v; never lowers it.
inline void RaiseAtomic(std::atomic<float>& a, float v) {
    float cur = a.load(std::memory_order_relaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_release,
                                               std::memory_order_relaxed)) {
    }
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
        ms += ((n > 0 ? x2 : 0.0f) - ms) * coef;
        ms = ms < 1e-20f ? 0.0f : ms;
        peakL = a > peakL ? a : peakL;
        peakR = a > peakR ? a : peakR;
        msL += (x2 - msL) * coef;
        msL = msL < 1e-20f ? 0.0f : msL;
        msR += (x2 - msR) * coef;
        msR = msR < 1e-20f ? 0.0f : msR;
    }
    inline void Tick2(float l, float r) {
        const float al = std::fabs(l), ar = std::fabs(r);
        const float l2 = l * l, r2 = r * r;
        const float sum = l2 + r2;
        peak = al > peak ? al : peak;
        peak = ar > peak ? ar : peak;
        channels = 2;
        ms += (sum / 2.0f - ms) * coef;
        ms = ms < 1e-20f ? 0.0f : ms;
        const float d = l - r;
        diffMs += (d * d - diffMs) * monoCoef;
        sumMs += (sum - sumMs) * monoCoef;
        peakL = al > peakL ? al : peakL;
        peakR = ar > peakR ? ar : peakR;
        msL += (l2 - msL) * coef;
        msL = msL < 1e-20f ? 0.0f : msL;
        msR += (r2 - msR) * coef;
        msR = msR < 1e-20f ? 0.0f : msR;
    }
    // Tick2 over a run of frames, the running values held in registers.
    inline void Run2(const float* l, const float* r, int frames) {
        float pk = peak, m = ms, dm = diffMs, sm = sumMs, pl = peakL, pr = peakR, ml = msL, mr = msR;
        const float c = coef, mc = monoCoef;
        for (int i = 0; i < frames; ++i) {
            const float x = l[i], y = r[i];
            const float al = std::fabs(x), ar = std::fabs(y);
            const float l2 = x * x, r2 = y * y;
            const float sum = l2 + r2;
            pk = al > pk ? al : pk;
            pk = ar > pk ? ar : pk;
            m += (sum / 2.0f - m) * c;
            m = m < 1e-20f ? 0.0f : m;
            const float d = x - y;
            dm += (d * d - dm) * mc;
            sm += (sum - sm) * mc;
            pl = al > pl ? al : pl;
            pr = ar > pr ? ar : pr;
            ml += (l2 - ml) * c;
            ml = ml < 1e-20f ? 0.0f : ml;
            mr += (r2 - mr) * c;
            mr = mr < 1e-20f ? 0.0f : mr;
        }
        if (frames > 0) channels = 2;
        peak = pk;
        ms = m;
        diffMs = dm;
        sumMs = sm;
        peakL = pl;
        peakR = pr;
        msL = ml;
        msR = mr;
    }
    void Publish();
    // Clears the running values after a non-finite signal.
    void ClearRunning();
};

// The frames of a run that fit in a history's open point period (at least
// one), and their largest stereo peak; a NaN sample never raises it.
inline int PassedSpan(const float* l, const float* r, int frames, int left, float& peak) {
    const int len = left < 1 ? 1 : (left < frames ? left : frames);
    float m = 0.0f;
    for (int k = 0; k < len; ++k) {
        const float a = std::fabs(l[k]), b = std::fabs(r[k]);
        const float pk = b > a ? b : a;
        m = pk > m ? pk : m;
    }
    peak = m;
    return len;
}

// A history point of a module that is off: the same peak in and out, nothing else.
template <class H>
inline void PassedTick(H& h, float pk) {
    if (pk > h.maxIn) h.maxIn = pk;
    if (pk > h.maxOut) h.maxOut = pk;
    if (++h.count >= h.period) h.Emit();
}

// PassedTick for each stereo frame of a run, one point period at a time: the
// maxima only rise, so a period's largest peak raises them as the frames would
// one by one.
template <class H>
inline void PassedRun(H& h, const float* l, const float* r, int frames) {
    for (int i = 0; i < frames;) {
        float m;
        const int len = PassedSpan(l + i, r + i, frames - i, h.period - h.count, m);
        if (m > h.maxIn) h.maxIn = m;
        if (m > h.maxOut) h.maxOut = m;
        i += len;
        h.count += len;
        if (h.count >= h.period) h.Emit();
    }
}

struct CompPoint {
    float inDb = -120.0f;
    float outDb = -120.0f;
    float gr = 0.0f;
};

struct CompHistory {
    static constexpr int kSize = 2048;
    CompPoint ring[kSize];
    std::atomic<int64_t> write{0};
    std::atomic<int64_t> read{0};
    int period = 240;
    int count = 0;
    float maxIn = 0.0f, maxOut = 0.0f, maxGr = 0.0f;

    void Prepare(double rate);
    inline void Tick(float inPeak, float outPeak, float gr) {
        if (inPeak > maxIn) maxIn = inPeak;
        if (outPeak > maxOut) maxOut = outPeak;
        if (gr > maxGr) maxGr = gr;
        if (++count >= period) Emit();
    }
    // Tick(pk, pk, 0): the maxima start at 0 and only rise, so a zero
    // reduction never raises maxGr.
    inline void TickPassed(float pk) { PassedTick(*this, pk); }
    inline void RunPassed(const float* l, const float* r, int frames) { PassedRun(*this, l, r, frames); }

private:
    template <class H> friend void PassedTick(H&, float);
    template <class H> friend void PassedRun(H&, const float*, const float*, int);
    void Emit();
};

struct DsPoint {
    float levelDb[4] = {-120.0f, -120.0f, -120.0f, -120.0f};
    float gr[2] = {0.0f, 0.0f};
};

struct DsHistory {
    static constexpr int kSize = 2048;
    DsPoint ring[kSize];
    std::atomic<int64_t> write{0};
    std::atomic<int64_t> read{0};
    int period = 240;
    int count = 0;
    float maxIn = 0.0f, maxOut = 0.0f, maxLevel[2] = {0, 0}, maxGr[2] = {0, 0};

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
    // Tick with pk in and out and zero bands: the band maxima start at 0 and
    // only rise, so zeros never change them.
    inline void TickPassed(float pk) { PassedTick(*this, pk); }
    inline void RunPassed(const float* l, const float* r, int frames) { PassedRun(*this, l, r, frames); }

private:
    template <class H> friend void PassedTick(H&, float);
    template <class H> friend void PassedRun(H&, const float*, const float*, int);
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
};

struct StripReadouts {
    float compGrDb = 0.0f;
    float compLevelDb = -120.0f;
    float compMakeUpDb = 0.0f;
    float gateGainDb = 0.0f;
    float gateLevelDb = -120.0f;
    float learnRemaining = 0.0f;
    float autoGainProgress = 0.0f;
    float autoGainDb = 0.0f;
    int autoGainCount = 0;
    bool gateOpen = false;
    float correlation = 1.0f;
    float satReductionDb = 0.0f;
    float dsReductionDb = 0.0f;
    float dsBand1ReductionDb = 0.0f;
    float dsBand2ReductionDb = 0.0f;
    float dsBand1LevelDb = -120.0f;
    float dsBand2LevelDb = -120.0f;
    float dsBand1LevelMax = 0.0f, dsBand2LevelMax = 0.0f;
    int learnState = 0;
};

}  // namespace chstrip
