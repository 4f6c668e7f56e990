#include "dsp/Saturation.h"
#include "dsp/AllpassPair8.h"
#include "dsp/DspUtil.h"
#include "dsp/Simd.h"
#include "dsp/WidePath.h"
#include "dsp/wide/Runs.h"
#include "dsp/wide/SatCurves.h"

// The stereo path runs two channels per vector in SSE2 (x86-64 baseline); elsewhere
// it falls back to the one-channel lane path, which gives the same samples.
#if ZV_SSE2 && defined(__x86_64__) && !defined(ZV_SAT_SCALAR)
#define ZV_SAT_SIMD 1
#include <immintrin.h>
#else
#define ZV_SAT_SIMD 0
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Products with reciprocals in place of divisions in the antiderivatives, which run on
// every oversampled sample (the curves themselves keep their divisions).
constexpr double kInv27 = 1.0 / 27.0;
constexpr double kInvHeavyF1 = 1.0 / 2.3999999999999995;

inline double Cubic(double u) {
    if (u >= 1.5) return 1.0;
    if (u <= -1.5) return -1.0;
    return u - 0.14814814814814814 * u * u * u;
}

inline double CubicInt(double v) {
    const double a = std::fabs(v);
    if (a >= 1.5) return a - 0.5625;
    const double v2 = v * v;
    return v2 / 2.0 - v2 * v2 * kInv27;
}

// Cytomic state-variable coefficients a1, a2, a3 for a cutoff and damping k.
void SvfCoefficients(double fs, double hz, double k, float* out) {
    const double f = std::min(0.45 * fs, hz);
    const double g = std::tan(kPi * f / fs);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    out[0] = (float)a1;
    out[1] = (float)a2;
    out[2] = (float)a3;
}

// One state-variable step; returns band-pass in bp and low-pass in lp.
inline void SvfStep(const float* a, float* s, float x, float& bp, float& lp) {
    const float v3 = x - s[1];
    const float v1 = a[0] * s[0] + a[1] * v3;
    const float v2 = s[1] + a[1] * s[0] + a[2] * v3;
    s[0] = 2.0f * v1 - s[0];
    s[1] = 2.0f * v2 - s[1];
    bp = v1;
    lp = v2;
}

// One channel's branch pair of a chain: lanes c (branch 0) and c + 2 (branch 1).
template <int N, int T>
inline void UpPair(AllpassChain4<N, T>& ch, int c, float x, float& o0, float& o1) {
    o0 = RunLane(ch, c, x);
    o1 = RunLane(ch, c + 2, x);
}
template <int N, int T>
inline float DownPair(AllpassChain4<N, T>& ch, int c, float u0, float u1) {
    return 0.5f * (RunLane(ch, c, u1) + RunLane(ch, c + 2, u0));
}

}  // namespace

namespace satcurve {

double F(SatType type, double x) {
    switch (type) {
        case kSatEven:
            return Cubic(x + 0.35) - 0.34364814814814815;
        case kSatOdd:
            return Cubic(x);
        case kSatHeavy: {
            const double a = std::fabs(x);
            if (a <= 0.8) return x;
            const double s = x < 0 ? -1.0 : 1.0;
            if (a >= 1.2) return s;
            return s * (a - (a - 0.8) * (a - 0.8) / 0.7999999999999998);
        }
        case kSatCrush:
            return x >= 0 ? Cubic(x) : 0.8 * Cubic(x / 0.8);
    }
    return x;
}

void Gains(SatType type, float driveDb, float& driveGain, float& outGain) {
    double g = std::pow(10.0, driveDb / 20.0);
    if (type == kSatHeavy) g *= 2.0;
    if (type == kSatCrush) g *= 4.0;
    driveGain = (float)g;
    const double a = 0.125893;
    const double d = std::fabs(F(type, a * g) - F(type, -a * g)) / 2.0;
    outGain = d > 1e-9 ? (float)(a / d) : 1.0f;
}

double F1(SatType type, double u) {
    switch (type) {
        case kSatEven:
            return CubicInt(u + 0.35) - 0.34364814814814815 * u;
        case kSatOdd:
            return CubicInt(u);
        case kSatHeavy: {
            const double a = std::fabs(u);
            if (a <= 0.8) return u * u / 2.0;
            if (a < 1.2) return u * u / 2.0 - (a - 0.8) * (a - 0.8) * (a - 0.8) * kInvHeavyF1;
            return a - 1.2 + 0.6933333333333334;
        }
        case kSatCrush:
            return u >= 0 ? CubicInt(u) : 0.6400000000000001 * CubicInt(u * 1.25);
    }
    return u * u / 2.0;
}

}  // namespace satcurve

void Saturation::Prepare(double rate, const SatSettings& s) {
    sampleRate = rate;
    Set(s);
    Reset();
}

void Saturation::Set(const SatSettings& s) {
    const int newType = std::clamp(s.type, 0, 3);
    const float newDriveDb = s.driveDb, newMix = s.mix;
    const bool changed = newType != type;
    // Set runs every block; the gains only when the curve or the drive moved.
    if (changed || !(newDriveDb == driveDb) || !gainsMade) {
        satcurve::Gains((SatType)newType, newDriveDb, driveGain, outGain);
        gainsMade = true;
    }
    type = newType;
    driveDb = newDriveDb;
    mix = newMix;
    if (changed) Reset();
}

Saturation::Saturation() {
    const int lanes[4] = {0, 0, 1, 1};
    for (Chain2x* c : {&wetUp1, &wetDown1, &dryUp1, &dryDown1}) c->Init(lanes);
    for (Chain4x* c : {&wetUp2, &wetDown2, &dryUp2, &dryDown2}) c->Init(lanes);
}

void Saturation::ResetDry() {
    dryUp1.Reset();
    dryDown1.Reset();
    dryUp2.Reset();
    dryDown2.Reset();
}

void Saturation::Reset() {
    const double fs = sampleRate > 0 ? sampleRate : 48000.0;
    wetUp1.Reset();
    wetDown1.Reset();
    wetUp2.Reset();
    wetDown2.Reset();
    for (int c = 0; c < 2; ++c) {
        adaaPrev[c] = 0.0;
        adaaPrevF1[c] = satcurve::F1((SatType)type, 0.0);
        dcPrevIn[c] = dcPrevOut[c] = 0.0f;
        crushPreState[c][0] = crushPreState[c][1] = 0.0f;
        crushPostState[c][0] = crushPostState[c][1] = 0.0f;
    }
    ResetDry();
    dryRunning = false;
    dcCoef = (float)std::exp(-2.0 * kPi * 5.0 / fs);
    SvfCoefficients(fs, 900.0, 1.4285714285714286, crushPre);
    crushPreGain = 1.4218034f;
    SvfCoefficients(fs, 6500.0, 1.4144271570014144, crushPost);
}

float Saturation::Curve(int ch, double s) {
    const SatType t = (SatType)type;
    const double f1 = satcurve::F1(t, s);
    const double d = s - adaaPrev[ch];
    const double y =
        std::fabs(d) >= 0.0001 ? (f1 - adaaPrevF1[ch]) / d : satcurve::F(t, (s + adaaPrev[ch]) / 2.0);
    adaaPrev[ch] = s;
    adaaPrevF1[ch] = f1;
    return (float)y;
}

void Saturation::Tick(float* frame, int channels) {
#if ZV_SAT_SIMD
    if (channels >= 2) {
        Run(frame, frame + 1, 1);
        return;
    }
#endif
    const float m = std::clamp(mix, 0.0f, 1.0f);
    const bool wantDry = m < 1.0f;
    if (wantDry && !dryRunning) ResetDry();
    dryRunning = wantDry;
    const bool four = type == kSatHeavy || type == kSatCrush;
    const int n = std::min(channels, 2);
    for (int i = 0; i < n; ++i) {
        const float x = frame[i];
        float u = x;
        if (type == kSatCrush) {
            float bp, lp;
            SvfStep(crushPre, crushPreState[i], x, bp, lp);
            u = x + crushPreGain * bp;
        }
        u *= driveGain;

        float s0, s1;
        UpPair(wetUp1, i, u, s0, s1);
        float wet;
        if (four) {
            float a, b, c, d;
            UpPair(wetUp2, i, s0, a, b);
            UpPair(wetUp2, i, s1, c, d);
            const float ya = Curve(i, a), yb = Curve(i, b), yc = Curve(i, c), yd = Curve(i, d);
            const float h0 = DownPair(wetDown2, i, ya, yb);
            const float h1 = DownPair(wetDown2, i, yc, yd);
            wet = DownPair(wetDown1, i, h0, h1);
        } else {
            const float y0 = Curve(i, s0), y1 = Curve(i, s1);
            wet = DownPair(wetDown1, i, y0, y1);
        }
        wet *= outGain;
        if (type == kSatCrush) {
            float bp, lp;
            SvfStep(crushPost, crushPostState[i], wet, bp, lp);
            wet = lp;
        }
        const float out = wet - dcPrevIn[i] + dcCoef * dcPrevOut[i];
        dcPrevIn[i] = wet;
        dcPrevOut[i] = out;

        if (!wantDry) {
            frame[i] = out;
            continue;
        }
        float d0, d1, dry;
        UpPair(dryUp1, i, x, d0, d1);
        if (four) {
            float a, b, c, d;
            UpPair(dryUp2, i, d0, a, b);
            UpPair(dryUp2, i, d1, c, d);
            const float h0 = DownPair(dryDown2, i, a, b);
            const float h1 = DownPair(dryDown2, i, c, d);
            dry = DownPair(dryDown1, i, h0, h1);
        } else {
            dry = DownPair(dryDown1, i, d0, d1);
        }
        frame[i] = dry + m * (out - dry);
    }
}

#if ZV_SAT_SIMD

namespace {

using D2 = __m128d;

// The curves by type (their loops in dsp/wide/SatCurves.h).
struct EvenCurve {
    static constexpr int kType = kSatEven;
};
struct OddCurve {
    static constexpr int kType = kSatOdd;
};
struct HeavyCurve {
    static constexpr int kType = kSatHeavy;
};
struct CrushCurve {
    static constexpr int kType = kSatCrush;
};
struct LinearCurve {
    static constexpr int kType = ::chstrip::wide::sat::kLinear;
};

inline Float4 Lo2(Float4 a, Float4 b) { return (Float4)_mm_movelh_ps((__m128)a, (__m128)b); }
inline Float4 Hi2(Float4 a, Float4 b) { return (Float4)_mm_movehl_ps((__m128)b, (__m128)a); }
inline Float4 Swap2(Float4 a) {
    return (Float4)_mm_shuffle_ps((__m128)a, (__m128)a, _MM_SHUFFLE(1, 0, 3, 2));
}
inline Float4 Splat4(float v) { return Float4{v, v, v, v}; }

// Chain states of a block, two copies each: a frame reads one and writes the other,
// so a section needs no register copies. z[0] is the previous input of the first
// section, z[j + 1] the previous output of section j, which is also the previous
// input of section j + 1 (every reset, run and flush keeps the chain's two copies
// equal), so one value stands for both.
struct BlockState {
    Float4 c2[5], c4[3];
    Float4 wu1[2][6], wd1[2][6], du1[2][6], dd1[2][6];
    Float4 wu2[2][4], wd2[2][4], du2[2][4], dd2[2][4];
};

template <int N, int T>
inline void LoadChain(const AllpassChain4<N, T>& ch, Float4* z) {
    z[0] = ch.xPrev[0];
    for (int j = 0; j < N / 2; ++j) z[j + 1] = ch.yPrev[j];
}
template <int N, int T>
inline void StoreChain(const Float4* z, AllpassChain4<N, T>& ch) {
    ch.xPrev[0] = z[0];
    for (int j = 0; j < N / 2; ++j) {
        ch.yPrev[j] = z[j + 1];
        if (j + 1 < N / 2) ch.xPrev[j + 1] = z[j + 1];
    }
}

// One chain run on the block state at s: coefficients at byte offset C, the previous
// state read at R, the new one written at W; per section x = c * (x - z[j + 1]) + z[j]
// after storing x.
template <int S, size_t C, size_t R, size_t W>
inline Float4 Sections(BlockState* s, Float4 x) {
    static_assert(S == 5 || S == 3, "chain lengths");
    char* base = reinterpret_cast<char*>(s);
    const Float4* c = reinterpret_cast<const Float4*>(base + C);
    const Float4* r = reinterpret_cast<const Float4*>(base + R);
    Float4* w = reinterpret_cast<Float4*>(base + W);
    for (int j = 0; j < S; ++j) {
        w[j] = x;
        x = (x - r[j + 1]) * c[j] + r[j];
    }
    w[S] = x;
    return x;
}

// Frame P of a pair reads copy P of the first-stage chains; the second-stage chains
// run twice a frame and end each frame on the copy they started from.
#define ZV_OFF(m, k) (offsetof(BlockState, m) + (k) * sizeof(BlockState::m[0]))
#define ZV_COPIES(m) ZV_OFF(m, 0), ZV_OFF(m, 1)
template <int P>
struct BlockChains {
    BlockState* b;
    // A first-stage chain: copy P read, the other written.
    template <size_t Copy0, size_t Copy1>
    Float4 Once(Float4 x) {
        return Sections < 5, ZV_OFF(c2, 0), P ? Copy1 : Copy0, P ? Copy0 : Copy1 > (b, x);
    }
    // A second-stage chain: from copy 0 to copy 1 and back.
    template <size_t Copy0, size_t Copy1>
    void Twice(Float4 x, Float4 y, Float4& ox, Float4& oy) {
        ox = Sections<3, ZV_OFF(c4, 0), Copy0, Copy1>(b, x);
        oy = Sections<3, ZV_OFF(c4, 0), Copy1, Copy0>(b, y);
    }
    Float4 Up1(Float4 x) { return Once<ZV_COPIES(wu1)>(x); }
    Float4 Down1(Float4 x) { return Once<ZV_COPIES(wd1)>(x); }
    void Up2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice<ZV_COPIES(wu2)>(x, y, ox, oy); }
    void Down2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice<ZV_COPIES(wd2)>(x, y, ox, oy); }
    Float4 DryUp1(Float4 x) { return Once<ZV_COPIES(du1)>(x); }
    Float4 DryDown1(Float4 x) { return Once<ZV_COPIES(dd1)>(x); }
    void DryUp2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice<ZV_COPIES(du2)>(x, y, ox, oy); }
    void DryDown2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice<ZV_COPIES(dd2)>(x, y, ox, oy); }
};
#undef ZV_COPIES
#undef ZV_OFF

// One frame on the module's own chains, for the frame-by-frame path.
struct MemberChains {
    Saturation& s;
    template <class Chain>
    static void Twice(Chain& ch, Float4 x, Float4 y, Float4& ox, Float4& oy) {
        ox = ch.Run(x);
        oy = ch.Run(y);
    }
    Float4 Up1(Float4 x) { return s.wetUp1.Run(x); }
    Float4 Down1(Float4 x) { return s.wetDown1.Run(x); }
    void Up2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice(s.wetUp2, x, y, ox, oy); }
    void Down2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice(s.wetDown2, x, y, ox, oy); }
    Float4 DryUp1(Float4 x) { return s.dryUp1.Run(x); }
    Float4 DryDown1(Float4 x) { return s.dryDown1.Run(x); }
    void DryUp2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice(s.dryUp2, x, y, ox, oy); }
    void DryDown2(Float4 x, Float4 y, Float4& ox, Float4& oy) { Twice(s.dryDown2, x, y, ox, oy); }
};

// Settings and the small per-channel states, lanes {L, R, L, R}.
struct FrameState {
    D2 prev, prevF1;
    // CRUSH filter states {s0 L, s0 R, s1 L, s1 R}; coefficients {a1, a1, a2, a2} and
    // {a2, a2, a3, a3} of the pre- and post-filter.
    Float4 dcIn, dcOut, pre, post;
    Float4 preA01, preA12, postA01, postA12, preGain, drive, outG, dcK, mixV;

    explicit FrameState(const Saturation& s, float m)
        : prev(_mm_loadu_pd(s.adaaPrev)),
          prevF1(_mm_loadu_pd(s.adaaPrevF1)),
          dcIn(LoadPair(s.dcPrevIn)),
          dcOut(LoadPair(s.dcPrevOut)),
          pre(LoadStates(s.crushPreState)),
          post(LoadStates(s.crushPostState)),
          preA01{s.crushPre[0], s.crushPre[0], s.crushPre[1], s.crushPre[1]},
          preA12{s.crushPre[1], s.crushPre[1], s.crushPre[2], s.crushPre[2]},
          postA01{s.crushPost[0], s.crushPost[0], s.crushPost[1], s.crushPost[1]},
          postA12{s.crushPost[1], s.crushPost[1], s.crushPost[2], s.crushPost[2]},
          preGain(Splat4(s.crushPreGain)),
          drive(Splat4(s.driveGain)),
          outG(Splat4(s.outGain)),
          dcK(Splat4(s.dcCoef)),
          mixV(Splat4(m)) {}
    void Store(Saturation& s, bool crush) const {
        _mm_storeu_pd(s.adaaPrev, prev);
        _mm_storeu_pd(s.adaaPrevF1, prevF1);
        StorePair(dcIn, s.dcPrevIn);
        StorePair(dcOut, s.dcPrevOut);
        if (crush) {
            StoreStates(pre, s.crushPreState);
            StoreStates(post, s.crushPostState);
        }
    }
    // Each state moves in one piece, as wide as it is stored, so the next frame's load
    // is served straight from the last frame's store.
    static Float4 LoadPair(const float* p) {
        double d;
        std::memcpy(&d, p, sizeof d);
        const __m128 v = _mm_castpd_ps(_mm_set_sd(d));
        return (Float4)_mm_movelh_ps(v, v);
    }
    static void StorePair(Float4 v, float* p) {
        const double d = _mm_cvtsd_f64(_mm_castps_pd((__m128)v));
        std::memcpy(p, &d, sizeof d);
    }
    // {L s0, L s1, R s0, R s1} in the member, {s0 L, s0 R, s1 L, s1 R} here.
    static Float4 LoadStates(const float (&p)[2][2]) {
        const __m128 v = _mm_loadu_ps(&p[0][0]);
        return (Float4)_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));
    }
    static void StoreStates(Float4 v, float (&p)[2][2]) {
        _mm_storeu_ps(&p[0][0], _mm_shuffle_ps((__m128)v, (__m128)v, _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

// The steps of one stereo frame, lanes {L, R, L, R} all through (the upper pair of
// the single-rate values is a copy); per lane the arithmetic of the one-channel path.
// A frame on its own runs them in turn; a block runs each over many frames.
#define ZV_INLINE __attribute__((always_inline)) inline

ZV_INLINE Float4 LoadFrame(const float* l, const float* r) {
    const __m128 in = _mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r));
    return (Float4)_mm_movelh_ps(in, in);
}
ZV_INLINE void StoreFrame(Float4 y, float* l, float* r) {
    _mm_store_ss(l, (__m128)y);
    _mm_store_ss(r, _mm_shuffle_ps((__m128)y, (__m128)y, _MM_SHUFFLE(1, 1, 1, 1)));
}

// The DC blocker's step of both channels: y = x - x1 + k y1.
ZV_INLINE Float4 DcBlock(Float4 x, Float4& x1, Float4& y1, Float4 k) {
    const Float4 y = x - x1 + k * y1;
    x1 = x;
    y1 = y;
    return y;
}

// Dry and wet, wet at its share mixV.
ZV_INLINE Float4 Mix(Float4 mixV, Float4 dry, Float4 wet) { return dry + mixV * (wet - dry); }

// One state-variable step of both channels (SvfStep per lane) with the states packed
// {s0 L, s0 R, s1 L, s1 R}, so the two halves of each operation do the two
// integrators; x is {x L, x R, x L, x R}. Returns {band L, band R, low L, low R}.
ZV_INLINE Float4 SvfStep2(Float4 x, Float4& s, Float4 a01, Float4 a12) {
    const Float4 v3 = x - Hi2(s, s);
    const Float4 p = Lo2(s, s) * a01;  // {a1 s0, a2 s0}
    const Float4 q = v3 * a12;         // {a2 v3, a3 v3}
    const Float4 v1 = p + q;           // a1 s0 + a2 v3
    const Float4 v2 = (p + s) + q;     // (s1 + a2 s0) + a3 v3
    const Float4 v = (Float4)_mm_shuffle_ps((__m128)v1, (__m128)v2, _MM_SHUFFLE(3, 2, 1, 0));
    s = (v + v) - s;  // 2 v - s
    return v;
}

// Drive (and the CRUSH mid boost) and upsampling: v[0] = {a L, a R, b L, b R},
// v[1] = {c L, c R, d L, d R} at four times the rate, or v[0] = {s0 L, s0 R, s1 L, s1 R}.
template <bool Four, bool Crush, class Chains>
ZV_INLINE void WetUp(Chains ch, FrameState& st, Float4 x, Float4* v) {
    Float4 u;
    if (Crush) {
        const Float4 f = SvfStep2(x, st.pre, st.preA01, st.preA12);
        u = (x + st.preGain * f) * st.drive;  // band-pass in the low pair
        u = Lo2(u, u);
    } else {
        u = x * st.drive;
    }
    const Float4 s = ch.Up1(u);
    if (Four)
        ch.Up2(Lo2(s, s), Hi2(s, s), v[0], v[1]);
    else
        v[0] = s;
}

// The anti-aliased curve over n frames' samples (v[i] as WetUp leaves them), which
// become the downsamplers' inputs (later sample in the branch-0 lanes); the curve's
// memory moves through memory at the ends only.
template <class Curve, bool Four>
inline void CurveRun(Isa isa, FrameState& st, Float4* v, int n) {
    alignas(16) double prev[2], prevF1[2];
    _mm_store_pd(prev, st.prev);
    _mm_store_pd(prevF1, st.prevF1);
    float* const f = reinterpret_cast<float*>(v);
    if (isa == Isa::kAvx)
        ::chstrip::wide::SatCurveRun<Isa::kAvx, Curve::kType, Four>(prev, prevF1, f, n);
    else
        ::chstrip::wide::SatCurveRun<Isa::kSse2, Curve::kType, Four>(prev, prevF1, f, n);
    st.prev = _mm_load_pd(prev);
    st.prevF1 = _mm_load_pd(prevF1);
}

// Downsampling, level compensation, CRUSH roll-off and DC blocker.
template <bool Four, bool Crush, class Chains>
ZV_INLINE Float4 WetDown(Chains ch, FrameState& st, const Float4* v) {
    const Float4 half = Splat4(0.5f);
    Float4 h;
    if (Four) {
        Float4 r0, r1;
        ch.Down2(v[0], v[1], r0, r1);
        h = ch.Down1(half * (Lo2(r1, r0) + Hi2(r1, r0)));
    } else {
        h = ch.Down1(v[0]);
    }
    Float4 wet = half * (h + Swap2(h));
    wet *= st.outG;
    if (Crush) {
        const Float4 f = SvfStep2(wet, st.post, st.postA01, st.postA12);
        wet = Hi2(f, f);  // low-pass
    }
    return DcBlock(wet, st.dcIn, st.dcOut, st.dcK);
}

// The input through the same oversampling chains, no curve.
template <bool Four, class Chains>
ZV_INLINE Float4 DryPath(Chains ch, Float4 x) {
    const Float4 half = Splat4(0.5f);
    const Float4 d = ch.DryUp1(x);
    Float4 e;
    if (Four) {
        Float4 p, q, r0, r1;
        ch.DryUp2(Lo2(d, d), Hi2(d, d), p, q);
        ch.DryDown2(Swap2(p), Swap2(q), r0, r1);
        e = ch.DryDown1(half * (Lo2(r1, r0) + Hi2(r1, r0)));
    } else {
        e = ch.DryDown1(Swap2(d));
    }
    return half * (e + Swap2(e));
}

ZV_INLINE Float4 MixFrame(const FrameState& st, Float4 dry, Float4 out) { return Mix(st.mixV, dry, out); }

// Frames 0..n-1 in pairs, so the first-stage chains alternate their two copies at
// compile time; an odd count ends on copy 1.
template <class F>
ZV_INLINE void InPairs(BlockState* b, int n, F f) {
    int i = 0;
    for (; i + 1 < n; i += 2) {
        f(BlockChains<0>{b}, i);
        f(BlockChains<1>{b}, i + 1);
    }
    if (i < n) f(BlockChains<0>{b}, i);
}

// Below full mix on CPUs with AVX: each wet chain and its dry
// twin (same coefficients) side by side in one eight-float vector, wet lanes low, dry
// lanes high, states in registers. Per lane the operations of the block path above
// in the same order (fused only where a product is exact), so the same samples with
// half the filter arithmetic.
namespace paired {

using F8 = __m256;
ZV_AVX inline F8 Join(Float4 lo, Float4 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256((__m128)lo), (__m128)hi, 1);
}
ZV_AVX inline Float4 Low(F8 v) { return (Float4)_mm256_castps256_ps128(v); }
ZV_AVX inline Float4 High(F8 v) { return (Float4)_mm256_extractf128_ps(v, 1); }
// Lo2(v, v), Hi2(v, v), Swap2(v), Lo2(a, b) and Hi2(a, b) in each half.
ZV_AVX inline F8 Lo8(F8 v) { return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 1, 0)); }
ZV_AVX inline F8 Hi8(F8 v) { return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 3, 2)); }
ZV_AVX inline F8 Swap8(F8 v) { return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)); }
ZV_AVX inline F8 Lo8(F8 a, F8 b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)); }
ZV_AVX inline F8 Hi8(F8 a, F8 b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)); }

using allpass8::Pair8;

// SvfStep2 with its two integrators in registers of their own, {L, R, L, R} each:
// no shuffles on the frame-to-frame path. Per lane the same operations; 2 v - s in
// one fused step is exact, 2 v being exact.
struct SvfLanes {
    Float4 s0, s1, a1, a2, a3;
    ZV_AVX SvfLanes(Float4 packed, const float* a)
        : s0(Lo2(packed, packed)),
          s1(Hi2(packed, packed)),
          a1(Splat4(a[0])),
          a2(Splat4(a[1])),
          a3(Splat4(a[2])) {}
    // Returns the band-pass; low gets the low-pass.
    ZV_AVX inline __attribute__((always_inline)) Float4 Step(Float4 x, Float4& low) {
        const Float4 v3 = x - s1;
        const Float4 band = a1 * s0 + a2 * v3;
        low = (a2 * s0 + s1) + a3 * v3;
        const __m128 two = _mm_set1_ps(2.0f);
        s0 = (Float4)_mm_fmsub_ps((__m128)band, two, (__m128)s0);
        s1 = (Float4)_mm_fmsub_ps((__m128)low, two, (__m128)s1);
        return band;
    }
    ZV_AVX Float4 Packed() const { return Lo2(s0, s1); }
};

// Three steps of each frame, each on its own frame at a time: C on frame i - 2 beside
// B on frame i - 1 and A on frame i, so that one frame's path through the loop is the
// longest step's rather than all three's. Each frame still takes A, B and C in turn.
template <class P>
ZV_AVX inline __attribute__((always_inline)) void Pipelined3(P& p, int n) {
    auto ab = p.A(0);
    decltype(p.B(ab)) bc{};
    if (n > 1) {
        bc = p.B(ab);
        ab = p.A(1);
    }
    for (int i = 2; i < n; ++i) {
        p.C(bc, i - 2);
        bc = p.B(ab);
        ab = p.A(i);
    }
    if (n > 1) p.C(bc, n - 2);
    bc = p.B(ab);
    p.C(bc, n - 1);
}

// Drive (and the CRUSH mid boost), then the first and the second upsampler, wet and
// dry side by side; v and dry get the four-times samples.
template <bool Four, bool Crush>
struct UpSteps {
    Pair8<5> up1;
    Pair8<3> up2;
    SvfLanes& pre;
    const Float4 preGain, drive;
    const float *L, *R;
    Float4 (*v)[2];
    Float4 (*dry)[2];
    ZV_AVX inline __attribute__((always_inline)) F8 A(int i) {
        const Float4 x = LoadFrame(L + i, R + i);
        if (!Crush) return Join(x * drive, x);
        Float4 low;
        const Float4 f = pre.Step(x, low);
        return Join((x + preGain * f) * drive, x);
    }
    ZV_AVX inline __attribute__((always_inline)) F8 B(F8 in) { return up1.Run(in); }
    ZV_AVX inline __attribute__((always_inline)) void C(F8 sd, int i) {
        if (!Four) {
            v[i][0] = Low(sd);
            dry[i][0] = Swap2(High(sd));
            return;
        }
        const F8 a = up2.Run(Lo8(sd));
        const F8 b = up2.Run(Hi8(sd));
        v[i][0] = Low(a);
        v[i][1] = Low(b);
        dry[i][0] = Swap2(High(a));
        dry[i][1] = Swap2(High(b));
    }
};

// The downsamplers, wet and dry side by side, then the level compensation, the
// CRUSH roll-off, the DC blocker and the mix, into the output.
template <bool Four, bool Crush>
struct DownSteps {
    Pair8<3> down2;
    Pair8<5> down1;
    SvfLanes& post;
    Float4 dcIn, dcOut;
    const Float4 dcK, outG, mixV;
    float *L, *R;
    const Float4 (*v)[2];
    const Float4 (*dry)[2];
    ZV_AVX inline __attribute__((always_inline)) F8 A(int i) {
        const F8 half = _mm256_set1_ps(0.5f);
        if (!Four) return down1.Run(Join(v[i][0], dry[i][0]));
        const F8 r0 = down2.Run(Join(v[i][0], dry[i][0]));
        const F8 r1 = down2.Run(Join(v[i][1], dry[i][1]));
        return _mm256_mul_ps(half, _mm256_add_ps(Lo8(r1, r0), Hi8(r1, r0)));
    }
    ZV_AVX inline __attribute__((always_inline)) F8 B(F8 in) {
        const F8 half = _mm256_set1_ps(0.5f);
        const F8 h = Four ? down1.Run(in) : in;
        return _mm256_mul_ps(half, _mm256_add_ps(h, Swap8(h)));
    }
    ZV_AVX inline __attribute__((always_inline)) void C(F8 o, int i) {
        Float4 wet = Low(o) * outG;
        if (Crush) post.Step(wet, wet);
        const Float4 out = DcBlock(wet, dcIn, dcOut, dcK);
        StoreFrame(Mix(mixV, High(o), out), L + i, R + i);
    }
};

template <class Curve, bool Four, bool Crush>
ZV_AVX __attribute__((noinline)) void PairedRun(Saturation& s, FrameState& st, float* l, float* r,
                                                int frames) {
    constexpr int kStretch = 64;
    Float4 v[kStretch][2], dry[kStretch][2];
    SvfLanes pre(st.pre, s.crushPre), post(st.post, s.crushPost);
    for (int i0 = 0; i0 < frames; i0 += kStretch) {
        const int n = std::min(kStretch, frames - i0);
        float* const L = l + i0;
        float* const R = r + i0;
        {
            UpSteps<Four, Crush> up{Pair8<5>(s.wetUp1, s.dryUp1),
                                    Pair8<3>(s.wetUp2, s.dryUp2),
                                    pre,
                                    st.preGain,
                                    st.drive,
                                    L,
                                    R,
                                    v,
                                    dry};
            Pipelined3(up, n);
            up.up1.Store(&s.wetUp1, &s.dryUp1);
            if (Four) up.up2.Store(&s.wetUp2, &s.dryUp2);
        }
        ::chstrip::wide::SatCurveRun<Isa::kAvx, Curve::kType, Four>(s.adaaPrev, s.adaaPrevF1,
                                                                    reinterpret_cast<float*>(&v[0][0]), n);
        {
            DownSteps<Four, Crush> down{Pair8<3>(s.wetDown2, s.dryDown2),
                                        Pair8<5>(s.wetDown1, s.dryDown1),
                                        post,
                                        st.dcIn,
                                        st.dcOut,
                                        st.dcK,
                                        st.outG,
                                        st.mixV,
                                        L,
                                        R,
                                        v,
                                        dry};
            Pipelined3(down, n);
            if (Four) down.down2.Store(&s.wetDown2, &s.dryDown2);
            down.down1.Store(&s.wetDown1, &s.dryDown1);
            st.dcIn = down.dcIn;
            st.dcOut = down.dcOut;
        }
    }
    if (Crush) st.pre = pre.Packed(), st.post = post.Packed();
}

}  // namespace paired

// A single frame on the module's own chains (the frame-by-frame path): no block
// state to set up.
template <class Curve, bool Four, bool Crush, bool Dry>
__attribute__((noinline)) void OneFrame(Saturation& s, float* l, float* r, float m) {
    FrameState st(s, m);
    const MemberChains ch{s};
    const Float4 x = LoadFrame(l, r);
    Float4 v[2];
    WetUp<Four, Crush>(ch, st, x, v);
    // Inline: a call would cost a frame on its own more than the curve.
    alignas(16) double prev[2], prevF1[2];
    _mm_store_pd(prev, st.prev);
    _mm_store_pd(prevF1, st.prevF1);
    ::chstrip::wide::CurveRun<xsimd::sse2, Curve::kType, Four>(prev, prevF1, reinterpret_cast<float*>(v), 1);
    st.prev = _mm_load_pd(prev);
    st.prevF1 = _mm_load_pd(prevF1);
    const Float4 out = WetDown<Four, Crush>(ch, st, v);
    StoreFrame(Dry ? MixFrame(st, DryPath<Four>(ch, x), out) : out, l, r);
    st.Store(s, Crush);
}

}  // namespace

template <class Curve, bool Four, bool Crush, bool Dry>
void Saturation::RunBlock(float* l, float* r, int frames, float m) {
    FrameState st(*this, m);
    if constexpr (Dry) {
        if (widepath::Enabled()) {
            // The curve's state goes through the members there.
            _mm_storeu_pd(adaaPrev, st.prev);
            _mm_storeu_pd(adaaPrevF1, st.prevF1);
            paired::PairedRun<Curve, Four, Crush>(*this, st, l, r, frames);
            st.prev = _mm_loadu_pd(adaaPrev);
            st.prevF1 = _mm_loadu_pd(adaaPrevF1);
            st.Store(*this, Crush);
            return;
        }
    }
    BlockState b;
    for (int j = 0; j < 5; ++j) b.c2[j] = wetUp1.c[j];
    for (int j = 0; j < 3; ++j) b.c4[j] = wetUp2.c[j];
    LoadChain(wetUp1, b.wu1[0]);
    LoadChain(wetDown1, b.wd1[0]);
    if (Four) {
        LoadChain(wetUp2, b.wu2[0]);
        LoadChain(wetDown2, b.wd2[0]);
    }
    if (Dry) {
        LoadChain(dryUp1, b.du1[0]);
        LoadChain(dryDown1, b.dd1[0]);
        if (Four) {
            LoadChain(dryUp2, b.du2[0]);
            LoadChain(dryDown2, b.dd2[0]);
        }
    }
    BlockState* const bp = &b;
    // Each step runs over a stretch of frames before the next, so each loop holds
    // only its own states and constants.
    constexpr int kStretch = 32;
    Float4 v[kStretch][2];
    Float4 in[kStretch], wet[kStretch];
    for (int i0 = 0; i0 < frames; i0 += kStretch) {
        const int n = std::min(kStretch, frames - i0);
        float* const L = l + i0;
        float* const R = r + i0;
        InPairs(bp, n, [&](auto ch, int i) {
            const Float4 x = LoadFrame(L + i, R + i);
            if (Dry) in[i] = x;
            WetUp<Four, Crush>(ch, st, x, v[i]);
        });
        CurveRun<Curve, Four>(widepath::Enabled() ? Isa::kAvx : Isa::kSse2, st, &v[0][0], n);
        if (Dry) {
            InPairs(bp, n, [&](auto ch, int i) { wet[i] = WetDown<Four, Crush>(ch, st, v[i]); });
            InPairs(bp, n, [&](auto ch, int i) {
                StoreFrame(MixFrame(st, DryPath<Four>(ch, in[i]), wet[i]), L + i, R + i);
            });
        } else {
            InPairs(bp, n,
                    [&](auto ch, int i) { StoreFrame(WetDown<Four, Crush>(ch, st, v[i]), L + i, R + i); });
        }
    }
    const int last = frames % 2;
    StoreChain(b.wu1[last], wetUp1);
    StoreChain(b.wd1[last], wetDown1);
    if (Four) {
        StoreChain(b.wu2[0], wetUp2);
        StoreChain(b.wd2[0], wetDown2);
    }
    if (Dry) {
        StoreChain(b.du1[last], dryUp1);
        StoreChain(b.dd1[last], dryDown1);
        if (Four) {
            StoreChain(b.du2[0], dryUp2);
            StoreChain(b.dd2[0], dryDown2);
        }
    }
    st.Store(*this, Crush);
}

void Saturation::Run(float* l, float* r, int frames) {
    if (frames <= 0) return;
    const float m = std::clamp(mix, 0.0f, 1.0f);
    const bool wantDry = m < 1.0f;
    if (wantDry && !dryRunning) ResetDry();
    dryRunning = wantDry;
#define ZV_SAT_RUN(C, FOUR, CRUSH)                                             \
    (frames == 1 ? (wantDry ? OneFrame<C, FOUR, CRUSH, true>(*this, l, r, m)   \
                            : OneFrame<C, FOUR, CRUSH, false>(*this, l, r, m)) \
                 : (wantDry ? RunBlock<C, FOUR, CRUSH, true>(l, r, frames, m)  \
                            : RunBlock<C, FOUR, CRUSH, false>(l, r, frames, m)))
    switch (type) {
        case kSatEven:
            ZV_SAT_RUN(EvenCurve, false, false);
            break;
        case kSatOdd:
            ZV_SAT_RUN(OddCurve, false, false);
            break;
        case kSatHeavy:
            ZV_SAT_RUN(HeavyCurve, true, false);
            break;
        case kSatCrush:
            ZV_SAT_RUN(CrushCurve, true, true);
            break;
        default:
            ZV_SAT_RUN(LinearCurve, false, false);
            break;
    }
#undef ZV_SAT_RUN
}

#else

void Saturation::Run(float* l, float* r, int frames) {
    EachStereoFrame(l, r, frames, [this](float* f) { Tick(f, 2); });
}

#endif  // ZV_SAT_SIMD

void Saturation::Flush() {
    auto tiny = [](float& v) {
        if (std::fabs(v) < 1e-15f) v = 0.0f;
    };
    for (Chain2x* c : {&wetUp1, &wetDown1, &dryUp1, &dryDown1}) FlushChain(*c);
    for (Chain4x* c : {&wetUp2, &wetDown2, &dryUp2, &dryDown2}) FlushChain(*c);
    for (int c = 0; c < 2; ++c) {
        tiny(dcPrevIn[c]);
        tiny(dcPrevOut[c]);
        for (int k = 0; k < 2; ++k) {
            tiny(crushPreState[c][k]);
            tiny(crushPostState[c][k]);
        }
    }
}

bool Saturation::Finite() const {
    for (int c = 0; c < 2; ++c) {
        if (!std::isfinite(adaaPrev[c]) || !std::isfinite(adaaPrevF1[c]) || !std::isfinite(dcPrevOut[c]) ||
            !std::isfinite(dcPrevIn[c]) || !std::isfinite(crushPreState[c][0]) ||
            !std::isfinite(crushPreState[c][1]) || !std::isfinite(crushPostState[c][0]) ||
            !std::isfinite(crushPostState[c][1]) || !std::isfinite(wetDown1.yPrev[4][c]) ||
            !std::isfinite(wetDown1.yPrev[4][c + 2]))
            return false;
    }
    return true;
}

}  // namespace chstrip
