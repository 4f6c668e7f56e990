// The wide loops for SSE2, the x86-64 baseline: every loop of dsp/wide/ instantiated for
// it, and the meter runs of dsp/Meters.h.
#include "dsp/wide/Lanes.h"

#if ZV_SSE2
#include "dsp/wide/MeterLanes.h"
#include "dsp/wide/MixSums.h"
#include "dsp/wide/SatCurves.h"
#include "dsp/wide/TailLoops.h"

namespace chstrip {

namespace {
using A = lanes::Arch<Isa::kSse2>::Narrow;
}  // namespace

void LevelMeter::Run2(const float* l, const float* r, int frames) {
    if (frames <= 0) return;
    wide::Meter<A> m(*this);
    wide::Feed<A>(m, l, r, frames);
    m.Store(*this);
}

void CorrelationBlock(const float* l, const float* r, int frames, float d, float& lr, float& ll, float& rr) {
    if (frames <= 0) return;
    wide::Correlation<A> c(d, lr, ll, rr);
    wide::Feed<A>(c, l, r, frames);
    c.Store(lr, ll, rr);
}

void RunStereoMeters(LevelMeter& inMeter, const float* il, const float* ir, LevelMeter& outMeter,
                     const float* ol, const float* orr, int frames, float d, float& lr, float& ll,
                     float& rr) {
    if (frames <= 0) return;
    wide::StereoMeters<A> m(inMeter, il, ir, outMeter, ol, orr, d, lr, ll, rr);
    m.Finish(0, frames);
}

int PassedSpan(const float* l, const float* r, int frames, int left, float& peak) {
    const int len = left < 1 ? 1 : (left < frames ? left : frames);
    peak = wide::PassedPeak<A>(l, r, len);
    return len;
}

float meterlanes::SpanPeak(const float* l, const float* r, int n) { return wide::SpanPeak<A>(l, r, n); }

// A maximum that only rises ends as the larger of where it began and the values' largest;
// this holds bit for bit unless zeros can raise it (m below zero), where the first zero's
// sign would count: that case goes value by value.
void RaiseMaxRun(float& m, const float* x, int n) {
    float cur = m;
    if (cur < 0.0f) {
        for (int k = 0; k < n; ++k)
            if (x[k] > cur) cur = x[k];
        m = cur;
        return;
    }
    m = wide::RaisedMax<A>(cur, x, n);
}

void DecayPeaksRun(float& inPeak, float& outPeak, float decay, const float* inL, const float* inR,
                   const float* outL, const float* outR, int frames) {
    if (frames <= 0) return;
    wide::DecayPeaks<A>(inPeak, outPeak, decay, inL, inR, outL, outR, frames);
}

namespace wide {
template void TailPass<Isa::kSse2, false>(TailArgs&);
template void TailPass<Isa::kSse2, true>(TailArgs&);
ZV_SAT_CURVE_RUNS(, Isa::kSse2)
ZV_MIX_SUMS(, Isa::kSse2)

template void StepFlatEq<Isa::kSse2>(EqModule&, const float*, const float*, int);
}  // namespace wide

}  // namespace chstrip
#endif
