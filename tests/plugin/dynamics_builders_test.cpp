// The dynamics modules fed through the plug-in's settings builders.
#include <gtest/gtest.h>

#include <vector>

#include "common/Settings.h"
#include "dsp/Dynamics.h"
#include "dsp/Gate.h"
#include "dsp/SettingsBuilders.h"
#include "tests/dyn_test_util.h"

using namespace chstrip;
using namespace dyntest;

// Builds module settings from a parameter array and runs tones through the gate and compressor,
// calling Prepare once, then Set every 256 samples with the same settings, then Tick in place.
// Repeated Set calls must therefore neither disturb the gate's output nor restart the compressor's
// learning.
TEST(DynamicsBuilders, GateAtLowestThresholdIsBitExact) {
    for (int mode = 0; mode < 3; ++mode) {
        ParamArray params = DefaultParams();
        params[p::GateMode] = (float)mode;
        params[p::GateThreshold] = -80.0f;
        params[p::GateRange] = -80.0f;
        params[p::UpwardMax] = 12.0f;
        params[p::GateRatio] = 4.0f;
        Gate g;
        g.Prepare(kRate, MakeGateSettings(params, true));
        for (long i = 0; i < (long)kRate; ++i) {
            if (i % 256 == 0) g.Set(MakeGateSettings(params, true));
            // Swaps tones every 9600 samples; the -120 dB one sits 40 dB under the threshold,
            // where an active gate would show.
            const float x = (i / 9600) % 2 ? Sine(-120, 440, i) : Sine(-1, 440, i);
            float f[2] = {x, 0.25f * x};
            g.Tick(f, 2, nullptr);
            ASSERT_EQ(f[0], x) << mode;
            ASSERT_EQ(f[1], 0.25f * x) << mode;
        }
    }
}

TEST(DynamicsBuilders, DefaultCompressorLearnsAndApplies) {
    ParamArray params = DefaultParams();
    params[p::CompThreshold] = -24.0f;
    params[p::CompRatio] = 4.0f;
    Options opt;
    opt.mkLearn = 0.5f;
    const CompSettings s = MakeCompSettings(params, opt);
    ASSERT_EQ(s.model, 0);
    ASSERT_TRUE(s.autoMakeUp);
    Compressor c;
    c.Prepare(kRate, s);
    std::vector<float> in, out;
    for (long i = 0; i < (long)(1.5 * kRate); ++i) {
        if (i % 256 == 0) c.Set(MakeCompSettings(params, opt));
        float f[2] = {Sine(-6, 1000, i), Sine(-6, 1000, i)};
        // The input is stored before Tick overwrites f, and only after kRate samples, so learning
        // has finished.
        if (i > kRate) in.push_back(f[0]);
        c.Tick(f, 2, nullptr);
        if (i > kRate) out.push_back(f[0]);
    }
    EXPECT_EQ(c.learnState, 2);
    // By the static curve, -6 dB is 18 dB over -24, so 4:1 takes off 18 * 3/4 = 13.5 dB.
    EXPECT_GT(c.currentGr, 10.0f);
    // The learned make-up brings a steady tone back close to where it was.
    EXPECT_NEAR(LinToDb(Peak(out) / Peak(in)), 0.0, 1.5);
}
