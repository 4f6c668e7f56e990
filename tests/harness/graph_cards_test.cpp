// The gate and saturation cards of the graph view and the compressor's large view through the
// CLAP deliverable under a virtual X server, each with a tone playing so that the live dots,
// the histories and the reduction show; each is compared with its golden picture. Places come
// from the editor's own layout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

namespace {

using chstrip::ui::Rect;
using zvh::EditorRig;
using zvh::Image;

// Pixels within 40 of a colour in every channel, inside a rectangle of content coordinates.
int Near(const Image& im, const Rect& r, int red, int green, int blue) {
    int n = 0;
    const int y0 = (int)std::lround(r.y + zvh::kContentTop), x0 = (int)std::lround(r.x);
    for (int y = std::max(0, y0); y < std::min(im.h, y0 + (int)r.h); ++y)
        for (int x = std::max(0, x0); x < std::min(im.w, x0 + (int)r.w); ++x) {
            const uint8_t* p = im.At(x, y);
            n += std::abs(p[0] - red) < 40 && std::abs(p[1] - green) < 40 && std::abs(p[2] - blue) < 40;
        }
    return n;
}

class GraphCards : public zvh::XvfbEditorTest {
  protected:
    void SetUp() override {
        XvfbEditorTest::SetUp();
        if (Stopped()) return;
        using namespace chstrip;
        // A compressor that works on a -6 dBFS tone with a fixed make-up, an expander that
        // stays open, and a driven saturation.
        const std::vector<std::pair<int, float>> params = {
            {p::ExpertMode, 1}, {p::CompOn, 1},          {p::CompThreshold, -24}, {p::CompRatio, 4},
            {p::CompKnee, 6},   {p::CompAutoMakeUp, 0},  {p::CompMakeUp, 4},      {p::GateOn, 1},
            {p::GateMode, 1},   {p::GateThreshold, -30}, {p::GateRatio, 2},       {p::GateRange, -40},
            {p::SatOn, 1},      {p::SatType, 2},         {p::SatDrive, 12},
        };
        std::vector<zvh::ParamChange> changes;
        for (const auto& pv : params) changes.push_back({pv.first, (double)pv.second, 0});
        const std::string lines = "ui.look modern\nui.zoom 1\nui.view graph\n";
        ASSERT_TRUE(zvh::SendState(*plugin, lines, changes));
        zvh::MirrorState(model, lines);
        for (const auto& pv : params) model.Param(pv.first) = pv.second;
        model.ed.Layout();
    }
    // A 1 kHz sine at -6 dBFS while the editor idles between blocks.
    void Tone(EditorRig& rig, int blocks) { zvh::PlaySine(*plugin, rig, blocks, 1000.0, 0.5f, phase); }
};

TEST_F(GraphCards, GateSaturationAndTheCompressorsLargeViewWithATone) {
    chstrip::ui::Editor& ed = model.ed;
    ASSERT_TRUE(ed.graphView);
    const Rect gate = ed.modRect[chstrip::kModGate], sat = ed.modRect[chstrip::kModSat];
    const Rect gatePlot = ed.graphState.plotRects[chstrip::kModGate];
    ASSERT_GT(gate.w, 0.0f);
    ASSERT_GT(sat.w, 0.0f);
    const chstrip::ui::Editor::Hit* large = nullptr;
    for (const auto& h : ed.hits)
        if (h.kind == chstrip::ui::Editor::kOpenLarge && h.index == chstrip::kModComp && !h.layer) large = &h;
    ASSERT_NE(large, nullptr) << "no open-large button on the compressor card";
    const Rect largeButton = large->r;

    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    const int w = zvh::WaitForWidth(rig, (int)std::lround(ed.width));
    ASSERT_EQ(w, (int)std::lround(ed.width)) << "the editor is not at the model's graph view size";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    Tone(rig, 300);  // three seconds: the detectors and meters settle

    // The expander is open: its live dot rides the curve in cyan.
    const auto liveDot = [&](const Image& i) {
        return Near(i, gatePlot, 0, 229, 255) + Near(i, gatePlot, 60, 220, 240);
    };
    Image shot;
    EXPECT_TRUE(zvh::ShotAtSize(rig, "graph_cards", shot, w, 0, [&](const Image& i) {
        return liveDot(i) > 12 && zvh::MatchesGolden(zvh::CropContent(i, gate, 1.0f), "graph_gate_card") &&
               zvh::MatchesGolden(zvh::CropContent(i, sat, 1.0f), "graph_sat_card");
    })) << "the cards never showed the tone as their golden pictures do";
    ASSERT_EQ(shot.w, w);
    EXPECT_GT(liveDot(shot), 12) << "no live dot";
    const Image gateCard = zvh::CropContent(shot, gate, 1.0f), satCard = zvh::CropContent(shot, sat, 1.0f);
    ASSERT_TRUE(zvh::WritePngImage(zvh::ScreenshotDir() + "/graph_gate_card.png", gateCard));
    ASSERT_TRUE(zvh::WritePngImage(zvh::ScreenshotDir() + "/graph_sat_card.png", satCard));
    zvh::ExpectGolden(gateCard, "graph_gate_card");
    zvh::ExpectGolden(satCard, "graph_sat_card");

    // The compressor opened large; its history fills while the tone goes on.
    ASSERT_TRUE(zvh::ClickContent(rig, largeButton, 1.0f)) << "the editor did not settle after the click";
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    ed.popped = chstrip::kModComp;
    ed.Layout();
    const Rect card = ed.modRect[chstrip::kModComp];
    ASSERT_GT(card.w, 0.0f);
    const auto g = ed.CompGeo();
    int h = 0;
    const int lw = zvh::WaitForWidth(rig, (int)std::lround(ed.width), &h);
    ASSERT_EQ(lw, (int)std::lround(ed.width)) << "the large view did not open";
    Tone(rig, 500);  // five seconds: more than the history shows
    // The reduction meter hangs red from the top of its bar.
    const Rect grBar{g.squareX + g.squareW + 43, g.squareY, 10, g.squareH / 4};
    const int largeH = (int)std::lround(ed.contentHeight + zvh::kContentTop);
    EXPECT_TRUE(zvh::ShotAtSize(rig, "graph_comp_large_view", shot, lw, largeH, [&](const Image& i) {
        return Near(i, grBar, 255, 90, 80) > 20 &&
               zvh::MatchesGolden(zvh::CropContent(i, card, 1.0f), "graph_comp_large");
    })) << "the large view never showed the reduction as its golden picture does";
    rig.Close();
    ASSERT_EQ(shot.w, lw);
    ASSERT_EQ(shot.h, largeH);
    EXPECT_GT(Near(shot, grBar, 255, 90, 80), 20) << "no reduction on the meter";
    const Image largeView = zvh::CropContent(shot, card, 1.0f);
    ASSERT_TRUE(zvh::WritePngImage(zvh::ScreenshotDir() + "/graph_comp_large.png", largeView));
    zvh::ExpectGolden(largeView, "graph_comp_large");
}

}  // namespace
