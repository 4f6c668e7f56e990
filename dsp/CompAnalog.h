// A compressor model's analog colour: envelope-slope gain modulation, 2x oversampled
// harmonics and gentle loudness-matched filters, run after the gain, before the mix.
#pragma once

#include <cmath>

#include "dsp/Svf4.h"

namespace chstrip {

struct CompAnalogModel {
    float transientDepth, halfWave, even, odd, oddPerGr;
    float hpHz, hpQ, bellHz, bellDb, bellQ, shelfDb, shelfHz;
};

// The model's constants; a model outside 0..14 gets the CLEAN row.
const CompAnalogModel& AnalogModel(int model);

// The loaded model's constants are the colour's own fields.
class CompAnalog : public CompAnalogModel {
  public:
    using HB = HalfBand<10, 40>;

    void MakeFilters();
    double LoudnessMatch() const;

    // Rate-dependent values, filters from the stored constants, states cleared.
    void Prepare(double sampleRate);
    // Loads a model's constants and the amount (0..1); rebuilds the filters only
    // when a filter constant or the amount changed.
    void Load(int model, float analogAmount);
    // The compressor's effective release (ms).
    void SetRelease(float ms);
    void Reset();
    bool Finite() const;

    bool Runs() const { return active && amount > 0.0f; }

    // One frame (n channels, 1 or 2) after the compressor's gain, in place; grDb holds
    // each channel's smoothed gain reduction in dB.
    void Process(float* x, int n, const float* grDb);

    // The same for n stereo frames at once: xy holds the frames interleaved (L, R),
    // grDb each frame's two reductions interleaved, relCoef each frame's envelope
    // release coefficient (what releaseCoef is when that frame runs; read only with
    // a transient depth). Equal, bit for bit, to Process on each frame in turn, as
    // long as every reduction is finite (the compressor's always are).
    void RunBlock(float* xy, int n, const float* grDb, const float* relCoef);

    // The release hand-over Process makes first: a new coefficient when one is due.
    inline void ResolveRelease() {
        if (releaseDirty && transientDepth > 0.0f) MakeReleaseCoef();
    }

    double sampleRate = 48000.0;
    bool active = false;
    float match = 1.0f;
    float amount = 0.0f;
    float release = -1.0f;
    bool releaseDirty = false;  // releaseCoef is made on first use after a hand-over
    float releaseCoef = 0.0f, slowCoef = 0.0f, smoothCoef = 0.0f;
    float envFast[2] = {}, envSlow[2] = {}, envSmooth[2] = {};
    SvfCoefs hp{}, bell{}, shelf{};
    // Both channels side by side: filter lanes {L, R, -, -}; oversampler lanes
    // {L branch 0, L branch 1, R branch 0, R branch 1}.
    SvfCoefs4 hp4{}, bell4{}, shelf4{};
    Svf4 hpState{}, bellState{}, shelfState{};
    AllpassChain4<10, 40> up, down;

    CompAnalog();

  private:
    void MakeReleaseCoef();
    // The oversampled harmonics of one frame (n channels) in place.
    void Harmonics(float* x, int n, const float* grDb);
    // The loudness-matched filters of one frame, channels in lanes 0 and 1.
    Float4 Filters(Float4 v);
    // RunBlock's filters and match over the block, after the transient stage where
    // kTransient (frames interleaved as there).
    template <bool kTransient>
    void Filter(float* xy, int n, const float* grDb, const float* relCoef);
};

}  // namespace chstrip
