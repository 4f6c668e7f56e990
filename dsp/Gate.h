// Gate, expander and upward expander on a peak detector with hold.
#pragma once

#include <cmath>

#include "common/Settings.h"
#include "dsp/DynMath.h"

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

}  // namespace chstrip
