// The compressor's learned auto make-up data: level histogram and dynamic factor.
#pragma once

namespace chstrip {

constexpr int kLearnBins = 209;

struct LearnData {
    double hist[kLearnBins] = {};
    double total = 0.0;
    double dyn = 1.0;
};

}  // namespace chstrip
