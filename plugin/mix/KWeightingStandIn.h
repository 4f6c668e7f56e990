// Stand-in for the engine's K-weighting interface until the engine lands;
// remove together with KWeightingStandIn.cpp and include the engine header.
#pragma once

namespace chstrip {

struct KCoefs {
    double b0, b1, b2, a1, a2;
};

void KWeightingCoefficients(double rate, KCoefs& stage1, KCoefs& stage2);

}  // namespace chstrip
