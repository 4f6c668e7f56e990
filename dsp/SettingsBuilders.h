// The module settings built from the parameter array, and the curves the EQ builder and the EQ
// graph share: the wide HIGH MID bell.
#pragma once

#include "common/Settings.h"

namespace chstrip {

namespace tevrin {
// Gains (dB) of the measured rows.
inline constexpr float kStages[4] = {3.0f, 6.0f, 12.0f, 18.0f};
// Wide HIGH MID bell: Q and frequency factor measured at each stage.
inline constexpr float kBellQ[4] = {0.0537f, 0.0868f, 0.1731f, 0.3282f};
inline constexpr float kBellHzMul[4] = {0.8969f, 0.9501f, 0.9803f, 0.9926f};
}  // namespace tevrin

// Log-log interpolation over the stages; g is the gain magnitude in dB (3..18).
float TevrinBellQ(float g);
float TevrinBellHzMul(float g);

FilterSettings MakeFilterSettings(const ParamArray& params, bool expert);
CompSettings MakeCompSettings(const ParamArray& params, const Options& options);
GateSettings MakeGateSettings(const ParamArray& params, bool expert);
EqSettings MakeEqSettings(const ParamArray& params, bool expert, int band);
DeEsserSettings MakeDeEsserSettings(const ParamArray& params);
SatSettings MakeSatSettings(const ParamArray& params, bool expert);
LowResoSettings MakeLowResoSettings(const ParamArray& params);
// From the "Low Reso" amount and "Low Reso Mix" in percent.
LowResoSettings MakeLowResoSettings(float amountPct, float mixPct);

}  // namespace chstrip
