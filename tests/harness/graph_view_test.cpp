// The graph view through the CLAP deliverable under a virtual X server: a click on the header's
// view button while a tone plays switches the editor to the graph view, which is compared with
// its golden picture while the tone plays on. The button's place comes from the editor's own layout.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using zvh::EditorRig;
using zvh::Image;

class GraphView : public zvh::XvfbEditorTest {
  protected:
    void SetUp() override {
        XvfbEditorTest::SetUp();
        if (Stopped()) return;
        SetState("ui.look modern\nui.zoom 1\n", {{chstrip::p::ExpertMode, 0.0f}});
    }
    // A 1 kHz sine at -6 dBFS while the editor idles between blocks.
    void Tone(EditorRig& rig, int blocks) { zvh::PlaySine(*plugin, rig, blocks, 1000.0, 0.5f, phase); }
};

TEST_F(GraphView, HeaderClickWhileATonePlaysShowsTheGraphView) {
    const chstrip::ui::Editor::Hit* view = nullptr;
    for (const auto& h : model.ed.hits)
        if (h.kind == chstrip::ui::Editor::kViewButton && h.index == 1 && !h.layer) view = &h;
    ASSERT_NE(view, nullptr) << "no graph view button in the header";
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w0, h0));
    const float zoom = (float)w0 / model.ed.width;
    Tone(rig, 20);

    ASSERT_TRUE(zvh::ClickContent(rig, view->r, zoom))
        << "the editor did not settle after the click on GRAPH";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    Tone(rig, 20);

    // The graph view's window: 1024 logical px wide in simple mode.
    const int w = zvh::WaitForWidth(rig, (int)std::lround(1024 * zoom));
    EXPECT_EQ(w, (int)std::lround(1024 * zoom)) << "the editor did not switch to the graph view";
    std::vector<uint8_t> state;
    ASSERT_TRUE(plugin->SaveState(state));
    EXPECT_NE(std::string(state.begin(), state.end()).find("ui.view graph"), std::string::npos);

    // The tone plays on while the analyzer runs: the first spectra's peaks are held 2 s and
    // then fall 18 dB/s, by the clock, so the picture is the steady one after 7 s of it.
    Image shot;
    ASSERT_TRUE(zvh::ShotAtSize(rig, "graph_view_tone", shot, w));
    const auto steady = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    while (std::chrono::steady_clock::now() < steady) Tone(rig, 4);
    // Still playing, until the picture is the steady one (a loaded machine's editor may be later).
    rig.alongside = [&] { Tone(rig, 1); };
    EXPECT_TRUE(rig.ShotWhen("graph_view_tone", shot, [&](const Image& i) {
        return i.w == w && zvh::MatchesGolden(i, "graph_view_tone");
    })) << "the graph view never showed the steady tone as its golden picture does";
    rig.alongside = nullptr;
    ASSERT_EQ(shot.w, w);
    rig.Close();
    zvh::ExpectGolden(shot, "graph_view_tone");
}

}  // namespace
