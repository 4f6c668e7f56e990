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

constexpr int kBranches[4] = {0, 1, 0, 1};

}  // namespace

CompAnalog::CompAnalog() {
    up.Init(kBranches);
    down.Init(kBranches);
}

void CompAnalog::Process(float* x, int n, const float* grDb) {
    float a3[2] = {0.0f, 0.0f};
    bool harm[2] = {false, false};
    const float a2 = even * amount;
    if (releaseDirty && transientDepth > 0.0f) {
        // The compressor's release moves every 16 frames on some models; only the
        // envelope here needs its coefficient.
        double t = release / 1000.0;
        if (!(t >= 0.005)) t = 0.005;
        if (t > 3.0) t = 3.0;
        releaseCoef = OnePole(t, sampleRate);
        releaseDirty = false;
    }
    for (int ch = 0; ch < n; ++ch) {
        const float gr = grDb[ch];
        if (transientDepth > 0.0f) {
            // Gain follows the envelope's slope: a rising envelope lowers it.
            const float v = x[ch];
            const float r = 2.0f * halfWave * (v > 0.0f ? v : 0.0f) + (1.0f - halfWave) * std::fabs(v);
            envFast[ch] += releaseCoef * (r - envFast[ch]);
            envSmooth[ch] += smoothCoef * (envFast[ch] - envSmooth[ch]);
            envSlow[ch] += slowCoef * (r - envSlow[ch]);
            const float m = envFast[ch] > envSlow[ch] ? envFast[ch] : envSlow[ch];
            const float d = m > 1e-5f ? (envFast[ch] - envSmooth[ch]) / m : 0.0f;
            const float s = gr > 20.0f ? 2.0f : 0.1f * gr;
            const float y = transientDepth * amount * s * d;
            x[ch] *= (y < -3.0f) ? 1.34539f : (y > 3.0f) ? 0.65461004f : 1.0f - 0.11513f * y;
        }
        const float grPart = gr / 6.0f < 1.0f ? gr / 6.0f : 1.0f;
        a3[ch] = (odd + oddPerGr * grPart) * amount;
        harm[ch] = a2 != 0.0f || a3[ch] != 0.0f;
    }

    const float x0 = x[0], x1 = n > 1 ? x[1] : 0.0f;
    if (harm[0] || harm[1]) {
        // A channel without harmonics this frame leaves its oversampler untouched
        // (only with two channels and different reductions).
        const bool partial = n > 1 && harm[0] != harm[1];
        const int idle = harm[0] ? 1 : 0;
        float keep[4][5][2];  // filled and read only when partial
        if (partial)
            for (int j = 0; j < 5; ++j)
                for (int l = 0; l < 2; ++l) {
                    keep[0][j][l] = up.xPrev[j][2 * idle + l];
                    keep[1][j][l] = up.yPrev[j][2 * idle + l];
                    keep[2][j][l] = down.xPrev[j][2 * idle + l];
                    keep[3][j][l] = down.yPrev[j][2 * idle + l];
                }
        // Only the distortion product passes the half-band filters.
        const Float4 s = up.Run(Float4{x0, x0, x1, x1});
        const Float4 a3v = {a3[0], a3[0], a3[1], a3[1]};
        const Float4 d = s * s * (a2 + a3v * s);
        // Branch 0 takes the later sample.
        const Float4 dd = down.Run(Float4{d[1], d[0], d[3], d[2]});
        if (harm[0]) x[0] = x0 + 0.5f * (dd[0] + dd[1]);
        if (n > 1 && harm[1]) x[1] = x1 + 0.5f * (dd[2] + dd[3]);
        if (partial)
            for (int j = 0; j < 5; ++j)
                for (int l = 0; l < 2; ++l) {
                    up.xPrev[j][2 * idle + l] = keep[0][j][l];
                    up.yPrev[j][2 * idle + l] = keep[1][j][l];
                    down.xPrev[j][2 * idle + l] = keep[2][j][l];
                    down.yPrev[j][2 * idle + l] = keep[3][j][l];
                }
    }

    if (hpHz > 0.0f || bellDb != 0.0f || shelfDb != 0.0f) {
        Float4 v = {x[0], n > 1 ? x[1] : 0.0f, 0.0f, 0.0f};
        if (hpHz > 0.0f) v = hpState.Process(v, hp4);
        if (bellDb != 0.0f) v = bellState.Process(v, bell4);
        if (shelfDb != 0.0f) v = shelfState.Process(v, shelf4);
        x[0] = v[0];
        if (n > 1) x[1] = v[1];
    }
    x[0] *= match;
    if (n > 1) x[1] *= match;
}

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
    hp4.SetLanes(0, 4, hp);
    bell4.SetLanes(0, 4, bell);
    shelf4.SetLanes(0, 4, shelf);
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
    releaseDirty = true;
}

void CompAnalog::Reset() {
    for (int c = 0; c < 2; ++c) envFast[c] = envSlow[c] = envSmooth[c] = 0.0f;
    hpState = bellState = shelfState = Svf4{};
    up.Reset();
    down.Reset();
}

bool CompAnalog::Finite() const {
    for (int c = 0; c < 2; ++c)
        if (!Fin(envFast[c]) || !Fin(envSlow[c]) || !Fin(envSmooth[c])) return false;
    return Finite4(hpState) && Finite4(bellState) && Finite4(shelfState) && up.Finite() && down.Finite();
}

}  // namespace chstrip
