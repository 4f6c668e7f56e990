// Bus processing: what an instance on a group bus or the stereo out does to
// the signal the host summed into it.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/Loudness.h"

namespace chstrip {
namespace mix {

// Level over a window of frames: RMS of the mean of both channels' squares
// and the peak of the larger magnitude.
struct MixMeter {
    double sum = 0.0;  // the window's sum so far: the parts added
    // The window's frame k adds to part[k % 4]: four sums that do not wait on
    // each other, the same whatever the block sizes.
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    float peak = 0.0f;
    int32_t count = 0;
    int32_t window = 0;
    float rmsDb = -120.0f;
    float peakDb = -120.0f;
    bool ready = false;

    static int32_t WindowFor(double rate);
    void Reset();
    // Non-finite samples count as silence. With `mono`, the same pass stores the frames' mono
    // signal (left + right) * 0.5 into mono[0..n) (the words of an audio ring being written).
    void Add(const float* left, const float* right, int n, std::atomic<float>* mono = nullptr);
};

// The mixer parameters k in MixInfo order, also the order of the six floats handed to MixDsp::Process.
enum MixSetting { kSetSumming = 0, kSetNonlinear, kSetCrosstalk, kSetFader, kSetMute, kSetBypass };

struct MixDsp {
    float peakDb[2] = {-120.0f, -120.0f};
    float rmsDb[2] = {-120.0f, -120.0f};
    float loudnessDb = -120.0f;
    float inLevelDb = -120.0f;
    MixMeter input;
    MixMeter output;
    double rate = 48000.0;
    float xtCoef = 0.0f;
    float hp[2] = {0, 0}, prev[2] = {0, 0};
    float dcOut[2] = {0, 0}, dcIn[2] = {0, 0};
    float gain = -1.0f;
    float bypassMix = -1.0f;
    KCoefs k1{1, 0, 0, 0, 0}, k2{1, 0, 0, 0, 0};
    double kState[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t blockLen = 0;
    int32_t blockCount = 0;
    double blockSum = 0.0;
    double chSum[2] = {0, 0};
    float chPeak[2] = {0, 0};
    double blocks[60] = {};
    int32_t blockFill = 0;
    int32_t blockIndex = 0;

    void Prepare(double sampleRate);
    // In place; `settings` as in MixSetting.
    void Process(float* left, float* right, int frames, const float* settings);

  private:
    void Guard();
};

}  // namespace mix
}  // namespace chstrip
