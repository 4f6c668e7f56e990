/*
 * Feeds sines, constant levels and silence through the Saturation and Console processors, one
 * frame per Tick, and checks harmonics, levels, state and gains. The half-band filters and the
 * curves are also tested on their own. MakeSat and MakeConsole build a processor ready to run,
 * RunSine collects its output once it has settled, and Amplitude measures single frequencies in
 * that output. Processors keep state between ticks, so most comparisons start from fresh
 * instances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/Console.h"
#include "dsp/HalfBand.h"
#include "dsp/Saturation.h"

using namespace chstrip;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of one frequency over a block, by correlation with a sine and cosine.
double Amplitude(const std::vector<float>& x, double hz, double fs) {
    // A sine of amplitude A that fits the block in whole periods sums to A * N / 2, hence the
    // factor 2 / N below. With 4800 samples at 48 kHz, 1 kHz makes 100 periods and its harmonics
    // also fit, so they don't leak into each other.
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double w = 2 * kPi * hz * n / fs;
        re += x[n] * std::cos(w);
        im += x[n] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / x.size();
}

// The floor keeps a silent result at -600 dB instead of minus infinity.
double Db(double v) { return 20.0 * std::log10(std::max(v, 1e-30)); }

// Runs a mono sine through a stereo processor, returning the settled tail (whole periods).
template <class Proc>
std::vector<float> RunSine(Proc& p, double amp, double hz, double fs, int settle, int keep) {
    std::vector<float> out;
    out.reserve(keep);
    // The phase runs on through the settling part, so there is no break in the sine where
    // collecting starts.
    for (int n = 0; n < settle + keep; ++n) {
        float fr[2];
        fr[0] = fr[1] = (float)(amp * std::sin(2 * kPi * hz * n / fs));
        p.Tick(fr, 2);
        if (n >= settle) out.push_back(fr[0]);
    }
    return out;
}

Saturation MakeSat(int type, float drive, float mix) {
    Saturation s;
    s.sampleRate = 48000.0;
    // Set to a value that is none of the types used here, so the type asked for counts as a change
    // when Set runs.
    s.type = -1;
    s.Set({type, drive, mix});
    return s;
}

}  // namespace

TEST(HalfBand, CoefficientsRiseInsideUnitInterval) {
    // The lambda is generic because the two filters' coefficient arrays need not have the same
    // type or length.
    auto check = [](const auto& c) {
        for (size_t i = 0; i < c.size(); ++i) {
            EXPECT_GT(c[i], 0.0f);
            EXPECT_LT(c[i], 1.0f);
            if (i) {
                EXPECT_GT(c[i], c[i - 1]);
            }
        }
    };
    check(HalfBand2x::Coefs());
    check(HalfBand4x::Coefs());
}

TEST(HalfBand, UpThenDownKeepsDcAndZeros) {
    HalfBand2x::Up up;
    HalfBand2x::Down down;
    float y = 0;
    // One sample goes up to two and back down to one. The many rounds let the filters settle
    // before the constant level is compared.
    for (int i = 0; i < 2000; ++i) {
        float a, b;
        up.Run(1.0f, a, b);
        y = down.Run(a, b);
    }
    EXPECT_NEAR(y, 1.0f, 1e-5);
    HalfBand4x::Chain zero;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(zero.Run(0.0f, i % 2), 0.0f);
}

TEST(SatCurve, Values) {
    struct {
        SatType t;
        double x, y;
    } cases[] = {
        {kSatEven, 0.0, 0.0},    {kSatEven, 1.15, 0.6563518518518519},
        {kSatOdd, 1.5, 1.0},     {kSatHeavy, 1.0, 0.95},
        {kSatCrush, -1.2, -0.8}, {kSatCrush, 0.5, 13.0 / 27.0},
        {kSatOdd, -2.0, -1.0},   {kSatHeavy, 0.5, 0.5},
    };
    for (auto c : cases) EXPECT_NEAR(satcurve::F(c.t, c.x), c.y, 1e-12) << c.t << " " << c.x;
    // The antiderivative matches the curve (central difference) on every type.
    for (int t = 0; t < 4; ++t)
        for (double x = -2.0; x <= 2.0; x += 0.0625) {
            // The difference over 2h approximates the slope of F1, which must equal F. A curve
            // edited without its antiderivative, or the reverse, fails here, also at the joints
            // between its segments.
            const double h = 1e-6;
            const double d = (satcurve::F1((SatType)t, x + h) - satcurve::F1((SatType)t, x - h)) / (2 * h);
            EXPECT_NEAR(d, satcurve::F((SatType)t, x), 1e-5) << t << " " << x;
        }
}

TEST(Saturation, OddMakesThirdHarmonicOnlyEvenMakesBoth) {
    const double fs = 48000, f0 = 1000, amp = std::pow(10.0, -18.0 / 20.0);
    Saturation odd = MakeSat(kSatOdd, 18, 1);
    auto o = RunSine(odd, amp, f0, fs, 4800, 4800);
    const double o1 = Amplitude(o, f0, fs), o2 = Amplitude(o, 2 * f0, fs), o3 = Amplitude(o, 3 * f0, fs);
    EXPECT_GT(Db(o3 / o1), -30.0);
    // A curve symmetric about zero makes odd harmonics only, so the second must be practically
    // absent, under about 0.003 percent of the fundamental.
    EXPECT_LT(Db(o2 / o1), -90.0);
    EXPECT_NEAR(Db(o1 / amp), 0.0, 1.5);  // level stays matched

    Saturation even = MakeSat(kSatEven, 18, 1);
    auto e = RunSine(even, amp, f0, fs, 4800, 4800);
    const double e1 = Amplitude(e, f0, fs);
    EXPECT_GT(Db(Amplitude(e, 2 * f0, fs) / e1), -40.0);
    EXPECT_GT(Db(Amplitude(e, 3 * f0, fs) / e1), -60.0);
    EXPECT_NEAR(Db(e1 / amp), 0.0, 2.0);
}

TEST(Saturation, DcDecaysAndMixZeroIsFiltersOnly) {
    for (int t = 0; t < 4; ++t) {
        Saturation s = MakeSat(t, 12, 1);
        float fr[2] = {0, 0};
        for (int n = 0; n < 96000; ++n) {
            // Tick writes its result over the input, so the frame must be filled again for each
            // sample.
            fr[0] = fr[1] = 0.3f;
            s.Tick(fr, 2);
        }
        EXPECT_NEAR(fr[0], 0.0f, 1e-3) << t;
    }
    // Mix 0: the input only passes the oversampling filters (allpass pairs: unit gain at 1 kHz).
    Saturation dry = MakeSat(kSatCrush, 30, 0);
    // Crush at a drive of 30 would distort plainly, so a third harmonic under 1e-5 shows that none
    // of the wet signal gets through.
    auto d = RunSine(dry, 0.5, 1000, 48000, 4800, 4800);
    EXPECT_NEAR(Amplitude(d, 1000, 48000), 0.5, 0.005);
    EXPECT_LT(Amplitude(d, 3000, 48000), 1e-5);
}

TEST(Saturation, DryChainsStartCleanWhenMixDrops) {
    // Audio heard at full mix must not come back out of the idle dry chains later.
    Saturation a = MakeSat(kSatOdd, 6, 1);
    Saturation b = MakeSat(kSatOdd, 6, 1);
    float fr[2];
    for (int n = 0; n < 1000; ++n) {
        fr[0] = fr[1] = (n % 2 ? 0.9f : -0.9f);
        a.Tick(fr, 2);
    }
    // Both modules now run silence; a has old wet state, so compare only the dry path at mix 0.
    a.Reset();  // clears the wet side, keeps nothing of the dry side either
    a.Set({kSatOdd, 6, 1});
    for (int n = 0; n < 1000; ++n) {
        fr[0] = fr[1] = (n % 2 ? 0.9f : -0.9f);
        a.Tick(fr, 2);
    }
    // Dropping the mix brings the dry chains into use after 1000 loud samples at full mix. Since b
    // has never heard audio, samples left in a's chains would show up as a difference while both
    // get silence.
    a.Set({kSatOdd, 6, 0});
    b.Set({kSatOdd, 6, 0});
    for (int n = 0; n < 64; ++n) {
        float fa[2] = {0, 0}, fb[2] = {0, 0};
        a.Tick(fa, 2);
        b.Tick(fb, 2);
        EXPECT_EQ(fa[0], fb[0]) << n;
    }
}

TEST(Saturation, TypeChangeClearsCrushState) {
    Saturation s = MakeSat(kSatCrush, 12, 1);
    auto x = RunSine(s, 0.5, 440, 48000, 0, 1000);
    // Proves that the crush filters hold something first; otherwise the zero checks after the type
    // change would pass without testing anything.
    EXPECT_NE(s.crushPreState[0][0], 0.0f);
    s.Set({kSatOdd, 12, 1});
    EXPECT_EQ(s.crushPreState[0][0], 0.0f);
    EXPECT_EQ(s.crushPostState[0][1], 0.0f);
    EXPECT_EQ(s.adaaPrev[0], 0.0);
}

TEST(Saturation, DriveZeroOddIsNearlyTransparent) {
    Saturation s = MakeSat(kSatOdd, 0, 1);
    // At drive 0 the make-up gain is slightly above one, by less than 0.09 dB.
    EXPECT_GT(s.outGain, 1.0f);
    EXPECT_LT(s.outGain, 1.01f);
}

namespace {
Console MakeConsole(int model) {
    Console c;
    c.sampleRate = 48000;
    // As in MakeSat, an impossible stored value makes the first Set a change of model.
    c.model = -1;
    c.Set({model, 0.0f, false});
    return c;
}
}  // namespace

TEST(Console, CurveShapes) {
    Console am = MakeConsole(kConsoleAmerican);
    // This curve is straight up to at least 0.74 and down to at least -0.76, then bends to uneven
    // ceilings of 1.0 and -1.03.
    EXPECT_NEAR(am.Value(0.5), 0.5, 1e-12);
    EXPECT_NEAR(am.Value(0.74), 0.74, 1e-12);
    EXPECT_NEAR(am.Value(3.0), 1.0, 1e-12);
    EXPECT_NEAR(am.Value(-0.76), -0.76, 1e-12);
    EXPECT_NEAR(am.Value(-3.0), -1.03, 1e-12);
    EXPECT_LT(am.Value(0.9), 0.9);

    Console cl = MakeConsole(kConsoleClassic);
    // At 0.5 the cubic x - 0.008 * x^3 gives 0.499. Its slope, 1 - 0.024 * x^2, reaches zero near
    // x = 6.45, so without the hold larger inputs would come out smaller.
    EXPECT_NEAR(cl.Value(0.5), 0.5 - 0.008 * 0.125, 1e-6);
    // Held at its maximum where the cubic turns down, and never decreasing.
    for (int i = 1; i < Console::kPoints; ++i) ASSERT_GE(cl.curve[i], cl.curve[i - 1]);
    // Inputs beyond the table read its end entries.
    EXPECT_EQ(cl.Value(20.0), cl.curve[Console::kPoints - 1]);
    EXPECT_EQ(cl.Value(-20.0), cl.curve[0]);
    for (int m = 0; m <= 4; ++m) EXPECT_EQ(MakeConsole(m).Value(0.0), 0.0) << m;
}

TEST(Console, SilenceAndDcGiveZero) {
    for (int m = 1; m <= 4; ++m) {
        Console c = MakeConsole(m);
        float fr[2];
        for (int n = 0; n < 96000; ++n) {
            fr[0] = fr[1] = 0.25f;
            c.Tick(fr, 2);
        }
        EXPECT_NEAR(fr[0], 0.0f, 1e-3) << m;
        // When the constant level stops, a filter that had removed it swings the other way. That
        // swing has to die out too, within two seconds at 48 kHz.
        for (int n = 0; n < 96000; ++n) {
            fr[0] = fr[1] = 0.0f;
            c.Tick(fr, 2);
        }
        EXPECT_NEAR(fr[0], 0.0f, 1e-9) << m;
    }
}

TEST(Console, AmericanHarmonicsDependOnLevel) {
    const double fs = 48000, f0 = 1000;
    Console quiet = MakeConsole(kConsoleAmerican);
    // A peak of -6 dB is about 0.5, inside the straight part checked in CurveShapes, so harmonics
    // stay under -100 dB. The peak of 1.0 further down reaches the bends and must produce a third
    // harmonic.
    auto q = RunSine(quiet, std::pow(10.0, -6.0 / 20.0), f0, fs, 4800, 4800);
    const double q1 = Amplitude(q, f0, fs);
    for (int h = 2; h <= 7; ++h) EXPECT_LT(Db(Amplitude(q, h * f0, fs) / q1), -100.0) << h;
    Console loud = MakeConsole(kConsoleAmerican);
    auto l = RunSine(loud, 1.0, f0, fs, 4800, 4800);
    EXPECT_GT(Db(Amplitude(l, 3 * f0, fs) / Amplitude(l, f0, fs)), -100.0);
}

TEST(Console, SameModelSetOnlyChangesGains) {
    Console c = MakeConsole(kConsoleStudio);
    float fr[2] = {0.3f, 0.3f};
    c.Tick(fr, 2);
    const double px = c.prevX[0];
    c.Set({kConsoleStudio, 6.0f, true});
    // Setting the same model again must keep the signal history, so a gain change doesn't restart
    // the processing.
    EXPECT_EQ(c.prevX[0], px);
    // 6 dB is 10^(6/20) = 1.9952623. With the last setting true the output gain is its reciprocal,
    // which cancels the drive.
    EXPECT_NEAR(c.inGain, 1.9952623f, 1e-6);
    EXPECT_NEAR(c.outGain, 1.0f / 1.9952623f, 1e-6);

    Console clean = MakeConsole(kConsoleClean);
    clean.Set({kConsoleClean, 6.0f, false});
    float g[2] = {0.5f, -0.25f};
    // With the last setting false the level really rises, 0.5 to about 0.998. A single tick is
    // enough, as the clean model shows neither delay nor settling here.
    clean.Tick(g, 2);
    EXPECT_NEAR(g[0], 0.5f * 1.9952623f, 1e-6);
    EXPECT_NEAR(g[1], -0.25f * 1.9952623f, 1e-6);
}

// Both channels side by side must give each channel exactly what it gets alone.
TEST(Saturation, StereoLanesMatchOneChannelAtATime) {
    for (int type = 0; type < 4; ++type) {
        // At 0.6 the output needs both the wet and the dry path, at 1.0 only the wet one.
        for (float mix : {1.0f, 0.6f}) {
            Saturation both = MakeSat(type, 18, mix);
            Saturation left = MakeSat(type, 18, mix);
            Saturation right = MakeSat(type, 18, mix);
            for (int i = 0; i < 6000; ++i) {
                const float l = 0.7f * (float)std::sin(0.031 * i) + 0.2f * (float)std::sin(0.47 * i);
                // The right channel falls silent halfway while the left plays on, so state or a
                // decision taken from the wrong lane would show.
                const float r = i > 3000 ? 0.0f : 0.5f * (float)std::sin(0.013 * i + 1.0);
                float f[2] = {l, r};
                float a = l, b = r;
                both.Tick(f, 2);
                left.Tick(&a, 1);
                right.Tick(&b, 1);
                // The match must be exact, so both lanes need the same arithmetic in the same
                // order as a single channel.
                ASSERT_EQ(f[0], a) << "type " << type << " mix " << mix << " @" << i;
                ASSERT_EQ(f[1], b) << "type " << type << " mix " << mix << " @" << i;
            }
        }
    }
}

TEST(Console, StereoLanesMatchOneChannelAtATime) {
    for (int m = 1; m <= 4; ++m) {
        Console both = MakeConsole(m), left = MakeConsole(m), right = MakeConsole(m);
        for (int i = 0; i < 6000; ++i) {
            // The left channel peaks near 1.0, past the American curve's bends, while the right
            // stays at 0.6 or below.
            const float l = 0.9f * (float)std::sin(0.029 * i) + 0.1f * (float)std::sin(0.51 * i);
            const float r = i > 3000 ? 0.0f : 0.6f * (float)std::sin(0.017 * i + 2.0);
            float f[2] = {l, r};
            float a = l, b = r;
            both.Tick(f, 2);
            left.Tick(&a, 1);
            right.Tick(&b, 1);
            ASSERT_EQ(f[0], a) << "model " << m << " @" << i;
            ASSERT_EQ(f[1], b) << "model " << m << " @" << i;
        }
    }
}

// Set runs every block and works the curve's gains out again only when the
// curve or the drive moved.
TEST(Saturation, GainsFollowEveryChangeOfCurveAndDrive) {
    Saturation s;
    // The steps repeat a setting, move drive alone, move type alone, and pass through NAN and
    // back. One instance takes them all, so gains kept from an earlier step would be caught.
    const std::pair<int, float> steps[] = {{0, 6.0f},  {0, 6.0f},  {0, 12.0f}, {2, 12.0f}, {3, 12.0f},
                                           {3, -3.0f}, {1, -3.0f}, {1, NAN},   {1, -3.0f}};
    for (const auto& [type, drive] : steps) {
        s.Set({type, drive, 100.0f});
        float g = 0.0f, o = 0.0f;
        satcurve::Gains((SatType)type, drive, g, o);
        // NaN never equals itself, so two NaN gains need their own test to count as a match.
        EXPECT_TRUE(g == s.driveGain || (std::isnan(g) && std::isnan(s.driveGain))) << type << " " << drive;
        EXPECT_TRUE(o == s.outGain || (std::isnan(o) && std::isnan(s.outGain))) << type << " " << drive;
    }
}
