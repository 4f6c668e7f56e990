// The analyzer's display model: column map, column levels, tilt, ballistics,
// floor, average and peak hold.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/graph/SpectrumDisplay.h"

using namespace chstrip::spec;

namespace {

// Every trace gets n / 2 + 1 bins at one level, for the default size 2049 bins about 11.72 Hz
// apart.
Snapshot Flat(float db, double rate = 48000.0, size_t n = 4096) {
    Snapshot s;
    s.sampleRate = rate;
    s.fftSize = n;
    for (auto& v : s.magnitudeDb) v.assign(n / 2 + 1, db);
    return s;
}

DisplaySettings Settings(int channels = 0) {
    DisplaySettings d;
    d.channels = channels;
    return d;
}

// The centre frequency of column i, evenly spaced in log frequency: column 0 is 20 Hz and the last
// 20 kHz. It needs at least two columns, as it divides by columns - 1.
double Fc(int i, int columns) { return 20.0 * std::pow(1000.0, (double)i / (columns - 1)); }

// The comparison is exact. A failed ASSERT leaves just this helper, so the calling test carries
// on.
void ExpectAll(const std::vector<float>& v, float want, const char* what) {
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], want) << what << " column " << i;
}

}  // namespace

TEST(SpectrumDisplay, SilentFirstUpdateSitsOnTheFloorWhateverTheTilt) {
    SpectrumDisplay m;
    DisplaySettings d = Settings(0);
    d.tilt = 6.0;
    // -240 dB lies below the -200 floor, and the tilt adds at most about 26 dB at 20 kHz, so every
    // column must still read -200.
    m.update(Flat(-240.0f), d, 320, 0.025);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(m.level[t].size(), 320u);
        ASSERT_EQ(m.target[t].size(), 320u);
        ExpectAll(m.level[t], -200.0f, "level");
        ExpectAll(m.target[t], -200.0f, "target");
    }
    ExpectAll(m.peak, -200.0f, "peak");
    ExpectAll(m.averageDb, -200.0f, "average");
    EXPECT_NEAR(m.floorDb, -41.34, 1e-9);
}

TEST(SpectrumDisplay, ColumnCountBelowTwoAndDtClamps) {
    for (int columns : {1, 0, -5}) {
        SpectrumDisplay m;
        m.update(Flat(-60.0f), Settings(0), columns, 0.025);
        EXPECT_EQ(m.level[0].size(), 2u);
        EXPECT_EQ(m.level[1].size(), 2u);
        EXPECT_EQ(m.holdTime.size(), 2u);
        // Two columns span exactly 20 Hz and 20 kHz.
        EXPECT_EQ(m.target[0][0], -60.0f);
    }
    // dt = 1 behaves as 0.25, dt = -1 (and NaN) as 0.
    auto run = [](double dt2) {
        // The first update is fresh and jumps to -60, so only the second one depends on dt2.
        SpectrumDisplay m;
        m.update(Flat(-60.0f), Settings(0), 100, 0.025);
        m.update(Flat(-20.0f), Settings(0), 100, dt2);
        return m;
    };
    SpectrumDisplay a = run(1.0), b = run(0.25);
    EXPECT_EQ(a.level[0], b.level[0]);
    EXPECT_EQ(a.averagePower, b.averagePower);
    EXPECT_EQ(a.floorDb, b.floorDb);
    for (double dt : {-1.0, std::nan("")}) {
        SpectrumDisplay m;
        m.update(Flat(-20.0f), Settings(0), 100, 0.025);
        const std::vector<double> avg = m.averagePower;
        // With no time passing, levels, average and hold times stay put although the input drops
        // by 40 dB.
        m.update(Flat(-60.0f), Settings(0), 100, dt);
        ExpectAll(m.level[0], -20.0f, "level stays");
        EXPECT_EQ(m.averagePower, avg);
        for (double h : m.holdTime) ASSERT_EQ(h, 0.0);
        // A peak follows a louder target without waiting for time to pass, so it rises even at dt
        // 0.
        m.update(Flat(-10.0f), Settings(0), 100, dt);
        ExpectAll(m.peak, -10.0f, "peaks still rise");
    }
}

TEST(SpectrumDisplay, ColumnLevelsInterpolateLowAndTakeMaximaHigh) {
    // A ramp in dB over the bins shows which bins a column reads.
    Snapshot s = Flat(0.0f);
    for (size_t k = 0; k < s.magnitudeDb[0].size(); ++k) s.magnitudeDb[0][k] = -100.0f + 0.01f * (float)k;
    const int C = 320;
    // Bins are 11.72 Hz apart, which puts column 0's 20 Hz at bin 1.71, between two bins, and its
    // expected level at about -99.983.
    const double binHz = 48000.0 / 4096.0;
    SpectrumDisplay m;
    m.update(s, Settings(0), C, 0.025);
    // Column 0: no bin centre inside, linear in dB at the centre.
    EXPECT_NEAR(m.target[0][0], -100.0 + 0.01 * (Fc(0, C) / binHz), 1e-4);
    // Column 300: several bins, the highest (here the upper edge's) wins.
    const double fh = 20.0 * std::pow(1000.0, (300 + 0.5) / (C - 1));
    // The upper edge of column 300 is about 13398 Hz or bin 1143.3, so bin 1143 is the highest
    // inside and the column reads -88.57.
    EXPECT_NEAR(m.target[0][300], -100.0 + 0.01 * std::floor(fh / binHz), 1e-4);
    // A full-scale sine on a bin reads 0 dB in its column.
    Snapshot sine = Flat(-240.0f);
    sine.magnitudeDb[0][853] = 0.0f;  // ~10 kHz
    m.update(sine, Settings(0), C, 0.025);
    // A column takes its loudest bin and not a mean, so one bin at 0 dB keeps its full level among
    // neighbours at -240.
    float best = -300.0f;
    for (float v : m.target[0]) best = std::max(best, v);
    EXPECT_EQ(best, 0.0f);
}

TEST(SpectrumDisplay, ColumnsAtOrAboveNyquistStayOnTheFloor) {
    SpectrumDisplay m;
    DisplaySettings d = Settings(0);
    d.tilt = 6.0;
    // At 32 kHz the spectrum ends at 16 kHz while the columns go on to 20 kHz. The tilt must not
    // lift those off the floor; at the low end it takes -30 down to about -64, still well above
    // the -100 bound.
    m.update(Flat(-30.0f, 32000.0), d, 200, 0.025);
    for (int i = 0; i < 200; ++i) {
        if (Fc(i, 200) >= 16000.0)
            EXPECT_EQ(m.target[0][i], -200.0f) << i;
        else
            EXPECT_GT(m.target[0][i], -100.0f) << i;
    }
}

TEST(SpectrumDisplay, TiltPivotsAtOneKilohertz) {
    SpectrumDisplay m;
    DisplaySettings d = Settings(0);
    d.tilt = 9.0;  // clamps to 6
    m.update(Flat(-60.0f), d, 320, 0.025);
    // At 6 dB per octave around 1 kHz, column 0 reads about -93.9 and column 319 about -34.1.
    for (int i : {0, 100, 319})
        EXPECT_NEAR(m.target[0][i], -60.0 + 6.0 * std::log2(Fc(i, 320) / 1000.0), 1e-3) << i;
}

TEST(SpectrumDisplay, SmoothingAveragesPower) {
    // Equal powers average to themselves; a lone bin spreads over the window.
    SpectrumDisplay m;
    DisplaySettings d = Settings(0);
    d.smoothing = 3;  // 1/3 octave
    m.update(Flat(-60.0f), d, 320, 0.025);
    EXPECT_NEAR(m.target[0][319], -60.0, 0.01);
    Snapshot s = Flat(-240.0f);
    // Bin 1000 is near 11.7 kHz, where a third of an octave spans about 230 bins. The power of one
    // bin spread over them is roughly -23.6 dB, between the two bounds below.
    s.magnitudeDb[0][1000] = 0.0f;
    m.update(s, d, 320, 0.025);
    float best = -300.0f;
    for (float v : m.target[0]) best = std::max(best, v);
    EXPECT_LT(best, -10.0f);
    EXPECT_GT(best, -30.0f);
}

TEST(SpectrumDisplay, BallisticsRiseFourTimesFasterThanFall) {
    const double dt = 0.025, T = 0.22;
    SpectrumDisplay m;
    m.update(Flat(-60.0f), Settings(0), 100, dt);  // fresh: jumps
    ExpectAll(m.level[0], -60.0f, "fresh");
    m.update(Flat(-20.0f), Settings(0), 100, dt);
    // The rise uses a quarter of T, 0.055 s: one step covers 36.5 % of the 40 dB and ends near
    // -45.4.
    const double up = -60.0 + 40.0 * (1.0 - std::exp(-dt / (T * 0.25)));
    EXPECT_NEAR(m.level[0][50], up, 1e-3);
    m.update(Flat(-100.0f), Settings(0), 100, dt);
    // The fall starts from the level reached, not from the last target, and covers 10.7 % of the
    // way to -100, ending near -51.3.
    EXPECT_NEAR(m.level[0][50], up + (-100.0 - up) * (1.0 - std::exp(-dt / T)), 1e-3);
}

TEST(SpectrumDisplay, FloorGlidesOnlyTowardAudibleSpectra) {
    SpectrumDisplay m;
    const double ref = -41.34;
    // The mean of -90 is below ref - 40 = -81.34, so five seconds of it leave the floor where it
    // started.
    for (int i = 0; i < 20; ++i) m.update(Flat(-90.0f), Settings(0), 100, 0.25);  // mean <= ref - 40
    EXPECT_NEAR(m.floorDb, ref, 1e-9);
    m.update(Flat(-10.0f), Settings(0), 100, 0.25);  // mean clamps to ref + 18
    // The target is held at ref + 18 = -23.34, and 0.25 s against a 4 s time constant moves the
    // floor up by about 1.09 dB.
    EXPECT_NEAR(m.floorDb, ref + 18.0 * (1.0 - std::exp(-0.0625)), 1e-9);
    SpectrumDisplay big;
    // Another sample rate and FFT size start from another resting floor, even with a silent
    // spectrum.
    big.update(Flat(-240.0f, 192000.0, 16384), Settings(0), 100, 0.1);
    EXPECT_NEAR(big.floorDb, -45.6, 1e-9);
}

TEST(SpectrumDisplay, AverageOfTwoTracesIsTheirMeanPower) {
    Snapshot s = Flat(-240.0f);
    s.magnitudeDb[0].assign(2049, -20.0f);
    SpectrumDisplay m;
    // 100 seconds in all, long enough for the slow average to settle. One trace at power 0.01 and
    // one near zero average to 0.005, or -23.01 dB.
    for (int i = 0; i < 400; ++i) m.update(s, Settings(4), 100, 0.25);
    EXPECT_NEAR(m.averageDb[50], -20.0 - 10.0 * std::log10(2.0), 0.01);
}

TEST(SpectrumDisplay, RestartsOnChannelsOrColumnsButNotOnSmoothing) {
    auto loud = [] {
        SpectrumDisplay m;
        m.update(Flat(-20.0f), Settings(4), 100, 0.1);
        m.update(Flat(-80.0f), Settings(4), 100, 0.1);  // peaks held at -20
        return m;
    };
    SpectrumDisplay a = loud();
    a.update(Flat(-80.0f), Settings(5), 100, 0.1);
    ExpectAll(a.peak, -80.0f, "channels 4 -> 5 restarts peaks");
    // The average restarts from zero power too: 0.1 s against a 10 s time constant lets in about 1
    // % of the -80 dB, giving roughly -100.
    EXPECT_NEAR(a.averageDb[50], -80.0 + 10.0 * std::log10(1.0 - std::exp(-0.01)), 0.01);

    SpectrumDisplay b = loud();
    DisplaySettings smooth = Settings(4);
    smooth.smoothing = 1;
    b.update(Flat(-80.0f), smooth, 100, 0.1);
    ExpectAll(b.peak, -20.0f, "smoothing keeps peaks");
    EXPECT_EQ(b.level[0], b.target[0]);  // but levels jump

    SpectrumDisplay c = loud();
    c.update(Flat(-80.0f), Settings(4), 120, 0.1);
    EXPECT_EQ(c.peak.size(), 120u);
    ExpectAll(c.peak, -80.0f, "column change restarts");

    SpectrumDisplay one;
    // The snapshot holds -20 dB in both traces, but this channel setting shows one, so the other
    // must rest on the floor.
    one.update(Flat(-20.0f), Settings(2), 100, 0.1);
    ExpectAll(one.level[1], -200.0f, "second trace unused");
    ExpectAll(one.target[1], -200.0f, "second trace unused");
}

TEST(SpectrumDisplay, PeakHoldsThenFalls) {
    SpectrumDisplay m;
    m.update(Flat(-20.0f), Settings(0), 100, 0.25);
    for (int i = 0; i < 8; ++i) m.update(Flat(-80.0f), Settings(0), 100, 0.25);  // 2.0 s: still held
    ExpectAll(m.peak, -20.0f, "held");
    m.update(Flat(-80.0f), Settings(0), 100, 0.25);  // 2.25 s: falls 18 dB/s
    // The hold is over after 2.0 s, so this one step of 0.25 s takes off 18 * 0.25 = 4.5 dB.
    EXPECT_NEAR(m.peak[50], -24.5f, 1e-4);
    // Twenty more steps could take off 90 dB, down to -114.5, but the fall stops at the target of
    // -80.
    for (int i = 0; i < 20; ++i) m.update(Flat(-80.0f), Settings(0), 100, 0.25);
    ExpectAll(m.peak, -80.0f, "never below the target");

    DisplaySettings off = Settings(0);
    off.peakHold = false;
    m.update(Flat(-20.0f), off, 100, 0.25);
    ExpectAll(m.peak, -200.0f, "off");
    // The peaks start again from the floor they were put on while off, so they read -50 and not
    // the earlier -20.
    m.update(Flat(-50.0f), Settings(0), 100, 0.25);
    ExpectAll(m.peak, -50.0f, "on again rises at once");
}

TEST(SpectrumDisplay, ColumnMapBreakpoints) {
    DisplaySettings d;
    // Without breakpoints the middle is the geometric mean of 20 Hz and 20 kHz, about 632 Hz.
    EXPECT_NEAR(MapColumn(d, 0.5), 20.0 * std::sqrt(1000.0), 1e-9);
    d.p1 = 0.5;
    d.f1 = 1000.0;
    EXPECT_NEAR(MapColumn(d, 0.5), 1000.0, 1e-9);
    // Each side of the knot is interpolated in log frequency by itself: halfway from 20 to 1000 Hz
    // is about 141 Hz, and halfway from 1000 Hz to 20 kHz about 4472 Hz.
    EXPECT_NEAR(MapColumn(d, 0.25), 20.0 * std::sqrt(50.0), 1e-9);
    EXPECT_NEAR(MapColumn(d, 0.75), 1000.0 * std::sqrt(20.0), 1e-9);
    // A second breakpoint below the first is no knot; a first one out of range neither.
    d.p2 = 0.4;
    d.f2 = 5000.0;
    EXPECT_NEAR(MapColumn(d, 0.75), 1000.0 * std::sqrt(20.0), 1e-9);
    DisplaySettings bad;
    bad.p1 = 0.5;
    bad.f1 = 30000.0;
    EXPECT_NEAR(MapColumn(bad, 0.5), 20.0 * std::sqrt(1000.0), 1e-9);
    bad.p2 = 0.5;
    bad.f2 = 2000.0;  // with the first off, beyond fMin is enough
    EXPECT_NEAR(MapColumn(bad, 0.5), 2000.0, 1e-9);
}
