// BS.1770 K-weighting and the loudness measurements built on it: auto gain
// and the hosted slots' loudness match.
#pragma once

#include <atomic>

namespace chstrip {

// One biquad stage {b0, b1, b2, a1, a2}, a0 = 1.
struct KCoefs {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Stage 1 high shelf and stage 2 high-pass for a rate (a bad rate counts as 48 kHz).
void KWeightingCoefficients(double rate, KCoefs& stage1, KCoefs& stage2);

// Transposed direct form II, double precision; s points to the two states.
inline double KStage(const KCoefs& c, double* s, double x) {
    const double y = c.b0 * x + s[0];
    s[0] = c.b1 * x - c.a1 * y + s[1];
    s[1] = c.b2 * x - c.a2 * y;
    return y;
}

// Both stages; s points to four states (stage 1 then stage 2).
inline double KWeight(const KCoefs& s1, const KCoefs& s2, double* s, double x) {
    return KStage(s2, s + 2, KStage(s1, s, x));
}

// Two independent signals through the same two stages at once; a and b point
// to four states each. Same arithmetic as two KWeight calls.
inline void KWeightPair(const KCoefs& s1, const KCoefs& s2, double* a, double* b, double xa, double xb,
                        double& ya, double& yb) {
    typedef double v2d __attribute__((vector_size(16)));
    const v2d x = {xa, xb};
    v2d p0 = {a[0], b[0]}, p1 = {a[1], b[1]}, q0 = {a[2], b[2]}, q1 = {a[3], b[3]};
    const v2d u = s1.b0 * x + p0;
    p0 = s1.b1 * x - s1.a1 * u + p1;
    p1 = s1.b2 * x - s1.a2 * u;
    const v2d y = s2.b0 * u + q0;
    q0 = s2.b1 * u - s2.a1 * y + q1;
    q1 = s2.b2 * u - s2.a2 * y;
    a[0] = p0[0]; a[1] = p1[0]; a[2] = q0[0]; a[3] = q1[0];
    b[0] = p0[1]; b[1] = p1[1]; b[2] = q0[1]; b[3] = q1[1];
    ya = y[0];
    yb = y[1];
}

// KWeightPair over a run of interleaved stereo frames {L, R} (the pair is
// L and R), each frame adding yL² then yR² to each of the four sums. Same
// arithmetic per value as the frame-by-frame pair; states in registers.
void KWeightPairSumRun(const KCoefs& s1, const KCoefs& s2, double* a, double* b, const float* frames,
                       int count, double& sum0, double& sum1, double& sum2, double& sum3);

struct AutoGain {
    double states[4][4] = {};  // in L, out L, in R, out R
    KCoefs stage1, stage2;
    double inSum = 0.0, outSum = 0.0;
    double inTotal = 0.0, outTotal = 0.0;
    int period = 480;
    int count = 0;
    int accepted = 0;
    int target = 400;
    bool active = false;
    float resultDb = 0.0f;
    int resultCount = 0;

    void ClearStates();
    // Ends a 10 ms block with its two sums of squares: a block above -70 LUFS joins the
    // totals, and once enough have joined the result is refreshed (then true).
    bool CloseBlock(double inSquares, double outSquares);
    // The stereo measurement over a run of frames, exactly as frame by frame:
    // start when not active, nothing once the result stands, else each frame's
    // input (dry) and output K-weighted into the block sums, a block closing
    // every period frames; a block only counts while listenBand is -1, and
    // the run stops at the block that brings the result.
    void RunStereo(const float* inL, const float* inR, const float* outL, const float* outR, int frames,
                   const std::atomic<int>& listenBand);
};

struct SlotMatch {
    double states[4][4] = {};  // dry L, wet L, dry R, wet R
    double dryBlocks[300] = {}, wetBlocks[300] = {};
    int ringIndex = 0;
    int ringCount = 0;
    KCoefs stage1, stage2;
    double rate = 48000.0;
    double drySum = 0.0, wetSum = 0.0;
    double dryTotal = 0.0, wetTotal = 0.0;
    int period = 480;
    int count = 0;
    float matchDb = 0.0f;
    float matchGain = 1.0f;
    float matchGainTarget = 1.0f;
    float matchGainStep = 0.0f;
    float matchCoef = 0.019801326f;

    void Prepare(double rate);
};

}  // namespace chstrip
