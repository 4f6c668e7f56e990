// The analyzer feed (plan, drain, FFT levels), the merged level histories and
// the graph tick that runs them, including its steady state without allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "dsp/Strip.h"
#include "tests/ui/EditorFixture.h"
#include "ui/graph/Analyzer.h"
#include "ui/graph/Histories.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::graph::AnalyzerFeed;
using chstrip::ui::test::EditorFixture;

#include "tests/AllocCounter.h"

namespace {

// Frames the audio thread would push, one per call, as the producer does.
template <class F>
void Push(AnalyzerRing& ring, int frames, F signal) {
    // The index given to the signal restarts at 0 on each call, so a signal that has to run on
    // across calls keeps its own phase, as GraphTick::Sine does.
    for (int i = 0; i < frames; ++i) {
        const auto [l, r] = signal(i);
        ring.Push(l, r);
    }
}

// Works for both history rings. It does not look at the read counter, so the caller must leave
// room: with write - read at kSize, the next point would land on the oldest unread one.
template <class Ring, class Point>
void PushPoint(Ring& ring, const Point& p) {
    // The counter runs on without wrapping and the mask picks the slot, which needs kSize to be a
    // power of two. It is stored last, so a reader that sees the new count finds the point already
    // filled in.
    const int64_t w = ring.write.load();
    ring.ring[w & (Ring::kSize - 1)] = p;
    ring.write.store(w + 1);
}

CompPoint Cp(float in, float out, float gr) {
    CompPoint p;
    p.inDb = in;
    p.outDb = out;
    p.gr = gr;
    return p;
}

// One analysis of `n` frames of the signal through a fresh feed planned for `rate`.
template <class F>
spec::Snapshot Analyse(double rate, F signal) {
    // Exactly fftSize frames go in, so the block analysed starts at i = 0 and holds none of the
    // fresh feed's empty history. A sine with a whole number of cycles in fftSize therefore falls
    // exactly on one bin.
    AnalyzerFeed feed;
    feed.Plan(rate);
    AnalyzerRing ring;
    Push(ring, (int)feed.fftSize, signal);
    feed.Drain(ring);
    spec::Snapshot s;
    feed.Analyse(s);
    return s;
}

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

TEST(AnalyzerFeed, PlanFollowsTheRate) {
    // The size doubles just past 50000 and 100000 Hz, and both limits still belong to the smaller
    // size. Bins thus stay about 12 Hz wide or finer at the higher rates: 50000 / 4096 is 12.2 Hz
    // and 192000 / 16384 is 11.7 Hz.
    const struct {
        double rate;
        size_t n;
    } cases[] = {{44100, 4096}, {48000, 4096},  {50000, 4096},   {50001, 8192},   {88200, 8192},
                 {96000, 8192}, {100000, 8192}, {100002, 16384}, {176400, 16384}, {192000, 16384}};
    for (const auto& c : cases) {
        AnalyzerFeed feed;
        feed.Plan(c.rate);
        EXPECT_EQ(feed.fftSize, c.n) << c.rate;
        EXPECT_EQ(feed.plannedRate, c.rate);
        EXPECT_EQ(feed.fftWindow.size(), c.n);
        EXPECT_EQ(feed.fftWork.size(), c.n);
        EXPECT_EQ(feed.twiddles.size(), c.n / 2);
        // The sum tells a periodic window from a symmetric one: for 4096 points it is 2048, where
        // the symmetric form gives 2047.5. The peak of exactly 1 at n / 2 below also holds only
        // for the periodic form.
        EXPECT_NEAR(feed.windowSum, c.n / 2.0, 1e-6);  // periodic Hann
        EXPECT_EQ(feed.fftWindow[0], 0.0);
        EXPECT_NEAR(feed.fftWindow[c.n / 2], 1.0, 1e-15);
    }
    AnalyzerFeed feed;
    EXPECT_EQ(feed.fftWindow.size(), 4096u);  // planned at creation
    // The address is kept to show later that a new rate with the same size did not reallocate the
    // window.
    const double* window = feed.fftWindow.data();
    feed.Plan(48001.0);  // within 1 Hz: nothing
    EXPECT_EQ(feed.plannedRate, 48000.0);
    feed.Plan(44100.0);  // new rate, same N: the window stays
    EXPECT_EQ(feed.plannedRate, 44100.0);
    EXPECT_EQ(feed.fftWindow.data(), window);
    // A rate that is not a number, or zero, is ignored and the last good plan stays in force.
    feed.Plan(std::nan(""));
    feed.Plan(0.0);
    EXPECT_EQ(feed.plannedRate, 44100.0);
}

TEST(AnalyzerFeed, FullScaleSinesOnBinsReadZeroDecibels) {
    for (double rate : {48000.0, 192000.0}) {
        const size_t n = AnalyzerFeed::SizeFor(rate);
        // Whole cycles per block keep a Hann-windowed sine within its own bin and the two beside
        // it, so bin 37 of the left channel and bin 100 of the right one should be empty. Bin 100
        // is 1171.875 Hz at both rates, since rate and size grow by the same factor of four.
        const size_t kl = 100, kr = 37;
        const spec::Snapshot s = Analyse(rate, [&](int i) {
            return std::pair<float, float>((float)std::sin(kTwoPi * kl * i / n),
                                           (float)std::cos(kTwoPi * kr * i / n));
        });
        ASSERT_EQ(s.fftSize, n);
        ASSERT_EQ(s.sampleRate, rate);
        for (const auto& v : s.magnitudeDb) ASSERT_EQ(v.size(), n / 2 + 1);
        // The spectra are indexed 0 left, 1 right, 2 mid, 3 side. Half an amplitude is 20
        // log10(0.5) = -6.02 dB, the value expected of mid and side below.
        EXPECT_NEAR(s.magnitudeDb[0][kl], 0.0, 0.01) << rate;
        EXPECT_NEAR(s.magnitudeDb[1][kr], 0.0, 0.01) << rate;
        EXPECT_LT(s.magnitudeDb[0][kr], -120.0f);  // the channels do not leak into each other
        EXPECT_LT(s.magnitudeDb[1][kl], -120.0f);
        EXPECT_NEAR(s.magnitudeDb[2][kl], -6.02, 0.01);  // mid and side carry half of each
        EXPECT_NEAR(s.magnitudeDb[3][kr], -6.02, 0.01);
    }
}

TEST(AnalyzerFeed, EdgeBinsAreScaledOnce) {
    const size_t n = 4096;
    // DC on the left, the highest frequency on the right.
    const spec::Snapshot s =
        Analyse(48000.0, [](int i) { return std::pair<float, float>(1.0f, i % 2 ? -1.0f : 1.0f); });
    // Bin 0 and bin n / 2 have no mirror image in a real signal's transform. Doubling them like
    // the bins between would read +6.02 dB here instead of 0.
    EXPECT_NEAR(s.magnitudeDb[0][0], 0.0, 0.01);
    EXPECT_NEAR(s.magnitudeDb[1][n / 2], 0.0, 0.01);
}

TEST(AnalyzerFeed, SilenceAndMonoGiveNothing) {
    const spec::Snapshot silent = Analyse(48000.0, [](int) { return std::pair<float, float>(0.0f, 0.0f); });
    // Zero magnitude has to give the finite floor of -240 dB exactly, not minus infinity.
    for (const auto& v : silent.magnitudeDb)
        for (float x : v) ASSERT_EQ(x, -240.0f);
    const spec::Snapshot mono = Analyse(48000.0, [](int i) {
        const float x = 0.5f * (float)std::sin(0.0123 * i) + 0.25f * (float)std::sin(0.71 * i);
        return std::pair<float, float>(x, x);
    });
    // Equal channels cancel to exactly zero in the side signal, so its bins sit on the floor and
    // not just near it.
    for (float x : mono.magnitudeDb[3]) ASSERT_EQ(x, -240.0f);
    // The slow sine lies at 0.0123 * 4096 / 2pi = 8.02 bins with amplitude 0.5, so bin 8 should
    // read near -6 dB.
    EXPECT_GT(mono.magnitudeDb[2][8], -20.0f);
}

TEST(AnalyzerFeed, NonFiniteSamplesDoNotPoisonTheSpectrum) {
    const spec::Snapshot s = Analyse(48000.0, [](int i) {
        // Each bin sums all samples of the block, so a single NaN or infinity let through would
        // spread over the whole spectrum. The left channel is bad for ten frames only, the right
        // one throughout.
        const float bad = i % 3 ? NAN : INFINITY;
        return std::pair<float, float>(i < 10 ? bad : 0.5f, -bad);
    });
    for (const auto& v : s.magnitudeDb)
        for (float x : v) ASSERT_TRUE(std::isfinite(x));
}

TEST(AnalyzerFeed, DrainKeepsTheNewestSamplesAndStaysInsideTheRing) {
    AnalyzerFeed feed;
    AnalyzerRing ring;
    Push(ring, AnalyzerRing::kSize + 50, [](int i) { return std::pair<float, float>((float)i, -(float)i); });
    ASSERT_EQ(ring.write.load(), AnalyzerRing::kSize);  // a full ring drops the rest
    feed.Drain(ring);
    EXPECT_EQ(ring.read.load(), ring.write.load());
    // The index names the slot to be written next, which in a full circular history holds the
    // oldest sample. The newest is one slot back; adding h before subtracting 1 keeps the unsigned
    // sum from going below zero at index 0.
    const size_t h = AnalyzerFeed::kHistory, at = feed.sampleRing.index;
    EXPECT_EQ(feed.sampleRing.left[(at + h - 1) % h], AnalyzerRing::kSize - 1.0);
    EXPECT_EQ(feed.sampleRing.left[at], double(AnalyzerRing::kSize - h));
    EXPECT_EQ(feed.sampleRing.right[at], -double(AnalyzerRing::kSize - h));

    // Counters out of step: more pending than the ring holds, or a reader ahead.
    ring.write.store(ring.read.load() + 10 * AnalyzerRing::kSize);
    feed.Drain(ring);
    EXPECT_EQ(ring.read.load(), ring.write.load());
    ring.read.store(ring.write.load() + 5);
    feed.Drain(ring);
    EXPECT_EQ(ring.read.load(), ring.write.load());
}

TEST(LevelHistories, PairsMergeByMaximaAndOddPointsWait) {
    CompHistory ring;
    std::vector<CompPoint> points;
    CompPoint pending;
    int pairs = 0;
    // Each field takes its own maximum, so the merged point can be one that never occurred: input
    // -10 and reduction 2 come from the first point, output -5 from the second.
    PushPoint(ring, Cp(-10, -30, 2));
    PushPoint(ring, Cp(-20, -5, 1));
    PushPoint(ring, Cp(-40, -40, 7));
    graph::DrainHistory(ring, points, pending, pairs);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].inDb, -10.0f);
    EXPECT_EQ(points[0].outDb, -5.0f);
    EXPECT_EQ(points[0].gr, 2.0f);
    // This counts the point waiting in `pending`, not the pairs made. Three points give one merged
    // point and leave one over; five points, in the reset test, give two merged points and also a
    // count of 1.
    EXPECT_EQ(pairs, 1);
    PushPoint(ring, Cp(-50, -35, 3));  // pairs with the one left over
    graph::DrainHistory(ring, points, pending, pairs);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].inDb, -40.0f);
    EXPECT_EQ(points[1].outDb, -35.0f);
    EXPECT_EQ(points[1].gr, 7.0f);

    DsHistory ds;
    std::vector<DsPoint> dsPoints;
    DsPoint dsPending;
    int dsPairs = 0;
    DsPoint a, b;
    a.levelDb[0] = -1;
    a.levelDb[2] = -3;
    a.gr[1] = 4;
    b.levelDb[1] = -2;
    b.levelDb[3] = -4;
    b.gr[0] = 5;
    PushPoint(ds, a);
    PushPoint(ds, b);
    graph::DrainHistory(ds, dsPoints, dsPending, dsPairs);
    ASSERT_EQ(dsPoints.size(), 1u);
    const DsPoint& m = dsPoints[0];
    // A merged level cannot be below either source, so a sum of exactly -10 means that all four
    // levels came through. It also needs the levels left unset to default to something lower.
    EXPECT_EQ(m.levelDb[0] + m.levelDb[1] + m.levelDb[2] + m.levelDb[3], -10.0f);
    EXPECT_EQ(m.gr[0], 5.0f);
    EXPECT_EQ(m.gr[1], 4.0f);
}

TEST(LevelHistories, TrimToTheNewest800PastTwelveHundred) {
    // One merged point is added to each list. 1199 becomes 1200 and stays whole; 1200 becomes
    // 1201, loses its oldest 401 and starts with the point numbered 401.
    for (size_t before : {1199u, 1200u}) {
        CompHistory ring;
        std::vector<CompPoint> points;
        for (size_t i = 0; i < before; ++i) points.push_back(Cp((float)i, 0, 0));
        CompPoint pending;
        int pairs = 0;
        PushPoint(ring, Cp(5000, 0, 0));
        PushPoint(ring, Cp(5000, 0, 0));
        graph::DrainHistory(ring, points, pending, pairs);
        if (before + 1 <= 1200) {
            EXPECT_EQ(points.size(), 1200u);  // at 1200 nothing is trimmed
        } else {
            ASSERT_EQ(points.size(), 800u);
            EXPECT_EQ(points.front().inDb, (float)(before + 1 - 800));
            EXPECT_EQ(points.back().inDb, 5000.0f);
        }
    }
    // A full ring after a long absence is taken in one call and trimmed once.
    CompHistory ring;
    // The list starts at the limit, and the loop stops pushing once the ring is full because
    // PushPoint has no check of its own. The last ten values are never stored, so the newest
    // merged point carries kSize - 1.
    std::vector<CompPoint> points(1200);
    CompPoint pending;
    int pairs = 0;
    for (int i = 0; i < CompHistory::kSize + 10; ++i)
        if (ring.write.load() - ring.read.load() < CompHistory::kSize) PushPoint(ring, Cp((float)i, 0, 0));
    graph::DrainHistory(ring, points, pending, pairs);
    EXPECT_EQ(points.size(), 800u);
    EXPECT_EQ(points.back().inDb, (float)(CompHistory::kSize - 1));
    EXPECT_LE(points.size(), graph::kHistoryCapacity);
}

namespace {

// Puts the fixture's editor in the graph view, with Layout run after the view is set. The tests
// then write plot rectangles and ring contents by hand and call TickGraph with the time step they
// want.
struct GraphTick : EditorFixture, ::testing::Test {
    GraphTick() {
        Set("ui.view", "graph");
        ed.Layout();
    }
    Strip& S() { return host.GetStrip(); }
    // A full-scale 1 kHz sine at 48000 Hz, equal in both channels. The phase is a member so that
    // successive calls join without a jump, which would smear the spectrum.
    void Sine(int frames) {
        Push(S().analyzer, frames, [this](int) {
            const float x = (float)std::sin(phase);
            phase += kTwoPi * 1000.0 / 48000.0;
            return std::pair<float, float>(x, x);
        });
    }
    double phase = 0.0;
};

}  // namespace

TEST_F(GraphTick, AnalysesEvery25MsWhileAnAnalyzerGraphShows) {
    ed.graphState.plotRects[kModEq] = Rect{10, 10, 600, 200};
    // 4096 frames fill one whole analysis block at 48 kHz.
    Sine(4096);
    ed.TickGraph(0.01f);
    ed.TickGraph(0.01f);
    EXPECT_TRUE(ed.graphState.spectrum.level[0].empty());  // 20 ms: not yet
    // The ring is emptied on ticks that do not analyse as well, so waiting for the 25 ms does not
    // leave it to fill up.
    EXPECT_EQ(S().analyzer.read.load(), S().analyzer.write.load());
    ed.TickGraph(0.01f);
    EXPECT_EQ(ed.graphState.spectrum.level[0].size(), 172u);  // (600 - 82) / 3
    // The clock goes back to zero and does not carry over the 5 ms by which 30 ms passed the
    // interval.
    EXPECT_EQ(ed.graphState.analyzerFeed.fftClock, 0.0f);
    // Bin 85 is 996 Hz and the tone falls at bin 85.33, so the reading is a little below 0 dB.
    EXPECT_GT(ed.graphState.snapshot.magnitudeDb[0][85], -3.0f);  // 1 kHz
    EXPECT_EQ(ed.graphState.spectrum.lastChannels, 4);            // L/R by default

    // Neither graph on screen: the clock runs on, the model clamps it later.
    ed.graphState.plotRects[kModEq].w = 0.0f;
    ed.graphState.plotRects[kModFilter].w = 0.0f;
    for (int i = 0; i < 10; ++i) ed.TickGraph(0.1f);
    EXPECT_NEAR(ed.graphState.analyzerFeed.fftClock, 1.0f, 1e-5);
    ed.graphState.plotRects[kModFilter].w = 300.0f;  // only the filter graph: 60 columns
    // A step of zero seconds still analyses, because the clock already stands at 1 s.
    ed.TickGraph(0.0f);
    EXPECT_EQ(ed.graphState.spectrum.level[0].size(), 60u);
    EXPECT_EQ(ed.graphState.analyzerFeed.fftClock, 0.0f);
}

TEST_F(GraphTick, SettingsComeFromTheAnalyzerValues) {
    ed.graphState.plotRects[kModEq] = Rect{10, 10, 2000, 200};
    // Values outside 0 to 5 are clamped: "9" acts as 5 and "-2" as 0. Each 30 ms tick is longer
    // than the interval, so every setting gets an analysis of its own.
    const struct {
        const char* ch;
        int channels;
    } cases[] = {{"0", 4}, {"1", 5}, {"2", 0}, {"3", 1}, {"4", 2}, {"5", 3}, {"9", 3}, {"-2", 4}};
    for (const auto& c : cases) {
        Set("ui.ana.ch", c.ch);
        ed.TickGraph(0.03f);
        EXPECT_EQ(ed.graphState.spectrum.lastChannels, c.channels) << c.ch;
    }
    // A width of 2000 would give (2000 - 82) / 3 = 639 columns; the count is capped at 320.
    EXPECT_EQ(ed.graphState.spectrum.level[0].size(), 320u);
    Set("ui.ana.hold", "0");
    Sine(4096);
    ed.TickGraph(0.03f);
    for (float p : ed.graphState.spectrum.peak) ASSERT_EQ(p, -200.0f);
}

TEST_F(GraphTick, ResetDropsWhatTheRingsHold) {
    for (int i = 0; i < 5; ++i) PushPoint(S().compHistory, Cp(-10, -10, 1));
    ed.TickGraph(0.0f);
    EXPECT_EQ(ed.graphState.compPoints.size(), 2u);
    EXPECT_EQ(ed.graphState.compPairCount, 1);
    for (int i = 0; i < 5; ++i) PushPoint(S().compHistory, Cp(-10, -10, 1));
    PushPoint(S().dsHistory, DsPoint{});
    Sine(100);
    // A count of -1 asks the tick for a reset. Both point lists, the waiting point and everything
    // unread in the three rings are dropped together, including what was pushed just before.
    ed.graphState.compPairCount = -1;
    ed.TickGraph(0.0f);
    EXPECT_TRUE(ed.graphState.compPoints.empty());
    EXPECT_TRUE(ed.graphState.dsPoints.empty());
    EXPECT_EQ(ed.graphState.compPairCount, 0);
    EXPECT_EQ(S().compHistory.read.load(), S().compHistory.write.load());
    EXPECT_EQ(S().dsHistory.read.load(), S().dsHistory.write.load());
    EXPECT_EQ(S().analyzer.read.load(), S().analyzer.write.load());
    PushPoint(S().compHistory, Cp(-10, -10, 1));  // the next point needs two new ones
    ed.TickGraph(0.0f);
    EXPECT_TRUE(ed.graphState.compPoints.empty());
    // The point pushed above is still waiting, so the count going back to 0 shows that this
    // request drops it too. The request clears itself once served.
    ed.graphState.graphResync = -1;  // the editor's own request when the shown strip changes
    ed.TickGraph(0.0f);
    EXPECT_EQ(ed.graphState.compPairCount, 0);
    EXPECT_EQ(ed.graphState.graphResync, 0);
}

TEST_F(GraphTick, SteadyTicksAllocateNothing) {
    ed.graphState.plotRects[kModEq] = Rect{10, 10, 1000, 200};
    ed.expert = true;
    Set("ui.ana.tilt", "3");
    // Two points are added per tick. The five warm-up ticks reach 1160, the 21st counted tick
    // passes 1200 and trims to 800, and the remaining 79 end at 958, below the 1150 checked at the
    // end.
    ed.graphState.compPoints.assign(1150, CompPoint{});
    auto tick = [&] {
        // 800 frames are one sixtieth of a second at 48 kHz, matching the tick's time step, so an
        // analysis comes on every second tick.
        Sine(800);
        for (int i = 0; i < 4; ++i) {
            PushPoint(S().compHistory, Cp(-10, -12, 2));
            PushPoint(S().dsHistory, DsPoint{});
        }
        ed.TickGraph(1.0f / 60.0f);
    };
    // The first ticks may allocate while buffers grow to their working size, so they run before
    // counting starts.
    for (int i = 0; i < 5; ++i) tick();
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 100; ++i) tick();  // crosses a trim of the compressor history
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_LT(ed.graphState.compPoints.size(), 1150u);
    // Without this the test could pass on ticks that never analysed.
    EXPECT_FALSE(ed.graphState.spectrum.level[0].empty());
}
