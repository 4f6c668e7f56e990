#include "dsp/CompAnalog.h"
#include "dsp/Simd.h"

#include "dsp/DspUtil.h"

#include <complex>
#include <cstring>

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

const CompAnalogModel kModels[15] = {
    // depth, halfWave, even, odd, oddPerGr, hpHz, hpQ, bellHz, bellDb, bellQ, shelfDb, shelfHz
    {0, 0, 0, 0, 0, 0, 0.707f, 0, 0, 0.7f, 0, 20000},                  // CLEAN
    {10, 0, 0.0045f, -0.02f, 0, 0, 0.707f, 0, 0, 0.7f, 0, 20000},      // SOLID CHANNEL
    {41, 0, 0.005f, 0, 0, 0, 0.707f, 0, 0, 0.7f, -0.4f, 20000},        // SOLID BUS
    {3.7f, 1, 0, 0, 0, 8, 0.78f, 0, 0, 0.7f, -0.5f, 16000},            // CLASSIC CHANNEL
    {200, 0, 0, 0, 0, 7, 0.707f, 0, 0, 0.7f, -0.3f, 20000},            // AMERICAN CH FB
    {87, 0, 0, 0, 0, 7, 0.707f, 0, 0, 0.7f, -0.3f, 20000},             // AMERICAN CH FF
    {7.5f, 0, 0, -0.015f, 0, 0, 0.707f, 12, 1.2f, 0.7f, 0, 20000},     // AMERICAN BUS FB
    {46, 0, 0.01f, -0.045f, 0, 12, 0.6f, 0, 0, 0.7f, 0, 20000},        // STUDIO COMP
    {47, 0, 0.01f, -0.045f, 0, 12, 0.6f, 0, 0, 0.7f, 0, 20000},        // STUDIO LIMIT
    {10, 0.5f, 0.006f, -0.008f, 0, 6.5f, 0.6f, 0, 0, 0.7f, 6, 16000},  // STUDIO TUBE
    {4.5f, 0, 0, -0.015f, 0, 0, 0.707f, 12, 1.2f, 0.7f, 0, 20000},     // AMERICAN BUS FF
    {4.3f, 1, 0, 0, 0.072f, 5, 0.707f, 0, 0, 0.7f, -0.3f, 20000},      // CLASSIC DIODE BRIDGE
    {6, 0, 0.071f, -0.045f, 0, 3, 0.5f, 39, 2.55f, 0.45f, 0, 20000},   // CLEAN OPTO
    {33, 0, 0, 0, 0, 0, 0.707f, 0, 0, 0.7f, 0, 20000},                 // CLEAN VCA
    {12, 0, 0.071f, -0.045f, 0, 3, 0.5f, 39, 2.55f, 0.45f, 0, 20000},  // CLEAN FET
};

double LimitHz(double f, double fs) {
    if (f < 5.0) f = 5.0;
    if (f > 0.49 * fs) f = 0.49 * fs;
    return f;
}

bool Fin(float v) { return std::isfinite(v); }

// Clamps that keep a NaN (the form of _mm_min_ps / _mm_max_ps with the bound first).
// The gain of the transient stage is 1 - 0.11513 y with y held to -3..3 and a
// reduction above 20 dB counts as 20: at the bounds these give exactly 1.34539f,
// 0.65461004f and 2.0f, the stage's end values.
inline float TopAt(float hi, float v) { return hi < v ? hi : v; }
inline float BottomAt(float lo, float v) { return lo > v ? lo : v; }

constexpr int kBranches[4] = {0, 1, 0, 1};

}  // namespace

CompAnalog::CompAnalog() : CompAnalogModel(AnalogModel(0)) {
    up.Init(kBranches);
    down.Init(kBranches);
}

void CompAnalog::MakeReleaseCoef() {
    // The compressor's release moves every 16 frames on some models; only the
    // envelope here needs its coefficient.
    double t = release / 1000.0;
    if (!(t >= 0.005)) t = 0.005;
    if (t > 3.0) t = 3.0;
    releaseCoef = OnePole(t, sampleRate);
    releaseDirty = false;
}

void CompAnalog::Harmonics(float* x, int n, const float* grDb) {
    float a3[2] = {0.0f, 0.0f};
    bool harm[2] = {false, false};
    const float a2 = even * amount;
    for (int ch = 0; ch < n; ++ch) {
        const float gr = grDb[ch];
        const float grPart = gr / 6.0f < 1.0f ? gr / 6.0f : 1.0f;
        a3[ch] = (odd + oddPerGr * grPart) * amount;
        harm[ch] = a2 != 0.0f || a3[ch] != 0.0f;
    }
    if (!harm[0] && !harm[1]) return;

    const float x0 = x[0], x1 = n > 1 ? x[1] : 0.0f;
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

inline Float4 CompAnalog::Filters(Float4 v) {
    if (hpHz > 0.0f) v = hpState.Process(v, hp4);
    if (bellDb != 0.0f) v = bellState.Process(v, bell4);
    if (shelfDb != 0.0f) v = shelfState.Process(v, shelf4);
    return v;
}

void CompAnalog::Process(float* x, int n, const float* grDb) {
    ResolveRelease();
    if (transientDepth > 0.0f) {
        for (int ch = 0; ch < n; ++ch) {
            const float gr = grDb[ch];
            // Gain follows the envelope's slope: a rising envelope lowers it.
            const float v = x[ch];
            const float r = 2.0f * halfWave * (v > 0.0f ? v : 0.0f) + (1.0f - halfWave) * std::fabs(v);
            envFast[ch] += releaseCoef * (r - envFast[ch]);
            envSmooth[ch] += smoothCoef * (envFast[ch] - envSmooth[ch]);
            envSlow[ch] += slowCoef * (r - envSlow[ch]);
            const float m = envFast[ch] > envSlow[ch] ? envFast[ch] : envSlow[ch];
            const float d = m > 1e-5f ? (envFast[ch] - envSmooth[ch]) / m : 0.0f;
            const float s = 0.1f * TopAt(20.0f, gr);
            const float y = transientDepth * amount * s * d;
            x[ch] *= 1.0f - 0.11513f * TopAt(3.0f, BottomAt(-3.0f, y));
        }
    }
    // Without even or odd terms only a reduction of -inf would make a3 non-zero
    // (0 * -inf); a NaN one gives grPart 1.
    constexpr float kInf = __builtin_huge_valf();
    if (even * amount != 0.0f || odd != 0.0f || oddPerGr != 0.0f || !(grDb[0] > -kInf) ||
        (n > 1 && !(grDb[1] > -kInf)))
        Harmonics(x, n, grDb);
    if (hpHz > 0.0f || bellDb != 0.0f || shelfDb != 0.0f) {
        const Float4 v = Filters(Float4{x[0], n > 1 ? x[1] : 0.0f, 0.0f, 0.0f});
        x[0] = v[0];
        if (n > 1) x[1] = v[1];
    }
    x[0] *= match;
    if (n > 1) x[1] *= match;
}

namespace {

using dynmath::Splat;

// Two floats into lanes 0-1 (2-3 zero), and back; lanes 0-1 of two vectors as one.
#if ZV_SSE2
inline Float4 Load2(const float* p) { return (Float4)_mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p)); }
inline void Store2(float* p, Float4 v) { _mm_storel_epi64((__m128i*)p, _mm_castps_si128((__m128)v)); }
inline void Store2High(float* p, Float4 v) { _mm_storeh_pi((__m64*)p, (__m128)v); }
inline Float4 LowHigh(Float4 lo, Float4 hi) { return (Float4)_mm_movelh_ps((__m128)lo, (__m128)hi); }
// Lanes 0-1 of a, 2-3 of b; lanes 2-3 of a, 2-3 of b.
inline Float4 LowOfA(Float4 a, Float4 b) {
    return (Float4)_mm_shuffle_ps((__m128)a, (__m128)b, _MM_SHUFFLE(3, 2, 1, 0));
}
inline Float4 HighOfA(Float4 a, Float4 b) {
    return (Float4)_mm_shuffle_ps((__m128)a, (__m128)b, _MM_SHUFFLE(3, 2, 3, 2));
}
#else
inline Float4 Load2(const float* p) { return Float4{p[0], p[1], 0.0f, 0.0f}; }
inline void Store2(float* p, Float4 v) { p[0] = v[0], p[1] = v[1]; }
inline void Store2High(float* p, Float4 v) { p[0] = v[2], p[1] = v[3]; }
inline Float4 LowHigh(Float4 lo, Float4 hi) { return Float4{lo[0], lo[1], hi[0], hi[1]}; }
inline Float4 LowOfA(Float4 a, Float4 b) { return Float4{a[0], a[1], b[2], b[3]}; }
inline Float4 HighOfA(Float4 a, Float4 b) { return Float4{a[2], a[3], b[2], b[3]}; }
#endif

inline Float4 Where(dynmath::I4 mask, Float4 a, Float4 b) {
    return (Float4)((mask & (dynmath::I4)a) | (~mask & (dynmath::I4)b));
}

}  // namespace

namespace {

// The transient stage for both channels side by side in lanes 0 and 1, Process's
// arithmetic per lane, its envelopes held in registers over a block.
struct Transient {
    Float4 c2hw, c1hw, sm, sl, depth;
    Float4 ef, es, ew;
    explicit Transient(const CompAnalog& a)
        : c2hw(Splat(2.0f * a.halfWave)),
          c1hw(Splat(1.0f - a.halfWave)),
          sm(Splat(a.smoothCoef)),
          sl(Splat(a.slowCoef)),
          depth(Splat(a.transientDepth * a.amount)),
          ef{a.envFast[0], a.envFast[1], 0.0f, 0.0f},
          es{a.envSmooth[0], a.envSmooth[1], 0.0f, 0.0f},
          ew{a.envSlow[0], a.envSlow[1], 0.0f, 0.0f} {}
    // Frame v (lanes 0-1) with its reductions gr and the envelope's release coefficient.
    inline __attribute__((always_inline)) Float4 Step(Float4 v, Float4 gr, float relCoef) {
        const dynmath::I4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        const Float4 rc = Splat(relCoef);
        const Float4 r = c2hw * dynmath::Max(v, Splat(0.0f)) + c1hw * (Float4)((dynmath::I4)v & absMask);
        ef += rc * (r - ef);
        es += sm * (ef - es);
        ew += sl * (r - ew);
        const Float4 m = dynmath::Max(ef, ew);
        const Float4 d = (Float4)((m > Splat(1e-5f)) & (dynmath::I4)((ef - es) / m));
        const Float4 sc = Splat(0.1f) * dynmath::Min(Splat(20.0f), gr);
        const Float4 y = depth * sc * d;
        const Float4 f =
            Splat(1.0f) - Splat(0.11513f) * dynmath::Min(Splat(3.0f), dynmath::Max(Splat(-3.0f), y));
        return v * f;
    }
    void Store(CompAnalog& a) const {
        a.envFast[0] = ef[0], a.envFast[1] = ef[1];
        a.envSmooth[0] = es[0], a.envSmooth[1] = es[1];
        a.envSlow[0] = ew[0], a.envSlow[1] = ew[1];
    }
};

// Frame i of the block: through the transient stage (kTransient) or as it stands.
template <bool kTransient>
inline __attribute__((always_inline)) Float4 Input(Transient& t, const float* xy, const float* grDb,
                                                   const float* relCoef, int i) {
    const Float4 v = Load2(xy + 2 * i);
    return kTransient ? t.Step(v, Load2(grDb + 2 * i), relCoef[i]) : v;
}

}  // namespace

// Stage by stage over the block, both channels in one vector and two filters pipelined
// in one section, so each stage's state stays in registers; per lane Process's arithmetic.
// Without harmonics the transient stage, the filters and the match run in one loop, so
// their frame-to-frame paths overlap.
void CompAnalog::RunBlock(float* xy, int n, const float* grDb, const float* relCoef) {
    if (n <= 0) return;
    // Without even or odd terms no frame makes harmonics (a3 is 0 for a finite reduction).
    const bool harmonics = even * amount != 0.0f || odd != 0.0f || oddPerGr != 0.0f;
    if (harmonics) {
        if (transientDepth > 0.0f) {
            Transient t(*this);
            for (int i = 0; i < n; ++i) Store2(xy + 2 * i, Input<true>(t, xy, grDb, relCoef, i));
            t.Store(*this);
        }
        for (int i = 0; i < n; ++i) Harmonics(xy + 2 * i, 2, grDb + 2 * i);
        Filter<false>(xy, n, grDb, relCoef);
    } else if (transientDepth > 0.0f) {
        Filter<true>(xy, n, grDb, relCoef);
    } else {
        Filter<false>(xy, n, grDb, relCoef);
    }
}

template <bool kTransient>
void CompAnalog::Filter(float* xy, int n, const float* grDb, const float* relCoef) {
    Transient t(*this);
    Svf4* st[3];
    const SvfCoefs4* co[3];
    int k = 0;
    if (hpHz > 0.0f) st[k] = &hpState, co[k++] = &hp4;
    if (bellDb != 0.0f) st[k] = &bellState, co[k++] = &bell4;
    if (shelfDb != 0.0f) st[k] = &shelfState, co[k++] = &shelf4;
    const Float4 mt = Splat(match);
    if (k == 0) {
        for (int i = 0; i < n; ++i) Store2(xy + 2 * i, Input<kTransient>(t, xy, grDb, relCoef, i) * mt);
    } else if (k == 1) {
        Svf4 s = *st[0];
        const SvfCoefs4 c = *co[0];
        for (int i = 0; i < n; ++i)
            Store2(xy + 2 * i, s.Process(Input<kTransient>(t, xy, grDb, relCoef, i), c) * mt);
        *st[0] = s;
    } else if (k == 2) {
        // The second filter runs one frame behind the first, in lanes 2-3 of the same
        // vector: lanes 0-1 take frame i into the first, lanes 2-3 take the first's
        // output of frame i - 1 into the second.
        SvfCoefs4 c;
        c.a1 = LowHigh(co[0]->a1, co[1]->a1), c.a2 = LowHigh(co[0]->a2, co[1]->a2);
        c.a3 = LowHigh(co[0]->a3, co[1]->a3), c.m0 = LowHigh(co[0]->m0, co[1]->m0);
        c.m1 = LowHigh(co[0]->m1, co[1]->m1), c.m2 = LowHigh(co[0]->m2, co[1]->m2);
        Svf4 s;
        s.ic1 = LowHigh(st[0]->ic1, st[1]->ic1);
        s.ic2 = LowHigh(st[0]->ic2, st[1]->ic2);
        const dynmath::I4 low = {-1, -1, 0, 0};
        // Frame 0 through the first only: the second's lanes keep their state.
        const Svf4 before = s;
        Float4 w = s.Process(Input<kTransient>(t, xy, grDb, relCoef, 0), c);
        s.ic1 = Where(low, s.ic1, before.ic1);
        s.ic2 = Where(low, s.ic2, before.ic2);
        // The transient stage a frame ahead of the filters: its chain of a division
        // and products runs beside theirs instead of in front.
        Float4 next = n > 1 ? Input<kTransient>(t, xy, grDb, relCoef, 1) : Splat(0.0f);
        for (int i = 1; i < n; ++i) {
            const Float4 in = next;
            if (i + 1 < n) next = Input<kTransient>(t, xy, grDb, relCoef, i + 1);
            w = s.Process(LowHigh(in, w), c);
            Store2High(xy + 2 * (i - 1), w * mt);
        }
        // The last frame through the second only.
        const Svf4 mid = s;
        w = s.Process(LowHigh(Splat(0.0f), w), c);
        Store2High(xy + 2 * (n - 1), w * mt);
        s.ic1 = Where(low, mid.ic1, s.ic1);
        s.ic2 = Where(low, mid.ic2, s.ic2);
        // Lanes 2-3 of each filter's own state only ever see silence: they stay.
        st[0]->ic1 = LowOfA(s.ic1, st[0]->ic1), st[0]->ic2 = LowOfA(s.ic2, st[0]->ic2);
        st[1]->ic1 = HighOfA(s.ic1, st[1]->ic1), st[1]->ic2 = HighOfA(s.ic2, st[1]->ic2);
    } else {
        for (int i = 0; i < n; ++i)
            Store2(xy + 2 * i, Filters(Input<kTransient>(t, xy, grDb, relCoef, i)) * mt);
    }
    if (kTransient) t.Store(*this);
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
    const double shelfW = std::tan(kPi * LimitHz(shelfHz < 0.45 * fs ? (double)shelfHz : 0.45 * fs, fs) / fs);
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
                     m.bellDb != bellDb || m.bellQ != bellQ || m.shelfDb != shelfDb || m.shelfHz != shelfHz;
    static_cast<CompAnalogModel&>(*this) = m;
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
