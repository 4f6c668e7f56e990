// The four digit cells of the slot panels' LED readout of the match gain.
#pragma once

namespace chstrip::ui {

struct MatchCells {
    char digit[4];  // '0'..'9', '-' or ' '
    bool point[4];  // decimal point after the digit
    bool red;       // below -0.05 dB (also the colour of the blank display)
};

// The gain clamped to -24..+24 dB, 0 below 0.05 dB; unlit: four blanks in red.
MatchCells MatchLedCells(float gainDb, bool lit);

}  // namespace chstrip::ui
