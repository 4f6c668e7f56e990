// Pass-through stand-ins for the strip's modules, with the interfaces and the
// members the strip reads and writes. Each goes once its real module lands.
#pragma once

#include <cmath>
#include <vector>

#include "plugin/LearnData.h"
#include "plugin/Settings.h"

#if __has_include("dsp/Svf.h")
#include "dsp/Svf.h"
#else
namespace chstrip {
enum SvfType : int { LowPass = 0, HighPass = 1, BandPass = 2, Bell = 3, LowShelf = 4, HighShelf = 5 };
struct SvfCoefs {
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    static SvfCoefs Make(SvfType type, double freqHz, double q, double gainDb, double sampleRate) {
        const double rate = (sampleRate > 0.0 && sampleRate < 1e7) ? sampleRate : 48000.0;
        double f = freqHz >= 5.0 ? freqHz : 5.0;
        if (f > 0.49 * rate) f = 0.49 * rate;
        double g = std::tan(3.14159265358979323846 * f / rate);
        if (!(q > 0.025)) q = 0.025;
        double k = 1.0 / q;
        const double A = std::pow(10.0, gainDb / 40.0);
        double m0 = 0, m1 = 0, m2 = 0;
        switch (type) {
            case LowPass: m2 = 1; break;
            case HighPass: m0 = 1; m1 = -k; m2 = -1; break;
            case BandPass: m1 = k; break;
            case Bell: k = 1.0 / (q * A); m0 = 1; m1 = k * (A * A - 1.0); break;
            case LowShelf: g /= std::sqrt(A); m0 = 1; m1 = k * (A - 1.0); m2 = A * A - 1.0; break;
            case HighShelf: g *= std::sqrt(A); m0 = A * A; m1 = k * (1.0 - A) * A; m2 = 1.0 - A * A; break;
        }
        SvfCoefs c;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        c.a1 = (float)a1; c.a2 = (float)(g * a1); c.a3 = (float)(g * g * a1);
        c.m0 = (float)m0; c.m1 = (float)m1; c.m2 = (float)m2;
        return c;
    }
};
struct Svf {
    float ic1 = 0.0f, ic2 = 0.0f;
    inline float Process(float x, const SvfCoefs& c) {
        const float d = x - ic2;
        const float band = c.a1 * ic1 + c.a2 * d;
        const float low = ic2 + c.a2 * ic1 + c.a3 * d;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return c.m0 * x + c.m1 * band + c.m2 * low;
    }
    void Reset() { ic1 = ic2 = 0.0f; }
    void Flush() {
        if (ic1 < 1e-15f && ic1 > -1e-15f) ic1 = 0.0f;
        if (ic2 < 1e-15f && ic2 > -1e-15f) ic2 = 0.0f;
    }
    bool Finite() const { return std::isfinite(ic1) && std::isfinite(ic2); }
};
}  // namespace chstrip
#endif

#if __has_include("dsp/SwitchFade.h")
#include "dsp/SwitchFade.h"
#else
namespace chstrip {
struct SwitchFade {
    float gain = 1.0f;
    float step = 0.0f;
    bool on = true;
    void SetRate(double rate) {
        step = static_cast<float>(1.0 / (0.01 * ((rate > 0.0 && rate < 1e7) ? rate : 48000.0)));
    }
    void Snap(bool state) { on = state; gain = state ? 1.0f : 0.0f; }
    bool Idle() const { return !on && gain <= 0.0f; }
};
}  // namespace chstrip
#endif

namespace chstrip {

namespace standin {
inline bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
}  // namespace standin

// ---- High- and low-pass filter module --------------------------------------
struct SlopeFilter {
    bool isHighPass = true;
    double sampleRate = 48000.0;
    int slope = 12;
    float qScale = 1.0f;
    float resonanceQ = 1.0f;
    int countdown = 0;
    float targetLogHz = 0.0f;
    float logHz = 0.0f;
    float smoothCoef = 1.0f;
    float detune[2] = {0.0f, 0.0f};
    float onePoleG[2] = {0.0f, 0.0f};
    SvfCoefs coefs[2][4];
    Svf sections[2][4];
    float onePoleState[2] = {0.0f, 0.0f};

    void Update() {}
    void Flush() {
        for (auto& ch : sections)
            for (Svf& s : ch) s.Flush();
        for (float& s : onePoleState)
            if (std::fabs(s) < 1e-15f) s = 0.0f;
    }
    bool Finite() const {
        for (const auto& ch : sections)
            for (const Svf& s : ch)
                if (!s.Finite()) return false;
        return standin::AllFinite(onePoleState, 2) && std::isfinite(logHz);
    }
};

struct FilterModule {
    SlopeFilter highPass;
    SlopeFilter lowPass;
    SwitchFade highPassFade;
    SwitchFade lowPassFade;

    FilterModule() { lowPass.isHighPass = false; }
    static void Stage(SlopeFilter& filter, SwitchFade& fade, float* io, int channels) {
        if (fade.on) {
            fade.gain = std::fmin(fade.gain + fade.step, 1.0f);
        } else {
            if (fade.gain <= 0.0f) return;
            fade.gain = std::fmax(fade.gain - fade.step, 0.0f);
        }
    }
    bool Finite() const { return highPass.Finite() && lowPass.Finite(); }
};

// ---- Compressor ------------------------------------------------------------
class Compressor {
public:
    double sampleRate = 48000.0;
    CompSettings settings;
    float currentGr = 0.0f;
    float levelDb = -120.0f;
    float makeUpDb = 0.0f;
    int learnState = 0;
    float learnRemaining = 0.0f;
    LearnData learning, held;
    int learnVersion = 0;
    float heldMakeUp = 0.0f;
    double learnedReducedPower = 0.0;

    void Prepare(double rate, const CompSettings& s) { sampleRate = rate; settings = s; Reset(); }
    void Set(const CompSettings& s) {
        const bool start = s.autoMakeUp && s.mkMode == 0 &&
                           (!settings.autoMakeUp || settings.mkMode != 0 || learnState == 0);
        settings = s;
        if (start) {
            learning = LearnData{};
            learnedReducedPower = 0.0;
            learnState = 1;
            learnRemaining = std::fmax(settings.mkLearn, 0.25f);
        }
        RecalcHeld();
    }
    void Tick(float* frame, int channels, const float* key) {}
    void Reset() { currentGr = 0.0f; }
    void RecalcHeld() {}
    bool Finite() const { return std::isfinite(currentGr) && std::isfinite(makeUpDb); }
};

// ---- Gate ------------------------------------------------------------------
class Gate {
public:
    double sampleRate = 48000.0;
    GateSettings settings;
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    float peakDecay = 0.0f;
    int holdFrames = 0;
    int holdCounter = 0;
    float peak = 0.0f;
    float gainDb = 0.0f;
    float gain = 1.0f;
    float levelDb = -120.0f;
    bool open = false;

    void Tick(float* frame, int channels, const float* key) {}
    bool Finite() const {
        return std::isfinite(peak) && std::isfinite(gain) && std::isfinite(gainDb);
    }
};

// ---- EQ --------------------------------------------------------------------
class EqModule {
public:
    struct Glide {
        float logHz = 0.0f, logHzCoef = 1.0f, gainDb = 0.0f, gainCoef = 1.0f, logQ = 0.0f,
              logQCoef = 1.0f;
    };
    struct Dyn {
        float meanSquare = 0.0f, longTermDb = -200.0f, fastDb = -120.0f, slowDb = -120.0f,
              crestDb = 3.0f, reductionDb = 0.0f;
    };

    double sampleRate = 48000.0;
    int countdown = 0;
    EqSettings settings;
    Glide glide[4];
    int bandType[4] = {0, 0, 0, 0};
    SvfCoefs mainCoefs[2][4];
    Svf mainState[2][4];
    bool resonant[4] = {false, false, false, false};
    int extraCount[4] = {0, 0, 0, 0};
    SvfCoefs extraCoefs[2][4][2];
    Svf extraState[2][4][2];
    SwitchFade listenFade;
    int listenBand = 0;
    SvfCoefs listenCoefs;
    Svf listenState[2];
    Svf detectorState[4];
    SvfCoefs detectorCoefs[4];
    float detectorSum[4] = {0, 0, 0, 0};
    Dyn dyn[4];
    bool dynActive[4] = {false, false, false, false};
    bool anyDynamic = false;
    float dynReductionDb[4] = {0, 0, 0, 0};
    float dynThresholdDb[4] = {0, 0, 0, 0};

    EqModule() {
        settings.band[0].shelf = true;
        settings.band[3].shelf = true;
    }
    void Reset() {
        countdown = 0;
        for (auto& ch : mainState)
            for (Svf& s : ch) s.Reset();
        for (Svf& s : listenState) s.Reset();
    }
    void Flush() {
        for (auto& ch : mainState)
            for (Svf& s : ch) s.Flush();
        for (Svf& s : listenState) s.Flush();
    }
    void Update() {}
    void Tick(float* io, int channels) {}
    bool Finite() const {
        for (const auto& ch : mainState)
            for (const Svf& s : ch)
                if (!s.Finite()) return false;
        return listenState[0].Finite() && listenState[1].Finite();
    }
};

// ---- Saturation ------------------------------------------------------------
enum SatType { kSatEven = 0, kSatOdd = 1, kSatHeavy = 2, kSatCrush = 3 };

namespace satcurve {
inline double StandInClip(double u) {
    if (u >= 1.5) return 1.0;
    if (u <= -1.5) return -1.0;
    return u - 0.14814814814814814 * u * u * u;
}
inline double F(SatType type, double x) {
    switch (type) {
        case kSatEven: return StandInClip(x + 0.35) - 0.34364814814814815;
        case kSatOdd: return StandInClip(x);
        case kSatHeavy: {
            const double a = std::fabs(x);
            if (a <= 0.8) return x;
            const double v = a >= 1.2 ? 1.0 : a - (a - 0.8) * (a - 0.8) / 0.7999999999999998;
            return x < 0 ? -v : v;
        }
        case kSatCrush: return x >= 0 ? StandInClip(x) : 0.8 * StandInClip(x / 0.8);
    }
    return x;
}
}  // namespace satcurve

class Saturation {
public:
    double sampleRate = 48000.0;
    int type = kSatEven;
    float driveDb = 6.0f;
    float mix = 1.0f;
    float driveGain = 1.0f, outGain = 1.0f;

    void Reset() {}
    void Tick(float* frame, int channels) {}
    bool Finite() const { return true; }
};

// ---- De-esser --------------------------------------------------------------
struct DeEsserSettings {
    int type[2] = {0, 1};
    float freq[2] = {5100.0f, 2500.0f};
    float threshold[2] = {0.0f, 0.0f};
    float range[2] = {6.0f, 6.0f};
    float attack = 0.6f;
    float release = 40.0f;
    bool split[2] = {true, true};
    float q[2] = {1.0f, 1.0f};
    bool rms = false;
    int listen = 0;
};

class DeEsser {
public:
    struct Band {
        int type = 0;
        float freq = 5100.0f;
        float q = 1.0f;
        float cutDb = 0.0f;
        float gain = 1.0f;
        float reductionDb = 0.0f;
    };
    double sampleRate = 48000.0;
    DeEsserSettings settings;
    Band band[2];
    int tickCount = 0;
    float bandPeak[2] = {0.0f, 0.0f};
    float gainFactor = 0.0f;

    void Set(const DeEsserSettings& s) { settings = s; }
    void Reset() {
        for (Band& b : band) { b.cutDb = 0.0f; b.gain = 1.0f; b.reductionDb = 0.0f; }
        tickCount = 0;
    }
    void Flush() {}
    void Tick(float* frame, int channels, const float* key) {}
    bool Finite() const { return std::isfinite(band[0].gain) && std::isfinite(band[1].gain); }
};

// ---- Low resonance ---------------------------------------------------------
class LowReso {
public:
    double sampleRate = 48000.0;
    float targetHz = 65.0f, targetGainDb = 4.0f, targetQ = 0.097f;
    float hz = 65.0f, gainDb = 4.0f, q = 0.097f;
    SvfCoefs coefs;
    int countdown = 0;
    Svf state[2];
    float mix = 1.0f;
    float targetMix = 1.0f;

    void Tick(float* io, int channels) {}
    bool Finite() const { return state[0].Finite() && state[1].Finite() && std::isfinite(mix); }
};

// ---- Console ---------------------------------------------------------------
enum ConsoleModel {
    kConsoleClean = 0, kConsoleSolidState = 1, kConsoleClassic = 2, kConsoleAmerican = 3, kConsoleStudio = 4
};

struct ConsoleSettings {
    int model = kConsoleClean;
    float driveDb = 0.0f;
    bool compensate = false;
};

class Console {
public:
    double sampleRate = 48000.0;
    int model = kConsoleClean;
    float driveDb = 0.0f;
    bool compensate = true;
    std::vector<double> curve;
    std::vector<double> curveIntegral;
    double tableStep = 1.0;
    int stages = 2;
    float inGain = 1.0f;
    float outGain = 1.0f;
    double prevX[2] = {0, 0};
    double prevIntegral[2] = {0, 0};
    float dcIn[2] = {0, 0}, dcOut[2] = {0, 0};
    float dcCoef = 0.999f;

    void Set(const ConsoleSettings& s) {
        if (s.model != model) {
            curve.assign(4097, 0.0);  // sized at preparation; reuses storage later
            curveIntegral.assign(4097, 0.0);
            ClearState();
        }
        model = s.model;
        driveDb = s.driveDb;
        compensate = s.compensate;
        inGain = std::pow(10.0f, driveDb / 20.0f);
        outGain = compensate ? 1.0f / inGain : 1.0f;
    }
    void Tick(float* io, int channels) {}
    void ClearState() {
        prevX[0] = prevX[1] = prevIntegral[0] = prevIntegral[1] = 0.0;
        dcIn[0] = dcIn[1] = dcOut[0] = dcOut[1] = 0.0f;
        dcCoef = (float)std::exp(-2.0 * 3.14159265358979323846 * 5.0 / sampleRate);
    }
    bool Finite() const { return std::isfinite(dcOut[0]) && std::isfinite(dcOut[1]); }
};

// ---- Sidechain key filter --------------------------------------------------
struct KeyFilter {
    bool external = false;
    bool highPassOn = false;
    bool lowPassOn = false;
    bool bellOn = false;
    float hp[6] = {1, 0, 0, 1, 0, 0};
    float lp[6] = {1, 0, 0, 1, 0, 0};
    float bell[6] = {1, 0, 0, 1, 0, 0};
    float hpState[2][2] = {{0, 0}, {0, 0}};
    float lpState[2][2] = {{0, 0}, {0, 0}};
    float bellState[2][2] = {{0, 0}, {0, 0}};
};

}  // namespace chstrip
