#include "dsp/Meters.h"

#include <cmath>

#include "dsp/DspUtil.h"

namespace chstrip {

namespace {
int Period(double rate) {
    const long p = std::lround(0.005 * rate);
    return p < 1 ? 1 : (int)p;
}
}  // namespace

void LevelMeter::Prepare(double rate) {
    coef = OnePole(0.3, rate);
    monoCoef = OnePole(0.05, rate);
    channels = 2;
    ClearRunning();
}

void LevelMeter::ClearRunning() { ms = peak = msL = msR = peakL = peakR = diffMs = sumMs = 0.0f; }

void LevelMeter::Publish() {
    RaiseAtomic(pubPeak, peak);
    if (peak >= 1.0f) clip.store(true, std::memory_order_relaxed);
    rms.store(std::sqrt(ms), std::memory_order_relaxed);
    peak = 0.0f;
    if (channels < 2) {
        mono.store(true, std::memory_order_relaxed);
    } else if (sumMs > 1e-9f) {
        const bool m = mono.load(std::memory_order_relaxed);
        if (m && diffMs > 0.001f * sumMs)
            mono.store(false, std::memory_order_relaxed);
        else if (!m && diffMs < 0.0001f * sumMs)
            mono.store(true, std::memory_order_relaxed);
    }
    RaiseAtomic(pubPeakL, peakL);
    RaiseAtomic(pubPeakR, peakR);
    rmsL.store(std::sqrt(msL), std::memory_order_relaxed);
    rmsR.store(std::sqrt(msR), std::memory_order_relaxed);
    peakL = peakR = 0.0f;
}

void CompHistory::Prepare(double rate) {
    period = Period(rate);
    count = 0;
    maxIn = maxOut = maxGr = 0.0f;
}

void CompHistory::Emit() {
    Push({Db(maxIn), Db(maxOut), maxGr});
    maxGr = 0.0f;
}

void DsHistory::Prepare(double rate) {
    period = Period(rate);
    count = 0;
    maxIn = maxOut = 0.0f;
    maxLevel[0] = maxLevel[1] = maxGr[0] = maxGr[1] = 0.0f;
}

void DsHistory::Emit() {
    DsPoint p;
    p.levelDb[0] = Db(maxIn);
    p.levelDb[1] = Db(maxOut);
    p.levelDb[2] = Db(maxLevel[0]);
    p.levelDb[3] = Db(maxLevel[1]);
    p.gr[0] = maxGr[0];
    p.gr[1] = maxGr[1];
    Push(p);
    maxLevel[0] = maxLevel[1] = maxGr[0] = maxGr[1] = 0.0f;
}

}  // namespace chstrip
