// Console emulation: a monotonic, soft-limited desk curve at four times the rate.
#pragma once

#include "dsp/Simd.h"

#include <vector>

#include "common/Settings.h"
#include "dsp/Svf4.h"
#include "dsp/Module.h"

namespace chstrip {

enum ConsoleModel {
    kConsoleClean = 0,
    kConsoleSolidState = 1,
    kConsoleClassic = 2,
    kConsoleAmerican = 3,
    kConsoleStudio = 4
};

// The studio model's low cut after the desk: a high-pass section, then a
// one-pole whose low part is taken away, channel by channel.
struct StudioCut {
    Svf cut[2];
    float onePole[2] = {0.0f, 0.0f};
    SvfCoefs coefs;
    float g = 0.0f;
    inline float Step(int c, float x) {
        const float y = cut[c].Process(x, coefs);
        float& s = onePole[c];
        const float v = (y - s) * g;
        const float lp = s + v;
        s = lp + v;
        return y - lp;
    }
    void Clear() {
        cut[0] = cut[1] = Svf{};
        onePole[0] = onePole[1] = 0.0f;
    }
};

struct ConsoleShape {
    double c2, c3, c4, c5, c6, c7;
    double posCeiling, negCeiling, knee;
};

const ConsoleShape& ConsoleParams(int model);

class Console {
  public:
    static constexpr int kPoints = 4097;
    static constexpr int kCentre = 2048;

    double sampleRate = 48000.0;
    int model = kConsoleClean;
    float driveDb = 0.0f;
    bool compensate = true;
    std::vector<double> curve;
    std::vector<double> curveIntegral;
    double tableStep = 1.0;
    // Both channels' oversampling chains side by side, lanes
    // {L branch 0, L branch 1, R branch 0, R branch 1}.
    AllpassChain4<10, 40> up1, down1;
    AllpassChain4<6, 140> up2, down2;
    int stages = 2;
    float inGain = 1.0f;
    float outGain = 1.0f;
    double prevX[2] = {0, 0};
    double prevIntegral[2] = {0, 0};
    float dcIn[2] = {0, 0}, dcOut[2] = {0, 0};
    float dcCoef = 0.999f;
    // Per table interval i, for the stereo lookups: {curveIntegral[i], curve[i] / 256,
    // (curve[i + 1] - curve[i]) / 512, 0}. The scalings by powers of two are exact, so
    // curveIntegral[i] + (curve[i] / 256 + d / 512 * u) * u is bit for bit the
    // integral's curveIntegral[i] + (curve[i] + d * u * 0.5) * u * (1 / 256).
    std::vector<double> spans;

    Console();
    // Rate and settings, running state cleared.
    void Prepare(double rate, const ConsoleSettings& s);
    void Set(const ConsoleSettings& s);
    void Tick(float* io, int channels);
    // Tick on each stereo frame {l[i], r[i]} in turn, with the gains as they stand;
    // then, given, each frame through after.
    void Run(float* l, float* r, int frames, StudioCut* after = nullptr);
    // Clears oversampling, anti-aliasing and DC state.
    void Reset();
    void Flush();
    bool Finite() const;

    // (x + 8) / tableStep; the usual step of 1/256 makes it an exact product.
    double TablePos(double x) const {
        return tableStep == 1.0 / 256.0 ? (x + 8.0) * 256.0 : (x + 8.0) / tableStep;
    }
    double Value(double x) const;
    double Integral(double x) const;

  private:
    double Shape(int ch, double x);
    // Both channels side by side in double lanes (four times oversampling, 1/256 table).
    bool StereoFast() const {
#if ZV_SSE2
        return model != kConsoleClean && !curve.empty() && stages >= 2 && tableStep == 1.0 / 256.0 &&
               spans.size() == 4 * (kPoints - 1);
#else
        return false;
#endif
    }
};
ZV_MODULE_CONTRACT(Console, ConsoleSettings, module::PlainTick<Console>,
                   void (Console::*)(float*, float*, int, StudioCut*));

}  // namespace chstrip
