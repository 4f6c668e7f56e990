// The analyzer feed: the strip's analyzer ring drained into a sample history,
// a Hann-windowed FFT of the newest samples and the four level vectors.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "dsp/Meters.h"
#include "ui/graph/SpectrumDisplay.h"

namespace chstrip {
namespace spec {

// In-place iterative radix-2 transform, forward and unnormalised; n is a power
// of two and twiddles holds exp(-2 pi i k / n) for k < n / 2.
void Fft(std::complex<double>* x, size_t n, const std::complex<double>* twiddles);

// Levels of the two real spectra packed in x (left real, right imaginary) and of
// their mid and side, scaled so a full-scale sine on a bin reads 0 dB.
void SplitLevels(const std::complex<double>* x, size_t n, double windowSum, Snapshot& out);

}  // namespace spec

namespace ui {
namespace graph {

struct AnalyzerFeed {
    static constexpr size_t kHistory = 16384;
    static constexpr size_t kDrain = 8192;

    struct SampleRing {
        std::vector<double> left, right;
        size_t index = 0;
    };

    double plannedRate = 48000.0;
    size_t fftSize = 4096;
    SampleRing sampleRing;
    std::vector<double> fftWindow;
    double windowSum = 0.0;
    std::vector<std::complex<double>> fftWork;
    std::vector<std::complex<double>> twiddles;
    std::vector<AnalyzerFrame> drainBuffer;
    float fftClock = 0.0f;

    AnalyzerFeed();
    // Follows the strip's rate: 4096 up to 50 kHz, 8192 up to 100 kHz, else 16384.
    void Plan(double rate);
    // Takes every frame pending in the ring into the sample history.
    void Drain(AnalyzerRing& ring);
    // Windows the newest N samples, transforms them and fills the snapshot.
    void Analyse(spec::Snapshot& out);
    static size_t SizeFor(double rate);
};

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
