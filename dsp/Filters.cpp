#include "dsp/Filters.h"

#include <cmath>

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

const float kButterQ1[1] = {0.70710677f};
const float kButterQ2[2] = {0.5411961f, 1.3065629f};
const float kButterQ4[4] = {0.5097956f, 0.6013449f, 0.8999762f, 2.5629156f};

const float* ButterQs(int n) { return n == 1 ? kButterQ1 : n == 2 ? kButterQ2 : kButterQ4; }

inline void FlushValue(float& v) {
    if (v < 1e-15f && v > -1e-15f) v = 0.0f;
}

}  // namespace

float CutoffLogHz(float hz) {
    if (!(hz >= 10.0f)) hz = 10.0f;
    if (hz > 22000.0f) hz = 22000.0f;
    return std::log(hz);
}

void SlopeFilter::Update() {
    const double rate = SafeRate(sampleRate);
    const int n = SectionCount(slope);
    const double base = std::exp(static_cast<double>(logHz));
    for (int c = 0; c < 2; ++c) {
        double fc = base * (1.0 + detune[c]);
        if (fc > 0.45 * rate) fc = 0.45 * rate;
        if (c == 1 && detune[1] == detune[0]) {
            onePoleG[1] = onePoleG[0];
            for (int i = 0; i < 4; ++i) coefs[1][i] = coefs[0][i];
            break;
        }
        if (n == 0) {
            if (!(fc >= 5.0)) fc = 5.0;
            if (fc > 0.49 * rate) fc = 0.49 * rate;
            const double G = std::tan(kPi * fc / rate);
            onePoleG[c] = static_cast<float>(G / (1.0 + G));
        } else {
            const float* qs = ButterQs(n);
            for (int i = 0; i < n; ++i) {
                float q = qs[i] * qScale;
                if (i == n - 1) q *= resonanceQ;
                coefs[c][i] = SvfCoefs::Make(isHighPass ? HighPass : LowPass, fc, q, 0.0, rate);
            }
        }
    }
    made.logHz = logHz;
    made.slope = slope;
    made.qScale = qScale;
    made.resonanceQ = resonanceQ;
    made.detune0 = detune[0];
    made.detune1 = detune[1];
    made.rate = sampleRate;
}

void SlopeFilter::Flush() {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) sections[c][i].Flush();
        FlushValue(onePoleState[c]);
    }
}

void SlopeFilter::ClearStates() {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) sections[c][i].Reset();
        onePoleState[c] = 0.0f;
    }
}

bool SlopeFilter::Finite() const {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i)
            if (!sections[c][i].Finite()) return false;
        if (!std::isfinite(onePoleState[c])) return false;
    }
    return true;
}

void SlopeFilter::Prepare(double rate, int newSlope, float newQScale, float newResonanceQ,
                          const float newDetune[2], float cutoffHz) {
    sampleRate = SafeRate(rate);
    smoothCoef = static_cast<float>(1.0 - std::exp(-16.0 / (0.02 * sampleRate)));
    Reset();
    slope = newSlope;
    qScale = newQScale;
    resonanceQ = newResonanceQ;
    detune[0] = newDetune[0];
    detune[1] = newDetune[1];
    targetLogHz = logHz = CutoffLogHz(cutoffHz);
    Update();
}

void SlopeFilter::Apply(int newSlope, float newQScale, float newResonanceQ,
                        const float newDetune[2], float cutoffHz) {
    targetLogHz = CutoffLogHz(cutoffHz);
    qScale = newQScale;
    resonanceQ = newResonanceQ;
    detune[0] = newDetune[0];
    detune[1] = newDetune[1];
    if (newSlope != slope) {
        slope = newSlope;
        ClearStates();
        Update();
    }
}

void FilterModule::Stage(SlopeFilter& f, SwitchFade& fade, float* io, int channels) {
    if (fade.on) {
        fade.gain = fade.gain + fade.step < 1.0f ? fade.gain + fade.step : 1.0f;
    } else {
        if (fade.gain <= 0.0f) return;
        fade.gain = fade.gain - fade.step > 0.0f ? fade.gain - fade.step : 0.0f;
    }
    const int nch = channels > 1 ? 2 : 1;
    float dry[2] = {io[0], nch > 1 ? io[1] : 0.0f};

    if (f.countdown < 1) {
        f.countdown = 15;
        f.logHz = f.logHz + (f.targetLogHz - f.logHz) * f.smoothCoef;
        f.Refresh();
    } else {
        --f.countdown;
    }

    const int n = SlopeFilter::SectionCount(f.slope);
    for (int c = 0; c < nch; ++c) {
        float x = dry[c];
        float y;
        if (n > 0) {
            for (int i = 0; i < n; ++i) x = f.sections[c][i].Process(x, f.coefs[c][i]);
            y = x;
        } else {
            const float v = (x - f.onePoleState[c]) * f.onePoleG[c];
            const float lp = f.onePoleState[c] + v;
            f.onePoleState[c] = lp + v;
            y = f.isHighPass ? x - lp : lp;
        }
        io[c] = dry[c] + (y - dry[c]) * fade.gain;
    }
}

void FilterModule::Prepare(double rate, const FilterSettings& fs) {
    highPass.isHighPass = true;
    lowPass.isHighPass = false;
    highPass.Prepare(rate, fs.slope, fs.hpfQScale, fs.hpfResonanceQ, fs.hpfDetune, fs.hpfHz);
    lowPass.Prepare(rate, fs.slope, fs.lpfQScale, fs.lpfResonanceQ, fs.lpfDetune, fs.lpfHz);
    highPassFade.Snap(fs.hpfOn);
    lowPassFade.Snap(fs.lpfOn);
    highPassFade.SetRate(rate);
    lowPassFade.SetRate(rate);
}

void FilterModule::Set(const FilterSettings& fs) {
    highPass.Apply(fs.slope, fs.hpfQScale, fs.hpfResonanceQ, fs.hpfDetune, fs.hpfHz);
    lowPass.Apply(fs.slope, fs.lpfQScale, fs.lpfResonanceQ, fs.lpfDetune, fs.lpfHz);
    // A stage that faded out completely restarts from clean states.
    if (fs.hpfOn && highPassFade.Idle()) highPass.Reset();
    if (fs.lpfOn && lowPassFade.Idle()) lowPass.Reset();
    highPassFade.on = fs.hpfOn;
    lowPassFade.on = fs.lpfOn;
}

}  // namespace chstrip
