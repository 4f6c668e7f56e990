#include "plugin/mix/MixDsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "dsp/Simd.h"
#include "dsp/WidePath.h"
#include "dsp/wide/Runs.h"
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
// The sums' loops with the widest lanes this processor has (dsp/wide/MixSums.h).
bool FastSums(const float* l, const float* r, int k, int end, double* part, float& pk,
              std::atomic<float>* mono) {
    if (k == end) return true;
    if (widepath::Enabled())
        return mono != nullptr ? wide::MixFastSums<Isa::kAvx, true>(l, r, k, end, part, pk, mono)
                               : wide::MixFastSums<Isa::kAvx, false>(l, r, k, end, part, pk, nullptr);
    return mono != nullptr ? wide::MixFastSums<Isa::kSse2, true>(l, r, k, end, part, pk, mono)
                           : wide::MixFastSums<Isa::kSse2, false>(l, r, k, end, part, pk, nullptr);
}
int MaskedSums(const float* l, const float* r, int k, int len, double* part, float* m4) {
    return widepath::Enabled() ? wide::MixMaskedSums<Isa::kAvx>(l, r, k, len, part, m4)
                               : wide::MixMaskedSums<Isa::kSse2>(l, r, k, len, part, m4);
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
            // The frames before k take no part in the lanes' sums but do in the peak.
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
            alignas(16) float m4[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (FastSums(l, r, k, end, part, pk, o))
                k = end;
            else
                k = MaskedSums(l, r, k, len, part, m4);
            k0 = k;
            const __m128 v = _mm_load_ps(m4);
            const __m128 h = _mm_max_ps(v, _mm_movehl_ps(v, v));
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
