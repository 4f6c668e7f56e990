// Gate, expander and upward expander on a peak detector with hold.
#pragma once

#include <cmath>

#include "common/Settings.h"
#include "dsp/Simd.h"
#include "dsp/DynMath.h"
#include "dsp/Module.h"

namespace chstrip {

// The detector level in dB, worked out from the envelope only when read: a
// transparent gate needs the level on every frame only as a comparison.
struct GateLevelDb {
    float src = -1.0f;  // max(peak, 1e-6) it stands for; negative: the start value
    operator float() const { return src < 0.0f ? -120.0f : dynmath::AmpToDb(src); }
};

// The gain (dB) the gate moves toward at detector level L: `pass` is the open state for the
// gate and the expander, level above the threshold for the upward mode.
inline float GateTargetDb(const GateSettings& s, bool pass, float L) {
    if (s.mode == 2) {
        if (!pass) return 0.0f;
        const float t = (L - s.threshold) * (s.ratio - 1.0f);
        return t > s.upwardMax ? s.upwardMax : t;
    }
    if (pass || (s.mode != 0 && s.mode != 1)) return 0.0f;
    if (s.mode == 0) return s.range;
    const float e = (L - s.threshold) * (s.ratio - 1.0f);
    return e > s.range ? e : s.range;
}

// The static curve: the gain (dB) at a steady level L, the hold left out.
inline float GateStaticGainDb(const GateSettings& s, float L) {
    return GateTargetDb(s, s.mode == 2 ? L > s.threshold : L >= s.threshold, L);
}

class Gate {
  public:
    // Rate, detector decay, settings and coefficients; clears the running state.
    void Prepare(double sampleRate, const GateSettings& s);
    // Takes new settings and derives the coefficients (every block).
    void Set(const GateSettings& s);
    // Hold counter, peak and gain back to their start values.
    void Reset();
    // Sets a detector envelope below 1e-15 to 0.
    void Flush() {
        if (peak < 1e-15f) peak = 0.0f;
    }
    bool Finite() const { return std::isfinite(peak) && std::isfinite(gain) && std::isfinite(gainDb); }

    void Tick(float* frame, int channels, const float* key);
    // Stereo block, frame by frame the same as Tick({l, r}, 2, key or null).
    void Run(float* l, float* r, int frames, const float* keyL, const float* keyR);
    // The longest run DeferOpen takes: deferPeak is worked out for this many steps.
    static constexpr int kDeferFrames = 256;
    // True when Run over these frames (at most kDeferFrames) would keep the gate open at
    // unity throughout, the detector above the threshold on every frame: the hold,
    // open and gain states are then set as Run sets them, the frames' key
    // magnitudes go to m, and the detector is to be brought up with GatePeakLanes
    // over them (or RunDeferred) before the gate is read or runs again.
    bool DeferOpen(const float* keyL, const float* keyR, int frames, float* m);
    // The deferred detector over the key magnitudes of n frames.
    void RunDeferred(const float* m, int n);
    // The detector's peak after the deferred frames (as GatePeakLanes leave it).
    void TakeDeferred(float pk) {
        peak = pk;
        levelDb.src = pk > 1e-6f ? pk : 1e-6f;
    }

    double sampleRate = 48000.0;
    GateSettings settings{};
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    // The times and rate the two coefficients were made for (a negative rate: none yet).
    float coefAttack = 0.0f, coefRelease = 0.0f;
    double coefRate = -1.0;
    float peakDecay = 0.0f;
    int holdFrames = 0;
    int holdCounter = 0;
    float peak = 0.0f;
    float gainDb = 0.0f;
    float gain = 1.0f;
    GateLevelDb levelDb;
    bool open = false;
    // Range and upward maximum 0: no mode changes the signal.
    bool quiet = false;
    // Envelope bounds around the threshold: at or above aboveHi the level is
    // above it, below aboveLo it is not; in between the dB value decides.
    float aboveLo = 0.0f, aboveHi = 0.0f;
    // A detector at or above this stays at or above aboveHi for kDeferFrames, whatever
    // the key: each step keeps at least decay (1 - 2^-24) of it.
    float deferPeak = __builtin_inff();
    void UpdateDeferPeak();
    // The bounds are worked out for this threshold (NaN: none yet); with a threshold
    // of ordinary size they also stand in for the dB test outside the transparent case.
    float boundsThreshold = __builtin_nanf("");
    bool boundsUsable = false;
    // The last gain converted to dB and its value: a gain resting just below unity
    // (the step toward 1 rounding away) needs no new log on every frame.
    float dbOfGainFor = __builtin_nanf("");
    float dbOfGain = 0.0f;

  private:
    // Hold, open state and gain for one frame of detector level p (the envelope
    // already taken). False when the frame passes unchanged, else true with the
    // gain for every channel in g.
    inline bool Step(float p, float& g);
};
ZV_MODULE_CONTRACT(Gate, GateSettings, module::KeyedTick<Gate>,
                   void (Gate::*)(float*, float*, int, const float*, const float*));

#if ZV_SSE2
// The detector's peak envelope four frames at a time, as the block run steps it:
// a positive factor's rounded product keeps the order of its operands, so
// decay·max(a, b) is max(decay·a, decay·b) exactly. Frame k's level is the
// largest of the old peak decayed k + 1 times and each m[i] of the four decayed
// k − i times, the products taken one after another as the frame loop takes
// them. Only the old peak's decays wait on the last four frames. m ≥ +0 holds no
// NaN; a NaN peak loses every comparison, as there.
struct GatePeakLanes {
    __m128 dv, d1, d2, last;
    float decay, pk;
    GatePeakLanes(float d, float peak)
        : dv(_mm_set1_ps(d)),
          d1(_mm_move_ss(dv, _mm_set1_ps(1.0f))),    // {1, d, d, d}
          d2(_mm_movelh_ps(_mm_set1_ps(1.0f), dv)),  // {1, 1, d, d}
          last(_mm_setr_ps(1.0f, 1.0f, 1.0f, d)),    // {1, 1, 1, d}
          decay(d),
          pk(peak) {}
    // The four frames' peaks.
    inline __attribute__((always_inline)) __m128 Four(const float* m) {
        const __m128 mv = _mm_loadu_ps(m);
        // r[k] = max over i <= k of m[i] decayed k − i times (0 is below every m).
        __m128 r = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(mv), 4));
        r = _mm_max_ps(_mm_mul_ps(dv, r), mv);
        __m128 r2 = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(r), 8));
        r2 = _mm_mul_ps(dv, _mm_mul_ps(dv, r2));
        r = _mm_max_ps(r2, r);
        // The old peak decayed 1 to 4 times.
        __m128 dp = _mm_mul_ps(_mm_set1_ps(pk), dv);
        dp = _mm_mul_ps(dp, d1);
        dp = _mm_mul_ps(dp, d2);
        dp = _mm_mul_ps(dp, last);
        // decayed > m ? decayed : m
        const __m128 pv = _mm_max_ps(dp, r);
        pk = _mm_cvtss_f32(_mm_shuffle_ps(pv, pv, _MM_SHUFFLE(3, 3, 3, 3)));
        return pv;
    }
    // One frame as the frame loop steps it.
    inline __attribute__((always_inline)) void One(float m) {
        const float decayed = decay * pk;
        pk = decayed > m ? decayed : m;
    }
};
#endif

}  // namespace chstrip
