/*
 * Checks how the flat parameter array becomes the settings structs for filter, compressor, gate
 * and EQ. Each test starts from DefaultParams, changes a few entries and builds in expert or
 * simple mode; the builders convert percentages to factors, round choices to indices and apply the
 * console's character. Simple mode goes through the same array but ignores or steps the
 * expert-only values, so switching modes needs no change to the parameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/SettingsBuilders.h"

using namespace chstrip;

namespace {

// Sets the mode only; the other options keep their defaults.
Options Opts(bool expert) {
    Options o;
    o.expert = expert;
    return o;
}

}  // namespace

TEST(SettingsBuilders, Defaults) {
    ParamArray a = DefaultParams();
    FilterSettings f = MakeFilterSettings(a, true);
    EXPECT_FALSE(f.hpfOn);
    EXPECT_EQ(f.hpfHz, 80.0f);
    EXPECT_FALSE(f.lpfOn);
    EXPECT_EQ(f.lpfHz, 16000.0f);
    EXPECT_EQ(f.slope, 12);
    EXPECT_EQ(f.hpfQScale, 1.0f);
    EXPECT_EQ(f.lpfQScale, 1.0f);
    EXPECT_EQ(f.hpfResonanceQ, 1.0f);
    EXPECT_EQ(f.lpfResonanceQ, 1.0f);

    CompSettings c = MakeCompSettings(a, Opts(true));
    EXPECT_EQ(c.model, 0);
    EXPECT_FLOAT_EQ(c.ratio, 1.5f);
    EXPECT_FLOAT_EQ(c.attack, 10.0f);
    EXPECT_FLOAT_EQ(c.release, 120.0f);
    EXPECT_FLOAT_EQ(c.knee, 6.0f);
    EXPECT_EQ(c.peakRms, 0.0f);
    EXPECT_EQ(c.stereoLink, 1.0f);
    EXPECT_EQ(c.analog, 1.0f);
    EXPECT_EQ(c.mix, 1.0f);
    EXPECT_TRUE(c.autoMakeUp);

    GateSettings g = MakeGateSettings(a, true);
    // The default threshold is the lowest one, where range and upwardMax are both 0 and the gate
    // changes nothing.
    EXPECT_EQ(g.threshold, -80.0f);
    EXPECT_EQ(g.range, 0.0f);
    EXPECT_EQ(g.upwardMax, 0.0f);
    EXPECT_EQ(g.hold, 50.0f);

    EqSettings e = MakeEqSettings(a, true, -1);
    EXPECT_TRUE(e.band[0].shelf);
    EXPECT_FALSE(e.band[1].shelf);
    EXPECT_TRUE(e.band[3].shelf);
    EXPECT_FLOAT_EQ(e.band[1].q, 1.4f);
    EXPECT_FLOAT_EQ(e.band[0].dynRange, -3.5f);
    EXPECT_EQ(e.selectedBand, -1);
    EXPECT_FALSE(e.variance);
}

// One parameter set is built in both modes. Simple mode steps the ratio from 3 to 4, takes 40 %
// link as 0 and uses model 0 despite console 3, while the make-up options pass through. Expert
// mode then uses the raw values, with 40 % becoming 0.4.
TEST(SettingsBuilders, CompOptionsAndSimpleMode) {
    ParamArray a = DefaultParams();
    a[p::CompRatio] = 3.0f;
    a[p::CompStereoLink] = 40.0f;
    a[p::CompPeakRms] = 50.0f;
    a[p::Console] = 3.0f;
    a[p::CompType] = 3.0f;
    Options o = Opts(false);
    o.mkMode = 1;
    o.mkLearn = 5.0f;
    o.mkWindow = 2;
    o.mkResponse = 0.5f;
    o.mkRange = 12.0f;
    CompSettings c = MakeCompSettings(a, o);
    EXPECT_EQ(c.model, 0);
    EXPECT_EQ(c.ratio, 4.0f);
    EXPECT_EQ(c.stereoLink, 0.0f);
    EXPECT_EQ(c.peakRms, 0.0f);
    EXPECT_EQ(c.mkMode, 1);
    EXPECT_EQ(c.mkLearn, 5.0f);
    EXPECT_EQ(c.mkWindow, 2);
    EXPECT_EQ(c.mkResponse, 0.5f);
    EXPECT_EQ(c.mkRange, 12.0f);
    o.expert = true;
    c = MakeCompSettings(a, o);
    EXPECT_EQ(c.ratio, 3.0f);
    EXPECT_FLOAT_EQ(c.stereoLink, 0.4f);
    EXPECT_FLOAT_EQ(c.peakRms, 0.5f);
}

// The type is held to those the console has, so 4 with type 3 gives the same model as type 2, and
// -1 counts as 0. The console is rounded, 2.5 to 3, but one out of range gives model 0 whatever
// the type: -1 with type 2 gives 0, where console 0 would give 13.
TEST(SettingsBuilders, CompModelTable) {
    struct Case {
        float console, type;
        int model;
    } cases[] = {
        {0, 0, 0},  {0, 1, 12}, {0, 2, 13}, {0, 3, 14},   {1, 0, 1},  {1, 1, 2},  {1, 3, 2}, {2, 0, 3},
        {2, 1, 11}, {2, 3, 11}, {3, 0, 5},  {3, 1, 4},    {3, 2, 10}, {3, 3, 6},  {4, 0, 7}, {4, 1, 8},
        {4, 2, 9},  {4, 3, 9},  {3, -1, 5}, {2.5f, 1, 4}, {7, 3, 0},  {-1, 2, 0},
    };
    for (const Case& k : cases) {
        ParamArray a = DefaultParams();
        a[p::Console] = k.console;
        a[p::CompType] = k.type;
        EXPECT_EQ(MakeCompSettings(a, Opts(true)).model, k.model) << k.console << " " << k.type;
        EXPECT_EQ(MakeCompSettings(a, Opts(false)).model, 0);
    }
}

TEST(SettingsBuilders, GateLowestThresholdActsInNoMode) {
    ParamArray a = DefaultParams();
    // A value this close to -80 still counts as the lowest. Just 0.02 higher, range and upwardMax
    // take effect, so the border lies between the two.
    a[p::GateThreshold] = -79.96f;
    GateSettings g = MakeGateSettings(a, true);
    EXPECT_EQ(g.range, 0.0f);
    EXPECT_EQ(g.upwardMax, 0.0f);
    a[p::GateThreshold] = -79.94f;
    g = MakeGateSettings(a, true);
    EXPECT_EQ(g.range, -40.0f);
    EXPECT_EQ(g.upwardMax, 12.0f);
    a[p::GateMode] = 1.5f;
    a[p::GateHold] = 300.0f;
    EXPECT_EQ(MakeGateSettings(a, true).mode, 2);
    EXPECT_EQ(MakeGateSettings(a, true).hold, 300.0f);
    EXPECT_EQ(MakeGateSettings(a, false).hold, 50.0f);
}

TEST(SettingsBuilders, FilterConsoleAndResonance) {
    ParamArray a = DefaultParams();
    a[p::Console] = 2.0f;
    a[p::HpfResonance] = 50.0f;
    a[p::LpfResonance] = 100.0f;
    a[p::FilterSlope] = 3.0f;
    FilterSettings f = MakeFilterSettings(a, true);
    // The console scales the two filters by different factors. The resonance results fit 4 to the
    // power of percent / 100: 0 gives 1, 50 gives 2 and 100 gives 4.
    EXPECT_FLOAT_EQ(f.hpfQScale, 1.17f);
    EXPECT_FLOAT_EQ(f.lpfQScale, 1.25f);
    EXPECT_FLOAT_EQ(f.hpfResonanceQ, 2.0f);
    EXPECT_FLOAT_EQ(f.lpfResonanceQ, 4.0f);
    EXPECT_EQ(f.slope, 48);
    f = MakeFilterSettings(a, false);
    EXPECT_EQ(f.hpfQScale, 1.0f);
    EXPECT_EQ(f.hpfResonanceQ, 1.0f);
    EXPECT_EQ(f.slope, 12);
    a[p::Console] = 3.0f;
    EXPECT_FLOAT_EQ(MakeFilterSettings(a, true).lpfQScale, 0.64f);
    // NaN must end as the neutral 1, since a NaN in a filter's Q would carry on into the
    // coefficients.
    a[p::HpfResonance] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(MakeFilterSettings(a, true).hpfResonanceQ, 1.0f);
}

TEST(SettingsBuilders, EqConsoleReshaping) {
    ParamArray a = DefaultParams();
    a[p::Console] = 4.0f;
    a[p::HighGain] = 6.0f;
    EqSettings e = MakeEqSettings(a, true, -1);
    EXPECT_FALSE(e.band[3].shelf);
    // A boosted high shelf becomes a bell on this console. The term 0.36 is (1 - 6 / 15) squared,
    // so the Q depends on the gain; the result is 0.904 * 0.52 = 0.47.
    EXPECT_NEAR(e.band[3].q, 0.71 * (0.85 + 0.15 * 0.36) * 0.52 / 0.71, 1e-5);

    // Cutting high shelf on the same desk stays a shelf with the plain factor.
    a[p::HighGain] = -6.0f;
    e = MakeEqSettings(a, true, -1);
    EXPECT_TRUE(e.band[3].shelf);
    EXPECT_NEAR(e.band[3].q, 0.5, 1e-5);

    // British classic moves shelf frequencies with the gain.
    a = DefaultParams();
    a[p::Console] = 2.0f;
    a[p::BassGain] = 6.0f;
    a[p::HighGain] = -1.5f;
    a[p::LowMidGain] = 7.5f;
    e = MakeEqSettings(a, true, -1);
    EXPECT_NEAR(e.band[0].freq, 100 * 1.17, 1e-3);
    // The exponent follows the sign of the gain, so a 1.5 dB cut moves the shelf up, to about
    // 10260 Hz.
    EXPECT_NEAR(e.band[3].freq, 10000 * std::pow(0.95, -0.5), 1e-2);
    EXPECT_NEAR(e.band[0].q, 0.92, 1e-5);
    // At 7.5 dB the squared term is (1 - 0.5)^2 = 0.25, so the Q is 1.4 * 0.715 = 1.001. A bell
    // keeps its frequency, as the next line checks.
    EXPECT_NEAR(e.band[1].q, 1.4 * (0.62 + 0.38 * 0.25), 1e-5);
    EXPECT_EQ(e.band[1].freq, 350.0f);
}

TEST(SettingsBuilders, EqPropQAndClamp) {
    ParamArray a = DefaultParams();
    a[p::LowMidPropQ] = 1.0f;
    a[p::LowMidGain] = 15.0f;
    a[p::HighMidQ] = 18.0f;
    a[p::HighMidPropQ] = 1.0f;
    a[p::HighMidGain] = 15.0f;
    EqSettings e = MakeEqSettings(a, true, 2);
    // At 15 dB proportional Q doubles the value, 1.4 to 2.8. The band at 18 is already at the
    // upper limit and stays there.
    EXPECT_NEAR(e.band[1].q, 2.8, 1e-5);
    EXPECT_EQ(e.band[2].q, 18.0f);
    EXPECT_EQ(e.selectedBand, 2);
    e = MakeEqSettings(a, false, 7);
    EXPECT_FLOAT_EQ(e.band[1].q, 1.4f);  // proportional Q is expert only
    EXPECT_EQ(e.band[2].q, 10.0f);
    EXPECT_EQ(e.selectedBand, -1);
}

TEST(SettingsBuilders, EqBandTypes) {
    ParamArray a = DefaultParams();
    a[p::BassType] = 1.0f;
    a[p::BassShelf] = 0.0f;
    a[p::BassFreq] = 120.0f;
    a[p::HighMidType] = 2.0f;
    a[p::LowMidType] = 3.0f;
    a[p::LowMidGain] = -20.0f;  // beyond the range: G stops at 18
    a[p::BassDynamic] = 1.0f;
    EqSettings e = MakeEqSettings(a, true, -1);
    // The band type decides in expert mode: type 1 is a shelf even with the shelf switch off. In
    // simple mode the type is ignored and the switch counts again.
    EXPECT_TRUE(e.band[0].shelf);
    EXPECT_TRUE(e.band[0].resonantShelf);
    EXPECT_EQ(e.band[0].freq, 120.0f);
    EXPECT_NEAR(e.band[2].q, 0.0537, 1e-6);
    EXPECT_NEAR(e.band[2].freq, 3000 * 0.8969, 1e-2);
    // The size of the gain counts, not its sign, and it is held to 18: 0.4536 * 10^(0.01755 * 18)
    // is about 0.939.
    EXPECT_NEAR(e.band[1].q, 0.4536 * std::pow(10.0, 0.01755 * 18), 1e-5);
    EXPECT_TRUE(e.band[0].dynamic);

    e = MakeEqSettings(a, false, -1);
    EXPECT_FALSE(e.band[0].shelf);
    EXPECT_FALSE(e.band[0].resonantShelf);
    EXPECT_FLOAT_EQ(e.band[2].q, 1.0f);
    EXPECT_FALSE(e.band[0].dynamic);
    // The range is still filled in while the band is not dynamic.
    EXPECT_EQ(e.band[0].dynRange, -3.5f);
}

TEST(SettingsBuilders, TevrinBellCurves) {
    // At the measured stages the curves must return the table's own values, so interpolation may
    // not shift them.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(TevrinBellQ(tevrin::kStages[k]), tevrin::kBellQ[k], 1e-6);
        EXPECT_NEAR(TevrinBellHzMul(tevrin::kStages[k]), tevrin::kBellHzMul[k], 1e-6);
    }
    // Between stages the curve is a straight line in log-log.
    double mid = std::exp((std::log(0.0868) + std::log(0.1731)) / 2);
    EXPECT_NEAR(TevrinBellQ((float)std::sqrt(72.0)), mid, 1e-5);
    EXPECT_GT(TevrinBellHzMul(15.0f), 0.9803f);
    EXPECT_LT(TevrinBellHzMul(15.0f), 0.9926f);
}
