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

}  // namespace chstrip
