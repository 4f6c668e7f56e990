// Click-free switch: crossfades a stage or module between dry and processed.
#pragma once

#include "dsp/DspUtil.h"

namespace chstrip {

struct SwitchFade {
    float gain = 1.0f;  // 0 dry .. 1 processed
    float step = 0.0f;  // change per sample; 1/(0.01*rate) once prepared
    bool on = true;     // target state

    // Sets the 10 ms step for a rate; a bad rate falls back to 48 kHz.
    void SetRate(double rate) { step = static_cast<float>(1.0 / (0.01 * UsableRate(rate))); }
    // Jumps straight to a state, no fade.
    void Snap(bool state) {
        on = state;
        gain = state ? 1.0f : 0.0f;
    }
    // The gain one sample on: a step toward the target, held to 0..1.
    float Next() const {
        return on ? (gain + step < 1.0f ? gain + step : 1.0f) : (gain - step > 0.0f ? gain - step : 0.0f);
    }
    // Fully off: faded out and not asked back.
    bool Idle() const { return !on && gain <= 0.0f; }
};

}  // namespace chstrip
