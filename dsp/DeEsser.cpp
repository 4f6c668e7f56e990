#include "dsp/DeEsser.h"
#include "dsp/Simd.h"

#include <cstring>

#include "dsp/DspUtil.h"
#include "dsp/DynMath.h"
#include "dsp/WidePath.h"
#if ZV_SSE2
#include <immintrin.h>
#endif

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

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
#if ZV_SSE2
    const __m128 ab = _mm_unpacklo_ps(_mm_load_ss(&a), _mm_load_ss(&b));
    const __m128 cd = _mm_unpacklo_ps(_mm_load_ss(&c), _mm_load_ss(&d));
    return (Float4)_mm_movelh_ps(ab, cd);
#else
    return Float4{a, b, c, d};
#endif
}

// Band and rest levels {band 1, band 2, rest 1, rest 2} from the magnitudes of the
// detector lanes {band 1 L, band 1 R, band 2 L, band 2 R} and of the rest: the larger
// of the two channels, R > L ? R : L.
inline Float4 Levels(Float4 ay, Float4 ar) {
    return dynmath::Max(__builtin_shufflevector(ay, ar, 1, 3, 5, 7),
                        __builtin_shufflevector(ay, ar, 0, 2, 4, 6));
}

// One envelope step, attack where the level is above the envelope, else release:
// f*env + (1 - f)*level with f and 1 - f chosen first (the same arithmetic as taking
// both steps and then choosing, for less work).
struct EnvFactors {
    Float4 r, g, fx, gx;  // release factor and its complement; attack ^ release of each
    EnvFactors(float attack, float release) {
        using dynmath::I4;
        using dynmath::Splat;
        r = Splat(release);
        g = Splat(1.0f - release);
        fx = (Float4)((I4)Splat(attack) ^ (I4)r);
        gx = (Float4)((I4)Splat(1.0f - attack) ^ (I4)g);
    }
    inline Float4 Step(Float4 env, Float4 level) const {
        using dynmath::I4;
        const I4 up = level > env;
        const Float4 f = (Float4)((I4)r ^ (up & (I4)fx)), h = (Float4)((I4)g ^ (up & (I4)gx));
        return f * env + h * level;
    }
    // The same values with both steps taken and then chosen: the comparison runs beside
    // the products instead of in front of them, a shorter frame-to-frame path.
    inline Float4 StepBoth(Float4 env, Float4 level) const {
        using dynmath::I4;
        const I4 up = level > env;
        const Float4 rel = r * env + g * level;
        const Float4 att = (Float4)((I4)r ^ (I4)fx) * env + (Float4)((I4)g ^ (I4)gx) * level;
        return (Float4)((up & (I4)att) | (~up & (I4)rel));
    }
};

}  // namespace

void DeEsser::Prepare(double fs, const DeEsserSettings& s) {
    sampleRate = fs;
    gainFactor = Decay(0.002, UsableRate(fs));
    Set(s);
    Reset();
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
    attackFactor = Decay(Clamp(s.attack, 0.05f, 100.0f) * 0.001, fs);
    releaseFactor = Decay(Clamp(s.release, 5.0f, 2000.0f) * 0.001, fs);
    rmsFactor = Decay(0.01, fs);
    if (gainFactor == 0.0f) gainFactor = Decay(0.002, fs);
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
    Float4 level = Levels(ay, ar);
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
    env = EnvFactors(attackFactor, releaseFactor).Step(env, level);
    b0.envBand = env[0], b1.envBand = env[1], b0.envRest = env[2], b1.envRest = env[3];

    // Band level against the rest raised by T + 10 dB, floored at T - 22 dB.
    const Float4 restPart =
        Float4{env[2], env[3], env[2], env[3]} * Float4{b0.restLin, b1.restLin, b0.restLin, b1.restLin};
    const Float4 floorLin = {b0.floorLin, b1.floorLin, b0.floorLin, b1.floorLin};
    Float4 ref2 = floorLin * floorLin + restPart * restPart;  // the reference squared
    ref2 = Max(ref2, Splat(1e-18f));                          // -180 dB below 1e-9
    const Float4 eb = Max(Float4{env[0], env[1], env[0], env[1]} + 1e-9f, Splat(1e-9f));
    const Float4 eb2 = eb * eb;
    Float4 gain = Gather(b0.gain, b1.gain, b0.gain, b1.gain);
    Float4 red = Splat(0.0f), redDb = Splat(0.0f);
    // A band more than 6 dB under its reference is not reduced; with both bands there
    // and settled at unity nothing below moves (the usual case between sibilants).
    const bool idle = eb2[0] <= 0.25118864f * ref2[0] && eb2[1] <= 0.25118864f * ref2[1] && gain[0] == 1.0f &&
                      gain[1] == 1.0f;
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

// The block form runs the frame's steps as passes over up to kSub frames: the
// detectors and envelopes (recursive, four lanes), the reduction law for two frames
// per vector (no recursion), the gain smoothing (recursive, scalar), the reading back
// to dB (two frames per vector), and last the cut filters. Passes let the steps without
// recursion go two frames per vector and keep each recursion's state in registers.
// Each pass does per lane exactly the arithmetic of Tick, so the results are the same bits.
namespace {

constexpr int kSub = 128;

inline Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
// Two floats into lanes 0, 1 (2, 3 zero).
#if ZV_SSE2
inline Float4 Load2(const float* p) { return (Float4)_mm_castpd_ps(_mm_load_sd((const double*)p)); }
#else
inline Float4 Load2(const float* p) { return Float4{p[0], p[1], 0.0f, 0.0f}; }
#endif

// The reduction law, two frames per vector: amp and red get {frame, band} pairs,
// quiet the lanes more than 6 dB under their reference (movemask bits).
// kInRange: both ranges at least -700 dB, so the gain's exponent never needs clamping.
template <bool kInRange>
struct Reducer {
    Float4 restLin, floor2, range;
    explicit Reducer(const DeEsser& de) {
        const DeEsser::Band& b0 = de.band[0];
        const DeEsser::Band& b1 = de.band[1];
        restLin = Float4{b0.restLin, b1.restLin, b0.restLin, b1.restLin};
        const Float4 floorLin = {b0.floorLin, b1.floorLin, b0.floorLin, b1.floorLin};
        floor2 = floorLin * floorLin;
        range =
            Float4{de.settings.range[0], de.settings.range[1], de.settings.range[0], de.settings.range[1]};
    }
    inline __attribute__((always_inline)) void Pair(Float4 e0, Float4 e1, float* amp, float* red,
                                                    int* quiet) const {
        const dynmath::Consts4& k = dynmath::kConsts4;
        using dynmath::Max;
        using dynmath::Min;
        using dynmath::Splat;
        const Float4 restPart = __builtin_shufflevector(e0, e1, 2, 3, 6, 7) * restLin;
        const Float4 ref2 = Max(floor2 + restPart * restPart, Splat(1e-18f));
        const Float4 eb = Max(__builtin_shufflevector(e0, e1, 0, 1, 4, 5) + 1e-9f, Splat(1e-9f));
        const Float4 eb2 = eb * eb;
        *quiet = dynmath::MoveMask(eb2 <= 0.25118864f * ref2);
        // PowToDb and DbToAmp, for lanes known positive and exponents known in range.
        const Float4 over = k.powToDb * dynmath::Log2Pos(eb2) - k.powToDb * dynmath::Log2Pos(ref2);
        const Float4 o6 = Max(over + 6.0f, Splat(0.0f));
        Float4 rd = over > Splat(6.0f) ? 0.6666666f * over : (0.6666666f / 24.0f) * o6 * o6;
        rd = Min(range, rd);
        Store4(red, rd);
        Store4(amp, kInRange ? dynmath::Exp2InRange(-rd * k.dbToAmp) : dynmath::DbToAmp(-rd));
    }
};

// Detectors and envelopes of a run of frames, the states held in registers; the band
// peaks to peak0[i], peak1[i] (with kPeaks), the detector output to ys[i] (kListen).
template <bool kRms, bool kListen, bool kPeaks>
struct Detector {
    Svf4 d1, d2;
    SvfCoefs4 c1, c2;
    Float4 e, pw;
    EnvFactors ef;
    Float4 fm, gm;
    Float4 last = {0, 0, 0, 0};
    const float *kl, *kr;
    float *peak0, *peak1;
    Float4* ys;
    Detector(const DeEsser& de, const float* kl_, const float* kr_, float* p0, float* p1, Float4* ys_)
        : d1(de.detect1State),
          d2(de.detect2State),
          c1(de.detect1x4),
          c2(de.detect2x4),
          e{de.band[0].envBand, de.band[1].envBand, de.band[0].envRest, de.band[1].envRest},
          pw{de.band[0].powerBand, de.band[1].powerBand, de.band[0].powerRest, de.band[1].powerRest},
          ef(de.attackFactor, de.releaseFactor),
          fm(dynmath::Splat(de.rmsFactor)),
          gm(dynmath::Splat(1.0f - de.rmsFactor)),
          kl(kl_),
          kr(kr_),
          peak0(p0),
          peak1(p1),
          ys(ys_) {}
    // Frame i's key in both bands' lanes.
    inline __attribute__((always_inline)) Float4 Key(int i) const {
        const float k0 = kl[i], k1 = kr[i];
        return Float4{k0, k1, k0, k1};
    }
    // Frame i; the envelopes after it.
    inline __attribute__((always_inline)) Float4 Frame(int i) {
        const Float4 s4 = Key(i);
        return After(i, s4, d2.Process(d1.Process(s4, c1), c2));
    }
    // Frame i from its key s4 and the detectors' output y4.
    inline __attribute__((always_inline)) Float4 After(int i, Float4 s4, Float4 y4) {
        const dynmath::I4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        const Float4 r4 = s4 - y4;
        Float4 level = Levels((Float4)((dynmath::I4)y4 & absMask), (Float4)((dynmath::I4)r4 & absMask));
        if (kPeaks) {
#if ZV_SSE2
            _mm_store_ss(peak0 + i, (__m128)level);
            _mm_store_ss(peak1 + i, _mm_shuffle_ps((__m128)level, (__m128)level, 1));
#else
            peak0[i] = level[0];
            peak1[i] = level[1];
#endif
        } else {
            last = level;
        }
        if (kListen) ys[i] = y4;
        if (kRms) {
            pw = fm * pw + gm * level * level;
            level = 1.4142f * dynmath::Sqrt(pw);
        }
        e = ef.StepBoth(e, level);
        return e;
    }
    // Frames [i, n) two at a time through the reduction law.
    template <bool kInRange>
    inline __attribute__((always_inline)) void Pairs(const Reducer<kInRange>& rd, int i, int n, float* amp,
                                                     float* red, int* quiet) {
        for (; i + 1 < n; i += 2) {
            const Float4 eA = Frame(i);
            const Float4 eB = Frame(i + 1);
            rd.Pair(eA, eB, amp + 2 * i, red + 2 * i, quiet + (i >> 1));
        }
        if (i < n) {
            const Float4 eA = Frame(i);
            rd.Pair(eA, eA, amp + 2 * i, red + 2 * i, quiet + (i >> 1));  // a harmless partner
        }
    }
    void Store(DeEsser& de, int n) const {
        de.detect1State = d1;
        de.detect2State = d2;
        if (kPeaks)
            de.bandPeak[0] = peak0[n - 1], de.bandPeak[1] = peak1[n - 1];
        else
            de.bandPeak[0] = last[0], de.bandPeak[1] = last[1];
        DeEsser::Band& b0 = de.band[0];
        DeEsser::Band& b1 = de.band[1];
        b0.envBand = e[0], b1.envBand = e[1], b0.envRest = e[2], b1.envRest = e[3];
        if (kRms) b0.powerBand = pw[0], b1.powerBand = pw[1], b0.powerRest = pw[2], b1.powerRest = pw[3];
    }
};

// Detectors and envelopes, and the reduction law for each pair of frames.
template <bool kRms, bool kListen, bool kPeaks, bool kInRange>
void DetectRun(DeEsser& de, const float* kl, const float* kr, int n, float* peak0, float* peak1, Float4* ys,
               float* amp, float* red, int* quiet) {
    Detector<kRms, kListen, kPeaks> dt(de, kl, kr, peak0, peak1, ys);
    dt.Pairs(Reducer<kInRange>(de), 0, n, amp, red, quiet);
    dt.Store(de, n);
}

#if ZV_SSE2
// The reduction law of Reducer<true> for four frames at once in eight AVX lanes, the
// same operations lane by lane (the logarithm's and exponential's integer steps done
// exactly in float arithmetic, which AVX has at this width), so the same bits.
struct Reducer8 {
    using F8 = __m256;
    F8 restLin, floor2, range;
    ZV_AVX static F8 Join(Float4 lo, Float4 hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256((__m128)lo), (__m128)hi, 1);
    }
    ZV_AVX explicit Reducer8(const Reducer<true>& r)
        : restLin(Join(r.restLin, r.restLin)),
          floor2(Join(r.floor2, r.floor2)),
          range(Join(r.range, r.range)) {}
    static ZV_AVX inline __attribute__((always_inline)) F8 C(float v) { return _mm256_set1_ps(v); }
    // Log2Pos: the exponent field as a float (exact: its low bits are zero), the
    // mantissa folded below sqrt(2) by a float comparison of the same bits.
    static ZV_AVX inline __attribute__((always_inline)) F8 Log2Pos(F8 x) {
        const F8 expBits = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7f800000)));
        F8 e = _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_castps_si256(expBits)), C(0x1p-23f)),
                             C(127.0f));
        const F8 one = _mm256_or_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x007fffff))),
                                    _mm256_castsi256_ps(_mm256_set1_epi32(0x3f800000)));
        const F8 big = _mm256_cmp_ps(one, _mm256_castsi256_ps(_mm256_set1_epi32(0x3fb504f3)), _CMP_GT_OQ);
        // Halved: the exponent field one lower, 0x3f000000.
        const F8 m =
            _mm256_xor_ps(one, _mm256_and_ps(big, _mm256_castsi256_ps(_mm256_set1_epi32(0x00800000))));
        e = _mm256_add_ps(e, _mm256_and_ps(big, C(1.0f)));
        const F8 u = _mm256_sub_ps(m, C(1.0f));
        const F8 u2 = _mm256_mul_ps(u, u), u4 = _mm256_mul_ps(u2, u2);
        const Float4* c = dynmath::kConsts4.log2c;
        auto K = [c](int j) __attribute__((always_inline)) { return c[j][0]; };
        const F8 a = _mm256_add_ps(C(K(0)), _mm256_mul_ps(u, C(K(1))));
        const F8 b = _mm256_add_ps(C(K(2)), _mm256_mul_ps(u, C(K(3))));
        const F8 cc = _mm256_add_ps(C(K(4)), _mm256_mul_ps(u, C(K(5))));
        const F8 d = _mm256_add_ps(C(K(6)), _mm256_mul_ps(u, C(K(7))));
        const F8 q = _mm256_add_ps(_mm256_add_ps(a, _mm256_mul_ps(u2, b)),
                                   _mm256_mul_ps(u4, _mm256_add_ps(cc, _mm256_mul_ps(u2, d))));
        return _mm256_add_ps(e, _mm256_mul_ps(u, q));
    }
    // Exp2InRange: the exponent bits from (r + 127) * 2^23, an exact float below 2^31.
    static ZV_AVX inline __attribute__((always_inline)) F8 Exp2InRange(F8 x) {
        const dynmath::Consts4& k = dynmath::kConsts4;
        const F8 rnd = C(k.round[0]);
        const F8 r = _mm256_sub_ps(_mm256_add_ps(x, rnd), rnd);
        const F8 f = _mm256_sub_ps(x, r);
        const F8 f2 = _mm256_mul_ps(f, f), f4 = _mm256_mul_ps(f2, f2);
        const Float4* c = k.exp2c;
        auto K = [c](int j) __attribute__((always_inline)) { return c[j][0]; };
        const F8 a = _mm256_add_ps(C(K(0)), _mm256_mul_ps(f, C(K(1))));
        const F8 b = _mm256_add_ps(C(K(2)), _mm256_mul_ps(f, C(K(3))));
        const F8 cc = _mm256_add_ps(C(K(4)), _mm256_mul_ps(f, C(K(5))));
        const F8 p = _mm256_add_ps(_mm256_add_ps(a, _mm256_mul_ps(f2, b)),
                                   _mm256_mul_ps(f4, _mm256_add_ps(cc, _mm256_mul_ps(f2, C(K(6))))));
        const __m256i bits = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(r, C(127.0f)), C(0x1p23f)));
        return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
    }
    // Frames A..D: amp and red get four {frame, band} pairs, quiet two pairs' bits.
    ZV_AVX inline __attribute__((always_inline)) void Quad(Float4 eA, Float4 eB, Float4 eC, Float4 eD,
                                                           float* amp, float* red, int* quiet) const {
        const dynmath::Consts4& k = dynmath::kConsts4;
        const F8 ac = Join(eA, eC), bd = Join(eB, eD);
        const F8 rp = _mm256_mul_ps(_mm256_shuffle_ps(ac, bd, _MM_SHUFFLE(3, 2, 3, 2)), restLin);
        const F8 ref2 = _mm256_max_ps(_mm256_add_ps(floor2, _mm256_mul_ps(rp, rp)), C(1e-18f));
        const F8 eb = _mm256_max_ps(
            _mm256_add_ps(_mm256_shuffle_ps(ac, bd, _MM_SHUFFLE(1, 0, 1, 0)), C(1e-9f)), C(1e-9f));
        const F8 eb2 = _mm256_mul_ps(eb, eb);
        const int q = _mm256_movemask_ps(_mm256_cmp_ps(eb2, _mm256_mul_ps(C(0.25118864f), ref2), _CMP_LE_OQ));
        quiet[0] = q & 15;
        quiet[1] = q >> 4;
        const F8 p2d = C(k.powToDb[0]);
        const F8 over = _mm256_sub_ps(_mm256_mul_ps(p2d, Log2Pos(eb2)), _mm256_mul_ps(p2d, Log2Pos(ref2)));
        const F8 o6 = _mm256_max_ps(_mm256_add_ps(over, C(6.0f)), C(0.0f));
        const F8 line = _mm256_mul_ps(C(0.6666666f), over);
        const F8 knee = _mm256_mul_ps(_mm256_mul_ps(C(0.6666666f / 24.0f), o6), o6);
        F8 rd = _mm256_blendv_ps(knee, line, _mm256_cmp_ps(over, C(6.0f), _CMP_GT_OQ));
        rd = _mm256_min_ps(range, rd);
        _mm256_storeu_ps(red, rd);
        const F8 neg = _mm256_xor_ps(rd, C(-0.0f));
        _mm256_storeu_ps(amp, Exp2InRange(_mm256_mul_ps(neg, C(k.dbToAmp[0]))));
    }
};

// Both detector sections in one eight-lane section: the first (lanes 0-3) takes
// frame i + 2's key while the second (lanes 4-7) takes the first's output of frame i,
// so a step waits on the one two before it rather than on the last. Per lane
// SvfStep's arithmetic, so the same samples as one after the other.
struct DetectPipe {
    using F8 = __m256;
    F8 ic1, ic2, a1, a2, a3, m0, m1, m2;
    Float4 y1[2];  // the first section's outputs of the next two frames
    static ZV_AVX inline __attribute__((always_inline)) F8 Join(Float4 lo, Float4 hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256((__m128)lo), (__m128)hi, 1);
    }
    static ZV_AVX inline __attribute__((always_inline)) Float4 Low(F8 v) {
        return (Float4)_mm256_castps256_ps128(v);
    }
    static ZV_AVX inline __attribute__((always_inline)) Float4 High(F8 v) {
        return (Float4)_mm256_extractf128_ps(v, 1);
    }
    ZV_AVX inline __attribute__((always_inline)) F8 Step(F8 x) {
        const F8 d = _mm256_sub_ps(x, ic2);
        const F8 band = _mm256_add_ps(_mm256_mul_ps(a1, ic1), _mm256_mul_ps(a2, d));
        const F8 low = _mm256_add_ps(_mm256_add_ps(ic2, _mm256_mul_ps(a2, ic1)), _mm256_mul_ps(a3, d));
        const F8 two = _mm256_set1_ps(2.0f);
        ic1 = _mm256_sub_ps(_mm256_mul_ps(two, band), ic1);
        ic2 = _mm256_sub_ps(_mm256_mul_ps(two, low), ic2);
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, x), _mm256_mul_ps(m1, band)),
                             _mm256_mul_ps(m2, low));
    }
    // A key into the first section alone (the second's lanes keep their state).
    ZV_AVX inline __attribute__((always_inline)) Float4 First(Float4 key) {
        const F8 s1 = ic1, s2 = ic2;
        const Float4 y = Low(Step(Join(key, key)));
        ic1 = _mm256_blend_ps(ic1, s1, 0xf0);
        ic2 = _mm256_blend_ps(ic2, s2, 0xf0);
        return y;
    }
    // Frames 0 and 1 (where there is one) into the first section.
    template <class D>
    ZV_AVX DetectPipe(const D& dt, Float4 key0, Float4 key1, bool two)
        : ic1(Join(dt.d1.ic1, dt.d2.ic1)),
          ic2(Join(dt.d1.ic2, dt.d2.ic2)),
          a1(Join(dt.c1.a1, dt.c2.a1)),
          a2(Join(dt.c1.a2, dt.c2.a2)),
          a3(Join(dt.c1.a3, dt.c2.a3)),
          m0(Join(dt.c1.m0, dt.c2.m0)),
          m1(Join(dt.c1.m1, dt.c2.m1)),
          m2(Join(dt.c1.m2, dt.c2.m2)) {
        y1[0] = First(key0);
        y1[1] = two ? First(key1) : y1[0];
    }
    // The detectors' output of this frame, taking the key two frames on.
    ZV_AVX inline __attribute__((always_inline)) Float4 Next(Float4 laterKey) {
        const F8 y = Step(Join(laterKey, y1[0]));
        y1[0] = y1[1];
        y1[1] = Low(y);
        return High(y);
    }
    // A frame with none two frames on: through the second section only.
    ZV_AVX inline __attribute__((always_inline)) Float4 Last() {
        const F8 s1 = ic1, s2 = ic2;
        const F8 y = Step(Join(y1[0], y1[0]));
        ic1 = _mm256_blend_ps(s1, ic1, 0xf0);
        ic2 = _mm256_blend_ps(s2, ic2, 0xf0);
        y1[0] = y1[1];
        return High(y);
    }
    template <class D>
    ZV_AVX void Store(D& dt) const {
        dt.d1.ic1 = Low(ic1), dt.d1.ic2 = Low(ic2);
        dt.d2.ic1 = High(ic1), dt.d2.ic2 = High(ic2);
    }
};

// Frame i's envelopes (frames in order, n - 1 last).
template <class D>
ZV_AVX inline __attribute__((always_inline)) Float4 PipedFrame(D& dt, DetectPipe& dp, int i, int n) {
    if (i + 2 < n) return dt.After(i, dt.Key(i), dp.Next(dt.Key(i + 2)));
    return dt.After(i, dt.Key(i), dp.Last());
}

// DetectRun<..., true> with the detectors pipelined and the reduction law four
// frames at a time.
template <bool kRms, bool kListen, bool kPeaks>
ZV_AVX void DetectRunWide(DeEsser& de, const float* kl, const float* kr, int n, float* peak0, float* peak1,
                          Float4* ys, float* amp, float* red, int* quiet) {
    Detector<kRms, kListen, kPeaks> dt(de, kl, kr, peak0, peak1, ys);
    const Reducer<true> rd(de);
    const Reducer8 r8(rd);
    DetectPipe dp(dt, dt.Key(0), dt.Key(n > 1 ? 1 : 0), n > 1);
    int i = 0;
    for (; i + 3 < n; i += 4) {
        const Float4 eA = PipedFrame(dt, dp, i, n);
        const Float4 eB = PipedFrame(dt, dp, i + 1, n);
        const Float4 eC = PipedFrame(dt, dp, i + 2, n);
        const Float4 eD = PipedFrame(dt, dp, i + 3, n);
        r8.Quad(eA, eB, eC, eD, amp + 2 * i, red + 2 * i, quiet + (i >> 1));
    }
    for (; i + 1 < n; i += 2) {
        const Float4 eA = PipedFrame(dt, dp, i, n);
        const Float4 eB = PipedFrame(dt, dp, i + 1, n);
        rd.Pair(eA, eB, amp + 2 * i, red + 2 * i, quiet + (i >> 1));
    }
    if (i < n) {
        const Float4 eA = PipedFrame(dt, dp, i, n);
        rd.Pair(eA, eA, amp + 2 * i, red + 2 * i, quiet + (i >> 1));
    }
    dp.Store(dt);
    dt.Store(de, n);
}
#endif

// Gain smoothing, lanes {band 1, band 2}; a frame with both bands quiet and both
// gains at unity is idle (nothing moves, no reduction). Then back to dB two frames
// per vector: the {frame, band} pairs to gains and redDb, band by band to red0, red1
// (an odd last frame writes one past the run there).
struct Gainer {
    Float4 g, gf, og;
    const float* amp;
    float* red;
    const int* quiet;
    float *gains, *redDb, *red0, *red1;
    Gainer(const DeEsser& de, const float* amp_, float* red_, const int* quiet_, float* gains_, float* redDb_,
           float* red0_, float* red1_)
        : g{de.band[0].gain, de.band[1].gain, 0.0f, 0.0f},
          gf(dynmath::Splat(de.gainFactor)),
          og(dynmath::Splat(1.0f - de.gainFactor)),
          amp(amp_),
          red(red_),
          quiet(quiet_),
          gains(gains_),
          redDb(redDb_),
          red0(red0_),
          red1(red1_) {}
    inline __attribute__((always_inline)) Float4 Frame(int i, bool maybeIdle) {
        if (maybeIdle && g[0] == 1.0f && g[1] == 1.0f) {
            red[2 * i] = red[2 * i + 1] = 0.0f;
        } else {
            g = gf * g + og * Load2(amp + 2 * i);
        }
        return g;
    }
    inline __attribute__((always_inline)) void Db(int p, Float4 pair) const {
        const dynmath::Consts4& k = dynmath::kConsts4;
        Store4(gains + 4 * p, pair);
        // AmpToDb of a positive number.
        const Float4 d = 0.0f - k.ampToDb * dynmath::Log2Pos(dynmath::Max(pair, dynmath::Splat(1e-9f)));
        Store4(redDb + 4 * p, d);
#if ZV_SSE2
        const __m128 bands = _mm_shuffle_ps((__m128)d, (__m128)d, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi((__m64*)(red0 + 2 * p), bands);
        _mm_storeh_pi((__m64*)(red1 + 2 * p), bands);
#else
        red0[2 * p] = d[0], red0[2 * p + 1] = d[2];
        red1[2 * p] = d[1], red1[2 * p + 1] = d[3];
#endif
    }
    // Frames 2p and 2p + 1.
    inline __attribute__((always_inline)) void Pair(int p) {
        const int q = quiet[p];
        const int both = q & (q >> 1) & 5;  // bit 0: frame A has both bands quiet, bit 2: frame B
        // Two plain steps, (1 - f)*amp of both frames in one product; kept unless a
        // frame turns out idle.
        const Float4 g0 = g;
        const Float4 oa = og * Load4(amp + 4 * p);
        const Float4 gA = gf * g + oa;
        g = gf * gA + __builtin_shufflevector(oa, oa, 2, 3, 2, 3);
        Float4 pair = __builtin_shufflevector(gA, g, 0, 1, 4, 5);
        // An idle frame needs band 1's gain at exactly 1 before it: only then is
        // the frame by frame test needed.
        if (both && (g0[0] == 1.0f || gA[0] == 1.0f)) {
            g = g0;
            const Float4 a = Frame(2 * p, (q & 3) == 3);
            pair = __builtin_shufflevector(a, Frame(2 * p + 1, (q >> 2) == 3), 0, 1, 4, 5);
        }
        Db(p, pair);
    }
    // An odd last frame n - 1.
    inline __attribute__((always_inline)) void Odd(int n) {
        const int full = n >> 1;
        Db(full,
           __builtin_shufflevector(Frame(n - 1, (quiet[full] & 3) == 3), dynmath::Splat(1.0f), 0, 1, 4, 5));
    }
    // Frame i of n is about to be read: its pair is made at its first frame.
    inline __attribute__((always_inline)) void Before(int i, int n) {
        if (i & 1) return;
        if (i + 1 < n)
            Pair(i >> 1);
        else
            Odd(n);
    }
    void Store(DeEsser& de) const {
        de.band[0].gain = g[0];
        de.band[1].gain = g[1];
    }
};

void GainRun(Gainer& gn, int n) {
    const int full = n >> 1;
    for (int p = 0; p < full; ++p) gn.Pair(p);
    if (n & 1) gn.Odd(n);
}

// The cut filter's step decision of Tick for a SPLIT band.
inline bool Step(DeEsser& de, DeEsser::Band& b, float redDb, float red, bool refresh) {
    const float diff = std::fabs(redDb - b.cutDb);
    if ((refresh || diff > 1.0f) && (diff > 0.01f || (b.cutDb != 0.0f && red == 0.0f))) {
        b.cutDb = -redDb > -0.005f ? 0.0f : redDb;
        de.MakeCut(b);
        return true;
    }
    return false;
}

inline bool Refresh(int& tickCount) {
    const int next = tickCount + 1;
    tickCount = next < 16 ? next : 0;
    return next == 16;
}

// Both bands SPLIT: the two cut filters as one four-lane section, lanes {band 1 L,
// band 1 R, band 2 L, band 2 R}, band 2 one frame behind band 1 (it filters band 1's
// output of the frame before). Band 2's lanes take a new coefficient set one step
// late, when they reach the frame it was made for.
struct CutPipe {
    SvfCoefs4 c;
    Svf4 s;
    Float4 prev = {0, 0, 0, 0};  // lanes 0, 1: band 1's output of the frame before
    bool started = false;
};

inline Float4 Low2High2(Float4 a, Float4 b) { return __builtin_shufflevector(a, b, 0, 1, 6, 7); }
inline void TakeLanes01(SvfCoefs4& c, const SvfCoefs4& from) {
    c.a1 = Low2High2(from.a1, c.a1), c.a2 = Low2High2(from.a2, c.a2), c.a3 = Low2High2(from.a3, c.a3);
    c.m0 = Low2High2(from.m0, c.m0), c.m1 = Low2High2(from.m1, c.m1), c.m2 = Low2High2(from.m2, c.m2);
}
inline void TakeLanes23(SvfCoefs4& c, const SvfCoefs4& from) {
    c.a1 = Low2High2(c.a1, from.a1), c.a2 = Low2High2(c.a2, from.a2), c.a3 = Low2High2(c.a3, from.a3);
    c.m0 = Low2High2(c.m0, from.m0), c.m1 = Low2High2(c.m1, from.m1), c.m2 = Low2High2(c.m2, from.m2);
}

// The gain smoothing runs in the same loop, each pair of frames just before its first
// frame's step decision: its frame-to-frame path then overlaps the filter's.
void CutRunSplit2(DeEsser& de, float* l, float* r, int n, const float* redDb, const float* red, CutPipe& cp,
                  Gainer& gn) {
    DeEsser::Band& b0 = de.band[0];
    DeEsser::Band& b1 = de.band[1];
    SvfCoefs4 c = cp.c;
    Svf4 s = cp.s;
    Float4 prev = cp.prev;
    int tc = de.tickCount;
    Float4 cut = {b0.cutDb, b1.cutDb, 0.0f, 0.0f};
    const dynmath::I4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    int i = 0;
    // The step decisions of frame i; true when band 2's coefficients changed (they
    // take effect after this frame's filter step).
    // Neither band more than 1 dB from its cut: no step off a refresh frame (NaN
    // compares false, as in Tick).
    auto Near = [&](int i) __attribute__((always_inline)) {
        const Float4 diff = (Float4)((dynmath::I4)(Load2(redDb + 2 * i) - cut) & absMask);
        return !dynmath::MoveMask(diff > dynmath::Splat(1.0f));
    };
    auto decide = [&](int i, bool refresh) __attribute__((always_inline)) {
        if (!refresh && Near(i)) return false;
        if (Step(de, b0, redDb[2 * i], red[2 * i], refresh)) TakeLanes01(c, de.cutx4[0]);
        const bool ch1 = Step(de, b1, redDb[2 * i + 1], red[2 * i + 1], refresh);
        cut = Float4{b0.cutDb, b1.cutDb, 0.0f, 0.0f};
        return ch1;
    };
    auto filter = [&](int i) __attribute__((always_inline)) {
#if ZV_SSE2
        const __m128 lr = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
        const Float4 out = s.Process((Float4)_mm_movelh_ps(lr, (__m128)prev), c);
        const __m128 hi = _mm_movehl_ps((__m128)out, (__m128)out);
        _mm_store_ss(l + i - 1, hi);
        _mm_store_ss(r + i - 1, _mm_shuffle_ps(hi, hi, 1));
#else
        const Float4 out = s.Process(Float4{l[i], r[i], prev[0], prev[1]}, c);
        l[i - 1] = out[2];
        r[i - 1] = out[3];
#endif
        prev = out;
    };
    auto frame = [&](int i, bool refresh) __attribute__((always_inline)) {
        const bool ch1 = decide(i, refresh);
        filter(i);
        if (ch1) TakeLanes23(c, de.cutx4[1]);
    };
    // The frame counter: frame by frame next = tc + 1, tc = next < 16 ? next : 0, a
    // refresh when next is 16; here a run of plain frames up to each refresh.
    auto advance = [&tc]() __attribute__((always_inline)) {
        if (tc >= 15) {
            const bool refresh = tc == 15;
            tc = 0;
            return refresh;
        }
        ++tc;
        return false;
    };
    if (!cp.started) {
        // First frame: band 2 has nothing to filter yet, its lanes keep their state.
        cp.started = true;
        gn.Before(0, n);
        const bool ch1 = decide(0, advance());
        const Svf4 before = s;
        prev = s.Process(Float4{l[0], r[0], 0.0f, 0.0f}, c);
        s.ic1 = Low2High2(s.ic1, before.ic1);
        s.ic2 = Low2High2(s.ic2, before.ic2);
        if (ch1) TakeLanes23(c, de.cutx4[1]);
        i = 1;
    }
    while (i < n) {
        if (tc >= 15) {
            gn.Before(i, n);
            frame(i++, advance());
            continue;
        }
        const long long left = 15 - (long long)tc;
        const int stop = n - i < left ? n : i + (int)left;
        tc += stop - i;
        for (; i < stop; ++i) {
            gn.Before(i, n);
            if (Near(i))
                filter(i);
            else
                frame(i, false);
        }
    }
    de.tickCount = tc;
    cp.c = c;
    cp.s = s;
    cp.prev = prev;
}

// Any other mode: the output steps of Tick frame by frame.
void CutRunGeneric(DeEsser& de, float* l, float* r, int n, const float* redDb, const float* red,
                   const float* gains, const Float4* ys) {
    const DeEsserSettings& st = de.settings;
    const bool listen = st.listen == 1 || st.listen == 2;
    const int o = listen ? 2 * (st.listen - 1) : 0;
    for (int i = 0; i < n; ++i) {
        const bool refresh = Refresh(de.tickCount);
        for (int bi = 0; bi < 2; ++bi)
            if (st.split[bi]) Step(de, de.band[bi], redDb[2 * i + bi], red[2 * i + bi], refresh);
        if (listen) {
            l[i] = ys[i][o];
            r[i] = ys[i][o + 1];
            continue;
        }
        if (st.split[0] || st.split[1]) {
            Float4 x4 = {l[i], r[i], 0.0f, 0.0f};
            for (int bi = 0; bi < 2; ++bi)
                if (st.split[bi]) x4 = de.cutState[bi].Process(x4, de.cutx4[bi]);
            l[i] = x4[0];
            r[i] = x4[1];
        }
        float wide = 1.0f;
        for (int bi = 0; bi < 2; ++bi)
            if (!st.split[bi]) wide *= gains[2 * i + bi];
        if (wide != 1.0f) {
            l[i] *= wide;
            r[i] *= wide;
        }
    }
}

}  // namespace

void DeEsser::Run(float* l, float* r, int frames, const float* keyL, const float* keyR, float* peak0,
                  float* peak1, float* red0, float* red1) {
    if (frames <= 0) return;
    const bool listen = settings.listen == 1 || settings.listen == 2;
    const bool pipe = !listen && settings.split[0] && settings.split[1];
    CutPipe cp;
    if (pipe) {
        cp.c = cutx4[0];
        TakeLanes23(cp.c, cutx4[1]);
        cp.s.ic1 = __builtin_shufflevector(cutState[0].ic1, cutState[1].ic1, 0, 1, 4, 5);
        cp.s.ic2 = __builtin_shufflevector(cutState[0].ic2, cutState[1].ic2, 0, 1, 4, 5);
    }
    alignas(16) Float4 ys[kSub];
    alignas(16) float amp[2 * kSub], red[2 * kSub], gains[2 * kSub], redDb[2 * kSub];
    // Stand-ins for outputs not asked for; the reductions are written two frames at a
    // time, so a chunk's odd last frame writes one past it (into spare room).
    float spare0[kSub + 2], spare1[kSub + 2], redOut0[kSub + 2], redOut1[kSub + 2];
    int quiet[kSub / 2];
    const bool peaks = peak0 || peak1;
    // A reduction is at most min(range, 377 dB) (the largest over the level logarithms
    // allow) and at least min(range, 0).
    const bool inRange = settings.range[0] >= -700.0f && settings.range[1] >= -700.0f;
    // The detector pass, specialised on the settled modes.
    auto Detect = [this](bool rms, bool lst, bool pk, bool inR, const float* kl, const float* kr, int n,
                         float* p0, float* p1, Float4* ys, float* amp, float* red, int* quiet) {
        using Fn = void (*)(DeEsser&, const float*, const float*, int, float*, float*, Float4*, float*,
                            float*, int*);
        static constexpr Fn kFns[16] = {
            DetectRun<false, false, false, false>, DetectRun<false, false, false, true>,
            DetectRun<false, false, true, false>,  DetectRun<false, false, true, true>,
            DetectRun<false, true, true, false>,   DetectRun<false, true, true, true>,
            DetectRun<false, true, true, false>,   DetectRun<false, true, true, true>,
            DetectRun<true, false, false, false>,  DetectRun<true, false, false, true>,
            DetectRun<true, false, true, false>,   DetectRun<true, false, true, true>,
            DetectRun<true, true, true, false>,    DetectRun<true, true, true, true>,
            DetectRun<true, true, true, false>,    DetectRun<true, true, true, true>,
        };
#if ZV_SSE2
        if (inR && widepath::Enabled()) {
            static constexpr Fn kWide[8] = {
                DetectRunWide<false, false, false>, DetectRunWide<false, false, true>,
                DetectRunWide<false, true, true>,   DetectRunWide<false, true, true>,
                DetectRunWide<true, false, false>,  DetectRunWide<true, false, true>,
                DetectRunWide<true, true, true>,    DetectRunWide<true, true, true>,
            };
            kWide[(rms ? 4 : 0) + (lst ? 2 : 0) + (pk ? 1 : 0)](*this, kl, kr, n, p0, p1, ys, amp, red,
                                                                quiet);
            return;
        }
#endif
        kFns[(rms ? 8 : 0) + (lst ? 4 : 0) + (pk ? 2 : 0) + (inR ? 1 : 0)](*this, kl, kr, n, p0, p1, ys, amp,
                                                                           red, quiet);
    };
    for (int at = 0; at < frames; at += kSub) {
        const int n = frames - at < kSub ? frames - at : kSub;
        const float* kl = (keyL ? keyL : l) + at;
        const float* kr = (keyL ? keyR : r) + at;
        float* p0 = peak0 ? peak0 + at : spare0;
        float* p1 = peak1 ? peak1 + at : spare1;
        Detect(settings.rms, listen, peaks, inRange, kl, kr, n, p0, p1, ys, amp, red, quiet);
        const bool direct = (n & 1) == 0 && red0 && red1;
        Gainer gn(*this, amp, red, quiet, gains, redDb, direct ? red0 + at : redOut0,
                  direct ? red1 + at : redOut1);
        if (pipe) {
            CutRunSplit2(*this, l + at, r + at, n, redDb, red, cp, gn);
        } else {
            GainRun(gn, n);
            CutRunGeneric(*this, l + at, r + at, n, redDb, red, gains, ys);
        }
        gn.Store(*this);
        if (!direct) {
            for (int i = 0; i < n; ++i) {
                if (red0) red0[at + i] = redOut0[i];
                if (red1) red1[at + i] = redOut1[i];
            }
        }
        if (at + n == frames) {
            band[0].reductionDb = redDb[2 * n - 2];
            band[1].reductionDb = redDb[2 * n - 1];
        }
    }
    if (pipe) {
        // Band 2 on the last frame; band 1's lanes keep their state.
        Svf4 s = cp.s;
        const Float4 out = s.Process(Float4{0.0f, 0.0f, cp.prev[0], cp.prev[1]}, cp.c);
        l[frames - 1] = out[2];
        r[frames - 1] = out[3];
        cutState[0].ic1 = __builtin_shufflevector(cp.s.ic1, cutState[0].ic1, 0, 1, 6, 7);
        cutState[0].ic2 = __builtin_shufflevector(cp.s.ic2, cutState[0].ic2, 0, 1, 6, 7);
        cutState[1].ic1 = __builtin_shufflevector(s.ic1, cutState[1].ic1, 2, 3, 6, 7);
        cutState[1].ic2 = __builtin_shufflevector(s.ic2, cutState[1].ic2, 2, 3, 6, 7);
    }
}

}  // namespace chstrip
