/*
 * Prepares the meters and histories for a sample rate and turns what their per-frame ticks
 * gathered into values for the editor. Publish raises atomic peaks that the reader swaps back to
 * 0, then restarts the working peaks while the mean squares run on. Each history's Emit converts
 * one period's maxima to a point and pushes it into the ring.
 */
#include "dsp/Meters.h"

#include <cmath>

#include "dsp/DspUtil.h"

namespace chstrip {

namespace {
int Period(double rate) {
    const long p = std::lround(0.005 * rate);
    // At 48000 this gives 240 frames; the floor of 1 covers a rate too low to fill one.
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
        // Two thresholds give hysteresis: a difference at 0.0005 of the sum lies between them and
        // keeps the last verdict, as near silence does.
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

namespace {
// Db of a period's input and output peaks: a module that is off or passes the
// peak unchanged gives the same value twice, worked out once.
inline void PeakDbs(float in, float out, float& inDb, float& outDb) {
    inDb = Db(in);
    outDb = out == in ? inDb : Db(out);
}
}  // namespace

void CompHistory::Emit() {
    CompPoint p;
    PeakDbs(maxIn, maxOut, p.inDb, p.outDb);
    p.gr = maxGr;
    Push(p);
    // Push clears the count and the in and out maxima, but this one belongs to the owner.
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
    PeakDbs(maxIn, maxOut, p.levelDb[0], p.levelDb[1]);
    p.levelDb[2] = Db(maxLevel[0]);
    p.levelDb[3] = Db(maxLevel[1]);
    p.gr[0] = maxGr[0];
    p.gr[1] = maxGr[1];
    Push(p);
    maxLevel[0] = maxLevel[1] = maxGr[0] = maxGr[1] = 0.0f;
}

}  // namespace chstrip
