// The analyzer display and the EQ graph's axis, as the editor frame holds them.
// The graph view fills in their behaviour.
#pragma once

#include "ui/graph/SpectrumDisplay.h"

namespace chstrip {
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
