// Value texts of knobs and value boxes, and the scale laws: every kind of unit, the special
// parameters, agreement with the host-visible texts, and scales that point where the knob does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "plugin/ValueText.h"
#include "tests/ui/EditorFixture.h"

namespace chstrip {
namespace ui {
namespace test {
namespace {

// Checks what the editor shows as a parameter's value and how a position on a scale becomes a
// value. The tests write plain values through Param and then ask the editor for the text with
// KnobText, or call ScaleValueAt, Norm and ScaleShown directly. Before each test the fixture turns
// expert mode on and runs one full layout; later changes go straight into parameters or editor
// fields, with no new layout before the result is read. The scale functions are checked against
// fixed numbers first, then against the knob's own position and text.
struct KnobTextTest : EditorFixture, ::testing::Test {
    void SetUp() override {
        Param(p::ExpertMode) = 1.0f;
        ed.Layout();
    }
    std::pair<std::string, std::string> Text(int p) {
        std::string t, u;
        ed.KnobText(p, t, u);
        return {t, u};
    }
};

TEST_F(KnobTextTest, TextAndUnitForEveryKind) {
    // Rows sit on both sides of the format changes: 999.4 Hz stays in whole Hz, 2500 becomes 2.50
    // kHz with two decimals and 12000 becomes 12.0 with one. Values are rounded, not cut, so 49.6
    // % reads 50. A range of 0.02 must read 0.0 without a minus sign, although 6.0 reads -6.0.
    struct Case {
        int param;
        float value;
        const char *text, *unit;
    } cases[] = {
        {p::InputTrim, 3.0f, "+3.0", "dB"},  // signed dB
        {p::InputTrim, -3.0f, "-3.0", "dB"},
        {p::BassGain, 0.0f, "+0.0", "dB"},
        {p::CompThreshold, -20.0f, "-20.0", "dB"},  // unsigned dB
        {p::HpfFreq, 80.0f, "80", "Hz"},
        {p::LpfFreq, 999.4f, "999", "Hz"},
        {p::LpfFreq, 2500.0f, "2.50", "kHz"},
        {p::LpfFreq, 9990.0f, "9.99", "kHz"},
        {p::LpfFreq, 12000.0f, "12.0", "kHz"},
        {p::GateAttack, 0.5f, "0.5", "ms"},
        {p::GateAttack, 25.0f, "25", "ms"},
        {p::GateRelease, 1500.0f, "1.5", "s"},
        {p::GateRatio, 2.0f, "1:2.0", ""},
        {p::CompStereoLink, 100.0f, "100", "%"},
        {p::CompMix, 49.6f, "50", "%"},
        {p::LowReso, 30.0f, "30", "%"},
        {p::MonoBass, 10.0f, "OFF", ""},
        {p::MonoBass, 120.0f, "120", "Hz"},
        {p::DeEsser1Range, 6.0f, "-6.0", "dB"},  // a range shows as the cut
        {p::DeEsser1Range, 0.02f, "0.0", "dB"},
        {p::CompRatio, 4.0f, "4.0:1", ""},
        {p::CompRatio, 20.0f, "LIMIT", ""},
        {p::BassQ, 0.71f, "0.71", ""},
    };
    // Each row puts the old value back, so the rows don't depend on their order. EXPECT instead of
    // ASSERT lets that restore run after a mismatch too.
    for (const Case& c : cases) {
        const float old = Param(c.param);
        Param(c.param) = c.value;
        const auto [t, u] = Text(c.param);
        EXPECT_EQ(t, c.text) << c.param << " at " << c.value;
        EXPECT_EQ(u, c.unit) << c.param << " at " << c.value;
        Param(c.param) = old;
    }
}

TEST_F(KnobTextTest, AutomaticStatesAndDeEsserQ) {
    Param(p::CompAutoRelease) = 1.0f;
    EXPECT_EQ(Text(p::CompRelease), std::make_pair(std::string("AUTO"), std::string()));
    Param(p::CompAutoMakeUp) = 1.0f;
    // Set by hand after the layout; the text must follow this field and not the stored make-up
    // parameter.
    ed.autoMakeup = 3.3f;
    EXPECT_EQ(Text(p::CompMakeUp), std::make_pair(std::string("+3.3"), std::string("dB")));
    // The de-esser Q shows as the band type uses it, with no unit.
    struct Case {
        float type;
        const char* text;
    } cases[] = {{0, "0.78"}, {1, "2.00"}, {2, "3.60"}};
    // One stored Q serves all three rows, so the type alone makes the difference: the factors are
    // 0.39, 1 and 1.8.
    Param(p::DeEsser1Q) = 2.0f;
    for (const Case& c : cases) {
        Param(p::DeEsser1Type) = c.type;
        EXPECT_EQ(Text(p::DeEsser1Q), std::make_pair(std::string(c.text), std::string())) << c.type;
    }
}

TEST_F(KnobTextTest, TextsAreLocaleFree) {
    // Lives to the end of the test, so both texts are made while it exists; a decimal comma would
    // give 2,50 and -1,5.
    CommaLocale de;
    Param(p::LpfFreq) = 2500.0f;
    EXPECT_EQ(Text(p::LpfFreq).first, "2.50");
    Param(p::InputTrim) = -1.5f;
    EXPECT_EQ(Text(p::InputTrim).first, "-1.5");
}

// Where the host sees the same number, its text begins with the knob's.
TEST_F(KnobTextTest, AgreesWithHostVisibleTexts) {
    struct Case {
        int param;
        float value;
    } cases[] = {{p::HpfFreq, 80},     {p::LpfFreq, 2500},  {p::LpfFreq, 12000},     {p::InputTrim, 3},
                 {p::BassGain, -4.5f}, {p::GateAttack, 25}, {p::GateAttack, 0.5f},   {p::GateRelease, 1500},
                 {p::CompRatio, 4},    {p::GateRatio, 2},   {p::CompStereoLink, 50}, {p::Pan, -30}};
    for (const Case& c : cases) {
        Param(c.param) = c.value;
        char host[64];
        ValueText(c.param, c.value, host, sizeof host);
        const std::string knob = Text(c.param).first;
        // Must stop the test when the host text is shorter, because the character after the knob's
        // text is read below. At equal length that character is the terminating zero, which
        // passes.
        ASSERT_GE(std::strlen(host), knob.size()) << host;
        EXPECT_EQ(std::string(host).substr(0, knob.size()), knob) << c.param << ": " << host;
        // A digit here would mean the prefix matched only part of a number, as "12" does in "120".
        const char next = host[knob.size()];
        EXPECT_FALSE(next >= '0' && next <= '9') << c.param << ": " << host;
    }
}

TEST_F(KnobTextTest, ScaleValueAtByCurve) {
    struct Case {
        int param;
        bool expert;
        float t, value;
    } cases[] = {
        {p::HpfFreq, true, 0.0f, 20.0f},
        {p::HpfFreq, true, 1.0f, 800.0f},
        {p::HpfFreq, true, 0.5f, 126.4911f},
        {p::HpfFreq, true, -1.0f, 20.0f},
        {p::HpfFreq, true, 2.0f, 800.0f},
        {p::Fader, true, 1.0f, 10.0f},
        {p::Fader, true, 0.5f, -10.0f},
        {p::Fader, true, 0.25f, -35.0f},
        {p::Fader, true, 0.0f, -60.0f},
        {p::InputTrim, true, 0.25f, -9.0f},
        {p::BassQ, true, 0.0f, 0.1f},
        {p::BassQ, true, 1.0f, 18.0f},
        {p::BassQ, true, 1.2f, 0.1f * std::pow(180.0f, 1.2f)},  // Q is not clamped
        {p::HighQ, false, 1.0f, 10.0f},
        {p::HighQ, false, 0.0f, 0.3f},
    };
    for (const Case& c : cases) {
        // ScaleValueAt must read the mode from this field: the Q scale runs from 0.1 to 18 in
        // expert mode, but from 0.3 to 10 in simple mode.
        ed.expert = c.expert;
        // Frequencies follow a geometric curve, so the middle of 20 to 800 Hz is sqrt(20 * 800) =
        // 126.49. The fader has two straight halves that meet at -10 dB: a quarter of the way up
        // lies midway between -60 and -10, at -35. The tolerance grows with the value, to about
        // 0.08 at 800.
        EXPECT_NEAR(ed.ScaleValueAt(c.param, c.t), c.value, std::fabs(c.value) * 1e-4f + 1e-4f)
            << c.param << " at " << c.t;
    }
}

// A scale mark for value v must sit where the knob points at v.
TEST_F(KnobTextTest, ScaleValueAtInvertsTheKnobLaw) {
    for (bool expert : {true, false}) {
        ed.expert = expert;
        for (int param : {p::HpfFreq, p::LpfFreq, p::Fader, p::InputTrim, p::GateRelease, p::BassQ,
                          p::HighMidQ, p::CompThreshold, p::DeEsser1Q})
            for (float t : {0.0f, 0.2f, 0.5f, 0.77f, 1.0f}) {
                // The round trip is compared as a position, so one tolerance suits Hz, dB and Q
                // alike.
                const float v = ed.ScaleValueAt(param, t);
                EXPECT_NEAR(ed.Norm(param, v), t, 1e-4f) << param << " expert " << expert << " t " << t;
            }
    }
}

TEST_F(KnobTextTest, ScaleShownMatchesTheKnobsOwnText) {
    EXPECT_FLOAT_EQ(ed.ScaleShown(p::DeEsser2Range, 6.0f), -6.0f);
    EXPECT_FLOAT_EQ(ed.ScaleShown(p::DeEsser2Range, 0.03f), 0.0f);
    // The type has to be set before the call, since the shown Q depends on it: 2.0 * 0.39 = 0.78.
    Param(p::DeEsser2Type) = 0.0f;
    EXPECT_NEAR(ed.ScaleShown(p::DeEsser2Q, 2.0f), 0.78f, 1e-5f);
    // The compressor's times and knee are shaped by its model; the scale shows what the knob text does.
    for (float comptype : {0.0f, 1.0f, 3.0f})
        for (int param : {p::CompAttack, p::CompRelease, p::CompKnee})
            for (float x : {Info(param).min, Info(param).def, Info(param).max}) {
                Param(p::CompType) = comptype;
                // ScaleShown gets x as an argument, but Text reads the stored parameter, so both
                // need the same number.
                Param(param) = x;
                const float shown = ed.ScaleShown(param, x);
                const auto [t, u] = Text(param);
                float fromText = std::strtof(t.c_str(), nullptr);
                // ScaleShown stays in milliseconds where the text has switched to seconds.
                if (u == "s") fromText *= 1000.0f;
                // The text is rounded: 0.051 leaves room for half a step of one decimal, and above
                // 5.1 the 1 % share takes over.
                EXPECT_NEAR(shown, fromText, std::max(0.051f, std::fabs(shown) * 0.01f))
                    << param << " type " << comptype << " x " << x << " text " << t << u;
            }
}

}  // namespace
}  // namespace test
}  // namespace ui
}  // namespace chstrip
