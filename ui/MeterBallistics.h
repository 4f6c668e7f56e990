// One displayed meter's ballistics, shared by the strip view and the mixer view.
#pragma once

namespace chstrip {
namespace ui {

// One displayed meter: level, held peak, hold time left and clip latch.
struct MeterBallistics {
    float level = -120.0f;
    float peak = -120.0f;
    float hold = 0.0f;
    bool clip = false;

    // Advances by dt with reading v (dB), fall rate (dB/s) and hold time (s).
    void Step(float v, float fallRate, float holdTime, float dt);
    void Reset() { *this = MeterBallistics(); }
};

}  // namespace ui
}  // namespace chstrip
