// Pass-through stand-ins for the compressor, gate, de-esser and sidechain keys,
// with the interfaces and members the strip uses; replaced by dsp/Dynamics.h,
// dsp/Gate.h, dsp/DeEsser.h and dsp/Sidechain.h once those land.
#pragma once

#include <cmath>

#include "plugin/LearnData.h"
#include "plugin/Params.h"
#include "plugin/Settings.h"

#include "dsp/Svf.h"

namespace chstrip {

// ---- Compressor ------------------------------------------------------------
class Compressor {
public:
    double sampleRate = 48000.0;
    CompSettings settings;
    float currentGr = 0.0f;
    float levelDb = -120.0f;
    float makeUpDb = 0.0f;
    int learnState = 0;
    float learnRemaining = 0.0f;
    LearnData learning, held;
    int learnVersion = 0;
    float heldMakeUp = 0.0f;
    double learnedReducedPower = 0.0;

    // Stores the settings directly instead of through Set, so preparing starts no learning;
    // learnState and the held data stay as they were.
    void Prepare(double rate, const CompSettings& s) { sampleRate = rate; settings = s; Reset(); }
    void Set(const CompSettings& s) {
        // Worked out before settings is overwritten, because it compares old with new. Learning
        // starts when auto make-up in mode 0 is newly chosen, or is chosen while learnState is 0.
        // StartLearn sets the state to 1, so the same settings in the next block don't restart it.
        const bool start = s.autoMakeUp && s.mkMode == 0 &&
                           (!settings.autoMakeUp || settings.mkMode != 0 || learnState == 0);
        settings = s;
        // Has to follow the assignment above, since StartLearn reads mkLearn from the stored
        // settings.
        if (start) StartLearn();
        RecalcHeld();
    }
    void Tick(float* frame, int channels, const float* key) {}
    void Reset() { currentGr = 0.0f; }
    void RecalcHeld() {}
    void StartLearn() {
        learning = LearnData{};
        learnedReducedPower = 0.0;
        learnState = 1;
        // At least 0.25: an mkLearn of 0.1 gives 0.25, and so does NaN, as fmax returns the other
        // operand.
        learnRemaining = std::fmax(settings.mkLearn, 0.25f);
    }
    // Replaces the held data and bumps the version even when the new data is empty. An empty total
    // puts learnState back to 0, which lets the next Set with auto make-up in mode 0 start
    // learning again.
    void InstallHeld(const LearnData& d) {
        held = d;
        ++learnVersion;
        learnState = held.total > 0.0 ? 2 : 0;
        RecalcHeld();
    }
    bool Finite() const { return std::isfinite(currentGr) && std::isfinite(makeUpDb); }
};

// ---- Gate ------------------------------------------------------------------
class Gate {
public:
    double sampleRate = 48000.0;
    GateSettings settings;
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    float peakDecay = 0.0f;
    int holdFrames = 0;
    int holdCounter = 0;
    float peak = 0.0f;
    float gainDb = 0.0f;
    float gain = 1.0f;
    float levelDb = -120.0f;
    bool open = false;

    // The rate goes in first because Rate() reads it, both here and inside Set.
    void Prepare(double fs, const GateSettings& s) {
        sampleRate = fs;
        // Per-frame factor that falls to 1/e in 10 ms: at 48000 that is 480 frames, so about
        // 0.9979.
        peakDecay = (float)std::exp(-1.0 / (0.01 * Rate()));
        Set(s);
        Reset();
    }
    void Set(const GateSettings& s) {
        settings = s;
        // Attack is in milliseconds and becomes a one-pole step per frame: 1 ms at 48000 is 48
        // frames, about 0.0206. The floors, 0.01 ms here and 1 ms for release, keep the divisor
        // above zero and also catch NaN, which fails the comparison.
        attackCoef = (float)(1.0 - std::exp(-1.0 / ((s.attack > 0.01f ? s.attack * 0.001 : 1e-5) * Rate())));
        releaseCoef = (float)(1.0 - std::exp(-1.0 / ((s.release > 1.0f ? s.release * 0.001 : 0.001) * Rate())));
        // Truncates to whole frames, so a hold shorter than one frame counts as none.
        holdFrames = s.hold > 0.0f ? (int)(s.hold * 0.001 * Rate()) : 0;
    }
    // Returns to unity gain (0 dB); the settings and the coefficients derived from them are kept.
    void Reset() {
        holdCounter = 0;
        peak = 0.0f;
        gainDb = 0.0f;
        gain = 1.0f;
    }
    void Tick(float* frame, int channels, const float* key) {}
    bool Finite() const {
        return std::isfinite(peak) && std::isfinite(gain) && std::isfinite(gainDb);
    }

private:
    // A zero, negative, NaN or huge rate falls back to 48000 for the time constants, while
    // sampleRate keeps the value it was given.
    double Rate() const { return (sampleRate > 0.0 && sampleRate < 1e7) ? sampleRate : 48000.0; }
};

// ---- De-esser --------------------------------------------------------------
struct DeEsserSettings {
    int type[2] = {0, 1};
    float freq[2] = {5100.0f, 2500.0f};
    float threshold[2] = {0.0f, 0.0f};
    float range[2] = {6.0f, 6.0f};
    float attack = 0.6f;
    float release = 40.0f;
    bool split[2] = {true, true};
    float q[2] = {1.0f, 1.0f};
    bool rms = false;
    int listen = 0;
};

class DeEsser {
public:
    struct Band {
        int type = 0;
        float freq = 5100.0f;
        float q = 1.0f;
        float cutDb = 0.0f;
        float gain = 1.0f;
        float reductionDb = 0.0f;
    };
    double sampleRate = 48000.0;
    DeEsserSettings settings;
    Band band[2];
    int tickCount = 0;
    float bandPeak[2] = {0.0f, 0.0f};
    float gainFactor = 0.0f;

    // Takes only the rate: settings and band states are left alone, so the caller applies those
    // through Set and Reset.
    void Prepare(double fs) {
        sampleRate = fs;
        // A 2 ms decay per frame, 96 frames or about 0.9896 at 48000, with the same rate fallback
        // as the gate.
        gainFactor = (float)std::exp(-1.0 / (0.002 * ((fs > 0.0 && fs < 1e7) ? fs : 48000.0)));
    }
    void Set(const DeEsserSettings& s) { settings = s; }
    void Reset() {
        // Only the running gain values return to unity; each band's type, freq and q stay.
        for (Band& b : band) { b.cutDb = 0.0f; b.gain = 1.0f; b.reductionDb = 0.0f; }
        tickCount = 0;
    }
    void Flush() {}
    void Tick(float* frame, int channels, const float* key) {}
    bool Finite() const { return std::isfinite(band[0].gain) && std::isfinite(band[1].gain); }
};

// ---- Sidechain key filter --------------------------------------------------
struct KeyFilter {
    bool external = false;
    bool highPassOn = false;
    bool lowPassOn = false;
    bool bellOn = false;
    SvfCoefs highPass{}, lowPass{}, bell{};
    Svf highPassState[2]{}, lowPassState[2]{}, bellState[2]{};
};

// Both keys from the parameters, every chunk.
void UpdateKeys(KeyFilter (&keys)[2], const ParamArray& params, double rate);
// Clears the high-pass and low-pass states (the strip's preparation).
void ClearKeyPassStates(KeyFilter& k);
// Denormal guard of the high-pass and low-pass states, once per chunk.
void FlushKeyPassStates(KeyFilter& k);
// One frame of key: scratch filled with `channels` key samples, or null.
const float* KeyFrame(KeyFilter& k, const float* input, int channels, const float* scFrame,
                      bool scPresent, int stripChannels, float* scratch);

}  // namespace chstrip
