// Analog variance: small fixed left/right deviations of the filter and EQ,
// repeatable per instance because they depend only on its variance slot.
#pragma once

#include "common/Options.h"
#include "common/Settings.h"

namespace chstrip {

// Offset of variance channel k for a slot (clamped to 0..47) and a
// percentage; triangular in [-percent/100, percent/100).
float VarianceOffset(int slot, float percent, int k);

// Variance is drawn when the options switch it on and a slot is assigned.
inline bool VarianceActive(const Options& o) { return o.varOn && o.varSlot >= 0; }

// Replaces the four filter detunes when variance is active; else leaves them.
void ApplyFilterVariance(FilterSettings& fs, const Options& o);
// Fills the EQ offsets and sets the flag when active; else clears the flag.
void ApplyEqVariance(EqSettings& es, const Options& o);

}  // namespace chstrip
