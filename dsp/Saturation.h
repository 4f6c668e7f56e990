// Saturation module: four static curves, oversampled with first-order ADAA.
#pragma once

#include "common/Settings.h"
#include "dsp/Svf4.h"
#include "dsp/Module.h"

namespace chstrip {

enum SatType { kSatEven = 0, kSatOdd = 1, kSatHeavy = 2, kSatCrush = 3 };

namespace satcurve {
// The static curve shared by the engine and the editor's graph.
double F(SatType type, double x);
// Its antiderivative, for the anti-aliasing.
double F1(SatType type, double x);
// Drive into the curve for a type and drive (dB), and the output gain that brings a -18 dBFS
// peak out at -18 dBFS; the engine and the editor's graph both take them from here.
void Gains(SatType type, float driveDb, float& driveGain, float& outGain);
}  // namespace satcurve

class Saturation {
  public:
    double sampleRate = 48000.0;
    int type = kSatEven;
    float driveDb = 6.0f;
    float mix = 1.0f;

    // Up- and downsampling chains of both channels side by side, lanes
    // {L branch 0, R branch 0, L branch 1, R branch 1}: the two channels stay in
    // the low pair of lanes all through the chain, so no shuffles between stages.
    using Chain2x = AllpassChain4<10, 40>;
    using Chain4x = AllpassChain4<6, 140>;
    Chain2x wetUp1, wetDown1;
    Chain4x wetUp2, wetDown2;
    Chain2x dryUp1, dryDown1;
    Chain4x dryUp2, dryDown2;

    Saturation();

    float driveGain = 1.0f, outGain = 1.0f;
    bool gainsMade = false;  // driveGain and outGain are those of type and driveDb
    double adaaPrev[2] = {0, 0}, adaaPrevF1[2] = {0, 0};
    float dcPrevIn[2] = {0, 0}, dcPrevOut[2] = {0, 0};
    float dcCoef = 0.999f;
    float crushPreState[2][2] = {{0, 0}, {0, 0}};
    float crushPostState[2][2] = {{0, 0}, {0, 0}};
    float crushPre[3] = {0, 0, 0};
    float crushPreGain = 1.4218034f;
    float crushPost[3] = {0, 0, 0};
    // The dry chains idle while the mix is full; they restart clean when it drops.
    bool dryRunning = false;

    // Rate and settings, running state cleared.
    void Prepare(double rate, const SatSettings& s);
    // Takes type, drive and mix with the drive gain and the level compensation;
    // a type change resets the module.
    void Set(const SatSettings& s);
    void Reset();
    void Tick(float* frame, int channels);
    // A block of stereo frames: exactly Tick({l[i], r[i]}, 2) frame by frame.
    void Run(float* l, float* r, int frames);
    void Flush();
    bool Finite() const;

  private:
    float Curve(int ch, double s);
    void ResetDry();
    template <class Curve, bool Four, bool Crush, bool Dry>
    void RunBlock(float* l, float* r, int frames, float m);
};
ZV_MODULE_CONTRACT(Saturation, SatSettings, module::PlainTick<Saturation>, module::PlainRun<Saturation>);

}  // namespace chstrip
