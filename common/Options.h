// Per-instance options, copied as a whole between editor and plug-in.
#pragma once

#include <cstdint>

namespace chstrip {

struct Options {
    bool expert = true;
    int32_t mkMode = 0;
    float mkLearn = 2.0f;
    int32_t mkWindow = 1;
    float mkResponse = 3.0f;
    float mkRange = 24.0f;
    float agTime = 4.0f;
    bool varOn = true;
    float varPct = 4.0f;
    int32_t varSlot = -1;
};

}  // namespace chstrip
