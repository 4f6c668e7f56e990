#include "dsp/DeEsser.h"

#include "dsp/DynMath.h"

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

inline double UsableRate(double fs) { return (fs > 0.0 && fs < 1e7) ? fs : 48000.0; }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Factor(double seconds, double fs) { return (float)std::exp(-1.0 / (fs * seconds)); }

inline void FlushSvf(Svf& s) {
    if (std::fabs(s.ic1) < 1e-15f) s.ic1 = 0.0f;
    if (std::fabs(s.ic2) < 1e-15f) s.ic2 = 0.0f;
}
inline bool FinSvf(const Svf& s) { return std::isfinite(s.ic1) && std::isfinite(s.ic2); }

}  // namespace

void DeEsser::Prepare(double fs) {
    sampleRate = fs;
    gainFactor = Factor(0.002, UsableRate(fs));
}

void DeEsser::Set(const DeEsserSettings& s) {
    settings = s;
    const double fs = UsableRate(sampleRate);
    attackFactor = Factor(Clamp(s.attack, 0.05f, 100.0f) * 0.001, fs);
    releaseFactor = Factor(Clamp(s.release, 5.0f, 2000.0f) * 0.001, fs);
    rmsFactor = Factor(0.01, fs);
    if (gainFactor == 0.0f) gainFactor = Factor(0.002, fs);
    for (int i = 0; i < 2; ++i) {
        Band& b = band[i];
        const int t = s.type[i];
        b.type = t < 0 ? 0 : (t > 2 ? 2 : t);
        b.freq = Clamp(s.freq[i], 500.0f, 18000.0f);
        b.q = Clamp(s.q[i], 0.25f, 4.0f);
        switch (b.type) {
            case 0:
                b.detect1 = SvfCoefs::Make(HighPass, 0.8 * b.freq, 0.707, 0.0, fs);
                b.detect2 = SvfCoefs::Make(HighPass, 0.8 * b.freq, 0.54, 0.0, fs);
                break;
            default:
                b.detect1 = SvfCoefs::Make(BandPass, b.freq, (b.type == 1 ? 1.4 : 2.5) * b.q, 0.0, fs);
                b.detect2 = b.detect1;
                break;
        }
        const float T = s.threshold[i];
        b.floorLin = (float)std::pow(10.0, (T - 22.0) / 20.0);
        b.restLin = (float)std::pow(10.0, (T + 10.0) / 20.0);
        double f = b.type == 0 ? 0.8 * b.freq : b.freq;
        if (f < 5.0) f = 5.0;
        if (f > 0.49 * fs) f = 0.49 * fs;
        b.cutG = std::tan(kPi * f / fs);
        b.cutQ = b.type == 0 ? std::fmin(0.39 * b.q, 1.2) : (b.type == 1 ? 1.0 : 1.8) * b.q;
        MakeCut(b);
    }
}

void DeEsser::MakeCut(Band& b) {
    // Same section forms as the shared filter; the tangent is cached in Set.
    const double A = std::pow(10.0, -(double)b.cutDb / 40.0);
    double g = b.cutG, k, m0, m1, m2;
    const double q = b.cutQ > 0.025 ? b.cutQ : 0.025;
    if (b.type == 0) {
        g *= std::sqrt(A);
        k = 1.0 / q;
        m0 = A * A;
        m1 = k * (1.0 - A) * A;
        m2 = 1.0 - A * A;
    } else {
        k = 1.0 / (q * A);
        m0 = 1.0;
        m1 = k * (A * A - 1.0);
        m2 = 0.0;
    }
    const double a1 = 1.0 / (1.0 + g * (g + k));
    b.cut.a1 = (float)a1;
    b.cut.a2 = (float)(g * a1);
    b.cut.a3 = (float)(g * g * a1);
    b.cut.m0 = (float)m0;
    b.cut.m1 = (float)m1;
    b.cut.m2 = (float)m2;
}

void DeEsser::Reset() {
    for (Band& b : band) {
        b.cutDb = 0.0f;
        MakeCut(b);
        b.envBand = b.envRest = 0.0f;
        b.powerBand = b.powerRest = 0.0f;
        b.gain = 1.0f;
        b.reductionDb = 0.0f;
        for (int c = 0; c < 2; ++c) b.d1State[c] = b.d2State[c] = b.cutState[c] = Svf{};
    }
    bandPeak[0] = bandPeak[1] = 0.0f;
    tickCount = 0;
}

void DeEsser::Flush() {
    for (Band& b : band)
        for (int c = 0; c < 2; ++c) {
            FlushSvf(b.d1State[c]);
            FlushSvf(b.d2State[c]);
            FlushSvf(b.cutState[c]);
        }
}

bool DeEsser::Finite() const {
    for (const Band& b : band) {
        if (!std::isfinite(b.envBand + b.envRest + b.gain + b.powerBand + b.powerRest + b.cutDb))
            return false;
        for (int c = 0; c < 2; ++c)
            if (!FinSvf(b.d1State[c]) || !FinSvf(b.d2State[c]) || !FinSvf(b.cutState[c])) return false;
    }
    return true;
}

void DeEsser::Tick(float* frame, int channels, const float* key) {
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    const float* k = key ? key : frame;
    const int next = tickCount + 1;
    tickCount = next < 16 ? next : 0;
    const bool refresh = next == 16;

    float y[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    for (int bi = 0; bi < 2; ++bi) {
        Band& b = band[bi];
        float lb = 0.0f, lv = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float s = k[i];
            const float v = b.d2State[i].Process(b.d1State[i].Process(s, b.detect1), b.detect2);
            y[bi][i] = v;
            const float av = std::fabs(v), ar = std::fabs(s - v);
            if (av > lb) lb = av;
            if (ar > lv) lv = ar;
        }
        if (settings.rms) {
            const float r = rmsFactor;
            b.powerBand = r * b.powerBand + (1.0f - r) * lb * lb;
            b.powerRest = r * b.powerRest + (1.0f - r) * lv * lv;
            lb = 1.4142f * std::sqrt(b.powerBand);
            lv = 1.4142f * std::sqrt(b.powerRest);
        }
        const float fb = lb > b.envBand ? attackFactor : releaseFactor;
        b.envBand = fb * b.envBand + (1.0f - fb) * lb;
        const float fr = lv > b.envRest ? attackFactor : releaseFactor;
        b.envRest = fr * b.envRest + (1.0f - fr) * lv;

        // Band level against the rest raised by T + 10 dB, floored at T - 22 dB.
        const float restPart = b.envRest * b.restLin;
        const float ref2 = b.floorLin * b.floorLin + restPart * restPart;  // ref squared
        float eb = b.envBand + 1e-9f;
        if (!(eb > 1e-9f)) eb = 1e-9f;
        float red = 0.0f;
        if (ref2 <= 1e-18f) {
            red = DeEsserReductionDb(dynmath::AmpToDb(eb) + 180.0f);
        } else if (eb * eb > 0.25118864f * ref2) {
            // Only a band less than 6 dB under its reference is reduced at all.
            red = DeEsserReductionDb(dynmath::PowToDb(eb * eb / ref2));
        }
        const float range = settings.range[bi];
        if (red > range) red = range;

        const float target = red == 0.0f ? 1.0f : dynmath::DbToAmp(-red);
        b.gain = gainFactor * b.gain + (1.0f - gainFactor) * target;
        b.reductionDb = b.gain == 1.0f ? 0.0f : -dynmath::AmpToDb(b.gain > 1e-9f ? b.gain : 1e-9f);

        if (settings.split[bi]) {
            const float diff = std::fabs(b.reductionDb - b.cutDb);
            if ((refresh || diff > 1.0f) && (diff > 0.01f || (b.cutDb != 0.0f && red == 0.0f))) {
                b.cutDb = -b.reductionDb > -0.005f ? 0.0f : b.reductionDb;
                MakeCut(b);
            }
        }
    }
    for (int bi = 0; bi < 2; ++bi) {
        float pk = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float a = std::fabs(y[bi][i]);
            if (a > pk) pk = a;
        }
        bandPeak[bi] = pk;
    }

    if (settings.listen == 1 || settings.listen == 2) {
        for (int i = 0; i < n; ++i) frame[i] = y[settings.listen - 1][i];
        return;
    }
    float wide = 1.0f;
    for (int bi = 0; bi < 2; ++bi) {
        Band& b = band[bi];
        if (settings.split[bi]) {
            for (int i = 0; i < n; ++i) frame[i] = b.cutState[i].Process(frame[i], b.cut);
        } else {
            wide *= b.gain;
        }
    }
    if (wide != 1.0f)
        for (int i = 0; i < n; ++i) frame[i] *= wide;
}

}  // namespace chstrip
