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
    for (int i = 0; i < 4; ++i) pack[i].Pack(coefs[0][i], coefs[1][i]);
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

namespace {

// n sections in series on local copies, so states stay in registers.
template <int N>
inline float RunSections(Svf* st, const SvfCoefs* co, float x) {
    Svf s[N];
    for (int i = 0; i < N; ++i) s[i] = st[i];
    for (int i = 0; i < N; ++i) x = s[i].Process(x, co[i]);
    for (int i = 0; i < N; ++i) st[i] = s[i];
    return x;
}

template <int N>
inline void RunChannels(SlopeFilter& f, const float* dry, float* wet, int nch) {
    for (int c = 0; c < nch; ++c) wet[c] = RunSections<N>(f.sections[c], f.coefs[c], dry[c]);
}

#if ZV_SVF_PAIR
// Stereo frame: sections and the fade mix in one register.
template <int N>
inline void RunPair(SlopeFilter& f, float* io, float gain) {
    const __m128 dry = LoadPair(io);
    __m128 x = dry;
    for (int i = 0; i < N; ++i) x = ProcessPair(x, f.sections[0][i], f.sections[1][i], f.pack[i]);
    StorePair(io, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(x, dry), _mm_set1_ps(gain))));
}
#endif

}  // namespace

void FilterModule::Stage(SlopeFilter& f, SwitchFade& fade, float* io, int channels) {
    float gain = fade.gain;
    if (fade.on) {
        gain = gain + fade.step < 1.0f ? gain + fade.step : 1.0f;
    } else {
        if (gain <= 0.0f) return;
        gain = gain - fade.step > 0.0f ? gain - fade.step : 0.0f;
    }
    fade.gain = gain;
    const int nch = channels > 1 ? 2 : 1;

    if (f.countdown < 1) {
        f.countdown = 15;
        f.logHz = f.logHz + (f.targetLogHz - f.logHz) * f.smoothCoef;
        f.Refresh();
    } else {
        --f.countdown;
    }

    const int n = SlopeFilter::SectionCount(f.slope);
#if ZV_SVF_PAIR
    if (nch == 2 && n > 0) {
        if (n == 1) {
            RunPair<1>(f, io, gain);
        } else if (n == 2) {
            RunPair<2>(f, io, gain);
        } else {
            RunPair<4>(f, io, gain);
        }
        return;
    }
#endif
    const float dry[2] = {io[0], nch > 1 ? io[1] : 0.0f};

    float wet[2];
    switch (n) {
        case 1:
            RunChannels<1>(f, dry, wet, nch);
            break;
        case 2:
            RunChannels<2>(f, dry, wet, nch);
            break;
        case 4:
            RunChannels<4>(f, dry, wet, nch);
            break;
        default:
            for (int c = 0; c < nch; ++c) {
                const float x = dry[c];
                const float v = (x - f.onePoleState[c]) * f.onePoleG[c];
                const float lp = f.onePoleState[c] + v;
                f.onePoleState[c] = lp + v;
                wet[c] = f.isHighPass ? x - lp : lp;
            }
            break;
    }
    for (int c = 0; c < nch; ++c) io[c] = dry[c] + (wet[c] - dry[c]) * gain;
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
