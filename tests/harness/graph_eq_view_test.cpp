// The EQ card of the graph view through the CLAP deliverable under a virtual X server: expert
// mode with the keyboard shown, a high-pass on, a dynamic bell with proportional Q; a click on
// its handle selects the band, whose box then opens under the plot. The card is compared with
// its golden picture. Places come from the editor's own layout.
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

Image Crop(const Image& in, int x0, int y0, int w, int h) {
    Image out;
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    w = std::min(w, in.w - x0);
    h = std::min(h, in.h - y0);
    if (w <= 0 || h <= 0) return out;
    out.w = w;
    out.h = h;
    out.rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        std::copy(in.At(x0, y0 + y), in.At(x0, y0 + y) + (size_t)w * 3, &out.rgb[(size_t)y * w * 3]);
    return out;
}

// Pixels within 40 of a colour in every channel.
int Near(const Image& im, int x0, int y0, int x1, int y1, int r, int g, int b) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(im.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(im.w, x1); ++x) {
            const uint8_t* p = im.At(x, y);
            n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
        }
    return n;
}

class GraphEqView : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!EditorRig::HaveDisplay()) {
            if (std::getenv("ZV_REQUIRE_DISPLAY")) FAIL() << "no X display";
            GTEST_SKIP() << "no X display";
        }
        plugin = zvh::LoadFormat("clap");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->Activate(48000.0, 512));
        const std::string values = "ui.look modern\nui.zoom 1\nui.view graph\nui.ana.kb 1\n";
        ASSERT_TRUE(zvh::SetStripText(*plugin, zvh::StripText(*plugin) + values));
        using namespace chstrip;
        const std::vector<std::pair<int, float>> params = {
            {p::ExpertMode, 1},
            {1, 1},
            {2, 1},
            {3, 90},
            {35, 800},
            {36, 6},
            {37, 1.2f},
            {38, 1},
            {62, 1},
            {63, -9},
            {41, 2500},
            {42, -4},
            {48, 3},
        };
        std::vector<zvh::ParamChange> changes;
        for (const auto& pv : params) changes.push_back({pv.first, (double)pv.second, 0});
        ASSERT_TRUE(zvh::Run(*plugin, 512, 256, {}, {}, changes));
        for (const char* kv : {"ui.look=modern", "ui.zoom=1", "ui.view=graph", "ui.ana.kb=1"}) {
            const std::string s = kv;
            model.Set(s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1));
        }
        for (const auto& pv : params) model.Param(pv.first) = pv.second;
        model.ed.Layout();
    }
    std::unique_ptr<zvh::PluginUnderTest> plugin;
    chstrip::ui::test::EditorFixture model;
};

TEST_F(GraphEqView, SelectedExpertBandWithTheKeyboardMatchesItsGoldenCard) {
    chstrip::ui::Editor& ed = model.ed;
    ASSERT_TRUE(ed.graphView);
    const chstrip::ui::Rect card = ed.modRect[chstrip::kModEq];
    ASSERT_GT(card.w, 0.0f);
    const chstrip::ui::graph::Axis a = ed.EqAxis();
    const float hx = a.X(ed.P(35)), hy = a.y + a.h / 2 - ed.P(36) / ed.DbRange(chstrip::kModEq) * a.h / 2;

    EditorRig rig(*plugin);
    std::string err;
    ASSERT_TRUE(rig.Open(err)) << err;
    ASSERT_TRUE(rig.WaitIdles(8));
    int w = 0, h = 0;
    for (int i = 0; i < 40 && w != (int)std::lround(ed.width); ++i) {
        rig.WaitIdles(2);
        ASSERT_TRUE(rig.WindowSize(rig.EditorWindow(), w, h));
    }
    ASSERT_EQ(w, (int)std::lround(ed.width)) << "the editor is not at the model's graph view size";

    rig.Click((int)std::lround(hx), (int)std::lround(hy + 100));
    // Off the plot inside the window first: the editor only hears motion over itself.
    rig.Move((int)std::lround(card.x + 3), (int)std::lround(card.y + card.h / 2 + 100));
    rig.Move(2550, 1590);
    ASSERT_TRUE(rig.WaitIdles(6));
    ed.selectedBand = 1;
    ed.Layout();
    const chstrip::ui::Rect bb = ed.eqBandBoxRect;
    ASSERT_GT(bb.w, 0.0f);

    Image shot;
    ASSERT_TRUE(rig.Screenshot("graph_eq_view", &shot));
    rig.Close();
    // The band box stands open, framed in the band's green, with the hint gone.
    EXPECT_GT(
        Near(shot, (int)bb.x, (int)bb.y + 100, (int)(bb.x + bb.w), (int)(bb.y + bb.h + 100), 110, 205, 100),
        200);
    const Image eqCard = Crop(shot, (int)card.x, (int)card.y + 100, (int)card.w, (int)card.h);
    ASSERT_GT(eqCard.w, 0);
    ASSERT_TRUE(zvh::WritePngImage(zvh::ScreenshotDir() + "/graph_eq_card.png", eqCard));
    zvh::ExpectGolden(eqCard, "graph_eq_card");
}

}  // namespace
