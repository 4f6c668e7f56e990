#include "dsp/LowReso.h"
#include "dsp/DspUtil.h"
#include "dsp/Simd.h"
#include "dsp/SvfPair.h"

#include <cmath>

namespace chstrip {

namespace {

inline float Unit(float pct) {
    const float t = pct / 100.0f;
    if (!(t >= 0.0f)) return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

// Glide toward a target, snapping once close enough.
inline void Approach(float& v, float target, float k, float snap) {
    v = v + (target - v) * k;
    if (std::fabs(target - v) <= snap) v = target;
}

}  // namespace

float LowResoHz(float amountPct) { return 65.0f * std::pow(1.9538461f, Unit(amountPct)); }

void LowReso::MakeCoefs() {
    const double rate = UsableRate(sampleRate);
    double f = hz;
    if (!(f >= 10.0)) {
        f = 10.0 < 0.49 * rate ? 10.0 : 0.49 * rate;
    } else if (f > 0.45 * rate) {
        f = 0.45 * rate;
    }
    coefs = SvfCoefs::Make(Bell, f, q, gainDb, rate);
}

void LowReso::Prepare(double rate, const LowResoSettings& s) {
    Reset();
    hz = targetHz;
    gainDb = targetGainDb;
    q = targetQ;
    sampleRate = UsableRate(rate);
    MakeCoefs();
    Set(s);
}

void LowReso::Glide() {
    const float k = static_cast<float>(1.0 - std::exp(-16.0 / (0.03 * UsableRate(sampleRate))));
    Approach(hz, targetHz, k, 0.01f);
    Approach(q, targetQ, k, 1e-5f);
    Approach(gainDb, targetGainDb, k, 1e-4f);
    MakeCoefs();
}

namespace {
// The per-frame mix glide.
inline float NextMix(float mix, float target) {
    mix = mix + (target - mix) * 0.002f;
    // Stop the tail before it turns denormal.
    if (std::fabs(target - mix) < 1e-7f) mix = target;
    return mix;
}
}  // namespace

void LowReso::Tick(float* io, int channels) {
    mix = NextMix(mix, targetMix);
    Clock();
    const int nch = channels > 1 ? 2 : 1;
    for (int c = 0; c < nch; ++c) {
        const float x = io[c];
        const float y = state[c].Process(x, coefs);
        io[c] = x + (y - x) * mix;
    }
}

#if ZV_SSE2
namespace {
// Both channels' sections in one register, Svf::Process lane by lane, so a block runs
// with the states and coefficients held in registers.
struct BellPair {
    __m128 ic1, ic2, a1, a2, a3, m0, m1, m2;
    void Coefs(const SvfCoefs& c) {
        a1 = _mm_set1_ps(c.a1), a2 = _mm_set1_ps(c.a2), a3 = _mm_set1_ps(c.a3);
        m0 = _mm_set1_ps(c.m0), m1 = _mm_set1_ps(c.m1), m2 = _mm_set1_ps(c.m2);
    }
    __m128 Process(__m128 x) {
        const __m128 d = _mm_sub_ps(x, ic2);
        const __m128 band = _mm_add_ps(_mm_mul_ps(a1, ic1), _mm_mul_ps(a2, d));
        const __m128 low = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(a2, ic1)), _mm_mul_ps(a3, d));
        // The states off band and low's products again, doubled (exact): the same
        // values, one multiply shorter from frame to frame.
        const __m128 two = _mm_set1_ps(2.0f);
        NextStates2(x, ic1, ic2, _mm_mul_ps(two, a1), _mm_mul_ps(two, a2), _mm_mul_ps(two, a3), ic1, ic2);
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, band)), _mm_mul_ps(m2, low));
    }
};
}  // namespace

namespace {
// Frames [i, end) with fixed coefficients; the mix glides per frame unless settled.
inline void BellFrames(BellPair& b, float& m, float tm, float* l, float* r, int i, int end) {
    if (m == tm && std::isfinite(tm)) {
        // Settled mix: each frame's glide lands on the target again.
        m = tm;
        const __m128 mv = _mm_set1_ps(m);
        for (; i < end; ++i) {
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
            const __m128 o = _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(b.Process(x), x), mv));
            _mm_store_ss(l + i, o);
            _mm_store_ss(r + i, _mm_shuffle_ps(o, o, 1));
        }
    } else {
        for (; i < end; ++i) {
            m = NextMix(m, tm);
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
            const __m128 o = _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(b.Process(x), x), _mm_set1_ps(m)));
            _mm_store_ss(l + i, o);
            _mm_store_ss(r + i, _mm_shuffle_ps(o, o, 1));
        }
    }
}
}  // namespace

void LowReso::Run(float* l, float* r, int frames) {
    BellPair b;
    b.ic1 = _mm_setr_ps(state[0].ic1, state[1].ic1, 0.0f, 0.0f);
    b.ic2 = _mm_setr_ps(state[0].ic2, state[1].ic2, 0.0f, 0.0f);
    b.Coefs(coefs);
    float m = mix;
    const float tm = targetMix;
    if (hz == targetHz && q == targetQ && gainDb == targetGainDb && countdown >= 0 && countdown <= 15) {
        // The bell has arrived: the clock only counts, 0 to 15 and round.
        if (frames > 0) {
            BellFrames(b, m, tm, l, r, 0, frames);
            countdown = (countdown + frames % 16) % 16;
        }
    } else {
        int i = 0;
        while (i < frames) {
            if (Clock()) b.Coefs(coefs);
            // Frames until the next clock event share the coefficients.
            const long long quiet = 15LL - countdown;
            const int rest = quiet + 1 < frames - i ? (int)(quiet + 1) : frames - i;
            countdown += rest - 1;
            BellFrames(b, m, tm, l, r, i, i + rest);
            i += rest;
        }
    }
    mix = m;
    float s[4];
    _mm_storeu_ps(s, b.ic1);
    state[0].ic1 = s[0], state[1].ic1 = s[1];
    _mm_storeu_ps(s, b.ic2);
    state[0].ic2 = s[0], state[1].ic2 = s[1];
}
#else
void LowReso::Run(float* l, float* r, int frames) {
    EachStereoFrame(l, r, frames, [this](float* f) { Tick(f, 2); });
}
#endif

}  // namespace chstrip
