// Settings records the parameter array is turned into once per block.
#pragma once

#include "common/Options.h"
#include "common/Params.h"

namespace chstrip {

struct FilterSettings {
    bool hpfOn = false;
    float hpfHz = 80.0f;
    bool lpfOn = false;
    float lpfHz = 16000.0f;
    int slope = 12;
    float hpfQScale = 1.0f, lpfQScale = 1.0f;
    float hpfResonanceQ = 1.0f, lpfResonanceQ = 1.0f;
    float hpfDetune[2] = {0.0f, 0.0f};
    float lpfDetune[2] = {0.0f, 0.0f};
};

struct CompSettings {
    int model = 0;
    float threshold = 0.0f, ratio = 1.5f, attack = 10.0f, release = 120.0f;
    bool autoRelease = false;
    float knee = 6.0f;
    float peakRms = 0.0f;
    float makeUp = 0.0f;
    bool autoMakeUp = true;
    int mkMode = 0;
    float mkLearn = 2.0f;
    int mkWindow = 1;
    float mkResponse = 3.0f;
    float mkRange = 24.0f;
    float stereoLink = 1.0f, analog = 1.0f, mix = 1.0f;
};

struct GateSettings {
    int mode = 0;
    float threshold = -80.0f, range = 0.0f, upwardMax = 0.0f;
    float ratio = 2.0f, attack = 2.0f, hold = 50.0f, release = 150.0f;
};

struct EqBandSettings {
    bool on = true;
    bool shelf = false;
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 0.71f;
    bool resonantShelf = false;
    bool dynamic = false;
    float dynRange = -4.0f;
    bool dynAutoThreshold = true;
    float dynThreshold = -30.0f;
};

struct EqOffsets {
    float freq[4] = {0, 0, 0, 0};
    float gain[4] = {0, 0, 0, 0};
    float q[4] = {0, 0, 0, 0};
};

struct EqSettings {
    EqBandSettings band[4];
    int selectedBand = -1;
    bool variance = false;
    EqOffsets offsets[2];
};

struct DeEsserSettings {
    int type[2] = {0, 1};  // 0 HI SHELF, 1 BELL, 2 NOTCH
    float freq[2] = {5100.0f, 2500.0f};
    float threshold[2] = {0.0f, 0.0f};
    float range[2] = {6.0f, 6.0f};  // 0 when the band is off
    float attack = 0.6f, release = 40.0f;
    bool split[2] = {true, true};
    float q[2] = {1.0f, 1.0f};
    bool rms = false;
    int listen = 0;  // 0 off, 1 band 1, 2 band 2
};

struct SatSettings {
    int type = 0;  // EVEN, ODD, HEAVY, CRUSH
    float driveDb = 6.0f;
    float mix = 1.0f;  // the saturated share, 0..1
};

struct ConsoleSettings {
    int model = 0;  // CLEAN, SOLID STATE, CLASSIC, AMERICAN, STUDIO
    float driveDb = 0.0f;
    bool compensate = false;
};

// Targets the strip writes from "Low Reso" and "Low Reso Mix".
struct LowResoSettings {
    float targetHz = 65.0f;
    float targetGainDb = 4.0f;
    float targetQ = 0.097f;
    float targetMix = 1.0f;
};

}  // namespace chstrip
