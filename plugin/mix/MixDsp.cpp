#include "plugin/mix/MixDsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "dsp/Simd.h"
#include "dsp/WidePath.h"
#include "plugin/mix/MixBlock.h"
#include "plugin/mix/MonoWords.h"

#if ZV_SSE2
#include <immintrin.h>
#endif

namespace chstrip {
namespace mix {

namespace {

inline float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

// The summing's nonlinear term grows with the square of its input, and the slow DC blocker after
// it keeps what a burst leaves for seconds. Both see the input held to +-2 (+6 dBFS); what lies
// beyond passes unchanged around them, so a hot signal leaves the bus no more than a few dB above
// the same signal with summing off, and a burst leaves nothing in the blocker's state beyond what
// +6 dBFS would. Up to there the stage is the summing formula exactly.
constexpr float kSumLimit = 2.0f;

// Clamp that maps NaN to the lower bound.
inline float ClampNaN(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

inline void ZapF(float& v) {
    if (!std::isfinite(v) || std::fabs(v) < 1e-15f) v = 0.0f;
}
inline void ZapD(double& v) {
    if (!std::isfinite(v) || std::fabs(v) < 1e-15) v = 0.0;
}

}  // namespace

int32_t MixMeter::WindowFor(double rate) { return std::max<int32_t>(256, (int32_t)(0.1 * rate)); }

void MixMeter::Reset() {
    sum = 0.0;
    for (double& v : part) v = 0.0;
    peak = 0.0f;
    count = 0;
    rmsDb = peakDb = -120.0f;
    ready = false;
}

namespace {
#if ZV_SSE2
// The four-frame loop of MixMeter::Add with the four sums in one AVX register:
// each lane does the SSE2 loop's arithmetic for the same frames. Frames k..
// while four are left; returns where it stopped.
ZV_AVX int WideSums(const float* l, const float* r, int k, int len, double* part, __m128& m4) {
    const __m128i expo = _mm_set1_epi32(0x7f800000);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m256d half = _mm256_set1_pd(0.5);
    __m256d p = _mm256_loadu_pd(part);
    __m128 m = m4;
    for (; k + 4 <= len; k += 4) {
        __m128 a = _mm_loadu_ps(l + k), b = _mm_loadu_ps(r + k);
        a = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(a), expo), expo)),
                          a);
        b = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(b), expo), expo)),
                          b);
        const __m256d da = _mm256_cvtps_pd(a), db = _mm256_cvtps_pd(b);
        p = _mm256_add_pd(p,
                          _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(da, da), _mm256_mul_pd(db, db)), half));
        m = _mm_max_ps(m, _mm_max_ps(_mm_and_ps(a, absMask), _mm_and_ps(b, absMask)));
    }
    _mm256_storeu_pd(part, p);
    m4 = m;
    return k;
}

// The sums and the peak of frames k..end (a whole number of four-frame groups, the first
// frame on part[0]) as the chunk comes, no sample masked: almost every chunk is finite. The
// lanes add a² + b² to twice the parts, which is the masked loops' arithmetic scaled by two,
// so exactly theirs (a float's square is exact in double, so the fused a² + b² rounds as the
// sum of the two products does). A non-finite sample leaves a lane infinite or NaN: then
// nothing is kept and the result is false. With a ring to write (kMono), the same pass
// stores the frames' mono signal there, whatever they hold.
template <bool kMono>
ZV_AVX bool WideFast(const float* l, const float* r, int k, int end, double* part, float& pk,
                     std::atomic<float>* mono) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256d p = _mm256_loadu_pd(part);
    __m256d q = _mm256_add_pd(p, p);
    __m256 m = _mm256_setzero_ps();
    for (; k + 8 <= end; k += 8) {
        const __m256 lf = _mm256_loadu_ps(l + k), rf = _mm256_loadu_ps(r + k);
        if (kMono) {
            const __m256 v = _mm256_mul_ps(_mm256_add_ps(lf, rf), _mm256_set1_ps(0.5f));
            StoreFour(mono + k, _mm256_castps256_ps128(v));
            StoreFour(mono + k + 4, _mm256_extractf128_ps(v, 1));
        }
        m = _mm256_max_ps(m, _mm256_max_ps(_mm256_and_ps(lf, absMask), _mm256_and_ps(rf, absMask)));
        const __m256d a0 = _mm256_cvtps_pd(_mm_loadu_ps(l + k)), b0 = _mm256_cvtps_pd(_mm_loadu_ps(r + k));
        const __m256d a1 = _mm256_cvtps_pd(_mm_loadu_ps(l + k + 4));
        const __m256d b1 = _mm256_cvtps_pd(_mm_loadu_ps(r + k + 4));
        q = _mm256_add_pd(_mm256_add_pd(q, _mm256_fmadd_pd(a0, a0, _mm256_mul_pd(b0, b0))),
                          _mm256_fmadd_pd(a1, a1, _mm256_mul_pd(b1, b1)));
    }
    __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
    if (k < end) {
        const __m128 lf = _mm_loadu_ps(l + k), rf = _mm_loadu_ps(r + k);
        if (kMono) StoreFour(mono + k, MonoOf(lf, rf));
        const __m128 absMask4 = _mm256_castps256_ps128(absMask);
        m4 = _mm_max_ps(m4, _mm_max_ps(_mm_and_ps(lf, absMask4), _mm_and_ps(rf, absMask4)));
        const __m256d a = _mm256_cvtps_pd(lf), b = _mm256_cvtps_pd(rf);
        q = _mm256_add_pd(q, _mm256_fmadd_pd(a, a, _mm256_mul_pd(b, b)));
    }
    // x - x is 0 only for finite x.
    if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_sub_pd(q, q), _mm256_setzero_pd(), _CMP_EQ_OQ)) != 0xF)
        return false;
    _mm256_storeu_pd(part, _mm256_mul_pd(q, _mm256_set1_pd(0.5)));
    const __m128 h = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
    const float v = _mm_cvtss_f32(_mm_max_ss(h, _mm_shuffle_ps(h, h, 1)));
    pk = pk < v ? v : pk;
    return true;
}

// WideFast in SSE2, with the same sums per lane.
template <bool kMono>
bool SseFast(const float* l, const float* r, int k, int end, double* part, float& pk,
             std::atomic<float>* mono) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128d p01 = _mm_loadu_pd(part), p23 = _mm_loadu_pd(part + 2);
    __m128d q01 = _mm_add_pd(p01, p01), q23 = _mm_add_pd(p23, p23);
    __m128 m = _mm_setzero_ps();
    for (; k < end; k += 4) {
        const __m128 a = _mm_loadu_ps(l + k), b = _mm_loadu_ps(r + k);
        if (kMono) StoreFour(mono + k, MonoOf(a, b));
        m = _mm_max_ps(m, _mm_max_ps(_mm_and_ps(a, absMask), _mm_and_ps(b, absMask)));
        const __m128d a01 = _mm_cvtps_pd(a), b01 = _mm_cvtps_pd(b);
        const __m128d a23 = _mm_cvtps_pd(_mm_movehl_ps(a, a)), b23 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
        q01 = _mm_add_pd(q01, _mm_add_pd(_mm_mul_pd(a01, a01), _mm_mul_pd(b01, b01)));
        q23 = _mm_add_pd(q23, _mm_add_pd(_mm_mul_pd(a23, a23), _mm_mul_pd(b23, b23)));
    }
    const __m128d zero = _mm_setzero_pd();
    const int finite = _mm_movemask_pd(_mm_cmpeq_pd(_mm_sub_pd(q01, q01), zero)) &
                       _mm_movemask_pd(_mm_cmpeq_pd(_mm_sub_pd(q23, q23), zero));
    if (finite != 3) return false;
    const __m128d half = _mm_set1_pd(0.5);
    _mm_storeu_pd(part, _mm_mul_pd(q01, half));
    _mm_storeu_pd(part + 2, _mm_mul_pd(q23, half));
    const __m128 h = _mm_max_ps(m, _mm_movehl_ps(m, m));
    const float v = _mm_cvtss_f32(_mm_max_ss(h, _mm_shuffle_ps(h, h, 1)));
    pk = pk < v ? v : pk;
    return true;
}

bool FastSums(const float* l, const float* r, int k, int end, double* part, float& pk,
              std::atomic<float>* mono) {
    if (k == end) return true;
    if (widepath::Enabled())
        return mono != nullptr ? WideFast<true>(l, r, k, end, part, pk, mono)
                               : WideFast<false>(l, r, k, end, part, pk, nullptr);
    return mono != nullptr ? SseFast<true>(l, r, k, end, part, pk, mono)
                           : SseFast<false>(l, r, k, end, part, pk, nullptr);
}
#endif

inline double HalfSquares(float l, float r) {
    const float a = Finite(l), b = Finite(r);
    return ((double)a * a + (double)b * b) * 0.5;
}
}  // namespace

void MixMeter::Add(const float* left, const float* right, int n, std::atomic<float>* mono) {
    if (window <= 0) {
        if (mono != nullptr) StoreMono(mono, left, right, n);
        return;
    }
    for (int i = 0; i < n;) {
        // Up to the window's end: the sums and the peak (whose order cannot matter).
        const int len = std::min(n - i, std::max(1, window - count));
        const float* l = left + i;
        const float* r = right + i;
        std::atomic<float>* o = mono != nullptr ? mono + i : nullptr;
        const int phase = count & 3;
        int k = 0;
        for (; k < len && ((phase + k) & 3) != 0; ++k) part[(phase + k) & 3] += HalfSquares(l[k], r[k]);
        float pk = peak;
        int k0 = 0;
        int stored = 0;  // frames whose mono signal is in the ring
#if ZV_SSE2
        {
            // One pass for the sums and the peak. Magnitudes are >= +0 and a non-finite
            // sample counts as +0, so the lanes' maximum is the frame-by-frame one.
            const __m128i expo = _mm_set1_epi32(0x7f800000);
            const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            const auto finite = [&](__m128 x) {
                const __m128 bad =
                    _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), expo), expo));
                return _mm_andnot_ps(bad, x);
            };
            // Frame by frame each lane does HalfSquares' arithmetic.
            const __m128d half = _mm_set1_pd(0.5);
            const auto halfSq = [&](__m128 a, __m128 b) {
                const __m128d da = _mm_cvtps_pd(a), db = _mm_cvtps_pd(b);
                return _mm_mul_pd(_mm_add_pd(_mm_mul_pd(da, da), _mm_mul_pd(db, db)), half);
            };
            // The frames before k take no part in the lanes' sums but do in the peak.
            __m128 m4 = _mm_setzero_ps();
            for (; k0 < k; ++k0) {
                const float a = std::fabs(Finite(l[k0])), b = std::fabs(Finite(r[k0]));
                const float m = a < b ? b : a;
                pk = pk < m ? m : pk;
            }
            const int end = k + ((len - k) & ~3);
            if (o != nullptr) {
                StoreMono(o, l, r, k);
                stored = end;
            }
            if (FastSums(l, r, k, end, part, pk, o))
                k = end;
            else if (widepath::Enabled())
                k = WideSums(l, r, k, len, part, m4);
            __m128d p01 = _mm_loadu_pd(part), p23 = _mm_loadu_pd(part + 2);
            for (; k + 4 <= len; k += 4) {
                const __m128 a = finite(_mm_loadu_ps(l + k)), b = finite(_mm_loadu_ps(r + k));
                p01 = _mm_add_pd(p01, halfSq(a, b));
                p23 = _mm_add_pd(p23, halfSq(_mm_movehl_ps(a, a), _mm_movehl_ps(b, b)));
                m4 = _mm_max_ps(m4, _mm_max_ps(_mm_and_ps(a, absMask), _mm_and_ps(b, absMask)));
            }
            k0 = k;
            _mm_storeu_pd(part, p01);
            _mm_storeu_pd(part + 2, p23);
            const __m128 h = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
            const float m = _mm_cvtss_f32(_mm_max_ss(h, _mm_shuffle_ps(h, h, 1)));
            pk = pk < m ? m : pk;
        }
#endif
        for (; k < len; ++k) part[(phase + k) & 3] += HalfSquares(l[k], r[k]);
        for (int j = k0; j < len; ++j) {
            const float a = std::fabs(Finite(l[j])), b = std::fabs(Finite(r[j]));
            const float m = a < b ? b : a;
            pk = pk < m ? m : pk;
        }
        if (o != nullptr) StoreMono(o + stored, l + stored, r + stored, len - stored);
        sum = (part[0] + part[1]) + (part[2] + part[3]);
        peak = pk;
        count += len;
        i += len;
        if (count >= window) {
            double ms = sum / count;
            rmsDb = ms > 1e-12 ? (float)(10.0 * std::log10(ms)) : -120.0f;
            peakDb = peak > 1e-6f ? 20.0f * std::log10(peak) : -120.0f;
            sum = 0.0;
            for (double& v : part) v = 0.0;
            peak = 0.0f;
            count = 0;
            ready = true;
        }
    }
}

void MixDsp::Prepare(double fs) {
    rate = fs;
    input.Reset();
    output.Reset();
    input.window = output.window = MixMeter::WindowFor(fs);
    xtCoef = (float)std::exp(-2.0 * M_PI * 1500.0 / fs);
    KWeightingCoefficients(fs, k1, k2);
    blockLen = std::max<int32_t>(1, (int32_t)(0.05 * fs));
    gain = bypassMix = -1.0f;
    for (int c = 0; c < 2; ++c) {
        hp[c] = prev[c] = dcOut[c] = dcIn[c] = 0.0f;
        chSum[c] = 0.0;
        chPeak[c] = 0.0f;
    }
    std::fill(std::begin(kState), std::end(kState), 0.0);
    std::fill(std::begin(blocks), std::end(blocks), 0.0);
    blockSum = 0.0;
    blockCount = blockFill = blockIndex = 0;
}

void MixDsp::Process(float* left, float* right, int n, const float* st) {
    if (n <= 0) return;
    const bool summing = st[kSetSumming] > 0.5f;
    const float a = ClampNaN(st[kSetNonlinear] / 100.0f, 0.0f, 1.0f);
    const float c = st[kSetCrosstalk] > -99.5f ? std::pow(10.0f, st[kSetCrosstalk] / 20.0f) : 0.0f;
    float G = 0.0f;
    if (!(st[kSetMute] > 0.5f) && st[kSetFader] > -60.0f) G = std::pow(10.0f, st[kSetFader] / 20.0f);
    if (gain < 0.0f) gain = G;
    const float kg = (float)(1.0 - std::exp(-1.0 / (rate * 0.02)));
    const float B = st[kSetBypass] > 0.5f ? 1.0f : 0.0f;
    if (bypassMix < 0.0f) bypassMix = B;
    const float kb = (float)(1.0 - std::exp(-1.0 / (rate * 0.005)));

    input.Add(left, right, n);
    if (input.ready) {
        input.ready = false;
        inLevelDb = input.rmsDb;
    }

    const float v = 1.0f + 2.5f * a;
    for (int i = 0; i < n; ++i) {
        const float x[2] = {Finite(left[i]), Finite(right[i])};
        float w[2] = {x[0], x[1]};
        if (summing) {
            float t[2];
            float over[2];
            for (int ch = 0; ch < 2; ++ch) {
                const float xc = std::clamp(x[ch], -kSumLimit, kSumLimit);
                over[ch] = x[ch] - xc;
                float s = xc + 0.35f * a * (std::tanh(v * xc) / v - xc) + 0.06f * a * xc * xc;
                t[ch] = s - dcIn[ch] + 0.9995f * dcOut[ch];
                dcIn[ch] = s;
                dcOut[ch] = t[ch];
            }
            if (c > 0.0f) {
                float h[2];
                for (int ch = 0; ch < 2; ++ch) {
                    h[ch] = xtCoef * (hp[ch] + t[ch] - prev[ch]);
                    prev[ch] = t[ch];
                    hp[ch] = h[ch];
                }
                t[0] += c * h[1];
                t[1] += c * h[0];
            }
            w[0] = t[0] + over[0];
            w[1] = t[1] + over[1];
        }
        gain += kg * (G - gain);
        bypassMix += kb * (B - bypassMix);
        float y[2];
        // The fader's gain above 0 dB must not take a finite sample to infinity.
        for (int ch = 0; ch < 2; ++ch)
            y[ch] = std::clamp(bypassMix * x[ch] + (1.0f - bypassMix) * gain * w[ch], -FLT_MAX, FLT_MAX);
        left[i] = y[0];
        right[i] = y[1];

        double kw[2];
        for (int ch = 0; ch < 2; ++ch) {
            chPeak[ch] = std::max(chPeak[ch], std::fabs(y[ch]));
            chSum[ch] += (double)y[ch] * y[ch];
            double* z = &kState[ch * 4];
            double in = y[ch];
            double o1 = k1.b0 * in + z[0];
            z[0] = k1.b1 * in - k1.a1 * o1 + z[1];
            z[1] = k1.b2 * in - k1.a2 * o1;
            double o2 = k2.b0 * o1 + z[2];
            z[2] = k2.b1 * o1 - k2.a1 * o2 + z[3];
            z[3] = k2.b2 * o1 - k2.a2 * o2;
            kw[ch] = o2;
        }
        blockSum += kw[0] * kw[0] + kw[1] * kw[1];
        if (blockLen > 0 && ++blockCount >= blockLen) {
            for (int ch = 0; ch < 2; ++ch) {
                peakDb[ch] = chPeak[ch] > 1e-6f ? 20.0f * std::log10(chPeak[ch]) : -120.0f;
                double ms = chSum[ch] / blockCount;
                rmsDb[ch] = ms > 1e-12 ? (float)(10.0 * std::log10(ms)) : -120.0f;
                chPeak[ch] = 0.0f;
                chSum[ch] = 0.0;
            }
            blocks[blockIndex] = std::isfinite(blockSum) ? blockSum / blockCount : 0.0;
            blockFill = std::min(blockFill + 1, 60);
            blockIndex = (blockIndex + 1) % 60;
            double m = 0.0;
            for (int k = 0; k < blockFill; ++k) m += blocks[k];
            m /= blockFill;
            loudnessDb = m > 1e-12 ? (float)(10.0 * std::log10(m) - 0.691) : -120.0f;
            blockSum = 0.0;
            blockCount = 0;
        }
    }
    output.Add(left, right, n);
    Guard();
}

// Keeps a burst of huge input from leaving infinities in the recursive states,
// and flushes what decays towards denormals.
void MixDsp::Guard() {
    for (int ch = 0; ch < 2; ++ch) {
        ZapF(hp[ch]);
        ZapF(prev[ch]);
        ZapF(dcOut[ch]);
        ZapF(dcIn[ch]);
        if (!std::isfinite(chSum[ch])) chSum[ch] = 0.0;
    }
    for (double& z : kState) ZapD(z);
    if (!std::isfinite(blockSum)) blockSum = 0.0;
    if (!std::isfinite(gain)) gain = 0.0f;
    if (!std::isfinite(bypassMix)) bypassMix = 0.0f;
}

}  // namespace mix
}  // namespace chstrip
