// The graph view through the CLAP deliverable under a virtual X server: a click on the header's
// view button while a tone plays switches the editor to the graph view, which is compared with
// its golden picture. The button's place comes from the editor's own layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "plugin/Params.h"
#include "tests/ui/EditorFixture.h"

namespace {

using zvh::EditorRig;
using zvh::Image;

class GraphView : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!EditorRig::HaveDisplay()) {
            if (std::getenv("ZV_REQUIRE_DISPLAY")) FAIL() << "no X display";
            GTEST_SKIP() << "no X display";
        }
        plugin = zvh::LoadFormat("clap");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 512));
        ASSERT_TRUE(zvh::SetStripText(*plugin, zvh::StripText(*plugin) + "ui.look modern\nui.zoom 1\n"));
        ASSERT_TRUE(zvh::Run(*plugin, 512, 256, {}, {}, {{chstrip::p::ExpertMode, 0.0, 0}}));
        model.Set("ui.look", "modern");
        model.Set("ui.zoom", "1");
        model.Param(chstrip::p::ExpertMode) = 0.0f;
        model.ed.Layout();
    }
    // A 1 kHz sine at -6 dBFS, `frames` long, in blocks of 480 while the editor idles between.
    void Tone(EditorRig& rig, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            ASSERT_TRUE(zvh::Run(*plugin, 480, 480, [&](std::vector<float>(&in)[4], uint64_t) {
                for (size_t k = 0; k < in[0].size(); ++k) {
                    in[0][k] = in[1][k] = 0.5f * (float)std::sin(phase);
                    phase += 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
                }
            }));
            if (b % 4 == 3) rig.Serve(20);
        }
    }
    std::unique_ptr<zvh::PluginUnderTest> plugin;
    chstrip::ui::test::EditorFixture model;
    double phase = 0.0;
};

TEST_F(GraphView, HeaderClickWhileATonePlaysShowsTheGraphView) {
    const chstrip::ui::Editor::Hit* view = nullptr;
    for (const auto& h : model.ed.hits)
        if (h.kind == chstrip::ui::Editor::kViewButton && h.index == 1 && !h.layer) view = &h;
    ASSERT_NE(view, nullptr) << "no graph view button in the header";
    EditorRig rig(*plugin);
    std::string err;
    ASSERT_TRUE(rig.Open(err)) << err;
    ASSERT_TRUE(rig.WaitIdles(8));
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w0, h0));
    const float zoom = (float)w0 / model.ed.width;
    Tone(rig, 20);

    rig.Click((int)std::lround((view->r.x + view->r.w / 2) * zoom),
              (int)std::lround((view->r.y + view->r.h / 2 + 100) * zoom));
    rig.Move(2550, 1590);
    Tone(rig, 200);  // two seconds: the analyzer runs while the graph view shows
    ASSERT_TRUE(rig.WaitIdles(6));

    // The graph view's window: 1024 logical px wide in simple mode.
    int w = 0, h = 0;
    for (int i = 0; i < 40 && w != (int)std::lround(1024 * zoom); ++i) {
        rig.WaitIdles(2);
        ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    }
    EXPECT_EQ(w, (int)std::lround(1024 * zoom)) << "the editor did not switch to the graph view";
    std::vector<uint8_t> state;
    ASSERT_TRUE(plugin->SaveState(state));
    EXPECT_NE(std::string(state.begin(), state.end()).find("ui.view graph"), std::string::npos);

    Image shot;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(rig.Screenshot("graph_view_tone", &shot));
        if (shot.w == w) break;
        rig.WaitIdles(4);
    }
    rig.Close();
    zvh::ExpectGolden(shot, "graph_view_tone");
}

}  // namespace
