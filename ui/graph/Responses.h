// The filter and EQ magnitudes the graphs draw, from the engine's own section functions,
// so the picture is the sound.
#pragma once

#include "common/Params.h"
#include "common/Settings.h"

namespace chstrip {
namespace ui {
namespace graph {

// The filter module as the display sees it: simple-mode values, console factors on the
// section Qs (hpfQScale / lpfQScale) and the resonance on the last one.
FilterSettings FilterDisplaySettings(const ParamArray& values, bool expert);
// Linear magnitude of the high-pass (high true) or low-pass alone, as if it were on.
double FilterStageResponse(const FilterSettings& s, bool high, double f, double rate);
// High-pass times low-pass, each when on; at least 1e-9.
double FilterResponse(const FilterSettings& s, double f, double rate);

// One EQ band (resonant shelf, shelf or bell) and the bands that are on, multiplied.
double BandResponse(const EqBandSettings& b, const BandInfoRec& info, double f, double rate);
double EqResponse(const EqSettings& s, double f, double rate);

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
