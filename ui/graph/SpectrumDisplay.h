// One FFT result and the analyzer's display model: levels per screen column
// with smoothing, tilt, ballistics, an automatic floor, a long-term average
// and a peak hold. Plain data; knows nothing of drawing or of the editor.
#pragma once

#include <cstddef>
#include <vector>

namespace chstrip {
namespace spec {

constexpr float displayFloor = -200.0f;
extern const double speedSeconds[4];
extern const double smoothingOctaves[5];

// Levels of bins 0..N/2 for left, right, mid and side; -240 stands for nothing.
struct Snapshot {
    double sampleRate = 48000.0;
    size_t fftSize = 4096;
    std::vector<float> magnitudeDb[4];
};

struct DisplaySettings {
    int channels = 4;  // 0 L, 1 R, 2 M, 3 S, 4 L+R, 5 M+S
    double tilt = 0.0;
    int speed = 1;
    int smoothing = 0;
    bool peakHold = true;
    double holdSeconds = 2.0;
    double averageSeconds = 10.0;
    double fMin = 20.0, fMax = 20000.0;
    double f1 = 0.0, p1 = 0.0, f2 = 0.0, p2 = 0.0;
};

struct SpectrumDisplay {
    std::vector<float> level[2];
    std::vector<float> target[2];
    std::vector<float> peak;
    std::vector<float> averageDb;
    std::vector<double> averagePower;
    std::vector<double> holdTime;
    std::vector<double> powerPrefix;
    double floorDb = -200.0;
    int lastChannels = -1;
    int lastSmoothing = -1;
    size_t lastFftSize = 0;

    void update(const Snapshot& snapshot, const DisplaySettings& settings, int columns, double dt);
    // Drops every held peak.
    void ClearHold();
};

// The column map: position 0..1 to frequency, logarithmic between knots.
double MapColumn(const DisplaySettings& s, double x);

}  // namespace spec
}  // namespace chstrip
