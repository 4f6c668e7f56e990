// The analyzer display and the EQ graph's axis, as the editor frame holds them.
// The graph view fills in their behaviour.
#pragma once

#include <vector>

namespace chstrip {
namespace spec {

struct SpectrumDisplay {
    std::vector<float> held;      // peak-hold value per display column, dB
    std::vector<float> holdTime;  // seconds of hold left per column
    // Drops every held peak.
    void ClearHold();
};

}  // namespace spec

namespace ui {
namespace graph {

struct Axis {
    float x = 0, y = 0, w = 0, h = 0;
    double loHz = 20.0, hiHz = 20000.0;
    float X(double hz) const;
};

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
