/*
 * Turns FFT snapshots into the levels an analyzer draws, one per screen column. Each update maps
 * columns to frequencies, reads the bins there into target, and then moves level toward target.
 * The automatic floor, the long-term average and the held peaks are also taken from target, so the
 * speed setting does not affect them. All of these carry over between calls, so update expects the
 * time elapsed since the previous one. A new column count or channel choice resets everything but
 * the floor.
 */
#include "ui/graph/SpectrumDisplay.h"

#include <algorithm>
#include <cmath>

namespace chstrip {
namespace spec {

// Neither table is in order of size: speed 3 is the slowest, and smoothing 4 is narrower than
// smoothing 1.
const double speedSeconds[4] = {0.55, 0.22, 0.07, 1.4};
const double smoothingOctaves[5] = {0.0, 1.0 / 12.0, 1.0 / 6.0, 1.0 / 3.0, 1.0 / 24.0};

namespace {

struct Knots {
    double t[4], f[4];
    int n = 0;
};

// An inner knot is kept only if it rises in both position and frequency, which keeps Map from
// dividing by zero between knots. With the default zeros both are dropped, leaving one logarithmic
// run from fMin to fMax.
Knots MakeKnots(const DisplaySettings& s) {
    Knots k;
    k.t[0] = 0.0;
    k.f[0] = s.fMin;
    k.n = 1;
    const bool first = s.p1 > 0.0 && s.p1 < 1.0 && s.f1 > s.fMin && s.f1 < s.fMax;
    if (first) {
        k.t[k.n] = s.p1;
        k.f[k.n++] = s.f1;
    }
    const bool beyond = first ? (s.f2 > s.f1 && s.p2 > s.p1) : s.f2 > s.fMin;
    if (s.p2 > 0.0 && s.f2 < s.fMax && s.p2 < 1.0 && beyond) {
        k.t[k.n] = s.p2;
        k.f[k.n++] = s.f2;
    }
    k.t[k.n] = 1.0;
    k.f[k.n++] = s.fMax;
    return k;
}

// Positions outside 0..1 continue the first or last segment, which update needs for the outer
// edges of the end columns. With only the end knots at 20 and 20000, x = 0.5 gives about 632 Hz.
double Map(const Knots& k, double x) {
    int a = 0;
    for (int j = 1; j < k.n - 1; ++j)
        if (k.t[j] < x) a = j;
    const int b = a + 1;
    return k.f[a] * std::pow(k.f[b] / k.f[a], (x - k.t[a]) / (k.t[b] - k.t[a]));
}

// L must not be empty, or size() - 1 would wrap around; update checks this first. NaN reads bin 0.
float Interpolated(const std::vector<float>& L, double x) {
    const size_t last = L.size() - 1;
    if (!(x >= 0.0)) return L[0];
    if (x > (double)last) return L[last];
    const size_t k = (size_t)x;
    const float a = L[k], b = L[std::min(k + 1, last)];
    return (float)(a + (b - a) * (x - (double)k));
}

// Limits the value before the cast, because converting a negative, NaN or oversized double to
// size_t is undefined.
size_t CapBin(double b, size_t last) {
    if (!(b > 0.0)) return 0;
    return b > (double)last ? last : (size_t)b;
}

// Interpolated running power sum; bin k covers k - 0.5 .. k + 0.5.
double Prefix(const std::vector<double>& P, size_t bins, double y) {
    // P[k] sums the bins below k, so y = k is the edge at bin position k - 0.5. Callers therefore
    // add 0.5 to a bin position.
    if (!(y >= 0.0)) return P[0];
    y = std::min(y, (double)bins);
    size_t k = (size_t)y;
    // At y = bins this uses the last bin with a fraction of 1, instead of reading past the sum's
    // final entry.
    if (k > bins - 1) k = bins - 1;
    return P[k] + (y - (double)k) * (P[k + 1] - P[k]);
}

}  // namespace

double MapColumn(const DisplaySettings& s, double x) { return Map(MakeKnots(s), x); }

void SpectrumDisplay::ClearHold() {
    std::fill(peak.begin(), peak.end(), displayFloor);
    std::fill(holdTime.begin(), holdTime.end(), 0.0);
}

void SpectrumDisplay::update(const Snapshot& snapshot, const DisplaySettings& settings, int columns,
                             double dt) {
    // Two columns at least, since the column step divides by C - 1.
    const size_t C = (size_t)std::max(columns, 2);
    dt = dt > 0.0 ? std::min(dt, 0.25) : 0.0;  // NaN counts as no time

    bool fresh = false;
    if (level[0].size() != C || settings.channels != lastChannels) {
        for (int t = 0; t < 2; ++t) {
            level[t].assign(C, displayFloor);
            target[t].assign(C, displayFloor);
        }
        peak.assign(C, displayFloor);
        averageDb.assign(C, displayFloor);
        averagePower.assign(C, 0.0);
        holdTime.assign(C, 0.0);
        fresh = true;
    } else if (settings.smoothing != lastSmoothing || snapshot.fftSize != lastFftSize) {
        // Here the levels jump to the new targets, but the average and held peaks stay.
        fresh = true;
    }
    lastChannels = settings.channels;
    lastSmoothing = settings.smoothing;
    lastFftSize = snapshot.fftSize;

    const int traces = settings.channels < 4 ? 1 : 2;
    const double W = smoothingOctaves[std::clamp(settings.smoothing, 0, 4)];
    const double tilt = std::isfinite(settings.tilt) ? std::clamp(settings.tilt, -6.0, 6.0) : 0.0;
    const Knots knots = MakeKnots(settings);
    const double u = 1.0 / (double)(C - 1);
    const double rate = snapshot.sampleRate;
    const double binHz = snapshot.fftSize > 0 ? rate / (double)snapshot.fftSize : 0.0;
    // Half the window's width as a ratio: 1/3 octave gives 1.122, so 1000 Hz covers about 891 to
    // 1122 Hz.
    const double spread = std::exp2(W * 0.5);

    for (int t = 0; t < traces; ++t) {
        // L+R reads spectra 0 and 1, M+S reads 2 and 3.
        int s = settings.channels < 4 ? settings.channels : (settings.channels == 4 ? t : t + 2);
        s = std::clamp(s, 0, 3);
        const std::vector<float>& L = snapshot.magnitudeDb[s];
        const size_t bins = L.size();
        const bool usable = bins > 0 && binHz > 0.0;
        if (W > 0.0 && usable) {
            // The list only grows and may be longer than this spectrum needs, which is why Prefix
            // is told the bin count.
            if (powerPrefix.size() < bins + 1) powerPrefix.resize(bins + 1);
            powerPrefix[0] = 0.0;
            for (size_t k = 0; k < bins; ++k)
                powerPrefix[k + 1] = powerPrefix[k] + std::pow(10.0, (double)L[k] / 10.0);
        }
        const size_t last = usable ? bins - 1 : 0;
        float* out = target[t].data();
        for (size_t i = 0; i < C; ++i) {
            const double fc = Map(knots, (double)i * u);
            float v = displayFloor;
            if (usable && fc < rate * 0.5) {
                bool interpolate = true;
                if (W > 0.0) {
                    const double lo = fc / spread / binHz, hi = fc * spread / binHz;
                    // A window narrower than one bin is interpolated instead. At 48 kHz and 4096
                    // points a bin is 11.7 Hz, so 1/3 octave averages from about 51 Hz up.
                    if (hi - lo >= 1.0) {
                        const double power =
                            (Prefix(powerPrefix, bins, hi + 0.5) - Prefix(powerPrefix, bins, lo + 0.5)) /
                            (hi - lo);
                        v = power > 1e-24 ? (float)(10.0 * std::log10(power)) : displayFloor;
                        interpolate = false;
                    }
                } else {
                    // Without smoothing a column takes the loudest bin within half a column either
                    // side, so a narrow tone is not lost between columns. At low frequencies there
                    // may be no bin in that span, and the level is interpolated.
                    const double fl = Map(knots, ((double)i - 0.5) * u);
                    const double fh = Map(knots, ((double)i + 0.5) * u);
                    const size_t j = CapBin(std::ceil(fl / binHz), last);
                    const size_t n = CapBin(std::floor(fh / binHz), last);
                    if (n >= j) {
                        v = displayFloor;
                        for (size_t k = j; k <= n; ++k) v = std::max(v, L[k]);
                        interpolate = false;
                    }
                }
                if (interpolate) v = Interpolated(L, fc / binHz);
            }
            // Levels at the floor get no tilt; NaN lands on the floor too.
            if (!(v > displayFloor)) {
                v = displayFloor;
            } else if (fc > 0.0 && tilt != 0.0) {
                // Tilt is in dB per octave around 1 kHz: 3 adds 6 dB at 4 kHz and takes 6 dB off
                // at 250 Hz.
                v = std::max(displayFloor, (float)(v + tilt * std::log2(fc / 1000.0)));
            }
            out[i] = v;
        }
    }

    // Ballistics: rise four times faster than fall.
    const double T = speedSeconds[std::clamp(settings.speed, 0, 3)];
    // The exponential makes the motion independent of frame rate. At speed 1 and 60 frames a
    // second, a level covers about 7% of the gap falling and 26% rising.
    const float fall = (float)(1.0 - std::exp(-dt / T));
    const float rise = (float)(1.0 - std::exp(-dt / (T * 0.25)));
    for (int t = 0; t < traces; ++t) {
        float* lv = level[t].data();
        const float* tg = target[t].data();
        if (fresh) {
            std::copy(tg, tg + C, lv);
            continue;
        }
        for (size_t i = 0; i < C; ++i) lv[i] += (tg[i] - lv[i]) * (tg[i] > lv[i] ? rise : fall);
    }

    // Automatic floor: glides toward the mean of the audible columns.
    const double ref = -45.6 - 2.13 * std::log2((double)std::max(snapshot.fftSize, (size_t)256) / 16384.0);
    // The initial -200 means not set yet, so the first update starts at the reference instead of
    // gliding up to it.
    if (floorDb <= -200.0) floorDb = ref;
    double sum = 0.0;
    size_t count = 0;
    for (int t = 0; t < traces; ++t)
        for (size_t i = 0; i < C; ++i)
            if (target[t][i] > -150.0f) {
                sum += target[t][i];
                ++count;
            }
    if (count > 0) {
        // When the mean is 40 dB or more under the reference the floor stays put, so silence does
        // not drag it down. Otherwise it glides with a 4 second time constant.
        const double m = sum / (double)count;
        if (m > ref - 40.0)
            floorDb += (std::clamp(m, ref - 24.0, ref + 18.0) - floorDb) * (1.0 - std::exp(-0.25 * dt));
    }

    // Long-term average, whatever the drawing shows.
    const double a = 1.0 - std::exp(-dt / std::max(0.5, settings.averageSeconds));
    for (size_t i = 0; i < C; ++i) {
        double p = 0.0;
        for (int t = 0; t < traces; ++t)
            if (target[t][i] > displayFloor) p += std::pow(10.0, (double)target[t][i] / 10.0);
        // Averages power rather than dB, and halves the sum when two traces are shown.
        averagePower[i] += (p / traces - averagePower[i]) * a;
        averageDb[i] = averagePower[i] > 1e-24 ? (float)(10.0 * std::log10(averagePower[i])) : displayFloor;
    }

    // Peak hold follows the targets, not the levels.
    if (!settings.peakHold) {
        ClearHold();
        return;
    }
    for (size_t i = 0; i < C; ++i) {
        const float v = traces == 2 ? std::max(target[0][i], target[1][i]) : target[0][i];
        if (peak[i] <= v) {
            peak[i] = v;
            holdTime[i] = 0.0;
        } else {
            // After the hold time the peak falls 18 dB a second, stopping at the current target; a
            // target that reaches it restarts the hold.
            holdTime[i] += dt;
            if (holdTime[i] > settings.holdSeconds) peak[i] = std::max((float)(peak[i] - 18.0 * dt), v);
        }
    }
}

}  // namespace spec
}  // namespace chstrip
