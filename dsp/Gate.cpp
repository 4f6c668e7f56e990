#include "dsp/Gate.h"
#include "dsp/Simd.h"

#include "dsp/DspUtil.h"
#include "dsp/DynMath.h"

namespace chstrip {

namespace {}  // namespace

void Gate::Prepare(double fs, const GateSettings& s) {
    sampleRate = fs;
    peakDecay = Decay(0.01, UsableRate(fs));
    Set(s);
    UpdateDeferPeak();
    Reset();
}

void Gate::UpdateDeferPeak() {
    // Each decay step keeps at least decay (1 - 2^-24) of the peak; a little more
    // margin on top.
    const double keep = std::pow((double)peakDecay * (1.0 - 0x1p-23), kDeferFrames) * (1.0 - 1e-6);
    const double bound = keep > 0.0 ? (double)aboveHi / keep : HUGE_VAL;
    deferPeak = std::isfinite(bound) && bound < 1e30 ? (float)bound * (1.0f + 0x1p-20f) : __builtin_inff();
}

void Gate::Set(const GateSettings& s) {
    settings = s;
    const double fs = UsableRate(sampleRate);
    // Set runs every block; the exponentials only when a time or the rate moved.
    if (!(s.attack == coefAttack && s.release == coefRelease && fs == coefRate)) {
        attackCoef = OnePole(s.attack > 0.01f ? s.attack * 0.001 : 1e-5, fs);
        releaseCoef = OnePole(s.release > 1.0f ? s.release * 0.001 : 0.001, fs);
        coefAttack = s.attack;
        coefRelease = s.release;
        coefRate = fs;
    }
    holdFrames = s.hold > 0.0f ? (int)(s.hold * 0.001 * fs) : 0;
    // A ratio below 1 would turn the level into a gain even with range 0.
    quiet = s.range == 0.0f && s.upwardMax == 0.0f && s.ratio >= 1.0f && std::isfinite(s.ratio) &&
            std::isfinite(s.threshold);
    if (std::isfinite(s.threshold) && !(s.threshold == boundsThreshold)) {
        // 0.01 dB either side is far wider than the fast log's error (< 1e-3 dB).
        aboveLo = (float)std::pow(10.0, (s.threshold - 0.01) / 20.0);
        aboveHi = (float)std::pow(10.0, (s.threshold + 0.01) / 20.0);
        boundsThreshold = s.threshold;
        UpdateDeferPeak();
    }
    // Far from the float limits both bounds are finite and the margin holds.
    boundsUsable = std::isfinite(s.threshold) && std::fabs(s.threshold) <= 600.0f;
}

void Gate::Reset() {
    holdCounter = 0;
    peak = 0.0f;
    gainDb = 0.0f;
    gain = 1.0f;
}

namespace {

// The detector level in dB, worked out at most once a frame and only when asked.
struct LazyLevel {
    float p;
    float db = 0.0f;
    bool have = false;
    float Db() {
        if (!have) {
            db = dynmath::AmpToDb(p);
            have = true;
        }
        return db;
    }
};

}  // namespace

__attribute__((always_inline)) inline bool Gate::Step(float p, float& g) {
    const GateSettings& s = settings;
    LazyLevel lv{p};
    // level >= threshold; outside the bounds the answer is plain without the level.
    const auto atThreshold = [&](bool bounds) {
        return bounds ? p >= aboveHi || (p >= aboveLo && lv.Db() >= s.threshold) : lv.Db() >= s.threshold;
    };
    // The hold keeps the gate open for its frames after the level falls.
    const auto held = [&](bool above) {
        if (above) {
            holdCounter = holdFrames;
            return true;
        }
        if (holdCounter > 0) {
            --holdCounter;
            return holdCounter != 0;
        }
        return false;
    };

    // Transparent and settled: the gain stays put, so only the hold and
    // open states need the level, and only as a comparison.
    if (quiet && (s.mode == 2 ? gainDb == 0.0f : gain == 1.0f)) {
        const bool above = atThreshold(true);
        const bool isOpen = held(above);
        if (s.mode == 2) {
            open = above;
        } else {
            open = isOpen;
            gainDb = 0.0f;
        }
        return false;
    }

    const bool above = atThreshold(boundsUsable);
    const bool isOpen = held(above);

    if (s.mode == 2) {
        open = above;
        const bool over =
            boundsUsable ? p >= aboveHi || (p >= aboveLo && lv.Db() > s.threshold) : lv.Db() > s.threshold;
        const float target = over ? GateTargetDb(s, true, lv.Db()) : 0.0f;
        if (target != gainDb || gainDb != 0.0f) {
            gainDb += (target > gainDb ? attackCoef : releaseCoef) * (target - gainDb);
            g = dynmath::DbToAmp(gainDb);
            return true;
        }
        return false;
    }

    open = isOpen;
    // Only the expander needs the level; the gate's closed gain is its range.
    const float target = isOpen ? 0.0f : GateTargetDb(s, false, s.mode == 1 ? lv.Db() : 0.0f);
    // Transparent and settled: nothing moves, skip the transcendentals.
    if (target == 0.0f && gain == 1.0f) {
        gainDb = 0.0f;
        return false;
    }
    const float t = target == 0.0f ? 1.0f : dynmath::DbToAmp(target);
    gain += dynmath::Select(t > gain, attackCoef, releaseCoef) * (t - gain);
    const float floored = gain > 1e-6f ? gain : 1e-6f;
    if (!(floored == dbOfGainFor)) {
        dbOfGainFor = floored;
        dbOfGain = dynmath::AmpToDb(floored);
    }
    gainDb = dbOfGain;
    g = gain;
    return true;
}

void Gate::Tick(float* frame, int channels, const float* key) {
    const float* k = key ? key : frame;
    float m = 0.0f;
    for (int i = 0; i < channels; ++i) {
        const float a = std::fabs(k[i]);
        if (a > m) m = a;
    }
    const float decayed = peakDecay * peak;
    peak = decayed > m ? decayed : m;
    const float p = peak > 1e-6f ? peak : 1e-6f;
    levelDb.src = p;
    float g;
    if (Step(p, g))
        for (int i = 0; i < channels; ++i) frame[i] *= g;
}

namespace {

constexpr int kSpan = 64;

// The key's frame magnitudes max(|l|, |r|, 0), as the frame loop compares them.
inline void KeyMagnitudes(const float* kl, const float* kr, int n, float* m) {
    int j = 0;
#if ZV_SSE2
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; j + 4 <= n; j += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(kl + j), absMask);
        const __m128 b = _mm_and_ps(_mm_loadu_ps(kr + j), absMask);
        // max(x, y) is x > y ? x : y: the comparisons of the frame loop.
        _mm_storeu_ps(m + j, _mm_max_ps(b, _mm_max_ps(a, _mm_setzero_ps())));
    }
#endif
    for (; j < n; ++j) {
        float v = 0.0f;
        const float a = std::fabs(kl[j]), b = std::fabs(kr[j]);
        if (a > v) v = a;
        if (b > v) v = b;
        m[j] = v;
    }
}

// The peak envelope over n <= kSpan frames of a stereo key, as Tick runs it; the
// detector level max(peak, 1e-6) of each frame goes to p. Returns how many levels
// are below `hi`.
inline int Envelope(const float* kl, const float* kr, int n, float decay, float hi, float& peak, float* p) {
    float m[kSpan];
    KeyMagnitudes(kl, kr, n, m);
    int j = 0;
    float pk = peak;
    int below = 0;
#if ZV_SSE2
    // Four frames at a time (GatePeakLanes).
    {
        GatePeakLanes lanes(decay, pk);
        const __m128 floor = _mm_set1_ps(1e-6f), hiv = _mm_set1_ps(hi);
        __m128i count = _mm_setzero_si128();
        for (; j + 4 <= n; j += 4) {
            const __m128 pv = lanes.Four(m + j);
            const __m128 lv = _mm_max_ps(pv, floor);
            _mm_storeu_ps(p + j, lv);
            count = _mm_sub_epi32(count, _mm_castps_si128(_mm_cmplt_ps(lv, hiv)));
        }
        pk = lanes.pk;
        alignas(16) int c4[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c4), count);
        below = c4[0] + c4[1] + c4[2] + c4[3];
    }
#endif
    for (; j < n; ++j) {
        const float decayed = decay * pk;
        pk = decayed > m[j] ? decayed : m[j];
        p[j] = pk > 1e-6f ? pk : 1e-6f;
        below += p[j] < hi;
    }
    peak = pk;
    return below;
}

inline void Scale(float* l, float* r, int n, float g) {
    int j = 0;
#if ZV_SSE2
    const __m128 gv = _mm_set1_ps(g);
    for (; j + 4 <= n; j += 4) {
        _mm_storeu_ps(l + j, _mm_mul_ps(_mm_loadu_ps(l + j), gv));
        _mm_storeu_ps(r + j, _mm_mul_ps(_mm_loadu_ps(r + j), gv));
    }
#endif
    for (; j < n; ++j) {
        l[j] *= g;
        r[j] *= g;
    }
}

}  // namespace

void Gate::Run(float* l, float* r, int frames, const float* keyL, const float* keyR) {
    const float* kl = keyL ? keyL : l;
    const float* kr = keyL ? keyR : r;
    const GateSettings& s = settings;
    float p[kSpan];
    for (int base = 0; base < frames; base += kSpan) {
        const int n = frames - base < kSpan ? frames - base : kSpan;
        const int below = Envelope(kl + base, kr + base, n, peakDecay, aboveHi, peak, p);
        levelDb.src = p[n - 1];
        const bool quietSettled = quiet && (s.mode == 2 ? gainDb == 0.0f : gain == 1.0f);
        if (below == 0 && (quietSettled || (boundsUsable && s.mode != 2 && gain == 1.0f))) {
            // Every level clearly at or above the threshold, the gain at unity: each
            // frame only reloads the hold and keeps the gate open.
            holdCounter = holdFrames;
            open = true;
            if (s.mode != 2) gainDb = 0.0f;
            continue;
        }
        if (below == 0 && boundsUsable && s.mode != 2 && gain != 1.0f &&
            gain + dynmath::Select(1.0f > gain, attackCoef, releaseCoef) * (1.0f - gain) == gain) {
            // Open, and the gain rests where its step toward unity rounds away: every
            // frame is the same scaling.
            float g;
            Step(p[n - 1], g);
            Scale(l + base, r + base, n, g);
            continue;
        }
        if (quietSettled) {
            // Transparent and settled, and it stays so: only the hold and open states.
            int hc = holdCounter;
            bool above = false;
            for (int j = 0; j < n; ++j) {
                above = p[j] >= aboveHi || (p[j] >= aboveLo && dynmath::AmpToDb(p[j]) >= s.threshold);
                if (above) {
                    hc = holdFrames;
                } else if (hc > 0) {
                    --hc;
                }
            }
            holdCounter = hc;
            // Below the threshold the gate holds while the counter is still above 0.
            if (s.mode == 2) {
                open = above;
            } else {
                open = above || hc > 0;
                gainDb = 0.0f;
            }
            continue;
        }
        float* lb = l + base;
        float* rb = r + base;
        for (int j = 0; j < n; ++j) {
            float g;
            if (Step(p[j], g)) {
                lb[j] *= g;
                rb[j] *= g;
            }
        }
    }
}

bool Gate::DeferOpen(const float* keyL, const float* keyR, int frames, float* m) {
    const GateSettings& s = settings;
    const bool quietSettled = quiet && (s.mode == 2 ? gainDb == 0.0f : gain == 1.0f);
    // Run's open path, taken on every span: the gain at rest and every level at or
    // above aboveHi (the detector cannot fall below it within the frames).
    if (frames <= 0 || frames > kDeferFrames ||
        !(quietSettled || (boundsUsable && s.mode != 2 && gain == 1.0f)) || !(peak >= deferPeak))
        return false;
    KeyMagnitudes(keyL, keyR, frames, m);
    holdCounter = holdFrames;
    open = true;
    if (s.mode != 2) gainDb = 0.0f;
    return true;
}

void Gate::RunDeferred(const float* m, int n) {
    if (n <= 0) return;
    int j = 0;
#if ZV_SSE2
    GatePeakLanes lanes(peakDecay, peak);
    for (; j + 4 <= n; j += 4) lanes.Four(m + j);
    for (; j < n; ++j) lanes.One(m[j]);
    TakeDeferred(lanes.pk);
#else
    float pk = peak;
    for (; j < n; ++j) {
        const float decayed = peakDecay * pk;
        pk = decayed > m[j] ? decayed : m[j];
    }
    TakeDeferred(pk);
#endif
}

}  // namespace chstrip
