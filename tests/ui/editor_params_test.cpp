// Parameter access: target instance, Side mapping, control curves, gestures,
// structural relayouts and the small helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "common/ParamValues.h"
#include "tests/ui/EditorFixture.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::EditorFixture;

namespace {

// Checks how a control position from 0 to 1 becomes a parameter value and back, and which
// parameter a write really reaches. The tests plant starting values with Param, call the editor's
// accessors, then compare the stored values, the host's log of gestures and the count of layout
// passes. Mode has to run before each check whose result depends on expert or simple mode.
struct ParamsTest : EditorFixture, ::testing::Test {
    void Mode(bool expertMode) {
        Param(p::ExpertMode) = expertMode ? 1.0f : 0.0f;
        ed.Layout();
    }
};

}  // namespace

TEST_F(ParamsTest, NormOfEveryCurve) {
    Mode(true);
    struct Case {
        int param;
        float value, norm;
    };
    // The fader points lie on two straight lines that meet at -10: -35 is halfway from -60 to -10,
    // so it sits at half of 0.5. HpfFreq goes by ratio: 80 is four times the bottom of 20 and the
    // whole range is forty times, hence log 4 / log 40.
    const Case cases[] = {
        {p::Fader, -60, 0},
        {p::Fader, -35, 0.25f},
        {p::Fader, -10, 0.5f},
        {p::Fader, 10, 1},
        {p::Fader, 99, 1},  // clamped to the range
        {p::HpfFreq, 80, std::log(4.0f) / std::log(40.0f)},
        {p::Pan, 50, 0.75f},
        {p::BassQ, 0.05f, 0},  // below the Q law's floor
        {p::BassQ, 1.8f, std::log(18.0f) / std::log(180.0f)},
        {p::BassQ, 40, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ed.Norm(c.param, c.value), c.norm, 1e-5) << c.param << " " << c.value;
}

TEST_F(ParamsTest, SetNormConvertsSnapsAndClamps) {
    Mode(true);
    struct Case {
        int param;
        float pos, value;
    };
    // Pan runs from -100 to 100, so 0.503 gives 0.6 and snaps to 1. On a logarithmic range the
    // middle is the geometric mean: 20 * sqrt(40), about 126.5.
    const Case cases[] = {
        {p::Fader, 0.75f, 0},
        {p::Fader, 0.25f, -35},
        {p::Fader, 1.5f, 10},
        {p::Fader, -1, -60},
        {p::Pan, 0.503f, 1},                         // step 1 snaps
        {p::InputTrim, 0.5123f, 0.4f},               // step 0.1 snaps
        {p::HpfFreq, 0.5f, 20 * std::sqrt(40.0f)},   // logarithmic: no snap
        {p::BassQ, 0.5f, 0.1f * std::sqrt(180.0f)},  // expert Q law
    };
    for (const Case& c : cases) {
        ed.SetNorm(c.param, c.pos);
        EXPECT_NEAR(Param(c.param), c.value, 1e-3) << c.param << " " << c.pos;
    }
    EXPECT_TRUE(ed.editedHere);
    // SetNorm marks the edit but opens no gesture, so a drag has to bracket its calls itself.
    EXPECT_EQ(host.self.Count('b'), 0);  // no gesture of its own

    // Simple mode has a narrower Q range, 0.3 to 10: the same middle position gives about 1.73
    // here and about 1.34 in expert mode.
    Mode(false);
    ed.SetNorm(p::BassQ, 0.5f);
    EXPECT_NEAR(Param(p::BassQ), 0.3f * std::sqrt(33.333332f), 1e-3);
}

TEST_F(ParamsTest, SimpleModeSteps) {
    Mode(false);
    // Six ratios share the travel evenly, hence k / 5. Norm has to lead back to the same position,
    // or the control would jump after a step.
    for (int k = 0; k < 6; ++k) {
        ed.SetNorm(p::CompRatio, k / 5.0f);
        EXPECT_FLOAT_EQ(Param(p::CompRatio), StudentRatios()[(size_t)k]);
        EXPECT_NEAR(ed.Norm(p::CompRatio, Param(p::CompRatio)), k / 5.0f, 1e-6);
    }
    for (int k = 0; k < 7; ++k) {
        ed.SetNorm(p::CompAttack, k / 6.0f);
        EXPECT_NEAR(ed.Norm(p::CompAttack, Param(p::CompAttack)), k / 6.0f, 1e-6);
    }
    // The seventh release position is AUTO.
    Param(p::CompRelease) = 600;
    ed.SetNorm(p::CompRelease, 1);
    EXPECT_GT(Param(p::CompAutoRelease), 0.5f);
    EXPECT_FLOAT_EQ(Param(p::CompRelease), 600);
    EXPECT_FLOAT_EQ(ed.Norm(p::CompRelease, 600), 1);
    // AUTO is a second parameter outside the caller's gesture, so SetNorm opens one for it.
    EXPECT_EQ(host.self.Count('b', p::CompAutoRelease), 1);
    ed.SetNorm(p::CompRelease, 5.0f / 6.0f);
    EXPECT_FLOAT_EQ(Param(p::CompRelease), 2500);
    EXPECT_LT(Param(p::CompAutoRelease), 0.5f);

    // Reset of the release while AUTO is on also turns AUTO off.
    Param(p::CompAutoRelease) = 1;
    Param(p::CompRelease) = 1800;
    ed.ResetParam(p::CompRelease);
    EXPECT_FLOAT_EQ(Param(p::CompRelease), Info(p::CompRelease).def);
    EXPECT_LT(Param(p::CompAutoRelease), 0.5f);
}

TEST_F(ParamsTest, SideMappingInExpertMidSide) {
    Mode(true);
    const int side = SideIndexOf(p::HpfFreq);
    ASSERT_GE(side, kFirstSide);
    Param(p::HpfFreq) = 100;
    Param(side) = 300;
    // This flag alone changes nothing: P moves to the Side copy once MidSide is on too, and
    // returns to the main parameter in simple mode.
    ed.sideShown = true;
    EXPECT_FLOAT_EQ(ed.P(p::HpfFreq), 100);  // mid/side off: no mapping
    Param(p::MidSide) = 1;
    EXPECT_FLOAT_EQ(ed.P(p::HpfFreq), 300);
    Param(p::Console) = 2;
    Param(150) = 7;
    EXPECT_FLOAT_EQ(ed.P(p::Console), 2);  // no Side copy
    EXPECT_FLOAT_EQ(ed.P(150), 7);         // Side indices never map

    // Clearing first leaves just the begin, set and end of this one call. The begin must carry the
    // Side index, the parameter really written.
    host.log().clear();
    ed.SetValue(p::HpfFreq, 400);
    EXPECT_FLOAT_EQ(Param(side), 400);
    EXPECT_FLOAT_EQ(Param(p::HpfFreq), 100);
    ASSERT_EQ(host.log().size(), 3u);
    EXPECT_EQ(host.log()[0].what, 'b');
    EXPECT_EQ(host.log()[0].index, side);
    EXPECT_EQ(host.log()[2].what, 'e');
    // Ranges and curves come from the main row.
    EXPECT_NEAR(ed.Norm(p::HpfFreq, 80), std::log(4.0f) / std::log(40.0f), 1e-6);

    // The Side channel of a simple-mode strip is never mapped.
    Mode(false);
    EXPECT_FLOAT_EQ(ed.P(p::HpfFreq), 100);
}

TEST_F(ParamsTest, StructuralChangesRelayout) {
    Mode(true);
    struct Case {
        int param;
        bool relayout;
    };
    const Case cases[] = {
        {p::GateMode, true},     {p::BassShelf, true},     {p::HighShelf, true}, {p::ChainOrder, true},
        {p::Console, true},      {p::CompType, true},      {223, true},          {226, true},
        {p::LowMidShelf, false}, {p::HighMidShelf, false}, {p::BassGain, false}, {p::Fader, false},
    };
    for (const Case& c : cases) {
        uint64_t before = Passes();
        ed.SetValue(c.param, 1);
        EXPECT_EQ(Passes() > before, c.relayout) << "SetValue " << c.param;
        // Counted afresh, so that a layout caused by SetValue is not credited to Toggle.
        before = Passes();
        ed.Toggle(c.param);
        EXPECT_EQ(Passes() > before, c.relayout) << "Toggle " << c.param;
    }
    // Expert Mode is tried after the table, because leaving expert mode would change the
    // conditions for the other cases.
    const uint64_t before = Passes();
    ed.SetValue(p::ExpertMode, 0);
    EXPECT_GT(Passes(), before);
    EXPECT_FALSE(ed.expert);
}

TEST_F(ParamsTest, ToggleReadsAfterBeginEditAndResetWritesDefault) {
    Mode(true);
    Param(p::CompOn) = 1;
    ed.Toggle(p::CompOn);
    EXPECT_FLOAT_EQ(Param(p::CompOn), 0);
    ed.Toggle(p::CompOn);
    EXPECT_FLOAT_EQ(Param(p::CompOn), 1);
    Param(p::Width) = 150;
    ed.ResetParam(p::Width);
    EXPECT_FLOAT_EQ(Param(p::Width), 100);
    EXPECT_EQ(host.self.Count('b'), 3);
    EXPECT_EQ(host.self.Count('e'), 3);
}

TEST_F(ParamsTest, ConsoleAndMidSideFollowTheMode) {
    Param(p::Console) = 3.4f;
    Param(p::MidSide) = 1;
    Mode(true);
    EXPECT_EQ(ed.Console(), 3);
    EXPECT_TRUE(ed.MsUi());
    // No layout follows this write: Console() reads the parameter when called and holds 9 to its
    // top value, 4.
    Param(p::Console) = 9;
    EXPECT_EQ(ed.Console(), 4);
    Mode(false);
    EXPECT_EQ(ed.Console(), 0);
    EXPECT_FALSE(ed.MsUi());
}

TEST_F(ParamsTest, SettingsMenuSliders) {
    const Rect r{100, 0, 252, 20};  // track 106 .. 306
    host.self.options.varPct = 4;
    ed.SetVarFromX(r, 0);
    EXPECT_FLOAT_EQ(host.self.options.varPct, 1);
    ed.SetVarFromX(r, 1000);
    EXPECT_FLOAT_EQ(host.self.options.varPct, 8);
    ed.SetTintFromX(r, 50);
    EXPECT_EQ(Value("ui.tint"), "0");
    // 206 lies 100 into a track 200 long, hence 50.
    ed.SetTintFromX(r, 206);
    EXPECT_EQ(Value("ui.tint"), "50");
    ed.SetTintFromX(r, 999);
    EXPECT_EQ(Value("ui.tint"), "100");
}

TEST(EditorNice, NearestNiceNumber) {
    // Nearness goes by ratio, not difference: 1.23 lies above sqrt(1.5), about 1.225, and goes up
    // to 1.5, though 1 is closer by subtraction; 1.13 lies below and goes down. The sign is kept,
    // and 95 may cross into the next decade.
    const std::pair<float, float> cases[] = {
        {0.0123f, 0.015f}, {0.0113f, 0.01f}, {-740, -800}, {95, 100}, {0, 0}, {7, 8}, {2.7f, 2.5f}, {1, 1},
    };
    for (auto c : cases) EXPECT_NEAR(Editor::Nice(c.first), c.second, std::fabs(c.second) * 1e-5) << c.first;
}
