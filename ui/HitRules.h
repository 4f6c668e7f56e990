// Small tables of the input dispatch, kept apart so they can be checked on their own.
#pragma once

namespace chstrip {
namespace ui {
namespace rules {

// The switch a right press on a knob flips (module or band on, band dynamics), -1 none.
inline int RightClickSwitch(int p) {
    if (p == 2 || p == 4 || p == 6) return 1;
    if (p == 3) return 2;
    if (p == 5) return 4;
    if ((p >= 8 && p <= 16) || p == 107 || p == 108) return 7;
    if (p >= 18 && p <= 25) return 17;
    if (p >= 29 && p <= 31) return 27;
    if (p >= 35 && p <= 37) return 33;
    if (p >= 41 && p <= 43) return 39;
    if (p >= 47 && p <= 49) return 45;
    if (p == 59 || p == 61) return 58;
    if (p == 63 || p == 65) return 62;
    if (p == 67 || p == 69) return 66;
    if (p == 71 || p == 73) return 70;
    if ((p >= 27 && p <= 50) || (p >= 58 && p <= 73)) return 26;
    if (p >= 77 && p <= 79) return 76;
    if ((p >= 87 && p <= 91) || (p >= 93 && p <= 106)) return 86;
    if (p >= 219 && p <= 221) return 218;
    return -1;
}

// The default dB range of a graph (1 compressor, 2 gate, 3 EQ), restored by Ctrl.
inline float DefaultDbRange(int graph) { return graph == 1 ? 60.0f : graph == 2 ? 90.0f : 18.0f; }

// The dynamic band's automatic-threshold switch for a Dyn Threshold knob, -1 none.
inline int AutoThresholdSwitch(int p) { return (p == 61 || p == 65 || p == 69 || p == 73) ? p - 1 : -1; }

}  // namespace rules
}  // namespace ui
}  // namespace chstrip
