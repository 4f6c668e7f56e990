// Mouse buttons as a real X server numbers them, through both deliverables' windows: button 3 is
// the right button (a knob's right press switches its module or band), button 2 the middle one,
// which does nothing. Knob places come from the same strip laid out in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
namespace p = chstrip::p;

class EditorButtons : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 256));
        const std::string lines = "ui.look modern\nui.zoom 1\n";
        ASSERT_TRUE(zvh::SendState(*plugin, lines));
        zvh::MirrorState(model, lines);
        zvh::MirrorScreen(model);
        model.ed.Layout();
    }
    // Window pixel of the centre of the knob of `param`.
    bool KnobAt(int param, int& x, int& y) const {
        for (const auto& h : model.ed.hits)
            if (h.kind == chstrip::ui::Editor::kKnob && h.param == param && !h.layer) {
                x = zvh::WindowX(h.r.x + h.r.w / 2, zoom);
                y = zvh::WindowY(h.r.y + h.r.h / 2, zoom);
                return true;
            }
        return false;
    }
    // One press and release of X button `button` at (x, y), then a block so the host hears of it.
    void Press(EditorRig& rig, int x, int y, int button) {
        ASSERT_TRUE(rig.Move(x, y)) << "the editor did not settle after the move onto the knob";
        ASSERT_TRUE(rig.Click(x, y, button))
            << "the editor did not settle after the click of button " << button;
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        // What a wrong button would do has had its idles to show.
        ASSERT_TRUE(rig.WaitIdles(4)) << "no editor idles after the press";
        ASSERT_TRUE(zvh::Run(*plugin, 512, 256));
    }

    std::unique_ptr<zvh::PluginUnderTest> plugin;
    chstrip::ui::test::EditorFixture model;
    float zoom = 1.0f;
};

TEST_P(EditorButtons, RightPressSwitchesTheKnobsModuleOrBandAndTheMiddleButtonDoesNothing) {
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    const int width = (int)std::lround(model.ed.width * zoom);
    int h = 0;
    ASSERT_EQ(zvh::WaitForWidth(rig, width, &h), width) << "the window is not the model's layout";
    ASSERT_NEAR(h, (model.ed.contentHeight + 100) * zoom, 1.5f);

    const struct Case {
        const char* name;
        int knob, onSwitch;
        double before;  // the switch's default
    } cases[] = {
        {"Bass Gain switches its band", p::BassGain, p::BassOn, 1.0},
        {"Comp Threshold switches its module", p::CompThreshold, p::CompOn, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int x = 0, y = 0;
        ASSERT_TRUE(KnobAt(c.knob, x, y));
        const double knob = plugin->ParamValue(c.knob);
        EXPECT_EQ(plugin->ParamValue(c.onSwitch), c.before);

        ASSERT_NO_FATAL_FAILURE(Press(rig, x, y, 2));
        EXPECT_EQ(plugin->ParamValue(c.onSwitch), c.before) << "the middle button acted";
        EXPECT_EQ(plugin->ParamValue(c.knob), knob);

        ASSERT_NO_FATAL_FAILURE(Press(rig, x, y, 3));
        EXPECT_TRUE(zvh::WaitWithBlocks(rig, *plugin, [&] {
            return plugin->ParamValue(c.onSwitch) == 1.0 - c.before;
        })) << "the switch never followed the right press";
        EXPECT_EQ(plugin->ParamValue(c.onSwitch), 1.0 - c.before) << "the right button did not switch";
        EXPECT_EQ(plugin->ParamValue(c.knob), knob) << "a right press is no drag";
    }
    zvh::Image shot;
    ASSERT_TRUE(zvh::ShotDrawn(rig, GetParam() + "_right_pressed", shot));
}

// A host may close the editor while a knob is held: the gesture the press began still ends.
TEST_P(EditorButtons, ClosingTheEditorMidDragEndsTheGesture) {
    if (GetParam() != "clap")
        GTEST_SKIP() << "the VST3 view is cut from its controller before the editor goes";
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    const int width = (int)std::lround(model.ed.width * zoom);
    ASSERT_EQ(zvh::WaitForWidth(rig, width), width) << "the window is not the model's layout";
    int x = 0, y = 0;
    ASSERT_TRUE(KnobAt(p::BassGain, x, y));
    const double before = plugin->ParamValue(p::BassGain);
    ASSERT_TRUE(rig.Move(x, y)) << "the editor did not settle after the move onto the knob";
    ASSERT_TRUE(rig.Button(1, true)) << "the editor did not settle after the press";
    for (int k = 1; k <= 6; ++k)
        ASSERT_TRUE(rig.Move(x, y - 5 * k)) << "the editor did not settle after move " << k;
    EXPECT_TRUE(zvh::WaitWithBlocks(rig, *plugin, [&] {
        return plugin->ParamValue(p::BassGain) != before && !plugin->Gestures().empty();
    })) << "the drag never reached the host";
    EXPECT_NE(plugin->ParamValue(p::BassGain), before) << "the drag moved nothing";
    const auto held = plugin->Gestures();
    ASSERT_EQ(held.size(), 1u) << "one gesture open while the knob is held";
    EXPECT_EQ(held[0].rfind("begin ", 0), 0u);

    rig.Close();
    ASSERT_TRUE(zvh::Run(*plugin, 512, 256));
    // The release reaches no editor: sent without waiting for idles a closed editor never gives.
    ASSERT_TRUE(rig.SendButton(1, false)) << "the server did not take the release";
    ASSERT_TRUE(zvh::Run(*plugin, 512, 256));
    const auto after = plugin->Gestures();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], "end " + held[0].substr(6));
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorButtons, ::testing::Values("clap", "vst3"),
                         [](const auto& info) { return info.param; });

}  // namespace
