/*
 * Checks how TevrinResShelf turns a shelf type, a frequency and a gain in dB into stages, each
 * with a frequency multiplier, a gain and a Q. High shelf results are compared with written-out
 * numbers and low shelf results with the table tevrin::kLfRes, whose own shape is checked too.
 * Sweeps then look for jumps between neighbouring results, and a walk through many settings
 * compares the overload that takes a ResShelfMemo with the one that does not. ExpectStage allows a
 * tolerance, Same allows none.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/ResShelf.h"

using namespace chstrip;

namespace {

void ExpectStage(const ResShelfStage& s, float hz, float g, float q, float tol = 1e-4f) {
    EXPECT_NEAR(s.hzMul, hz, tol);
    EXPECT_NEAR(s.gainDb, g, tol);
    EXPECT_NEAR(s.q, q, tol);
}

// A NaN differs from itself, so a NaN in a stage makes this false even when both sides hold one.
bool Same(const ResShelf& a, const ResShelf& b) {
    for (int k = 0; k < 3; ++k)
        if (a.stage[k].hzMul != b.stage[k].hzMul || a.stage[k].gainDb != b.stage[k].gainDb ||
            a.stage[k].q != b.stage[k].q)
            return false;
    return a.threeStages == b.threeStages;
}

}  // namespace

TEST(ResShelf, HighShelfRows) {
    const ResShelf z = TevrinResShelf(false, 8000, 0);
    ExpectStage(z.stage[0], 0.2099f, 0, 0.4981f);
    ExpectStage(z.stage[1], 0.1131f, 0, 0.4749f);
    ExpectStage(z.stage[2], 1, 0, 0.707f);
    EXPECT_FALSE(z.threeStages);

    const ResShelf b18 = TevrinResShelf(false, 8000, 18), b24 = TevrinResShelf(false, 8000, 24);
    // From 18 to 24 dB only the shelf stage's gain follows the request; its frequency and Q and
    // the whole bell hold still.
    ExpectStage(b18.stage[0], 0.4073f, 18, 0.4397f);
    ExpectStage(b18.stage[1], 0.1133f, -3.504f, 0.5937f);
    ExpectStage(b24.stage[0], 0.4073f, 24, 0.4397f);
    ExpectStage(b24.stage[1], 0.1133f, -3.504f, 0.5937f);

    // Below 3 dB the bell scales with the gain; cut uses its own table.
    ExpectStage(TevrinResShelf(false, 8000, 1.5f).stage[1], 0.1131f, -0.771f / 2, 0.4749f);
    ExpectStage(TevrinResShelf(false, 8000, -6).stage[1], 0.1161f, 1.44f, 0.5009f);
    // Halfway in log gain between 6 and 12 dB.
    const float g = 6.0f * std::sqrt(2.0f);
    const ResShelf m = TevrinResShelf(false, 8000, g);
    // Frequencies blend by geometric mean, about 0.2622 here, and bell gains by plain mean, -1.927
    // dB. The gain asked for, 8.485 dB, is the geometric middle of 6 and 12.
    EXPECT_NEAR(m.stage[0].hzMul, std::sqrt(0.2304f * 0.2984f), 1e-4);
    EXPECT_NEAR(m.stage[1].gainDb, (-1.444f - 2.41f) / 2, 1e-4);

    // High shelf stages depend on the gain alone, so moving the frequency must change nothing.
    for (float f : {20.0f, 1000.0f, 20000.0f})
        for (float gd : {-14.0f, -2.0f, 5.0f, 13.0f})
            EXPECT_TRUE(Same(TevrinResShelf(false, f, gd), TevrinResShelf(false, 3000, gd)));
}

TEST(ResShelf, LowShelfCornersAndEnds) {
    // Row 0 holds +1.5 dB and point 0 is 30 Hz. The nine values are three groups of frequency
    // multiplier, gain and Q, so stage k starts at 3 * k.
    const float* r0 = tevrin::kLfRes[0][0];
    const ResShelf a = TevrinResShelf(true, 30, 1.5f);
    EXPECT_TRUE(a.threeStages);
    for (int k = 0; k < 3; ++k) ExpectStage(a.stage[k], r0[3 * k], r0[3 * k + 1], r0[3 * k + 2]);
    // Half of the first row's 1.5 dB: the gains halve, while frequencies and Qs stay those of the
    // row.
    const ResShelf h = TevrinResShelf(true, 30, 0.75f);
    for (int k = 0; k < 3; ++k) ExpectStage(h.stage[k], r0[3 * k], r0[3 * k + 1] / 2, r0[3 * k + 2]);
    const ResShelf zero = TevrinResShelf(true, 100, 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(zero.stage[k].gainDb, 0.0f);

    // Row 23 is the -18 dB row, since -1.5 * (23 - 11) = -18, and point 2 is 100 Hz.
    const float* r23 = tevrin::kLfRes[23][2];
    const ResShelf c = TevrinResShelf(true, 100, -18);
    for (int k = 0; k < 3; ++k) ExpectStage(c.stage[k], r23[3 * k], r23[3 * k + 1], r23[3 * k + 2], 2e-3f);

    // Outside 30 to 400 Hz the end points hold, also for gains between rows, under the first row
    // or past the last.
    for (float g : {-12.0f, -1.0f, 0.4f, 7.7f, 18.0f, 30.0f}) {
        EXPECT_TRUE(Same(TevrinResShelf(true, 20, g), TevrinResShelf(true, 30, g)));
        EXPECT_TRUE(Same(TevrinResShelf(true, 500, g), TevrinResShelf(true, 400, g)));
    }
}

// The filled rows keep the stated ranges and move monotonically with gain.
TEST(ResShelf, LowTableShapeAndMonotony) {
    for (int r = 0; r < 24; ++r) {
        // Rows 0 to 11 boost by 1.5 to 18 dB; rows 12 to 23 cut by -1.5 to -18 dB.
        const float nominal = r < 12 ? 1.5f * (r + 1) : -1.5f * (r - 11);
        for (int p = 0; p < 5; ++p) {
            const float* v = tevrin::kLfRes[r][p];
            SCOPED_TRACE(testing::Message() << "row " << r << " point " << p);
            EXPECT_GE(v[0], 0.98f);
            EXPECT_LE(v[0], 3.6f);
            // Dividing by the signed nominal gain lets one range serve boost and cut, and also
            // proves the sign: the -6 dB row may hold -5.34 to -6.06.
            EXPECT_GE(v[1] / nominal, 0.89f);
            EXPECT_LE(v[1] / nominal, 1.01f);
            EXPECT_GE(v[2], 0.3f);
            EXPECT_LE(v[2], 0.74f);
            EXPECT_GE(v[3], 0.78f);
            EXPECT_LE(v[3], 2.23f);
            // A positive product means the second stage's gain has the same sign as the row's.
            EXPECT_GT(v[4] * nominal, 0.0f);
            EXPECT_LE(std::fabs(v[4]), 6.3f);
            EXPECT_GE(v[5], 0.34f);
            EXPECT_LE(v[5], 0.92f);
            EXPECT_GE(v[6], 2.0f);
            EXPECT_LE(v[6], 20.0f);
            EXPECT_LE(std::fabs(v[7]), 4.0f);
            EXPECT_GE(v[8], 0.15f);
            EXPECT_LE(v[8], 2.0f);
        }
    }
    // Boost and cut rows are walked apart, because the gain jumps from 18 to -1.5 dB between rows
    // 11 and 12.
    for (int first : {0, 12}) {
        for (int p = 0; p < 5; ++p) {
            for (int i = 0; i < 9; ++i) {
                const float d0 = tevrin::kLfRes[first + 11][p][i] - tevrin::kLfRes[first][p][i];
                for (int r = first + 1; r < first + 12; ++r) {
                    const float d = tevrin::kLfRes[r][p][i] - tevrin::kLfRes[r - 1][p][i];
                    // The product is negative only when a step goes against the overall change d0
                    // from first to last row; equal neighbours pass.
                    EXPECT_GE(d * d0, 0.0f) << "row " << r << " point " << p << " value " << i;
                }
            }
        }
    }
    // The gain of the shelf stage itself grows with the row's gain.
    for (int r = 1; r < 12; ++r) EXPECT_GT(tevrin::kLfRes[r][2][1], tevrin::kLfRes[r - 1][2][1]);
}

// No jumps when frequency or gain sweeps across the table's points.
TEST(ResShelf, ContinuousInFrequencyAndGain) {
    // Frequency and Q are compared as log ratios and gain in dB, so a limit of 0.05 means about 5
    // percent or 0.05 dB. The largest difference over the three stages counts.
    auto maxStep = [](const ResShelf& a, const ResShelf& b) {
        float m = 0;
        for (int k = 0; k < 3; ++k) {
            m = std::max(m, std::fabs(std::log(a.stage[k].hzMul / b.stage[k].hzMul)));
            m = std::max(m, std::fabs(a.stage[k].gainDb - b.stage[k].gainDb));
            m = std::max(m, std::fabs(std::log(a.stage[k].q / b.stage[k].q)));
        }
        return m;
    };
    for (float g : {-16.0f, -4.5f, 1.0f, 9.0f, 17.9f}) {
        ResShelf prev = TevrinResShelf(true, 25, g);
        for (float f = 25; f < 450; f *= 1.002f) {
            const ResShelf cur = TevrinResShelf(true, f, g);
            ASSERT_LT(maxStep(prev, cur), 0.05f) << f << " Hz, " << g << " dB";
            prev = cur;
        }
    }
    for (float f : {30.0f, 77.0f, 250.0f}) {
        ResShelf prev = TevrinResShelf(true, f, -20);
        for (float g = -20; g < 20; g += 0.01f) {
            const ResShelf cur = TevrinResShelf(true, f, g);
            ASSERT_LT(maxStep(prev, cur), 0.05f) << f << " Hz, " << g << " dB";
            prev = cur;
        }
        // The high shelf changes tables at 0 dB, where its bell is silent.
        prev = TevrinResShelf(false, f, -20);
        for (float g = -20; g < 20; g += 0.01f) {
            const ResShelf cur = TevrinResShelf(false, f, g);
            // Skips the one step where the sign of the gain flips, as from -0.01 to 0 dB. The low
            // shelf sweep above has no such exception and must be smooth through zero as well.
            if ((g < 0) == (g - 0.01f < 0)) {
                ASSERT_LT(maxStep(prev, cur), 0.05f) << g << " dB high";
            }
            prev = cur;
        }
    }
}

TEST(ResShelf, NonFiniteInputsStayFinite) {
    for (bool low : {false, true})
        for (float f : {NAN, 100.0f, INFINITY})
            for (float g : {NAN, INFINITY, -INFINITY}) {
                const ResShelf r = TevrinResShelf(low, f, g);
                for (const ResShelfStage& s : r.stage)
                    EXPECT_TRUE(std::isfinite(s.hzMul) && std::isfinite(s.gainDb) && std::isfinite(s.q));
            }
}

// A band's remembered table mix must never hand back another call's values: a walk
// that holds the gain below the first row, crosses rows, flips sign, glides the
// frequency and hits the ends gives exactly what fresh calls give.
TEST(ResShelf, MemoGivesWhatFreshCallsGive) {
    for (const bool low : {true, false}) {
        ResShelfMemo memo;
        float hz = 80.0f;
        // Repeated values let the memo be reused, 1.6 then -1.6 differ in sign only, and the value
        // after NAN shows that a NaN leaves nothing behind.
        const float walk[] = {0.5f, 0.5f,  0.7f,  1.4f,  1.6f,  1.6f,  -1.6f, -1.6f, 3.0f,  3.0f,
                              6.5f, 12.0f, 12.0f, -0.2f, 0.0f,  -0.0f, 17.9f, 24.0f, 24.0f, -24.0f,
                              NAN,  2.0f,  2.0f,  2.9f,  -2.9f, 4.5f,  4.5f,  1.0f,  1.0f,  1.0f};
        // The same memo goes through the walk at 80, 250 and 10 Hz, so it meets each new frequency
        // while still holding a mix from the last one.
        for (int step = 0; step < 3; ++step) {
            for (const float g : walk) {
                const ResShelf fresh = TevrinResShelf(low, hz, g);
                const ResShelf kept = TevrinResShelf(low, hz, g, memo);
                EXPECT_TRUE(Same(fresh, kept)) << "low " << low << " hz " << hz << " gain " << g;
            }
            hz = step == 0 ? 250.0f : 10.0f;  // within the table, then below its first point
        }
        // Now the gain stays at -5 dB and only the frequency moves, so a memo that watched the
        // gain alone would fail here.
        for (const float f : {35.0f, 35.0f, 61.0f, 500.0f, 500.0f, NAN, NAN, 399.0f}) {
            const ResShelf fresh = TevrinResShelf(low, f, -5.0f);
            EXPECT_TRUE(Same(fresh, TevrinResShelf(low, f, -5.0f, memo))) << "low " << low << " hz " << f;
        }
    }
}
