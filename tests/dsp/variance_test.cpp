/*
 * Checks that the offsets drawn per slot are repeatable, bounded and well spread, then uses the
 * same function as the reference for what the filter and EQ settings receive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "dsp/Variance.h"

using namespace chstrip;

TEST(Variance, RepeatableBoundedAndSpread) {
    std::set<float> seen;
    double sum = 0;
    int n = 0, nearZero = 0;
    for (int slot = 0; slot < 48; ++slot) {
        for (int k = 0; k < 128; ++k) {
            const float v = VarianceOffset(slot, 4.0f, k);
            ASSERT_EQ(v, VarianceOffset(slot, 4.0f, k));
            ASSERT_GE(v, -0.04f);
            ASSERT_LT(v, 0.04f);
            seen.insert(v);
            sum += v;
            ++n;
            nearZero += std::fabs(v) < 0.02f;
        }
    }
    // 48 slots times 128 indices make 6144 draws, so at most 143 may repeat an earlier value.
    EXPECT_GT(seen.size(), 6000u);
    EXPECT_NEAR(sum / n, 0.0, 0.002);
    // Triangular: three quarters fall within half the range.
    EXPECT_NEAR(double(nearZero) / n, 0.75, 0.03);
    // Slots clamp to 0..47 rather than wrap: wrapping would turn 50 into 2.
    EXPECT_EQ(VarianceOffset(50, 4.0f, 7), VarianceOffset(47, 4.0f, 7));
    EXPECT_EQ(VarianceOffset(-3, 4.0f, 7), VarianceOffset(0, 4.0f, 7));
    EXPECT_FLOAT_EQ(VarianceOffset(5, 8.0f, 9), 2.0f * VarianceOffset(5, 4.0f, 9));
}

TEST(Variance, AppliedOnlyWithSlotAndSwitch) {
    Options o;
    o.varOn = true;
    o.varPct = 4.0f;
    for (int slot : {-1, 3}) {
        for (bool on : {false, true}) {
            o.varSlot = slot;
            o.varOn = on;
            FilterSettings fs;
            EqSettings es;
            // Starts true so that the inactive cases prove the call clears it.
            es.variance = true;
            ApplyFilterVariance(fs, o);
            ApplyEqVariance(es, o);
            const bool active = on && slot >= 0;
            EXPECT_EQ(es.variance, active);
            if (!active) {
                EXPECT_EQ(fs.hpfDetune[0], 0.0f);
                EXPECT_EQ(fs.lpfDetune[1], 0.0f);
                continue;
            }
            // Only slot 3 gets here. The second channel's indices lie 64 above the first's: 40 and
            // 104.
            EXPECT_EQ(fs.hpfDetune[0], VarianceOffset(3, 4.0f, 40));
            EXPECT_EQ(fs.hpfDetune[1], VarianceOffset(3, 4.0f, 104));
            EXPECT_EQ(fs.lpfDetune[0], VarianceOffset(3, 4.0f, 41));
            EXPECT_EQ(fs.lpfDetune[1], VarianceOffset(3, 4.0f, 105));
            // EQ indices fit band * 3 plus 0 for freq, 1 for gain, 2 for q: q[3] is 11, and
            // gain[1] on the second channel is 64 + 4 = 68.
            EXPECT_EQ(es.offsets[0].freq[2], VarianceOffset(3, 4.0f, 6));
            EXPECT_EQ(es.offsets[0].q[3], VarianceOffset(3, 4.0f, 11));
            EXPECT_EQ(es.offsets[1].gain[1], VarianceOffset(3, 4.0f, 68));
            EXPECT_NE(es.offsets[0].gain[1], es.offsets[1].gain[1]);
        }
    }
}
