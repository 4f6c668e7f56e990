// High- and low-pass filter module: two slope stages, each with its own
// click-free switch, cutoffs gliding on a log scale.
#pragma once

#include <limits>

#include "common/Settings.h"
#include "dsp/Svf.h"
#include "dsp/SvfPair.h"
#include "dsp/SwitchFade.h"
#include "dsp/Module.h"

namespace chstrip {

struct SlopeFilter {
    bool isHighPass = false;
    double sampleRate = 48000.0;
    int slope = 12;           // dB per octave: 6, 12, 24 or 48
    float qScale = 1.0f;      // console factor on every section Q
    float resonanceQ = 1.0f;  // extra factor on the last section Q, 1..4
    int countdown = 0;
    float targetLogHz = 6.9077554f;  // ln(1000)
    float targetHz =
        std::numeric_limits<float>::quiet_NaN();  // what targetLogHz was made from (NaN: unknown)
    float logHz = 6.9077554f;
    float smoothCoef = 0.016529302f;  // 1 - exp(-16/(0.02*48000))
    float detune[2] = {0.0f, 0.0f};
    float onePoleG[2] = {0.0f, 0.0f};
    SvfCoefs coefs[2][4];
    Svf sections[2][4];
    float onePoleState[2] = {0.0f, 0.0f};

    // Both channels' sections packed for the stereo path; made by Update.
    SvfPairCoefs pack[4];
    // Sections 0-1 and 2-3 of both channels, two sections per register.
    SvfQuadCoefs quad[2];

    // Inputs the current coefficients were made from; a refresh with the
    // same inputs is skipped. NaN forces the first one.
    struct Made {
        float logHz = __builtin_nanf("");
        int slope = 0;
        float qScale = 0, resonanceQ = 0, detune0 = 0, detune1 = 0;
        double rate = 0;
    } made;

    static SlopeFilter Initial(bool highPass, float logHz0) {
        SlopeFilter f;
        f.isHighPass = highPass;
        f.targetLogHz = f.logHz = logHz0;
        return f;
    }

    static int SectionCount(int slope) { return slope <= 6 ? 0 : slope <= 12 ? 1 : slope <= 24 ? 2 : 4; }

    void Update();
    // An input moved since the last Update.
    bool Stale() const {
        return logHz != made.logHz || slope != made.slope || qScale != made.qScale ||
               resonanceQ != made.resonanceQ || detune[0] != made.detune0 || detune[1] != made.detune1 ||
               sampleRate != made.rate;
    }
    // Re-run Update only when an input moved since the last one.
    void Refresh() {
        if (Stale()) Update();
    }
    // The clock can only count: its glide step lands where the cutoff is and the
    // coefficients are current.
    bool Frozen() const {
        return countdown >= 0 && countdown <= 15 && logHz + (targetLogHz - logHz) * smoothCoef == logHz &&
               !Stale();
    }
    // The per-frame coefficient clock: every 16th frame the cutoff glides a step
    // and the coefficients follow. True when they were remade.
    bool Clock() {
        if (countdown < 1) {
            countdown = 15;
            logHz = logHz + (targetLogHz - logHz) * smoothCoef;
            if (Stale()) {
                Update();
                return true;
            }
        } else {
            --countdown;
        }
        return false;
    }
    void Flush();
    void ClearStates();
    // States and countdown: restarts cleanly, coefficients on the next frame.
    void Reset() {
        ClearStates();
        countdown = 0;
    }
    bool Finite() const;

    // Set-up at preparation: no glide, states cleared, coefficients made.
    void Prepare(double rate, int newSlope, float newQScale, float newResonanceQ, const float newDetune[2],
                 float cutoffHz);
    // Per parameter application: the cutoff glides, a slope change clears.
    void Apply(int newSlope, float newQScale, float newResonanceQ, const float newDetune[2], float cutoffHz);
};

// ln of a cutoff limited to 10 .. 22000 Hz (NaN gives the low end).
float CutoffLogHz(float hz);
// Section Qs of the Butterworth cascade of n sections (1, 2 or 4); the last one takes the resonance.
const float* ButterQs(int n);

struct FilterModule {
    SlopeFilter highPass = SlopeFilter::Initial(true, 4.3820267f);  // 80 Hz
    SlopeFilter lowPass = SlopeFilter::Initial(false, 9.6803440f);  // 16 kHz
    SwitchFade highPassFade;
    SwitchFade lowPassFade;

    // One frame of 1 or 2 channels through one stage, in place.
    static void Stage(SlopeFilter& filter, SwitchFade& fade, float* io, int channels);

    // High-pass then low-pass, as the chain runner plays them.
    void Tick(float* io, int channels) {
        Stage(highPass, highPassFade, io, channels);
        Stage(lowPass, lowPassFade, io, channels);
    }

    // Stereo block, frame by frame the same as Tick(frame, 2).
    void Run(float* l, float* r, int frames);

    void Prepare(double rate, const FilterSettings& fs);
    void Set(const FilterSettings& fs);
    void Reset() {
        highPass.Reset();
        lowPass.Reset();
    }
    void Flush() {
        highPass.Flush();
        lowPass.Flush();
    }
    bool Finite() const { return highPass.Finite() && lowPass.Finite(); }
};
ZV_MODULE_CONTRACT(FilterModule, FilterSettings, module::PlainTick<FilterModule>,
                   module::PlainRun<FilterModule>);

}  // namespace chstrip
