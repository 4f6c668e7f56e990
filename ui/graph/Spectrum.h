// The analyzer display and the graphs' frequency axis, as the editor frame holds them.
#pragma once

#include "ui/graph/SpectrumDisplay.h"

namespace chstrip {
namespace ui {
namespace graph {

// A plot rectangle over 20 Hz .. 20 kHz (log) and its level range.
struct Axis {
    float x = 0, y = 0, w = 0, h = 0;
    float dbMin = -84.0f, dbMax = 6.0f;
    // x of a frequency; not clamped, below 1 Hz taken as 1 Hz.
    float X(double hz) const;
};

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
