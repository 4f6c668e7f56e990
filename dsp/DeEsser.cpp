#include "dsp/DeEsser.h"

#include "dsp/DynMath.h"

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

inline double UsableRate(double fs) { return (fs > 0.0 && fs < 1e7) ? fs : 48000.0; }
// A value that is not a number takes the lower bound, so no filter is built from it.
inline float Clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
inline float Factor(double seconds, double fs) { return (float)std::exp(-1.0 / (fs * seconds)); }

inline void FlushSvf(Svf4& s) {
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(s.ic1[i]) < 1e-15f) s.ic1[i] = 0.0f;
        if (std::fabs(s.ic2[i]) < 1e-15f) s.ic2[i] = 0.0f;
    }
}
inline bool FinSvf(const Svf4& s) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(s.ic1[i]) || !std::isfinite(s.ic2[i])) return false;
    return true;
}

// Four single-float loads: the values were stored one by one in the previous frame,
// and a wider load over them would wait for those stores to reach the cache instead
// of taking them from the store buffer.
inline Float4 Gather(const float& a, const float& b, const float& c, const float& d) {
#if defined(__SSE2__)
    const __m128 ab = _mm_unpacklo_ps(_mm_load_ss(&a), _mm_load_ss(&b));
    const __m128 cd = _mm_unpacklo_ps(_mm_load_ss(&c), _mm_load_ss(&d));
    return (Float4)_mm_movelh_ps(ab, cd);
#else
    return Float4{a, b, c, d};
#endif
}

}  // namespace

void DeEsser::Prepare(double fs) {
    sampleRate = fs;
    gainFactor = Factor(0.002, UsableRate(fs));
}

namespace {
bool SameSettings(const DeEsserSettings& a, const DeEsserSettings& b) {
    for (int i = 0; i < 2; ++i)
        if (a.type[i] != b.type[i] || a.freq[i] != b.freq[i] || a.threshold[i] != b.threshold[i] ||
            a.range[i] != b.range[i] || a.split[i] != b.split[i] || a.q[i] != b.q[i])
            return false;
    return a.attack == b.attack && a.release == b.release && a.rms == b.rms && a.listen == b.listen;
}
}  // namespace

void DeEsser::Set(const DeEsserSettings& s) {
    // Every block: the filters and factors only move when a setting or the rate does
    // (the cut filter already follows cutDb on its own).
    if (setRate_ == sampleRate && SameSettings(s, settings)) return;
    setRate_ = sampleRate;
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
        detect1x4.SetLanes(2 * i, 2, b.detect1);
        detect2x4.SetLanes(2 * i, 2, b.detect2);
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
    cutx4[&b == &band[1] ? 1 : 0].SetLanes(0, 4, b.cut);
}

void DeEsser::Reset() {
    for (Band& b : band) {
        b.cutDb = 0.0f;
        MakeCut(b);
        b.envBand = b.envRest = 0.0f;
        b.powerBand = b.powerRest = 0.0f;
        b.gain = 1.0f;
        b.reductionDb = 0.0f;
    }
    detect1State = detect2State = cutState[0] = cutState[1] = Svf4{};
    bandPeak[0] = bandPeak[1] = 0.0f;
    tickCount = 0;
}

void DeEsser::Flush() {
    FlushSvf(detect1State);
    FlushSvf(detect2State);
    FlushSvf(cutState[0]);
    FlushSvf(cutState[1]);
}

bool DeEsser::Finite() const {
    for (const Band& b : band) {
        if (!std::isfinite(b.envBand + b.envRest + b.gain + b.powerBand + b.powerRest + b.cutDb))
            return false;
    }
    return FinSvf(detect1State) && FinSvf(detect2State) && FinSvf(cutState[0]) && FinSvf(cutState[1]);
}

void DeEsser::Tick(float* frame, int channels, const float* key) {
    const int n = channels < 2 ? (channels < 1 ? 0 : 1) : 2;
    const float* k = key ? key : frame;
    const int next = tickCount + 1;
    tickCount = next < 16 ? next : 0;
    const bool refresh = next == 16;

    // Both bands' detectors on both channels at once.
    const float k0 = n > 0 ? k[0] : 0.0f, k1 = n > 1 ? k[1] : 0.0f;
    const Float4 s4 = {k0, k1, k0, k1};
    const Float4 y4 = detect2State.Process(detect1State.Process(s4, detect1x4), detect2x4);
    const Float4 r4 = s4 - y4;
    // Band and rest levels: the larger magnitude over the channels (lanes L, R).
    const dynmath::I4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    Float4 ay = (Float4)((dynmath::I4)y4 & absMask), ar = (Float4)((dynmath::I4)r4 & absMask);
    if (n == 1) {
        ay = Float4{ay[0], 0.0f, ay[2], 0.0f};
        ar = Float4{ar[0], 0.0f, ar[2], 0.0f};
    } else if (n == 0) {
        ay = ar = Float4{0, 0, 0, 0};
    }
    const Float4 ayS = __builtin_shufflevector(ay, ay, 1, 0, 3, 2);
    const Float4 arS = __builtin_shufflevector(ar, ar, 1, 0, 3, 2);
    const Float4 my = ayS > ay ? ayS : ay, mr = arS > ar ? arS : ar;  // lanes 0 and 2 hold the maxima
    // Lanes {band 1, band 2, rest 1, rest 2} in one shuffle.
    Float4 level = __builtin_shufflevector(my, mr, 0, 2, 4, 6);
    bandPeak[0] = level[0];
    bandPeak[1] = level[1];
    Band& b0 = band[0];
    Band& b1 = band[1];
    if (settings.rms) {
        float lb[2] = {level[0], level[1]}, lv[2] = {level[2], level[3]};
        const float f = rmsFactor;
        b0.powerBand = f * b0.powerBand + (1.0f - f) * lb[0] * lb[0];
        b0.powerRest = f * b0.powerRest + (1.0f - f) * lv[0] * lv[0];
        b1.powerBand = f * b1.powerBand + (1.0f - f) * lb[1] * lb[1];
        b1.powerRest = f * b1.powerRest + (1.0f - f) * lv[1] * lv[1];
        lb[0] = 1.4142f * std::sqrt(b0.powerBand);
        lv[0] = 1.4142f * std::sqrt(b0.powerRest);
        lb[1] = 1.4142f * std::sqrt(b1.powerBand);
        lv[1] = 1.4142f * std::sqrt(b1.powerRest);
        level = Float4{lb[0], lb[1], lv[0], lv[1]};
    }

    // From here both bands run side by side, lanes {band 1, band 2, -, -} (the last
    // two repeat the first two so they stay harmless numbers).
    using dynmath::Max;
    using dynmath::Min;
    using dynmath::Splat;
    Float4 env = Gather(b0.envBand, b1.envBand, b0.envRest, b1.envRest);
    // The attack and the release step side by side, then the choice: the comparison
    // no longer sits in front of the arithmetic.
    const Float4 envA = Splat(attackFactor) * env + Splat(1.0f - attackFactor) * level;
    const Float4 envR = Splat(releaseFactor) * env + Splat(1.0f - releaseFactor) * level;
    env = level > env ? envA : envR;
    b0.envBand = env[0], b1.envBand = env[1], b0.envRest = env[2], b1.envRest = env[3];

    // Band level against the rest raised by T + 10 dB, floored at T - 22 dB.
    const Float4 restPart = Float4{env[2], env[3], env[2], env[3]} *
                            Float4{b0.restLin, b1.restLin, b0.restLin, b1.restLin};
    const Float4 floorLin = {b0.floorLin, b1.floorLin, b0.floorLin, b1.floorLin};
    Float4 ref2 = floorLin * floorLin + restPart * restPart;  // the reference squared
    ref2 = Max(ref2, Splat(1e-18f));  // -180 dB below 1e-9
    const Float4 eb = Max(Float4{env[0], env[1], env[0], env[1]} + 1e-9f, Splat(1e-9f));
    const Float4 eb2 = eb * eb;
    Float4 gain = Gather(b0.gain, b1.gain, b0.gain, b1.gain);
    Float4 red = Splat(0.0f), redDb = Splat(0.0f);
    // A band more than 6 dB under its reference is not reduced; with both bands there
    // and settled at unity nothing below moves (the usual case between sibilants).
    const bool idle = eb2[0] <= 0.25118864f * ref2[0] && eb2[1] <= 0.25118864f * ref2[1] &&
                      gain[0] == 1.0f && gain[1] == 1.0f;
    if (!idle) {
        // Both logarithms in one pass: lanes {band 1, band 2, ref 1, ref 2}.
        const Float4 lg = dynmath::PowToDb(Float4{eb2[0], eb2[1], ref2[0], ref2[1]});
        const Float4 over = lg - Float4{lg[2], lg[3], lg[2], lg[3]};
        // 3:1 soft knee (DeEsserReductionDb), at most the range: the quadratic part on
        // over clamped to -6..6, the straight line above.
        const Float4 o6 = Max(over + 6.0f, Splat(0.0f));
        red = over > Splat(6.0f) ? 0.6666666f * over : (0.6666666f / 24.0f) * o6 * o6;
        const Float4 range = {settings.range[0], settings.range[1], settings.range[0], settings.range[1]};
        red = Min(range, red);
        gain = gainFactor * gain + (1.0f - gainFactor) * dynmath::DbToAmp(-red);
        redDb = 0.0f - dynmath::AmpToDb(Max(gain, Splat(1e-9f)));
    }

    for (int bi = 0; bi < 2; ++bi) {
        Band& b = band[bi];
        b.gain = gain[bi];
        b.reductionDb = redDb[bi];
        if (settings.split[bi]) {
            const float diff = std::fabs(b.reductionDb - b.cutDb);
            if ((refresh || diff > 1.0f) && (diff > 0.01f || (b.cutDb != 0.0f && red[bi] == 0.0f))) {
                b.cutDb = -b.reductionDb > -0.005f ? 0.0f : b.reductionDb;
                MakeCut(b);
            }
        }
    }
    if (settings.listen == 1 || settings.listen == 2) {
        const int o = 2 * (settings.listen - 1);
        for (int i = 0; i < n; ++i) frame[i] = y4[o + i];
        return;
    }
    float wide = 1.0f;
    if (settings.split[0] || settings.split[1]) {
        Float4 x4 = {n > 0 ? frame[0] : 0.0f, n > 1 ? frame[1] : 0.0f, 0.0f, 0.0f};
        for (int bi = 0; bi < 2; ++bi)
            if (settings.split[bi]) x4 = cutState[bi].Process(x4, cutx4[bi]);
        for (int i = 0; i < n; ++i) frame[i] = x4[i];
    }
    for (int bi = 0; bi < 2; ++bi)
        if (!settings.split[bi]) wide *= band[bi].gain;
    if (wide != 1.0f)
        for (int i = 0; i < n; ++i) frame[i] *= wide;
}

}  // namespace chstrip
