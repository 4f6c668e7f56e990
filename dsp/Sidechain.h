// Sidechain keys of the compressor (key 0) and the gate (key 1): the external
// sidechain or the module's own input, through an optional high-pass, low-pass and bell.
#pragma once

#include "common/Params.h"
#include "dsp/Svf.h"

namespace chstrip {

struct KeyFilter {
    bool external = false;
    bool highPassOn = false;
    bool lowPassOn = false;
    bool bellOn = false;
    SvfCoefs highPass{}, lowPass{}, bell{};
    Svf highPassState[2]{}, lowPassState[2]{}, bellState[2]{};
};

// The values one key is built from.
struct KeyParams {
    float highPassHz = 20.0f;
    float lowPassHz = 20000.0f;
    bool external = false;
    float bellHz = 1000.0f;
    float bellGainDb = 0.0f;
    float bellQ = 1.0f;
};

// Key 0 (compressor) or 1 (gate) from the parameter array.
KeyParams KeyParamsFor(const ParamArray& params, int key);

// Rebuilds one key; a filter that switches on starts from a cleared state, a filter
// that is off keeps its last coefficients and state.
void UpdateKeyFilter(KeyFilter& k, const KeyParams& p, double rate);
// Both keys from the parameters, as the strip does every chunk.
void UpdateKeys(KeyFilter (&keys)[2], const ParamArray& params, double rate);

// Clears the high-pass and low-pass states (the strip's preparation).
void ClearKeyPassStates(KeyFilter& k);
// Denormal guard of the high-pass and low-pass states, once per chunk.
void FlushKeyPassStates(KeyFilter& k);

// One frame of key. Returns scratch, filled with `channels` key samples, or null when
// the module should detect on its own input unfiltered. scFrame holds the sidechain
// frame (L, R); stripChannels is the strip's channel count.
const float* KeyFrame(KeyFilter& k, const float* input, int channels, const float* scFrame, bool scPresent,
                      int stripChannels, float* scratch);

}  // namespace chstrip
