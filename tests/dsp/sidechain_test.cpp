/*
 * Checks how a module's detector key is chosen and filtered. UpdateKeyFilter turns parameters into
 * filter switches and coefficients, and KeyFrame then either returns null or writes one keyed
 * frame into the caller's scratch buffer and returns that. Filter memory stays in the KeyFilter
 * between calls, so the tests reuse one object across updates to see when it survives. UpdateKeys
 * does the same from the full parameter array for two keys at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/Sidechain.h"
#include "dsp/Svf.h"

using namespace chstrip;

namespace {
KeyParams Flat() { return KeyParams{}; }
}  // namespace

TEST(Sidechain, FilterSwitchPoints) {
    // Neutral is 20 Hz, 20000 Hz and 0 dB. A pass filter is already on 1 Hz above or 20 Hz below
    // its neutral value, while the bell stays off at 0.05 dB in either direction and is on at 0.1
    // dB.
    struct Case {
        const char* what;
        float hp, lp, bellGain;
        bool hpOn, lpOn, bellOn;
    } cases[] = {
        {"all off", 20, 20000, 0, false, false, false},
        {"hp 21", 21, 20000, 0, true, false, false},
        {"lp 19980", 20, 19980, 0, false, true, false},
        {"bell +0.05", 20, 20000, 0.05f, false, false, false},
        {"bell -0.05", 20, 20000, -0.05f, false, false, false},
        {"bell +0.1", 20, 20000, 0.1f, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyFilter k;
        KeyParams p = Flat();
        p.highPassHz = c.hp;
        p.lowPassHz = c.lp;
        p.bellGainDb = c.bellGain;
        UpdateKeyFilter(k, p, 48000);
        EXPECT_EQ(k.highPassOn, c.hpOn);
        EXPECT_EQ(k.lowPassOn, c.lpOn);
        EXPECT_EQ(k.bellOn, c.bellOn);
    }
}

TEST(Sidechain, NullKeyUnlessFilteredOrExternal) {
    KeyFilter k;
    KeyParams p = Flat();
    p.external = true;
    UpdateKeyFilter(k, p, 48000);
    const float in[2] = {0.3f, -0.2f}, sc[2] = {0.9f, 0.1f};
    float scratch[2];
    // External without a sidechain falls back to the module's own input, unfiltered.
    EXPECT_EQ(KeyFrame(k, in, 2, sc, false, 2, scratch), nullptr);
    // Only the external switch is on and no filter runs, so the sidechain values must arrive in
    // scratch bit for bit.
    const float* key = KeyFrame(k, in, 2, sc, true, 2, scratch);
    ASSERT_EQ(key, scratch);
    EXPECT_EQ(key[0], 0.9f);
    EXPECT_EQ(key[1], 0.1f);
    // Mid/side path: one channel on a stereo strip takes the mean of the sidechain.
    key = KeyFrame(k, in, 1, sc, true, 2, scratch);
    // (0.9 + 0.1) / 2 = 0.5, compared with a tolerance because neither input is exact in binary.
    EXPECT_FLOAT_EQ(key[0], 0.5f);

    p.highPassHz = 200;
    UpdateKeyFilter(k, p, 48000);
    key = KeyFrame(k, in, 2, sc, false, 2, scratch);
    ASSERT_EQ(key, scratch);  // filtered own input
    Svf ref;
    // The high-pass has just switched on with cleared state, so a fresh Svf given the same
    // coefficients must produce the identical first sample.
    EXPECT_EQ(key[0], ref.Process(in[0], k.highPass));
}

TEST(Sidechain, CoefficientsMatchTheSharedSection) {
    KeyFilter k;
    KeyParams p = Flat();
    p.highPassHz = 150;
    p.lowPassHz = 5000;
    p.bellHz = 15000;
    p.bellGainDb = 6;
    p.bellQ = 0.05f;  // raised to 0.1
    for (double rate : {44100.0, 32000.0}) {
        SCOPED_TRACE(rate);
        UpdateKeyFilter(k, p, rate);
        const SvfCoefs hp = SvfCoefs::Make(HighPass, 150, 0.7071, 0, rate);
        const SvfCoefs lp = SvfCoefs::Make(LowPass, 5000, 0.7071, 0, rate);
        // 14400 is 0.45 of the 32000 Hz rate, so 15000 Hz is pulled down there. At 44100 Hz the
        // same fraction is 19845, and 15000 passes unchanged.
        const double bellHz = rate == 44100.0 ? 15000.0 : 14400.0;
        const SvfCoefs bell = SvfCoefs::Make(Bell, bellHz, 0.1, 6, rate);
        EXPECT_FLOAT_EQ(k.highPass.a1, hp.a1);
        EXPECT_FLOAT_EQ(k.highPass.m1, hp.m1);
        EXPECT_FLOAT_EQ(k.lowPass.a3, lp.a3);
        EXPECT_EQ(k.lowPass.m2, 1.0f);
        EXPECT_FLOAT_EQ(k.bell.a1, bell.a1);
        EXPECT_FLOAT_EQ(k.bell.a2, bell.a2);
        EXPECT_FLOAT_EQ(k.bell.m1, bell.m1);
    }
}

TEST(Sidechain, StateClearedOnlyWhenAFilterSwitchesOn) {
    KeyFilter k;
    KeyParams p = Flat();
    p.highPassHz = 100;
    p.bellGainDb = 3;
    UpdateKeyFilter(k, p, 48000);
    // Marker values are planted directly, without running audio, so any change to them comes from
    // UpdateKeyFilter alone.
    k.highPassState[0].ic1 = 0.5f;
    k.bellState[1].ic2 = 0.25f;
    UpdateKeyFilter(k, p, 48000);  // still on: states kept
    EXPECT_EQ(k.highPassState[0].ic1, 0.5f);
    EXPECT_EQ(k.bellState[1].ic2, 0.25f);
    p.highPassHz = 20;
    p.bellGainDb = 0;
    UpdateKeyFilter(k, p, 48000);  // off: last coefficients and state stay
    EXPECT_EQ(k.highPassState[0].ic1, 0.5f);
    p.highPassHz = 100;
    p.bellGainDb = 3;
    UpdateKeyFilter(k, p, 48000);  // on again: cleared
    EXPECT_EQ(k.highPassState[0].ic1, 0.0f);
    EXPECT_EQ(k.bellState[1].ic2, 0.0f);

    // Flushing zeroes only what is negligible: 1e-20 goes and 0.1 stays. Clearing then zeroes the
    // 0.1 as well.
    k.lowPassState[1].ic1 = 1e-20f;
    k.highPassState[1].ic2 = 0.1f;
    FlushKeyPassStates(k);
    EXPECT_EQ(k.lowPassState[1].ic1, 0.0f);
    EXPECT_EQ(k.highPassState[1].ic2, 0.1f);
    ClearKeyPassStates(k);
    EXPECT_EQ(k.highPassState[1].ic2, 0.0f);
}

TEST(Sidechain, KeysFromParameters) {
    // Index 0 is the compressor's key and index 1 the gate's. Each gets a different filter, so
    // swapped wiring would fail.
    ParamArray params = DefaultParams();
    params[p::CompScHpf] = 120;
    params[p::GateScLpf] = 4000;
    params[p::GateScExternal] = 1;
    KeyFilter keys[2];
    UpdateKeys(keys, params, 48000);
    EXPECT_TRUE(keys[0].highPassOn);
    EXPECT_FALSE(keys[0].lowPassOn);
    EXPECT_FALSE(keys[0].external);
    EXPECT_FALSE(keys[1].highPassOn);
    EXPECT_TRUE(keys[1].lowPassOn);
    EXPECT_TRUE(keys[1].external);
}
