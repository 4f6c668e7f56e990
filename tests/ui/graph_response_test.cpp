// The filter and EQ curves the graphs draw against the engine's own modules: the engine's
// sections are prepared from the same parameters, their coefficients probed through the
// engine's processing step into a state-space form, and that form evaluated on the unit circle.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/Params.h"
#include "common/Settings.h"
#include "dsp/Eq.h"
#include "dsp/Filters.h"
#include "dsp/SettingsBuilders.h"
#include "ui/graph/Responses.h"

namespace chstrip {
namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// A linear time-invariant step y = C s + D x, s' = A s + B x, learnt by probing a step function
// with unit states and a unit input; magnitude at f by H(z) = C (zI - A)^-1 B + D.
struct StateSpace {
    // Number of states in use, 1 or 2. With n at 1 only the index 0 entries are filled and read;
    // the rest stay zero.
    int n = 0;
    double A[2][2] = {}, B[2] = {}, C[2] = {}, D = 0;
    // Evaluates the transfer function at the point on the unit circle for f: z is 1 at 0 Hz and -1
    // at half the rate. The result is a linear gain, so sections in series combine by multiplying.
    double Magnitude(double f, double rate) const {
        const cd z = std::polar(1.0, 2.0 * kPi * f / rate);
        // With a single state the matrix inverse is a plain division.
        if (n == 1) return std::abs(C[0] * B[0] / (z - A[0][0]) + D);
        // The four entries of zI - A, which is why the off-diagonal ones change sign.
        const cd a = z - A[0][0], b = -A[0][1], c = -A[1][0], d = z - A[1][1];
        const cd det = a * d - b * c;
        // v = (zI - A)^-1 B, written out with the 2x2 inverse [d -b; -c a] / det.
        const cd v0 = (d * B[0] - b * B[1]) / det, v1 = (-c * B[0] + a * B[1]) / det;
        return std::abs(C[0] * v0 + C[1] * v1 + D);
    }
};

// Runs one step three times, each with a single 1 among state 1, state 2 and the input. As the
// step is linear, each run isolates one column: from ic1 = 1 alone, the states left behind are A's
// first column and the output is C[0]. The input run gives B and D the same way.
StateSpace ProbeSvf(const SvfCoefs& k) {
    StateSpace m;
    m.n = 2;
    for (int j = 0; j < 3; ++j) {
        // A fresh filter for each run, since Process leaves its new states in ic1 and ic2 and they
        // would mix into the next probe.
        Svf s;
        s.ic1 = j == 0 ? 1.0f : 0.0f;
        s.ic2 = j == 1 ? 1.0f : 0.0f;
        const float y = s.Process(j == 2 ? 1.0f : 0.0f, k);
        if (j < 2) {
            m.A[0][j] = s.ic1, m.A[1][j] = s.ic2, m.C[j] = y;
        } else {
            m.B[0] = s.ic1, m.B[1] = s.ic2, m.D = y;
        }
    }
    return m;
}

// The one-pole slope through the filter module's own stage (one channel, fade settled on).
StateSpace ProbeOnePole(const SlopeFilter& prepared) {
    StateSpace m;
    m.n = 1;
    for (int j = 0; j < 2; ++j) {
        // Works on a copy because the stage overwrites the pole's state; the second probe must
        // start from the prepared filter again.
        SlopeFilter f = prepared;
        SwitchFade fade;
        fade.Snap(true);
        f.onePoleState[0] = j == 0 ? 1.0f : 0.0f;
        // The stage works in place: io[0] goes in as the probe and comes back as the output.
        float io[2] = {j == 1 ? 1.0f : 0.0f, 0.0f};
        FilterModule::Stage(f, fade, io, 1);
        if (j == 0)
            m.A[0][0] = f.onePoleState[0], m.C[0] = io[0];
        else
            m.B[0] = f.onePoleState[0], m.D = io[0];
    }
    return m;
}

// Magnitude of the whole filter module at f: the product over the sections of each filter that is
// switched on. A filter that is off contributes a factor of 1, so with both off the result is 1,
// or 0 dB.
double EngineFilter(const FilterModule& fm, const FilterSettings& s, double f, double rate) {
    double mag = 1.0;
    for (int w = 0; w < 2; ++w) {
        const SlopeFilter& sf = w == 0 ? fm.highPass : fm.lowPass;
        if (!(w == 0 ? s.hpfOn : s.lpfOn)) continue;
        // A count of zero marks the one-pole slope, which has its own probe; the section loop
        // below then does nothing.
        const int n = SlopeFilter::SectionCount(sf.slope);
        if (n == 0) mag *= ProbeOnePole(sf).Magnitude(f, rate);
        for (int i = 0; i < n; ++i) mag *= ProbeSvf(sf.coefs[0][i]).Magnitude(f, rate);
    }
    return mag;
}

// 100 points evenly spaced on a log scale, about 7% apart: i = 0 gives 20 Hz and i = 99 gives 20 *
// 1000 = 20000 Hz, still below half of the lowest rate tested, 22050 Hz.
std::vector<double> LogFrequencies() {
    std::vector<double> f(100);
    for (int i = 0; i < 100; ++i) f[(size_t)i] = 20.0 * std::pow(1000.0, i / 99.0);
    return f;
}

double Db(double x) { return 20.0 * std::log10(x); }

TEST(GraphResponses, FilterCurveMatchesTheEngineWithinAHundredthOfADecibel) {
    struct Case {
        int slopeIndex, console;
        float hp, lp, resHp, resLp;
        bool hpOn, lpOn;
    } cases[] = {
        {0, 0, 80, 12000, 0, 0, true, true},    {1, 0, 120, 9000, 0, 0, true, true},
        {2, 1, 300, 6000, 40, 0, true, true},   {3, 2, 800, 4000, 0, 100, true, true},
        {3, 3, 40, 16000, 60, 60, true, false}, {1, 2, 20, 18000, 100, 100, false, true},
        {0, 0, 20, 300, 0, 0, true, true},
    };
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " slope " << c.slopeIndex << " console " << c.console
                                            << " hp " << c.hp << " lp " << c.lp);
            ParamArray v = DefaultParams();
            v[p::ExpertMode] = 1.0f;
            v[1] = 1.0f;
            v[2] = c.hpOn ? 1.0f : 0.0f;
            v[3] = c.hp;
            v[4] = c.lpOn ? 1.0f : 0.0f;
            v[5] = c.lp;
            v[6] = (float)c.slopeIndex;
            v[83] = (float)c.console;
            v[230] = c.resHp;
            v[231] = c.resLp;
            const FilterSettings engineSettings = MakeFilterSettings(v, true);
            // The probe reads only the first set of coefficients, so the comparison counts on this
            // detune being zero. A nonzero value stops the test here instead of showing up as a
            // curve mismatch.
            ASSERT_EQ(engineSettings.hpfDetune[0], 0.0f);
            FilterModule fm;
            fm.Prepare(rate, engineSettings);
            const FilterSettings shown = ui::graph::FilterDisplaySettings(v, true);
            for (double f : LogFrequencies()) {
                // The floor of 1e-9, or -180 dB, keeps the logarithm finite if the engine's
                // magnitude reaches zero.
                const double engine = Db(std::max(EngineFilter(fm, engineSettings, f, rate), 1e-9));
                const double graph = Db(ui::graph::FilterResponse(shown, f, rate));
                // The first mismatch ends the whole test, remaining cases and rates included; the
                // trace above names the one that failed.
                ASSERT_NEAR(graph, engine, 0.01) << f << " Hz";
            }
        }
    }
}

TEST(GraphResponses, EqCurveMatchesTheEngineWithinAHundredthOfADecibel) {
    struct Case {
        bool expert;
        int console;
        float gains[4];
        int types[4];  // expert band types (223..226)
        bool shelves[2];
        bool on[4];
    } cases[] = {
        {false, 0, {4, -6, 3, 8}, {0, 0, 0, 0}, {false, false}, {true, true, true, true}},
        {false, 0, {-9, 2, -4, -3}, {0, 0, 0, 0}, {true, true}, {true, false, true, true}},
        {true, 0, {6, -5, 7, 9}, {1, 2, 3, 1}, {true, true}, {true, true, true, true}},  // resonant shelves
        {true, 1, {-7, 6, -8, -6}, {1, 0, 2, 0}, {true, false}, {true, true, true, true}},
        {true, 4, {10, -3, 5, 4}, {0, 3, 0, 1}, {true, true}, {true, true, false, true}},
        {true, 2, {0, 0, 0, 0}, {0, 0, 0, 0}, {false, false}, {false, false, false, false}},
    };
    for (double rate : {44100.0, 48000.0, 192000.0}) {
        for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
            const Case& c = cases[k];
            SCOPED_TRACE(testing::Message() << rate << " case " << k);
            ParamArray v = DefaultParams();
            v[p::ExpertMode] = c.expert ? 1.0f : 0.0f;
            v[83] = (float)c.console;
            v[26] = 1.0f;
            // Band parameters lie six apart: the on switches are 27, 33, 39 and 45, the gains 30,
            // 36, 42 and 48. The expert types are consecutive.
            for (int b = 0; b < 4; ++b) {
                v[(size_t)(27 + 6 * b)] = c.on[b] ? 1.0f : 0.0f;
                v[(size_t)(30 + 6 * b)] = c.gains[b];
                v[(size_t)(223 + b)] = (float)c.types[b];
            }
            // Only the first and last bands have a shelf switch: 28, and 28 + 6 * 3 = 46.
            v[28] = c.shelves[0] ? 1.0f : 0.0f;
            v[46] = c.shelves[1] ? 1.0f : 0.0f;
            // The same settings feed both the engine and the graph, so a difference can only come
            // from how each turns them into a response.
            const EqSettings s = MakeEqSettings(v, c.expert, -1);
            EqModule eq;
            eq.Prepare(rate, s);
            for (double f : LogFrequencies()) {
                double engine = 1.0;
                for (int b = 0; b < 4; ++b) {
                    // The on switch is not consulted here: whatever a switched-off band does is
                    // read from its prepared coefficients. Extra sections, if the band has some,
                    // multiply on top.
                    engine *= ProbeSvf(eq.mainCoefs[0][b]).Magnitude(f, rate);
                    for (int e = 0; e < eq.extraCount[b]; ++e)
                        engine *= ProbeSvf(eq.extraCoefs[0][b][e]).Magnitude(f, rate);
                }
                const double graph = ui::graph::EqResponse(s, f, rate);
                ASSERT_NEAR(Db(graph), Db(engine), 0.01) << f << " Hz";
            }
        }
    }
}

// The memo computes again whenever any number of its key differs to the bit, or the count does,
// and never keeps what a key too long for it was computed from.
TEST(GraphResponses, ColumnMemoComputesAgainOnAnyChangedInput) {
    ui::graph::ColumnMemo memo;
    int computed = 0;
    // Deliberately not part of the key: it changes at every step, so values kept from an earlier
    // step can be told from new ones.
    double scale = 1.0;
    auto get = [&](ui::graph::ColumnMemo::Key key, int count) {
        return memo.Values(key, count, [&](int j) {
            ++computed;
            return scale * j;
        });
    };
    auto key = [](double a, double b) {
        ui::graph::ColumnMemo::Key k;
        k << a << b;
        return k;
    };
    // Order matters, as each step is judged against what the one before left in the memo. 0.0 and
    // -0.0 compare equal as numbers but differ in their sign bit, so that change must compute
    // again.
    struct Step {
        ui::graph::ColumnMemo::Key key;
        int count;
        bool computes;
    } steps[] = {
        {key(1, 2), 3, true},   {key(1, 2), 3, false},   {key(1, 2.5), 3, true},   {key(1, 2.5), 4, true},
        {key(0.0, 2), 4, true}, {key(-0.0, 2), 4, true}, {key(-0.0, 2), 4, false},
    };
    std::vector<double> last;
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        scale = (double)i + 1.0;
        computed = 0;
        const std::vector<double> v = get(steps[i].key, steps[i].count);
        ASSERT_EQ(v.size(), (size_t)steps[i].count);
        if (steps[i].computes) {
            EXPECT_EQ(computed, steps[i].count);
            // The third step has scale 3 and count 3, so its last value must be 3 * 2 = 6; an
            // older result would end in another number.
            EXPECT_EQ(v.back(), scale * (steps[i].count - 1));
        } else {
            EXPECT_EQ(computed, 0);
            // The scale has moved on, yet the earlier values must come back unchanged.
            EXPECT_EQ(v, last);
        }
        last = v;
    }
    ui::graph::ColumnMemo::Key full;
    // The loop includes kMax itself, so it pushes kMax + 1 numbers, one more than the key holds.
    for (size_t i = 0; i <= ui::graph::ColumnMemo::Key::kMax; ++i) full << (double)i;
    // The second round is the telling one: had the first result been kept, the identical key would
    // compute nothing.
    for (int round = 0; round < 2; ++round) {
        computed = 0;
        get(full, 2);
        EXPECT_EQ(computed, 2) << round;
    }
}

}  // namespace
}  // namespace chstrip
