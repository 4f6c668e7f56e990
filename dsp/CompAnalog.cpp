#include "dsp/CompAnalog.h"

#include <complex>

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

const CompAnalogModel kModels[15] = {
    // depth, halfWave, even, odd, oddPerGr, hpHz, hpQ, bellHz, bellDb, bellQ, shelfDb, shelfHz
    {0, 0, 0, 0, 0, 0, 0.707f, 0, 0, 0.7f, 0, 20000},                   // CLEAN
    {10, 0, 0.0045f, -0.02f, 0, 0, 0.707f, 0, 0, 0.7f, 0, 20000},        // SOLID CHANNEL
    {41, 0, 0.005f, 0, 0, 0, 0.707f, 0, 0, 0.7f, -0.4f, 20000},          // SOLID BUS
    {3.7f, 1, 0, 0, 0, 8, 0.78f, 0, 0, 0.7f, -0.5f, 16000},              // CLASSIC CHANNEL
    {200, 0, 0, 0, 0, 7, 0.707f, 0, 0, 0.7f, -0.3f, 20000},              // AMERICAN CH FB
    {87, 0, 0, 0, 0, 7, 0.707f, 0, 0, 0.7f, -0.3f, 20000},               // AMERICAN CH FF
    {7.5f, 0, 0, -0.015f, 0, 0, 0.707f, 12, 1.2f, 0.7f, 0, 20000},       // AMERICAN BUS FB
    {46, 0, 0.01f, -0.045f, 0, 12, 0.6f, 0, 0, 0.7f, 0, 20000},          // STUDIO COMP
    {47, 0, 0.01f, -0.045f, 0, 12, 0.6f, 0, 0, 0.7f, 0, 20000},          // STUDIO LIMIT
    {10, 0.5f, 0.006f, -0.008f, 0, 6.5f, 0.6f, 0, 0, 0.7f, 6, 16000},    // STUDIO TUBE
    {4.5f, 0, 0, -0.015f, 0, 0, 0.707f, 12, 1.2f, 0.7f, 0, 20000},       // AMERICAN BUS FF
    {4.3f, 1, 0, 0, 0.072f, 5, 0.707f, 0, 0, 0.7f, -0.3f, 20000},        // CLASSIC DIODE BRIDGE
    {6, 0, 0.071f, -0.045f, 0, 3, 0.5f, 39, 2.55f, 0.45f, 0, 20000},     // CLEAN OPTO
    {33, 0, 0, 0, 0, 0, 0.707f, 0, 0, 0.7f, 0, 20000},                   // CLEAN VCA
    {12, 0, 0.071f, -0.045f, 0, 3, 0.5f, 39, 2.55f, 0.45f, 0, 20000},    // CLEAN FET
};

double LimitHz(double f, double fs) {
    if (f < 5.0) f = 5.0;
    if (f > 0.49 * fs) f = 0.49 * fs;
    return f;
}

inline float OnePole(double seconds, double fs) { return (float)(1.0 - std::exp(-1.0 / (seconds * fs))); }

bool Fin(float v) { return std::isfinite(v); }
bool Fin(const Svf& s) { return std::isfinite(s.ic1) && std::isfinite(s.ic2); }
template <class C>
bool FinChain(const C& c) {
    for (float v : c.xPrev)
        if (!std::isfinite(v)) return false;
    for (float v : c.yPrev)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

const CompAnalogModel& AnalogModel(int model) {
    return (model >= 0 && model < 15) ? kModels[model] : kModels[0];
}

void CompAnalog::MakeFilters() {
    const double fs = sampleRate;
    if (hpHz > 0.0f) hp = SvfCoefs::Make(HighPass, (double)amount * hpHz, hpQ, 0.0, fs);
    if (bellDb != 0.0f) bell = SvfCoefs::Make(Bell, bellHz, bellQ, (double)bellDb * amount, fs);
    if (shelfDb != 0.0f) {
        const double f = shelfHz < 0.45 * fs ? (double)shelfHz : 0.45 * fs;
        shelf = SvfCoefs::Make(HighShelf, f, 0.6, (double)shelfDb * amount, fs);
    }
    match = (float)LoudnessMatch();
}

double CompAnalog::LoudnessMatch() const {
    using C = std::complex<double>;
    if (hpHz <= 0.0f && bellDb == 0.0f && shelfDb == 0.0f) return 1.0;
    const double fs = sampleRate;
    double fmax = 0.49 * fs;
    if (fmax > 22000.0) fmax = 22000.0;
    if (fmax < 20.0) return 1.0;

    const double kwShelf = std::tan(kPi * std::fmin(0.49 * fs, 1681.97) / fs);
    const double kwHp = std::tan(kPi * std::fmin(0.49 * fs, 38.1) / fs);
    const double kA = 1.2589254117941673, kSqrtAQ = 1.5865645564224597;

    const double hpW = std::tan(kPi * LimitHz((double)amount * hpHz, fs) / fs);
    const double hpQq = hpQ > 0.025f ? (double)hpQ : 0.025;
    const double bellW = std::tan(kPi * LimitHz(bellHz, fs) / fs);
    const double bellQq = bellQ > 0.025f ? (double)bellQ : 0.025;
    const double bellA = std::pow(10.0, (double)bellDb * amount / 40.0);
    const double shelfW =
        std::tan(kPi * LimitHz(shelfHz < 0.45 * fs ? (double)shelfHz : 0.45 * fs, fs) / fs);
    const double shelfA = std::pow(10.0, (double)shelfDb * amount / 40.0);
    const double shelfSq = std::sqrt(shelfA) / 0.6;

    double sum = 0.0, total = 0.0;
    for (double f = 20.0; f <= fmax; f *= 1.0293) {
        const double h = std::tan(kPi * std::fmin(f, 0.4999 * fs) / fs);
        const C s1(0.0, h / kwShelf);
        const C S = kA * (kA * s1 * s1 + kSqrtAQ * s1 + 1.0) / (s1 * s1 + kSqrtAQ * s1 + kA);
        const C s2(0.0, h / kwHp);
        const C P = s2 * s2 / (s2 * s2 + s2 / 0.5003 + 1.0);
        const double W = std::norm(S * P);
        double G = 1.0;
        if (hpHz > 0.0f) {
            const C s(0.0, h / hpW);
            G *= std::abs(s * s / (s * s + s / hpQq + 1.0));
        }
        if (bellDb != 0.0f) {
            const C s(0.0, h / bellW);
            G *= std::abs((s * s + s * bellA / bellQq + 1.0) / (s * s + s / (bellQq * bellA) + 1.0));
        }
        if (shelfDb != 0.0f) {
            const C s(0.0, h / shelfW);
            G *= std::abs(shelfA * (shelfA * s * s + shelfSq * s + 1.0) / (s * s + shelfSq * s + shelfA));
        }
        sum += W * G * G;
        total += W;
    }
    return sum > 0.0 ? std::sqrt(total / sum) : 1.0;
}

void CompAnalog::Prepare(double fs) {
    sampleRate = fs;
    slowCoef = OnePole(0.25, fs);
    smoothCoef = (float)(1.0 - std::exp(-2.0 * kPi * 10.0 / fs));
    release = -1.0f;
    MakeFilters();
    Reset();
}

void CompAnalog::Load(int model, float analogAmount) {
    const CompAnalogModel& m = AnalogModel(model);
    float a = analogAmount;
    if (!(a > 0.0f)) a = 0.0f;  // also catches NaN
    if (a > 1.0f) a = 1.0f;
    const bool due = a != amount || m.hpHz != hpHz || m.hpQ != hpQ || m.bellHz != bellHz ||
                     m.bellDb != bellDb || m.bellQ != bellQ || m.shelfDb != shelfDb ||
                     m.shelfHz != shelfHz;
    transientDepth = m.transientDepth;
    halfWave = m.halfWave;
    even = m.even;
    odd = m.odd;
    oddPerGr = m.oddPerGr;
    hpHz = m.hpHz;
    hpQ = m.hpQ;
    bellHz = m.bellHz;
    bellDb = m.bellDb;
    bellQ = m.bellQ;
    shelfDb = m.shelfDb;
    shelfHz = m.shelfHz;
    amount = a;
    if (transientDepth != 0.0f || even != 0.0f || odd != 0.0f || oddPerGr != 0.0f)
        active = true;
    else
        active = hpHz > 0.0f || bellDb != 0.0f || shelfDb != 0.0f;
    if (due) MakeFilters();
}

void CompAnalog::SetRelease(float ms) {
    if (ms == release) return;
    release = ms;
    double t = ms / 1000.0;
    if (!(t >= 0.005)) t = 0.005;
    if (t > 3.0) t = 3.0;
    releaseCoef = OnePole(t, sampleRate);
}

void CompAnalog::Reset() {
    for (int c = 0; c < 2; ++c) {
        envFast[c] = envSlow[c] = envSmooth[c] = 0.0f;
        hpState[c] = Svf{};
        bellState[c] = Svf{};
        shelfState[c] = Svf{};
        up0[c] = HB::Chain{};
        up1[c] = HB::Chain{};
        down0[c] = HB::Chain{};
        down1[c] = HB::Chain{};
    }
}

bool CompAnalog::Finite() const {
    for (int c = 0; c < 2; ++c) {
        if (!Fin(envFast[c]) || !Fin(envSlow[c]) || !Fin(envSmooth[c])) return false;
        if (!Fin(hpState[c]) || !Fin(bellState[c]) || !Fin(shelfState[c])) return false;
        if (!FinChain(up0[c]) || !FinChain(up1[c]) || !FinChain(down0[c]) || !FinChain(down1[c]))
            return false;
    }
    return true;
}

}  // namespace chstrip
