/*
 * Moves stereo frames from a ring shared with another writer into a circular history and turns the
 * newest of them into four dB spectra. Left and right travel as the real and imaginary parts of
 * one complex transform and are separated afterwards by symmetry. Plan sets the size, window and
 * twiddles that Analyse reads, and Drain advances the history index from which Analyse counts
 * back, so a new rate is planned before the samples are drained and analysed.
 */
#include "ui/graph/Analyzer.h"

#include <algorithm>
#include <cmath>

namespace chstrip {
namespace spec {

void Fft(std::complex<double>* x, size_t n, const std::complex<double>* twiddles) {
    if (n <= 1) return;
    // Puts the input in bit-reversed order, with j counting up from the top bit. Each pair is
    // swapped once, when i < j: for n = 8, i = 1 swaps with 4, and i = 4 (j = 1) is left alone.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // Plain arithmetic on the parts: the library's complex product checks for
    // infinities on every call.
    double* d = reinterpret_cast<double*>(x);
    const double* w = reinterpret_cast<const double*>(twiddles);
    // Each pass joins pairs of transforms of length half into ones of length len. The stride lets
    // every pass share the one twiddle table: for n = 4096 and len = 8, it takes every 512th
    // entry.
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len >> 1, stride = n / len;
        for (size_t b = 0; b < n; b += len) {
            double* lo = d + 2 * b;
            double* hi = d + 2 * (b + half);
            for (size_t k = 0; k < half; ++k) {
                const double wr = w[2 * k * stride], wi = w[2 * k * stride + 1];
                const double xr = hi[2 * k], xi = hi[2 * k + 1];
                const double tr = wr * xr - wi * xi, ti = wr * xi + wi * xr;
                const double ur = lo[2 * k], ui = lo[2 * k + 1];
                lo[2 * k] = ur + tr;
                lo[2 * k + 1] = ui + ti;
                hi[2 * k] = ur - tr;
                hi[2 * k + 1] = ui - ti;
            }
        }
    }
}

namespace {
// 20 log10(sqrt(power)); amplitudes of 1e-12 and below are nothing.
inline float LevelOf(double re, double im, double scale2) {
    const double p = (re * re + im * im) * scale2;
    return p > 1e-24 ? (float)(10.0 * std::log10(p)) : -240.0f;
}
}  // namespace

void SplitLevels(const std::complex<double>* x, size_t n, double windowSum, Snapshot& out) {
    const size_t bins = n / 2 + 1;
    for (auto& v : out.magnitudeDb) v.resize(bins);
    const double s1 = windowSum > 0.0 ? 1.0 / windowSum : 0.0;
    for (size_t k = 0; k < bins; ++k) {
        // For real inputs, bin k and the conjugate of bin n - k add up to twice the left spectrum,
        // and their difference is 2i times the right one. The modulo pairs bin 0 with itself.
        const std::complex<double> z = x[k], c = x[(n - k) % n];
        const double lr = (z.real() + c.real()) * 0.5, li = (z.imag() - c.imag()) * 0.5;
        const double rr = (z.imag() + c.imag()) * 0.5, ri = -(z.real() - c.real()) * 0.5;
        // A real sine splits its amplitude between bins k and n - k, hence the factor 2; bin 0 and
        // bin n / 2 have no such partner.
        const double g = (k == 0 || k == n / 2) ? s1 : 2.0 * s1;
        const double g2 = g * g;
        out.magnitudeDb[0][k] = LevelOf(lr, li, g2);
        out.magnitudeDb[1][k] = LevelOf(rr, ri, g2);
        out.magnitudeDb[2][k] = LevelOf((lr + rr) * 0.5, (li + ri) * 0.5, g2);
        out.magnitudeDb[3][k] = LevelOf((lr - rr) * 0.5, (li - ri) * 0.5, g2);
    }
}

}  // namespace spec

namespace ui {
namespace graph {

AnalyzerFeed::AnalyzerFeed() : drainBuffer(kDrain) {
    sampleRing.left.assign(kHistory, 0.0);
    sampleRing.right.assign(kHistory, 0.0);
    Plan(plannedRate);  // the 48 kHz plan now, so the first analysis needs none
}

size_t AnalyzerFeed::SizeFor(double rate) { return rate <= 50000.0 ? 4096 : rate <= 100000.0 ? 8192 : 16384; }

void AnalyzerFeed::Plan(double rate) {
    size_t n = fftSize;
    if (std::isfinite(rate) && rate > 0.0 && std::fabs(rate - plannedRate) > 1.0) {
        plannedRate = rate;
        n = SizeFor(rate);
    }
    // A rate change within the same size, such as 48 to 44.1 kHz, keeps the tables, but
    // plannedRate has already moved and goes into the next snapshot.
    if (n == fftSize && !fftWindow.empty()) return;
    fftSize = n;
    fftWindow.resize(n);
    fftWork.resize(n);
    twiddles.resize(n / 2);
    const double pi2 = 2.0 * M_PI;
    windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        fftWindow[i] = 0.5 - 0.5 * std::cos(pi2 * (double)i / (double)n);
        windowSum += fftWindow[i];
    }
    for (size_t k = 0; k < n / 2; ++k)
        twiddles[k] = {std::cos(-pi2 * (double)k / (double)n), std::sin(-pi2 * (double)k / (double)n)};
}

void AnalyzerFeed::Drain(AnalyzerRing& ring) {
    constexpr int64_t kRing = AnalyzerRing::kSize;
    const int64_t end = ring.write.load(std::memory_order_acquire);
    int64_t read = ring.read.load(std::memory_order_relaxed);
    // Counters out of step (a read counter ahead of the writer, or more pending
    // than the ring holds) must not send the copy outside the ring.
    if (read > end) read = end;
    // With too much pending, the oldest frames are skipped and the newest ringful is kept.
    if (end - read > kRing) read = end - kRing;
    while (read < end) {
        const size_t n = (size_t)std::min<int64_t>((int64_t)kDrain, end - read);
        for (size_t j = 0; j < n; ++j) drainBuffer[j] = ring.frames[(read + (int64_t)j) & (kRing - 1)];
        read += (int64_t)n;
        // Published after the chunk is copied out, so its slots are not released while still being
        // read.
        ring.read.store(read, std::memory_order_release);
        size_t w = sampleRing.index;
        for (size_t j = 0; j < n; ++j) {
            // A non-finite sample would poison every bin of every later analysis.
            const float l = drainBuffer[j].l, r = drainBuffer[j].r;
            sampleRing.left[w] = std::isfinite(l) ? (double)l : 0.0;
            sampleRing.right[w] = std::isfinite(r) ? (double)r : 0.0;
            w = (w + 1) & (kHistory - 1);
        }
        sampleRing.index = w;
    }
    // Reached with a difference when the read counter was ahead of the writer: the loop did not
    // run, so the corrected value is stored here.
    if (ring.read.load(std::memory_order_relaxed) != read) ring.read.store(read, std::memory_order_release);
}

void AnalyzerFeed::Analyse(spec::Snapshot& out) {
    const size_t n = fftSize;
    out.sampleRate = plannedRate;
    out.fftSize = n;
    // The index is the next slot to write, so the newest n samples end just before it. Adding
    // kHistory first keeps the unsigned subtraction from going below zero: index 100 with n = 4096
    // starts at 12388.
    const size_t start = (sampleRing.index + kHistory - n) & (kHistory - 1);
    const double* L = sampleRing.left.data();
    const double* R = sampleRing.right.data();
    for (size_t i = 0; i < n; ++i) {
        const size_t s = (start + i) & (kHistory - 1);
        fftWork[i] = {L[s] * fftWindow[i], R[s] * fftWindow[i]};
    }
    spec::Fft(fftWork.data(), n, twiddles.data());
    spec::SplitLevels(fftWork.data(), n, windowSum, out);
}

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
