// Resonant shelf sections from the measured curve tables, and the Q a band
// really gets. Engine and editor share both so the drawn curve is the sound.
#pragma once

#include <array>

#include "dsp/SettingsBuilders.h"  // tevrin::kStages, the gains of the table rows

namespace chstrip {

namespace tevrin {
// Rows {hzMul0, q0, hzMul1, gain1, q1}: kHfCut below 0 dB, kHfBoost otherwise.
extern const float kHfCut[4][5];
extern const float kHfBoost[4][5];
// Frequency points of the low-shelf table.
extern const float kLfResHz[5];
// Rows 0..11 boost 1.5*(r+1) dB, rows 12..23 cut 1.5*(r-11) dB; per point
// {hzMul0, gain0, q0, hzMul1, gain1, q1, hzMul2, gain2, q2}.
extern const float kLfRes[24][5][9];
}  // namespace tevrin

struct ResShelfStage {
    float hzMul = 1.0f;
    float gainDb = 0.0f;
    float q = 0.707f;
};

struct ResShelf {
    ResShelfStage stage[3];  // 0 the shelf, 1 and 2 bells
    bool threeStages = false;
};

ResShelf TevrinResShelf(bool low, float freqHz, float gainDb);

// What the last call of one band took from the tables: a dynamic band asks every
// 16 samples, and below the first table row (or with the frequency held) the
// exponentials see the same arguments again. The result is the same with or without.
struct ResShelfMemo {
    // Frequency position in the low-shelf table.
    float freqIn = __builtin_nanf("");
    int lo = 0;
    float p = 0.0f;
    // The table mix's arguments and the exponentials it gave.
    int key = -1;
    float mixIn = __builtin_nanf("");
    float mixP = __builtin_nanf("");
    float ex[3][2] = {};
};
ResShelf TevrinResShelf(bool low, float freqHz, float gainDb, ResShelfMemo& memo);

// Q of an EQ band as the engine applies it, after simple mode, proportional Q
// and the console's reshaping; limited to 0.1..18.
float EffectiveBandQ(const std::array<float, 233>& params, int band, bool expert);

}  // namespace chstrip
