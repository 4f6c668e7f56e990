// The strip's shared pieces: value targets and small helpers that its stage
// files (set-up, input, chain, slots, exit, feeds) all use.
#pragma once

#include <algorithm>
#include <cmath>

#include "common/ParamValues.h"
#include "common/Settings.h"
#include "dsp/DspUtil.h"
#include "dsp/Strip.h"

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kFarPan = -4.371139e-8f;  // float cos(pi/2)

inline float Abs(float v) { return std::fabs(v); }
inline float Peak(const float* f, int n) {
    const float a = Abs(f[0]);
    if (n < 2) return a;
    const float b = Abs(f[1]);
    return b > a ? b : a;
}
inline bool On(const ParamArray& p, int i) { return p[i] > 0.5f; }

#if ZV_SSE2
// The lanes of x that are infinite or NaN (exponent all ones), all bits set.
inline __m128 NonFinite4(__m128 x) {
    const __m128i e = _mm_set1_epi32(0x7f800000);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), e), e));
}
// x with its non-finite lanes as +0, as a frame's non-finite sample is taken.
inline __m128 Finite4(__m128 x) { return _mm_andnot_ps(NonFinite4(x), x); }
#endif

// Full pan gives the far side the float cosine of pi/2 (the double cosine
// would be 6e-17), the same as beyond it.
inline float PanTargetL(float p) {
    if (p <= 0.0f) return 1.0f;
    if (p < 1.0f) return static_cast<float>(std::cos(p * kPi / 2.0));
    return kFarPan;
}
inline float PanTargetR(float p) {
    if (p >= 0.0f) return 1.0f;
    if (p > -1.0f) return static_cast<float>(std::cos(p * kPi / 2.0));
    return kFarPan;
}

inline float DriveTarget(const ParamArray& p, bool expert, Pow10Memo& drive) {
    double e = 0.0;
    if (expert) {
        const float s = p[p::ConsoleSaturation];
        if (s < -100.0f)
            e = -0.9;
        else if (s > 100.0f)
            e = 1.2;
        else if (s < 0.0f)
            e = (s * 0.18) / 20.0;
        else
            e = (s * 0.24) / 20.0;
    }
    return drive(e);
}

inline float FaderTarget(const ParamArray& p, bool soloMuted, Pow10Memo& gain) {
    if (On(p, p::Mute) || soloMuted || p[p::Fader] <= -59.999f) return 0.0f;
    return gain(p[p::Fader] / 20.0);
}

inline float WidthTarget(const ParamArray& p) {
    return On(p, p::Mono) ? 0.0f : Clamp(p[p::Width] / 100.0f, 0.0f, 2.0f);
}

inline int ConsoleTarget(const ParamArray& p, bool expert) {
    return Clamp((int)std::lround(Effective(p::Console, p[p::Console], expert)), 0, 4);
}

inline ParamArray SideArray(const ParamArray& p) {
    ParamArray s = p;
    const auto& src = SideSources();
    for (int k = 0; k < kNumSide; ++k) s[src[k]] = p[kFirstSide + k];
    return s;
}

inline int LookaheadDelay(const ParamArray& p, double rate) {
    return Strip::LookaheadFrames(p[p::DeEsserLookahead], rate);
}

}  // namespace

// The live slot queue's measure, in the order RunPlugImpl takes it frame by frame for two
// pass-through slots: one K-weighting on the shared states, each slot's sums,
// block count, block end and gain ramp. Running values stay in registers.
template <bool kPlain>
struct LiveSlots {
    Strip& s;
    kweight::Lanes c1, c2;
    kweight::PairState st;
    kweight::v2d t0, t1;  // {dry, wet} of slot 0 and of slot 1
    // All four sums equal and both blocks in step: they take the same additions
    // in the same order, so one sum (lane 0 of t0) stands for them all.
    bool same = false;
    int count0, count1;
    float gain0, gain1, step0, step1;
    explicit LiveSlots(Strip& strip)
        : s(strip),
          c1(strip.slotMatch[0].stage1),
          c2(strip.slotMatch[0].stage2),
          st(strip.slotMatch[0].states[0], strip.slotMatch[0].states[2]) {
        Load();
    }
    void Load() {
        const SlotMatch& a = s.slotMatch[0];
        const SlotMatch& b = s.slotMatch[1];
        t0 = kweight::v2d{a.drySum, a.wetSum};
        t1 = kweight::v2d{b.drySum, b.wetSum};
        count0 = a.count;
        count1 = b.count;
        gain0 = a.matchGain;
        gain1 = b.matchGain;
        step0 = a.matchGainStep;
        step1 = b.matchGainStep;
        same = a.drySum == a.wetSum && a.drySum == b.drySum && a.drySum == b.wetSum && count0 == count1 &&
               a.period == b.period;
    }
    void Store() {
        SlotMatch& a = s.slotMatch[0];
        SlotMatch& b = s.slotMatch[1];
        st.Store(a.states[0], a.states[2]);
        if (same) t0 = t1 = kweight::v2d{t0[0], t0[0]};
        a.drySum = t0[0];
        a.wetSum = t0[1];
        b.drySum = t1[0];
        b.wetSum = t1[1];
        a.count = count0;
        b.count = count1;
        a.matchGain = gain0;
        b.matchGain = gain1;
    }
    // A block end of either slot, with everything written back and taken up again;
    // kept out of line (rare, and the values must round-trip through the records).
    __attribute__((noinline)) void BlockEnd(bool first, bool second) {
        Store();
        if (first) s.CloseSlotBlock(0, false);
        if (second) s.CloseSlotBlock(1, false);
        Load();
    }
    // Span by span: the running values of a stretch without a block end, as locals of
    // the caller (this record's address goes to BlockEnd, which would keep them in
    // memory), with Step's arithmetic less counts and gains.
    using Run = kweight::SpanRun<kPlain>;
    // Frames up to and with the next block end of either slot.
    int ToBlockEnd() const {
        return std::min(s.slotMatch[0].period - count0, s.slotMatch[1].period - count1);
    }
    kweight::SpanSums Sums() const {
        kweight::SpanSums r;
        r.c1 = c1;
        r.c2 = c2;
        r.st = st;
        r.t0 = t0;
        r.t1 = t1;
        r.same = same;
        return r;
    }
    Run Take() const { return Run(Sums()); }
    // Interleaved frames f[0..count) span by span.
    void RunAll(const float* f, int count) {
        for (int k = 0; k < count;) {
            const int span = std::min(count - k, ToBlockEnd());
            Run run = Take();
            int j = 0;
            for (; j + 2 <= span; j += 2) run.Two(f + 2 * (k + j));
            if (j < span) run.One(f + 2 * (k + j));
            Put(run, span);
            k += span;
        }
    }
    // The span's n frames (no more than ToBlockEnd) back in: counts, the gain ramp
    // and a block end where the span reaches one, in Step's order.
    void Put(const kweight::SpanSums& r, int n) {
        st = r.st;
        t0 = r.t0;
        t1 = r.t1;
        count0 += n;
        count1 += n;
        const bool e0 = count0 >= s.slotMatch[0].period, e1 = count1 >= s.slotMatch[1].period;
        const int before = e0 || e1 ? n - 1 : n;
        // x + 0 is x for the positive gains, so a settled ramp needs no steps.
        if (step0 != 0.0f || step1 != 0.0f)
            for (int i = 0; i < before; ++i) {
                gain0 += step0;
                gain1 += step1;
            }
        if (e0 || e1) {
            BlockEnd(e0, e1);
            gain0 += step0;
            gain1 += step1;
        }
    }
};

}  // namespace chstrip
