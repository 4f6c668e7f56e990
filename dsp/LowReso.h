// Low-resonance lift: one very broad fixed +4 dB bell in the low end, whose
// centre rises with the amount, mixed with the dry signal.
#pragma once

#include <cmath>

#include "common/Settings.h"
#include "dsp/Svf.h"
#include "dsp/Module.h"

namespace chstrip {

// Centre frequency for an amount in percent; the editor shows the same.
float LowResoHz(float amountPct);

struct LowReso {
    double sampleRate = 48000.0;
    float targetHz = 65.0f, targetGainDb = 4.0f, targetQ = 0.097f;
    float hz = 65.0f, gainDb = 4.0f, q = 0.097f;
    SvfCoefs coefs;
    int countdown = 0;
    Svf state[2];
    float mix = 1.0f;
    float targetMix = 1.0f;

    void Tick(float* io, int channels);
    // Stereo block, frame by frame the same as Tick(frame, 2).
    void Run(float* l, float* r, int frames);

    // Takes new targets; the bell and the mix glide there while running.
    void Set(const LowResoSettings& s) {
        targetHz = s.targetHz;
        targetGainDb = s.targetGainDb;
        targetQ = s.targetQ;
        targetMix = s.targetMix;
    }
    // Starts the bell at the previous targets, then takes the new ones.
    void Prepare(double rate, const LowResoSettings& s);
    void Reset() {
        state[0].Reset();
        state[1].Reset();
    }
    void Flush() {
        state[0].Flush();
        state[1].Flush();
    }
    bool Finite() const { return state[0].Finite() && state[1].Finite() && std::isfinite(mix); }

    // Bell coefficients for the current gliding values.
    void MakeCoefs();
    // The every-16th-frame glide step of the bell; true when the coefficients were remade.
    bool Clock() {
        if (countdown + 1 > 15) {
            countdown = 0;
            if (hz != targetHz || q != targetQ || gainDb != targetGainDb) {
                Glide();
                return true;
            }
        } else {
            ++countdown;
        }
        return false;
    }
    void Glide();
};
ZV_MODULE_CONTRACT(LowReso, LowResoSettings, module::PlainTick<LowReso>, module::PlainRun<LowReso>);

}  // namespace chstrip
