// One-pole parameter smoothing, advanced once per sample.
#pragma once

#include <cmath>

#include "dsp/DspUtil.h"

namespace chstrip {

struct Smoother {
    float value = 0.0f;
    float coef = 1.0f;  // 1 jumps straight to the target

    // Moves toward target. In float a one-pole stalls a few ulps short of its
    // target; once the step no longer moves the value, or the rest is
    // negligible, the value lands exactly on the target so exact-target
    // shortcuts (unity width, full bypass) apply again.
    inline float Next(float target) {
        const float v = value + (target - value) * coef;
        const float rest = target - v;
        if (v == value || (rest < 1e-7f && rest > -1e-7f) || std::fabs(rest) <= 1e-6f * std::fabs(target))
            value = target;
        else
            value = v;
        return value;
    }

    // Coefficient for a time constant of t seconds at a rate.
    static float Coef(double t, double rate) { return OnePole(t, rate); }
};

}  // namespace chstrip
