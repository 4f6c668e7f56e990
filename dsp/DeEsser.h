// Two-band de-esser: each band detects against the rest of the signal and cuts
// either its own range (SPLIT) or the whole signal (WIDE).
#pragma once

#include <cmath>

#include "common/Settings.h"
#include "dsp/Svf4.h"
#include "dsp/Module.h"

namespace chstrip {

// 3:1 soft-knee law: reduction in dB for a band that is overDb above its reference.
inline float DeEsserReductionDb(float overDb) {
    if (overDb > 6.0f) return 0.6666666f * overDb;
    if (overDb > -6.0f) return 0.6666666f * (overDb + 6.0f) * (overDb + 6.0f) / 24.0f;
    return 0.0f;
}

class DeEsser {
  public:
    struct Band {
        int type = 0;
        float freq = 5100.0f;
        SvfCoefs detect1{}, detect2{}, cut{};
        float q = 1.0f;
        float cutDb = 0.0f;
        float envBand = 0.0f, envRest = 0.0f;
        float gain = 1.0f;
        float reductionDb = 0.0f;
        float powerBand = 0.0f, powerRest = 0.0f;
        // Derived in Set: threshold floor and rest gain of the reference, the
        // cut's prewarped frequency and Q.
        float floorLin = 0.0f, restLin = 0.0f;
        double cutG = 0.0, cutQ = 1.0;
    };

    // Rate, gain smoothing and settings, running state cleared.
    void Prepare(double sampleRate, const DeEsserSettings& s);
    void Set(const DeEsserSettings& s);
    void Reset();
    void Flush();
    void MakeCut(Band& b);
    bool Finite() const;

    void Tick(float* frame, int channels, const float* key);
    // A run of stereo frames, exactly as Tick frame by frame (key pairs keyL/keyR, or
    // none); where given, each frame's band peaks and reductions are written out.
    void Run(float* l, float* r, int frames, const float* keyL, const float* keyR, float* peak0, float* peak1,
             float* red0, float* red1);

    double sampleRate = 48000.0;
    DeEsserSettings settings{};
    Band band[2]{};
    int tickCount = 0;
    float bandPeak[2] = {0.0f, 0.0f};
    float attackFactor = 0.0f, releaseFactor = 0.0f;
    float gainFactor = 0.0f;
    float rmsFactor = 0.0f;

    // Filter states, packed: detector lanes {band 1 L, band 1 R, band 2 L, band 2 R},
    // cut lanes {L, R, unused, unused} per band.
    SvfCoefs4 detect1x4{}, detect2x4{}, cutx4[2]{};
    Svf4 detect1State{}, detect2State{}, cutState[2]{};

  private:
    double setRate_ = -1.0;  // rate the last Set built its filters for
};
ZV_MODULE_CONTRACT(DeEsser, DeEsserSettings, module::KeyedTick<DeEsser>,
                   void (DeEsser::*)(float*, float*, int, const float*, const float*, float*, float*, float*,
                                     float*));

}  // namespace chstrip
