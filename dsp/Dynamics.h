// Compressor: model shaping, detector and gain computer, auto make-up and analog colour.
#pragma once

#include <cmath>
#include <vector>

#include "common/LearnData.h"
#include "common/Settings.h"
#include "dsp/CompAnalog.h"
#include "dsp/DynMath.h"
#include "dsp/Loudness.h"
#include "dsp/Module.h"

namespace chstrip {

// The effective curve and timing a model runs the user's settings with.
struct CompShape {
    float threshold;       // dB
    float ratio;           // :1, 1000000 means limiting
    float knee;            // dB, 0 is a hard knee
    float attack;          // ms
    float release;         // ms
    float releaseMin;      // ms, auto release at strong transient reduction
    float releaseMax;      // ms, auto release in steady reduction
    float releaseStretch;  // lengthening of the fixed release by steady reduction
};

constexpr int kCompModels = 15;
constexpr float kLimiterRatio = 1000000.0f;

namespace detail {

struct RatioPoint {
    float in;
    float out;
};

// Log-log interpolation over a model's ratio map.
template <int N>
float MapRatio(const RatioPoint (&points)[N], float x) {
    static_assert(N >= 2, "a ratio map needs two points");
    if (x < points[0].in)
        x = points[0].in;
    else
        x = (points[N - 1].in < x) ? points[N - 1].in : x;
    for (int c = 1; c < N; ++c) {
        if (x <= points[c].in) {
            if (x == points[c].in) return points[c].out;
            const double e =
                std::log((double)x / points[c - 1].in) / std::log((double)points[c].in / points[c - 1].in);
            return (float)(points[c - 1].out * std::pow((double)points[c].out / points[c - 1].out, e));
        }
    }
    return points[N - 1].out;  // only a ratio that is not a number gets here
}

}  // namespace detail

// Pure and allocation-free: the engine and the editor both shape through it.
CompShape ShapeFor(const CompSettings& s);

// The static curve with its divisions done once: soft knee of width K around the
// threshold, then 1/R above it. Engine, learned make-up and graph all use it.
struct CompCurve {
    float threshold = 0.0f, knee = 0.0f;
    float slope = 0.0f;      // 1 - 1/R: dB of reduction per dB above the threshold
    float kneeScale = 0.0f;  // slope / (2K)

    static CompCurve From(const CompShape& sh) {
        CompCurve c;
        c.threshold = sh.threshold;
        c.knee = sh.knee;
        c.slope = 1.0f - 1.0f / sh.ratio;
        c.kneeScale = sh.knee > 0.0f ? c.slope / (2.0f * sh.knee) : 0.0f;
        return c;
    }
    // Gain reduction in dB (>= 0) at the detector level L.
    inline float Reduction(float L) const {
        const float d = L - threshold;
        if (2.0f * d < -knee) return 0.0f;
        float r;
        if (knee > 0.0f && 2.0f * std::fabs(d) <= knee) {
            const float x = d + 0.5f * knee;
            r = kneeScale * x * x;
        } else {
            r = slope * d;  // L - (T + d/R); exactly 0 at ratio 1
        }
        return r > 0.0f ? r : 0.0f;
    }
    // The same for four levels at once, lane by lane.
    inline dynmath::F4 Reduction(dynmath::F4 L) const {
        using dynmath::F4;
        using dynmath::I4;
        const F4 d = L - dynmath::Splat(threshold);
        const F4 two = dynmath::Splat(2.0f), kn = dynmath::Splat(knee);
        const I4 below = two * d < -kn;
        const I4 mag = (I4)d & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        const I4 inKnee = (knee > 0.0f ? I4{-1, -1, -1, -1} : I4{0, 0, 0, 0}) & (two * (F4)mag <= kn);
        const F4 x = d + dynmath::Splat(0.5f) * kn;
        const F4 soft = dynmath::Splat(kneeScale) * x * x;
        const F4 hard = dynmath::Splat(slope) * d;
        const F4 r = (F4)((inKnee & (I4)soft) | (~inKnee & (I4)hard));
        return (F4)(~below & (I4)dynmath::Max(r, dynmath::Splat(0.0f)));
    }
};

inline float CompCurveReduction(const CompShape& sh, float L) { return CompCurve::From(sh).Reduction(L); }
// Output level in dB for a detector level L in dB.
inline float CompCurveOut(const CompShape& sh, float L) { return L - CompCurveReduction(sh, L); }

class Compressor {
  public:
    void Prepare(double sampleRate, const CompSettings& s);
    void Set(const CompSettings& s);
    void Tick(float* frame, int channels, const float* key);
    // A stereo chunk in place: exactly Tick on each frame {l[i], r[i]} in turn (keyed
    // by {keyL[i], keyR[i]} when keyL is given), grOut[i] (if given) the frame's
    // currentGr.
    void Run(float* l, float* r, int frames, const float* keyL, const float* keyR, float* grOut);
    void Reset();
    // Sets detector and loudness states below 1e-15 in magnitude to 0.
    void Flush();

    void UpdateRelease();
    void Measure(const float* frame, int channels, float levelDb);
    void RecalcHeld();

    // Restarts the auto make-up learn (the editor's re-learn request).
    void StartLearn();
    // The make-up and mix glides land on their targets, as preparation leaves them.
    void SnapGlides() {
        makeUpDb = MakeUpTarget();
        mixNow = settings.mix;
    }
    // Installs a learned record (from the saved state) as the held one.
    void InstallHeld(const LearnData& d);
    // False once any running state went non-finite; Reset() recovers.
    bool Finite() const;

    double sampleRate = 48000.0;
    CompSettings settings{};
    CompShape shape = ShapeFor(CompSettings{});
    CompCurve curve = CompCurve::From(shape);
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float powerCoef = 0.0f;
    float slowCoef = 0.0f;
    float effectiveRelease = 0.0f;
    int releaseCountdown = 0;
    float currentGr = 0.0f;
    float slowGr = 0.0f;
    float linkedPower = 0.0f;
    float levelDb = -120.0f;
    float linkedPeak = 0.0f;
    float peakDecay = 0.0f;
    float limitDecay = 0.0f;
    int linkedHold = 0, holdLength = 1;
    int hold[2] = {0, 0};
    float gr[2] = {0.0f, 0.0f};
    float power[2] = {0.0f, 0.0f};
    float peak[2] = {0.0f, 0.0f};
    float makeUpDb = 0.0f;
    float makeUpCoef = 0.0f;
    float mixNow = 1.0f;
    float mixCoef = 0.0f;
    CompAnalog analog;

    // Loudness measurement (BS.1770 K-weighting, 10 ms blocks).
    KCoefs kStage1, kStage2;
    // Lanes {input L, input R, reduced L, reduced R}; [stage][state].
    typedef double Double4 __attribute__((vector_size(32)));
    Double4 kState[2][2] = {};
    int blockLength = 480;
    int blockCount = 0;
    float blockMaxDb = -200.0f;
    double blockIn = 0.0, blockReduced = 0.0;

    int learnState = 0;  // 0 none, 1 learning, 2 holding
    float learnRemaining = 0.0f;
    LearnData learning{}, held{};
    int learnVersion = 0;
    float heldMakeUp = 0.0f;
    double learnedReducedPower = 0.0;
    // While only the held make-up is in use nobody reads the input's loudness
    // filters: they rest, and the frames they would have taken wait in a ring
    // (interleaved L, R). Whoever needs the filters next first runs them over the
    // waiting frames; beyond the ring's 0.25 s and more the older input has decayed
    // out of the filters to far below a double's precision.
    std::vector<float> kBacklog;
    int kBacklogMask = -1;  // ring frames - 1; -1 before Prepare: no resting
    int kBacklogPos = 0;
    int kPending = 0;  // frames waiting (saturates)
    // Brings the input lanes of kState (and blockIn) up to date.
    void CatchUpInput();

    double liveIn = 0.0, liveReduced = 0.0;
    double liveInSum = 0.0, liveReducedSum = 0.0;
    float liveMakeUp = 0.0f;

  private:
    void KWeight(Double4& x);  // in place
    // The end of a 10 ms measuring block: the learn and live make-up updates.
    void BlockEnd();
    // Up to kRunChunk frames of Run.
    void RunChunk(float* l, float* r, int n, const float* keyL, const float* keyR, float* grOut);
    // Measures n frames (pre-gain input, detector levels, reductions) up to at most
    // the end of the current measuring block.
    template <bool Reduce>
    void MeasureRun(const float* l, const float* r, const float* lvl, const float* cur, int n);
    float MakeUpTarget() const;
    // The held make-up only depends on the curve and the record; skip the histogram
    // pass when neither moved since the last computation.
    void RecalcHeldCached();
    void StoreHeldKey();
    struct HeldKey {
        float threshold = 0, ratio = 0, knee = 0;
        int state = -1;
        double total = -1, dyn = -1;
        bool valid = false;
    } heldKey_;
};
ZV_MODULE_CONTRACT(Compressor, CompSettings, module::KeyedTick<Compressor>,
                   void (Compressor::*)(float*, float*, int, const float*, const float*, float*));

// Loudness-weighted sum of a histogram through the static curve.
double LearnCurveSum(const LearnData& d, const CompShape& sh);

}  // namespace chstrip
