// Gate, expander and upward expander on a peak detector with hold.
#pragma once

#include <cmath>

#include "plugin/Settings.h"

namespace chstrip {

class Gate {
public:
    // Rate, detector decay, settings and coefficients; clears the running state.
    void Prepare(double sampleRate, const GateSettings& s);
    // Takes new settings and derives the coefficients (every block).
    void Set(const GateSettings& s);
    // Hold counter, peak and gain back to their start values.
    void Reset();
    bool Finite() const { return std::isfinite(peak) && std::isfinite(gain) && std::isfinite(gainDb); }

    void Tick(float* frame, int channels, const float* key);

    double sampleRate = 48000.0;
    GateSettings settings{};
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float peakDecay = 0.0f;
    int holdFrames = 0;
    int holdCounter = 0;
    float peak = 0.0f;
    float gainDb = 0.0f;
    float gain = 1.0f;
    float levelDb = -120.0f;
    bool open = false;
};

}  // namespace chstrip
