// The chunk's last pass and the meter runs, as the strip's stages call them: one loop for
// each, instantiated for each instruction set (dsp/wide/Sse2.cpp, Avx.cpp); the caller
// picks the set (widepath::Enabled()).
#pragma once

#include "dsp/Loudness.h"
#include "dsp/WidePath.h"

namespace chstrip {

struct LevelMeter;
struct EqModule;
struct FlatEqBlocks;

namespace wide {

// The slots' queued frames in spans between block ends; the job (the strip's slot
// measure) does the bookkeeping at each span's end.
struct SlotSpans {
    void* job = nullptr;
    int (*toBlockEnd)(void* job) = nullptr;
    void (*take)(void* job, kweight::SpanSums& s) = nullptr;
    void (*put)(void* job, const kweight::SpanSums& s, int n) = nullptr;
};

// Everything the last pass reads and brings up.
struct TailArgs {
    // The level meters over the chunk's input and output, the correlation over the output.
    LevelMeter* inMeter;
    LevelMeter* outMeter;
    const float *il, *ir, *ol, *orr;
    int frames;
    float corrDecay;
    float *corrLR, *corrLL, *corrRR;
    // The slots' K-weighting over interleaved frames (none when pendCount is 0).
    const float* pend;
    int pendCount;
    SlotSpans slots;
    // A flat EQ's input frames and an open gate's key magnitudes.
    EqModule* eq;
    FlatEqBlocks* eqBlocks;
    const float *eqL, *eqR;
    int eqCount;
    float gatePeakDecay;
    float gatePeak;  // in and out: the detector after the deferred frames
    const float* gateM;
    int gateCount;
};

template <Isa I, bool kPlainHighPass>
void TailPass(TailArgs& a);

// A flat EQ's states over n frames, as its flat path steps them.
template <Isa I>
void StepFlatEq(EqModule& eq, const float* l, const float* r, int n);

}  // namespace wide
}  // namespace chstrip
